/*
 * Runs the update program from the instance check to the exit code. The mutex is taken first, then
 * the resource library is loaded, its texts are cut into items, and a dialog runs over the job.
 * The job outlives the dialog and is stopped before its results are read. The library handle is a
 * global because the dialog layer fetches it through a plain callback, so the previous callback is
 * put back before the handle is cleared.
 */
#include "deploy/kelmirupdate/UpdateProgram.h"

#include <vector>

#include "deploy/common/ProgramWindows.h"
#include "deploy/kelmirupdate/UpdateDlg.h"
#include "deploy/kelmirupdate/UpdateJob.h"
#include "kelmirshare/foundation/Sync.h"
#include "kelmirshare/services/QuandelExchange.h"
#include "platform/kernel/Kernel.h"
#include "platform/paths/Folders.h"
#include "platform/shell/ShellRun.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Module.h"
#include "platform/win/RemoteWindows.h"

namespace {

constexpr UINT kStrLanguage = 2058;
constexpr UINT kStrStatus = 2190;

HMODULE g_resources = nullptr;
HINSTANCE ResourceInstance() { return g_resources; }

// With a buffer length of 0 LoadStringW stores a pointer to the resource's own characters, which
// need not end in a NUL, so the text is cut by the returned length.
CString LoadText(HMODULE module, UINT id) {
  const char16_t* text = nullptr;
  const int length = ::LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
  return length > 0 ? CString(std::u16string(text, static_cast<size_t>(length)).c_str()) : CString();
}

// Holds the single-instance mutex for the program's run.
class CInstanceMutex {
 public:
  CInstanceMutex() {
    m_handle = ::CreateMutexW(nullptr, FALSE, u"KelmirUpdateCheckStart");
    // The error code is read straight after the creation, before another call can change it; a
    // failed creation counts as not first.
    m_first = m_handle && ::GetLastError() != ERROR_ALREADY_EXISTS;
  }
  ~CInstanceMutex() {
    if (m_handle) ::CloseHandle(m_handle);
  }
  CInstanceMutex(const CInstanceMutex&) = delete;
  CInstanceMutex& operator=(const CInstanceMutex&) = delete;
  bool IsFirst() const { return m_first; }

 private:
  HANDLE m_handle = nullptr;
  bool m_first = false;
};

}  // namespace

UpdateTexts LoadUpdateTexts(HMODULE module) {
  UpdateTexts texts;
  texts.language = LoadText(module, kStrLanguage);
  const std::u16string status = LoadText(module, kStrStatus).GetString();
  size_t start = 0;
  for (;;) {
    const size_t end = status.find(u'\n', start);
    // For the last item end is npos and substr clamps the count to what is left. Empty lines stay
    // as empty items, because items are looked up by position.
    texts.items.emplace_back(status.substr(start, end - start).c_str());
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  return texts;
}

void ShowManager() {
  if (!StartManagerAndWait(SW_HIDE, kManagerStartWaitMs)) return;
  LONG window = 0;
  const bool answered = Quandel::Exchange(
      Quandel::ccShow, [](Quandel::CQuandelCallData::CBufRet& view, Quandel::CallInitParam& init) { view.Store(init); },
      &window);
  if (answered && window) ::SetForegroundWindow(Quandel::LongToWnd(window));
}

int RunUpdateProgram(const CString& commandLine) {
  CInstanceMutex instance;
  // A second instance leaves here without showing the manager.
  if (!instance.IsFirst()) return 1;

  const std::u16string library = CString::FromUtf8(kel::ProgramFolder() + "/SarvineRes.dll").GetString();
  g_resources = ::LoadLibraryW(library.c_str());
  bool succeeded = false;
  bool finalShow = true;
  if (!g_resources) {
    kel::ui::GetMessageBoxService().Show(nullptr, u"Unable to locate the Kelmir resource dll", u"Kelmir",
                                         MB_OK | MB_ICONERROR);
  } else {
    const UpdateTexts texts = LoadUpdateTexts(g_resources);
    ATL::DialogInstanceSource previous = ATL::GetDialogInstanceSource();
    ATL::SetDialogInstanceSource(&ResourceInstance);
    CUpdateThread job(commandLine);
    {
      CUpdateDlg dialog(job, texts);
      dialog.DoModal(::GetActiveWindow());
    }
    // Whatever ended the dialog, the job ends before the program: a download stops
    // at once, and the job removes its temporary folder.
    job.Cancel();
    job.Stop();
    succeeded = job.Succeeded();
    finalShow = job.FinalShow();
    ATL::SetDialogInstanceSource(previous);
    ::FreeLibrary(g_resources);
    g_resources = nullptr;
  }
  // When the library cannot be loaded finalShow is still true, so the manager is shown although
  // the exit code is 1.
  if (finalShow) ShowManager();
  return succeeded ? 0 : 1;
}
