// Articles exported into the desktop's store (Evolution Data Server) in Outlook's
// place, on a private server the test program starts, and read back through the
// server's own client libraries: each field as another program sees it.
#include <gtest/gtest.h>

#ifdef KELMIR_TEST_DESKTOP_STORE
#include <libebook/libebook.h>
#include <libecal/libecal.h>
#endif

#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <thread>
#include <map>
#include <optional>
#include <string>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/interchange/VCard.h"
#include "kelmirshare/interchange/outlook/Automation.h"
#include "kelmirshare/interchange/outlook/DesktopStore.h"
#include "kelmirshare/interchange/outlook/DesktopStoreLink.h"
#include "kelmirshare/interchange/outlook/LocalSync.h"
#include "kelmirshare/interchange/outlook/OutlookItem.h"
#include "kelmirshare/interchange/outlook/OutlookWrap.h"
#include "platform/text/Codec.h"
#include "platform/ui/MessageBox.h"
#include "tests/datamanager/ArticleTestUtil.h"
#include "tests/support/CaughtErrorCapture.h"
#include "tests/support/DesktopStoreSession.h"
#ifdef KELMIR_TEST_DESKTOP_STORE
#include "tests/support/DesktopStoreReader.h"
#endif
#include "tests/support/TestSupport.h"
#include "tests/platform/RecordingLauncher.h"

namespace {

using QelDataMan::MArticleEx;
#ifdef KELMIR_TEST_DESKTOP_STORE
using kel::test::DesktopStoreReader;
using kel::test::Fields;
#endif

#ifdef KELMIR_TEST_DESKTOP_STORE

class DesktopStoreExport : public kel::test::ArticleTestBase {
 protected:
  void SetUp() override {
    std::string why;
    kel::test::DesktopStoreSession* session = kel::test::DesktopStoreSession::Get(why);
    if (!session) GTEST_SKIP() << why;
    bus = std::make_unique<kel::test::ScopedSessionBus>(session->Address());
    DesktopStore::Forget();
    ArticleTestBase::SetUp();
    auto ex = std::make_unique<QelDataMan::MManagerEx>();
    ex->Open(CString::FromUtf8(m.path));
    m.man = std::move(ex);
    LoginTo(theme);
    reader = std::make_unique<DesktopStoreReader>();
  }
  void TearDown() override {
    reader.reset();
    DesktopStore::Forget();
    bus.reset();
  }
  QelDataMan::MManagerEx& Man() { return static_cast<QelDataMan::MManagerEx&>(*m.man); }
  // The uid of the article's item: its link is "<source uid>/<item uid>".
  std::string Uid(long id) {
    MArticleEx a(m.get());
    Man().GetArticles(queryAll)->Read(id, a);
    const std::string link = a.GetValue(OutlookWrap::kPropOutlookLink).ToUtf8();
    const size_t slash = link.find('/');
    return slash == std::string::npos ? std::string() : link.substr(slash + 1);
  }

  // One of each kind, with every field the export carries.
  struct Made {
    long task, event, contact;
  };
  Made MakeOneOfEach() {
    MArticleEx task = MakeArticle(artTask, u"Write report", 0, u"<P>Draft <B>first</B></P>");
    QelDataMan::CTask t(&task);
    t.SetDueDate(39212.6458);
    t.SetStartDate(55000.25);
    t.SetStatus(static_cast<VyxTaskStatus>(5));  // won't do
    t.SetPriority(static_cast<VyxTaskPriority>(2));
    t.SetResponse(u"Ann");
    task.Update();

    MArticleEx event = MakeArticle(artEvent, u"Printer visit", 0, u"Bring the manual");
    QelDataMan::CEvent e(&event);
    e.SetStartTime(45000.375);
    e.SetEndTime(45000.5);
    e.SetLocation(u"Room 4");
    e.SetBusyStatus(static_cast<VyxEventBusyStatus>(3));  // out of office
    e.SetPrivate(true);
    event.Update();

    MArticleEx contact = MakeArticle(artContact, u"Dr. Ann B. Lee", 0, u"Met at the fair");
    vCard::CVcard card;
    vCard::CSemiColonN name;
    name.SetData(vCard::FamilyName, u"Lee");
    name.SetData(vCard::GivenName, u"Ann");
    name.SetData(vCard::AddName, u"B.");
    name.SetData(vCard::HonorificPref, u"Dr.");
    card.SetName(name, true);
    card.SetNickName(u"Annie");
    card.SetBirthDay(31000);
    card.SetCompany(u"Lee & Co");
    card.SetJobW(u"Printer");
    card.SetURL(vCard::urlDefault, u"http://example.org/");
    card.SetURL(vCard::urlHome, u"http://home.example.org/");
    card.SetURL(vCard::urlWork, u"http://work.example.org/");
    card.SetPhone(vCard::phoneCell, u"+1 555 0100");
    card.SetPhone(vCard::phoneWork, u"+1 555 0101");
    card.SetPhone(vCard::phoneFax, u"+1 555 0102");
    card.SetEMail(vCard::emailDefault, u"ann@example.org");
    vCard::CSemiColonAdrItem work;
    work.SetData(vCard::PostOffice, u"PO 9");
    work.SetData(vCard::Street, u"1 Main St");
    work.SetData(vCard::City, u"Springfield");
    work.SetData(vCard::Region, u"OR");
    work.SetData(vCard::PostalCode, u"97477");
    work.SetData(vCard::Country, u"USA");
    card.SetAddress(vCard::adrWork, work, true);
    QelDataMan::CContact(&contact).SetUserVCard(card.GetVal());
    contact.Update();
    return {task.ArtID, event.ArtID, contact.ArtID};
  }

  std::unique_ptr<kel::test::ScopedSessionBus> bus;
  std::unique_ptr<DesktopStoreReader> reader;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
};

// Every field of each kind arrives as the desktop's programs read it, from the
// client's export of all items of a kind.
TEST_F(DesktopStoreExport, EachKindArrivesWithItsFields) {
  ASSERT_TRUE(COutlook::IsProviderPresent());
  const Made made = MakeOneOfEach();
  EXPECT_EQ(LocalSync::ExportAll(queryTasks | queryEvents | queryContacts, Man()), 3);
  EXPECT_TRUE(boxes.Boxes().empty());

  struct Case {
    char kind;
    long article;
    const char* field;
    const char* value;  // null: the field is absent
  } cases[] = {
      {'T', made.task, "SUMMARY", "Write report"},
      {'T', made.task, "DESCRIPTION", "Draft first"},
      {'T', made.task, "DUE", "20070510"},
      {'T', made.task, "DTSTART", "20500731"},
      {'T', made.task, "STATUS", "NEEDS-ACTION"},
      {'T', made.task, "X-KELMIR-TASK-STATUS", "DEFERRED"},
      {'T', made.task, "PRIORITY", "1"},
      {'T', made.task, "X-KELMIR-OWNER", "Ann"},
      {'T', made.task, "COMPLETED", nullptr},
      {'E', made.event, "SUMMARY", "Printer visit"},
      {'E', made.event, "DESCRIPTION", "Bring the manual"},
      {'E', made.event, "DTSTART", "20230315T090000Z"},
      {'E', made.event, "DTEND", "20230315T120000Z"},
      {'E', made.event, "LOCATION", "Room 4"},
      {'E', made.event, "CLASS", "PRIVATE"},
      {'E', made.event, "TRANSP", "OPAQUE"},
      {'E', made.event, "X-MICROSOFT-CDO-BUSYSTATUS", "OOF"},
      {'E', made.event, "RRULE", nullptr},
      {'C', made.contact, "FN", "Dr. Ann B. Lee"},
      {'C', made.contact, "N", "Lee;Ann;B.;Dr.;"},
      {'C', made.contact, "NICKNAME", "Annie"},
      {'C', made.contact, "BDAY", "1984-11-14"},
      {'C', made.contact, "ORG", "Lee & Co"},
      {'C', made.contact, "TITLE", "Printer"},
      {'C', made.contact, "NOTE", "Met at the fair"},
      {'C', made.contact, "URL", "http://example.org/"},
      {'C', made.contact, "URL;HOME", "http://home.example.org/"},
      {'C', made.contact, "URL;WORK", "http://work.example.org/"},
      {'C', made.contact, "TEL;CELL", "+1 555 0100"},
      {'C', made.contact, "TEL;WORK;VOICE", "+1 555 0101"},
      {'C', made.contact, "EMAIL", "ann@example.org"},
      {'C', made.contact, "ADR;WORK", "PO 9;;1 Main St;Springfield;OR;97477;USA"},
      {'C', made.contact, "ADR;HOME", nullptr},
  };
  std::map<long, Fields> items;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.kind) + " " + c.field);
    if (!items.count(c.article)) {
      const std::string uid = Uid(c.article);
      ASSERT_FALSE(uid.empty()) << "the article is linked to its item";
      items[c.article] = reader->Read(c.kind, uid);
      ASSERT_FALSE(items[c.article].empty()) << "the item is in the default folder of its kind";
    }
    const Fields& fields = items[c.article];
    auto it = fields.find(c.field);
    if (!c.value) {
      EXPECT_TRUE(it == fields.end()) << it->second;
      continue;
    }
    ASSERT_TRUE(it != fields.end());
    // A body is plain text, perhaps with a closing line break.
    std::string value = it->second;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    EXPECT_EQ(value, c.value);
  }
}

