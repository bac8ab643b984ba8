// The maintenance kinds that walk a theme's articles, each run through the task
// manager on its own front end over a real database: URL titles, documents put on
// hold, the full-text index, browser favorites, problem marks and smart copies.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>

#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/SmartCopy.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/DateTime.h"
#include "platform/paths/Folders.h"
#include "kelmirshare/services/ShareTool.h"
#include "platform/registry/Registry.h"
#include "platform/text/Codec.h"
#include "platform/time/Clock.h"
#include "quandel/tasks/LogFile.h"
#include "quandel/tasks/MaintenanceTasks.h"
#include "quandel/tasks/TasksManager.h"
#include "stilmon/StilmonSource.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/quandel/TaskTestSupport.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Runs of type 22 store this mark and runs of type 24 the next one. The value is 1 while the
// problem holds and 0 once it has been cleared; an article never marked has no row.
constexpr long kPropOrphanedShare = 0x1001C;
constexpr long kPropHiddenFromRoles = 0x1001D;
constexpr long kPropTopicMark = 0x10015;  // the discussion-topic mark the theme run computes

// Tasks work through the manager's own front end, so the tests prepare data through the fixture's
// objects or plain SQL and then check what reached the database.
class ArticleTasksTest : public ManLightTestBase {
 protected:
  // Runs one request of the type (item -1: the whole theme) to its end; with repeating
  // a scheduled entry of the theme (due at once) instead.
  void RunTask(long type, long item = -1, bool repeating = false) {
    // The factory is set before the manager exists and reset after it is gone, so the replacement
    // covers the whole life of the manager.
    stilmon::SetSourceFactory(stilmon::MakeSilentSource);
    RecordingTaskHost host;
    {
      // The manager is given the host by its constructor, so the host is declared outside the
      // block and outlives it.
      CTasksManager manager(host);
      // AddTask makes the scheduled entry, which setting 64 can hold back; ExecTask makes a
      // request, which runs regardless. The item goes only into the request, so a repeating run is
      // for the whole theme.
      if (repeating)
        manager.AddTask(theme, type, 60.0, 10);
      else
        manager.ExecTask(theme, type, 10, item, 0);
      EXPECT_TRUE(RunDueTasks(manager)) << type;
      EXPECT_TRUE(manager.StopWithin(5000)) << type;
    }
    stilmon::SetSourceFactory(nullptr);
  }
  // Builds a new object from the database, so a check does not look at values loaded before the
  // task ran.
  MArticleEx Reread(long id) const { return MArticleEx(m.get(), id); }
  // The stored value of a property: -1 when the article has no row for it.
  long Stored(long id, long prop) const {
    // The casts match %d, which takes an int.
    const CString where = Fmt(u"FROM ArtPropertyValue WHERE ArtID=%d AND PropID=%d", static_cast<int>(id),
                              static_cast<int>(prop));
    // Rows are counted first because Max over no rows gives NULL instead of a number. This keeps a
    // cleared mark, stored as 0, apart from one that was never stored, reported as -1.
    if (Count(u"SELECT Count(*) " + where) == 0) return -1;
    return Count(u"SELECT Max(PropValueL) " + where);
  }
  void SetThemeSetting(long key, long value) { man.GetCurrentTheme()->SetSettingL(key, value); }
  // The holder goes first and the article second; swapped, the article would become the holder of
  // the folder.
  void FileIn(long folder, long article) {
    MArticleBase::CreateRelation(m.get(), folder, article, relReferedBy, CString());
  }
  // An article the user made and shared with the other member.
  long SharedWithOther(const char16_t* title) {
    // The read permission matters to both checks: it makes the article a shared one, and it names
    // the role whose view of the holder type 24 examines.
    MArticleEx a = MakeArticle(artTask, title, shrPublished);
    SetCreator(a.ArtID, me);
    ShareTool::AddPermission(a, static_cast<int>(other), prmRead);
    return a.ArtID;
  }
  // Stores a mark as if an earlier run had set it, so a case can start with one that its holder
  // does not justify.
  void PresetMark(long id, long prop) {
    MArticleEx a = Reread(id);
    a.PutValue(prop, 1L);
    a.UpdateProps();
  }
};

