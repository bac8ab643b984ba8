// The window classes of the class framework, Qt-free, over the window kernel
// (platform/win): CWindow (a handle with the window calls as members),
// CWindowImpl<T> (a C++ object behind a window of its own class or of a superclass),
// CContainedWindowT (a child window whose messages go to an alternate message map of
// its container), the message-map macros with notification reflection and
// forwarding, and window traits.
//
// An object reaches its window's messages through a procedure bound to it
// (kel::win::BindWindowProc): never through the window's user data, which stays
// free for the system's code. Each object has its own procedure, so subclassing
// chains behave as on the platform: UnsubclassWindow only succeeds while the
// object's procedure is the window's current one (unless forced), and
// DefWindowProc passes a message on to the procedure that was current before.
//
// When a window dies (WM_NCDESTROY) the object forgets its handle after the last
// message in progress and then OnFinalMessage runs (it may delete the object).
// An object destroyed while its window lives takes its procedure out of the window
// first when it is the current one; a procedure left in a chain answers 0.
//
// Dialog classes (CDialogImpl) are not here: they need dialog templates by id.
#pragma once

#include "platform/gdi/ResourceId.h"
#include "platform/text/CString.h"
#include "platform/win/Menu.h"
#include "platform/win/Window.h"
#include "platform/win/WindowThunk.h"

// Window styles: platform/win/WindowUi.h.
#ifndef WS_EX_WINDOWEDGE
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_APPWINDOW 0x00040000L
#endif
#ifndef CS_VREDRAW
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#endif
// The colour index of the window background (GetSysColor); + 1 as a class brush.
#define KEL_ATL_COLOR_WINDOW_BRUSH (reinterpret_cast<HBRUSH>(static_cast<intptr_t>(5 + 1)))

namespace ATL {

// A rectangle argument given as a pointer (null: the default) or a reference.
class _U_RECT {
 public:
  _U_RECT(LPRECT lpRect) : m_lpRect(lpRect) {}  // NOLINT(google-explicit-constructor)
  _U_RECT(RECT& rc) : m_lpRect(&rc) {}           // NOLINT(google-explicit-constructor)
  LPRECT m_lpRect;
};

// A menu handle or a child window id.
class _U_MENUorID {
 public:
  _U_MENUorID(HMENU hMenu) : m_hMenu(hMenu) {}  // NOLINT(google-explicit-constructor)
  _U_MENUorID(UINT nID) : m_hMenu(reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID))) {}  // NOLINT
  _U_MENUorID(int nID) : m_hMenu(reinterpret_cast<HMENU>(static_cast<UINT_PTR>(static_cast<UINT>(nID)))) {}  // NOLINT
  HMENU m_hMenu;
};

class CWindow {
 public:
  static RECT rcDefault;  // CW_USEDEFAULT position and size
  // Width or height of a creation rectangle, wrapping as the platform's arithmetic
  // does (the default rectangle's extents come out as CW_USEDEFAULT) without a signed
  // overflow.
  static int Extent(LONG from, LONG to) {
    return static_cast<int>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
  }
  HWND m_hWnd;

  CWindow(HWND hWnd = nullptr) : m_hWnd(hWnd) {}  // NOLINT(google-explicit-constructor)
  CWindow& operator=(HWND hWnd) {
    m_hWnd = hWnd;
    return *this;
  }
  operator HWND() const { return m_hWnd; }  // NOLINT(google-explicit-constructor)

  // The class a window of this wrapper is made of; none for a plain window. Control
  // wrappers answer their system class, which CWindowImpl then superclasses.
  static LPCWSTR GetWndClassName() { return nullptr; }

  void Attach(HWND hWndNew) { m_hWnd = hWndNew; }
  HWND Detach() {
    HWND h = m_hWnd;
    m_hWnd = nullptr;
    return h;
  }

