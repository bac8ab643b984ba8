// The shared library's module object, its start-up and the link to the hosting
// program: the host's module objects, its main window and the focus flag.
//
// When the library is loaded it initialises its own module and loads the resource
// library SarvineRes from its own folder; texts by id come from the resource handle
// of the base module in force (GetShareBaseModule).
#pragma once

#include "platform/atl/AtlModule.h"
#include "platform/text/CString.h"
#include "platform/win/Message.h"

class CShareModule : public CAppModule {
 public:
  CShareModule() = default;
  ~CShareModule() override = default;

  // Sets the time-out and pause, initialises the application module, loads the
  // resource library and makes it the resource handle of GetShareBaseModule().
  // E_FAIL when the resource library could not be loaded.
  HRESULT Init(_ATL_OBJMAP_ENTRY* objectMap, HINSTANCE instance, const GUID* libraryId = nullptr);
  void Term();

  LONG Lock() override;
  // At zero, marks the activity flag (and signals the shutdown event a host set).
  LONG Unlock() override;
  LONG GetLockCount() override;

  // Loads SarvineRes once and keeps its handle; shows "Unable to locate the Kelmir
  // resource dll" when it cannot. By default the library is taken beside the module
  // of GetShareBaseModule(); with m_bLoadByPlainName, by its plain name from this
  // library's own folder. Never through a search order.
  HINSTANCE LoadResourceLibrary();
  // Frees the loaded resource library (the library's unload does this).
  void FreeResourceLibrary();
  // The path of SarvineRes beside the module of GetShareBaseModule().
  CString GetResourceLibraryPath() const;

  HANDLE m_hEventShutdown = nullptr;  // the host's; never created here
  bool m_bActivity = false;
  DWORD m_dwTimeOut = 0;
  DWORD m_dwPause = 0;
  HINSTANCE m_hResourceLibrary = nullptr;
  bool m_bLoadByPlainName = false;
};

// The base module in force: the host's when one was handed over, else the
// library's own. Its resource handle serves every text by id, its instance handle
// every path beside the program.
CAtlBaseModule& GetShareBaseModule();

namespace KelmirShare {

// Hands the host's module objects to the library; a null argument leaves its item
// as it is. The module also becomes the process's current COM module.
void InitKelmirShare(CComModule* module, CAtlBaseModule* baseModule);
// Forgets the host's objects and main window; the library's own module is current again.
void RestoreDefKelmirShare();
// The host's module when one was handed over, else the library's own CShareModule.
CComModule& GetKelmirShareModule();

// Stores the address of the host's main-window handle variable (not the handle):
// later calls read whatever handle the variable holds then.
void InitKelmirShareMainWnd(HWND* mainWnd);
// The handle in the host's variable; null when none is registered.
HWND GetKelmirShareMainWnd();
// Sends the message to the window in the host's variable and returns its result;
// -1 when no variable is registered or it holds no window.
LRESULT SendMessageQelShareMainWnd(UINT msg, WPARAM wParam, LPARAM lParam);
// Posts the message to that window; FALSE when no variable is registered or it
// holds no window.
BOOL PostMessageQelShareMainWnd(UINT msg, WPARAM wParam, LPARAM lParam);

// Cleared by the HTML editor while it moves the focus into its document, so that
// the main frame does not take the focus back meanwhile.
void SetIsAcceptFocusMainWnd(bool accept);
bool IsAcceptFocusMainWnd();

// For hosts that load the resource library into their own base module: loads
// SarvineRes from the folder of module with the library's steps and message.
HINSTANCE LoadResourceLibraryBeside(HINSTANCE module);

}  // namespace KelmirShare
