// The contact facade: the vCard kept with the separate fields, the card built from the
// fields, the XML form, the role of a member and the ordering by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "kelmirshare/controls/Validators.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/interchange/Skype.h"
#include "kelmirshare/interchange/VCard.h"
#include "platform/paths/Folders.h"
#include "tests/support/TestSupport.h"
#include "tests/datamanager/ArticleTestUtil.h"
#include "tests/datamanager/FacadeTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Cuts a comparison result down to -1, 0 or 1, so the cases below check its direction and not its
// size.
int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

bool Has(const CString& xml, const char16_t* part) { return xml.Find(part) >= 0; }

// The LABEL line holds an encoded line break (=0D=0A), so the address label decodes to "Main St 1"
// CRLF "Berlin", while the ADR line gives the same address in separate parts. The first EMAIL line
// names no place and the second is marked HOME. There is no fax, home phone, birthday or photo,
// and the tests below rely on that.
const char16_t* const kCard =
    u"BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nORG:Acme\r\n"
    u"TEL;WORK;VOICE:111\r\nTEL;CELL:+49 170 555\r\nEMAIL;INTERNET:ann@acme.test\r\n"
    u"LABEL;WORK;ENCODING=QUOTED-PRINTABLE:Main St 1=0D=0ABerlin\r\n"
    u"ADR;WORK:;;Main St 1;Berlin;;10115;DE\r\nEMAIL;INTERNET;HOME:ann@home.test\r\n"
    u"X-ICQ:12345\r\nEND:VCARD";

class ContactTest : public ArticleTestBase {
 protected:
  // The id returned is what a test passes to MArticleEx to load the stored article.
  long Store(long type, const char16_t* title) { return StoreArticle(m.get(), type, title); }
  // A minimal card in which only the birthday varies, so that a difference in the XML can come
  // from that line alone.
  static CString CardWithBirthday(const char16_t* bday) {
    return CString(u"BEGIN:VCARD\r\nN:Lee;Ann;;;\r\nBDAY:") + bday + u"\r\nEND:VCARD";
  }
};

TEST(ContactSort, NamesOrderBySurnameThenFirstNames) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int sign;
  } cases[] = {
      {u"Anna Maria Schmidt", u"Bert Schmidt", -1},  // same surname: "Anna Maria" before "Bert"
      {u"Anna Maria Schmidt", u"Zoe Adams", 1},      // Schmidt after Adams
      {u"anna maria SCHMIDT", u"Anna Maria Schmidt", 0},
      {u"Cher", u"Adam Cher", -1},  // a one-word name: empty first-name key
      {u"Cher", u"cher", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(CContact::CompareSortImpl(c.a, c.b)), c.sign) << CString(c.a).ToUtf8();
    // The descending comparison must be the exact mirror of the ascending one; names that compare
    // equal give 0 both ways.
    EXPECT_EQ(Sign(CContact::CompareSortImplDesc(c.a, c.b)), -c.sign);
  }
}

TEST_F(ContactTest, ContactsSortByTitleThenIdInBothDirections) {
  std::vector<MArticleEx> people;
  // The two equal titles are there for the tie. The checks take the one stored first, a1, to have
  // the smaller id.
  for (const char16_t* title : {u"Bert Schmidt", u"Zoe Adams", u"Anna Schmidt", u"Zoe Adams"}) {
    MArticleEx art(m.get());
    art.ArtType = artContact;
    art.SetTitleUser(title);
    art.Update();
    people.push_back(art);
  }
  const long a1 = people[1].ArtID, a2 = people[3].ArtID;
  // By surname this gives Adams, Adams, Schmidt, Schmidt; the tie at the front is settled by id,
  // and Anna comes before Bert.
  std::sort(people.begin(), people.end(), CContactSortByName());
  EXPECT_EQ(people[0].ArtID, a1);
  EXPECT_EQ(people[1].ArtID, a2);
  EXPECT_EQ(people[2].GetTitleUser(), CString(u"Anna Schmidt"));
  // Descending turns the names round but not the ids: Bert Schmidt, Anna Schmidt, then a1 and a2
  // at index 2 and 3. A comparator that merely swapped its arguments would put a2 before a1.
  std::sort(people.begin(), people.end(), CContactSortByName(false));
  EXPECT_EQ(people[0].GetTitleUser(), CString(u"Bert Schmidt"));
  EXPECT_EQ(people[2].ArtID, a1) << "equal titles: smaller id first also descending";
  EXPECT_EQ(people[3].ArtID, a2);

  MRoleEx r1(m.get()), r2(m.get());
  r1.SetName(u"Ann Lee");
  r1.SetRoleID(7);
  r2.SetName(u"ann lee");
  r2.SetRoleID(5);
  // The names differ only in case, so they tie and the id decides: 5 comes before 7. The reverse
  // call must be false, as std::sort needs a strict order.
  EXPECT_TRUE(CRoleSortByName()(r2, r1));
  EXPECT_FALSE(CRoleSortByName()(r1, r2));
}

