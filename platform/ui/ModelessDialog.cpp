// Cursors and modeless dialogs of the message-box service. Without a window layer a
// modeless dialog is a headless window (its title the caption) with one child window,
// control 1002, holding the text; the window layer will hang real widgets behind them.
#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/text/Codec.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/UiBackend.h"
#include "platform/win/Window.h"

namespace kel::ui {
namespace {

constexpr char16_t kDialogClass[] = u"KelmirModelessDialog";
constexpr char16_t kControlClass[] = u"KelmirDialogText";

// Shared by all services, so the cursor survives a change of service. Null is read as the arrow.
std::atomic<HCURSOR> g_cursor{nullptr};

LRESULT CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Registers both window classes on the first call; call_once makes concurrent callers wait for the
// result. The outcome is kept, so a failure is not retried and later calls return false too.
bool RegisterClasses() {
  static std::once_flag once;
  static bool registered = false;
  std::call_once(once, [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DialogProc;
    wc.lpszClassName = kDialogClass;
    bool ok = RegisterClassW(&wc) != 0;
    wc.lpszClassName = kControlClass;
    registered = ok && RegisterClassW(&wc) != 0;
  });
  return registered;
}

// Control 0 means the dialog itself, whose window text is the title. Null comes back when the
// dialog is gone or has no such control.
HWND ControlOf(HWND dialog, int control) {
  if (!IsWindow(dialog)) return nullptr;
  return control == 0 ? dialog : GetDlgItem(dialog, control);
}

}  // namespace

// The exchange is atomic, so each caller gets the cursor that its own call replaced. Before the
// first call that is null, answered as the arrow.
HCURSOR MessageBoxService::SetCursor(HCURSOR cursor) {
  HCURSOR previous = g_cursor.exchange(cursor);
  kel::win::ShowCursorShape(cursor);
  return previous ? previous : LoadCursorW(nullptr, IDC_ARROW);
}

HCURSOR MessageBoxService::GetCursor() {
  HCURSOR current = g_cursor.load();
  return current ? current : LoadCursorW(nullptr, IDC_ARROW);
}

// Builds the dialog in two steps, the top-level window and then its text child, and returns a
// handle only when both exist.
HWND MessageBoxService::CreateModeless(const ModelessDialog& dialog) {
  if (!RegisterClasses()) return nullptr;
  HWND hwnd = CreateWindowExW(0, kDialogClass, dialog.caption.c_str(), 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd) return nullptr;
  // For a child window the menu argument carries the control id; this is what lets GetDlgItem find
  // the text under 1002 later.
  HWND text = CreateWindowExW(0, kControlClass, dialog.text.c_str(), WS_CHILD, 0, 0, 0, 0, hwnd,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(ModelessDialog::kTextControl)),
                              nullptr, nullptr);
  if (!text) {
    // Without its text control the dialog is of no use to the caller, who gets null and could not
    // destroy it, so it is removed here.
    DestroyWindow(hwnd);
    return nullptr;
  }
  return hwnd;
}

bool MessageBoxService::SetDialogText(HWND dialog, int control, const std::u16string& text) {
  HWND target = ControlOf(dialog, control);
  return target && SetWindowTextW(target, text.c_str());
}

void MessageBoxService::DestroyModeless(HWND dialog) {
  if (IsWindow(dialog)) DestroyWindow(dialog);
}

// Prints only after the base class has changed the text, and only for control 1002; a new title is
// set silently.
bool ConsoleMessageBoxService::SetDialogText(HWND dialog, int control, const std::u16string& text) {
  if (!MessageBoxService::SetDialogText(dialog, control, text)) return false;
  if (control == ModelessDialog::kTextControl) {
    std::string line = kel::Utf16ToUtf8(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  return true;
}

// ---- Recording

HCURSOR RecordingMessageBoxService::SetCursor(HCURSOR cursor) {
  HCURSOR previous = MessageBoxService::SetCursor(cursor);
  std::lock_guard<std::mutex> hold(m_lock);
  m_uiEvents.push_back({UiEvent::kCursor, cursor, nullptr, 0, {}, {}});
  return previous;
}

HWND RecordingMessageBoxService::CreateModeless(const ModelessDialog& dialog) {
  // The flag is copied under the lock, and the window is then created with the lock released, so
  // window code does not run while m_lock is held.
  bool fails;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    fails = m_modelessFails;
  }
  HWND hwnd = fails ? nullptr : MessageBoxService::CreateModeless(dialog);
  std::lock_guard<std::mutex> hold(m_lock);
  // Recorded after the attempt, because the event needs the new handle; a failed attempt is kept
  // with a null one.
  m_uiEvents.push_back({hwnd ? UiEvent::kCreate : UiEvent::kCreateFailed, nullptr, hwnd, 0, {}, dialog});
  return hwnd;
}

bool RecordingMessageBoxService::SetDialogText(HWND dialog, int control, const std::u16string& text) {
  bool ok = MessageBoxService::SetDialogText(dialog, control, text);
  std::lock_guard<std::mutex> hold(m_lock);
  // Only a change that took effect is recorded.
  if (ok) m_uiEvents.push_back({UiEvent::kText, nullptr, dialog, control, text, {}});
  return ok;
}

void RecordingMessageBoxService::DestroyModeless(HWND dialog) {
  MessageBoxService::DestroyModeless(dialog);
  std::lock_guard<std::mutex> hold(m_lock);
  // Recorded even when the handle was no longer a window, so the list shows each call.
  m_uiEvents.push_back({UiEvent::kDestroy, nullptr, dialog, 0, {}, {}});
}

void RecordingMessageBoxService::SetModelessFails(bool fails) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_modelessFails = fails;
}

std::vector<RecordingMessageBoxService::UiEvent> RecordingMessageBoxService::UiEvents() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_uiEvents;
}

}  // namespace kel::ui

// The handle is the id number itself, not a pointer to an object: IDC_WAIT gives the value 32514
// each time. Handles can therefore be compared, but must not be dereferenced. A name that is a
// real string is refused.
HCURSOR LoadCursorW(HINSTANCE module, LPCWSTR name) {
  if (module || !IS_INTRESOURCE(name)) return nullptr;
  const auto id = reinterpret_cast<ULONG_PTR>(name);
  const bool known = id >= 32512 && id <= 32650;  // the standard shapes (IDC_ARROW .. IDC_APPSTARTING)
  return known ? reinterpret_cast<HCURSOR>(id) : nullptr;
}

// Goes through the service in force, which lets a recording service see the change.
HCURSOR SetCursor(HCURSOR cursor) { return kel::ui::GetMessageBoxService().SetCursor(cursor); }

HCURSOR GetCursor() { return kel::ui::GetMessageBoxService().GetCursor(); }
