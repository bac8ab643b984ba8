// The themes list over a real database: row content by theme type, the state image by
// sync state and age (on a fixed clock), theme icons, unread counts of each row's own
// theme, quick search after the dot, the themes query and printing.
#include <gtest/gtest.h>

#include <QImage>
#include <memory>

#include "kelmirshare/controls/lists/ThemesWnd.h"
#include "kelmirshare/datamanager/ArtPropValues.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/time/Clock.h"
#include "platform/ui/MessageBox.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Makes the protected quick-search match callable and sets the typed text directly, so no key
// messages or typing delays are involved.
class TestThemes : public CThemesWndBase {
 public:
  using CThemesWndBase::CThemesWndBase;
  using CThemesWndBase::FindQSTitel;
  void SetTyped(const CString& text) { m_qsText = text; }
};

struct RecordingReport : IThemesReport {
  bool hasTemplate = true;
  bool fail = false;
  std::vector<std::vector<long>> shown;
  bool HasTemplate() override { return hasTemplate; }
  void Show(const std::vector<long>& ids, MManagerEx&) override {
    // Thrown before anything is recorded, so shown counts just the reports that succeeded.
    if (fail) throw mySTL::Error(12000, u"The report could not be made.");
    shown.push_back(ids);
  }
};

// Each test writes its theme rows with Theme, then calls Make to build and fill the list, and
// looks rows up by theme id. The clock is fixed, so ages given as now minus some days do not
// depend on when the test runs.
class ThemesWnd : public ::testing::Test {
 protected:
  std::string path = NewDatabaseFile("themeswnd");
  MManagerEx man;
  HWND parent = nullptr;
  std::unique_ptr<TestThemes> list;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* oldBoxes = nullptr;
  // 2026-03-20 12:00 local
  const double now = 46101.5;

  void SetUp() override {
    oldBoxes = kel::ui::SetMessageBoxService(&boxes);
    int64_t local = 0;
    kel::OleToSeconds(now, &local);
    // The clock takes UTC in microseconds. Going from local time to UTC keeps it noon locally in
    // whatever time zone the test runs.
    kel::SetFixedClock(kel::LocalToUtcSeconds(local) * 1000000);
    man.Open(CString::FromUtf8(path));
    parent = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 700, 400, nullptr, nullptr, nullptr, nullptr);
    // Empties what is stored for page 33099, the one Make opens, so that an earlier run cannot
    // shape the list.
    WriteAppString(u"Views", u"33099", u"");
  }
  void TearDown() override {
    // The list is a child of parent and reads from man, so it goes before both.
    list.reset();
    DestroyWindow(parent);
    kel::ResetClock();
    kel::ui::SetMessageBoxService(oldBoxes);
  }
  kel::dao::Database& Db() { return *man.GetDatabase()->GetDatabase(); }
  // Writes the row by SQL, which lets a test set a sync state and age directly. The title is the
  // name with "T " before it.
  long Theme(const CString& name, int type, int dirty = 0, double lastSync = 0, const CString& icon = CString()) {
    long id = AddThemeRow(Db(), name);
    CString sql;
    sql.Format(u"UPDATE Themes SET Type=%d, Dirty=%d, Icon='%s', Title='T %s' WHERE ThemeID=%d", type, dirty,
               icon.GetString(), name.GetString(), static_cast<int>(id));
    Db().Execute(sql);
    // With 0 the last sync is left as the new row has it. Six decimals of a day keep the time to
    // about a tenth of a second.
    if (lastSync > 0) {
      sql.Format(u"UPDATE Themes SET LastSync=%.6f WHERE ThemeID=%d", lastSync, static_cast<int>(id));
      Db().Execute(sql);
    }
    return id;
  }
  // Leaves the manager logged in to this theme, so a test that needs another current theme has to
  // log in afterwards.
  void UnreadTasks(long theme, int n) {
    man.Login(theme, false);
    for (int i = 0; i < n; ++i) {
      MArticleExPtr task = man.GetArticles(queryTasks)->New();
      task->SetTitleUser(u"New");
      task->Update();
      task->PutValue(propUnread, 1L);
      task->Update();
    }
  }
  // A second call replaces the list, which ends references returned earlier; take what you need
  // from the old list first, as the query test does with its count.
  TestThemes& Make(const CString& findXml = CString()) {
    list = std::make_unique<TestThemes>(&man);
    RECT rc{0, 0, 660, 360};
    EXPECT_TRUE(list->Create(parent, rc, nullptr, WS_CHILD | WS_VISIBLE, 0, 78U));
    MPageParms parms(33099);
    if (!findXml.IsEmpty()) parms[u"FindXML"] = findXml;
    list->Open(parms);
    list->FillRows();
    // The list fills in portions: the message is sent until it answers 0, so that all cells are
    // ready without a message loop.
    while (SendMessageW(list->m_hWnd, kMsgListPump, 0, 0) != 0) {
    }
    return *list;
  }
  // Gives -1 for a theme the list does not show.
  int Row(long themeId) { return list->FindItemByData(themeId); }
  CMLImage Image(long themeId, int column) {
    CMLImage image;
    // Takes the first image of the cell; a cell without one yields a default image, for which
    // IsEmpty is true.
    if (auto* cell = list->GetImages(Row(themeId), column); cell && !cell->empty()) image = cell->front();
    return image;
  }
};

