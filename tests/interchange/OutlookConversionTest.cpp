// Tasks, appointments, notes, contacts and mails between articles and the fake
// Outlook, and items and "outlook:" links into a theme.
#include <gtest/gtest.h>

#include <filesystem>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/interchange/VCard.h"
#include "kelmirshare/interchange/outlook/OutlookItem.h"
#include "platform/registry/Registry.h"
#include "tests/interchange/OutlookFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace OutlookWrap;
using kel::test::FakeDispatch;
using kel::test::Fmt;
using kel::test::OutlookFixture;
using QelDataMan::MArticleEx;
using QelDataMan::MArticleExPtr;
namespace fs = std::filesystem;

// Checks the conversions between theme articles and fake Outlook items in both directions. The
// first tests need no Outlook and pin the plain value maps; the later ones run on a fixture that
// gives each test a theme and a fake Outlook. Assigning an article to a COutlook wrapper fills the
// item, while assigning an item to an OutlookWrap class fills the article. COutlookItem starts
// from an item alone: it finds or makes the matching article, fills it and files it in the folder
// given. Article checks mostly read the stored article again, so a conversion that does not save
// would show up.
TEST(OutlookEnums, StatusPriorityAndBusyMapBothWays) {
  const long statusOut[] = {0, 1, 2, 3, 4, 4};
  // The map loses a value on the way out: theme statuses 4 and 5 both become Outlook's 4.
  for (long s = 0; s <= 5; ++s)
    EXPECT_EQ(CTaskStatus(static_cast<VyxTaskStatus>(s)).ToOutlook(), statusOut[s]) << s;
  // A status outside the table, here 9, falls back to 0 and is not passed through.
  EXPECT_EQ(CTaskStatus(static_cast<VyxTaskStatus>(9)).ToOutlook(), 0);
  // Coming back, 0 to 4 keep their number, so 5 can never be read from Outlook.
  for (long s = 0; s <= 4; ++s) EXPECT_EQ(static_cast<long>(VyxTaskStatus(CTaskStatus(static_cast<OlTaskStatus>(s)))), s);
  // Because 4 and 5 share one Outlook value, they count as equal in either order. An import can
  // then tell that an Outlook 4 is no change to an article that holds 5.
  EXPECT_TRUE(CTaskStatus::IsEqual(static_cast<VyxTaskStatus>(4), static_cast<VyxTaskStatus>(5)));
  EXPECT_TRUE(CTaskStatus::IsEqual(static_cast<VyxTaskStatus>(5), static_cast<VyxTaskStatus>(4)));
  EXPECT_FALSE(CTaskStatus::IsEqual(static_cast<VyxTaskStatus>(3), static_cast<VyxTaskStatus>(4)));

  // Priorities 3 and 4 have no Outlook value of their own and go out as 1, so only 0 to 2 survive
  // the round trip tested below.
  const long importance[] = {0, 1, 2, 1, 1};
  for (long p = 0; p <= 4; ++p)
    EXPECT_EQ(CTaskPriority(static_cast<VyxTaskPriority>(p)).ToOutlook(), importance[p]) << p;
  for (long p = 0; p <= 2; ++p) EXPECT_EQ(static_cast<long>(VyxTaskPriority(CTaskPriority(static_cast<OlImportance>(p)))), p);

  // Indexed by the Outlook value; the entries are the theme's values. Outlook's 2 becomes 0, for
  // example.
  const long busyIn[] = {1, 2, 0, 3};  // free, tentative, busy, out of office
  for (long b = 0; b <= 3; ++b)
    EXPECT_EQ(static_cast<long>(VyxEventBusyStatus(CAppointmentBusyStatus(static_cast<OlBusyStatus>(b)))), busyIn[b]);
  // The inverse of busyIn, indexed by the theme's value: 1 goes out as 0, and busyIn[0] is 1
  // again. The fifth entry is for a value past the known four, which goes out as 2, the same as
  // theme value 0.
  const long busyOut[] = {2, 0, 1, 3, 2};
  for (long b = 0; b <= 4; ++b)
    EXPECT_EQ(CAppointmentBusyStatus(static_cast<VyxEventBusyStatus>(b)).ToOutlook(), busyOut[b]) << b;
}

