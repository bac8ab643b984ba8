// The reminder dialog over a real database: due tasks made in the article fixture's
// theme, the dialog made (its window opened by Open), its rows, texts and buttons, and
// the message boxes recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/foundation/DateTime.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/CommCtrl.h"
#include "quandel/ReminderDlg.h"
#include "quandel/ReminderThread.h"
#include "tests/datamanager/ArticleTestUtil.h"

namespace kel::test {

// Puts a reminder dialog on a second manager opened over the article fixture's database file, so
// tasks are written through one manager and shown through the other. Tests create tasks, list them
// through Open, click with Press, then compare the rows with the stored reminder values. Message
// boxes go to a recorder during each test, and the reminder thread's request queue is emptied
// before the dialog is made.
class ReminderDlgFixture : public ArticleTestBase {
 protected:
  void SetUp() override {
    ArticleTestBase::SetUp();
    ex.Open(CString::FromUtf8(m.path).GetString());
    ReminderThread::TakeRequests();
    oldBoxes = kel::ui::SetMessageBoxService(&boxes);
    dialog = std::make_unique<CReminderDlg>(ex);
    dialog->SetRecheckDelay(0);
  }
  void TearDown() override {
    // The window is destroyed before its object, and the previous box service comes back last, so
    // a box raised while closing still lands in the recorder.
    if (dialog->IsOpen()) dialog->DestroyWindow();
    dialog.reset();
    kel::ui::SetMessageBoxService(oldBoxes);
  }
  long Task(const char16_t* title, const char16_t* text) {
    QelDataMan::MArticleEx art(m.get());
    art.ArtType = QelDataMan::artTask;
    art.SetTitleUser(title);
    art.ArtText = text;
    QelDataMan::CTask task(&art);
    task.SetStatus(QelDataMan::tskInProgress);
    task.SetDueDate(static_cast<double>(CDateTime()) + 1);
    // One minute ago, as a day has 1440 minutes: the reminder is already due although the task
    // itself falls due tomorrow.
    task.SetReminder(static_cast<double>(CDateTime()) - 1.0 / 1440);
    task.Update();
    return art.ArtID;
  }
  // Loads the article anew, so the value is the stored one and not what the dialog holds. It is 0
  // after a dismissal.
  double Reminder(long article) { return QelDataMan::MArticleEx(m.get(), article).GetValueD(0x20009); }
  HWND Item(int id) { return GetDlgItem(dialog->m_hWnd, id); }
  int Rows() { return static_cast<int>(SendMessageW(Item(CReminderDlg::kList), LVM_GETITEMCOUNT, 0, 0)); }
  std::u16string Text(int id) {
    char16_t buffer[256] = {};
    GetDlgItemTextW(dialog->m_hWnd, id, buffer, 256);
    return buffer;
  }
  void Press(int id) { SendMessageW(dialog->m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  void Open(long a, long b) {
    dialog->ShowWindowNormal();
    ASSERT_TRUE(dialog->IsOpen());
    dialog->RefreshItem(theme, a);
    dialog->RefreshItem(theme, b);
  }
  // Empties the queue as it looks, so a second call sees only requests made since.
  bool DialogClosedQueued() {
    for (const auto& r : ReminderThread::TakeRequests())
      if (r.kind == ReminderThread::Request::DialogClosed) return true;
    return false;
  }

  QelDataMan::MManagerEx ex;
  std::unique_ptr<CReminderDlg> dialog;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* oldBoxes = nullptr;
};

}  // namespace kel::test
