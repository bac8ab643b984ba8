// Shared machinery of the standard controls (see ControlBase.h) and their
// registration as system classes when the platform library loads.
#include "platform/win/controls/ControlBase.h"

#include "platform/win/UiBackend.h"
#include "platform/win/controls/BarCtrls.h"
#include "platform/win/controls/DateCtrls.h"
#include "platform/win/controls/MoreCtrls.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace kel::win::controls {
namespace {

// Keeps a state object beside the window of a standard control and carries news between the
// control, its parent and its presenter. A window procedure attaches the state when the window is
// made, finds it again by handle for later messages and detaches it at the end. Store changes
// reach the observer through Emit; notifications reach the parent through Notify and Command. The
// map is shared and guarded by a mutex, yet FindState hands out a bare pointer, which is good
// until DetachState runs for that window.
struct States {
  std::mutex m;
  std::unordered_map<HWND, std::unique_ptr<ControlState>> byWindow;
};

// The object is made at the first call and not deleted, so windows torn down during static
// destruction still find a live mutex and map.
States& S() {
  static States* s = new States;
  return *s;
}

std::atomic<TextMeasurer> g_measurer{nullptr};

}  // namespace

LONG ControlState::Style() const { return GetWindowLongW(hwnd, GWL_STYLE); }
int ControlState::cx() const {
  RECT rc{};
  GetClientRect(hwnd, &rc);
  return rc.right;
}
int ControlState::cy() const {
  RECT rc{};
  GetClientRect(hwnd, &rc);
  return rc.bottom;
}
int ControlState::Id() const { return GetDlgCtrlID(hwnd); }
HWND ControlState::Parent() const { return GetParent(hwnd); }

// Calls the observer before returning, with the first visible row read at that moment; without an
// observer nothing is sent.
void ControlState::Emit(StoreEvent kind, int index, int count, int subItem, HTREEITEM node) const {
  if (!observer) return;
  StoreChange c;
  c.kind = kind;
  c.index = index;
  c.count = count;
  c.subItem = subItem;
  c.node = node;
  c.top = TopRow();
  observer->OnStoreChange(hwnd, c);
}

// Takes ownership, and writes the handle before the state can be found; a state already stored for
// the handle is replaced.
void AttachState(HWND hwnd, std::unique_ptr<ControlState> state) {
  state->hwnd = hwnd;
  std::lock_guard<std::mutex> lock(S().m);
  S().byWindow[hwnd] = std::move(state);
}

void DetachState(HWND hwnd) {
  // Declared outside the locked block so that the state is destroyed after the mutex is released;
  // a destructor that came back to FindState under the lock would block on the non-recursive
  // mutex.
  std::unique_ptr<ControlState> gone;
  {
    std::lock_guard<std::mutex> lock(S().m);
    auto it = S().byWindow.find(hwnd);
    if (it == S().byWindow.end()) return;
    gone = std::move(it->second);
    S().byWindow.erase(it);
  }
}

void TypedSearch::Add(char16_t ch) {
  // The pause is judged against the previous character's time, so this test must come before
  // typedAt is renewed.
  if (!Going()) typed.clear();
  typedAt = GetTickCount();
  typed.push_back(ch);
}

// Unsigned subtraction survives the wrap of the tick counter: typed at 0xFFFFFF00 and asked at
// 0x64 gives 356 ms, still within the pause.
bool TypedSearch::Going() const { return !typed.empty() && GetTickCount() - typedAt <= kTypeAheadPause; }

ControlState* FindState(HWND hwnd) {
  std::lock_guard<std::mutex> lock(S().m);
  auto it = S().byWindow.find(hwnd);
  return it == S().byWindow.end() ? nullptr : it->second.get();
}

bool CommonMessage(ControlState& s, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_SIZE) s.Emit(StoreEvent::Reset);
  if (msg == WM_PAINT) s.defaultPaint = true;
  return false;
}

bool TakeDefaultPaint(HWND control) {
  ControlState* s = FindState(control);
  if (!s || !s->defaultPaint) return false;
  s->defaultPaint = false;
  return true;
}

void AttachControlPresenter(HWND hwnd, const char16_t* kind, LPARAM createStruct) {
  if (createStruct) AttachPresenter(hwnd, kind, *reinterpret_cast<const CREATESTRUCTW*>(createStruct));
}

