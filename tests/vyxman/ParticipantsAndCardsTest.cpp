// Event participants' answers, contact cards, a member's role and an instant member's
// Skype name and themes, called by name as scripts call them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vyxman/ObjectModelFixture.h"

namespace {

using kel::test::DataManHr;
using kel::test::Dsp;
using kel::test::ObjectModel;
using kel::test::Outcome;
using kel::test::StoreDirectly;
using kel::test::StoredText;
using kel::test::UniqueName;
using kel::test::View;

// Put as the query's Code, this makes the collection add participant relations. Without it, the
// same query gives plain relations, which carry no answer.
constexpr long kEventParticipants = 37;  // the query code of an event's participants

bool Has(const std::u16string& text, const char16_t* part) { return text.find(part) != std::u16string::npos; }

// The data of the relation from an event to a member, as the database holds it.
std::string RelationData(const Dsp& manager, long event, long member) {
  // Only the event id is bound to the question mark, and the member id goes into the text as a
  // number. The callers tell two outcomes apart: an empty string is a relation without data, "<no
  // row>" means no relation at all.
  const std::string sql =
      "SELECT RelData FROM Relation WHERE RelType = 2 AND ArtID1 = ? AND ArtID2 = " + std::to_string(member);
  return StoredText(manager, sql.c_str(), event);
}

TEST_F(ObjectModel, EventAnswersLiveOnTheParticipantRelation) {
  NewTheme();
  Dsp article = NewArticle(u"Planning", queryEvents);
  // The id is kept now because the article is let go before the event is read back by it.
  const long eventId = article.Long(u"ID");
  Dsp accepting = NewArticle(u"Anna", queryMembers);
  Dsp declining = NewArticle(u"Bert", queryMembers);
  Dsp related = NewArticle(u"Carl", queryMembers);
  Dsp stranger = NewArticle(u"Dora", queryMembers);

  // One query serves two collections, and the order matters: Carl is added while the query still
  // asks for plain relations, Anna and Bert after its Code has changed. Setting the Code first
  // would make Carl a participant too and leave no case of a related member who was never invited.
  Dsp query = article.Obj(u"Relations", {_variant_t(long{queryMembers | queryContacts})});
  ASSERT_TRUE(query);
  EXPECT_EQ(query.Hr(u"Collection"), S_OK);
  Dsp plain = query.Obj(u"Collection");
  EXPECT_EQ(plain.Hr(u"Add", {_variant_t(related.get())}), S_OK) << "a relation that is no participation";
  query.Put(u"Code", kEventParticipants);
  Dsp participants = query.Obj(u"Collection");
  for (const Dsp& member : {accepting, declining})
    EXPECT_EQ(participants.Hr(u"Add", {_variant_t(member.get())}), S_OK);

  // Participants are named by article id, not by object, so an id without any article can be asked
  // for as well.
  const auto id = [](const Dsp& member) { return _variant_t(member.Long(u"ID")); };
  Dsp event = View<IVyxEvent>(article, IID_IVyxEvent);
  ASSERT_TRUE(event);
  // Reading never fails here: a participant who has not answered gives apUndef, while a plain
  // relation, no relation and an unknown id give apNotParticipant.
  EXPECT_EQ(event.Long(u"AcceptParticipation", {id(accepting)}), apUndef) << "a participant without an answer";
  EXPECT_EQ(event.Long(u"AcceptParticipation", {id(related)}), apNotParticipant);
  EXPECT_EQ(event.Long(u"AcceptParticipation", {id(stranger)}), apNotParticipant);
  EXPECT_EQ(event.Long(u"AcceptParticipation", {_variant_t(999999L)}), apNotParticipant);

  // The answer is written into the relation's data behind the word Participant: 1 for accepted, 0
  // for declined. The rows are checked before Update runs, so the put itself must store them.
  event.Put(u"AcceptParticipation", long{apAccepted}, {id(accepting)});
  event.Put(u"AcceptParticipation", long{apDecline}, {id(declining)});
  event.Put(u"AcceptParticipation", long{apAccepted}, {id(related)});
  event.Put(u"AcceptParticipation", long{apAccepted}, {id(stranger)});
  EXPECT_EQ(RelationData(manager, eventId, accepting.Long(u"ID")), "Participant;1");
  EXPECT_EQ(RelationData(manager, eventId, declining.Long(u"ID")), "Participant;0");
  EXPECT_EQ(RelationData(manager, eventId, related.Long(u"ID")), "") << "no participant: unchanged";
  EXPECT_EQ(RelationData(manager, eventId, stranger.Long(u"ID")), "<no row>") << "no participant: no relation made";
  EXPECT_EQ(event.Hr(u"Update"), S_OK);
  // The test lets go of both references, the event view and the article, so the answers below are
  // asked of what Read returns and not through the pointers that set them.
  event.Reset();
  article.Reset();

  Dsp reread = View<IVyxEvent>(manager.Obj(u"Articles", {_variant_t(long{queryEvents})}).Obj(u"Read", {_variant_t(eventId)}),
                               IID_IVyxEvent);
  ASSERT_TRUE(reread);
  // Holds pointers to the member wrappers above, which stay alive until the end of the test.
  struct Answer {
    const Dsp* member;
    long expected;
  } answers[] = {
      {&accepting, apAccepted}, {&declining, apDecline}, {&related, apNotParticipant}, {&stranger, apNotParticipant}};
  for (const Answer& a : answers)
    EXPECT_EQ(reread.Long(u"AcceptParticipation", {id(*a.member)}), a.expected) << kel::Utf16ToUtf8(a.member->Text(u"Title"));

  // Any other answer clears it back to none.
  for (long other : {long{apUndef}, long{apNotParticipant}, 7L}) {
    // Each round starts from a stored acceptance, so that the second put has something to clear.
    // Otherwise the rounds after the first would pass even if that put did nothing.
    reread.Put(u"AcceptParticipation", long{apAccepted}, {id(declining)});
    reread.Put(u"AcceptParticipation", other, {id(declining)});
    EXPECT_EQ(reread.Long(u"AcceptParticipation", {id(declining)}), apUndef) << other;
    // Clearing removes the number and its semicolon but keeps the row. Even apNotParticipant does
    // not end the participation: it reads back as apUndef.
    EXPECT_EQ(RelationData(manager, eventId, declining.Long(u"ID")), "Participant") << other;
  }

  Dsp unsaved = View<IVyxEvent>(manager.Obj(u"Articles", {_variant_t(long{queryEvents})}).Obj(u"New"), IID_IVyxEvent);
  // Call is used in place of Put so that the error code can be looked at. The index comes first in
  // the arguments and the new value last.
  Outcome refused = unsaved.Call(u"AcceptParticipation", DISPATCH_PROPERTYPUT, {id(accepting), _variant_t(long{apAccepted})});
  EXPECT_EQ(refused.hr, DataManHr(12009)) << "an event never stored has no participants";
}

// In vCard 2.1 the parts of N are family, given, additional, prefix and suffix, and those of ADR
// are post box, extension, street, town, region, postal code and country. The empty parts keep the
// later ones in their places, here the missing region between Berlin and 10115.
const char16_t kCard[] =
    u"BEGIN:VCARD\r\n"
    u"VERSION:2.1\r\n"
    u"N:Doe;Jane;Maria;Dr.;\r\n"
    u"FN:Dr. Jane Maria Doe\r\n"
    u"TITLE:Head of Research\r\n"
    u"ORG:Kelmir Ltd\r\n"
    u"BDAY:1985-04-12\r\n"
    u"TEL;WORK;VOICE:+49 30 1111\r\n"
    u"TEL;HOME;VOICE:+49 30 2222\r\n"
    u"TEL;CELL:+49 170 3333\r\n"
    u"TEL;WORK;FAX:+49 30 4444\r\n"
    u"EMAIL;INTERNET:jane@example.org\r\n"
    u"ADR;WORK:;;Main Street 1;Berlin;;10115;Germany\r\n"
    u"LABEL;WORK:Main Street 1, 10115 Berlin\r\n"
    u"X-SKYPE:jane.doe\r\n"
    u"END:VCARD\r\n";

// The contact's fields that a card fills, by property id.
struct Field {
  // Passed as the index of the contact's Value property.
  long property;
  const char16_t* value;
};
// Matched against the card above: 4 is ORG, 5 the e-mail, 6 the work phone, 7 the home phone, 8
// the fax, 9 the mobile phone and 10 the LABEL text, whose wording differs from the separate parts
// in ADR.
const Field kCardFields[] = {
    {4, u"Kelmir Ltd"},    {5, u"jane@example.org"}, {6, u"+49 30 1111"},
    {7, u"+49 30 2222"},   {8, u"+49 30 4444"},      {9, u"+49 170 3333"},
    {10, u"Main Street 1, 10115 Berlin"},
};

TEST_F(ObjectModel, AContactCardFillsItsFieldsAndIsStoredWithTheContact) {
  NewTheme();
  Dsp article = NewArticle(u"Jane", queryContacts);
  const long id = article.Long(u"ID");
  Dsp contact = View<IVyxContact>(article, IID_IVyxContact);
  ASSERT_TRUE(contact);
  // The card is put on the contact view but stored by the article's Update. It must read back
  // character for character, line ends included, both before and after storing.
  contact.Put(u"VCard", kCard);
  EXPECT_EQ(contact.Text(u"VCard"), kCard);
  EXPECT_EQ(article.Hr(u"Update"), S_OK);
  contact.Reset();
  article.Reset();

  Dsp stored = manager.Obj(u"Articles", {_variant_t(long{queryContacts})}).Obj(u"Read", {_variant_t(id)});
  Dsp reread = View<IVyxContact>(stored, IID_IVyxContact);
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread.Text(u"VCard"), kCard);
  // No Value was put in this test so far, so these texts can only come from the card.
  for (const Field& f : kCardFields) EXPECT_EQ(reread.Text(u"Value", {_variant_t(f.property)}), f.value) << f.property;

