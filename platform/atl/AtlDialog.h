// Dialog classes of the class framework: CDialogImpl<T> runs T's message map as the
// dialog procedure of a dialog made from template T::IDD (a class constant or a
// member chosen at run time) of the dialog resource library. A handled message's
// result goes to DWLP_MSGRESULT, except for the messages whose result the dialog
// procedure returns itself (WM_INITDIALOG, WM_CTLCOLOR*, ...). The object meets its
// window at the first message its procedure gets (WM_SETFONT, else WM_INITDIALOG).
#pragma once

#include "platform/atl/AtlWin.h"
#include "platform/win/Dialog.h"

namespace ATL {

// The module whose templates CDialogImpl uses: what the source installed answers
// (the shared library installs its resource library), else the program.
using DialogInstanceSource = HINSTANCE (*)();
void SetDialogInstanceSource(DialogInstanceSource source);
DialogInstanceSource GetDialogInstanceSource();
HINSTANCE DialogResourceInstance();

namespace detail {
inline bool ResultIsReturnValue(UINT uMsg) {
  return uMsg == WM_INITDIALOG || (uMsg >= WM_CTLCOLORMSGBOX && uMsg <= WM_CTLCOLORSTATIC) || uMsg == WM_COMPAREITEM ||
         uMsg == WM_VKEYTOITEM || uMsg == WM_CHARTOITEM || uMsg == 0x0037 /* WM_QUERYDRAGICON */;
}
}  // namespace detail

template <class TBase = CWindow>
class CDialogImplBaseT : public CWindowImplRoot<TBase> {
 public:
  WNDPROC m_thunk = nullptr;
  int m_nMsgDepth = 0;

  CDialogImplBaseT() = default;
  CDialogImplBaseT(const CDialogImplBaseT&) = delete;
  CDialogImplBaseT& operator=(const CDialogImplBaseT&) = delete;
  ~CDialogImplBaseT() override {
    if (m_thunk) {
      if (::IsWindow(this->m_hWnd) &&
          ::GetWindowLongPtrW(this->m_hWnd, DWLP_DLGPROC) == reinterpret_cast<LONG_PTR>(m_thunk))
        ::SetWindowLongPtrW(this->m_hWnd, DWLP_DLGPROC, 0);
      kel::win::ReleaseWindowProc(m_thunk);
    }
  }

  virtual kel::win::BoundWindowProc GetDialogProc() { return &DialogProc; }
  // Called after the dialog's last message; the object may delete itself here.
  virtual void OnFinalMessage(HWND) {}