  HWND Create(LPCWSTR lpstrWndClass, HWND hWndParent, _U_RECT rect = nullptr, LPCWSTR szWindowName = nullptr,
              DWORD dwStyle = 0, DWORD dwExStyle = 0, _U_MENUorID MenuOrID = 0U, LPVOID lpCreateParam = nullptr);
  BOOL DestroyWindow();
  BOOL IsWindow() const { return ::IsWindow(m_hWnd); }

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
  }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
  }
  LRESULT SendDlgItemMessage(int nID, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageW(::GetDlgItem(m_hWnd, nID), message, wParam, lParam);
  }

  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }
  // Removes, then adds the style bits; FALSE when nothing changed.
  BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
  BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
  LONG GetWindowLong(int nIndex) const { return ::GetWindowLongW(m_hWnd, nIndex); }
  LONG SetWindowLong(int nIndex, LONG dwNewLong) { return ::SetWindowLongW(m_hWnd, nIndex, dwNewLong); }
  LONG_PTR GetWindowLongPtr(int nIndex) const { return ::GetWindowLongPtrW(m_hWnd, nIndex); }
  LONG_PTR SetWindowLongPtr(int nIndex, LONG_PTR dwNewLong) { return ::SetWindowLongPtrW(m_hWnd, nIndex, dwNewLong); }

  BOOL SetWindowText(LPCWSTR lpszString) { return ::SetWindowTextW(m_hWnd, lpszString); }
  int GetWindowText(LPWSTR lpszStringBuf, int nMaxCount) const {
    return ::GetWindowTextW(m_hWnd, lpszStringBuf, nMaxCount);
  }
  int GetWindowText(CString& strText) const;
  int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }

  CWindow GetParent() const { return CWindow(::GetParent(m_hWnd)); }
  // The first ancestor without WS_CHILD (the window itself when it has none).
  CWindow GetTopLevelParent() const;
  // Centres the window over hWndCenter (by default its owner, else its parent) when
  // that is visible and not minimised, else over the work area, keeping it inside
  // the work area of the nearest monitor.
  BOOL CenterWindow(HWND hWndCenter = nullptr);
  HWND GetDlgItem(int nID) const { return ::GetDlgItem(m_hWnd, nID); }
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  int SetDlgCtrlID(int nID) { return static_cast<int>(::SetWindowLongPtrW(m_hWnd, GWLP_ID, nID)); }
  BOOL IsChild(HWND hWnd) const { return ::IsChild(m_hWnd, hWnd); }
  DWORD GetWindowThreadID() const { return ::GetWindowThreadProcessId(m_hWnd, nullptr); }

  UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer = nullptr) {
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
  }
  BOOL KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }

  HMENU GetMenu() const { return ::GetMenu(m_hWnd); }
  BOOL SetMenu(HMENU hMenu) { return ::SetMenu(m_hWnd, hMenu); }
};

// Window styles a window class chooses when its creator gives none.
template <DWORD t_dwStyle = 0, DWORD t_dwExStyle = 0>
class CWinTraits {
 public:
  static DWORD GetWndStyle(DWORD dwStyle) { return dwStyle == 0 ? t_dwStyle : dwStyle; }
  static DWORD GetWndExStyle(DWORD dwExStyle) { return dwExStyle == 0 ? t_dwExStyle : dwExStyle; }
};

typedef CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0> CControlWinTraits;
typedef CWinTraits<WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE>
    CFrameWinTraits;
typedef CWinTraits<0, 0> CNullTraits;

// Styles added to those of other traits.
template <DWORD t_dwStyle = 0, DWORD t_dwExStyle = 0, class TWinTraits = CControlWinTraits>
class CWinTraitsOR {
 public:
  static DWORD GetWndStyle(DWORD dwStyle) { return dwStyle | t_dwStyle | TWinTraits::GetWndStyle(dwStyle); }
  static DWORD GetWndExStyle(DWORD dwExStyle) {
    return dwExStyle | t_dwExStyle | TWinTraits::GetWndExStyle(dwExStyle);
  }
};

// An object with a message map (ProcessWindowMessage from BEGIN_MSG_MAP).
class CMessageMap {
 public:
  virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID) = 0;

 protected:
  ~CMessageMap() = default;
};

