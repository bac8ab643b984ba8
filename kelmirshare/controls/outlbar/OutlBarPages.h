// The pages a navigation bar shows as the content of some items: modeless dialogs of
// the resource library inside the bar's content area. Each keeps a small state that
// the bar stores as its item's extra info ("ExtraInfo" XML) and asks the host's main
// window to show a view (2372) when the user changes a choice.
//   CBarTodayDlg (1115)      which events, tasks, documents and messages the today
//                            view shows; the host names the view (GetViewID)
//   CBarDlgBaseType          a group of "type" buttons holding one value
//   CBarCalendarDlg (1106)   events of all or of the user's invitations, the view
//                            type commands and the month calendar 1047, whose
//                            notifications go to the host's calendar window
// A stored state only ever sets an option that belongs to its kind: any other value
// (0, a foreign id) is ignored, so a damaged text never switches a kind off for good.
#pragma once

#include "kelmirshare/controls/views/ViewContainer.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/controls/BasicControls.h"

class CCalendarSimpleWnd;

namespace OutlBar2 {

class IOutlBar2Wnd {
 public:
  virtual ~IOutlBar2Wnd() = default;
  virtual HWND Create(HWND parent) = 0;
  virtual BOOL PreTranslateMessage(MSG* msg) = 0;
  virtual CString Serialize() = 0;
  virtual void LoadSerialize(const CString& text) = 0;
  virtual BOOL IsWindow() = 0;
  virtual BOOL DestroyWindow() = 0;
  virtual BOOL IProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                     DWORD mapId) = 0;
};

template <class T>
class IOutlBar2WndImpl : public IOutlBar2Wnd, public MDialogImpl<T> {
 public:
  BOOL IsWindow() override { return ::IsWindow(this->m_hWnd); }
  BOOL DestroyWindow() override { return ::DestroyWindow(this->m_hWnd); }
  BOOL IProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                             DWORD mapId) override {
    return GetPT()->ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
  }
  T* GetPT() { return static_cast<T*>(this); }
};

class CBarDlgBase : public IOutlBar2WndImpl<CBarDlgBase> {
 public:
  explicit CBarDlgBase(UINT templateId) : IDD(templateId) {}
  UINT IDD;

  HWND Create(HWND parent) override { return MDialogImpl<CBarDlgBase>::Create(parent); }
  BOOL PreTranslateMessage(MSG* msg) override;
  virtual BOOL OnInitDialog() = 0;

  BEGIN_MSG_MAP(CBarDlgBase)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialogMsg)
    MESSAGE_HANDLER(WM_CTLCOLORDLG, OnCtlColor)
    MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColor)
    if (uMsg >= OCM__BASE && uMsg <= OCM__BASE + WM_USER) {
      lResult = ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
      return TRUE;
    }
  END_MSG_MAP()

 private:
  LRESULT OnInitDialogMsg(UINT, WPARAM, LPARAM, BOOL&) {
    OnInitDialog();
    return TRUE;
  }
  LRESULT OnCtlColor(UINT, WPARAM, LPARAM, BOOL&) { return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW)); }
};

class CBarTodayDlg : public CBarDlgBase {
 public:
  enum : UINT {
    IDD_TODAY = 1115,
    IDC_EVENTS = 1393, IDC_TASKS = 1394, IDC_DOCUMENTS = 1399, IDC_VOX = 1340,
  };
  CBarTodayDlg() : CBarDlgBase(IDD_TODAY) {}

  // The view the today view is opened as.
  virtual long GetViewID() = 0;
  // Asks the main window to show the today view with the kinds switched on.
  virtual void ShowActive();
  void ShowActive(const MPageParms& parms);
  // The "ParamXML" element of the kinds switched on.
  static CString GetParamXML();

  CString Serialize() override;
  void LoadSerialize(const CString& text) override;
  BOOL OnInitDialog() override;

  // The state of every today page of the process: the chosen option of each kind,
  // negative while the kind is switched off.
  static LONG m_Events;
  static LONG m_Tasks;
  static LONG m_Documents;
  static LONG m_VOX;

  BEGIN_MSG_MAP(CBarTodayDlg)
    if (uMsg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && OnButton(LOWORD(wParam))) {
      lResult = 0;
      return TRUE;
    }
    CHAIN_MSG_MAP(CBarDlgBase)
  END_MSG_MAP()

 protected:
  // A switch or an option button of a kind; false for other ids.
  bool OnButton(UINT id);
  void EnableKind(size_t kind);
};

class CBarDlgBaseType : public CBarDlgBase {
 public:
  CBarDlgBaseType(UINT templateId, UINT& type) : CBarDlgBase(templateId), m_type(type) {}
  UINT GetType() const { return m_type; }
  void SetType(UINT type) { m_type = type; }
  virtual void OnTypeClick(UINT id);
  virtual void ShowActive() = 0;

  CString Serialize() override;
  void LoadSerialize(const CString& text) override;
  BOOL OnInitDialog() override;

  BEGIN_MSG_MAP(CBarDlgBaseType)
    if (uMsg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && IsTypeButton(LOWORD(wParam))) {
      OnTypeClick(LOWORD(wParam));
      lResult = 0;
      return TRUE;
    }
    CHAIN_MSG_MAP(CBarDlgBase)
  END_MSG_MAP()

 protected:
  bool IsTypeButton(UINT id) const;
  std::vector<UINT> m_typeButtons;
  UINT& m_type;
};

class CBarCalendarDlg : public CBarDlgBaseType {
 public:
  enum : UINT {
    IDD_CALENDAR = 1106, IDC_MONTH = 1047, IDC_ALL = 1363, IDC_INVITED = 1366,
    ID_VIEW_DAY = 34249, ID_VIEW_WORKWEEK = 34250, ID_VIEW_WEEK = 34251, ID_VIEW_MONTH = 34252,
  };
  CBarCalendarDlg();

  // The calendar window the host shows now, null when none.
  virtual CCalendarSimpleWnd* GetCalendarWnd() = 0;
  // Refreshes the host's check marks of the view-type commands.
  virtual void UpdateViewTypeCmds() = 0;
  void ShowActive() override {}

  static UINT m_Type;

  BEGIN_MSG_MAP(CBarCalendarDlg)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    COMMAND_ID_HANDLER(IDC_ALL, OnEventType)
    COMMAND_ID_HANDLER(IDC_INVITED, OnEventType)
    COMMAND_RANGE_HANDLER(ID_VIEW_DAY, ID_VIEW_MONTH, OnViewCalendarType)
    CHAIN_MSG_MAP(CBarDlgBaseType)
  END_MSG_MAP()

  // The month calendar's notification passed to the calendar window (0 without one).
  LRESULT OnCalendar(NMHDR* hdr);

 protected:
  LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEventType(WORD, WORD id, HWND, BOOL&);
  LRESULT OnViewCalendarType(WORD, WORD id, HWND, BOOL&);
};

}  // namespace OutlBar2