// Exporting again (the selection's export) changes the same item, keeps what another
// program added that the export does not carry, and makes a new item only for one
// that is gone, relinking the article: nothing doubled, nothing lost.
TEST_F(DesktopStoreExport, ExportingAgainUpdatesTheSameItemAndKeepsWhatOthersAdded) {
  const Made made = MakeOneOfEach();
  const std::vector<long> all{made.task, made.event, made.contact};
  ASSERT_TRUE(LocalSync::Export(all, Man()));
  struct Kind {
    char kind;
    long article;
    const char* titleField;
  } kinds[] = {{'T', made.task, "SUMMARY"}, {'E', made.event, "SUMMARY"}, {'C', made.contact, "FN"}};
  // The program's server is shared by its cases: other items may be there.
  std::map<char, std::string> firstUid;
  std::map<char, size_t> count;
  for (const Kind& k : kinds) {
    firstUid[k.kind] = Uid(k.article);
    count[k.kind] = reader->Uids(k.kind).size();
    reader->AddForeignField(k.kind, firstUid[k.kind]);
    MArticleEx a(m.get());
    Man().GetArticles(queryAll)->Read(k.article, a);
    a.SetTitleUser(a.GetTitleUser() + u" (2)");
    a.Update();
  }
  ASSERT_TRUE(LocalSync::Export(all, Man()));
  for (const Kind& k : kinds) {
    SCOPED_TRACE(std::string(1, k.kind));
    EXPECT_EQ(Uid(k.article), firstUid[k.kind]) << "the same item";
    EXPECT_EQ(reader->Uids(k.kind).size(), count[k.kind]) << "no second item";
    const Fields fields = reader->Read(k.kind, firstUid[k.kind]);
    ASSERT_TRUE(fields.count(k.titleField));
    EXPECT_NE(fields.at(k.titleField).find(" (2)"), std::string::npos) << "the change arrived";
    ASSERT_TRUE(fields.count("X-OTHER-PROGRAM")) << "what the export does not carry stays";
    EXPECT_EQ(fields.at("X-OTHER-PROGRAM"), "kept");
  }

  // Deleted in the desktop's programs: the next export makes it anew and relinks.
  for (const Kind& k : kinds) reader->Remove(k.kind, firstUid[k.kind]);
  ASSERT_TRUE(LocalSync::Export(all, Man()));
  for (const Kind& k : kinds) {
    SCOPED_TRACE(std::string(1, k.kind));
    const std::string uid = Uid(k.article);
    EXPECT_NE(uid, firstUid[k.kind]);
    const std::vector<std::string> now = reader->Uids(k.kind);
    EXPECT_EQ(now.size(), count[k.kind]) << "the new one in place of the deleted one";
    EXPECT_EQ(std::count(now.begin(), now.end(), uid), 1);
    EXPECT_EQ(std::count(now.begin(), now.end(), firstUid[k.kind]), 0) << "not resurrected";
  }
  EXPECT_TRUE(boxes.Boxes().empty());
}

// Forgetting the store lets its application (and with it the store's registry and
// clients) go once the callers holding it let go: an item that outlives it names no
// application any more.
TEST_F(DesktopStoreExport, AForgottenStoreGoesOnceItsCallersLetGo) {
  IDispatchPtr app = DesktopStore::Application();
  ASSERT_TRUE(app);
  IDispatchPtr item = kel::automation::AsDispatch(
      kel::automation::Call(app.GetInterfacePtr(), u"CreateItem", {_variant_t(static_cast<int>(olTaskItem))}));
  ASSERT_TRUE(item);
  DesktopStore::Forget();
  EXPECT_EQ(kel::automation::AsDispatch(kel::automation::Get(item.GetInterfacePtr(), u"Application")).GetInterfacePtr(),
            app.GetInterfacePtr());
  app = nullptr;
  EXPECT_FALSE(kel::automation::AsDispatch(kel::automation::Get(item.GetInterfacePtr(), u"Application")));
}

// Items other programs keep in the desktop's store come into articles with what the
// store holds of them: bodies, dates, states and a contact's card (no MAPI message
// stands behind them, as behind Outlook's items).
TEST_F(DesktopStoreExport, ItemsOfOtherProgramsAreReadIntoArticles) {
  CKelmirOutlook outlook(false);
  ASSERT_TRUE(outlook.IsAppCreate());
  const struct {
    char kind;
    const char* text;
    const char16_t* title;
    const char* body;
  } items[] = {
      {'T',
       "BEGIN:VTODO\r\nUID:read-task\r\nDTSTAMP:20261201T100000Z\r\nSUMMARY:Order paper\\n(urgent)\r\n"
       "DESCRIPTION:Two boxes\\nof A4\r\nDUE;VALUE=DATE:20270105\r\nDTSTART;VALUE=DATE:20270101\r\n"
       "STATUS:COMPLETED\r\nPRIORITY:1\r\nEND:VTODO\r\n",
       u"Order paper (urgent)", "of A4"},
      {'E',
       "BEGIN:VEVENT\r\nUID:read-event\r\nDTSTAMP:20261201T100000Z\r\nSUMMARY:Fair\r\nDESCRIPTION:Stand 12\r\n"
       "DTSTART:20270105T090000Z\r\nDTEND:20270105T103000Z\r\nLOCATION:Hall 3\r\nCLASS:CONFIDENTIAL\r\n"
       "TRANSP:TRANSPARENT\r\nEND:VEVENT\r\n",
       u"Fair", "Stand 12"},
      {'C',
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\nEMAIL:ann@example.org\r\n"
       "TEL;TYPE=CELL:+1 555 0100\r\nORG:Lee & Co\r\nNOTE:Met at the fair\r\nEND:VCARD\r\n",
       u"Ann Lee", "Met at the fair"},
      {'N',
       "BEGIN:VJOURNAL\r\nUID:read-note\r\nDTSTAMP:20261201T100000Z\r\n"
       "DESCRIPTION:Ideas for the fair\\nBring flyers\r\nEND:VJOURNAL\r\n",
       u"Ideas for the fair", "Bring flyers"},
  };
  std::map<char, long> read;
  for (const auto& i : items) {
    SCOPED_TRACE(std::string(1, i.kind));
    IDispatchPtr item = outlook.GetItemByID(CString::FromUtf8(reader->EntryId(i.kind, reader->Add(i.kind, i.text))));
    ASSERT_TRUE(item);
    QelDataMan::MArticleExPtr taken = OutlookWrap::COutlookItem(item, Man()).AddToKelmir(nullptr);
    ASSERT_TRUE(taken.get());
    ASSERT_GT(taken->ArtID, 0) << "stored";
    MArticleEx a(m.get());
    ASSERT_TRUE(Man().GetArticles(queryAll)->Read(taken->ArtID, a));
    EXPECT_EQ(a.GetTitleUser(), CString(i.title));
    EXPECT_NE(a.GetText().ToUtf8().find(i.body), std::string::npos) << a.GetText();
    EXPECT_FALSE(a.GetValue(OutlookWrap::kPropOutlookLink).IsEmpty());
    read[i.kind] = a.ArtID;
  }
  MArticleEx task(m.get());
  ASSERT_TRUE(Man().GetArticles(queryAll)->Read(read['T'], task));
  QelDataMan::CTask t(&task);
  EXPECT_DOUBLE_EQ(t.GetDueDate(), 46392);  // 2027-01-05
  EXPECT_DOUBLE_EQ(t.GetStartDate(), 46388);
  EXPECT_EQ(t.GetStatus(), static_cast<VyxTaskStatus>(2));      // completed
  EXPECT_EQ(t.GetPriority(), static_cast<VyxTaskPriority>(2));  // high
  MArticleEx event(m.get());
  ASSERT_TRUE(Man().GetArticles(queryAll)->Read(read['E'], event));
  QelDataMan::CEvent e(&event);
  EXPECT_NEAR(e.GetStartTime(), 46392.375, 1e-6);
  EXPECT_NEAR(e.GetEndTime(), 46392.4375, 1e-6);
  EXPECT_EQ(e.GetLocation(), CString(u"Hall 3"));
  EXPECT_TRUE(e.IsPrivate());
  EXPECT_EQ(e.GetBusyStatus(), static_cast<VyxEventBusyStatus>(1));  // free
  MArticleEx contact(m.get());
  ASSERT_TRUE(Man().GetArticles(queryAll)->Read(read['C'], contact));
  const vCard::CVcard card(QelDataMan::CContact(&contact).GetVCard());
  EXPECT_EQ(card.EMail(vCard::emailDefault), CString(u"ann@example.org"));
  EXPECT_EQ(card.Phone(vCard::phoneCell), CString(u"+1 555 0100"));
  EXPECT_EQ(card.Company(), CString(u"Lee & Co"));
  EXPECT_TRUE(boxes.Boxes().empty());
}