TEST_F(ContactTest, UserVCardFillsTheFields) {
  MArticleEx art(m.get());
  art.ArtType = artContact;
  CContact contact(&art);
  // The fax is filled beforehand because kCard has none; only then does an empty field afterwards
  // show that it was cleared.
  contact.SetValue(propContactFax, u"999");
  contact.SetUserVCard(kCard);
  EXPECT_EQ(contact.GetValue(propContactVCard), CString(kCard));
  EXPECT_EQ(contact.GetValue(propContactCompany), CString(u"Acme"));
  EXPECT_EQ(contact.GetValue(propContactEMail), CString(u"ann@acme.test"));
  EXPECT_EQ(contact.GetValue(propContactWorkPhone), CString(u"111"));
  EXPECT_EQ(contact.GetValue(propContactMobile), CString(u"+49 170 555"));
  // The address field takes the decoded label, not the ADR parts, which would also have brought in
  // the postal code and country.
  EXPECT_EQ(contact.GetValue(propContactAddress), CString(u"Main St 1\r\nBerlin"));
  EXPECT_TRUE(contact.GetValue(propContactFax).IsEmpty()) << "a part the card lacks empties the field";
  EXPECT_TRUE(contact.GetValue(propContactHomePhone).IsEmpty());

  // The hand-made change shows whether the second call parses the card again: if it did, the
  // company would be back to "Acme". A different card, as in the next call, does overwrite the
  // fields.
  contact.SetValue(propContactCompany, u"Changed by hand");
  contact.SetUserVCard(kCard);
  EXPECT_EQ(contact.GetValue(propContactCompany), CString(u"Changed by hand")) << "the same text writes nothing";
  contact.SetUserVCard(u"BEGIN:VCARD\r\nN:Lee;Ann;;;\r\nEND:VCARD");
  EXPECT_TRUE(contact.GetValue(propContactCompany).IsEmpty());
  EXPECT_TRUE(contact.GetValue(propContactWorkPhone).IsEmpty());

  MArticleEx task(m.get());
  task.ArtType = artTask;
  // A contact facade refuses an article of type task with 12049, and one without an article raises
  // 12000 as soon as the card is asked for.
  EXPECT_EQ(DataManErrorOf([&] { CContact().SetPArt(&task); }), 12049);
  EXPECT_EQ(DataManErrorOf([&] { CContact().GetVCard(); }), 12000);
}

TEST_F(ContactTest, AStoredContactWithoutCardBuildsOneFromItsFields) {
  MArticleEx art(m.get());
  art.ArtType = artContact;
  art.SetTitleUser(u"Ann Lee");
  CContact contact(&art);
  contact.SetValue(propContactWorkPhone, u"111");
  contact.SetValue(propContactHomePhone, u"222");
  contact.SetValue(propContactMobile, u"333");
  contact.SetValue(propContactFax, u"444");
  contact.SetValue(propContactEMail, u"ann@acme.test");
  contact.SetValue(propContactCompany, u"Acme");
  contact.SetValue(propContactAddress, u"Main St 1");
  // The fields are already filled here, so it is the missing Update, not missing data, that keeps
  // the card empty. After art.Update() the same call builds one.
  EXPECT_TRUE(contact.GetVCard().IsEmpty()) << "a new contact has no card";
  art.Update();

  const vCard::CVcard card(contact.GetVCard());
  EXPECT_EQ(card.Title(), CString(u"Ann Lee"));
  // The name parts come from the title: its last word becomes the family name and what stands
  // before it the given name.
  EXPECT_EQ(card.Name().GetData(vCard::FamilyName), CString(u"Lee"));
  EXPECT_EQ(card.Name().GetData(vCard::GivenName), CString(u"Ann"));
  EXPECT_EQ(card.Phone(vCard::phoneWork), CString(u"111"));
  EXPECT_EQ(card.Phone(vCard::phoneHome), CString(u"222"));
  EXPECT_EQ(card.Phone(vCard::phoneCell), CString(u"333"));
  EXPECT_EQ(card.Phone(vCard::phoneFax), CString(u"444"));
  EXPECT_EQ(card.EMail(vCard::emailDefault), CString(u"ann@acme.test"));
  EXPECT_EQ(card.Company(), CString(u"Acme"));
  // The contact has a single address field, so its text goes into both the label and the street of
  // the work address.
  EXPECT_EQ(card.AddressLabel(vCard::adrWork), CString(u"Main St 1"));
  EXPECT_EQ(card.Address(vCard::adrWork).GetData(vCard::Street), CString(u"Main St 1"));
  EXPECT_TRUE(contact.GetValue(propContactVCard).IsEmpty()) << "the built card is not stored";
}