TEST(OutlookDates, TaskDatesAreWholeDaysAndOnlyTheEmptyDatesPair) {
  struct Case {
    double date;
    double outlook;
  };
  // Zero is the theme's empty date and 949998 is Outlook's. Other dates lose their time of day by
  // cutting, not rounding: 60000.99 gives 60000, not 60001.
  const Case out[] = {
      {0, 949998},           {39212.6458, 39212},   // 2007-05-10 15:30
      {25569, 25569},        {20000.5, 20000},      // 1970 and before: kept
      {50406, 50406},        {60000.99, 60000},     // 2038 and after: kept
  };
  for (const Case& c : out) EXPECT_DOUBLE_EQ(COutlookTask::ConvertBack(c.date), c.outlook) << c.date;
  EXPECT_DOUBLE_EQ(COutlookTask::Convert(949998), 0);
  // The empty date is recognised even with a time of day on it, so 949998.5 must not come back as
  // a real day.
  EXPECT_DOUBLE_EQ(COutlookTask::Convert(949998.5), 0);
  EXPECT_DOUBLE_EQ(COutlookTask::Convert(39212.75), 39212);
  EXPECT_DOUBLE_EQ(COutlookTask::Convert(50500.2), 50500);
  // A pair of line break characters in either order gives one space, not two, as does a lone one;
  // blanks at both ends go.
  EXPECT_EQ(SubjectOneLine(u"  a\r\nb\n\rc\nd\re  "), CString(u"a b c d e"));
}

// Adds nothing to the fixture. Appointments, notes, links and contacts are tested under this name
// too.
class OutlookTasks : public OutlookFixture {};