// The local sync with the desktop's store, each case on an emptied store.
class DesktopStoreSync : public DesktopStoreExport {
 protected:
  void SetUp() override {
    DesktopStoreExport::SetUp();
    if (IsSkipped()) return;
    for (char kind : {'T', 'E', 'C', 'N'}) reader->Clear(kind);
  }
  void SetMap(const CString& xml) { Man().GetCurrentTheme()->SetSetting(29, xml); }
  CIntegrationReport Sync() {
    CIntegrationReport report;
    std::atomic<bool> cancel{false};
    EXPECT_TRUE(IntegrateAll(Man(), false, cancel, &report));
    return report;
  }
  MArticleEx Article(long id) {
    MArticleEx a(m.get());
    EXPECT_TRUE(Man().GetArticles(queryAll)->Read(id, a));
    return a;
  }
  void Retitle(long id, const CString& title) {
    MArticleEx a = Article(id);
    a.SetTitleUser(title);
    a.Update();
  }
  std::string ItemTitle(long id) {
    const Fields fields = reader->Read('T', Uid(id));
    return fields.count("SUMMARY") ? fields.at("SUMMARY") : std::string();
  }
  long Tasks(const char* title) {
    return Count(CString(u"SELECT Count(*) FROM Article WHERE ArtType=19 AND ArtTitle='") + CString::FromUtf8(title) +
                 u"'");
  }
  static std::string Todo(const std::string& title) {
    return "BEGIN:VTODO\r\nUID:" + std::to_string(std::hash<std::string>()(title)) +
           "\r\nDTSTAMP:20261201T100000Z\r\nSUMMARY:" + title + "\r\nEND:VTODO\r\n";
  }
  // Both sides date their changes in whole seconds: a change made within the second
  // of the last sync would look unchanged.
  static void NextSecond() { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }
};

// A change made on one side since the last sync reaches the other, the side that did
// not change is left alone, and a run with nothing changed rewrites nothing.
TEST_F(DesktopStoreSync, AChangeOnEachSideReachesTheOther) {
  MArticleEx mine = MakeArticle(artTask, u"Changed in the theme", 0, u"kept text");
  MArticleEx theirs = MakeArticle(artTask, u"Changed on the desktop", 0);
  ASSERT_TRUE(LocalSync::Export(std::vector<long>{mine.ArtID, theirs.ArtID}, Man()));
  NextSecond();
  Retitle(mine.ArtID, u"Changed in the theme (2)");
  reader->Retitle('T', Uid(theirs.ArtID), "Changed on the desktop (2)");
  NextSecond();
  const double mineModified = ArticleModified(Article(mine.ArtID));

  EXPECT_EQ(Sync(), CIntegrationReport{});
  EXPECT_DOUBLE_EQ(ArticleModified(Article(mine.ArtID)), mineModified) << "written into its item, not dated anew";
  EXPECT_EQ(ItemTitle(mine.ArtID), "Changed in the theme (2)");
  EXPECT_EQ(Article(theirs.ArtID).GetTitleUser(), CString(u"Changed on the desktop (2)"));
  EXPECT_EQ(Article(mine.ArtID).GetTitleUser(), CString(u"Changed in the theme (2)"));
  EXPECT_NE(Article(mine.ArtID).GetText().ToUtf8().find("kept text"), std::string::npos);
  EXPECT_EQ(reader->Titles('T'), (std::vector<std::string>{"Changed in the theme (2)", "Changed on the desktop (2)"}));

  const Fields before = reader->Read('T', Uid(mine.ArtID));
  const double modified = ArticleModified(Article(theirs.ArtID));
  NextSecond();
  EXPECT_EQ(Sync(), CIntegrationReport{});
  EXPECT_EQ(reader->Read('T', Uid(mine.ArtID)).at("LAST-MODIFIED"), before.at("LAST-MODIFIED")) << "not rewritten";
  EXPECT_DOUBLE_EQ(ArticleModified(Article(theirs.ArtID)), modified) << "not stored again";
}

// An edit that reaches the theme dated before the last sync (another member's, come
// from the theme's server with the time it was made) is still an edit: it goes out,
// and the item, unchanged since, does not overwrite it.
TEST_F(DesktopStoreSync, AnEditDatedBeforeTheLastSyncStillGoesOut) {
  MArticleEx task = MakeArticle(artTask, u"Before", 0);
  ASSERT_TRUE(LocalSync::Export(std::vector<long>{task.ArtID}, Man()));
  Retitle(task.ArtID, u"Edited elsewhere");
  CString sql;
  sql.Format(u"UPDATE ModInfo SET ModUpdate=ModUpdate-1 WHERE ModType=1 AND ModEntType=1 AND ModEntID=%d",
             static_cast<int>(task.ArtID));
  Sql(sql);
  EXPECT_EQ(Sync(), CIntegrationReport{});
  EXPECT_EQ(Article(task.ArtID).GetTitleUser(), CString(u"Edited elsewhere"));
  EXPECT_EQ(ItemTitle(task.ArtID), "Edited elsewhere");
}