namespace detail {

// The first window procedure of every class of the framework: hands the window to
// the object being created on this thread, then routes the message through it.
LRESULT CALLBACK StartWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
// Attaches the object to the window that StartWindowProc met first; answers the
// message through the object.
using StartFn = LRESULT (*)(void* object, HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
// The object the next window created on this thread belongs to (until it is met).
void SetCreatingObject(void* object, StartFn start);
void ClearCreatingObject();

// The procedure state shared by CWindowImpl and CContainedWindowT.
struct ProcState {
  WNDPROC thunk = nullptr;                // the object's own procedure (made once, kept)
  WNDPROC super = ::DefWindowProcW;       // where unhandled messages go
  WNDPROC Bind(kel::win::BoundWindowProc fn, void* object);
  // Puts the object's procedure into the window; FALSE when the window refuses.
  BOOL Subclass(HWND hWnd, kel::win::BoundWindowProc fn, void* object);
  // Puts the previous procedure back when the object's is current (or when forced).
  BOOL Unsubclass(HWND hWnd, BOOL bForce);
  // At WM_NCDESTROY: the previous procedure back, so later calls do not reach us.
  void Detach(HWND hWnd);
  // At the object's end: out of a live window, and the bound procedure released.
  void Release(HWND hWnd);
};

// A class registered for the framework (CWndClassInfo::Register, the contained
// windows' superclasses).
struct ClassRegistry;

}  // namespace detail

// The class a CWindowImpl registers (DECLARE_WND_CLASS, DECLARE_WND_SUPERCLASS).
struct CWndClassInfo {
  WNDCLASSEXW m_wc;
  LPCWSTR m_lpszOrigName;  // the superclassed class, or null
  WNDPROC pWndProc;        // the superclassed class's procedure
  LPCWSTR m_lpszCursorID;
  BOOL m_bSystemCursor;
  ATOM m_atom;
  char16_t m_szAutoName[32];

  // Registers the class once (thread-safe); for a superclass *pProc receives the
  // original procedure. 0 on failure.
  ATOM Register(WNDPROC* pProc);
  // The registered class name.
  LPCWSTR GetName() const { return m_wc.lpszClassName ? m_wc.lpszClassName : m_szAutoName; }
};

#define DECLARE_WND_CLASS(WndClassName) DECLARE_WND_CLASS_EX(WndClassName, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, -1)

#define DECLARE_WND_CLASS_EX(WndClassName, style, bkgnd)                                                         \
  static ATL::CWndClassInfo& GetWndClassInfo() {                                                                 \
    static ATL::CWndClassInfo wc = {                                                                             \
        {sizeof(WNDCLASSEXW), static_cast<UINT>(style), ATL::detail::StartWindowProc, 0, 0, nullptr, nullptr,    \
         nullptr,                                                                                                \
         (bkgnd) == -1 ? KEL_ATL_COLOR_WINDOW_BRUSH                                                              \
                       : reinterpret_cast<HBRUSH>(static_cast<intptr_t>((bkgnd) + 1)),                           \
         nullptr, WndClassName, nullptr},                                                                        \
        nullptr, nullptr, MAKEINTRESOURCEW(32512), TRUE, 0, u""};                                                \
    return wc;                                                                                                   \
  }

#define DECLARE_WND_SUPERCLASS(WndClassName, OrigWndClassName)                                                   \
  static ATL::CWndClassInfo& GetWndClassInfo() {                                                                 \
    static ATL::CWndClassInfo wc = {{sizeof(WNDCLASSEXW), 0, ATL::detail::StartWindowProc, 0, 0, nullptr,       \
                                     nullptr, nullptr, nullptr, nullptr, WndClassName, nullptr},                 \
                                    OrigWndClassName, nullptr, nullptr, TRUE, 0, u""};                           \
    return wc;                                                                                                   \
  }

// Reflection and forwarding of the notifications a parent receives.
namespace detail {
// The control a parent's notification comes from, null when it names none.
HWND NotificationSource(HWND hWndParent, UINT uMsg, WPARAM wParam, LPARAM lParam);
bool IsForwardedNotification(UINT uMsg);
}  // namespace detail

template <class TBase = CWindow>
class CWindowImplRoot : public TBase, public CMessageMap {
 public:
  enum { WINSTATE_DESTROYED = 0x00000001 };
  const MSG* m_pCurrentMsg = nullptr;
  DWORD m_dwState = 0;

  virtual ~CWindowImplRoot() = default;

  const MSG* GetCurrentMessage() const { return m_pCurrentMsg; }

