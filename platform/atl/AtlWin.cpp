// The non-template parts of the window classes (see AtlWin.h).
#include "platform/atl/AtlWin.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platform/ui/AnchorLayout.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/UserDefs.h"

namespace ATL {

RECT CWindow::rcDefault = {CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};

HWND CWindow::Create(LPCWSTR lpstrWndClass, HWND hWndParent, _U_RECT rect, LPCWSTR szWindowName, DWORD dwStyle,
                     DWORD dwExStyle, _U_MENUorID MenuOrID, LPVOID lpCreateParam) {
  RECT rc = rect.m_lpRect ? *rect.m_lpRect : rcDefault;
  // The rectangle holds edges while CreateWindowExW wants a size: {10, 20, 110, 70} makes a window
  // of 100 by 50 at (10, 20).
  m_hWnd = ::CreateWindowExW(dwExStyle, lpstrWndClass, szWindowName, dwStyle, rc.left, rc.top, rc.right - rc.left,
                             rc.bottom - rc.top, hWndParent, MenuOrID.m_hMenu, nullptr, lpCreateParam);
  return m_hWnd;
}

BOOL CWindow::DestroyWindow() {
  if (!::DestroyWindow(m_hWnd)) return FALSE;
  // Cleared only after success, so a failed call leaves the object attached to its window.
  m_hWnd = nullptr;
  return TRUE;
}

namespace {

// Bits are removed before others are added, so a bit named in both ends up set: style 5 with
// remove 1 and add 2 becomes 6. FALSE means that the style already had the wanted value and
// nothing was written.
BOOL ModifyLong(HWND hWnd, int index, DWORD remove, DWORD add) {
  DWORD style = static_cast<DWORD>(::GetWindowLongW(hWnd, index));
  DWORD changed = (style & ~remove) | add;
  if (changed == style) return FALSE;
  ::SetWindowLongW(hWnd, index, static_cast<LONG>(changed));
  return TRUE;
}

}  // namespace

BOOL CWindow::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT) { return ModifyLong(m_hWnd, GWL_STYLE, dwRemove, dwAdd); }
BOOL CWindow::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT) {
  return ModifyLong(m_hWnd, GWL_EXSTYLE, dwRemove, dwAdd);
}

int CWindow::GetWindowText(CString& strText) const {
  int length = ::GetWindowTextLengthW(m_hWnd);
  char16_t* buffer = strText.GetBufferSetLength(length);
  int n = ::GetWindowTextW(m_hWnd, buffer, length + 1);
  // The window may copy fewer characters than the length it announced, so the string is cut to the
  // count really copied.
  strText.ReleaseBuffer(n);
  return n;
}