  // The same card again leaves a field changed since untouched.
  reread.Put(u"Value", u"Other Ltd", {_variant_t(4L)});
  // Putting a card equal to the present one is no change, so the company edited by hand stays
  // "Other Ltd" and does not fall back to "Kelmir Ltd".
  reread.Put(u"VCard", kCard);
  EXPECT_EQ(reread.Text(u"Value", {_variant_t(4L)}), u"Other Ltd");
  // A changed card fills the fields again; what it lacks becomes empty.
  const std::u16string shorter = u"BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Jane\r\nORG:Third Ltd\r\nEND:VCARD\r\n";
  // This text differs from the present card, so the fields are filled anew: the company becomes
  // "Third Ltd", and the mobile phone, which the new card does not have, loses its old number.
  reread.Put(u"VCard", shorter.c_str());
  EXPECT_EQ(reread.Text(u"Value", {_variant_t(4L)}), u"Third Ltd");
  EXPECT_EQ(reread.Text(u"Value", {_variant_t(9L)}), u"");
  // A null BSTR stands for an empty string in COM, so this is a text value and not a missing one.
  // It differs from the present card and therefore empties the company.
  reread.Put(u"VCard", _variant_t(static_cast<BSTR>(nullptr)));
  EXPECT_EQ(reread.Text(u"Value", {_variant_t(4L)}), u"") << "a null text is an empty card";
}