  // Sends a control's notification back to the control as OCM_ = OCM__BASE +
  // message; not handled (bHandled FALSE, 1) when the message names no control.
  LRESULT ReflectNotifications(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    HWND hWndChild = detail::NotificationSource(this->m_hWnd, uMsg, wParam, lParam);
    if (!hWndChild) {
      bHandled = FALSE;
      return 1;
    }
    return ::SendMessageW(hWndChild, OCM__BASE + uMsg, wParam, lParam);
  }
  // Passes a notification on to the parent window.
  LRESULT ForwardNotifications(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (!detail::IsForwardedNotification(uMsg)) {
      bHandled = FALSE;
      return 0;
    }
    return ::SendMessageW(::GetParent(this->m_hWnd), uMsg, wParam, lParam);
  }
  // A reflected notification nobody handled: the default processing of the
  // original message.
  static BOOL DefaultReflectionHandler(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    if (uMsg < OCM__BASE || !detail::IsForwardedNotification(uMsg - OCM__BASE)) return FALSE;
    lResult = ::DefWindowProcW(hWnd, uMsg - OCM__BASE, wParam, lParam);
    return TRUE;
  }
};

template <class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImplBaseT : public CWindowImplRoot<TBase> {
 public:
  detail::ProcState m_proc;
  WNDPROC& m_pfnSuperWindowProc = m_proc.super;
  int m_nMsgDepth = 0;

  CWindowImplBaseT() = default;
  CWindowImplBaseT(const CWindowImplBaseT&) = delete;
  CWindowImplBaseT& operator=(const CWindowImplBaseT&) = delete;
  ~CWindowImplBaseT() override { m_proc.Release(this->m_hWnd); }

  static DWORD GetWndStyle(DWORD dwStyle) { return TWinTraits::GetWndStyle(dwStyle); }
  static DWORD GetWndExStyle(DWORD dwExStyle) { return TWinTraits::GetWndExStyle(dwExStyle); }

  // The dispatcher the object's procedure calls.
  virtual kel::win::BoundWindowProc GetWindowProc() { return &WindowProc; }
  // Called after the window's last message; the object may delete itself here.
  virtual void OnFinalMessage(HWND hWnd) {}

  HWND Create(HWND hWndParent, _U_RECT rect, LPCWSTR szWindowName, DWORD dwStyle, DWORD dwExStyle,
              _U_MENUorID MenuOrID, LPCWSTR lpszClassName, LPVOID lpCreateParam = nullptr) {
    if (this->m_hWnd) return nullptr;
    detail::SetCreatingObject(this, &Start);
    RECT rc = rect.m_lpRect ? *rect.m_lpRect : CWindow::rcDefault;
    HWND hWnd = ::CreateWindowExW(dwExStyle, lpszClassName, szWindowName, dwStyle, rc.left, rc.top,
                                  CWindow::Extent(rc.left, rc.right), CWindow::Extent(rc.top, rc.bottom), hWndParent, MenuOrID.m_hMenu, nullptr,
                                  lpCreateParam);
    detail::ClearCreatingObject();
    return hWnd;
  }
  HWND Create(HWND hWndParent, _U_RECT rect, LPCWSTR szWindowName, DWORD dwStyle, DWORD dwExStyle,
              _U_MENUorID MenuOrID, ATOM atom, LPVOID lpCreateParam = nullptr) {
    if (atom == 0) return nullptr;
    return Create(hWndParent, rect, szWindowName, dwStyle, dwExStyle, MenuOrID,
                  reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(atom)), lpCreateParam);
  }

  BOOL SubclassWindow(HWND hWnd) {
    if (this->m_hWnd || !::IsWindow(hWnd)) return FALSE;
    if (!m_proc.Subclass(hWnd, GetWindowProc(), this)) return FALSE;
    this->m_hWnd = hWnd;
    return TRUE;
  }
  // Null when the object's procedure is not the window's current one (another
  // subclass came later) and bForce is FALSE.
  HWND UnsubclassWindow(BOOL bForce = FALSE) {
    if (!this->m_hWnd || !m_proc.Unsubclass(this->m_hWnd, bForce)) return nullptr;
    return this->Detach();
  }

