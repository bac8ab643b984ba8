// The dialog base of the busy-plan dialog: for a list of members, their busy, outside
// working time and no-information periods over a range of days on a horizontal time
// scale (the grid, control 1274, beside the member list 1273), and one selected time
// interval chosen with the mouse, the keyboard or the date and time picker below the
// grid. It knows nothing of servers: the derived dialog fills it.
#pragma once

#include <vector>

#include "client/FreeBusyListCtrl.h"
#include "client/FreeBusyScale.h"
#include "kelmirshare/controls/input/DatePicker.h"
#include "kelmirshare/controls/lists/ListViewTrackTip.h"
#include "kelmirshare/foundation/UILayout.h"
#include "platform/atl/AtlDialog.h"
#include "platform/gdi/Gdi.h"

class CFreeBusyDlg : public ATL::CDialogImpl<CFreeBusyDlg> {
 public:
  static constexpr UINT IDD = 361;
  enum : int {
    kMemberList = 1273, kGrid = 1274, kScaleCombo = 1139,
    kSelStartDate = 1057, kSelEndDate = 1058, kSelStartTime = 1044, kSelEndTime = 1046,
    kBusySwatch = 1275, kOffWorkSwatch = 1276, kNoInfoSwatch = 1277,
  };
  static constexpr UINT_PTR kApplyTimer = 1;
  // The zoom steps of the scale combo box and the column width they give.
  static constexpr int kZoomPercent[] = {500, 400, 300, 200, 100, 75, 50};
  static constexpr int kZoomWidth[] = {300, 240, 180, 120, 60, 40, 30};

  CFreeBusyDlg();
  ~CFreeBusyDlg() override;
  CFreeBusyDlg(const CFreeBusyDlg&) = delete;
  CFreeBusyDlg& operator=(const CFreeBusyDlg&) = delete;

  // Before the window exists these only store their values.
  void SetDays(double first, double last);
  void SetWorkTime(int startHour, int endHour);
  bool AddMember(long id, const CString& name, int image);
  void ClearMembers();
  void ClearBusyTimes();
  void AddBusy(long id, double from, double until, const CString& text);
  void AddOffWork(long id, double from, double until);
  void AddNoInfo(long id, double from, double until);
  bool MarkNonWorkingHours(long id, int startHour, int endHour);
  bool MarkNonWorkingDays(long id, long days);
  // The selection as the picker holds it.
  void GetInterval(double& start, double& end);
  void SetImageList(HIMAGELIST list);

  const std::vector<FreeBusyMember>& Members() const { return m_members; }
  const CFreeBusyScale& Scale() const { return m_scale; }
  CFreeBusyListCtrl& Grid() { return m_grid; }
  // The tip of the grid at a client point of the grid ("" outside a member's period).
  CString TipAt(POINT point) const;

  BEGIN_MSG_MAP(CFreeBusyDlg)
    NOTIFY_CODE_HANDLER(TTN_GETDISPINFOW, OnGetToolTip)
    CHAIN_MSG_MAP_MEMBER(m_trackTip)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_GETMINMAXINFO, OnGetMinMaxInfo)
    NOTIFY_HANDLER(kGrid, NM_CUSTOMDRAW, OnCustomDraw)
    NOTIFY_HANDLER(kGrid, FBN_HSCROLLED, OnGridHScrolled)
    NOTIFY_CODE_HANDLER(FBN_VSCROLLED, OnVScrolled)
    NOTIFY_HANDLER(kGrid, FBN_SELCHANGED, OnGridSelChanged)
    NOTIFY_CODE_HANDLER(DTN_DATETIMECHANGE, OnPickerNotify)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    COMMAND_HANDLER(kScaleCombo, CBN_SELCHANGE, OnScaleChange)
    COMMAND_CODE_HANDLER(CBN_SELCHANGE, OnPickerTime)
    COMMAND_CODE_HANDLER(CBN_KILLFOCUS, OnPickerTime)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColorStatic)
    // The date controls (the days of the busy plan, the selection's dates) make their
    // texts from the notifications they get back.
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 protected:
  // Called once the grid, the lists and the combo box are set up: the derived
  // dialog's own controls.
  virtual void OnInitDialogEx() {}
  // Enables the grid for a fresh answer (its bars in colour) or not (in greys).
  bool IsGridEnabled() const;

  CDTIntervalPicker m_picker;

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnGetMinMaxInfo(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCustomDraw(int, LPNMHDR, BOOL&);
  LRESULT OnGridHScrolled(int, LPNMHDR, BOOL&);
  LRESULT OnVScrolled(int, LPNMHDR, BOOL&);
  LRESULT OnGridSelChanged(int, LPNMHDR, BOOL&);
  LRESULT OnPickerNotify(int, LPNMHDR, BOOL&);
  LRESULT OnGetToolTip(int, LPNMHDR, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  LRESULT OnScaleChange(WORD, WORD, HWND, BOOL&);
  LRESULT OnPickerTime(WORD, WORD, HWND, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCtlColorStatic(UINT, WPARAM, LPARAM, BOOL&);

  // The scale from the requested days and hours; the selection at the first requested
  // day's start hour for 30 minutes, applied through timer 1.
  void RebuildScale();
  void PlaceSelection();
  void Add(long id, double from, double until, int kind, const CString& text);
  FreeBusyMember* Find(long id);
  // The picker's interval to the grid when it differs.
  void SelectionFromPicker();
  void Paint(HDC dc, const RECT& client);
  void PaintHeader(HDC dc, const RECT& client);
  void PaintEntries(HDC dc, const std::vector<FreeBusyEntry>& entries, int column, const RECT& cell, bool enabled);
  void EnsureFonts(HDC dc);

  double m_firstRequested = 0, m_lastRequested = 0;
  bool m_rangeGiven = false;
  int m_startHour = 8, m_endHour = 18;
  std::vector<FreeBusyEntry> m_summary;
  std::vector<FreeBusyMember> m_members;
  HIMAGELIST m_images = nullptr;
  HIMAGELIST m_gridImages = nullptr;
  HBRUSH m_busyBrush = nullptr, m_offWorkBrush = nullptr, m_hatchBrush = nullptr;
  HFONT m_font = nullptr, m_boldFont = nullptr;
  CFreeBusyListCtrl m_memberList{true};
  CFreeBusyListCtrl m_grid;
  CFreeBusyScale m_scale;
  CListViewTrackTip m_trackTip;
  CUILayout m_layout;
  SIZE m_minimum{0, 0};
};