TEST_F(ObjectModel, AContactWithoutCardGetsOneBuiltFromItsFields) {
  NewTheme();
  Dsp article = NewArticle(u"Jane Doe", queryContacts);
  Dsp contact = View<IVyxContact>(article, IID_IVyxContact);
  // Only fields are put, never a card, so the text read below must be made from them and from the
  // article's title, which supplies the FN line.
  for (const Field& f : kCardFields) contact.Put(u"Value", f.value, {_variant_t(f.property)});
  // The contact must be stored before its card is read: the unsaved contact at the end of this
  // test gives an empty text instead.
  EXPECT_EQ(article.Hr(u"Update"), S_OK);
  const std::u16string card = contact.Text(u"VCard");
  // The parts are looked for one by one, which leaves the order of the lines and anything else in
  // the card open.
  for (const char16_t* part : {u"BEGIN:VCARD", u"FN:Jane Doe", u"ORG:Kelmir Ltd", u"jane@example.org", u"+49 30 1111",
                               u"+49 30 2222", u"+49 30 4444", u"+49 170 3333", u"Main Street 1, 10115 Berlin", u"END:VCARD"})
    EXPECT_TRUE(Has(card, part)) << kel::Utf16ToUtf8(part) << " in " << kel::Utf16ToUtf8(card);

  Dsp unsaved = View<IVyxContact>(manager.Obj(u"Articles", {_variant_t(long{queryContacts})}).Obj(u"New"), IID_IVyxContact);
  EXPECT_EQ(unsaved.Text(u"VCard"), u"") << "never stored: no card made up";
}

