#include "kelmirshare/services/ProgressThread.h"

#include "kelmirshare/controls/progress/ProgressWnd.h"

#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Message.h"

namespace {

// The progress dialog's own texts until the work sets others.
constexpr char16_t kProgressCaption[] = u"Kelmir";
constexpr char16_t kProgressText[] = u"Working...";

}  // namespace

CProgressThread::CProgressThread() = default;

CProgressThread::CProgressThread(QelDataMan::MManagerEx& man) {
  try {
    m_manLight.Copy(man);
  } catch (const mySTL::Error&) {
    LogCaughtError("progress: copying the data manager");
    // The front end then opens its default instance when first used.
  }
}

CProgressThread::~CProgressThread() { Stop(); }

bool CProgressThread::Run(int titleId, HWND owner) {
  kel::ui::MessageBoxService& ui = kel::ui::GetMessageBoxService();
  kel::ui::ModelessDialog dialog;
  dialog.owner = owner ? owner : ui.ActiveWindow();
  dialog.templateId = IDD;
  dialog.caption = titleId != -1 ? CStringResource(titleId).Str() : std::u16string(kProgressCaption);
  dialog.text = kProgressText;
  HWND hwnd = ui.CreateModeless(dialog);
  m_dialog.store(hwnd);
  HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
  const bool started = CreateThread();
  if (started) {
    // The worker's texts reach the dialog as messages sent to this thread, answered
    // while it waits. A WM_QUIT cancels the work; it is posted again once it ended.
    bool quit = false;
    int quitCode = 0;
    for (;;) {
      DWORD r = MsgWaitForMultipleObjectsEx(1, &m_hThread, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      if (r != WAIT_OBJECT_0 + 1) break;  // the worker ended, or the wait failed
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          quit = true;
          quitCode = static_cast<int>(msg.wParam);
          Cancel();
          continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    Stop();  // only closes the handle once the worker ended
    if (quit) PostQuitMessage(quitCode);
  }
  m_dialog.store(nullptr);
  SetCursor(previous);
  if (hwnd) ui.DestroyModeless(hwnd);
  return started;
}

DWORD CProgressThread::Thread() {
  CCoInitialize com;
  Process();
  if (!m_manLight.IsNull()) {
    try {
      m_manLight->Logout(QelDataMan::ltFullClose);
    } catch (...) {
      LogCaughtError("progress: ending the worker's session");
      // Ending the worker's session is best effort.
    }
  }
  return 0;
}

void CProgressThread::SetDialogText(int control, LPCWSTR text) {
  HWND hwnd = m_dialog.load();
  if (hwnd) kel::ui::GetMessageBoxService().SetDialogText(hwnd, control, text ? text : u"");
}

void CProgressThread::ShowInfo(LPCWSTR text) {
  if (CProgressWnd* wnd = m_progressWnd.load()) wnd->ShowInfo(text);
  else SetDialogText(kTextControl, text);
}

void CProgressThread::SetTiltle(LPCWSTR text) {
  if (CProgressWnd* wnd = m_progressWnd.load()) wnd->SetTiltle(text);
  else SetDialogText(0, text);
}
