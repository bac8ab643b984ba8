// The modal progress dialog of a worker thread (template 233 of SarvineRes): the
// worker's texts and steps reach its controls, Cancel only asks, and the dialog closes
// itself once the worker has ended.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMovie>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "kelmirshare/controls/progress/ProgressWnd.h"
#include "kelmirshare/services/ProgressThread.h"
#include "platform/qtui/Presenter.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/MoreCtrls.h"

namespace {

// The static handle makes the library load once, on the first call. The fixture also passes this
// function itself as the dialog instance source, so its signature has to keep matching that type.
HINSTANCE SarvineRes() {
  static HMODULE res = LoadLibraryW(u"SarvineRes.dll");
  return res;
}

// Reports, counts two steps, then waits until it is cancelled or released.
class Worker : public CProgressThread {
 public:
  void Process() override {
    SetTiltle(u"Copying the theme");
    ShowInfo(u"Copying 3 files");
    if (CProgressWnd* wnd = ProgressWnd()) {
      // A range of 4 with two steps should leave the bar at position 2, neither empty nor full.
      wnd->BeginProgress(4);
      wnd->NextProgress();
      wnd->NextProgress();
    }
    // Set only after the texts and steps have been issued. The GUI thread waits for this flag
    // before it reads the controls.
    reported = true;
    while (!IsCanceled() && !release) Sleep(5);
    // Records which condition ended the wait: true after a cancel, false after a plain release.
    sawCancel = IsCanceled();
  }
  // These flags are atomic because the GUI thread reads or sets them while Process is still
  // running.
  std::atomic<bool> reported{false};
  std::atomic<bool> release{false};
  std::atomic<bool> sawCancel{false};
};

std::u16string ProgressTextOf(HWND hwnd) {
  char16_t buf[256] = {};
  GetWindowTextW(hwnd, buf, 256);
  return buf;
}

// Makes the dialog templates come from SarvineRes for the length of a test and puts the previous
// source back afterwards.
class ProgressWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(SarvineRes(), nullptr);
    previous_ = ATL::GetDialogInstanceSource();
    ATL::SetDialogInstanceSource(&SarvineRes);
  }
  void TearDown() override { ATL::SetDialogInstanceSource(previous_); }
  // Runs check on the GUI thread every 10 ms while the dialog runs, until it answers true.
  void WhileRunning(std::function<bool()> check) {
    // The timer lives on the heap because it must outlast this method. It goes through
    // deleteLater, since it cannot be destroyed inside its own signal. The references captured by
    // check belong to the test body, which stays in DoModal meanwhile.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, check] {
      if (check()) {
        timer->stop();
        timer->deleteLater();
      }
    });
    timer->start(10);
  }
  ATL::DialogInstanceSource previous_ = nullptr;
};

TEST_F(ProgressWndTest, TheWorkersTextsAndStepsShowAndCancelOnlyAsksTheWorker) {
  Worker worker;
  CProgressWnd wnd(worker, -1);
  std::u16string title, text;
  LRESULT position = -1;
  bool barShown = false, playing = false, movieValid = false, cancelDisabled = false;
  int stage = 0;
  WhileRunning([&] {
    HWND dialog = wnd.m_hWnd;
    // The window handle is null until the dialog has been created, and the controls mean nothing
    // before the worker has reported. Until both hold, the check simply runs again on the next
    // tick.
    if (!dialog || !worker.reported) return false;
    // The counter confines the readings and the Cancel click to one tick. The next tick on which
    // the dialog is still up ends the polling.
    if (stage++ == 0) {
      title = ProgressTextOf(dialog);
      text = ProgressTextOf(GetDlgItem(dialog, CProgressWnd::kTextControl));
      HWND bar = GetDlgItem(dialog, CProgressWnd::kProgressControl);
      position = SendMessageW(bar, PBM_GETPOS, 0, 0);
      barShown = IsWindowVisible(bar);
      HWND animation = GetDlgItem(dialog, CProgressWnd::kAnimationControl);
      playing = SendMessageW(animation, ACM_ISPLAYING, 0, 0) != 0;
      auto* label = dynamic_cast<QLabel*>(kel::qtui::WidgetOf(animation));
      movieValid = label && label->movie() && label->movie()->isValid() && label->movie()->frameCount() == 8;
      // The click is sent, not posted, so its handler has finished before the next line looks at
      // the button.
      SendDlgItemMessageW(dialog, IDCANCEL, BM_CLICK, 0, 0);
      cancelDisabled = !IsWindowEnabled(GetDlgItem(dialog, IDCANCEL));
      return false;
    }
    return true;
  });
  // Blocks until the dialog closes, which is why the polling is started first. The result is 0
  // after a cancel as well as after a normal end.
  EXPECT_EQ(wnd.DoModal(nullptr), 0);
  EXPECT_EQ(title, u"Copying the theme");
  EXPECT_EQ(text, u"Copying 3 files");
  EXPECT_EQ(position, 2);
  EXPECT_TRUE(barShown);
  EXPECT_TRUE(playing);
  EXPECT_TRUE(movieValid);
  EXPECT_TRUE(cancelDisabled);
  // release was never set, so only the cancel request could have ended the worker's loop.
  EXPECT_TRUE(worker.sawCancel);
  EXPECT_EQ(worker.ProgressWnd(), nullptr);
}

TEST_F(ProgressWndTest, TheDialogClosesItselfWhenTheWorkerEnds) {
  Worker worker;
  CProgressWnd wnd(worker, -1);
  std::u16string templateTitle;
  WhileRunning([&] {
    HWND dialog = wnd.m_hWnd;
    if (!dialog) return false;
    templateTitle = ProgressTextOf(dialog);
    // This check does not wait for the worker's report, so the title just read may come from the
    // template or from the worker. Only its not being empty is tested.
    worker.release = true;
    return true;
  });
  EXPECT_EQ(wnd.DoModal(nullptr), 0);
  // The loop ended through release and not through Cancel, so the dialog closed without anyone
  // pressing a button.
  EXPECT_FALSE(worker.sawCancel);
  EXPECT_FALSE(worker.IsThreadPresent(0));
  EXPECT_FALSE(templateTitle.empty());
}

}  // namespace