TEST_F(ObjectModel, ContactXmlIsShapedByItsTypeFlags) {
  NewTheme();
  Dsp article = NewArticle(u"Jane", queryContacts);
  Dsp contact = View<IVyxContact>(article, IID_IVyxContact);
  contact.Put(u"VCard", kCard);
  EXPECT_EQ(article.Hr(u"Update"), S_OK);
  const long id = article.Long(u"ID");
  contact.Reset();
  article.Reset();
  Dsp stored = View<IVyxContact>(manager.Obj(u"Articles", {_variant_t(long{queryContacts})}).Obj(u"Read", {_variant_t(id)}),
                                 IID_IVyxContact);
  ASSERT_TRUE(stored);

  // What every form holds: name, title, birthday, company, address, e-mail and phones.
  const std::vector<const char16_t*> always = {u"Doe",         u"Head of Research", u"1985",          u"Kelmir Ltd",
                                               u"Main Street", u"jane@example.org", u"+49 30 1111", u"+49 170 3333"};
  // One form of the XML: the flags asked for, then what it must and must not hold beyond the
  // common texts above.
  struct Case {
    // The flags are bits and can be joined. In the last case both detailed forms appear, while the
    // compact bit still leaves out the Skype name.
    long flags;
    // A piece such as "10115</" is found only where the value ends an element. The one-line
    // address has "10115 Berlin", so the piece is absent from the normal form and present once the
    // address is split into parts.
    std::vector<const char16_t*> present;
    std::vector<const char16_t*> absent;
  } cases[] = {
      {vcxtNormal, {u"jane.doe"}, {u"10115</", u"<DetName"}},
      {vcxtCompact, {}, {u"jane.doe"}},
      {vcxtDetailedAddress, {u"Berlin</", u"10115</", u"Germany</"}, {u"<DetName"}},
      {vcxtDetailedName, {u"<DetName", u"Maria</", u"Dr.</"}, {u"Germany</"}},
      {vcxtCompact | vcxtDetailedName | vcxtDetailedAddress, {u"<DetName", u"Germany</"}, {u"jane.doe"}},
  };
  for (const Case& c : cases) {
    const std::u16string xml = stored.Text(u"VCardXML", {_variant_t(c.flags)});
    const std::string shown = kel::Utf16ToUtf8(xml);
    // Searching backwards from position 0 can match only at the very start, so this asks for a
    // prefix: nothing may stand before the root element.
    EXPECT_EQ(xml.rfind(u"<vCard", 0), 0u) << c.flags << ": " << shown;
    EXPECT_TRUE(Has(xml, u"</vCard>")) << c.flags << ": " << shown;
    for (const char16_t* part : always) EXPECT_TRUE(Has(xml, part)) << c.flags << " lacks " << kel::Utf16ToUtf8(part);
    for (const char16_t* part : c.present) EXPECT_TRUE(Has(xml, part)) << c.flags << " lacks " << kel::Utf16ToUtf8(part);
    for (const char16_t* part : c.absent) EXPECT_FALSE(Has(xml, part)) << c.flags << " has " << kel::Utf16ToUtf8(part);
  }
}