TEST_F(OutlookTasks, ATaskGoesToOutlookAndComesBack) {
  MArticleEx art = MakeArticle(artTask, u"Write report", 0, u"<P>Draft <B>first</B></P>");
  QelDataMan::CTask task(&art);
  // The values are picked to show what the trip loses: both dates carry a time of day, and status
  // 5 has no Outlook counterpart.
  task.SetDueDate(39212.6458);
  task.SetStartDate(55000.25);  // 2050
  task.SetStatus(static_cast<VyxTaskStatus>(5));
  task.SetPriority(static_cast<VyxTaskPriority>(2));
  task.SetResponse(u"Ann");
  art.Update();

  auto item = outlook->NewItem(olTaskItem);
  // The item is new and has no entry id yet. The assignment fills it, saves it, and then has an id
  // to link the article to.
  COutlookTask(IDispatchPtr(item.GetInterfacePtr())) = art;
  EXPECT_EQ(Str(item.GetInterfacePtr(), u"Subject"), CString(u"Write report"));
  // Position 0 means the body starts with the text, with the bold markup gone; whatever follows it
  // is left open.
  EXPECT_EQ(Str(item.GetInterfacePtr(), u"Body").Find(u"Draft first"), 0);
  EXPECT_DOUBLE_EQ(Num(item.GetInterfacePtr(), u"DueDate"), 39212);
  EXPECT_DOUBLE_EQ(Num(item.GetInterfacePtr(), u"StartDate"), 55000);
  EXPECT_EQ(Num(item.GetInterfacePtr(), u"Status"), 4);
  EXPECT_EQ(Num(item.GetInterfacePtr(), u"Importance"), 2);
  EXPECT_EQ(Str(item.GetInterfacePtr(), u"Owner"), CString(u"Ann"));
  const CString entryId = Str(item.GetInterfacePtr(), u"EntryID");
  ASSERT_FALSE(entryId.IsEmpty()) << "saved";
  // Link reads the stored article, and the test does not call Update after the assignment, so the
  // conversion must have stored the link itself.
  EXPECT_EQ(Link(art.ArtID), entryId);

  // An unchanged title does not rewrite the subject.
  item->Set(u"Subject", _variant_t(u"Write\r\nreport"));
  // Emptied here so that the count below sees only what the next assignment puts. The subject now
  // holds a line break, yet read as one line it equals the title, so it must be left alone.
  item->log.clear();
  COutlookTask(IDispatchPtr(item.GetInterfacePtr())) = art;
  EXPECT_EQ(std::count(item->log.begin(), item->log.end(), u"put subject"), 0);

  // Back: deferred in Outlook leaves "won't do"; the empty date reads as none.
  item->Set(u"DueDate", _variant_t(949998.0, VT_DATE));
  item->Set(u"Importance", _variant_t(0));
  // Differs from the article's text only by the trailing break, which must not count as an edit.
  item->Set(u"Body", _variant_t(u"Draft first\r\n"));
  // The message now names another person, who would show up in the response if the import
  // overwrote a filled one.
  outlook->MessageOf(item)->Set(kel::test::TextProp(wMapi::PR_CREATOR_NAME_W, u"Creator"));
  MArticleEx back = Read(art.ArtID);
  // Taken before the import, to compare the markup character for character. Importing the plain
  // body would lose the bold.
  const CString htmlBefore = back.GetText();
  OutlookWrap::CTask(&back, nullptr) = IDispatchPtr(item.GetInterfacePtr());
  // Read again and not taken from back, so the checks see what the import saved.
  MArticleEx stored = Read(art.ArtID);
  QelDataMan::CTask storedTask(&stored);
  // The subject still holds the line break put in above; the title gets it as one line.
  EXPECT_EQ(stored.GetTitleUser(), CString(u"Write report"));
  EXPECT_DOUBLE_EQ(storedTask.GetDueDate(), 0);
  // The article started with 55000.25. The quarter day was cut on the way out and does not return.
  EXPECT_DOUBLE_EQ(storedTask.GetStartDate(), 55000);
  // The item says 4, which equals the article's 5 under CTaskStatus::IsEqual, so the 5 stays.
  EXPECT_EQ(static_cast<long>(storedTask.GetStatus()), 5);
  EXPECT_EQ(static_cast<long>(storedTask.GetPriority()), 0);
  EXPECT_EQ(storedTask.GetResponse(), CString(u"Ann")) << "kept: it was not empty";
  EXPECT_EQ(stored.GetText(), htmlBefore) << "the same text modulo a trailing break keeps its markup";

  // The counterpart to the trailing break: a body that really differs does replace the article's
  // text.
  item->Set(u"Body", _variant_t(u"New text"));
  OutlookWrap::CTask(&back, nullptr) = IDispatchPtr(item.GetInterfacePtr());
  EXPECT_NE(Read(art.ArtID).GetText().Find(u"New text"), -1);
}

// An import needs the MAPI message behind the item, which is looked up by entry id. Without one it
// must give up before writing, so neither the title nor the link may change.
TEST_F(OutlookTasks, AnItemWhoseMessageCannotBeOpenedChangesNothing) {
  MArticleEx art = MakeArticle(artTask, u"Kept", 0);
  auto item = outlook->NewItem(olTaskItem);  // never saved: no entry id, no message
  item->Set(u"Subject", _variant_t(u"Other"));
  OutlookWrap::CTask(&art, nullptr) = IDispatchPtr(item.GetInterfacePtr());
  EXPECT_EQ(Read(art.ArtID).GetTitleUser(), CString(u"Kept"));
  EXPECT_TRUE(Link(art.ArtID).IsEmpty());
  OutlookWrap::CTask(nullptr, nullptr) = IDispatchPtr(item.GetInterfacePtr());  // no article: dropped
}