// The window to centre on is the one given, else the owner, else, for a child window, the parent.
// With none of these the window's own monitor still supplies the work area.
BOOL CWindow::CenterWindow(HWND hWndCenter) {
  RECT wr{};
  if (!::GetWindowRect(m_hWnd, &wr)) return FALSE;
  if (!hWndCenter) hWndCenter = ::GetWindow(m_hWnd, GW_OWNER);
  if (!hWndCenter && (GetStyle() & WS_CHILD)) hWndCenter = ::GetParent(m_hWnd);
  MONITORINFO mi{sizeof mi, {}, {}, 0};
  ::GetMonitorInfoW(::MonitorFromWindow(hWndCenter ? hWndCenter : m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
  RECT orc{};
  kel::ui::Rect ownerRect{};
  const kel::ui::Rect* over = nullptr;
  // A hidden or minimised window has no useful place on the screen, so over stays null and
  // PlaceDialog gets only the monitor's work area to go by.
  if (hWndCenter && ::IsWindowVisible(hWndCenter) && !::IsIconic(hWndCenter) && ::GetWindowRect(hWndCenter, &orc)) {
    ownerRect = {orc.left, orc.top, orc.right, orc.bottom};
    over = &ownerRect;
  }
  const kel::ui::Rect r = kel::ui::PlaceDialog({wr.left, wr.top, wr.right, wr.bottom}, 100, over,
                                               {mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom});
  if (GetStyle() & WS_CHILD) {
    // The place was worked out in screen coordinates, but a child window is positioned in its
    // parent's client coordinates. With the parent's client area starting at (100, 50), screen
    // point (300, 200) becomes (200, 150).
    POINT p{r.left, r.top};
    ::ScreenToClient(::GetParent(m_hWnd), &p);
    return ::SetWindowPos(m_hWnd, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return ::SetWindowPos(m_hWnd, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Climbs only while the window has WS_CHILD. The check comes before GetParent because that call
// returns the owner of a popup, and an owned dialog must count as its own top level. The depth
// limit bounds the walk, and a null handle gives a null window.
CWindow CWindow::GetTopLevelParent() const {
  HWND hWnd = m_hWnd;
  for (int depth = 0; depth < 1000 && hWnd; ++depth) {
    if (!(::GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD)) break;
    HWND parent = ::GetParent(hWnd);
    if (!parent) break;
    hWnd = parent;
  }
  return CWindow(hWnd);
}

namespace detail {
namespace {

struct Creating {
  void* object = nullptr;
  StartFn start = nullptr;
};
// Passes the object from SetCreatingObject to the first message of its window. One slot per thread
// is enough, as a window's procedure runs on the thread that creates it, and creations on other
// threads do not mix.
thread_local Creating t_creating;

// Guards both RegisterContainedClass and CWndClassInfo::Register. The mutex is not recursive, so
// neither may call the other while holding it.
std::mutex& RegistryLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

}  // namespace

void SetCreatingObject(void* object, StartFn start) { t_creating = Creating{object, start}; }
void ClearCreatingObject() { t_creating = Creating{}; }

LRESULT CALLBACK StartWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  Creating c = t_creating;
  // Emptied before the start function runs: windows created while it handles this first message
  // would otherwise be tied to the same object.
  t_creating = Creating{};
  // A window of a framework class made without its object (CreateWindowEx called
  // directly): it behaves as a plain window.
  if (!c.object) return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
  return c.start(c.object, hWnd, uMsg, wParam, lParam);
}

// The thunk is made once. Later calls return it whatever fn and object they pass, until Release
// clears it.
WNDPROC ProcState::Bind(kel::win::BoundWindowProc fn, void* object) {
  if (!thunk) thunk = kel::win::BindWindowProc(fn, object);
  return thunk;
}

BOOL ProcState::Subclass(HWND hWnd, kel::win::BoundWindowProc fn, void* object) {
  if (!Bind(fn, object)) return FALSE;
  // SetWindowLongPtrW returns 0 on failure but also when the old value was 0. Clearing the last
  // error first lets the check below tell them apart; Unsubclass does the same.
  SetLastError(ERROR_SUCCESS);
  LONG_PTR old = ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(thunk));
  if (old == 0 && GetLastError() != ERROR_SUCCESS) return FALSE;
  super = old ? reinterpret_cast<WNDPROC>(old) : ::DefWindowProcW;
  return TRUE;
}

BOOL ProcState::Unsubclass(HWND hWnd, BOOL bForce) {
  WNDPROC active = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hWnd, GWLP_WNDPROC));
  // If someone else subclassed the window after this object, their procedure is the active one,
  // and writing super back would drop it from the chain too. That happens only when bForce asks
  // for it.
  if (active != thunk && !bForce) return FALSE;
  SetLastError(ERROR_SUCCESS);
  if (::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(super)) == 0 &&
      GetLastError() != ERROR_SUCCESS)
    return FALSE;
  super = ::DefWindowProcW;
  return TRUE;
}

// Restores the earlier procedure only while the thunk is still the active one. Unlike Unsubclass
// it reports nothing and leaves super as it was.
void ProcState::Detach(HWND hWnd) {
  WNDPROC active = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hWnd, GWLP_WNDPROC));
  if (active == thunk && super) ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(super));
}

void ProcState::Release(HWND hWnd) {
  // The window has to stop using the thunk before the thunk is released. A window that is already
  // gone needs no restoring.
  if (hWnd && ::IsWindow(hWnd)) Detach(hWnd);
  kel::win::ReleaseWindowProc(thunk);
  thunk = nullptr;
}

// Finds the control behind a message its parent received; null when the message is not a forwarded
// one or names no control.
HWND NotificationSource(HWND hWndParent, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (!IsForwardedNotification(uMsg)) return nullptr;
  switch (uMsg) {
    case WM_NOTIFY:
      return lParam ? reinterpret_cast<LPNMHDR>(lParam)->hwndFrom : nullptr;
    case WM_PARENTNOTIFY:
      // Creation and destruction carry the child's handle in lParam. For other events lParam is no
      // handle, so the high word of wParam is looked up as a control id.
      switch (LOWORD(wParam)) {
        case WM_CREATE:
        case WM_DESTROY:
          return reinterpret_cast<HWND>(lParam);
        default:
          return ::GetDlgItem(hWndParent, HIWORD(wParam));
      }
    case WM_DRAWITEM:
      // A zero wParam means that a menu sent the message, and then hwndItem is not a window.
      return wParam && lParam ? reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem : nullptr;
    case WM_MEASUREITEM:
      // MEASUREITEMSTRUCT has no window handle, so the control is found by its id.
      return wParam && lParam ? ::GetDlgItem(hWndParent, reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam)->CtlID)
                              : nullptr;
    case WM_COMPAREITEM:
      return wParam && lParam ? reinterpret_cast<const COMPAREITEMSTRUCT*>(lParam)->hwndItem : nullptr;
    case WM_DELETEITEM:
      return wParam && lParam ? reinterpret_cast<const DELETEITEMSTRUCT*>(lParam)->hwndItem : nullptr;
    default:  // WM_COMMAND, key-to-item, scrolling and colour messages name the control in lParam
      // A WM_COMMAND from a menu or an accelerator has lParam 0 and so gives null.
      return reinterpret_cast<HWND>(lParam);
  }
}