  LRESULT DefWindowProc() {
    const MSG* m = this->m_pCurrentMsg;
    return m ? DefWindowProc(m->message, m->wParam, m->lParam) : 0;
  }
  LRESULT DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::CallWindowProcW(m_proc.super, this->m_hWnd, uMsg, wParam, lParam);
  }

  static LRESULT WindowProc(void* object, HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* pThis = static_cast<CWindowImplBaseT*>(object);
    if (pThis->m_hWnd != hWnd) return ::CallWindowProcW(pThis->m_proc.super, hWnd, uMsg, wParam, lParam);
    MSG msg{hWnd, uMsg, wParam, lParam, 0, {0, 0}};
    const MSG* pOldMsg = pThis->m_pCurrentMsg;
    pThis->m_pCurrentMsg = &msg;
    ++pThis->m_nMsgDepth;
    LRESULT lRes = 0;
    BOOL bRet = pThis->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lRes, 0);
    pThis->m_pCurrentMsg = pOldMsg;
    if (uMsg == WM_NCDESTROY) {
      if (!bRet) lRes = pThis->DefWindowProc(uMsg, wParam, lParam);
      pThis->m_proc.Detach(hWnd);
      pThis->m_dwState |= CWindowImplRoot<TBase>::WINSTATE_DESTROYED;
    } else if (!bRet) {
      lRes = pThis->DefWindowProc(uMsg, wParam, lParam);
    }
    if (--pThis->m_nMsgDepth == 0 && (pThis->m_dwState & CWindowImplRoot<TBase>::WINSTATE_DESTROYED)) {
      pThis->m_dwState &= ~static_cast<DWORD>(CWindowImplRoot<TBase>::WINSTATE_DESTROYED);
      HWND hWndThis = pThis->Detach();
      pThis->OnFinalMessage(hWndThis);
    }
    return lRes;
  }

 private:
  static LRESULT Start(void* object, HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* pThis = static_cast<CWindowImplBaseT*>(object);
    WNDPROC super = pThis->m_proc.super;
    if (!pThis->m_proc.Subclass(hWnd, pThis->GetWindowProc(), pThis)) return 0;
    pThis->m_proc.super = super;  // the class's own procedure stays the next one, not StartWindowProc
    pThis->m_hWnd = hWnd;
    return ::CallWindowProcW(pThis->m_proc.thunk, hWnd, uMsg, wParam, lParam);
  }
};

typedef CWindowImplBaseT<CWindow> CWindowImplBase;

template <class T, class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImpl : public CWindowImplBaseT<TBase, TWinTraits> {
 public:
  DECLARE_WND_CLASS(nullptr)

  static LPCWSTR GetWndCaption() { return nullptr; }

  // Registers T's class (a superclass of TBase's class when T names none) and
  // creates the window; the object receives its messages from the first one on.
  HWND Create(HWND hWndParent, _U_RECT rect = nullptr, LPCWSTR szWindowName = nullptr, DWORD dwStyle = 0,
              DWORD dwExStyle = 0, _U_MENUorID MenuOrID = 0U, LPVOID lpCreateParam = nullptr) {
    CWndClassInfo& info = T::GetWndClassInfo();
    if (!info.m_lpszOrigName) info.m_lpszOrigName = TBase::GetWndClassName();
    WNDPROC super = ::DefWindowProcW;
    if (info.Register(&super) == 0) return nullptr;
    this->m_proc.super = super;
    dwStyle = T::GetWndStyle(dwStyle);
    dwExStyle = T::GetWndExStyle(dwExStyle);
    if (!szWindowName) szWindowName = T::GetWndCaption();
    return CWindowImplBaseT<TBase, TWinTraits>::Create(hWndParent, rect, szWindowName, dwStyle, dwExStyle, MenuOrID,
                                                       info.GetName(), lpCreateParam);
  }
};

namespace detail {
// The superclass "ATL:<class>" of a contained window's class (registered once);
// *origProc receives the class's procedure. Null when the class does not exist.
LPCWSTR RegisterContainedClass(LPCWSTR lpszClassName, WNDPROC* origProc);
}  // namespace detail

