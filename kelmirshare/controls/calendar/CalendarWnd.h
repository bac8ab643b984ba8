// The calendar window a host derives from and places in a view: the day list (day
// and work week) and the week list (week and month) over one calendar data, a track
// tip over the day list, and a month calendar the host owns and hands over with
// InitCalendar, whose selection drives both lists and which shows the days with
// events in bold. The lists ask for data with CLN_GET_DATA: the window runs an
// event query over the host's data manager and adds what it finds. CLN_OPEN_EVENT,
// CLN_NEW_EVENT and CLN_SEL_CHANGE are left to the host's derived window.
#pragma once

#include <map>

#include "kelmirshare/controls/calendar/CalendarLink.h"
#include "kelmirshare/datamanager/ArticleEx.h"

namespace QelDataMan {
class MManagerEx;
}

class CCalendarSimpleWnd : public ATL::CWindowImpl<CCalendarSimpleWnd> {
 public:
  enum SelType : LONG { selInvited = 0, selAll = 1 };
  enum ThemeType : LONG { thmCalendarThemes = 0, thmCurrentTheme = 1 };
  DECLARE_WND_CLASS_EX(nullptr, 0, COLOR_WINDOW)

  explicit CCalendarSimpleWnd(ThemeType themeType);
  ~CCalendarSimpleWnd() override;
  CCalendarSimpleWnd(const CCalendarSimpleWnd&) = delete;
  CCalendarSimpleWnd& operator=(const CCalendarSimpleWnd&) = delete;

  // The host's data manager, through which the window queries and reads articles.
  virtual QelDataMan::MManagerEx& GetDataManager() = 0;
  // The article of the id (empty when there is none).
  virtual QelDataMan::MArticleExPtr ReadItem(LONG id);

  void InitCalendar(HWND monthCalendar);
  void SetViewType(CalendarData::ViewType type);
  CalendarData::ViewType GetViewType() const { return m_link.GetViewType(); }
  bool IsListWeekView() const { return m_link.IsListWeekView(); }
  void SetSelType(SelType type, bool reload);
  SelType GetSelType() const { return m_selType; }
  void Reload(bool redraw);
  void UpdateCalDayStates() { m_link.UpdateCalDayStates(); }
  void UpdateChangedItem(LONG id);
  void UpdateDeleteItem(LONG id);
  void StoreLastShowedPeriod();

  // The event query: ArtID (for an id above 0), Type Event, the period as UTC
  // midnights of from and of the day after till (only when from is not 0), and the
  // current user's invitations for selInvited; empty when it cannot be written.
  CString GetXMLQuery(LONG from, LONG till, LONG id) const;
  // The event's participants joined by ", "; empty when the current user is the
  // only one. The flag tells whether the current user is among them.
  static CString GetEventParticipants(QelDataMan::MArticleEx& article, bool* participant);
  // The tip lines: the theme's name, the participants, the event's text.
  CString GetToolTip(LONG id);

  CCalendarList& GetDayList() { return m_list; }
  CCalendarWeekList& GetWeekList() { return m_weekList; }
  HWND GetMonthCalendar() const { return m_link.GetCalendar(); }

  // The period last shown by a calendar window of the process; a new one opens on it.
  static LONG m_LastShowedFrom;
  static LONG m_LastShowedTo;

  BEGIN_MSG_MAP(CCalendarSimpleWnd)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    NOTIFY_CODE_HANDLER(TTN_GETDISPINFOW, OnToolTipText)
    NOTIFY_CODE_HANDLER(MCN_GETDAYSTATE, OnGetDayState)
    NOTIFY_CODE_HANDLER(MCN_SELCHANGE, OnSelChange)
    MESSAGE_HANDLER(CalendarData::CLN_GET_DATA, OnGetData)
    MESSAGE_HANDLER(CalendarData::CLN_GET_TOOLTIP, OnGetToolTip)
    CHAIN_MSG_MAP_MEMBER(m_trackTip)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 protected:
  // Adds or updates the event of the article in the day list.
  void InsertItem(QelDataMan::MArticleEx& article);
  bool IsLocalTheme(LONG themeId);

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnToolTipText(int, LPNMHDR, BOOL&);
  LRESULT OnGetDayState(int, LPNMHDR, BOOL&);
  LRESULT OnSelChange(int, LPNMHDR, BOOL&);
  LRESULT OnGetData(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnGetToolTip(UINT, WPARAM, LPARAM, BOOL&);
  // Runs the query and inserts every event found; errors are swallowed.
  void AddEvents(const CString& query, long scope);

  CCalendarList m_list;
  CCalendarWeekList m_weekList;
  CListViewTrackTip m_trackTip;
  CCalendarLink m_link;
  SelType m_selType = selInvited;
  ThemeType m_themeType;
  std::map<LONG, bool> m_localThemes;
};