TEST_F(ObjectModel, AMemberHasTheRoleThatMadeIt) {
  const long themeId = NewTheme();
  Dsp role = manager.Obj(u"CurrentTheme").Obj(u"CurrentRole");
  ASSERT_TRUE(role);
  // Call shows both the result code and the value: a role without a member article answers with
  // success and no object, not with an error. An empty variant and a null object pointer are both
  // accepted.
  Outcome none = role.Call(u"Contact", DISPATCH_PROPERTYGET);
  EXPECT_EQ(none.hr, S_OK);
  EXPECT_TRUE(none.value.vt == VT_EMPTY || !none.value.pdispVal) << "no member article yet";
  Dsp article = NewArticle(u"Me as a member", queryMembers);
  Dsp member = View<IVyxContact>(article, IID_IVyxContact);
  ASSERT_TRUE(member);
  member.Put(u"VCard", kCard);
  EXPECT_EQ(article.Hr(u"Update"), S_OK);
  // The link is followed both ways, from member to role and from role back to member. Ids and card
  // texts are compared, not pointers, so either side may return a new object for the same record.
  Dsp found = member.Obj(u"Role");
  ASSERT_TRUE(found);
  EXPECT_EQ(found.Long(u"ID"), role.Long(u"ID"));
  EXPECT_EQ(found.Long(u"ThemeID"), themeId);
  Dsp back = found.Obj(u"Contact");
  ASSERT_TRUE(back) << "the role's member article";
  EXPECT_EQ(back.Text(u"VCard"), kCard);
  EXPECT_EQ(back.Obj(u"Role").Long(u"ID"), role.Long(u"ID"));

  Dsp contact = View<IVyxContact>(NewArticle(u"A plain contact", queryContacts), IID_IVyxContact);
  // Contacts and members share the IVyxContact interface, but only an article made as a member has
  // a role. A plain contact fails with the data manager's 12049.
  EXPECT_EQ(contact.Hr(u"Role"), DataManHr(12049));
}

// A theme on the given server with the current role given an account id, as a
// synchronisation leaves it; the manager is logged into it.
long SharedTheme(const Dsp& manager, const char16_t* name, const char16_t* server, long account) {
  Dsp theme = manager.Obj(u"Themes").Obj(u"New");
  theme.Put(u"Name", name);
  theme.Put(u"Server", server);
  EXPECT_EQ(theme.Hr(u"Update"), S_OK);
  // Read after Update and used at once to log in, which makes this the current theme. The role
  // looked up next is therefore the one in the new theme.
  const long id = theme.Long(u"ID");
  EXPECT_EQ(manager.Hr(u"Login", {_variant_t(id), _variant_t(false)}), S_OK);
  const long role = manager.Obj(u"CurrentTheme").Long(u"CurrentRoleID");
  // The account id is written straight into the Role row, past the object model. As in
  // RelationData, one number is bound and the other is part of the text.
  const std::string sql = "UPDATE Role SET AccountID = " + std::to_string(account) + " WHERE RoleID = ?";
  EXPECT_TRUE(StoreDirectly(manager, sql.c_str(), role));
  return id;
}

// A member article made by the current role, with this card.
void MemberCard(const Dsp& manager, const char16_t* card) {
  // The article lands in whichever theme is current, so this must follow the SharedTheme call it
  // belongs to, before the next login.
  Dsp article = manager.Obj(u"Articles", {_variant_t(long{queryMembers})}).Obj(u"New");
  article.Put(u"Title", u"Member");
  // The article is stored once before the card is put on it, and a second Update then stores the
  // card.
  EXPECT_EQ(article.Hr(u"Update"), S_OK);
  Dsp member = View<IVyxContact>(article, IID_IVyxContact);
  ASSERT_TRUE(member);
  member.Put(u"VCard", card);
  EXPECT_EQ(article.Hr(u"Update"), S_OK);
}