  static LRESULT DialogProc(void* object, HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* pThis = static_cast<CDialogImplBaseT*>(object);
    if (pThis->m_hWnd != hWnd) return FALSE;
    MSG msg{hWnd, uMsg, wParam, lParam, 0, {0, 0}};
    const MSG* pOldMsg = pThis->m_pCurrentMsg;
    pThis->m_pCurrentMsg = &msg;
    ++pThis->m_nMsgDepth;
    LRESULT lRes = 0;
    BOOL bRet = pThis->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lRes, 0);
    pThis->m_pCurrentMsg = pOldMsg;
    LRESULT result = FALSE;
    if (bRet) {
      if (detail::ResultIsReturnValue(uMsg)) {
        result = lRes;
      } else {
        if (uMsg != WM_NCDESTROY) ::SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, lRes);
        result = TRUE;
      }
    }
    if (uMsg == WM_NCDESTROY) pThis->m_dwState |= CWindowImplRoot<TBase>::WINSTATE_DESTROYED;
    if (--pThis->m_nMsgDepth == 0 && (pThis->m_dwState & CWindowImplRoot<TBase>::WINSTATE_DESTROYED)) {
      pThis->m_dwState &= ~static_cast<DWORD>(CWindowImplRoot<TBase>::WINSTATE_DESTROYED);
      HWND hWndThis = pThis->Detach();
      pThis->OnFinalMessage(hWndThis);
    }
    return result;
  }

  // The first call of the dialog procedure: the object takes the window.
  static LRESULT StartDialog(void* object, HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* pThis = static_cast<CDialogImplBaseT*>(object);
    if (!pThis->m_thunk) pThis->m_thunk = kel::win::BindWindowProc(pThis->GetDialogProc(), pThis);
    pThis->m_hWnd = hWnd;
    ::SetWindowLongPtrW(hWnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(pThis->m_thunk));
    return ::CallWindowProcW(pThis->m_thunk, hWnd, uMsg, wParam, lParam);
  }

  BOOL EndDialog(INT_PTR nRetCode) { return ::EndDialog(this->m_hWnd, nRetCode); }
  // Moves the focus after the current message (WM_NEXTDLGCTL with a handle).
  void GotoDlgCtrl(HWND hWndCtrl) { ::SendMessageW(this->m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hWndCtrl), 1); }
  UINT GetDlgItemText(int nID, LPWSTR lpStr, int nMaxCount) const {
    return ::GetDlgItemTextW(this->m_hWnd, nID, lpStr, nMaxCount);
  }
  BOOL SetDlgItemText(int nID, LPCWSTR lpszString) { return ::SetDlgItemTextW(this->m_hWnd, nID, lpszString); }
  UINT GetDlgItemInt(int nID, BOOL* lpTrans = nullptr, BOOL bSigned = TRUE) const {
    return ::GetDlgItemInt(this->m_hWnd, nID, lpTrans, bSigned);
  }
  BOOL SetDlgItemInt(int nID, UINT nValue, BOOL bSigned = TRUE) {
    return ::SetDlgItemInt(this->m_hWnd, nID, nValue, bSigned);
  }
  BOOL CheckDlgButton(int nIDButton, UINT nCheck) { return ::CheckDlgButton(this->m_hWnd, nIDButton, nCheck); }
  UINT IsDlgButtonChecked(int nIDButton) const { return ::IsDlgButtonChecked(this->m_hWnd, nIDButton); }
  BOOL CheckRadioButton(int nIDFirst, int nIDLast, int nIDCheck) {
    return ::CheckRadioButton(this->m_hWnd, nIDFirst, nIDLast, nIDCheck);
  }
  BOOL MapDialogRect(LPRECT lpRect) { return ::MapDialogRect(this->m_hWnd, lpRect); }
};

typedef CDialogImplBaseT<CWindow> CDialogImplBase;

template <class T, class TBase = CWindow>
class CDialogImpl : public CDialogImplBaseT<TBase> {
 public:
  bool m_bModal = false;

  INT_PTR DoModal(HWND hWndParent = ::GetActiveWindow(), LPARAM dwInitParam = 0) {
    if (this->m_hWnd) return -1;
    m_bModal = true;
    detail::SetCreatingObject(this, &CDialogImplBaseT<TBase>::StartDialog);
    INT_PTR r = ::DialogBoxParamW(DialogResourceInstance(), MAKEINTRESOURCEW(static_cast<T*>(this)->IDD), hWndParent,
                                  reinterpret_cast<DLGPROC>(&detail::StartWindowProc), dwInitParam);
    detail::ClearCreatingObject();
    this->m_hWnd = nullptr;
    return r;
  }
  HWND Create(HWND hWndParent, LPARAM dwInitParam = 0) {
    if (this->m_hWnd) return nullptr;
    m_bModal = false;
    detail::SetCreatingObject(this, &CDialogImplBaseT<TBase>::StartDialog);
    HWND hWnd = ::CreateDialogParamW(DialogResourceInstance(), MAKEINTRESOURCEW(static_cast<T*>(this)->IDD),
                                     hWndParent, reinterpret_cast<DLGPROC>(&detail::StartWindowProc), dwInitParam);
    detail::ClearCreatingObject();
    return hWnd;
  }
  HWND Create(HWND hWndParent, RECT&, LPARAM dwInitParam = 0) { return Create(hWndParent, dwInitParam); }
  // A modal dialog ends with the code; a modeless one is destroyed.
  BOOL EndDialog(INT_PTR nRetCode) {
    if (m_bModal) return ::EndDialog(this->m_hWnd, nRetCode);
    return ::DestroyWindow(this->m_hWnd);
  }
};

}  // namespace ATL