LRESULT Notify(HWND control, NMHDR* hdr, UINT code) {
  hdr->hwndFrom = control;
  hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
  hdr->code = code;
  HWND parent = GetParent(control);
  if (!parent) return 0;
  // The send is synchronous, so what the parent writes into the structure is there for the caller
  // on return; custom draw colours come back this way.
  return SendMessageW(parent, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}

void Command(HWND control, int code) {
  HWND parent = GetParent(control);
  if (!parent) return;
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), reinterpret_cast<LPARAM>(control));
}

int CopyText(std::u16string_view text, LPWSTR buffer, int cch) {
  if (!buffer || cch <= 0) return 0;
  int n = static_cast<int>(text.size());
  // Leaves room for the terminator: five characters into a buffer of 4 give 3 copied and a zero at
  // index 3.
  if (n > cch - 1) n = cch - 1;
  for (int i = 0; i < n; ++i) buffer[i] = text[static_cast<size_t>(i)];
  buffer[n] = 0;
  return n;
}

std::u16string TextOf(LPCWSTR text) {
  // LPSTR_TEXTCALLBACKW is a marker value and not an address, so it must be caught before the text
  // is read.
  if (!text || text == LPSTR_TEXTCALLBACKW) return std::u16string();
  return std::u16string(text);
}

int TextWidth(HWND control, std::u16string_view text, bool* measured) {
  if (measured) *measured = false;
  if (TextMeasurer m = g_measurer.load()) {
    int w = m(control, text.data(), static_cast<int>(text.size()));
    if (w >= 0) {
      if (measured) *measured = true;
      return w + 4;
    }
  }
  // Reached without a measurer or when it answers a negative width; ten characters give 74 pixels.
  return static_cast<int>(text.size()) * 7 + 4;
}

TextMeasurer SetTextMeasurer(TextMeasurer measurer) { return g_measurer.exchange(measurer); }

bool PtIn(const RECT& rc, POINT pt) {
  // Right and bottom edges are outside, so a point on the border of two adjoining rectangles
  // belongs to one of them.
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

POINT PointOf(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

void RegisterControlClass(const char16_t* name, WNDPROC proc, UINT style) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
}

void SetStoreObserver(HWND control, StoreObserver* observer) {
  if (ControlState* s = FindState(control)) s->observer = observer;
}


bool DrawOwnerItem(HWND control, HDC hdc, int index, const RECT* rc) { return DrawListItem(control, hdc, index, rc); }

namespace {
// The system classes exist as soon as the platform library is loaded.
const bool g_commonClassesRegistered = [] {
  // Style 0x0008 is what makes double-click messages arrive at a window of the class.
  RegisterControlClass(WC_LISTBOXW, ListBoxProc, 0x0008 /* CS_DBLCLKS */);
  RegisterControlClass(WC_COMBOBOXW, ComboBoxProc, 0x0008);
  RegisterControlClass(WC_COMBOBOXEXW, ComboBoxExProc, 0x0008);
  RegisterControlClass(WC_HEADERW, HeaderProc, 0x0008);
  RegisterControlClass(WC_LISTVIEWW, ListViewProc, 0x0008);
  RegisterControlClass(WC_TREEVIEWW, TreeViewProc, 0x0008);
  RegisterControlClass(TOOLTIPS_CLASSW, ToolTipProc, 0x0008);
  RegisterControlClass(STATUSCLASSNAMEW, StatusBarProc, 0x0008);
  RegisterControlClass(TOOLBARCLASSNAMEW, ToolBarProc, 0x0008);
  RegisterControlClass(REBARCLASSNAMEW, ReBarProc, 0x0008);
  RegisterControlClass(DATETIMEPICK_CLASSW, DateTimePickProc, 0x0008);
  RegisterControlClass(MONTHCAL_CLASSW, MonthCalProc, 0x0008);
  RegisterControlClass(UPDOWN_CLASSW, UpDownProc, 0x0008);
  RegisterControlClass(WC_TABCONTROLW, TabProc, 0x0008);
  RegisterControlClass(WC_LINK, LinkProc, 0x0008);
  RegisterControlClass(ANIMATE_CLASSW, AnimateProc, 0x0008);
  return true;
}();
}  // namespace

}  // namespace kel::win::controls

// Nothing is left to do on request, because the classes are registered by the static initializer
// above.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX*) { return TRUE; }
void InitCommonControls() {}
