// Contacts between articles and Outlook, through the article's vCard.
//
// Sound forms: the card's home page pairs with Outlook's PersonalHomePage and its
// work page with BusinessHomePage; the name's honorific prefix pairs with Outlook's
// Title; address parts Outlook lacks (the extended address) are kept when a contact
// is read; and a card without "BDAY" pairs with Outlook's empty date (949998), both
// ways.
#include <cmath>

#include "kelmirshare/controls/TextConvert.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/interchange/VCard.h"
#include "kelmirshare/interchange/outlook/OutlookWrap.h"

using namespace kel::automation;
using QelDataMan::MArticleEx;

namespace OutlookWrap {

namespace {

// Counted in whole days; reading a contact compares it without the time of day.
constexpr double kEmptyDate = 949998.0;

// The rows here and in the tables below drive both directions: operator= of COutlookContact writes
// them to the item and operator= of CContact reads them back, so a new row takes effect in both.
struct TextField {
  const char16_t* outlook;
  vCard::PhoneType phone;
};
const TextField kPhones[] = {
    {u"BusinessTelephoneNumber", vCard::phoneWork}, {u"CarTelephoneNumber", vCard::phoneCar},
    {u"BusinessFaxNumber", vCard::phoneFax},        {u"HomeTelephoneNumber", vCard::phoneHome},
    {u"ISDNNumber", vCard::phoneIsdn},              {u"MobileTelephoneNumber", vCard::phoneCell},
    {u"PagerNumber", vCard::phonePager},
};
const struct {
  const char16_t* outlook;
  vCard::UrlType kind;
} kUrls[] = {{u"WebPage", vCard::urlDefault}, {u"PersonalHomePage", vCard::urlHome}, {u"BusinessHomePage", vCard::urlWork}};
const struct {
  const char16_t* outlook;
  vCard::AdrItemType part;
} kAddressParts[] = {{u"PostOfficeBox", vCard::PostOffice}, {u"Street", vCard::Street}, {u"City", vCard::City},
                     {u"State", vCard::Region},             {u"PostalCode", vCard::PostalCode}, {u"Country", vCard::Country}};
// The prefix is joined with each part's name to make the property: "BusinessAddress" and "City"
// give "BusinessAddressCity". Two prefixes and six parts make twelve properties.
const struct {
  const char16_t* prefix;
  vCard::AdrType kind;
} kAddresses[] = {{u"BusinessAddress", vCard::adrWork}, {u"HomeAddress", vCard::adrHome}};
const struct {
  const char16_t* outlook;
  vCard::NType part;
} kNameParts[] = {{u"LastName", vCard::FamilyName}, {u"FirstName", vCard::GivenName}, {u"MiddleName", vCard::AddName},
                  {u"Title", vCard::HonorificPref}, {u"Suffix", vCard::HonorificSuff}};

// Empty text is written as well, so a field the card leaves blank is blanked in the item.
void PutText(IDispatch* item, const char16_t* name, const CString& text) { Put(item, name, _variant_t(text.GetString())); }
CString GetText(IDispatch* item, const char16_t* name) { return Text(Get(item, name)); }

}  // namespace

// Errors go to the caller, as with the other kinds: a contact that was not saved is
// not an export done.
COutlookContact& COutlookContact::operator=(MArticleEx& article) {
  IDispatch* item = Need();
  QelDataMan::CContact contact(&article);
  const vCard::CVcard card(contact.GetVCard());
  // Outlook splits FullName into the name parts by itself, so the parts are written after it and
  // the card's own values stand.
  PutText(item, u"FullName", article.GetTitleUser());
  PutText(item, u"Body", PlainText(article));
  const vCard::CSemiColonN name = card.Name();
  for (const auto& p : kNameParts) PutText(item, p.outlook, name.GetData(p.part));
  PutText(item, u"NickName", card.NickName());
  const double birthday = card.BirthDay();
  // The variant is typed VT_DATE because a bare double would travel as a number, not as a date.
  Put(item, u"Birthday", _variant_t(birthday > 0 ? birthday : kEmptyDate, VT_DATE));
  PutText(item, u"CompanyName", card.Company());
  PutText(item, u"JobTitle", card.Job());
  for (const auto& u : kUrls) PutText(item, u.outlook, card.URL(u.kind));
  const CString email = card.EMail(vCard::emailDefault);
  // Unlike the other fields, an empty address is skipped, so the item keeps the one it has.
  if (!email.IsEmpty()) PutText(item, u"Email1Address", email);
  for (const auto& p : kPhones) PutText(item, p.outlook, card.Phone(p.phone));
  for (const auto& a : kAddresses) {
    const vCard::CSemiColonAdrItem address = card.Address(a.kind);
    for (const auto& part : kAddressParts)
      PutText(item, (std::u16string(a.prefix) + part.outlook).c_str(), address.GetData(part.part));
  }
  // Comes after all the properties: an error in any of them leaves the method before the item is
  // saved or linked.
  SaveAndLink(article);
  return *this;
}

// Reads the item into the article: title, text and card, then the link and Update. Nothing is
// thrown to the caller; an error is logged and skips the steps after it, Update among them. An
// empty pointer or a null message leaves the article untouched.
CContact& CContact::operator=(IDispatchPtr itemPtr) {
  try {
    IDispatch* item = itemPtr.GetInterfacePtr();
    if (!item) return *this;
    const CItemMessage msg(item, m_store);
    if (msg.IsNull()) return *this;
    MArticleEx& article = *GetPArt();

    // The title falls back from the full name to the company and then to a string resource, so a
    // contact with only "Contoso" as its company is titled "Contoso".
    CString title = GetText(item, u"FullName");
    if (title.IsEmpty()) title = GetText(item, u"CompanyName");
    if (title.IsEmpty()) title.LoadString(2167);
    article.SetTitleUser(title);

    const CString plain = msg.GetBody();
    CString mine = PlainText(article);
    CString theirs = plain;
    mine.Trim(u" \r\n");
    theirs.Trim(u" \r\n");
    // Only copies are trimmed, so blanks or line ends around the text do not count as a change.
    // When the words agree, the article's text is left alone and keeps formatting that a plain
    // body cannot carry; otherwise the untrimmed body replaces it.
    if (mine != theirs) {
      CPlainTextToHtml html(plain);
      article.SetTextUser(static_cast<const CString&>(html));
    }

    // Starting from the article's present card keeps the entries that are not set below.
    vCard::CVcard card(GetVCard());
    vCard::CSemiColonN name;
    for (const auto& p : kNameParts) name.SetData(p.part, GetText(item, p.outlook));
    card.SetName(name, true);
    card.SetNickName(GetText(item, u"NickName"));
    const double birthday = static_cast<double>(Get(item, u"Birthday"));
    // The casts drop the time of day, so 949998.5 is still the empty date, and so is zero or
    // anything below it.
    if (static_cast<long long>(birthday) == static_cast<long long>(kEmptyDate) || birthday <= 0)
      card.SetVal(vCard::kKeyBirthDay, CDateTime(0.0));  // a date the card never keeps: no BDAY
    else
      card.SetBirthDay(birthday);
    card.SetCompany(GetText(item, u"CompanyName"));
    card.SetJobW(GetText(item, u"JobTitle"));
    for (const auto& u : kUrls) card.SetURL(u.kind, GetText(item, u.outlook));
    const CString email = msg.GetContactEmail();
    // A contact without an address does not erase the one in the card.
    if (!email.IsEmpty()) card.SetEMail(vCard::emailDefault, email);
    for (const auto& p : kPhones) card.SetPhone(p.phone, GetText(item, p.outlook));
    for (const auto& a : kAddresses) {
      vCard::CSemiColonAdrItem address = card.Address(a.kind);  // keeps the parts Outlook lacks
      for (const auto& part : kAddressParts)
        address.SetData(part.part, GetText(item, (std::u16string(a.prefix) + part.outlook).c_str()));
      card.SetAddress(a.kind, address, true);
    }
    SetUserVCard(card.GetVal());
    // Written again after the card, so the title chosen above, fallback included, is the last one
    // set.
    article.SetTitleUser(title);
    // Stores the entry id in the article as its tie to this item.
    article.PutValue(kPropOutlookLink, EntryIdOf(item));
    article.Update();
  } catch (...) {
    LogCaughtError("outlook: reading a contact from its item");
  }
  return *this;
}

}  // namespace OutlookWrap