// Must stay in step with NotificationSource: a message added here without a case there is taken to
// carry its control's handle in lParam.
bool IsForwardedNotification(UINT uMsg) {
  switch (uMsg) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_PARENTNOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_COMPAREITEM:
    case WM_DELETEITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return true;
    default:
      return false;
  }
}

// Registers a copy of a window class that starts in StartWindowProc, once per name: "Edit" becomes
// "ATL:Edit", and origProc receives the procedure of "Edit". An atom instead of a name is treated
// like no name. On failure the result is null and origProc is not written.
LPCWSTR RegisterContainedClass(LPCWSTR lpszClassName, WNDPROC* origProc) {
  struct Entry {
    std::u16string name;
    WNDPROC proc;
  };
  static auto* classes = new std::map<std::u16string, Entry>;
  std::u16string orig = lpszClassName && !IS_INTRESOURCE(lpszClassName) ? lpszClassName : u"";
  std::lock_guard<std::mutex> lock(RegistryLock());
  auto it = classes->find(orig);
  if (it == classes->end()) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (orig.empty()) {
      // A contained window of no named class: a plain window.
      wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
      wc.lpfnWndProc = ::DefWindowProcW;
    } else if (!::GetClassInfoExW(nullptr, orig.c_str(), &wc)) {
      return nullptr;
    }
    // The original procedure is saved here because the next line replaces it in wc.
    Entry e{u"ATL:" + orig, wc.lpfnWndProc};
    wc.lpfnWndProc = StartWindowProc;
    wc.lpszClassName = e.name.c_str();
    wc.lpszMenuName = nullptr;
    if (!::RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
    it = classes->emplace(orig, std::move(e)).first;
  }
  *origProc = it->second.proc;
  // The pointer stays valid after the lock is released: the map is never freed, its nodes do not
  // move, and entries are not erased.
  return it->second.name.c_str();
}

}  // namespace detail

// Registers the class on the first call and then answers from m_atom. A failure leaves m_atom at
// 0, so the next call tries again.
ATOM CWndClassInfo::Register(WNDPROC* pProc) {
  std::lock_guard<std::mutex> lock(detail::RegistryLock());
  if (m_atom == 0) {
    WNDCLASSEXW wc = m_wc;
    if (m_lpszOrigName) {
      WNDCLASSEXW orig{};
      orig.cbSize = sizeof orig;
      if (!::GetClassInfoExW(nullptr, m_lpszOrigName, &orig)) return 0;
      pWndProc = orig.lpfnWndProc;
      // Copying the whole original class keeps its style and extra window bytes, which its
      // procedure may rely on. Only the procedure, name, instance and menu are then replaced.
      wc = orig;
      wc.lpfnWndProc = detail::StartWindowProc;
      wc.lpszClassName = m_wc.lpszClassName;
      wc.hInstance = m_wc.hInstance;
    } else if (m_lpszCursorID && m_bSystemCursor && !wc.hCursor) {
      wc.hCursor = ::LoadCursorW(nullptr, m_lpszCursorID);
    }
    if (!wc.lpszClassName) {
      char name[32];
      // The object's address makes the name distinct for each class info. It is copied into a
      // member so that the name outlives this call.
      std::snprintf(name, sizeof name, "ATL:%p", static_cast<void*>(this));
      size_t i = 0;
      for (; name[i] && i + 1 < sizeof m_szAutoName / sizeof m_szAutoName[0]; ++i) m_szAutoName[i] = name[i];
      m_szAutoName[i] = 0;
      wc.lpszClassName = m_szAutoName;
    }
    wc.lpszMenuName = nullptr;
    ATOM atom = ::RegisterClassExW(&wc);
    if (atom == 0) {
      // The class exists already (registered by this info in another way, or by a
      // second copy of it): usable when it starts windows of the framework.
      WNDCLASSEXW existing{};
      existing.cbSize = sizeof existing;
      if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS ||
          !::GetClassInfoExW(nullptr, wc.lpszClassName, &existing) ||
          existing.lpfnWndProc != detail::StartWindowProc)
        return 0;
      atom = 0xFFFF;  // registered; windows are created by name
    }
    m_atom = atom;
  }
  // Done on each call, not just the registering one, since every new window needs the original
  // procedure. Without an original class, pProc is left untouched.
  if (m_lpszOrigName && pProc) *pProc = pWndProc;
  return m_atom;
}

}  // namespace ATL
