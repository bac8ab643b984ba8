// The background manager's frame as it shows: the menu as a command bar, the toolbar,
// the themes list over three themes and the status bar, against the golden PNG
// tests/fixtures/ui/goldens/manager_frame.png (KELMIR_UPDATE_GOLDENS=1 writes it).
#include <gtest/gtest.h>

#include "kelmirshare/foundation/AppSettings.h"

#include <QImage>
#include <memory>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "platform/time/Clock.h"
#include "quandel/ManagerFrameWnd.h"
#include "quandel/ManagerProgram.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

TEST(ManagerFrameGolden, FrameWithItsBarsAndTheThemesList) {
  // 2026-03-20 12:00 local: the state images depend on the themes' ages.
  int64_t local = 0;
  kel::OleToSeconds(46101.5, &local);
  kel::SetFixedClock(kel::LocalToUtcSeconds(local) * 1000000);
  ASSERT_TRUE(CreateManager());
  // A database of its own: themes that earlier tests of this process left in the
  // default one do not show.
  GetManager()->Open(CString::FromUtf8(kel::test::NewDatabaseFile("managerframegolden")));
  kel::dao::Database& db = *GetManager()->GetDatabase()->GetDatabase();
  const struct {
    const char16_t* name;
    int type;
    double lastSync;
  } themes[] = {{u"Projects", 0, 46101.0}, {u"Recipes", 1, 0}, {u"Team", 8, 46090.0}};
  for (const auto& t : themes) {
    long id = kel::test::AddThemeRow(db, t.name);
    CString sql;
    sql.Format(u"UPDATE Themes SET Type=%d, Title='%s', LastSync=%.6f WHERE ThemeID=%d", t.type, t.name, t.lastSync,
               static_cast<int>(id));
    db.Execute(sql);
  }

  // The frame's stored layout of earlier tests in this process does not count.
  for (const char16_t* value : {u"QuandelBarSettings", u"QuandelSplitter2", u"QuandelRightSplitter"})
    DeleteAppKey(u"Initial", value);
  auto frame = std::make_unique<CManagerFrame>();
  ASSERT_NE(frame->CreateFrame(), nullptr);
  MoveWindow(frame->m_hWnd, 0, 0, 640, 400, FALSE);
  ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
  SetFocus(nullptr);
  while (HWND list = frame->GetViewContainer().GetCurrentViewWnd())
    if (SendMessageW(list, kMsgListPump, 0, 0) == 0) break;
  kel::test::ExpectMatchesGolden(kel::test::GrabWindow(frame->m_hWnd), "goldens/manager_frame.png");
  DestroyWindow(frame->m_hWnd);
  frame.reset();
  ReleaseManager();
  kel::ResetClock();
}

}  // namespace