TEST_F(ContactTest, XmlFormInFullAndCompact) {
  MArticleEx art(m.get());
  art.ArtType = artContact;
  CContact contact(&art);
  contact.SetUserVCard(kCard);

  const CString full = contact.GetVCardXML(vcxtDetailedName | vcxtDetailedAddress | vcxtExpManageURL);
  // Fragments in the order they must appear in the XML. The line break in the address becomes a br
  // tag that is then escaped, hence the &lt; and &gt;. NotEmpty repeats one filled value of its
  // group, here the work phone 111 rather than the mobile number.
  const char16_t* const inOrder[] = {
      u"<vCard><Name>Ann Lee</Name><DetName><FamilyName>Lee</FamilyName><GivenName>Ann</GivenName><AddName></AddName>",
      u"<Title>Ann Lee</Title>",
      u"<Company>Acme</Company><Job></Job><Url></Url>",
      u"<Address><work>Main St 1&lt;br/&gt;Berlin</work><NotEmpty>Main St 1&lt;br/&gt;Berlin</NotEmpty></Address>",
      u"<EMail><internet>ann@acme.test</internet><home>ann@home.test</home><NotEmpty>ann@acme.test</NotEmpty></EMail>",
      u"<DetAddress><work><Street>Main St 1</Street><City>Berlin</City><PostalCode>10115</PostalCode>"
      u"<Country>DE</Country></work></DetAddress>",
      u"<Phone><work>111</work><work-ManURL></work-ManURL><cell>+49 170 555</cell><cell-ManURL>"
      u"<SMSURL>sms:\\\\+49 170 555</SMSURL></cell-ManURL><NotEmpty>111</NotEmpty></Phone>",
      u"<IM><X-ICQ>12345</X-ICQ><X-ICQ-ManURL>http://www.icq.com/people/12345</X-ICQ-ManURL></IM></vCard>",
  };
  int pos = 0;
  for (const char16_t* part : inOrder) {
    const int at = full.Find(part, pos);
    // Each search starts where the previous fragment began, so a fragment that stands too early is
    // not found: Find gives -1, which is below pos. The test stops there, since later searches
    // would start from a meaningless position.
    ASSERT_GE(at, pos) << CString(part).ToUtf8() << "\n" << full.ToUtf8();
    pos = at;
  }
  // Birthday and photo are left out altogether when the card has none, unlike Job and Url, which
  // appear as empty elements.
  EXPECT_FALSE(Has(full, u"<BirthDay>"));
  EXPECT_FALSE(Has(full, u"<Photo>"));

  const CString compact = contact.GetVCardXML(vcxtCompact);
  // Compact form reduces address and e-mail to their NotEmpty value but still lists the single
  // phone numbers.
  EXPECT_TRUE(Has(compact, u"<Address><NotEmpty>Main St 1&lt;br/&gt;Berlin</NotEmpty></Address>")) << compact.ToUtf8();
  EXPECT_TRUE(Has(compact, u"<EMail><NotEmpty>ann@acme.test</NotEmpty></EMail>"));
  EXPECT_TRUE(Has(compact, u"<Phone><work>111</work><cell>+49 170 555</cell><NotEmpty>111</NotEmpty></Phone>"));
  EXPECT_FALSE(Has(compact, u"<IM>"));
  EXPECT_FALSE(Has(compact, u"<DetName>"));
  EXPECT_FALSE(Has(compact, u"-ManURL"));
}

