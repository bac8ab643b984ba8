// Shared machinery of the standard controls' window procedures (internal to
// platform/win/controls): per-window state kept beside the window (never in its user
// data or extra bytes, so programs keep both), notifications to the parent, text
// copying with the platform's buffer rules, and class registration.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/win/Keyboard.h"
#include "platform/win/controls/ControlStore.h"

namespace kel::win::controls {

// The height of a header control, the list view's column header included.
constexpr int kHeaderHeight = 20;
// Keys typed within this many milliseconds of the last one extend a list's type-ahead
// search; after a longer pause a new search begins.
constexpr DWORD kTypeAheadPause = 1000;

// The text of a list's type-ahead search: the characters typed so far.
struct TypedSearch {
  std::u16string typed;
  DWORD typedAt = 0;
  // Takes a typed character (after a pause the search starts again with it).
  void Add(char16_t ch);
  // Whether a search is under way: the last character came within the pause. A space
  // typed then belongs to the search ("task 06"), not to the list's selection key.
  bool Going() const;
};

struct ControlState {
  virtual ~ControlState() = default;
  HWND hwnd = nullptr;
  StoreObserver* observer = nullptr;
  bool focused = false;
  bool defaultPaint = false;  // WM_PAINT reached the control's own procedure
  // The client area's size, as the window kernel keeps it (headless windows too).
  int cx() const;
  int cy() const;
  LONG Style() const;
  int Id() const;
  HWND Parent() const;
  // The first row shown, for the controls that scroll rows (-1 for the others).
  virtual int TopRow() const { return -1; }
  void Emit(StoreEvent kind, int index = -1, int count = 0, int subItem = -1, HTREEITEM node = nullptr) const;
};

void AttachState(HWND hwnd, std::unique_ptr<ControlState> state);
void DetachState(HWND hwnd);
ControlState* FindState(HWND hwnd);
template <typename T>
T* StateOf(HWND hwnd) {
  return dynamic_cast<T*>(FindState(hwnd));
}

// The messages every control answers alike: tells the presenter of a new size and
// notes that WM_PAINT reached the control's own procedure (its default painting).
bool CommonMessage(ControlState& s, UINT msg, WPARAM wParam, LPARAM lParam);
// Asks the window kernel for the control's widget of the given kind (its system
// class name); the procedures call it in WM_NCCREATE right after AttachState, so a
// presenter finds the state and a superclass keeps the kind of its base.
void AttachControlPresenter(HWND hwnd, const char16_t* kind, LPARAM createStruct);

// The life of a control's state beside its window: made with the control's widget at
// WM_NCCREATE, dropped at WM_NCDESTROY. Gives the state for every other message, or
// null when the message has been answered (*result holds the answer).
template <typename T>
T* ControlStateFor(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, const char16_t* kind, LRESULT* result) {
  if (msg == WM_NCCREATE) {
    AttachState(hwnd, std::make_unique<T>());
    AttachControlPresenter(hwnd, kind, lParam);
    *result = DefWindowProcW(hwnd, msg, wParam, lParam);
    return nullptr;
  }
  T* s = StateOf<T>(hwnd);
  if (!s || msg == WM_NCDESTROY) {
    if (s) DetachState(hwnd);
    *result = DefWindowProcW(hwnd, msg, wParam, lParam);
    return nullptr;
  }
  return s;
}

// Fills the header (hwndFrom, idFrom, code) and sends WM_NOTIFY to the parent.
LRESULT Notify(HWND control, NMHDR* hdr, UINT code);
// WM_COMMAND to the parent with the control's id and the code.
void Command(HWND control, int code);

// Copies text into a caller's buffer of cch characters: at most cch - 1 characters
// and a terminating zero; returns the number copied (0 for no buffer).
int CopyText(std::u16string_view text, LPWSTR buffer, int cch);
std::u16string TextOf(LPCWSTR text);

// A label's width in pixels: measured with the control's font when the window layer
// measures text (see SetTextMeasurer), else an estimate of 7 pixels a character;
// both with 4 pixels of margin. *measured (when given) tells which.
int TextWidth(HWND control, std::u16string_view text, bool* measured = nullptr);

bool PtIn(const RECT& rc, POINT pt);
POINT PointOf(LPARAM lParam);

void RegisterControlClass(const char16_t* name, WNDPROC proc, UINT style = 0);

// The window procedures.
LRESULT CALLBACK ListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboBoxExProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK HeaderProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK TreeViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ToolTipProc(HWND, UINT, WPARAM, LPARAM);

// For the owner-draw producer (ListBox.cpp).
bool DrawListItem(HWND control, HDC hdc, int index, const RECT* rc);

}  // namespace kel::win::controls
