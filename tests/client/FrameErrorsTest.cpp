// What the frame does with the errors of its work: a user's request that fails shows
// why and leaves the frame as it was; work that goes on by itself logs the error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/client/ClientLogCapture.h"
#include "tests/client/ClientViewsFixture.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

class FrameErrorsTest : public ClientViewsFixture {
 protected:
  UINT CurrentView() {
    IViewContainerItem* view = Frame().GetMainView().GetCurrentViewPage();
    return view ? view->GetViewID() : 0;
  }
};

// An article asked to open (as from a notice of the background manager) that is gone
// says so; the frame keeps its page and opens no window.
TEST_F(FrameErrorsTest, AnArticleThatVanishedBeforeItOpensShowsWhyAndTheFrameStaysAsItWas) {
  const Articles a = OpenFixtureTheme();
  Pump();
  const UINT page = CurrentView();
  ASSERT_NE(page, 0u);
  const long deleted = Store(artComment, u"Gone soon");
  CString drop;
  drop.Format(u"DELETE FROM Article WHERE ArtID=%d", static_cast<int>(deleted));
  Sql(drop);
  struct Case {
    const char* name;
    long id;
  } cases[] = {{"deleted since", deleted}, {"never there", a.note + 100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.Clear();
    SendMessageW(Frame().m_hWnd, CMainFrame::kMsgOpenArticle, static_cast<WPARAM>(c.id), 0);
    Pump();
    const std::vector<kel::ui::RecordingMessageBoxService::Box> shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u) << "the user learns why nothing opened";
    EXPECT_EQ(shown[0].text, u"The requested object does not exist.");
    EXPECT_EQ(shown[0].type & MB_ICONMASK, MB_ICONINFORMATION);
    EXPECT_EQ(CurrentView(), page);
    EXPECT_EQ(GetActiveWindow(), Frame().m_hWnd) << "no article window";
  }
  // An article that is there opens as before: no box.
  boxes.Clear();
  SendMessageW(Frame().m_hWnd, CMainFrame::kMsgOpenArticle, static_cast<WPARAM>(a.task), 0);
  Pump();
  EXPECT_TRUE(boxes.Boxes().empty());
}

// The theme's layout stored as a theme is left: a refusing database is logged, not
// shown.
TEST_F(FrameErrorsTest, TheThemesLayoutThatCannotBeStoredIsLoggedAndNotShown) {
  OpenFixtureTheme();
  Pump();
  ClientLogCapture log;
  Trigger("CREATE TRIGGER RefuseLayout BEFORE INSERT ON Setting WHEN NEW.SetKey=71 BEGIN SELECT RAISE(ABORT, "
          "'refused'); END");
  Trigger("CREATE TRIGGER RefuseLayoutChange BEFORE UPDATE ON Setting WHEN NEW.SetKey=71 BEGIN SELECT "
          "RAISE(ABORT, 'refused'); END");
  boxes.Clear();
  Frame().SaveThemeLayout();
  EXPECT_TRUE(boxes.Boxes().empty());
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].rfind("Kelmir: storing the theme's layout: ", 0), 0u) << log.Lines()[0];

  Trigger("DROP TRIGGER RefuseLayout");
  Trigger("DROP TRIGGER RefuseLayoutChange");
  log.Lines().clear();
  Frame().SaveThemeLayout();
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_FALSE(man->GetCurrentTheme()->GetSetting(71).IsEmpty()) << "stored once the database takes it";
}

}  // namespace
}  // namespace kel::test