TEST_F(ThemesWnd, RowsShowNameTitleAndSharingByType) {
  struct Case {
    const char16_t* name;
    int type;
    int image;
    int tip;
  };
  // The combined flags show which one wins: local before read-only (34), read-only before mobility
  // (48), mobility before role admin (36). Admin alone gives 58 and a shared theme 35. The tips
  // are numbered in a different order from this.
  const Case cases[] = {
      {u"Local", stLocal | stReadOnly, 34, 0}, {u"ReadOnly", stReadOnly | stMobility, 48, 1},
      {u"Mobile", stMobility | stIsRoleAdmin, 36, 2}, {u"Admin", stIsRoleAdmin, 58, 4}, {u"Shared", stGlobal, 35, 3},
  };
  std::vector<long> ids;
  for (const Case& c : cases) ids.push_back(Theme(c.name, c.type));
  TestThemes& l = Make();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int row = Row(ids[i]);
    ASSERT_GE(row, 0) << CString(cases[i].name).ToUtf8();
    EXPECT_EQ(l.GetItemText(row), CString(cases[i].name));
    EXPECT_EQ(l.GetItemValue(row, l.GetNameColumn()), CString(cases[i].name));
    EXPECT_EQ(l.GetItemValue(row, l.GetTitleColumn()), CString(u"T ") + cases[i].name);
    CMLImage sharing = Image(ids[i], l.GetSharingColumn());
    EXPECT_EQ(sharing.m_image, cases[i].image) << CString(cases[i].name).ToUtf8();
    EXPECT_EQ(sharing.m_text, CStringResArray(2163)[cases[i].tip]);
  }
}

TEST_F(ThemesWnd, StateImageBySyncNeedAndAgeElseTheThemeIcon) {
  // The comma in the file name is deliberate: the quotes have to keep it from being taken for the
  // one before the icon index.
  const CString iconFile = CString::FromUtf8(NewTempDir("icons") + "/t,1.png");
  QImage pixels(16, 16, QImage::Format_ARGB32);
  pixels.fill(Qt::red);
  ASSERT_TRUE(pixels.save(QString::fromStdU16String(std::u16string(iconFile.GetString()))));
  const CString icon = u"\"" + iconFile + u"\",0";

  // The need to sync comes first, then an age above 7 days: 8 days gives the old image, exactly 7
  // does not. Mobility and local themes get neither, though one is 30 days old and the other
  // marked dirty, so they fall back to the theme's icon.
  long dirty = Theme(u"Dirty", stGlobal, 1, now - 1, icon);
  long old = Theme(u"Old", stGlobal, 0, now - 8, icon);
  long week = Theme(u"Week", stGlobal, 0, now - 7, icon);
  long mobile = Theme(u"Mobile", stMobility, 0, now - 30, icon);
  long local = Theme(u"Local", stLocal, 1, 0, icon);
  long noIcon = Theme(u"NoIcon", stGlobal, 0, now - 1, u"/no/such/file.ico,0");
  TestThemes& l = Make();
  const int img = l.GetImgColumn();
  ASSERT_GE(img, 0);
  EXPECT_EQ(Image(dirty, img).m_image, 65);
  EXPECT_EQ(Image(dirty, img).m_text, CStringResArray(2071)[0]);
  EXPECT_EQ(Image(old, img).m_image, 50) << "synced 8 days ago";
  EXPECT_EQ(Image(old, img).m_text, CStringResArray(2071)[1]);
  for (long id : {week, mobile, local}) {
    CMLImage image = Image(id, img);
    // The image list has to be checked too, as an index means something different in the list of
    // theme icons than among the state images.
    EXPECT_EQ(image.m_imageList, l.GetThemeIconsList()) << id << ": exactly 7 days, mobility, local";
    EXPECT_GE(image.m_image, 0);
  }
  EXPECT_EQ(Image(week, img).m_image, Image(local, img).m_image) << "one icon per icon text";
  EXPECT_TRUE(Image(noIcon, img).IsEmpty()) << "an icon that cannot be found leaves the cell empty";
  EXPECT_EQ(l.GetItemValue(Row(old), l.GetLastSyncColumn()).IsEmpty(), false);
}

