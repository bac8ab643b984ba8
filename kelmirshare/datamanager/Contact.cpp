/*
 * Stores a vCard text on an article and copies parts of it into separate properties, builds a card
 * from those properties when no text is stored, renders a card as XML, and compares people's
 * names. The lasting state sits in the article that GetPArt returns; card objects live for one
 * call. GetVCardXML starts from GetVCard, so a stored and a built card take the same path. Writing
 * one of the copied properties through SetValue leaves the stored text alone, and GetVCard prefers
 * that text. The two sort functors share CompareSortImpl.
 */
#include "kelmirshare/datamanager/Contact.h"

#include <fstream>
#include <vector>

#include "kelmirshare/controls/Validators.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/XMLWrite.h"
#include "kelmirshare/interchange/Skype.h"
#include "kelmirshare/interchange/VCard.h"

namespace QelDataMan {

namespace {

using namespace vCard;

// The public page of an ICQ number.
constexpr const char16_t* kIcqPage = u"http://www.icq.com/people/";

// The surname key (after the last blank) and the first-name key (before it).
void SplitName(const CString& name, CString& surname, CString& first) {
  // "Anna Maria Berg" gives the surname "Berg" and the first name "Anna Maria"; a name without a
  // blank counts wholly as surname.
  const int blank = name.ReverseFind(u' ');
  if (blank < 0) {
    surname = name;
    first.Empty();
  } else {
    surname = name.Mid(blank + 1);
    first = name.Left(blank);
  }
}

CString LabelLines(CString label) {
  // The pair must go before the single line feed, or each "\r\n" would leave a stray "\r" in front
  // of its break.
  label.Replace(u"\r\n", u"<br/>");
  label.Replace(u"\n", u"<br/>");
  return label;
}

// The photo in a new temporary file; its path (the name even when writing failed).
CString PhotoFile(const std::vector<BYTE>& bytes, PhotoType type) {
  const CString path = MakeTempFileName(CVcard::GetFileExt(type));
  if (path.IsEmpty()) return path;
  std::ofstream out(path.ToUtf8(), std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Writes one group of parallel values and names. Empty values are skipped, and NotEmpty repeats
// the first filled one so a reader can take it without knowing its kind. With values "", "a", "b"
// the full form writes the second and third names plus NotEmpty "a"; the compact form writes
// NotEmpty alone. The group element appears even when all values are empty.
void WriteTyped(XMLWrite::CXMLWrite& xml, const char16_t* group, const CString* values, const char16_t* const* names,
                int count, bool compact) {
  xml.OpenTag(group);
  CString first;
  for (int i = 0; i < count; ++i) {
    if (values[i].IsEmpty()) continue;
    if (compact) {
      first = values[i];
      break;
    }
    xml.WriteElement(names[i], values[i]);
    if (first.IsEmpty()) first = values[i];
  }
  if (!first.IsEmpty()) xml.WriteElement(u"NotEmpty", first);
  xml.CloseTag(group);
}

}  // namespace

CString CContact::GetValue(long propId) const { return GetPArt()->GetValue(propId); }

void CContact::SetValue(long propId, const CString& text) { GetPArt()->PutValue(propId, text); }

void CContact::SetUserVCard(const CString& text) {
  MArticleEx* art = GetPArt();
  // Setting the same card again must not overwrite fields that were changed one by one through
  // SetValue.
  if (art->GetValue(propContactVCard) == text) return;
  art->PutValue(propContactVCard, text);
  const CVcard card(text);
  // These seven pairs of property and card entry mirror the ones in GetVCard; change both
  // together.
  art->PutValue(propContactAddress, card.AddressLabel(adrWork));
  art->PutValue(propContactWorkPhone, card.Phone(phoneWork));
  art->PutValue(propContactCompany, card.Company());
  art->PutValue(propContactEMail, card.EMail(emailDefault));
  art->PutValue(propContactFax, card.Phone(phoneFax));
  art->PutValue(propContactHomePhone, card.Phone(phoneHome));
  art->PutValue(propContactMobile, card.Phone(phoneCell));
}

CString CContact::GetVCard() const {
  const MArticleEx* art = GetPArt();
  CString text = art->GetValue(propContactVCard);
  // Only an article that already has an id gets a built card; otherwise the empty text goes back
  // as it is.
  if (!text.IsEmpty() || art->ArtID <= 0) return text;
  CVcard card;
  const CString title = art->GetTitleUser();
  CSemiColonN name;
  name.ParseEnteredText(title);
  card.SetName(name, false);
  card.SetTitle(title);
  card.SetPhone(phoneWork, art->GetValue(propContactWorkPhone));
  card.SetPhone(phoneHome, art->GetValue(propContactHomePhone));
  card.SetPhone(phoneCell, art->GetValue(propContactMobile));
  card.SetPhone(phoneFax, art->GetValue(propContactFax));
  card.SetEMail(emailDefault, art->GetValue(propContactEMail));
  card.SetCompany(art->GetValue(propContactCompany));
  const CString label = art->GetValue(propContactAddress);
  card.SetAddressLabel(adrWork, label);
  // The label is one undivided text, so all of it goes into the street part; without a label no
  // structured address is set.
  if (!label.IsEmpty()) {
    CSemiColonAdrItem address;
    address.SetData(Street, label);
    card.SetAddress(adrWork, address, false);
  }
  return card.GetVal();
}

CString CContact::GetVCardXML(long flags) const {
  const CVcard card(GetVCard());
  // Compact shortens the address and e-mail groups to NotEmpty and drops the IM group, while
  // phones are still written in full.
  const bool compact = (flags & vcxtCompact) != 0;
  const bool links = (flags & vcxtExpManageURL) != 0;
  XMLWrite::CXMLWriteString xml;
  xml.OpenTag(u"vCard");

  const CSemiColonN name = card.Name();
  xml.WriteElement(u"Name", name.GetShowedText());
  if (flags & vcxtDetailedName) {
    xml.OpenTag(u"DetName");
    for (NType part : {FamilyName, GivenName, AddName, HonorificPref, HonorificSuff})
      xml.WriteElement(CVcard::GetSubKey(part), name.GetData(part));
    xml.CloseTag(u"DetName");
  }
  xml.WriteElement(u"Title", card.Title());
  // Every date a card keeps, births before 1970 included.
  const double birthday = card.BirthDay();
  if (CVcard::IsKeptDate(birthday)) xml.WriteElement(u"BirthDay", CDateTime(birthday).FormatDate());
  xml.WriteElement(u"Company", card.Company());
  xml.WriteElement(u"Job", card.Job());
  xml.WriteElement(u"Url", card.URL(urlDefault));

  if (flags & vcxtExpPhotoTmpFile) {
    std::vector<BYTE> bytes;
    const PhotoType type = card.Photo(bytes);
    if (!bytes.empty()) xml.WriteElement(u"Photo", PhotoFile(bytes, type));
  }

  static const AdrType kAddresses[] = {adrWork, adrDom, adrHome, adrIntl, adrParcel, adrPostal};
  CString labels[6];
  CString labelNames[6];
  // These pointers refer to the texts held in labelNames, which must stay unchanged until
  // WriteTyped has returned.
  const char16_t* labelNamePtrs[6];
  for (int i = 0; i < 6; ++i) {
    labels[i] = LabelLines(card.AddressLabel(kAddresses[i]));
    labelNames[i] = CVcard::GetSubKey(kAddresses[i]);
    labelNamePtrs[i] = labelNames[i];
  }
  WriteTyped(xml, u"Address", labels, labelNamePtrs, 6, compact);

  const CString mails[3] = {card.EMail(emailDefault), card.EMail(emailHome), card.EMail(emailWork)};
  static const char16_t* const kMailNames[3] = {u"internet", u"home", u"work"};
  WriteTyped(xml, u"EMail", mails, kMailNames, 3, compact);

  if (flags & vcxtDetailedAddress) {
    xml.OpenTag(u"DetAddress");
    for (int i = 0; i < 6; ++i) {
      // The label decides whether an address kind is listed, so this group covers the same kinds
      // as the full Address group.
      if (labels[i].IsEmpty()) continue;
      const CSemiColonAdrItem address = card.Address(kAddresses[i]);
      xml.OpenTag(labelNames[i]);
      for (AdrItemType part : {PostOffice, Ext, Street, City, Region, PostalCode, Country}) {
        const CString value = address.GetData(part);
        if (!value.IsEmpty()) xml.WriteElement(CVcard::GetSubKey(part), value);
      }
      xml.CloseTag(labelNames[i]);
    }
    xml.CloseTag(u"DetAddress");
  }

  // Call links only where the desktop has a program for calls (the rule of the
  // contacts list and the members pane too).
  const bool calls = links && Skype::CSkype::IsSkypeInstalled();
  xml.OpenTag(u"Phone");
  CString firstPhone;
  // The order matters: the first number found becomes NotEmpty, so a work number wins over a
  // mobile one.
  for (PhoneType type : {phoneWork, phoneCar, phoneFax, phoneHome, phoneIsdn, phoneCell, phonePager}) {
    const CString number = card.Phone(type);
    if (number.IsEmpty()) continue;
    const CString element = CVcard::GetSubKey(type);
    xml.WriteElement(element, number);
    if (firstPhone.IsEmpty()) firstPhone = number;
    if (!links) continue;
    const CString manage = element + u"-ManURL";
    // With links requested, each number gets this element, even if neither link below applies and
    // it stays empty.
    xml.OpenTag(manage);
    if (calls) xml.WriteElement(u"SkypeURL", Skype::CSkype::GetExecURL(number));
    if (type == phoneCell) {
      // The link carries the number as stored; the check works on a copy.
      CString checked(number);
      if (ValidatePhone(checked, nullptr, false)) xml.WriteElement(u"SMSURL", CString(u"sms:\\\\") + number);
    }
    xml.CloseTag(manage);
  }
  if (!firstPhone.IsEmpty()) xml.WriteElement(u"NotEmpty", firstPhone);
  xml.CloseTag(u"Phone");

  if (!compact) {
    xml.OpenTag(u"IM");
    for (IMType type : {imICQ, imMSN, imYahoo, imSkype, imAIM}) {
      const CString value = card.IM(type);
      if (value.IsEmpty()) continue;
      const CString element = CVcard::GetKey(type);
      xml.WriteElement(element, value);
      // The ICQ page needs only the links flag; the Skype link also needs the installed program,
      // and calls already implies links.
      if (links && type == imICQ) xml.WriteElement(element + u"-ManURL", CString(kIcqPage) + value);
      if (calls && type == imSkype) xml.WriteElement(element + u"-ManURL", Skype::CSkype::GetExecURL(value));
    }
    xml.CloseTag(u"IM");
  }

  xml.CloseTag(u"vCard");
  return xml.m_strXML;
}

bool CContact::GetRole(MRoleEx& role) const {
  const MArticleEx* art = GetPArt();
  if (art->ArtType != artMember) ThrowDataMan(12049);
  // The member's article id and theme together select the role; false means none was set up.
  return role.InitializeMemberRole(art->GetPMan(), art->ArtID, art->ArtTheme);
}

MRoleExPtr CContact::GetRole() const {
  MRoleExPtr role(new MRoleEx(GetPArt()->GetPMan()));
  // A member without a role yields an empty holder, while the error for other article types passes
  // through to the caller.
  if (!GetRole(*role)) role.Free();
  return role;
}

// "Carl Adler" sorts before "Anna Berg" because surnames are compared first. "Berg" sorts before
// "Anna Berg": the surnames tie and the empty first name is smaller.
int CContact::CompareSortImpl(const CString& first, const CString& second) {
  CString surname1, given1, surname2, given2;
  SplitName(first, surname1, given1);
  SplitName(second, surname2, given2);
  const int bySurname = surname1.CompareNoCase(surname2);
  if (bySurname != 0) return bySurname;
  return given1.CompareNoCase(given2);
}

bool CContactSortByName::operator()(const MArticleEx& first, const MArticleEx& second) const {
  int order = CContact::CompareSortImpl(first.GetTitleUser(), second.GetTitleUser());
  // Only the name order is reversed, before the id is looked at, so equal names stay in ascending
  // id order in both directions. Negating the final result instead would make an element precede
  // itself, which standard sorting forbids.
  if (!m_ascending) order = -order;
  if (order != 0) return order < 0;
  return first.ArtID < second.ArtID;
}

bool CRoleSortByName::operator()(const MRoleEx& first, const MRoleEx& second) const {
  const int order = CContact::CompareSortImpl(first.GetName(), second.GetName());
  if (order != 0) return order < 0;
  // The id gives roles of the same name a fixed order, so repeated sorts agree.
  return first.GetRoleID() < second.GetRoleID();
}

}  // namespace QelDataMan