// A window inside another object's window (a control of a dialog or a frame): its
// messages go to the container's message map, alternate map m_dwMsgMapID.
template <class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CContainedWindowT : public TBase {
 public:
  detail::ProcState m_proc;
  WNDPROC& m_pfnSuperWindowProc = m_proc.super;
  LPCWSTR m_lpszClassName;
  CMessageMap* m_pObject;
  DWORD m_dwMsgMapID;
  const MSG* m_pCurrentMsg = nullptr;

  CContainedWindowT(HWND hWnd = nullptr)  // NOLINT(google-explicit-constructor)
      : TBase(hWnd), m_lpszClassName(TBase::GetWndClassName()), m_pObject(nullptr), m_dwMsgMapID(0) {}
  CContainedWindowT(LPCWSTR lpszClassName, CMessageMap* pObject, DWORD dwMsgMapID = 0)
      : m_lpszClassName(lpszClassName), m_pObject(pObject), m_dwMsgMapID(dwMsgMapID) {}
  CContainedWindowT(CMessageMap* pObject, DWORD dwMsgMapID = 0)  // NOLINT(google-explicit-constructor)
      : m_lpszClassName(TBase::GetWndClassName()), m_pObject(pObject), m_dwMsgMapID(dwMsgMapID) {}
  CContainedWindowT(const CContainedWindowT&) = delete;
  CContainedWindowT& operator=(const CContainedWindowT&) = delete;
  ~CContainedWindowT() { m_proc.Release(this->m_hWnd); }

  CContainedWindowT& operator=(HWND hWnd) {
    this->m_hWnd = hWnd;
    return *this;
  }

  void SwitchObject(CMessageMap* pObject, DWORD dwMsgMapID) {
    m_pObject = pObject;
    m_dwMsgMapID = dwMsgMapID;
  }
  void SwitchMessageMap(DWORD dwMsgMapID) { m_dwMsgMapID = dwMsgMapID; }
  const MSG* GetCurrentMessage() const { return m_pCurrentMsg; }

  HWND Create(HWND hWndParent, _U_RECT rect = nullptr, LPCWSTR szWindowName = nullptr, DWORD dwStyle = 0,
              DWORD dwExStyle = 0, _U_MENUorID MenuOrID = 0U, LPVOID lpCreateParam = nullptr) {
    if (this->m_hWnd) return nullptr;
    WNDPROC orig = ::DefWindowProcW;
    LPCWSTR cls = detail::RegisterContainedClass(m_lpszClassName, &orig);
    if (!cls) return nullptr;
    m_proc.super = orig;
    detail::SetCreatingObject(this, &Start);
    RECT rc = rect.m_lpRect ? *rect.m_lpRect : CWindow::rcDefault;
    HWND hWnd = ::CreateWindowExW(dwExStyle, cls, szWindowName, TWinTraits::GetWndStyle(dwStyle), rc.left, rc.top,
                                  CWindow::Extent(rc.left, rc.right), CWindow::Extent(rc.top, rc.bottom), hWndParent, MenuOrID.m_hMenu, nullptr,
                                  lpCreateParam);
    detail::ClearCreatingObject();
    return hWnd;
  }
  HWND Create(CMessageMap* pObject, DWORD dwMsgMapID, HWND hWndParent, _U_RECT rect, LPCWSTR szWindowName = nullptr,
              DWORD dwStyle = 0, DWORD dwExStyle = 0, _U_MENUorID MenuOrID = 0U, LPVOID lpCreateParam = nullptr) {
    SwitchObject(pObject, dwMsgMapID);
    return Create(hWndParent, rect, szWindowName, dwStyle, dwExStyle, MenuOrID, lpCreateParam);
  }

  BOOL SubclassWindow(HWND hWnd) {
    if (this->m_hWnd || !::IsWindow(hWnd)) return FALSE;
    if (!m_proc.Subclass(hWnd, &WindowProc, this)) return FALSE;
    this->m_hWnd = hWnd;
    return TRUE;
  }
  HWND UnsubclassWindow(BOOL bForce = FALSE) {
    if (!this->m_hWnd || !m_proc.Unsubclass(this->m_hWnd, bForce)) return nullptr;
    return this->Detach();
  }

  LRESULT DefWindowProc() {
    const MSG* m = m_pCurrentMsg;
    return m ? DefWindowProc(m->message, m->wParam, m->lParam) : 0;
  }
  LRESULT DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::CallWindowProcW(m_proc.super, this->m_hWnd, uMsg, wParam, lParam);
  }

  static LRESULT WindowProc(void* object, HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* pThis = static_cast<CContainedWindowT*>(object);
    if (pThis->m_hWnd != hWnd) return ::CallWindowProcW(pThis->m_proc.super, hWnd, uMsg, wParam, lParam);
    MSG msg{hWnd, uMsg, wParam, lParam, 0, {0, 0}};
    const MSG* pOldMsg = pThis->m_pCurrentMsg;
    pThis->m_pCurrentMsg = &msg;
    LRESULT lRes = 0;
    BOOL bRet = pThis->m_pObject &&
                pThis->m_pObject->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lRes, pThis->m_dwMsgMapID);
    pThis->m_pCurrentMsg = pOldMsg;
    if (!bRet) lRes = pThis->DefWindowProc(uMsg, wParam, lParam);
    if (uMsg == WM_NCDESTROY) {
      pThis->m_proc.Detach(hWnd);
      pThis->m_hWnd = nullptr;
    }
    return lRes;
  }

 private:
  static LRESULT Start(void* object, HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* pThis = static_cast<CContainedWindowT*>(object);
    WNDPROC super = pThis->m_proc.super;
    if (!pThis->m_proc.Subclass(hWnd, &WindowProc, pThis)) return 0;
    pThis->m_proc.super = super;
    pThis->m_hWnd = hWnd;
    return ::CallWindowProcW(pThis->m_proc.thunk, hWnd, uMsg, wParam, lParam);
  }
};

