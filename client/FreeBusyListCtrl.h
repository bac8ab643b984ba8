// The two list views of the free/busy grid dialog, subclassed. On the grid it holds
// the one selected time interval (start <= end, on the scale's working hours, snapped
// to half hours) and drives it with the mouse and the keyboard, scrolls by whole
// columns and by member rows, and tells the dialog of each change. On the member list
// it passes through: it reports the list's scrolling, turns Up and Down into line
// scrolls, ignores Left and Right and swallows mouse moves and button releases.
#pragma once

#include "client/FreeBusyScale.h"
#include "platform/atl/AtlWin.h"
#include "platform/win/controls/CommCtrl.h"

// Notifications to the dialog (WM_NOTIFY with the control's id).
enum : UINT {
  FBN_HSCROLLED = 1034,    // the grid scrolled horizontally
  FBN_VSCROLLED = 1035,    // either list scrolled vertically
  FBN_SELCHANGED = 1036,   // the selection changed (NMFREEBUSYSEL)
};

struct NMFREEBUSYSEL {
  NMHDR hdr;
  double start, end;
  BOOL startChanged, endChanged;
};

class CFreeBusyListCtrl : public ATL::CWindowImpl<CFreeBusyListCtrl> {
 public:
  // Dialog timers of a drag outside the grid, and the keyboard's resize memory.
  static constexpr UINT_PTR kScrollLeftTimer = 2, kScrollRightTimer = 3, kResizeTimer = 4;
  static constexpr int kHeaderHeight = 34;  // the two header rows
  static constexpr int kRowHeight = 17;
  static constexpr int kFixedRows = 3;       // header rows and the summary row
  static constexpr int kEdgeSlack = 3;       // pixels around a marker that grab it

  explicit CFreeBusyListCtrl(bool passThrough = false) : m_passThrough(passThrough) {}

  // Binds the scale and starts with a selection from the scale's first day at the start
  // hour, two hours long.
  void AttachScale(CFreeBusyScale* scale);
  // Sets the selection (swapped when reversed), widening the scale to hold it, and
  // scrolls it into view.
  void SetSelection(double start, double end);
  double GetStart() const { return m_start; }
  double GetEnd() const { return m_end; }
  int StartPixel() const { return m_startPx; }
  int EndPixel() const { return m_endPx; }
  // After the scale changed (width, scroll): the selection's pixels again.
  void RecalcPixels();
  // Scrolls so that the selection shows: centred when narrower than the grid, else its
  // start one column from the left (its end at the right when only the end moved).
  void ScrollToSelection(bool onlyEndMoved = false);
  // Horizontal scroll by whole columns, to a pixel position (rounded to a column).
  void ScrollTo(int position);
  void ScrollColumns(int columns) { ScrollTo(m_scale ? m_scale->scroll + columns * m_scale->width : 0); }
  // The first member row shown (the grid's rows stay; the member in each changes).
  int GetVerticalPos() const { return m_vpos; }
  void SetVerticalPos(int position, bool notify);
  void SetMemberCount(int count) { m_members = count; }
  // One tick of a drag's auto-scroll (the dialog's timers 2 and 3).
  void AutoScroll(UINT_PTR timer);

  // The time under a mouse x for the start and for the end edge.
  double SnapStart(int x) const;
  double SnapEnd(int x) const;

  BEGIN_MSG_MAP(CFreeBusyListCtrl)
    if (m_passThrough) {
      MESSAGE_HANDLER(WM_KEYDOWN, OnPassKey)
      MESSAGE_HANDLER(WM_VSCROLL, OnPassVScroll)
      MESSAGE_HANDLER(WM_MOUSEMOVE, OnSwallow)
      MESSAGE_HANDLER(WM_LBUTTONUP, OnSwallow)
    } else {
      MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
      MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
      MESSAGE_HANDLER(WM_NCMOUSEMOVE, OnNcMouseMove)
      MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
      MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
      MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
      MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
      MESSAGE_HANDLER(WM_SYSKEYDOWN, OnKeyDown)
      MESSAGE_HANDLER(WM_HSCROLL, OnHScroll)
      MESSAGE_HANDLER(WM_VSCROLL, OnVScroll)
      MESSAGE_HANDLER(WM_TIMER, OnTimer)
    }
  END_MSG_MAP()

 private:
  enum class Edge { kStart, kEnd };

  LRESULT OnPassKey(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPassVScroll(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSwallow(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNcMouseMove(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnKeyDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnHScroll(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnVScroll(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);

  int ClientWidth() const;
  int RowsPerPage() const;
  // Widens the scale so that the time lies on it (start or end rules).
  void WidenFor(double time, bool isStart);
  // Applies a start and end chosen by the user: clamps, snaps and tells the dialog.
  void Apply(double start, double end, bool startChanged, bool endChanged);
  void Notify(UINT code);
  void NotifySelection(bool startChanged, bool endChanged);
  // One half-hour step of an edge over working time.
  double Step(double time, int halfHours, bool asEnd) const;
  // Keeps a drag's edges in order: a start past the end swaps them.
  void ClampEnd();
  void EnsureMinimum();
  void StopAutoScroll();

  bool m_passThrough;
  CFreeBusyScale* m_scale = nullptr;
  double m_start = 0, m_end = 0;
  int m_startPx = 0, m_endPx = 0;
  Edge m_edge = Edge::kStart;
  bool m_dragging = false;
  bool m_hoverEdge = false;
  int m_lastX = 0;
  LPARAM m_lastMove = 0;
  bool m_autoScroll = false;
  int m_resizeEdge = 0;  // last keyboard resize: 0 none, 1 start, 2 end
  bool m_minuteBack = false;  // the end shows 23:59 for midnight
  int m_vpos = 0;
  int m_members = 0;
};