// ---- Problem marks ---------------------------------------------------------------------

TEST_F(ArticleTasksTest, ProblemMarksAreSetByTheirChecksAndClearedWhenTheyNoLongerHold) {
  ASSERT_GE(other, 100) << "a role of the theme";
  SetThemeSetting(64, 1);
  const long liveFolder = MakeArticle(artFolder, u"Live").ArtID;
  const long binnedFolder = MakeArticle(artFolder, u"Binned").ArtID;
  // Only the other member may read this folder.
  MArticleEx open = MakeArticle(artFolder, u"Open", shrPublished);
  ShareTool::AddPermission(open, static_cast<int>(other), prmRead);
  const long closedFolder = MakeArticle(artFolder, u"Closed").ArtID;

  // A condition that does not hold has two outcomes: with no earlier mark nothing is written (-1),
  // while an earlier mark is turned to 0 and its row stays. The preset column decides which of the
  // two a case expects.
  struct Case {
    const char* what;
    long folder;
    bool preset;
    long type;
    long prop;
    long expected;  // -1: nothing stored
  } cases[] = {
      {"every holder in the waste basket", binnedFolder, false, 22, kPropOrphanedShare, 1},
      {"a holder that lives", liveFolder, false, 22, kPropOrphanedShare, -1},
      {"a set mark that no longer holds", liveFolder, true, 22, kPropOrphanedShare, 0},
      {"a holder the role cannot read", closedFolder, false, 24, kPropHiddenFromRoles, 1},
      {"a holder the role reads", open.ArtID, false, 24, kPropHiddenFromRoles, -1},
      {"a set mark whose holder the role now reads", open.ArtID, true, 24, kPropHiddenFromRoles, 0},
  };
  // The ids run parallel to the cases. All articles are made before either task runs, so each run
  // meets the whole mixture, and a case looks only at the property of its own type.
  std::vector<long> ids;
  for (const Case& c : cases) {
    ids.push_back(SharedWithOther(CString::FromUtf8(c.what)));
    FileIn(c.folder, ids.back());
    if (c.preset) PresetMark(ids.back(), c.prop);
  }
  // The folder goes to the waste basket only after the article was filed in it, straight in its
  // row, so the holder relation exists already.
  Sql(Fmt(u"UPDATE Article SET ArtHidden=2 WHERE ArtID=%d", static_cast<int>(binnedFolder)));
  RunTask(22);
  RunTask(24);
  // Results are read after both runs, which also shows that the second task does not disturb the
  // marks of the first.
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(Stored(ids[i], cases[i].prop), cases[i].expected) << cases[i].what;

  // The folder comes back from the waste basket: the mark goes at the next run.
  Sql(Fmt(u"UPDATE Article SET ArtHidden=0 WHERE ArtID=%d", static_cast<int>(binnedFolder)));
  RunTask(22);
  // The first case had its mark set to 1 by the run above. Clearing writes 0 and does not remove
  // the row, so -1 would be wrong here.
  EXPECT_EQ(Stored(ids[0], kPropOrphanedShare), 0);
}

// Both articles sit in the same binned folder and so deserve the mark from the start; what differs
// is who has been checked. The scheduled run leaves both at -1, the request for one article gives
// 1 and -1, and the request for the theme brings the second to 1 as well.
TEST_F(ArticleTasksTest, ScheduledProblemChecksRunOnlyForThemesThatAskRequestsAlways) {
  const long folder = MakeArticle(artFolder, u"Binned").ArtID;
  const long a = SharedWithOther(u"A");
  const long b = SharedWithOther(u"B");
  FileIn(folder, a);
  FileIn(folder, b);
  Sql(Fmt(u"UPDATE Article SET ArtHidden=2 WHERE ArtID=%d", static_cast<int>(folder)));
  SetThemeSetting(64, 0);
  RunTask(22, -1, true);
  EXPECT_EQ(Stored(a, kPropOrphanedShare), -1) << "setting 64 off: the scheduled check passes the theme by";
  RunTask(22, a);
  EXPECT_EQ(Stored(a, kPropOrphanedShare), 1) << "a request for one article runs anyway";
  EXPECT_EQ(Stored(b, kPropOrphanedShare), -1) << "and touches only that article";
  // Type 23 is tried for the article and for the theme while this article still qualifies but has
  // no mark, so any marking by it would show.
  RunTask(23, b);
  RunTask(23);
  EXPECT_EQ(Stored(b, kPropOrphanedShare), -1) << "type 23 does nothing";
  RunTask(22);
  EXPECT_EQ(Stored(b, kPropOrphanedShare), 1) << "a request for the whole theme runs anyway";
  SetThemeSetting(64, 1);
  // The folder is restored first so that the run has something to change: the mark must go from 1
  // to 0. With the folder still binned it would stay 1 whether the check ran or not.
  Sql(Fmt(u"UPDATE Article SET ArtHidden=0 WHERE ArtID=%d", static_cast<int>(folder)));
  RunTask(22, -1, true);
  EXPECT_EQ(Stored(b, kPropOrphanedShare), 0) << "setting 64 on: the scheduled check runs";
}