// The names keep the order in which the collection gives them, since the caller checks the
// sorting. A missing collection counts as no themes.
std::vector<std::u16string> ThemeNames(const Dsp& member) {
  std::vector<std::u16string> names;
  Dsp themes = member.Obj(u"Themes");
  if (!themes) return names;
  while (themes.Long(u"MoveNext")) names.push_back(themes.Obj(u"Current").Text(u"Name"));
  return names;
}

TEST_F(ObjectModel, AnInstantMembersSkypeNameAndThemesComeFromTheDefaultServer) {
  // The number that ties the instant member to the roles: SharedTheme writes it into the current
  // role of each theme.
  constexpr long account = 7710;
  Dsp servers = manager.Obj(u"Servers");
  Dsp server = servers.Obj(u"New");
  // The address differs on purpose from those of Beta and Alpha, which have other upper and lower
  // case, and no scheme or http in place of https. They must still count as the same server.
  server.Put(u"Server", u"HTTPS://Team.Example.com/Kelmir");
  EXPECT_EQ(server.Hr(u"Update"), S_OK);
  manager.Put(u"DefaultServer", server.Long(u"ID"));

  Dsp member = manager.Obj(u"InstMembers").Obj(u"New");
  // The member is never stored; the account id alone is enough for the lookups below.
  member.Put(u"AccountID", account);
  EXPECT_EQ(member.Text(u"Skype"), u"") << "no theme yet";
  EXPECT_TRUE(ThemeNames(member).empty());

  const std::u16string beta = UniqueName(u"Beta");
  const std::u16string alpha = UniqueName(u"Alpha");
  const std::u16string elsewhere = UniqueName(u"Elsewhere");
  // This theme has the right account and a Skype name but lies on another server. If the server
  // were ignored, "wrong.server" would turn up in the check after Beta.
  SharedTheme(manager, elsewhere.c_str(), u"https://other.example.com/kelmir", account);
  MemberCard(manager, u"BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Jane\r\nX-SKYPE:wrong.server\r\nEND:VCARD\r\n");
  const long betaId = SharedTheme(manager, beta.c_str(), u"team.example.com/KELMIR", account);
  MemberCard(manager, u"BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Jane\r\nX-ICQ:12345\r\nEND:VCARD\r\n");
  EXPECT_EQ(member.Text(u"Skype"), u"") << "a card without a Skype name";
  // RoleID takes a theme id and gives the member's role there. This has to be checked while Beta
  // is still the current theme, as the next SharedTheme call logs into Alpha.
  EXPECT_EQ(member.Long(u"RoleID", {_variant_t(betaId)}), manager.Obj(u"CurrentTheme").Long(u"CurrentRoleID"));

  SharedTheme(manager, alpha.c_str(), u"http://team.example.com/kelmir", account);
  MemberCard(manager, u"BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Jane\r\nX-SKYPE:jane.doe\r\nEND:VCARD\r\n");
  // The same member object gave an empty name a moment ago, so the answer follows the stored data.
  // Beta's card without a Skype name does not hide the one in Alpha.
  EXPECT_EQ(member.Text(u"Skype"), u"jane.doe");
  // Beta was made before Alpha, so this order shows sorting by name and not by creation.
  EXPECT_EQ(ThemeNames(member), (std::vector<std::u16string>{alpha, beta})) << "by name, only the default server";

  Dsp stranger = manager.Obj(u"InstMembers").Obj(u"New");
  // Account 7711 is in no role, so the themes of 7710 must not show up here.
  stranger.Put(u"AccountID", account + 1);
  EXPECT_EQ(stranger.Text(u"Skype"), u"");
  EXPECT_TRUE(ThemeNames(stranger).empty());
}

}  // namespace