typedef CContainedWindowT<CWindow> CContainedWindow;

}  // namespace ATL

using namespace ATL;  // NOLINT(google-global-names-in-headers): the framework's names are global

// ---- Message maps ------------------------------------------------------------
// BEGIN_MSG_MAP defines ProcessWindowMessage; each entry runs its handler when the
// message matches. A handler sets bHandled FALSE to let the entries after it (and
// finally the default processing) see the message. ALT_MSG_MAP(n) starts alternate
// map n (used by contained windows); CHAIN_MSG_MAP* pass the message to another
// map.

#define BEGIN_MSG_MAP(theClass)                                                                               \
 public:                                                                                                      \
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,             \
                            DWORD dwMsgMapID = 0) {                                                           \
    BOOL bHandled = TRUE;                                                                                     \
    (void)hWnd;                                                                                               \
    (void)uMsg;                                                                                               \
    (void)wParam;                                                                                             \
    (void)lParam;                                                                                             \
    (void)lResult;                                                                                            \
    (void)bHandled;                                                                                           \
    switch (dwMsgMapID) {                                                                                     \
      case 0:

#define ALT_MSG_MAP(msgMapID) \
  break;                      \
  case msgMapID:

#define END_MSG_MAP() \
  break;              \
  default:            \
    break;            \
    }                 \
    return FALSE;     \
    }

#define KEL_ATL_RUN(call)        \
  {                              \
    bHandled = TRUE;             \
    lResult = call;              \
    if (bHandled) return TRUE;   \
  }

#define MESSAGE_HANDLER(msg, func) \
  if (uMsg == (msg)) KEL_ATL_RUN(func(uMsg, wParam, lParam, bHandled))

#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func) \
  if (uMsg >= (msgFirst) && uMsg <= (msgLast)) KEL_ATL_RUN(func(uMsg, wParam, lParam, bHandled))

#define KEL_ATL_COMMAND(msg, cond, func)                                             \
  if (uMsg == (msg) && (cond))                                                       \
  KEL_ATL_RUN(func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled))

#define COMMAND_HANDLER(id, code, func) \
  KEL_ATL_COMMAND(WM_COMMAND, (id) == LOWORD(wParam) && (code) == HIWORD(wParam), func)
#define COMMAND_ID_HANDLER(id, func) KEL_ATL_COMMAND(WM_COMMAND, (id) == LOWORD(wParam), func)
#define COMMAND_CODE_HANDLER(code, func) KEL_ATL_COMMAND(WM_COMMAND, (code) == HIWORD(wParam), func)
#define COMMAND_RANGE_HANDLER(idFirst, idLast, func) \
  KEL_ATL_COMMAND(WM_COMMAND, LOWORD(wParam) >= (idFirst) && LOWORD(wParam) <= (idLast), func)