// Changed on both sides since the last sync: the newer change wins on both sides and
// the run says which copy it kept.
TEST_F(DesktopStoreSync, AChangeOnBothSidesKeepsTheNewerAndIsReported) {
  MArticleEx themeLast = MakeArticle(artTask, u"Theme last", 0);
  MArticleEx desktopLast = MakeArticle(artTask, u"Desktop last", 0);
  ASSERT_TRUE(LocalSync::Export(std::vector<long>{themeLast.ArtID, desktopLast.ArtID}, Man()));
  NextSecond();
  reader->Retitle('T', Uid(themeLast.ArtID), "Theme last: desktop's change");
  Retitle(desktopLast.ArtID, u"Desktop last: theme's change");
  NextSecond();
  Retitle(themeLast.ArtID, u"Theme last: theme's change");
  reader->Retitle('T', Uid(desktopLast.ArtID), "Desktop last: desktop's change");

  const CIntegrationReport report = Sync();
  EXPECT_EQ(ItemTitle(themeLast.ArtID), "Theme last: theme's change");
  EXPECT_EQ(Article(themeLast.ArtID).GetTitleUser(), CString(u"Theme last: theme's change"));
  EXPECT_EQ(ItemTitle(desktopLast.ArtID), "Desktop last: desktop's change");
  EXPECT_EQ(Article(desktopLast.ArtID).GetTitleUser(), CString(u"Desktop last: desktop's change"));
  ASSERT_EQ(report.size(), 2u);
  EXPECT_NE(report[0].Find(u"Theme last: theme's change"), -1) << report[0];
  EXPECT_NE(report[0].Find(u"theme's copy was kept"), -1) << report[0];
  EXPECT_NE(report[1].Find(u"Outlook copy was kept"), -1) << report[1];
  EXPECT_EQ(Sync(), CIntegrationReport{}) << "settled";
}

// An item deleted on the desktop leaves its article as it is and is not made again;
// an article deleted in the theme does not come back from its item.
TEST_F(DesktopStoreSync, DeletionsOnEitherSideAreNotTakenBack) {
  SetMap(u"<categories><category><type>4</type></category></categories>");
  const std::string gone = reader->Add('T', Todo("Deleted on the desktop"));
  reader->Add('T', Todo("Deleted in the theme"));
  EXPECT_EQ(Sync(), CIntegrationReport{});
  ASSERT_EQ(Tasks("Deleted on the desktop"), 1);
  ASSERT_EQ(Tasks("Deleted in the theme"), 1);

  reader->Remove('T', gone);
  const long deleted = Count(u"SELECT ArtID FROM Article WHERE ArtType=19 AND ArtTitle='Deleted in the theme'");
  Man().GetArticles(queryAll)->Remove(deleted, 1);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(Sync(), CIntegrationReport{});
    EXPECT_EQ(Tasks("Deleted on the desktop"), 1) << "the article stays";
    EXPECT_EQ(Tasks("Deleted in the theme"), 0) << "not taken in again";
    EXPECT_EQ(reader->Titles('T'), std::vector<std::string>{"Deleted in the theme"}) << "nothing made again";
  }
}

// An item that cannot be stored is reported, the others come in, and the next run
// takes it in once the theme takes it: nothing lost, nothing doubled.
TEST_F(DesktopStoreSync, AnItemThatFailsIsReportedAndComesInNextTime) {
  SetMap(u"<categories><category><type>4</type></category></categories>");
  for (const char* title : {"First", "Refused", "Last"}) reader->Add('T', Todo(title));
  Trigger(
      "CREATE TRIGGER refuse BEFORE INSERT ON Article WHEN NEW.ArtTitle='Refused' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const CIntegrationReport report = Sync();
  ASSERT_EQ(report.size(), 1u);
  EXPECT_NE(report[0].Find(u"Refused"), -1) << report[0];
  EXPECT_EQ(Tasks("First"), 1);
  EXPECT_EQ(Tasks("Last"), 1);
  EXPECT_EQ(Tasks("Refused"), 0);

  Trigger("DROP TRIGGER refuse");
  EXPECT_EQ(Sync(), CIntegrationReport{});
  for (const char* title : {"First", "Refused", "Last"}) EXPECT_EQ(Tasks(title), 1) << title;
  EXPECT_EQ(reader->Uids('T').size(), 3u);
}

// Contacts both ways: a number changed in the desktop's address book comes into the
// card, a company changed in the theme goes out, and what only one side carries
// stays there.
// A calendar that holds events and tasks alike is a folder of the calendar and of the
// task list, each with its own items, and each item is found by its entry id as what
// it is.
TEST_F(DesktopStoreSync, ACalendarWithEventsAndTasksGivesEachAsWhatItIs) {
  const std::string both = reader->AddSource("ET", "Shared work");
  ASSERT_FALSE(both.empty());
  struct Removed {
    DesktopStoreReader& reader;
    std::string uid;
    ~Removed() {
      reader.UseSource('E', "");
      reader.UseSource('T', "");
      reader.RemoveSource(uid);
      DesktopStore::Forget();
    }
  } removed{*reader, both};
  reader->UseSource('E', both);
  reader->UseSource('T', both);
  const std::string event = reader->Add('E',
                                        "BEGIN:VEVENT\r\nUID:both-event\r\nDTSTAMP:20261201T100000Z\r\n"
                                        "SUMMARY:Planning\r\nDTSTART:20270105T090000Z\r\nDTEND:20270105T100000Z\r\n"
                                        "END:VEVENT\r\n");
  const std::string task = reader->Add('T', Todo("Write the plan"));
  DesktopStore::Forget();  // the store reads its sources afresh

  CKelmirOutlook outlook(false);
  ASSERT_TRUE(outlook.IsAppCreate());
  using namespace kel::automation;
  const struct {
    char kind;
    std::string uid;
    long cls;
    const char16_t* subject;
    OlDefaultFolders folder;
  } cases[] = {{'E', event, olAppointment, u"Planning", olFolderCalendar},
               {'T', task, olTask, u"Write the plan", olFolderTasks}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.kind));
    IDispatchPtr item = outlook.GetItemByID(CString::FromUtf8(reader->EntryId(c.kind, c.uid)));
    ASSERT_TRUE(item);
    EXPECT_EQ(static_cast<long>(Get(item.GetInterfacePtr(), u"Class")), c.cls);
    EXPECT_EQ(Text(Get(item.GetInterfacePtr(), u"Subject")), CString(c.subject));
    // The source is a subfolder of the kind's default folder, holding that kind only.
    std::vector<CString> subjects;
    COutLookItems subfolders(AsDispatch(Get(outlook.GetDefFolder(c.folder).GetInterfacePtr(), u"Folders")));
    for (IDispatchPtr f = subfolders.GetFirst(); f; f = subfolders.GetNext()) {
      if (Text(Get(f.GetInterfacePtr(), u"Name")) != CString(u"Shared work")) continue;
      COutLookItems items(AsDispatch(Get(f.GetInterfacePtr(), u"Items")));
      for (IDispatchPtr i = items.GetFirst(); i; i = items.GetNext()) subjects.push_back(Text(Get(i.GetInterfacePtr(), u"Subject")));
    }
    EXPECT_EQ(subjects, std::vector<CString>{CString(c.subject)});
  }
}