// The setup matches the one that earns a mark, a shared article whose only holder is binned,
// except for the user's rights. The missing mark therefore comes from those rights alone.
TEST_F(ArticleTasksTest, AnArticleTheUserMayNotDeleteIsNoOrphan) {
  const long folder = MakeArticle(artFolder, u"Binned").ArtID;
  const long a = SharedWithOther(u"Theirs");
  FileIn(folder, a);
  MakeReadOnlyForMe(a);
  Sql(Fmt(u"UPDATE Article SET ArtHidden=2 WHERE ArtID=%d", static_cast<int>(folder)));
  RunTask(22, a);
  EXPECT_EQ(Stored(a, kPropOrphanedShare), -1);
}

// ---- Discussion marks ---------------------------------------------------------------------

TEST_F(ArticleTasksTest, ADiscussionMarkRequestForOneArticleOnlyLogsThatItCannot) {
  // The topic is the holder in the relation and the remark hangs below it. This is the pair the
  // theme run needs to find before it marks the topic.
  const long topic = MakeArticle(artTask, u"Topic").ArtID;
  const long comment = MakeArticle(artComment, u"Remark").ArtID;
  MArticleBase::CreateRelation(m.get(), topic, comment, relReferedBy, CString());
  // The text is compared byte for byte, with its spelling and both tabs, so a change to the task's
  // message must be made here too.
  const std::string line = "\tMarking Diskussion Topics doesn't work with article parameter\t";
  // Counts how often the line occurs in the log. Earlier runs may have written it too, so only the
  // difference between two counts means anything, and a log that does not exist yet counts as
  // zero.
  auto lines = [&] {
    const std::string path = AutoGroomLog().GetPath().ToUtf8();
    const std::string log = std::filesystem::exists(path) ? ReadFile(path) : std::string();
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };
  const size_t before = lines();
  RunTask(12, topic);
  EXPECT_EQ(lines(), before + 1);
  EXPECT_EQ(Stored(topic, kPropTopicMark), -1) << "nothing is marked";
  RunTask(12);
  EXPECT_EQ(Stored(topic, kPropTopicMark), 1) << "the run for the theme marks the topic";
  EXPECT_EQ(lines(), before + 1);
}

// ---- The full-text index -----------------------------------------------------------------

TEST(ReindexRules, AnIndexIsCleanedWhenItsRebuildDateIsMissingOrOld) {
  // Dates here are day counts whose fraction is the time of day, so .5 is noon. The fixed value
  // keeps the cases independent of the day the test runs.
  const double now = 46000.5;  // a fixed "now"
  // The rule takes the date as text, in the form the theme setting holds, so the cases pass
  // through the same formatting.
  auto text = [](double date) { return static_cast<CString>(CDateTime(date).Format()); };
  // Age counts in whole days and 14 is still accepted: 46000.5 - 14.2 = 45986.3 is not due, while
  // 46000.5 - 15.2 = 45985.3 is. The extra 0.2 keeps both clear of the day border, so precision
  // lost in the text cannot flip them. Text that is no date and the first day of 1970 count as no
  // rebuild, and a date in the future is not due.
  const struct {
    const char* what;
    CString rebuilt;
    bool due;
  } cases[] = {
      {"empty", CString(), true},
      {"not a date", CString(u"soon"), true},
      {"1970-01-01", text(25569.0), true},
      {"yesterday", text(now - 1), false},
      {"14 whole days ago", text(now - 14.2), false},
      {"15 whole days ago", text(now - 15.2), true},
      {"tomorrow", text(now + 1), false},
  };
  for (const auto& c : cases) EXPECT_EQ(ReindexTask::IsIndexCleanUpDue(c.rebuilt, now), c.due) << c.what;
}

