// The roles list: the roles of the current theme (members, groups, Everyone and,
// when asked, the mobile numbers of members' contacts) in a list view, with each
// role's description and group members as the row's info tip. Dialogs read the
// chosen rows by their item data (the role id; minus the contact's id for a mobile
// number entry).
#pragma once

#include <map>
#include <vector>

#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/controls/lists/ListViewCtrl.h"
#include "kelmirshare/datamanager/Role.h"
#include "platform/atl/AtlWin.h"

namespace QelDataMan {
class MManagerEx;
class MArticleEx;
class MArticleExPtr;
}  // namespace QelDataMan

class CRolesListView : public ATL::CWindowImpl<CRolesListView, MListViewCtrl, ATL::CControlWinTraits> {
 public:
  // What FillItems lists (flags; 0 lists every role).
  enum Type : long {
    typeDefault = 0,
    typeHandy = 1,       // also the mobile numbers of members' contacts
    typePersonal = 2,    // members only
    typeNoEveryone = 4,  // without Everyone
    typeNoMine = 8,      // without the user's own role
    typeAccount = 0x10,  // only roles with an account
  };

  CRolesListView(const QelDataMan::MManagerEx& man, Type type = typeDefault);
  CRolesListView(const QelDataMan::MManagerEx& man, LPCWSTR title, Type type = typeDefault);
  // Copies the fields (data manager, title, type, tooltips, sort-first list); the
  // copy is bound to no window.
  CRolesListView(const CRolesListView& other);
  ~CRolesListView() override = default;

  // Binds the list view and fills it.
  CRolesListView& operator=(HWND hwnd);
  // Subclasses the list view (so it answers its reflected info-tip requests) and
  // fills it; 0 when subclassing fails.
  int SubclassWindow(HWND hwnd);

  void SetType(Type type) { m_type = type; }

  virtual void Init();
  virtual void FillItems(QelDataMan::MRoleEnum& roles);
  virtual void FillItems();
  virtual void FillItemsImpl();
  virtual void FillItemsSort();
  virtual int AddItem(const QelDataMan::MRoleEx& role);
  virtual long GetItemIdent(const QelDataMan::MRoleEx& role) const { return role.GetRoleID(); }
  virtual bool IsShowRole(const QelDataMan::MRoleEx& role) const { return role.GetRoleID() != 2; }
  virtual QelDataMan::MRoleEnumPtr GetEnum() const;

  int AddItem(long roleId);
  void AddHandyItem(const QelDataMan::MArticleEx& contact);
  void AddHandyItem(const QelDataMan::MArticleExPtr& contact);

  static CString GetRoleToolTip(const QelDataMan::MRoleEx& role);

  int CompareSort(int lhs, int rhs) const;
  int CompareSortSortOrder(int lhs, int rhs) const;
  static int CALLBACK stCompareSort(LPARAM lhs, LPARAM rhs, LPARAM list);

  BEGIN_MSG_MAP(CRolesListView)
    REFLECTED_NOTIFY_CODE_HANDLER(LVN_GETINFOTIPW, OnGetInfoTip)
  END_MSG_MAP()

 protected:
  LRESULT OnGetInfoTip(int, LPNMHDR hdr, BOOL&);

  const QelDataMan::MManagerEx& m_man;
  CString m_title;
  MImageListT<1> m_images;
  std::map<long, CString> m_toolTips;
  Type m_type;
  std::vector<long> m_sortFirst;
};

// The icon of a role in the roles bitmap: 5 Everyone, 3 a member, 2 a group.
long GetRoleIcon(const QelDataMan::MRoleEx& role);
// The same for a role read by id; -1 when it cannot be read.
long GetRoleIcon(const QelDataMan::MManagerEx& man, long roleId);