// A series on the desktop, taken into the theme, keeps its rule, its deleted
// occurrence and its zone when its article changes: an article whose times did not
// change leaves the stored times as they are, and a moved one writes them in the
// series' zone, so the series keeps recurring by that zone's clock.
TEST_F(DesktopStoreSync, ASeriesTakenInKeepsItsRuleAndZoneWhenItsArticleChanges) {
  ICalTimezone* newYork = i_cal_timezone_get_builtin_timezone("America/New_York");
  ASSERT_TRUE(newYork);
  ASSERT_TRUE(e_cal_client_add_timezone_sync(E_CAL_CLIENT(reader->Client('E')), newYork, nullptr, nullptr));
  const std::string uid = reader->Add(
      'E', "BEGIN:VEVENT\r\nUID:sync-series\r\nDTSTAMP:20261201T100000Z\r\nSUMMARY:Call New York\r\n"
           "DTSTART;TZID=America/New_York:20270301T090000\r\nDTEND;TZID=America/New_York:20270301T100000\r\n"
           "RRULE:FREQ=WEEKLY;COUNT=6\r\nEXDATE;TZID=America/New_York:20270315T090000\r\nEND:VEVENT\r\n");
  CKelmirOutlook outlook(false);
  ASSERT_TRUE(outlook.IsAppCreate());
  IDispatchPtr item = outlook.GetItemByID(CString::FromUtf8(reader->EntryId('E', uid)));
  ASSERT_TRUE(item);
  QelDataMan::MArticleExPtr taken = OutlookWrap::COutlookItem(item, Man()).AddToKelmir(nullptr);
  ASSERT_TRUE(taken.get());
  const long id = taken->ArtID;
  EXPECT_EQ(Sync(), CIntegrationReport{});
  const std::string rule = reader->Line('E', uid, I_CAL_RRULE_PROPERTY);
  const std::string deleted = reader->Line('E', uid, I_CAL_EXDATE_PROPERTY);
  ASSERT_NE(rule.find(":FREQ=WEEKLY;COUNT=6"), std::string::npos) << rule;

  NextSecond();
  Retitle(id, u"Call New York (agenda)");
  EXPECT_EQ(Sync(), CIntegrationReport{});
  EXPECT_EQ(reader->Read('E', uid).at("SUMMARY"), "Call New York (agenda)");
  EXPECT_EQ(reader->Line('E', uid, I_CAL_DTSTART_PROPERTY), "DTSTART;TZID=America/New_York:20270301T090000");
  EXPECT_EQ(reader->Line('E', uid, I_CAL_DTEND_PROPERTY), "DTEND;TZID=America/New_York:20270301T100000");
  EXPECT_EQ(reader->Line('E', uid, I_CAL_RRULE_PROPERTY), rule);
  EXPECT_EQ(reader->Line('E', uid, I_CAL_EXDATE_PROPERTY), deleted);

  NextSecond();
  {
    MArticleEx a = Article(id);
    QelDataMan::CEvent e(&a);
    e.SetStartTime(e.GetStartTime() + 1.0 / 24);
    e.SetEndTime(e.GetEndTime() + 1.0 / 24);
    a.Update();
  }
  EXPECT_EQ(Sync(), CIntegrationReport{});
  EXPECT_EQ(reader->Line('E', uid, I_CAL_DTSTART_PROPERTY), "DTSTART;TZID=America/New_York:20270301T100000");
  EXPECT_EQ(reader->Line('E', uid, I_CAL_DTEND_PROPERTY), "DTEND;TZID=America/New_York:20270301T110000");
  EXPECT_NE(reader->Line('E', uid, I_CAL_RRULE_PROPERTY).find(":FREQ=WEEKLY;COUNT=6"), std::string::npos);
  EXPECT_EQ(reader->Line('E', uid, I_CAL_EXDATE_PROPERTY), deleted);
  EXPECT_EQ(Sync(), CIntegrationReport{}) << "settled";
}

// What the appointment scan reads of a series, item by item: the pattern's start time
// and an occurrence a day, none on a deleted day; an occurrence is read only, and a
// single event has no pattern.
TEST_F(DesktopStoreSync, ASeriesHandsOutItsOccurrencesByDay) {
  kel::test::ScopedTimeZone zone("Europe/Berlin");
  const std::string series = reader->Add(
      'E', "BEGIN:VEVENT\r\nUID:pattern-series\r\nDTSTAMP:20261201T100000Z\r\nSUMMARY:Standup\r\n"
           "DTSTART:20270301T080000Z\r\nDTEND:20270301T081500Z\r\nRRULE:FREQ=DAILY;COUNT=4\r\n"
           "EXDATE:20270302T080000Z\r\nEND:VEVENT\r\n");
  const std::string single = reader->Add(
      'E', "BEGIN:VEVENT\r\nUID:pattern-single\r\nDTSTAMP:20261201T100000Z\r\nSUMMARY:Once\r\n"
           "DTSTART:20270301T080000Z\r\nDTEND:20270301T090000Z\r\nEND:VEVENT\r\n");
  DesktopStore::Forget();
  CKelmirOutlook outlook(false);
  ASSERT_TRUE(outlook.IsAppCreate());
  using namespace kel::automation;
  IDispatchPtr item = outlook.GetItemByID(CString::FromUtf8(reader->EntryId('E', series)));
  ASSERT_TRUE(item);
  EXPECT_EQ(static_cast<long>(Get(item.GetInterfacePtr(), u"RecurrenceState")), 1);
  IDispatchPtr pattern = AsDispatch(Call(item.GetInterfacePtr(), u"GetRecurrencePattern"));
  ASSERT_TRUE(pattern);
  const double first = 46447;  // 2027-03-01
  EXPECT_NEAR(static_cast<double>(Get(pattern.GetInterfacePtr(), u"StartTime")), first + 9.0 / 24, 1e-6);
  std::vector<std::string> days;
  for (int d = -1; d < 6; ++d) {
    try {
      IDispatchPtr o = AsDispatch(Call(pattern.GetInterfacePtr(), u"GetOccurrence", {_variant_t(first + d + 9.0 / 24, VT_DATE)}));
      const double start = static_cast<double>(Get(o.GetInterfacePtr(), u"Start"));
      const double end = static_cast<double>(Get(o.GetInterfacePtr(), u"End"));
      days.push_back(std::to_string(d) + (std::fabs(start - (first + d + 9.0 / 24)) < 1e-6 &&
                                                  std::fabs(end - start - 0.25 / 24) < 1e-6
                                              ? ""
                                              : " at other times") +
                     " state " + std::to_string(static_cast<long>(Get(o.GetInterfacePtr(), u"RecurrenceState"))));
      if (d == 0) {
        EXPECT_EQ(Text(Get(o.GetInterfacePtr(), u"Subject")), CString(u"Standup"));
        EXPECT_EQ(Text(Get(o.GetInterfacePtr(), u"EntryID")), Text(Get(item.GetInterfacePtr(), u"EntryID")));
        Put(o.GetInterfacePtr(), u"Subject", _variant_t(u"Only this one"));
        EXPECT_THROW(Call(o.GetInterfacePtr(), u"Save"), _com_error) << "it would write the whole series";
        EXPECT_THROW(Call(o.GetInterfacePtr(), u"Delete"), _com_error);
      }
    } catch (const _com_error&) {
      // no occurrence that day
    }
  }
  EXPECT_EQ(days, (std::vector<std::string>{"0 state 2", "2 state 2", "3 state 2"}));
  EXPECT_EQ(reader->Titles('E'), (std::vector<std::string>{"Once", "Standup"})) << "nothing written";

  // A series in floating time recurs by the local clock.
  const std::string floating = reader->Add(
      'E', "BEGIN:VEVENT\r\nUID:pattern-floating\r\nDTSTAMP:20261201T100000Z\r\nSUMMARY:Floating\r\n"
           "DTSTART:20270327T090000\r\nDTEND:20270327T100000\r\nRRULE:FREQ=DAILY;COUNT=3\r\nEND:VEVENT\r\n");
  IDispatchPtr local = outlook.GetItemByID(CString::FromUtf8(reader->EntryId('E', floating)));
  ASSERT_TRUE(local);
  IDispatchPtr localPattern = AsDispatch(Call(local.GetInterfacePtr(), u"GetRecurrencePattern"));
  for (int d = 26; d < 29; ++d) {  // over the change to summer time on the 28th
    IDispatchPtr o = AsDispatch(Call(localPattern.GetInterfacePtr(), u"GetOccurrence", {_variant_t(first + d, VT_DATE)}));
    EXPECT_NEAR(static_cast<double>(Get(o.GetInterfacePtr(), u"Start")), first + d + 9.0 / 24, 1e-6) << d;
    EXPECT_NEAR(static_cast<double>(Get(o.GetInterfacePtr(), u"End")), first + d + 10.0 / 24, 1e-6) << d;
  }

  IDispatchPtr once = outlook.GetItemByID(CString::FromUtf8(reader->EntryId('E', single)));
  ASSERT_TRUE(once);
  EXPECT_EQ(static_cast<long>(Get(once.GetInterfacePtr(), u"RecurrenceState")), 0);
  EXPECT_THROW(Call(once.GetInterfacePtr(), u"GetRecurrencePattern"), _com_error);
}