TEST_F(ThemesWnd, UnreadCountsAreThoseOfEachRowsTheme) {
  long a = Theme(u"A", stGlobal, 0, now);
  long b = Theme(u"B", stGlobal, 0, now);
  long c = Theme(u"C", stLocal);
  UnreadTasks(a, 2);
  UnreadTasks(c, 1);
  // Counts taken from the current theme by mistake would leave all rows empty, as B has no unread
  // items.
  man.Login(b, false);  // the manager's current theme has none
  TestThemes& l = Make();
  const int col = l.GetUnreadColumn();
  EXPECT_EQ(l.GetItemValue(Row(a), col), CString(u"2"));
  EXPECT_EQ(l.GetItemValue(Row(b), col), CString()) << "no count below 1";
  EXPECT_EQ(l.GetItemValue(Row(c), col), CString(u"1"));
  EXPECT_TRUE(Image(a, col).IsEmpty()) << "no internal messages";
}

TEST_F(ThemesWnd, QuickSearchMatchesThePrefixOrTheTextAfterTheFirstDot) {
  TestThemes& l = Make();
  struct Case {
    const char16_t* typed;
    const char16_t* name;
    bool match;
  };
  // Upper and lower case are equal, and just the first dot counts: "y.x.abc" leaves "x.abc", which
  // does not begin with "abc". The whole name is tried as well, so "x.a" finds "x.abc", while
  // "xabc" has no dot and fails.
  const Case cases[] = {
      {u"abc", u"x.abcd", true}, {u"abc", u"x.ab", false}, {u"ABC", u"abcde", true},
      {u"abc", u"y.x.abc", false}, {u"x.a", u"x.abc", true}, {u"abc", u"xabc", false},
  };
  for (const Case& c : cases) {
    l.SetTyped(c.typed);
    EXPECT_EQ(l.FindQSTitel(c.name), c.match) << CString(c.typed).ToUtf8() << " in " << CString(c.name).ToUtf8();
  }
}

TEST_F(ThemesWnd, EmptyFindXMLShowsAllThemesAndAQueryShowsItsThemes) {
  long a = Theme(u"Alpha", stGlobal, 1, now);
  long b = Theme(u"Beta", stGlobal, 0, now);
  TestThemes& all = Make();
  EXPECT_TRUE(all.GetSort().IsSort());
  EXPECT_GE(Row(a), 0);
  EXPECT_GE(Row(b), 0);
  // Saved now, because the next Make destroys this list.
  const int count = all.GetItemCount();
  // SyncNeed 0 keeps Beta and drops Alpha, which was made dirty. The FindXMLSort mark is where the
  // list puts its sort, so the rows come sorted from the query.
  TestThemes& some = Make(u"<KelmirFind><Version>1</Version><Themes><SyncNeed>0</SyncNeed><?FindXMLSort?></Themes></KelmirFind>");
  EXPECT_LT(some.GetItemCount(), count);
  EXPECT_TRUE(some.IsSortedQuery()) << "the sort went into the query";
  EXPECT_EQ(Row(a), -1);
  EXPECT_GE(Row(b), 0);
}

TEST_F(ThemesWnd, PrintHandsTheShownThemesToTheReportAndShowsItsErrors) {
  long a = Theme(u"Alpha", stLocal);
  TestThemes& l = Make();
  RecordingReport report;
  // The report is set for the class and not for one list, so it is taken back at the end, before
  // the local report object goes.
  CThemesWndBase::SetReport(&report);
  SendMessageW(l.m_hWnd, WM_COMMAND, CThemesWndBase::ID_PRINT, 0);
  ASSERT_EQ(report.shown.size(), 1u);
  std::vector<long> ids;
  l.GetAllItems(ids);
  EXPECT_EQ(report.shown[0], ids);
  EXPECT_NE(std::find(ids.begin(), ids.end(), a), ids.end());
  report.hasTemplate = false;
  l.Print();
  EXPECT_EQ(report.shown.size(), 1u) << "no template, no report";
  report.hasTemplate = true;
  report.fail = true;
  l.Print();
  // Exactly one box also shows that the run without a template stayed silent.
  ASSERT_EQ(boxes.Boxes().size(), 1u) << "a failed report is shown, not swallowed";
  EXPECT_NE(boxes.Boxes()[0].text.find(u"could not be made"), std::u16string::npos);
  CThemesWndBase::SetReport(nullptr);
}

}  // namespace
}  // namespace kel::test