// Imports an appointment twice and then writes it back twice, to check that neither direction
// piles up or loses anything.
TEST_F(OutlookTasks, AppointmentsKeepTheirSensitivityAndAddTheUserOnce) {
  // The user's member article: the member the user's role created.
  MArticleEx member = MakeArticle(artMember, u"Me Myself", 0);

  auto item = outlook->AddItem(outlook->Folder(olFolderCalendar), olAppointmentItem);
  item->Set(u"Subject", _variant_t(u"Review"));
  // Start is 9:00 and end is noon. Unlike task dates, appointment times must keep their fraction
  // of a day.
  item->Set(u"Start", _variant_t(45000.375, VT_DATE));
  item->Set(u"End", _variant_t(45000.5, VT_DATE));
  item->Set(u"Location", _variant_t(u"Room 4"));
  item->Set(u"Sensitivity", _variant_t(3));
  item->Set(u"BusyStatus", _variant_t(3));
  MArticleEx event(m.get());
  // New prepares an article in the events collection. It is the assignment below that stores it,
  // which is why the id is checked only afterwards.
  Man().GetArticles(queryEvents)->New(event);
  OutlookWrap::CAppointment(&event, nullptr) = IDispatchPtr(item.GetInterfacePtr());
  ASSERT_GT(event.ArtID, 0);
  MArticleEx stored = Read(event.ArtID);
  QelDataMan::CEvent facade(&stored);
  EXPECT_TRUE(facade.IsPrivate());
  EXPECT_EQ(facade.GetLocation(), CString(u"Room 4"));
  EXPECT_DOUBLE_EQ(facade.GetStartTime(), 45000.375);
  EXPECT_EQ(static_cast<long>(facade.GetBusyStatus()), 3);
  // The import adds the user's own member article as a participant who has accepted.
  EXPECT_EQ(static_cast<long>(facade.GetAcceptParticipation(member.ArtID)), static_cast<long>(apAccepted));
  // Counted after the first import. If the second one added the participant again, the number of
  // relations would grow.
  const long relations = Count(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID1=%d", static_cast<int>(event.ArtID)));
  OutlookWrap::CAppointment(&stored, nullptr) = IDispatchPtr(item.GetInterfacePtr());
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID1=%d", static_cast<int>(event.ArtID))), relations);

  COutlookAppointment(IDispatchPtr(item.GetInterfacePtr())) = stored;
  EXPECT_EQ(Num(item.GetInterfacePtr(), u"Sensitivity"), 3) << "private and personal";
  // The facade works on stored itself, so the Update on stored saves this change.
  facade.SetPrivate(false);
  stored.Update();
  COutlookAppointment(IDispatchPtr(item.GetInterfacePtr())) = stored;
  // Clearing the private mark takes 3 down to 1, not to 0: the rest of the item's sensitivity
  // stays.
  EXPECT_EQ(Num(item.GetInterfacePtr(), u"Sensitivity"), 1);
}

// Outlook derives a note's subject from its body and does not let it be set, so the title cannot
// travel. On the way back the article is titled by the first line of the text, and "Old title" is
// lost.
TEST_F(OutlookTasks, ACommentBecomesANoteAndComesBackTitledByItsText) {
  MArticleEx comment = MakeArticle(artComment, u"Old title", 0, u"First line of the note<BR>second");
  auto note = outlook->NewItem(olNoteItem);
  COutlookNote(IDispatchPtr(note.GetInterfacePtr())) = comment;
  EXPECT_TRUE(Str(note.GetInterfacePtr(), u"Subject").IsEmpty()) << "the title is not written";
  EXPECT_EQ(Str(note.GetInterfacePtr(), u"Body").Find(u"First line of the note"), 0);
  OutlookWrap::CComment(&comment, nullptr) = IDispatchPtr(note.GetInterfacePtr());
  EXPECT_EQ(Read(comment.ArtID).GetTitleUser(), CString(u"First line of the note"));
}

// Adds one item three times, into one folder, none, and another, and expects a single article
// throughout.
TEST_F(OutlookTasks, TheSameItemTwiceGivesTheSameArticleAndReadOnlyArticlesStayAsTheyAre) {
  MArticleEx folder = MakeArticle(artFolder, u"Imported", 0);
  auto item = outlook->AddItem(outlook->Folder(olFolderTasks), olTaskItem);
  item->Set(u"Subject", _variant_t(u"From Outlook"));
  COutlookItem adder(IDispatchPtr(item.GetInterfacePtr()), Man());
  MArticleExPtr first = adder.AddToKelmir(&folder);
  ASSERT_TRUE(first.get());
  EXPECT_EQ(first->GetTitleUser(), CString(u"From Outlook"));
  EXPECT_EQ(Relations(folder.ArtID, first->ArtID, relReferedBy), 1);

  item->Set(u"Subject", _variant_t(u"Renamed"));
  // No folder is given this time. The article is found through the item, not through where it is
  // filed, and takes the new subject.
  MArticleExPtr second = adder.AddToKelmir(nullptr);
  EXPECT_EQ(second->ArtID, first->ArtID);
  EXPECT_EQ(Read(first->ArtID).GetTitleUser(), CString(u"Renamed"));

  MakeReadOnly(first->ArtID);
  // Confirms the setup: with the write right still there, the checks below would test nothing.
  ASSERT_FALSE(Read(first->ArtID).GetUserPermission(0) & prmWrite);
  item->Set(u"Subject", _variant_t(u"Not taken"));
  MArticleEx other = MakeArticle(artFolder, u"Other", 0);
  // This overload takes the folder by id. The article must keep its title, but it is still
  // returned and filed, since filing adds a relation from the folder and leaves the article's
  // content alone.
  MArticleExPtr third = adder.AddToKelmir(other.ArtID);
  ASSERT_TRUE(third.get());
  EXPECT_EQ(third->ArtID, first->ArtID);
  EXPECT_EQ(Read(first->ArtID).GetTitleUser(), CString(u"Renamed"));
  EXPECT_EQ(Relations(other.ArtID, first->ArtID, relReferedBy), 1) << "still filed";

  // Other kinds add nothing.
  auto journal = kel::test::NewFake();
  journal->Set(u"Class", _variant_t(42));
  // Assigning an item makes the same adder work on that one. An unsupported class gives an empty
  // pointer, which callers must check for.
  adder = IDispatchPtr(journal.GetInterfacePtr());
  EXPECT_FALSE(adder.AddToKelmir(nullptr).get());
}

// Whether links can be used is decided once from the registry and then remembered, so the order of
// the calls and resets below matters.
TEST_F(OutlookTasks, OutlookLinksNeedTheRegisteredProtocolOncePerProcess) {
  auto item = outlook->AddItem(outlook->Folder(olFolderNotes), olNoteItem);
  item->Set(u"Body", _variant_t(u"Linked note"));
  const CString id = Str(item.GetInterfacePtr(), u"EntryID");
  COutlookItem adder(Man());
  // Drops an answer remembered from an earlier test in the same process.
  COutlookItem::ResetLinkAvailability();
  EXPECT_FALSE(adder.AddToKelmirFromUrl(u"outlook" + id, nullptr).get()) << "no colon";
  // Shorter than the prefix itself, so the comparison must cope with text that ends early.
  EXPECT_FALSE(adder.AddToKelmirFromUrl(u"outlo", nullptr).get());
  EXPECT_FALSE(adder.AddToKelmirFromUrl(u"outlook:" + id, nullptr).get()) << "no protocol key";
  // The key comes too late: the answer was fixed by the call before, and the next call still
  // refuses.
  kel::RegSetText(HKEY_CLASSES_ROOT, u"outlook", u"URL Protocol", u"");
  EXPECT_FALSE(adder.AddToKelmirFromUrl(u"outlook:" + id, nullptr).get()) << "decided for the process";

  COutlookItem::ResetLinkAvailability();
  // After the reset the registry is asked again. The capitals show that the prefix is matched
  // without regard to case.
  MArticleExPtr note = adder.AddToKelmirFromUrl(u"OUTLOOK:" + id, nullptr);
  ASSERT_TRUE(note.get());
  EXPECT_EQ(note->GetTitleUser(), CString(u"Linked note"));
  // Well formed, but no item has this id; the result is an empty pointer.
  EXPECT_FALSE(adder.AddToKelmirFromUrl(u"outlook:00000000DEAD", nullptr).get());
  // Both the key and the remembered answer have to go, or later tests would find links available.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, u"outlook");
  COutlookItem::ResetLinkAvailability();
}

// Writes a card to Outlook, changes the item and imports it over the same article. Fields that
// Outlook knows take its values; fields without a counterpart there must survive from the old
// card.
TEST_F(OutlookTasks, ContactsRoundTripThroughTheCard) {
  MArticleEx art = MakeArticle(artContact, u"Dr. Ann B. Lee", 0, u"Met at the fair");
  vCard::CVcard card;
  vCard::CSemiColonN name;
  name.SetData(vCard::FamilyName, u"Lee");
  name.SetData(vCard::GivenName, u"Ann");
  name.SetData(vCard::AddName, u"B.");
  name.SetData(vCard::HonorificPref, u"Dr.");
  card.SetName(name, true);
  card.SetURL(vCard::urlHome, u"http://home.example.org/");
  card.SetURL(vCard::urlWork, u"http://work.example.org/");
  card.SetPhone(vCard::phoneCell, u"+1 555 0100");
  // The voice number and the address extension below have no counterpart on the item. They are
  // here to be lost if the import built a new card instead of updating the old one.
  card.SetPhone(vCard::phoneVoice, u"+1 555 0199");
  card.SetEMail(vCard::emailDefault, u"ann@example.org");
  vCard::CSemiColonAdrItem work;
  work.SetData(vCard::Ext, u"Building 7");
  work.SetData(vCard::Street, u"1 Main St");
  work.SetData(vCard::City, u"Springfield");
  card.SetAddress(vCard::adrWork, work, true);
  QelDataMan::CContact(&art).SetUserVCard(card.GetVal());
  art.Update();

  auto item = outlook->NewItem(olContactItem);
  COutlookContact(IDispatchPtr(item.GetInterfacePtr())) = art;
  FakeDispatch* it = item.GetInterfacePtr();
  EXPECT_EQ(Str(it, u"FullName"), CString(u"Dr. Ann B. Lee"));
  EXPECT_EQ(Str(it, u"PersonalHomePage"), CString(u"http://home.example.org/"));
  EXPECT_EQ(Str(it, u"BusinessHomePage"), CString(u"http://work.example.org/"));
  // The honorific prefix travels in Title, which is how it can come back later.
  EXPECT_EQ(Str(it, u"Title"), CString(u"Dr."));
  EXPECT_EQ(Str(it, u"MobileTelephoneNumber"), CString(u"+1 555 0100"));
  EXPECT_EQ(Str(it, u"BusinessAddressStreet"), CString(u"1 Main St"));
  EXPECT_DOUBLE_EQ(Num(it, u"Birthday"), 949998) << "no birthday: Outlook's empty date";
  EXPECT_FALSE(Link(art.ArtID).IsEmpty());

  // Outlook's address comes through the MAPI message's named property.
  outlook->MessageOf(item)->named.push_back({{wMapi::PS_CONTACTS, 0x8083}, 0x8083001F});
  // The named property above maps to this tag, so the two must match. The low half of a MAPI tag
  // is its type, and 0x001F is a Unicode string.
  outlook->MessageOf(item)->Set(kel::test::TextProp(0x8083001F, u"ann.lee@example.org"));
  item->Set(u"BusinessAddressCity", _variant_t(u"Shelbyville"));
  MArticleEx back = Read(art.ArtID);
  OutlookWrap::CContact(&back, nullptr) = IDispatchPtr(it);
  MArticleEx stored = Read(art.ArtID);
  const vCard::CVcard read(QelDataMan::CContact(&stored).GetVCard());
  EXPECT_EQ(read.Name().GetData(vCard::HonorificPref), CString(u"Dr.")) << "the prefix survives";
  EXPECT_EQ(read.URL(vCard::urlHome), CString(u"http://home.example.org/"));
  EXPECT_EQ(read.URL(vCard::urlWork), CString(u"http://work.example.org/"));
  EXPECT_EQ(read.Phone(vCard::phoneVoice), CString(u"+1 555 0199")) << "voice numbers are not mapped: kept";
  EXPECT_EQ(read.EMail(vCard::emailDefault), CString(u"ann.lee@example.org"));
  EXPECT_EQ(read.Address(vCard::adrWork).GetData(vCard::Ext), CString(u"Building 7")) << "kept";
  EXPECT_EQ(read.Address(vCard::adrWork).GetData(vCard::City), CString(u"Shelbyville"));
  // The item holds 949998, which must turn back into no birthday.
  EXPECT_DOUBLE_EQ(read.BirthDay(), 0);
  EXPECT_EQ(stored.GetTitleUser(), CString(u"Dr. Ann B. Lee"));

  // With both the full name and the company empty, nothing is left to title the contact by, and it
  // becomes "Untitled".
  item->Set(u"FullName", _variant_t(u""));
  item->Set(u"CompanyName", _variant_t(u""));
  OutlookWrap::CContact(&back, nullptr) = IDispatchPtr(it);
  EXPECT_EQ(Read(art.ArtID).GetTitleUser(), CString(u"Untitled"));
}

// Adds a ready-made mail and a count of marked articles to the fixture.
class OutlookMail : public OutlookFixture {
 protected:
  // A mail item whose MAPI message has a plain body, a file and an attached mail
  // that has a file of its own.
  kel::test::FakePtr MailWithAttachments() {
    auto item = outlook->AddItem(outlook->Folder(static_cast<OlDefaultFolders>(6)), olMailItem);
    // Text goes on the item, while sender and attachments go on the MAPI message behind it; the
    // import has to combine both. No subject is set on either, which gives the "Untitled" checked
    // later.
    auto msg = outlook->MessageOf(item);
    item->Set(u"Body", _variant_t(u"See attached"));
    msg->Set(kel::test::TextProp(wMapi::PR_SENDER_NAME_W, u"Bob"));
    msg->Set(kel::test::TextProp(wMapi::PR_SENDER_EMAIL_ADDRESS_W, u"bob@example.org"));
    msg->AttachFile(u"report.txt", "numbers\n");
    auto inner = std::make_shared<kel::test::FakeMapiMessage>();
    inner->Set(kel::test::TextProp(wMapi::PR_SUBJECT_W, u"Forwarded"));
    inner->Set(kel::test::TextProp(wMapi::PR_BODY_W, u"inner"));
    inner->AttachFile(u"inner.txt", "deep\n");
    msg->AttachMessage(u"Forwarded", inner);
    return item;
  }
  // Counts the articles that carry the mark given to what came out of a mail. The outer mail is
  // not among them, so MailWithAttachments yields three.
  long Marked() { return Count(u"SELECT Count(*) FROM ArtPropertyValue WHERE PropID=64 AND PropValueL=1"); }
};

// The three articles are the contents. With the outer mail the theme gains four: two of type 9 and
// two of type 2.
TEST_F(OutlookMail, AMailWithAnAttachedMailGivesThreeArticlesAndNoSecondCopy) {
  // Takes the attachment's name before the import, which then has to go to the Slot1 subfolder and
  // leave this file untouched.
  kel::test::WriteFile(dataDir + "/report.txt", "already here");
  auto item = MailWithAttachments();
  COutlookItem adder(IDispatchPtr(item.GetInterfacePtr()), Man());
  MArticleExPtr mail = adder.AddToKelmir(nullptr);
  ASSERT_TRUE(mail.get());
  QelDataMan::CEmail facade(mail.get());
  EXPECT_EQ(mail->GetTitleUser(), CString(u"Untitled"));
  EXPECT_NE(facade.GetBody().Find(u"See attached"), -1);
  EXPECT_EQ(facade.GetSender(), CString(u"Bob [bob@example.org]"));
  EXPECT_EQ(Marked(), 3) << "the file, the attached mail and its file";
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtType=9"), 2);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtType=2"), 2);
  EXPECT_EQ(kel::test::ReadFile(dataDir + "/report.txt"), "already here") << "a free numbered name was taken";
  EXPECT_EQ(kel::test::ReadFile(dataDir + "/Slot1/report.txt"), "numbers\n");
  // Count returns the first value of the query, so it serves here to fetch an id.
  const long inner = Count(u"SELECT ArtID FROM Article WHERE ArtType=9 AND ArtTitle='Forwarded'");
  const long innerFile = Count(u"SELECT ArtID FROM Article WHERE ArtType=2 AND ArtTitle='inner.txt'");
  // The sum over four relation types asks for exactly one relation, whichever type it has.
  EXPECT_EQ(Relations(mail->ArtID, inner, 1) + Relations(mail->ArtID, inner, 2) + Relations(mail->ArtID, inner, 3) +
                Relations(mail->ArtID, inner, 4),
            1);
  EXPECT_GE(Count(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID1=%d AND ArtID2=%d", static_cast<int>(inner),
                      static_cast<int>(innerFile))),
            1);

  // The same adder again: the mail is found, and its files must not be stored a second time.
  adder.AddToKelmir(nullptr);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtType=2"), 2) << "no second copy";
}