TEST_F(DesktopStoreSync, AContactChangedOnEitherSideReachesTheOther) {
  const Made made = MakeOneOfEach();
  ASSERT_TRUE(LocalSync::Export(std::vector<long>{made.contact}, Man()));
  const std::string uid = Uid(made.contact);
  reader->AddForeignField('C', uid);
  NextSecond();
  reader->SetContactField(uid, E_CONTACT_PHONE_MOBILE, "+1 555 0199");
  EXPECT_EQ(Sync(), CIntegrationReport{});
  {
    MArticleEx contact = Article(made.contact);
    const vCard::CVcard card(QelDataMan::CContact(&contact).GetVCard());
    EXPECT_EQ(card.Phone(vCard::phoneCell), CString(u"+1 555 0199"));
    EXPECT_EQ(card.Phone(vCard::phoneWork), CString(u"+1 555 0101"));
    EXPECT_EQ(card.EMail(vCard::emailDefault), CString(u"ann@example.org"));
    EXPECT_EQ(card.Company(), CString(u"Lee & Co"));
    EXPECT_EQ(contact.GetTitleUser(), CString(u"Dr. Ann B. Lee"));
  }

  NextSecond();
  {
    MArticleEx contact = Article(made.contact);
    vCard::CVcard card(QelDataMan::CContact(&contact).GetVCard());
    card.SetCompany(u"Lee & Sons");
    QelDataMan::CContact(&contact).SetUserVCard(card.GetVal());
    contact.Update();
  }
  EXPECT_EQ(Sync(), CIntegrationReport{});
  const Fields fields = reader->Read('C', uid);
  const struct {
    const char* field;
    const char* value;
  } expected[] = {{"ORG", "Lee & Sons"},
                  {"TEL;CELL", "+1 555 0199"},
                  {"FN", "Dr. Ann B. Lee"},
                  {"EMAIL", "ann@example.org"},
                  {"X-OTHER-PROGRAM", "kept"}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.field);
    ASSERT_TRUE(fields.count(e.field));
    EXPECT_EQ(fields.at(e.field), e.value);
  }
  EXPECT_EQ(reader->Uids('C').size(), 1u);
}

// The user's other calendars and address books are folders too, as further calendars
// are the subfolders of Outlook's: the default calendar's folders name them, the
// category mapping takes their items in and files them, and an item changed there
// comes back into its article by the next sync.
TEST_F(DesktopStoreSync, TheOtherCalendarsAndAddressBooksAreFoldersToo) {
  const std::string club = reader->AddSource('E', "Club");
  const std::string members = reader->AddSource('C', "Club members");
  ASSERT_FALSE(club.empty());
  ASSERT_FALSE(members.empty());
  struct Sources {
    DesktopStoreReader& reader;
    std::string club, members;
    ~Sources() {
      reader.UseSource('E', "");
      reader.UseSource('C', "");
      reader.RemoveSource(club);
      reader.RemoveSource(members);
      DesktopStore::Forget();
    }
  } removed{*reader, club, members};
  DesktopStore::Forget();  // the store reads its sources afresh

  CKelmirOutlook outlook(false);
  ASSERT_TRUE(outlook.IsAppCreate());
  for (const auto& [folder, name] : {std::pair{olFolderCalendar, "Club"}, std::pair{olFolderContacts, "Club members"}}) {
    SCOPED_TRACE(name);
    COutLookItems subfolders(kel::automation::AsDispatch(kel::automation::Get(outlook.GetDefFolder(folder).GetInterfacePtr(), u"Folders")));
    std::vector<std::string> names;
    for (IDispatchPtr f = subfolders.GetFirst(); f; f = subfolders.GetNext())
      names.push_back(kel::automation::Text(kel::automation::Get(f.GetInterfacePtr(), u"Name")).ToUtf8());
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
  }

  reader->UseSource('E', club);
  const std::string event = reader->Add('E',
                                        "BEGIN:VEVENT\r\nUID:club-night\r\nDTSTAMP:20261201T100000Z\r\n"
                                        "SUMMARY:Club night\r\nCATEGORIES:Club\r\nDTSTART:20270105T180000Z\r\n"
                                        "DTEND:20270105T220000Z\r\nEND:VEVENT\r\n");
  reader->UseSource('C', members);
  reader->Add('C', "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bo Member\r\nN:Member;Bo;;;\r\nEND:VCARD\r\n");
  MArticleEx nights = MakeArticle(artFolder, u"Club nights", 0);
  MArticleEx people = MakeArticle(artFolder, u"People", 0);
  SetMap(kel::test::Fmt(u"<categories><category><folder>%d</folder><category>club</category></category>"
             u"<category><folder>%d</folder><type>1</type></category></categories>",
             static_cast<int>(nights.ArtID), static_cast<int>(people.ArtID)));
  EXPECT_EQ(Sync(), CIntegrationReport{});
  const long night = Count(u"SELECT ArtID FROM Article WHERE ArtType=12 AND ArtTitle='Club night'");
  const long bo = Count(u"SELECT ArtID FROM Article WHERE ArtType=13 AND ArtTitle='Bo Member'");
  ASSERT_GT(night, 0);
  ASSERT_GT(bo, 0);
  EXPECT_EQ(Relations(nights.ArtID, night, relReferedBy), 1);
  EXPECT_EQ(Relations(people.ArtID, bo, relReferedBy), 1);
  EXPECT_EQ(Article(night).GetValue(OutlookWrap::kPropOutlookLink).ToUtf8(), club + "/" + event)
      << "linked to its item in its own calendar";

  NextSecond();
  reader->Retitle('E', event, "Club night (moved)");
  EXPECT_EQ(Sync(), CIntegrationReport{});
  EXPECT_EQ(Article(night).GetTitleUser(), CString(u"Club night (moved)"));
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtType=12"), 1) << "nothing doubled";
  EXPECT_EQ(reader->Uids('E').size(), 1u) << "nothing made in the other calendar";
}

