// The re-index command: the theme's full-text index emptied and filled again from every
// article behind the progress window, each step in "ReIndex.log"; a cancelled run
// leaves an index that holds exactly the articles stamped as indexed, the rest waiting
// for the background refresh.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>
#include <set>
#include <sstream>

#include "client/transfer/ReIndex.h"
#include "kelmirshare/controls/progress/ProgressWnd.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/paths/PathText.h"
#include "platform/ui/MessageBox.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Drives the re-index command on a test theme and judges the outcome from three sides: the lines
// of the log file, what a full-text search finds, and the index stamp on the articles. A test sets
// up its articles, calls Relog, runs ReIndex and only then reads the results, since the helpers
// look at what the run left behind. The search and stamp helpers go through the inherited man, so
// both views can be compared as sets of article IDs.
class ReIndexTest : public ManLightTestBase {
 protected:
  std::vector<std::string> LogLines() {
    std::istringstream in(ReadFile(MakeMyKelmirPath(u"ReIndex.log").ToUtf8()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Returns a set, so the order of the hits does not matter and an article hit twice counts once;
  // no hit gives an empty set.
  std::set<long> Found(const char16_t* word) {
    CXMLQueryBuild query(u"Articles");
    query.WriteElement(u"Text", word);
    std::set<long> ids;
    for (MArticleEnumPtr hits = man.FindXMLArtRes(query); hits->MoveNext();) ids.insert(hits->GetCurrent()->GetID());
    return ids;
  }
  // The comparison is strict: a stamp of exactly 25570 or less counts as not indexed.
  bool Stamped(long id) { return MArticleEx(&man, id).GetValueD(propLastIndexed) > 25570; }
  // The local smart pointer keeps its hold on the theme for the whole call, which itself gets only
  // the raw pointer.
  void ReIndex() {
    MThemeExPtr current = man.GetCurrentTheme();
    ReIndexWithProgress(current.get());
  }
  std::string Title() {
    CString title;
    title.Format(CStringResource(CReIndexThread::kTitle).GetString(), man.GetCurrentTheme()->Name.GetString());
    return title.ToUtf8();
  }

  // Must stay declared before useBoxes, which takes its address: members are destroyed in reverse
  // order, so the recorder outlives the object pointing to it.
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
};

TEST_F(ReIndexTest, EveryArticleIsIndexedAfreshAndEachStepIsLogged) {
  const long alpha = MakeArticle(artTask, u"Alpha", 0, u"feed the walrus").GetID();
  const long beta = MakeArticle(artComment, u"Beta", 0, u"an oldword").GetID();
  // Puts "oldword" into the index before the run; without it the later search for that word would
  // come back empty even if nothing had been cleaned.
  MArticleEx(&man, beta).BuildSearchIndex();
  // Changed behind the index's back: the old word must go.
  Sql(Fmt(u"UPDATE Article SET ArtText='a newword' WHERE ArtID=%d", static_cast<int>(beta)));
  const long doc = LinkDocument(CString::FromUtf8(MakeFile("report.txt", "the narwhal report")));
  const long lost = LinkDocument(CString::FromUtf8(MakeFile("lost.txt", "gone soon")));
  // The article stays while its file is gone, which gives the run one item that has to fail.
  std::filesystem::remove(dataDir + "/lost.txt");
  man.MManager::GetCurrentTheme()->CloseZDIndexer();
  Relog();

  ReIndex();
  const std::vector<std::string> lines = LogLines();
  // Five opening lines, one for each of the four articles, and the closing line. It is an ASSERT
  // because the iterator arithmetic below needs at least six lines.
  ASSERT_EQ(lines.size(), 5u + 4u + 1u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
            (std::vector<std::string>{"Start re-index:", Title(), "Login -> done", "CleanSearchIndex -> done",
                                      "GetArtEnum -> done"}));
  EXPECT_EQ(lines.back(), "Re-Indexing completed");
  // A set, as the order in which the articles are indexed is not part of what is checked.
  std::set<std::string> middle(lines.begin() + 5, lines.end() - 1);
  EXPECT_EQ(middle.count("Indexing Alpha done"), 1u);
  EXPECT_EQ(middle.count("Indexing doc done"), 1u);
  EXPECT_EQ(std::count_if(middle.begin(), middle.end(), [](const std::string& l) { return l.find("failed") != l.npos; }),
            1) << "the lost file fails its line, the run goes on";

  EXPECT_EQ(Found(u"walrus"), std::set<long>{alpha});
  // "narwhal" stands only in the linked file, so this hit shows that the file's content was read,
  // not just the article's own text.
  EXPECT_EQ(Found(u"narwhal"), std::set<long>{doc});
  EXPECT_EQ(Found(u"newword"), std::set<long>{beta});
  EXPECT_TRUE(Found(u"oldword").empty()) << "the index was emptied first";
  EXPECT_TRUE(Stamped(alpha) && Stamped(beta) && Stamped(doc));
  EXPECT_FALSE(Stamped(lost)) << "left for the background refresh";
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ReIndexTest, AThemeWithoutArticlesLogsTheStepsAndCompletes) {
  Sql(Fmt(u"DELETE FROM Article WHERE ArtTheme=%d", static_cast<int>(theme)));
  Relog();
  ReIndex();
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"Start re-index:", Title(), "Login -> done", "CleanSearchIndex -> done",
                                                  "GetArtEnum -> done", "Re-Indexing completed"}));
}