// The card's call links follow the rule of the contacts list and the members pane:
// there are calls where the desktop has a program for "callto:" links.
TEST_F(ContactTest, CallLinksWhereTheDesktopHasAProgramForCalls) {
  const std::string apps = kel::DataHomeFolder() + "/applications";
  std::filesystem::create_directories(apps);
  const char* const oldConfig = std::getenv("XDG_CONFIG_HOME");
  // The old value is copied because setenv may invalidate the pointer getenv returned. After this,
  // oldConfig serves only to tell whether the variable was set.
  const std::string keepConfig = oldConfig ? oldConfig : "";
  // An empty folder stands in for the user's own configuration, whose mimeapps.list would take
  // precedence over the one in the data folder and could name a program in the first case.
  setenv("XDG_CONFIG_HOME", (kel::test::NewTempDir("calls-config")).c_str(), 1);
  const CString card = u"BEGIN:VCARD\r\nN:Lee;Ann;;;\r\nTEL;WORK:111\r\nX-SKYPE:ann.lee\r\nEND:VCARD";
  struct Case {
    const char* what;
    bool program;
  } cases[] = {{"no program for calls", false}, {"a program for calls", true}};
  // The case without a program has to run first, as the files written for the second stay in place
  // until the end of the test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.program) {
      WriteFile(apps + "/mimeapps.list", "[Default Applications]\nx-scheme-handler/callto=phone.desktop;\n");
      WriteFile(apps + "/phone.desktop", "[Desktop Entry]\nType=Application\nExec=/usr/bin/softphone %u\n");
    }
    // This must follow the change of files and precede the question, or the second case could be
    // answered with the result of the first.
    Skype::CSkype::LookAgain();
    ASSERT_EQ(Skype::CSkype::IsSkypeInstalled(), c.program);
    MArticleEx art(m.get());
    art.ArtType = artContact;
    CContact contact(&art);
    contact.SetUserVCard(card);
    const CString xml = contact.GetVCardXML(vcxtExpManageURL);
    EXPECT_EQ(Has(xml, u"<work-ManURL><SkypeURL>callto://111</SkypeURL></work-ManURL>"), c.program) << xml.ToUtf8();
    // Number and link are searched as one string, so in the first case the check says only that
    // the pair is absent, not that the name is.
    EXPECT_EQ(Has(xml, u"<X-SKYPE>ann.lee</X-SKYPE><X-SKYPE-ManURL>callto://ann.lee</X-SKYPE-ManURL>"), c.program)
        << xml.ToUtf8();
    EXPECT_FALSE(Has(contact.GetVCardXML(vcxtNormal), u"callto:")) << "links only when asked for";
  }
  std::filesystem::remove(apps + "/mimeapps.list");
  std::filesystem::remove(apps + "/phone.desktop");
  // A variable that was not set is removed again rather than left empty, and the lookup is
  // repeated last, so that later tests in this process see the desktop as it was before.
  if (oldConfig)
    setenv("XDG_CONFIG_HOME", keepConfig.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  Skype::CSkype::LookAgain();
}

TEST_F(ContactTest, SmsLinkOnlyForCellNumbersThatPassThePhoneCheck) {
  struct Case {
    const char16_t* country;  // configured country code, nullptr for none
    const char16_t* cell;
    // The last case has five characters with its leading space and four without it, so it is
    // refused only if the space does not count.
    bool link;
  } cases[] = {
      {nullptr, u"+49 (170) 555-1234", true},
      {nullptr, u"0170 5551234", false},  // national, no country code configured
      {u"49", u"0170 5551234", true},
      {nullptr, u"+49 170 55x1234", false},
      {nullptr, u" +491", false},  // four characters or fewer
  };
  for (const Case& c : cases) {
    // The setting outlives a case, so a case without a country code has to delete the 49 that an
    // earlier one wrote.
    if (c.country)
      WriteAppString(kPhoneSettingsSection, kPhoneCountryCodeValue, c.country);
    else
      DeleteAppKey(kPhoneSettingsSection, kPhoneCountryCodeValue);
    MArticleEx art(m.get());
    art.ArtType = artContact;
    CContact contact(&art);
    contact.SetUserVCard(CString(u"BEGIN:VCARD\r\nN:Lee;Ann;;;\r\nTEL;CELL:") + c.cell + u"\r\nEND:VCARD");
    const CString xml = contact.GetVCardXML(vcxtExpManageURL);
    // The link carries the number as stored.
    const CString link = CString(u"<SMSURL>sms:\\\\") + c.cell + u"</SMSURL>";
    EXPECT_EQ(Has(xml, link), c.link) << CString(c.cell).ToUtf8() << "\n" << xml.ToUtf8();
    // Looks for a link with whatever number; a refused number that came out in another spelling
    // would pass the check above but not this one.
    EXPECT_EQ(Has(xml, u"<SMSURL>"), c.link);
  }
  DeleteAppKey(kPhoneSettingsSection, kPhoneCountryCodeValue);
}

