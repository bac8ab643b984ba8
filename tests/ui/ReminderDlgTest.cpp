// The reminder dialog's window over a real database: due reminders listed with the
// first selected and its text shown, snooze with its distance kept for next time,
// an invalid distance that changes nothing, dismiss all only when confirmed, a
// completed task re-checked away, and the window gone (the thread told) once empty.
#include <gtest/gtest.h>

#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/DateTime.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/ImageList.h"
#include "platform/shell/ShellInfo.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"
#include "quandel/ManagerFrame.h"
#include "quandel/ManagerFrameWnd.h"
#include "quandel/ManagerProgram.h"
#include "quandel/ReminderDlg.h"
#include "quandel/ReminderThread.h"
#include "tests/datamanager/ArticleTestUtil.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/ui/ReminderDlgFixture.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// An icon drawn on white, pixel by pixel.
std::vector<COLORREF> ReminderIconPixels(HICON icon) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP canvas = CreateCompatibleBitmap(dc, 32, 32);
  HGDIOBJ old = SelectObject(dc, canvas);
  RECT all{0, 0, 32, 32};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DrawIconEx(dc, 0, 0, icon, 32, 32, 0, nullptr, DI_NORMAL);
  std::vector<COLORREF> pixels;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) pixels.push_back(GetPixel(dc, x, y));
  SelectObject(dc, old);
  DeleteObject(canvas);
  DeleteDC(dc);
  return pixels;
}

using ReminderDlgTest = ReminderDlgFixture;

TEST_F(ReminderDlgTest, DueRemindersAreListedWithTheFirstSelectedAndItsTextShown) {
  const long a = Task(u"Report", u"Write the <b>report</b> &amp; send it");
  const long b = Task(u"Call", u"Call Ann");
  Open(a, b);
  dialog->RefreshItem(theme, a);
  EXPECT_EQ(Rows(), 2) << "a refreshed reminder keeps its one row";
  EXPECT_EQ(Text(CReminderDlg::kTitle), u"Report");
  // The stored text is HTML: shown as such in the read-only view, not as its markup.
  ASSERT_NE(dialog->TextView(), nullptr);
  EXPECT_TRUE(IsWindowVisible(dialog->TextView()->m_hWnd));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog->m_hWnd, CReminderDlg::kText)));
  EXPECT_EQ(dialog->TextView()->GetPlainText().Trim(), CString(u"Write the report & send it"));
  // A task shows image 0 of the big list images.
  auto shown = reinterpret_cast<HICON>(SendDlgItemMessageW(dialog->m_hWnd, CReminderDlg::kIcon, STM_GETICON, 0, 0));
  ASSERT_NE(shown, nullptr);
  HICON task = ImageList_GetIcon(KelmirGUIPrimitives::GetImlListViewBig(), 0, 0);
  EXPECT_EQ(ReminderIconPixels(shown), ReminderIconPixels(task));
  DestroyIcon(task);
}

TEST_F(ReminderDlgTest, SnoozeMovesTheReminderAndTheLastRowClosesTheDialog) {
  const long a = Task(u"Report", u"");
  const long b = Task(u"Call", u"");
  Open(a, b);
  SetDlgItemTextW(dialog->m_hWnd, CReminderDlg::kSnooze, u"15");
  const double before = CDateTime();
  Press(1);
  EXPECT_EQ(Rows(), 1);
  EXPECT_NEAR(Reminder(a), before + 15.0 / 1440, 1.0 / 1440 / 2);
  ReminderThread::TakeRequests();
  Press(1);
  EXPECT_EQ(Rows(), 1) << "no row selected: nothing snoozed";
  WTL::CListViewCtrl(Item(CReminderDlg::kList)).SelectItem(0);
  Press(1);
  EXPECT_FALSE(dialog->IsOpen()) << "the last row closed the dialog";
  EXPECT_TRUE(DialogClosedQueued()) << "the reminders thread heard it";
  EXPECT_EQ(ReadAppLong(u"Options", u"ReminderSnooze", 0), 15);
  EXPECT_NEAR(Reminder(b), before + 15.0 / 1440, 1.0 / 1440 / 2);
}

TEST_F(ReminderDlgTest, AnInvalidDistanceAndARefusedDismissAllChangeNothing) {
  const long a = Task(u"Report", u"");
  const long b = Task(u"Call", u"");
  Open(a, b);
  const double reminder = Reminder(a);
  SetDlgItemTextW(dialog->m_hWnd, CReminderDlg::kSnooze, u"soon");
  Press(1);
  Press(6);
  EXPECT_EQ(Rows(), 2);
  EXPECT_DOUBLE_EQ(Reminder(a), reminder);
  EXPECT_FALSE(boxes.Boxes().empty()) << "the distance box says why";
  boxes.QueueWarningAnswer({IDNO, false});
  Press(2);
  EXPECT_EQ(Rows(), 2);
  boxes.QueueWarningAnswer({IDYES, false});
  Press(2);
  EXPECT_FALSE(dialog->IsOpen());
  EXPECT_EQ(Reminder(a), 0.0);
  EXPECT_EQ(Reminder(b), 0.0);
}

TEST_F(ReminderDlgTest, ATaskCompletedElsewhereLeavesTheList) {
  const long a = Task(u"Report", u"");
  const long b = Task(u"Call", u"");
  Open(a, b);
  {
    MArticleEx art(m.get(), a);
    CTask(&art).SetStatus(tskCompleted);
    art.Update();
  }
  dialog->RemoveArticle(theme, a);
  EXPECT_EQ(Rows(), 1);
  dialog->RemoveItem(theme, b);
  EXPECT_FALSE(dialog->IsOpen());
}

}  // namespace
}  // namespace kel::test