#define COMMAND_RANGE_CODE_HANDLER(idFirst, idLast, code, func)                                         \
  KEL_ATL_COMMAND(WM_COMMAND, (code) == HIWORD(wParam) && LOWORD(wParam) >= (idFirst) && LOWORD(wParam) <= (idLast), \
                  func)

#define KEL_ATL_NMHDR (reinterpret_cast<LPNMHDR>(lParam))
#define KEL_ATL_NOTIFY(msg, cond, func) \
  if (uMsg == (msg) && (cond)) KEL_ATL_RUN(func(static_cast<int>(wParam), KEL_ATL_NMHDR, bHandled))

#define NOTIFY_HANDLER(id, cd, func) \
  KEL_ATL_NOTIFY(WM_NOTIFY, (id) == KEL_ATL_NMHDR->idFrom && (cd) == KEL_ATL_NMHDR->code, func)
#define NOTIFY_ID_HANDLER(id, func) KEL_ATL_NOTIFY(WM_NOTIFY, (id) == KEL_ATL_NMHDR->idFrom, func)
#define NOTIFY_CODE_HANDLER(cd, func) KEL_ATL_NOTIFY(WM_NOTIFY, (cd) == KEL_ATL_NMHDR->code, func)
#define NOTIFY_RANGE_HANDLER(idFirst, idLast, func) \
  KEL_ATL_NOTIFY(WM_NOTIFY, KEL_ATL_NMHDR->idFrom >= (idFirst) && KEL_ATL_NMHDR->idFrom <= (idLast), func)
#define NOTIFY_RANGE_CODE_HANDLER(idFirst, idLast, cd, func)                                                 \
  KEL_ATL_NOTIFY(WM_NOTIFY,                                                                                 \
                 (cd) == KEL_ATL_NMHDR->code && KEL_ATL_NMHDR->idFrom >= (idFirst) &&                       \
                     KEL_ATL_NMHDR->idFrom <= (idLast),                                                     \
                 func)

// The same entries for notifications reflected back to the control (OCM_).
#define REFLECTED_COMMAND_HANDLER(id, code, func) \
  KEL_ATL_COMMAND(OCM_COMMAND, (id) == LOWORD(wParam) && (code) == HIWORD(wParam), func)
#define REFLECTED_COMMAND_ID_HANDLER(id, func) KEL_ATL_COMMAND(OCM_COMMAND, (id) == LOWORD(wParam), func)
#define REFLECTED_COMMAND_CODE_HANDLER(code, func) KEL_ATL_COMMAND(OCM_COMMAND, (code) == HIWORD(wParam), func)
#define REFLECTED_NOTIFY_HANDLER(id, cd, func) \
  KEL_ATL_NOTIFY(OCM_NOTIFY, (id) == KEL_ATL_NMHDR->idFrom && (cd) == KEL_ATL_NMHDR->code, func)
#define REFLECTED_NOTIFY_ID_HANDLER(id, func) KEL_ATL_NOTIFY(OCM_NOTIFY, (id) == KEL_ATL_NMHDR->idFrom, func)
#define REFLECTED_NOTIFY_CODE_HANDLER(cd, func) KEL_ATL_NOTIFY(OCM_NOTIFY, (cd) == KEL_ATL_NMHDR->code, func)

#define CHAIN_MSG_MAP(theChainClass)                                                         \
  {                                                                                          \
    if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE; \
  }
#define CHAIN_MSG_MAP_MEMBER(theChainMember)                                                      \
  {                                                                                               \
    if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE; \
  }
#define CHAIN_MSG_MAP_ALT(theChainClass, msgMapID)                                                       \
  {                                                                                                      \
    if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, msgMapID)) return TRUE; \
  }
#define CHAIN_MSG_MAP_ALT_MEMBER(theChainMember, msgMapID)                                                    \
  {                                                                                                           \
    if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, msgMapID)) return TRUE; \
  }

#define REFLECT_NOTIFICATIONS() KEL_ATL_RUN(ReflectNotifications(uMsg, wParam, lParam, bHandled))
#define FORWARD_NOTIFICATIONS() KEL_ATL_RUN(ForwardNotifications(uMsg, wParam, lParam, bHandled))
#define DEFAULT_REFLECTION_HANDLER()                                                \
  if (DefaultReflectionHandler(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