TEST_F(ReIndexTest, ACancelledRunLeavesAnIndexOfExactlyTheStampedArticles) {
  std::vector<long> ids;
  // All the tasks share the word "common", so one search returns every task that reached the
  // index, and their names begin with the "Task " that the timer looks for.
  for (int i = 0; i < 400; ++i) ids.push_back(MakeArticle(artTask, Fmt(u"Task %d", i), 0, u"common ground").GetID());
  Relog();
  // Cancel once the window shows the articles going in.
  auto* timer = new QTimer;
  // Has to be connected and started before ReIndex, which returns only when the run is over; the
  // ticks arrive while the progress window is up.
  QObject::connect(timer, &QTimer::timeout, [timer] {
    HWND window = GetActiveWindow();
    char16_t text[200] = {};
    if (window) GetDlgItemTextW(window, CProgressWnd::kTextControl, text, 200);
    // With no active window the buffer stays zeroed and the test fails, so the next tick tries
    // again; "Task 17" gives "Task " and goes on to cancel.
    if (CString(text).Left(5) != u"Task ") return;
    SendMessageW(window, WM_COMMAND, IDCANCEL, 0);
    timer->stop();
    timer->deleteLater();
  });
  timer->start(5);
  ReIndex();
  const std::vector<std::string> lines = LogLines();
  // More than the five opening lines means the cancel came after the article loop had begun to
  // log.
  ASSERT_GT(lines.size(), 5u);
  EXPECT_NE(lines.back(), "Re-Indexing completed");
  std::set<long> stamped;
  for (long id : ids)
    if (Stamped(id)) stamped.insert(id);
  EXPECT_LT(stamped.size(), ids.size());
  EXPECT_EQ(Found(u"common"), stamped) << "the index holds what is stamped, nothing half written";
  // Counts the whole theme and not just the tasks made here: with 400 articles and 150 stamped,
  // 250 are waiting.
  const long waiting = Count(Fmt(u"SELECT Count(*) FROM Article WHERE ArtTheme=%d", static_cast<int>(theme))) -
                       static_cast<long>(stamped.size());
  EXPECT_GT(waiting, 0);
  long stale = 0;
  for (MArticleEnumPtr e = CVyxManLight::ExecQuery(man, qcdNeedZDRebuild, queryDefault); e->MoveNext();) ++stale;
  EXPECT_EQ(stale, waiting) << "the rest is what the background refresh picks up";
}

}  // namespace
}  // namespace kel::test