// The child of the case below: the parent's sync, in a process of its own that is
// killed in the middle of storing the third task (a trigger of its own connection).
TEST(DesktopStoreSyncChild, RunsTheParentsSyncUntilKilled) {
  const char* path = std::getenv("KELMIR_TEST_SYNC_DB");
  const char* theme = std::getenv("KELMIR_TEST_SYNC_THEME");
  if (!path || !theme) GTEST_SKIP() << "started by DesktopStoreSync.ASyncKilledPartWayLosesAndDoublesNothing";
  QelDataMan::MManagerEx man;
  man.Open(CString::FromUtf8(path));
  man.Login(std::atol(theme), false);
  sqlite3* db = man.GetDatabase()->GetDatabase()->Handle();
  ASSERT_EQ(sqlite3_create_function(
                db, "kill_now", 0, SQLITE_UTF8, nullptr,
                [](sqlite3_context*, int, sqlite3_value**) { raise(SIGKILL); }, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TEMP TRIGGER kill_at AFTER INSERT ON Article "
                         "WHEN (SELECT Count(*) FROM Article WHERE ArtType=19) >= 3 BEGIN SELECT kill_now(); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::atomic<bool> cancel{false};
  IntegrateAll(man, false, cancel);
}

// A sync killed part-way and run again: every item comes in once and no item is made.
TEST_F(DesktopStoreSync, ASyncKilledPartWayLosesAndDoublesNothing) {
  SetMap(u"<categories><category><type>4</type></category></categories>");
  std::vector<std::string> titles;
  for (int i = 0; i < 8; ++i) {
    titles.push_back("Item " + std::to_string(i));
    reader->Add('T', Todo(titles.back()));
  }
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("KELMIR_TEST_SYNC_DB=" + m.path);
  env.push_back("KELMIR_TEST_SYNC_THEME=" + std::to_string(theme));
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe", filter = "--gtest_filter=DesktopStoreSyncChild.*";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

  // The data manager reads the file afresh, as after a crash.
  auto ex = std::make_unique<QelDataMan::MManagerEx>();
  ex->Open(CString::FromUtf8(m.path));
  m.man = std::move(ex);
  LoginTo(theme);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtType=19"), 2) << "killed while storing the third";

  EXPECT_EQ(Sync(), CIntegrationReport{});
  for (const std::string& title : titles) EXPECT_EQ(Tasks(title.c_str()), 1) << title;
  EXPECT_EQ(reader->Uids('T').size(), titles.size());
  EXPECT_EQ(Count(u"SELECT Count(DISTINCT PropValueS) FROM ArtPropertyValue WHERE PropID=65537"), 8)
      << "each article linked to an item of its own";
}


// Links to the store's items, with a desktop of the test's own whose programs for the
// item kinds' URL schemes a recording launcher stands in for.
class DesktopStoreLinks : public DesktopStoreExport {
 protected:
  // The desktop of the test's own comes once the store's clients are up: they read
  // their settings' schemas from the data folders of then.
  void SetUp() override {
    DesktopStoreExport::SetUp();
    if (!IsSkipped()) desktop.emplace();
  }
  void TearDown() override {
    desktop.reset();
    DesktopStoreExport::TearDown();
  }
  // Installs a program of the desktop for each kind's scheme, or for none.
  void InstallPrograms() {
    const std::string apps = desktop->root + "/share/applications";
    std::filesystem::create_directories(apps);
    std::filesystem::create_directories(desktop->root + "/config");
    std::string defaults = "[Default Applications]\n";
    for (const char* scheme : {"calendar", "task", "memo", "contacts"}) {
      kel::test::WriteFile(apps + "/show-" + scheme + ".desktop",
                           std::string("[Desktop Entry]\nType=Application\nName=Show\nExec=show-") + scheme +
                               " --item %u\nMimeType=x-scheme-handler/" + scheme + ";\n");
      defaults += std::string("x-scheme-handler/") + scheme + "=show-" + scheme + ".desktop;\n";
    }
    kel::test::WriteFile(desktop->root + "/config/mimeapps.list", defaults);
  }
  CString LinkTo(char kind, const std::string& uid) {
    return DesktopStore::MakeLink(CString::FromUtf8(reader->EntryId(kind, uid)));
  }
  std::string LastBox() { return boxes.Boxes().empty() ? std::string() : kel::Utf16ToUtf8(boxes.Boxes().back().text); }

  std::optional<kel::test::PrivateDesktop> desktop;
  kel::test::RecordingLauncher launcher;
};

// An item of each kind comes into the theme through its link (found again by it the
// second time), and opening the link starts the desktop's program for the kind with
// the item's URL as one argument.
TEST_F(DesktopStoreLinks, ALinkTakesItsItemInAndOpensItInTheDesktopsProgram) {
  InstallPrograms();
  const struct {
    char kind;
    std::string text;
    const char16_t* title;
    const char* program;
    const char* scheme;
    const char* itemKey;
  } kinds[] = {
      {'T', "BEGIN:VTODO\r\nUID:link task/1\r\nDTSTAMP:20261201T100000Z\r\nSUMMARY:Linked task\r\nEND:VTODO\r\n",
       u"Linked task", "show-task", "task", "comp-uid"},
      {'E',
       "BEGIN:VEVENT\r\nUID:link-event\r\nDTSTAMP:20261201T100000Z\r\nSUMMARY:Linked event\r\n"
       "DTSTART:20270105T090000Z\r\nDTEND:20270105T100000Z\r\nEND:VEVENT\r\n",
       u"Linked event", "show-calendar", "calendar", "comp-uid"},
      {'N', "BEGIN:VJOURNAL\r\nUID:link-note\r\nDTSTAMP:20261201T100000Z\r\nDESCRIPTION:Linked note\r\nEND:VJOURNAL\r\n",
       u"Linked note", "show-memo", "memo", "comp-uid"},
      {'C', "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Linked Person\r\nN:Person;Linked;;;\r\nEND:VCARD\r\n", u"Linked Person",
       "show-contacts", "contacts", "contact-uid"},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(std::string(1, k.kind));
    const std::string uid = reader->Add(k.kind, k.text);
    ASSERT_FALSE(uid.empty());
    const CString link = LinkTo(k.kind, uid);
    CString entryId;
    ASSERT_TRUE(DesktopStore::ParseLink(link, &entryId)) << link;
    EXPECT_EQ(entryId.ToUtf8(), reader->EntryId(k.kind, uid));

    OutlookWrap::COutlookItem adder(Man());
    QelDataMan::MArticleExPtr taken = adder.AddToKelmirFromUrl(link, nullptr);
    ASSERT_TRUE(taken.get());
    ASSERT_GT(taken->ArtID, 0);
    EXPECT_EQ(taken->GetTitleUser(), CString(k.title));
    QelDataMan::MArticleExPtr again = OutlookWrap::COutlookItem(Man()).AddToKelmirFromUrl(link, nullptr);
    ASSERT_TRUE(again.get());
    EXPECT_EQ(again->ArtID, taken->ArtID) << "found by its link";

    launcher.started.clear();
    EXPECT_TRUE(DesktopStore::OpenLink(nullptr, link));
    ASSERT_EQ(launcher.started.size(), 1u);
    const std::string::size_type slash = reader->EntryId(k.kind, uid).find('/');
    const std::string source = reader->EntryId(k.kind, uid).substr(0, slash);
    std::string encodedUid;
    for (char c : uid) encodedUid += c == ' ' ? std::string("%20") : c == '/' ? std::string("%2F") : std::string(1, c);
    EXPECT_EQ(launcher.started[0].program, k.program);
    EXPECT_EQ(launcher.started[0].args,
              (std::vector<std::string>{"--item", std::string(k.scheme) + ":///?source-uid=" + source + "&" + k.itemKey +
                                                      "=" + encodedUid}));
    EXPECT_TRUE(launcher.opened.empty()) << "never through the opener";
  }
  EXPECT_TRUE(boxes.Boxes().empty()) << LastBox();
}

// The store has no window of its own for an item: showing a linked article's item
// (Outlook's Display) starts the desktop's program for its kind on the item, as its
// link opens; without such a program, or with one that does not start, nothing is shown
// and the log says why in the store's words, not as a bare error number.
TEST_F(DesktopStoreLinks, ShowingALinkedItemStartsTheDesktopsProgramForItsKind) {
  MArticleEx task = MakeArticle(artTask, u"Shown task", 0);
  MArticleEx event = MakeArticle(artEvent, u"Shown event", 0);
  MArticleEx contact = MakeArticle(artContact, u"Shown Person", 0);
  for (MArticleEx* a : {&task, &event, &contact}) ASSERT_TRUE(LocalSync::Export(*a));

  kel::test::CaughtErrorCapture log;
  EXPECT_FALSE(LocalSync::ShowOutlookPropertyDlg(task));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_NE(log.Lines()[0].find("no program of the desktop for task lists is installed to show \"Shown task\""),
            std::string::npos)
      << log.Lines()[0];
  EXPECT_TRUE(launcher.started.empty());

  InstallPrograms();
  const struct {
    MArticleEx* article;
    const char* program;
    const char* scheme;
    const char* itemKey;
  } kinds[] = {{&task, "show-task", "task", "comp-uid"},
               {&event, "show-calendar", "calendar", "comp-uid"},
               {&contact, "show-contacts", "contacts", "contact-uid"}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.program);
    launcher.started.clear();
    EXPECT_TRUE(LocalSync::ShowOutlookPropertyDlg(*k.article));
    ASSERT_EQ(launcher.started.size(), 1u);
    const std::string entryId = k.article->GetValue(OutlookWrap::kPropOutlookLink).ToUtf8();
    const size_t slash = entryId.find('/');
    ASSERT_NE(slash, std::string::npos);
    EXPECT_EQ(launcher.started[0].program, k.program);
    EXPECT_EQ(launcher.started[0].args,
              (std::vector<std::string>{"--item", std::string(k.scheme) + ":///?source-uid=" + entryId.substr(0, slash) +
                                                      "&" + k.itemKey + "=" + entryId.substr(slash + 1)}));
  }

  launcher.answer = false;
  launcher.error = EACCES;
  EXPECT_FALSE(LocalSync::ShowOutlookPropertyDlg(task));
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_NE(log.Lines()[1].find("the desktop's program for task lists did not start (Permission denied)"),
            std::string::npos)
      << log.Lines()[1];
  EXPECT_TRUE(boxes.Boxes().empty()) << "the caller says what the user sees";
}

// A link whose item was deleted in the desktop's programs adds nothing and, opened,
// says the item is gone; with no program of the desktop for the kind the message names
// the item; a program that does not start says so.
TEST_F(DesktopStoreLinks, WhatCannotBeShownIsSaid) {
  const std::string uid = reader->Add(
      'T', "BEGIN:VTODO\r\nUID:gone-task\r\nDTSTAMP:20261201T100000Z\r\nSUMMARY:Soon gone\r\nEND:VTODO\r\n");
  const CString link = LinkTo('T', uid);

  EXPECT_FALSE(DesktopStore::OpenLink(nullptr, link));
  EXPECT_NE(LastBox().find("\"Soon gone\" cannot be shown: no program"), std::string::npos) << LastBox();

  InstallPrograms();
  launcher.answer = false;
  EXPECT_FALSE(DesktopStore::OpenLink(nullptr, link));
  EXPECT_NE(LastBox().find("\"Soon gone\" cannot be shown: its program of the desktop did not start"),
            std::string::npos)
      << LastBox();
  launcher.answer = true;

  reader->Remove('T', uid);
  launcher.started.clear();
  EXPECT_FALSE(DesktopStore::OpenLink(nullptr, link));
  EXPECT_NE(LastBox().find("no longer in the desktop's calendar"), std::string::npos) << LastBox();
  EXPECT_NE(LastBox().find(link.ToUtf8()), std::string::npos) << LastBox();
  EXPECT_TRUE(launcher.started.empty());
  EXPECT_FALSE(OutlookWrap::COutlookItem(Man()).AddToKelmirFromUrl(link, nullptr).get());
  EXPECT_EQ(boxes.Boxes().size(), 3u);
}

// A malformed link reaches neither the store nor a program, and adds nothing: dropped,
// it stays a plain address.
TEST_F(DesktopStoreLinks, AMalformedLinkAddsNothing) {
  InstallPrograms();
  const std::string uid = reader->Add(
      'T', "BEGIN:VTODO\r\nUID:kept-task\r\nDTSTAMP:20261201T100000Z\r\nSUMMARY:Kept\r\nEND:VTODO\r\n");
  const std::string entryId = reader->EntryId('T', uid);
  // The real item's link with a third part, and written without its escapes.
  for (const std::string& link : {"kelmir-eds:" + entryId + "/more", "kelmir-eds:" + entryId + "%0A"}) {
    SCOPED_TRACE(link);
    EXPECT_FALSE(OutlookWrap::COutlookItem(Man()).AddToKelmirFromUrl(CString::FromUtf8(link), nullptr).get());
    EXPECT_FALSE(DesktopStore::OpenLink(nullptr, CString::FromUtf8(link)));
    EXPECT_NE(LastBox().find("cannot be read"), std::string::npos) << LastBox();
  }
  EXPECT_TRUE(launcher.started.empty());
}

#endif  // KELMIR_TEST_DESKTOP_STORE

// Without a session bus there is no desktop store: nothing answers as Outlook, and an
// export does nothing and says nothing.
TEST(DesktopStoreAbsent, WithoutASessionBusNothingAnswersAsOutlook) {
  kel::test::ScopedSessionBus none("");
  DesktopStore::Forget();
  EXPECT_FALSE(DesktopStore::IsAvailable());
  EXPECT_FALSE(COutlook::IsProviderPresent());
  EXPECT_FALSE(COutlook(false).IsAppCreate());
  DesktopStore::Forget();
}

// A link is read strictly: the scheme (in any case), exactly two non-empty
// percent-encoded parts, UTF-8 text without control characters. What MakeLink writes
// reads back as the same entry id.
TEST(DesktopStoreLink, IsReadStrictly) {
  const struct {
    const char* link;
    const char* entryId;  // null: refused
  } cases[] = {
      {"kelmir-eds:system-calendar/20261216T1-42%40host", "system-calendar/20261216T1-42@host"},
      {"KELMIR-EDS:system-task-list/a%2Fb%20c", "system-task-list/a/b c"},
      {"kelmir-eds:system-address-book/pas-id-%C3%A9t%C3%A9", "system-address-book/pas-id-\xC3\xA9t\xC3\xA9"},
      {"kelmir-eds:s/u:1@x", "s/u:1@x"},
      {"kelmir-eds:s/u;$(reboot)", "s/u;$(reboot)"},  // plain text: it never reaches a shell
      {"kelmir-eds", nullptr},
      {"kelmir-eds:", nullptr},
      {"kelmir-edsx:s/u", nullptr},
      {"outlook:s/u", nullptr},
      {"kelmir-eds:only-one-part", nullptr},
      {"kelmir-eds:/u", nullptr},
      {"kelmir-eds:s/", nullptr},
      {"kelmir-eds:s/u/v", nullptr},
      {"kelmir-eds:s%2Fx/u", nullptr},  // a source uid holds no "/"
      {"kelmir-eds:s/u%00", nullptr},
      {"kelmir-eds:s/u%0D%0Aother", nullptr},
      {"kelmir-eds:s/u%7F", nullptr},
      {"kelmir-eds:s/u%C2%85", nullptr},  // a C1 control
      {"kelmir-eds:s/u%FF", nullptr},     // no UTF-8
      {"kelmir-eds:s/u%C3", nullptr},     // cut short
      {"kelmir-eds:s/u%4", nullptr},
      {"kelmir-eds:s/u%G1", nullptr},
      {"kelmir-eds:s/u v", nullptr},
      {"kelmir-eds:s/u\"v", nullptr},
      {"kelmir-eds:s/u?x=1", nullptr},
      {"kelmir-eds:s/u#f", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    CString entryId;
    const bool read = DesktopStore::ParseLink(CString::FromUtf8(c.link), &entryId);
    EXPECT_EQ(read, c.entryId != nullptr);
    if (c.entryId) {
      EXPECT_EQ(entryId.ToUtf8(), c.entryId);
      EXPECT_EQ(DesktopStore::MakeLink(entryId).Left(11), CString(u"kelmir-eds:"));
      CString back;
      EXPECT_TRUE(DesktopStore::ParseLink(DesktopStore::MakeLink(entryId), &back));
      EXPECT_EQ(back, entryId) << "written and read back";
    }
  }
  const char16_t* const unlinkable[] = {u"", u"no-slash", u"/u", u"s/"};
  for (const char16_t* id : unlinkable) EXPECT_TRUE(DesktopStore::MakeLink(id).IsEmpty()) << kel::Utf16ToUtf8(id);
}

// A malformed link is refused with a message naming it, without reaching the store or
// any program; a well-formed one without a store to ask says the store cannot be
// reached.
TEST(DesktopStoreLink, OpeningSaysWhyItCannot) {
  kel::test::ScopedSessionBus none("");
  DesktopStore::Forget();
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  kel::test::RecordingLauncher launcher;
  const struct {
    const char16_t* link;
    const char* says;
  } cases[] = {
      {u"kelmir-eds:s/u%0Aevil", "cannot be read, so it is not opened"},
      {u"kelmir-eds:s", "cannot be read, so it is not opened"},
      {u"kelmir-eds:system-task-list/item-1", "cannot be reached"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kel::Utf16ToUtf8(c.link));
    EXPECT_FALSE(DesktopStore::OpenLink(nullptr, c.link));
    ASSERT_FALSE(boxes.Boxes().empty());
    const std::string text = kel::Utf16ToUtf8(boxes.Boxes().back().text);
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_NE(text.find(kel::Utf16ToUtf8(c.link).substr(0, 12)), std::string::npos) << text;
  }
  EXPECT_EQ(boxes.Boxes().size(), 3u);
  EXPECT_TRUE(launcher.started.empty());
  EXPECT_TRUE(launcher.opened.empty());
  DesktopStore::Forget();
}

}  // namespace
