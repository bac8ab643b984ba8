// The dialog base of the shared library's dialogs and of the dialogs built on its
// headers: MDialogImpl (a settings section per dialog and control texts),
// WTL::CDlgSizableMinLimit (anchored controls, the template size as minimum, the
// window rectangle stored as "size" and restored), KelmirHelp::MDialogQelHelpImpl
// (F1 and the Help button show the dialog's topic) and the keyboard hook that lets a
// modeless dialog inside another window's loop get its accelerators and navigation
// keys.
//
// A stored rectangle is restored with its size but moved into the work area of the
// monitor nearest to it, so a dialog never opens off every screen (a monitor that
// was unplugged, a changed layout).
#pragma once

#include <cstdio>

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/KelmirHelp.h"
#include "kelmirshare/foundation/UILayout.h"
#include "platform/atl/AtlDialog.h"
#include "platform/win/Accelerator.h"

namespace kel::dialogs {
CString ControlText(HWND dialog, int id);
CString TrimmedText(const CString& text);
// The stored "[l,t,r,b]" rectangle; false for any other text or an empty rectangle.
bool ParseStoredRect(const CString& text, RECT* rect);
CString FormatStoredRect(const RECT& rect);
// The rectangle kept in size and moved into the work area of the monitor nearest it.
RECT PlaceStoredRect(const RECT& stored);
}  // namespace kel::dialogs

template <class T, class TBase = ATL::CDialogImpl<T>>
class MDialogImpl : public TBase {
 public:
  using TBase::GetDlgItemText;

  UINT DialogResourceId() const { return static_cast<UINT>(static_cast<const T*>(this)->IDD); }
  CString GetSection() const { return MDialogSettings(DialogResourceId()).GetSection(); }
  CString ReadSetting(LPCWSTR name, LPCWSTR def = nullptr) const {
    return MDialogSettings(DialogResourceId()).ReadSetting(name, def);
  }
  LONG ReadSettingL(LPCWSTR name, LONG def) const { return MDialogSettings(DialogResourceId()).ReadSettingL(name, def); }
  void SaveSetting(LPCWSTR name, LPCWSTR text) const { MDialogSettings(DialogResourceId()).SaveSetting(name, text); }
  void SaveSetting(LPCWSTR name, LONG number) const { MDialogSettings(DialogResourceId()).SaveSetting(name, number); }

  // The whole text of a control, and the same without white space at both ends.
  CString GetDlgItemText(int id) const { return kel::dialogs::ControlText(this->m_hWnd, id); }
  CString GetDlgItemTextTrim(int id) const { return kel::dialogs::TrimmedText(GetDlgItemText(id)); }
  // Moves the focus to the control once the current message has been handled.
  void GotoDlgCtrlPost(HWND control) {
    ::PostMessageW(this->m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
  }
};


namespace WTL {

template <class T, int t_flag = 1>
class CDlgSizableMinLimit : public CUILayout {
 public:
  BEGIN_MSG_MAP(CDlgSizableMinLimit)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialogMsg)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_GETMINMAXINFO, OnMinMaxInfo)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  END_MSG_MAP()

  void OnInitDialog() {
    T* self = static_cast<T*>(this);
    // The derived dialog calls Initialize (its minimum, or the template size) and
    // anchors its controls; a dialog that anchors nothing still gets its minimum.
    if (MinWidth() == 0) Initialize(self->m_hWnd);
    self->DlgSzMinLInitResize();
    RECT stored{};
    if (kel::dialogs::ParseStoredRect(self->ReadSetting(u"size", u""), &stored)) {
      RECT r = kel::dialogs::PlaceStoredRect(stored);
      ::MoveWindow(self->m_hWnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    }
  }
  LRESULT OnInitDialogMsg(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    OnInitDialog();
    bHandled = FALSE;
    return 0;
  }
  LRESULT OnSize(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
    AdjustControls(LOWORD(lParam), HIWORD(lParam));
    bHandled = FALSE;
    return 0;
  }
  LRESULT OnMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL&) {
    HandleMinMax(reinterpret_cast<MINMAXINFO*>(lParam));
    return 0;
  }
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    T* self = static_cast<T*>(this);
    RECT rc{};
    if (::GetWindowRect(self->m_hWnd, &rc)) self->SaveSetting(u"size", kel::dialogs::FormatStoredRect(rc));
    bHandled = FALSE;
    return 0;
  }
};

}  // namespace WTL

namespace KelmirHelp {

template <class T, class TBase = ATL::CDialogImpl<T>>
class MDialogQelHelpImpl : public MDialogImpl<T, TBase> {
 public:
  BEGIN_MSG_MAP(MDialogQelHelpImpl)
    MESSAGE_HANDLER(WM_HELP, OnHelp)
    if (uMsg == WM_COMMAND && LOWORD(wParam) == IDHELP && HIWORD(wParam) == 0) {
      lResult = OnHelpClick(0, IDHELP, reinterpret_cast<HWND>(lParam), bHandled);
      return TRUE;
    }
  END_MSG_MAP()

  LRESULT OnHelp(UINT, WPARAM, LPARAM, BOOL&) { return ShowTopic(); }
  LRESULT OnHelpClick(WORD, WORD, HWND, BOOL&) { return ShowTopic(); }

 private:
  LRESULT ShowTopic() {
    ShowLocalKelmirHelpDlg(this->m_hWnd, this->DialogResourceId());
    return 1;
  }
};

}  // namespace KelmirHelp

// The keyboard hook of one modeless dialog (see the header comment): installed by the
// first call with a window and a table, removed by RemoveDlgKeysHook.
void InstallDlgKeysHook(HWND dialog, HACCEL accel);
void SetDlgKeysHookAccel(HACCEL accel);
void RemoveDlgKeysHook();