// The last indexing is compared with two dates, and either one being later is enough. In the
// fourth case the article's change (46000) lies before the indexing (46001), but the document
// (46002) lies after it. A zero means that there is no such date.
TEST(ReindexRules, AnArticleIsIndexedAgainWhenItOrItsDocumentChangedSince) {
  const struct {
    const char* what;
    double indexed, changed, document;
    bool stale;
  } cases[] = {
      {"never indexed", 0, 46000, 0, true},
      {"indexed after its change", 46001, 46000, 0, false},
      {"changed after indexing", 46000, 46001, 0, true},
      {"document newer than the index", 46001, 46000, 46002, true},
      {"document older than the index", 46002, 46000, 46001, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ReindexTask::IsOutOfDate(c.indexed, c.changed, c.document), c.stale) << c.what;
}

TEST_F(ArticleTasksTest, TheReindexTaskIndexesStaleArticlesAndOnlyType4CleansTheIndex) {
  const long a = MakeArticle(artTask, u"Never indexed").ArtID;
  MThemeExPtr current = man.GetCurrentTheme();
  // Setting 42 holds the date of the last rebuild. Emptying it makes a cleaning due, so type 26
  // leaving it empty shows that this type does not clean even then.
  current->SetSetting(42, CString());
  RunTask(26);
  EXPECT_TRUE(man.GetCurrentTheme()->GetSetting(42).IsEmpty()) << "type 26 never cleans the index";
  const double first = Reread(a).GetValueD(propLastIndexed);
  // 25570 is the second day of 1970, so a missing date or one at the start of that year does not
  // pass as an indexing.
  EXPECT_TRUE(IsValidDate(first) && first > 25570) << first;

  RunTask(4);
  const CString rebuilt = man.GetCurrentTheme()->GetSetting(42);
  EXPECT_FALSE(rebuilt.IsEmpty()) << "type 4 cleans an index without a rebuild date";
  // The difference is in days, so 1.0 allows a full day. That proves a fresh rebuild without
  // relying on the precision of the stored text.
  EXPECT_LT(std::fabs(static_cast<double>(CDateTime(rebuilt.GetString())) - kel::OleNowLocal()), 1.0);
  // Equality is allowed because both runs can fall within the same tick of the clock.
  EXPECT_GE(Reread(a).GetValueD(propLastIndexed), first) << "and indexes everything again";

  // A theme that is not indexed in the background.
  SetThemeSetting(66, 1);
  // Made after the setting was changed, so no earlier run can have given it an indexing date.
  const long b = MakeArticle(artTask, u"Not indexed").ArtID;
  RunTask(26);
  EXPECT_FALSE(IsValidDate(Reread(b).GetValueD(propLastIndexed)) && Reread(b).GetValueD(propLastIndexed) > 25570);
}

TEST_F(ArticleTasksTest, ADocumentThatCannotBeReadDoesNotKeepTheRestOutOfTheIndex) {
  // The unreadable document is created before the intact article, so a pass in order of creation
  // meets the failure first and must carry on past it.
  MArticleEx broken(m.get());
  broken.ArtType = artDocument;
  broken.SetTitle(u"Lost");
  broken.SetDocLink(CString::FromUtf8(MakeFile("lost.txt", "soon gone")));
  broken.UpdateModDirtyRules();
  // The file goes only after the document was saved with its link; the database still names a file
  // that is not there.
  std::filesystem::remove(dataDir + "/lost.txt");
  const long after = MakeArticle(artTask, u"Indexed after it").ArtID;
  RunTask(26);
  EXPECT_GT(Reread(after).GetValueD(propLastIndexed), 25570);
  // The failure leaves no indexing date behind, and an article without one counts as out of date,
  // so a later run takes it up again.
  EXPECT_FALSE(Reread(broken.ArtID).GetValueD(propLastIndexed) > 25570) << "tried again next time";
}

// A document kept here alone (a local theme's) whose file was saved after its indexing,
// while no client watched it: the manager's task over the theme's changed documents
// makes the saved file its release, and the pass over the theme's index then reads it
// again (its change is after the last indexing): its new words are found. Before that,
// the index pass leaves it as it was.
TEST_F(ArticleTasksTest, ADocumentWhoseSavedFileBecameItsReleaseIsIndexedAgain) {
  // Gives the number of hits for a word, which makes the index visible from outside: 1 when the
  // document's current entry holds the word, 0 when it does not.
  auto found = [&](const char16_t* word) { return FoundByText(man, word); };
  MArticleEx doc(m.get());
  doc.ArtType = artDocument;
  doc.SetTitle(u"Notes");
  const std::string file = MakeFile("notes.txt", "anemone");
  doc.SetDocLink(CString::FromUtf8(file));
  doc.UpdateModDirtyRules();
  RunTask(4, doc.ArtID);
  ASSERT_EQ(found(u"anemone"), 1);

  kel::test::WriteFile(file, "begonia");
  // Both texts are seven bytes long, so the size does not give the change away. Moving the write
  // time five seconds ahead makes the file's date differ from that of the first version even where
  // clocks are coarse.
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
  RunTask(26);
  EXPECT_EQ(found(u"begonia"), 0) << "the release as it was: nothing to read";

  // The manager's task over the theme's changed documents, a while after the indexing
  // (a minute on: the dates of changes count in whole seconds), makes the saved file
  // the release; it stays unpublished.
  {
    // The value is in microseconds, so 60 * 1000000 is one minute. The clock is moved only inside
    // this block, and the change made here is dated clearly after the first indexing.
    kel::ScopedFixedClock later(kel::UtcNowMicros() + 60 * 1000000LL);
    RunTask(2);
  }
  MArticleEx saved = Reread(doc.ArtID);
  EXPECT_EQ(saved.GetSharedState(), shrNotPublished);
  EXPECT_EQ(CDocument(&saved).GetSize(), 7) << "the saved file's size";
  RunTask(26);
  EXPECT_EQ(found(u"begonia"), 1) << "read again";
  // Indexing again replaces the old entry instead of adding to it, so the earlier word no longer
  // leads to the document.
  EXPECT_EQ(found(u"anemone"), 0);
}

TEST_F(ArticleTasksTest, ReindexingAnEMailIndexesItsAttachedDocuments) {
  MArticleEx mail = MakeArticle(artEmail, u"Mail");
  MArticleEx attachment = MakeArticle(artDocument, u"Attached");
  // The attachment property is saved before the relation to the mail is made. The loose document
  // further down has neither and serves as the counterexample.
  attachment.PutValue(propAttachment, 1L);
  attachment.Update();
  MArticleBase::CreateRelation(m.get(), mail.ArtID, attachment.ArtID, relReferedBy, CString());
  const long loose = MakeArticle(artDocument, u"Loose").ArtID;
  // Only the mail is named in the request, so the attached document can be reached only by way of
  // the mail.
  RunTask(26, mail.ArtID);
  EXPECT_GT(Reread(mail.ArtID).GetValueD(propLastIndexed), 25570);
  EXPECT_GT(Reread(attachment.ArtID).GetValueD(propLastIndexed), 25570);
  EXPECT_FALSE(Reread(loose).GetValueD(propLastIndexed) > 25570) << "only what the request names";
}

// ---- URL titles --------------------------------------------------------------------------

TEST_F(ArticleTasksTest, AUrlTitledWithItsAddressGetsThePageTitleOthersAreLeftAlone) {
  // Every request gets the same page, so this title can reach an article only through a fetch.
  LoopbackHttpServer server([](const HttpRequest&, LoopbackServer::Connection& conn) {
    conn.Send(LoopbackHttpServer::Response(200, "<html><head><title>The Page</title></head></html>",
                                           "Content-Type: text/html\r\n"));
  });
  // The address is put into the article before Update2 saves it. The title comes from the caller
  // because its match with the address is what the task goes by.
  auto makeUrl = [&](const std::string& path, const CString& title) {
    MArticleEx art = MakeArticle(artURL, title);
    CURL(&art).SetURL(CString(kel::Utf8ToUtf16(server.Url(path))));
    art.Update2(autNoAutoSharing);
    SetCreator(art.ArtID, me);
    return art.ArtID;
  };
  // A title equal to the address counts as no title of its own, which makes this the one article
  // to be renamed.
  const long bare = makeUrl("/bare", CString(kel::Utf8ToUtf16(server.Url("/bare"))));
  const long named = makeUrl("/named", u"My own name");
  const long task = MakeArticle(artTask, u"Not a URL").ArtID;
  RunTask(1, task);
  EXPECT_EQ(Reread(task).ArtTitle.Get(), CString(u"Not a URL"));
  RunTask(1);
  EXPECT_EQ(Reread(bare).ArtTitle.Get(), CString(u"The Page"));
  EXPECT_EQ(Reread(named).ArtTitle.Get(), CString(u"My own name"));
  // The count covers both runs, so it also shows that the request for the plain task article
  // fetched nothing.
  ASSERT_EQ(server.Requests().size(), 1u) << "only the article titled with its address is fetched";
  EXPECT_EQ(server.Requests()[0].target, "/bare");
}

// ---- Documents put on hold ---------------------------------------------------------------

TEST_F(ArticleTasksTest, PublishedDocumentsWithLocalChangesGoOnHold) {
  // The digest is taken from the file as it stands and stored as that of the release, so the
  // document starts without local changes. Publishing is a second save, after the document itself
  // has been stored.
  auto publishedDoc = [&](const std::string& file) {
    MArticleEx doc(m.get());
    doc.ArtType = artDocument;
    doc.SetTitle(CString::FromUtf8(file));
    const std::string path = MakeFile(file, "released " + file);
    doc.SetDocLink(CString::FromUtf8(path));
    doc.GetDocInfo()->SetMD5Release(MManagerEx::CalcFileMD5(CString::FromUtf8(path)));
    doc.UpdateModDirtyRules();
    doc.ArtShareState = shrPublished;
    doc.Update();
    SetCreator(doc.ArtID, me);
    return doc.ArtID;
  };
  const long edited = publishedDoc("edited.txt");
  const long untouched = publishedDoc("untouched.txt");
  WriteFile(dataDir + "/edited.txt", "a local edit, longer than the released text");
  // An edit a minute later, as a person makes it: written within the same clock tick as the
  // released copy, the file's date would not have moved and its identity is not read again.
  namespace fs = std::filesystem;
  fs::last_write_time(dataDir + "/edited.txt", fs::last_write_time(dataDir + "/edited.txt") + std::chrono::minutes(1));
  RunTask(2);
  // The same task type leaves an unpublished document unpublished, as the saved-file test shows;
  // it is the published state together with the changed file that leads to the hold.
  EXPECT_EQ(Reread(edited).ArtShareState, shrOnHold);
  EXPECT_EQ(Reread(untouched).ArtShareState, shrPublished);
}

// ---- Smart copies ------------------------------------------------------------------------

TEST_F(ArticleTasksTest, PrivateCopiesOfDocumentsFollowTheirPrivateOriginals) {
  // Both copies are made while their originals are still alike, so what separates them later is
  // only the share type set on one original.
  auto copyOf = [&](const MArticleEx& source) {
    MArticleEx copy(m.get());
    CSmartCopyCol(source).New(copy);
    copy.Update2(autNoAutoSharing);
    return copy.ArtID;
  };
  MArticleEx privateSource = MakeArticle(artDocument, u"Private");
  MArticleEx sharedSource = MakeArticle(artDocument, u"Shared");
  const long followsPrivate = copyOf(privateSource);
  const long followsShared = copyOf(sharedSource);
  Sql(Fmt(u"UPDATE Article SET ArtShareType=10 WHERE ArtID=%d", static_cast<int>(sharedSource.ArtID)));
  // The titles are changed straight in the table, so no save of the originals can pass them on and
  // the copies can get them only from the task.
  Sql(Fmt(u"UPDATE Article SET ArtTitle='Edited' WHERE ArtID IN (%d,%d)", static_cast<int>(privateSource.ArtID),
          static_cast<int>(sharedSource.ArtID)));
  RunTask(27);
  EXPECT_EQ(Reread(followsPrivate).ArtTitle.Get(), CString(u"Edited"));
  EXPECT_EQ(Reread(followsShared).ArtTitle.Get(), CString(u"Shared")) << "the original is not private";

  // One copy asked for by itself.
  Sql(Fmt(u"UPDATE Article SET ArtTitle='Again' WHERE ArtID=%d", static_cast<int>(privateSource.ArtID)));
  // The request names the copy, not its original; the task finds the source from the copy.
  RunTask(27, followsPrivate);
  EXPECT_EQ(Reread(followsPrivate).ArtTitle.Get(), CString(u"Again"));
}

// ---- Browser favorites -------------------------------------------------------------------

constexpr char16_t kShellFolders[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

TEST_F(ArticleTasksTest, FavoritesComeIntoTheThemesFavoritesFolderOnlyWhenItHasOne) {
  // The folder holds one shortcut at the top and one in a subfolder, so the import has to descend
  // to find both.
  const std::string fav = NewTempDir("fav") + "/Favorites";
  kel::MakeDirs(fav + "/News");
  WriteFile(fav + "/Search.url", "[InternetShortcut]\r\nURL=https://search.example/\r\n");
  WriteFile(fav + "/News/Paper.url", "[InternetShortcut]\r\nURL=https://paper.example/\r\n");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
  const std::u16string value = CString::FromUtf8(fav).Str();
  // The size is in bytes and includes the terminating zero, with two bytes for each UTF-16 unit: a
  // path of 10 units gives (10 + 1) * 2 = 22.
  RegSetValueExW(key, u"Favorites", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * 2));
  RegCloseKey(key);

  // The checks compare with this count, so URL articles that exist already do not matter.
  const long urlsBefore = Articles(artURL);
  RunTask(11);
  EXPECT_EQ(Articles(artURL), urlsBefore) << "no favorites folder: nothing is made";

  MArticleEx target = MakeArticle(artFolder, u"Favorites");
  // The folder's title alone does not make it the target; it has to be registered as the theme's
  // special article for favorites.
  man.GetCurrentTheme()->SetSpecialArt(satUrlFavorFolder, target);
  RunTask(11);
  EXPECT_EQ(Articles(artURL), urlsBefore + 2);
  // Looks for the subfolder among the articles held by the target, where ArtID1 is the holder and
  // ArtID2 the held article. A News folder elsewhere in the theme would not count.
  const long news = Count(Fmt(u"SELECT Max(Article.ArtID) FROM Relation INNER JOIN Article ON "
                              u"Relation.ArtID2=Article.ArtID WHERE ArtID1=%d AND ArtTitle='News'",
                              static_cast<int>(target.ArtID)));
  EXPECT_GT(news, 0) << "the subfolder below the favorites folder";
  RunTask(11);
  EXPECT_EQ(Articles(artURL), urlsBefore + 2) << "a second run reuses what is there";

  // Favorites that cannot be opened: the task reports it and makes nothing.
  std::filesystem::remove_all(fav);
  // A plain file takes the folder's place, so the registered path still exists but cannot be
  // listed.
  WriteFile(fav, "a file, not a folder");
  const std::string log = AutoGroomLog().GetPath().ToUtf8();
  const size_t logSize = std::filesystem::exists(log) ? ReadFile(log).size() : 0;
  RunTask(11);
  EXPECT_EQ(Articles(artURL), urlsBefore + 2);
  // Only the text added by this run is examined, since the log may hold entries of earlier ones.
  // The failure must appear as the task's own report and not as an internal error.
  const std::string written = ReadFile(log).substr(logSize);
  EXPECT_NE(written.find("Favorites import\n"), std::string::npos) << written;
  EXPECT_EQ(written.find("Unexpected internal error"), std::string::npos) << written;
  // The value lives in the user's part of the registry and would otherwise still point later tests
  // to this folder.
  RegDeleteTreeW(HKEY_CURRENT_USER, kShellFolders);
}

}  // namespace
}  // namespace kel::test
