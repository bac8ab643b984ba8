// The typed facade of contact and member articles: the contact's vCard kept together
// with its separate fields (company, e-mail, phones, address label), the vCard built
// from the fields when none is stored, the contact as an XML document for pages and
// reports, the role behind a member, and the ordering of people by name.
#pragma once

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ItemImpl.h"
#include "kelmirshare/datamanager/Role.h"
#include "platform/text/CString.h"
#include "vyxman/VyxManagerEnums.h"

namespace QelDataMan {

// Contact fields (texts, synchronised).
enum : long {
  propContactCompany = 4,
  propContactEMail = 5,
  propContactWorkPhone = 6,
  propContactHomePhone = 7,
  propContactFax = 8,
  propContactMobile = 9,
  propContactAddress = 10,
};

class CContact : public CItemImpl {
 public:
  using CItemImpl::CItemImpl;

  CString GetValue(long propId) const;
  void SetValue(long propId, const CString& text);

  // Stores the card text and takes the fields 4 to 10 from it (emptying those it
  // lacks); nothing when the text is the stored one.
  void SetUserVCard(const CString& text);
  // The stored card; for a stored contact without one, a card built from the fields
  // (not stored); empty for a new contact without one.
  CString GetVCard() const;
  CString GetVCardXML(long flags) const;

  // The role of a member article; 12049 for a contact.
  bool GetRole(MRoleEx& role) const;
  MRoleExPtr GetRole() const;

  // Orders names by the text after the last blank (the surname), then by the text
  // before it, both without regard to case.
  static int CompareSortImpl(const CString& first, const CString& second);
  static int CompareSortImplDesc(const CString& first, const CString& second) {
    return -CompareSortImpl(first, second);
  }

 protected:
  void CheckItem() const override { CheckArticleType({artContact, artMember}); }
};

// Contacts by their shown titles, then by id.
class CContactSortByName {
 public:
  explicit CContactSortByName(bool ascending = true) : m_ascending(ascending) {}
  bool operator()(const MArticleEx& first, const MArticleEx& second) const;

 private:
  bool m_ascending;
};

// Roles by name, then by id.
class CRoleSortByName {
 public:
  bool operator()(const MRoleEx& first, const MRoleEx& second) const;
};

}  // namespace QelDataMan