TEST_F(ContactTest, BirthdaysFrom1900OnAreShown) {
  struct Case {
    const char16_t* bday;
    // Days counted from 1899-12-30, so 1970-01-01 is 25569 and the day before it 25568. The
    // refused 1899-12-31 would be 1.0; the 0 in its row is only a mark.
    double date;  // 0: no element
  } cases[] = {
      {u"1969-12-31", 25568.0},
      {u"1935-04-12", 12886.0},
      {u"1980-01-01", 29221.0},
      {u"2040-06-01", 51288.0},
      {u"1899-12-31", 0.0},
  };
  for (const Case& c : cases) {
    MArticleEx art(m.get());
    art.ArtType = artContact;
    CContact contact(&art);
    contact.SetUserVCard(CardWithBirthday(c.bday));
    const CString xml = contact.GetVCardXML(vcxtNormal);
    if (c.date == 0.0) {
      EXPECT_FALSE(Has(xml, u"<BirthDay>")) << CString(c.bday).ToUtf8();
    } else {
      // The expected text goes through FormatDate as well, so the check does not depend on the
      // date format in force.
      const CString expected = CString(u"<BirthDay>") + CDateTime(c.date).FormatDate() + u"</BirthDay>";
      EXPECT_TRUE(Has(xml, expected)) << CString(c.bday).ToUtf8() << " " << xml.ToUtf8();
    }
  }
}

TEST_F(ContactTest, PhotoGoesToATemporaryFile) {
  vCard::CVcard card(kCard);
  const std::vector<BYTE> bytes = {'G', 'I', 'F', '8', '9', 'a', 1, 2, 3};
  card.SetPhoto(bytes, u".gif");
  MArticleEx art(m.get());
  art.ArtType = artContact;
  CContact contact(&art);
  contact.SetUserVCard(card.GetVal());
  const CString xml = contact.GetVCardXML(vcxtExpPhotoTmpFile);
  const int start = xml.Find(u"<Photo>");
  ASSERT_GE(start, 0) << xml.ToUtf8();
  const int end = xml.Find(u"</Photo>", start);
  // 7 is the length of the opening Photo tag; what lies between the tags is the path of the file.
  const std::string path = xml.Mid(start + 7, end - start - 7).ToUtf8();
  const std::filesystem::path file(path);
  EXPECT_EQ(file.extension(), ".gif");
  // rfind with start position 0 can match only at the beginning, so this checks the prefix of the
  // name.
  EXPECT_EQ(file.filename().string().rfind("Qel", 0), 0u);
  std::ifstream in(path, std::ios::binary);
  std::vector<char> read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(read.size(), bytes.size());
  // The file is still there after the XML has been returned, so whoever asked for it has to remove
  // it.
  std::filesystem::remove(file);
  EXPECT_LT(xml.Find(u"<Photo>"), xml.Find(u"<Address>"));
}

TEST_F(ContactTest, RoleOfAMember) {
  const long contactId = Store(artContact, u"Ann Lee");
  const long memberId = Store(artMember, u"Bob Roe");
  MArticleEx contactArt(m.get(), contactId), memberArt(m.get(), memberId);
  MRoleEx role(m.get());
  // The role is looked up for members only; a contact article raises 12049 instead of returning
  // false.
  EXPECT_EQ(DataManErrorOf([&] { CContact(&contactArt).GetRole(role); }), 12049);
  ASSERT_TRUE(CContact(&memberArt).GetRole(role)) << "the role that created the member";
  EXPECT_EQ(role.GetRoleID(), me);
  // SetCreator gets the id and not memberArt, which was loaded earlier. With no creator the
  // pointer form of GetRole returns null and does not raise an error.
  SetCreator(memberId, 0);
  EXPECT_EQ(CContact(&memberArt).GetRole().get(), nullptr) << "no role behind the member";
}

}  // namespace
}  // namespace kel::test