TEST_F(OutlookMail, AttachmentNamesStayInsideTheDataFolderAndNestingIsBounded) {
  auto item = outlook->AddItem(outlook->Folder(static_cast<OlDefaultFolders>(6)), olMailItem);
  auto msg = outlook->MessageOf(item);
  // Without its two slashes the name is "....escape.txt", which is an ordinary file name. The next
  // one, "..", has nothing left to use.
  msg->AttachFile(u"../../escape.txt", "x");
  msg->AttachFile(u"..", "y");
  // Attached messages 20 deep.
  std::shared_ptr<kel::test::FakeMapiMessage> level = msg;
  // Each pass hangs a new message below the last one, giving a chain and not 20 siblings.
  for (int i = 0; i < 20; ++i) {
    auto next = std::make_shared<kel::test::FakeMapiMessage>();
    next->Set(kel::test::TextProp(wMapi::PR_SUBJECT_W, u"level"));
    level->AttachMessage(u"level", next);
    level = next;
  }
  COutlookItem(IDispatchPtr(item.GetInterfacePtr()), Man()).AddToKelmir(nullptr);
  // This is where "../../escape.txt" would land if it were simply joined to the data folder.
  EXPECT_FALSE(fs::exists(fs::path(dataDir).parent_path().parent_path() / "escape.txt"));
  EXPECT_EQ(kel::test::ReadFile(dataDir + "/....escape.txt"), "x") << "its plain name inside the folder";
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtType=2"), 1) << "a name with nothing usable left is skipped";
  // The outer mail has another title and is not counted. The check shows a limit only as long as
  // kMaxDepth is below the 20 levels built here.
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtType=9 AND ArtTitle='level'"), OutlookWrap::CEmail::kMaxDepth);
}

}  // namespace
