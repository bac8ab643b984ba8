// The manager's item lists: articles of all themes at once, each theme's rows under a
// header row of its own (item data: the theme id negated; text: the theme's name and
// its number of rows; bold on the header colour). A double click on an article opens
// it in its theme's client, on a header the theme's client (2352 to the frame).
//
//   33900 CTasksWnd         the tasks of the page's query, with the task columns and
//                           the title coloured by the due date
//   33901 CMessagesListWnd  internal messages: sender or recipients, received time,
//                           sent or received state, attachments; sorted by the time
//   33902 CTextSearchWnd    a text over all themes: plain (33902), on the theme servers
//   33903                   (33903) or exact (33905); the page's "text"
//   33905
//   33906 CQueryResultWnd   the result of the page's query
//   33907 CSavedQueriesWnd  the saved query files (documents "qelqml") of all themes
//   33908 CTodayWnd         today: events, open tasks due, documents, messages, as the
//                           page's "ParamXML" asks, each kind under a header of its own
//
// The query is the page's "FindXML" (a KelmirFind document); it runs over every theme.
// A list keeps no data of its own: every fill reads the database anew.
//
// Printing (34010) makes one report section per header row, titled by the header's
// text, over the articles under it, with the template of the list's report kind
// ("articles", "tasks" for the tasks list); the sections go into one HTML page that is
// opened. Articles above the first header are not printed.
#pragma once

#include <map>
#include <memory>

#include "kelmirshare/controls/lists/BaseListWnd.h"
#include "kelmirshare/controls/lists/ListColumns.h"

class CManagerListWnd : public MBaseListWndXMLQuery {
 public:
  static constexpr COLORREF kHeaderColour = 0x6ED2FF;
  static constexpr UINT kMsgOpenItem = 2352;
  static constexpr UINT kMsgItemSelected = 1537;
  static constexpr UINT kCmdPrint = 34010;
  static constexpr int kStrMakingReport = 2195;

  explicit CManagerListWnd(QelDataMan::MManagerEx* man);

  BEGIN_MSG_MAP(CManagerListWnd)
    COMMAND_ID_HANDLER(32835, OnOpenCommand)
    COMMAND_ID_HANDLER(kCmdPrint, OnPrintCommand)
    MESSAGE_HANDLER(OCM__BASE + WM_NOTIFY, OnReflectedNotify)
    CHAIN_MSG_MAP(MBaseListWndXMLQuery)
  END_MSG_MAP()

  // The query over all themes; none without a query.
  QelDataMan::IEnumerator* GetCollection() override;
  void FillRowsImpl() override;
  // Adds the articles with a header row before each theme's first one.
  void AddItems(QelDataMan::IEnumerator& items) override;
  int InsertItem(const MListRecord& record) override;
  using MBaseListWnd::InsertItem;
  void FillItem(long row, const MListRecord& record) override;
  void Open(const MPageParms& parms) override;
  // 4: the article's row goes and its theme's header counts again (or goes too).
  void Refresh(MRefreshHint::Action action, long theme, long id) override;
  // Own hints are ignored, none refills, a synchronised theme that asks for it
  // (setting 70) refills.
  void Refresh(MRefreshHint* hint) override;
  // The stored layout, else the list's own default (DefaultColumns).
  void InitColumnsGetData(bool resetToDefault, CListColumns& columns) const override;

  // Opens the row: a header's theme or an article (2352 to the frame); nothing for an
  // id of 0 or less.
  virtual void OpenRow(int row);
  // Articles have ids above 0; a header row carries 0 or less (a theme id negated,
  // or a today section's image number negated, which is 0 for the tasks).
  static bool IsHeaderData(long data) { return data <= 0; }
  // The header row of a theme, -1 when there is none.
  int FindHeader(long theme) const { return FindItemByData(-theme); }
  // The header's row count as shown.
  void SetHeaderCount(int headerRow, int count);
  // The rows after the header up to the next one.
  int CountGroup(int headerRow) const;

  // Prints the rows as a report, a section per header (see above). Nothing happens
  // without a template; an error of the report engine ends it and is logged.
  void PrintReport();
  // Whether printing has a template for the list's report kind (asks nobody).
  bool CanPrint() const;
  const CString& GetReportName() const { return m_reportName; }

 protected:
  // The default column layout when none is stored (a resource string).
  virtual CString DefaultColumns() const { return CString(); }
  // Appends a theme's header row (name only; counted once the group is complete).
  int AddHeader(long theme);
  const CString& ThemeName(long theme) const;
  void AddGroupedArticles(QelDataMan::IEnumerator& items);
  LRESULT OnOpenCommand(WORD, WORD, HWND, BOOL&);
  LRESULT OnPrintCommand(WORD, WORD, HWND, BOOL&);
  LRESULT OnReflectedNotify(UINT, WPARAM, LPARAM, BOOL&);

  mutable std::map<long, CString> m_themeNames;
  // The report kind whose template prints the list.
  CString m_reportName = u"articles";
};

class CTasksWnd : public CManagerListWnd {
 public:
  static constexpr UINT kViewId = 33900;
  explicit CTasksWnd(QelDataMan::MManagerEx* man) : CManagerListWnd(man) { m_reportName = u"tasks"; }
  int InsertColumn(const CString& name) override;
  CString GetColumnTitle(const CString& name) override;
  void FillItem(long row, const MListRecord& record) override;
  void FillRowsImpl() override;
  void DeleteAllColumns() override;
  // The title colour of a task due on dueDate, seen at now: the highlight colour the
  // same day, red on an earlier day, else the list's own (CLR_DEFAULT).
  static COLORREF DueColour(double dueDate, double now);

 protected:
  CString DefaultColumns() const override;

 private:
  std::map<CString, int> m_taskColumns;
  double m_now = 0;
};

class CMessagesListWnd : public CManagerListWnd {
 public:
  static constexpr UINT kViewId = 33901;
  using CManagerListWnd::CManagerListWnd;
  int InsertColumn(const CString& name) override;
  CString GetColumnTitle(const CString& name) override;
  void FillItem(long row, const MListRecord& record) override;
  void DeleteAllColumns() override;
  void InitColumns(bool resetToDefault) override;
  // The query sorted by the change time ("ArtModified") while the list is sorted by
  // "Received"; the list then keeps the query's order.
  void AddSortQueryImpl(CXMLQueryBuild& builder) const override;
  // The text of the "Recipient" cell: the recipients of the user's own message, the
  // sender of another's.
  static CString SenderOrRecipients(QelDataMan::MManagerEx& man, QelDataMan::MArticleEx& message);

 protected:
  CString DefaultColumns() const override;

 private:
  int m_attach = -1, m_state = -1, m_recipient = -1, m_received = -1;
};

class CTextSearchWnd : public CManagerListWnd {
 public:
  enum : UINT { kPlainView = 33902, kServerView = 33903, kExactView = 33905 };
  static constexpr int kStrSearching = 2284, kStrSearchingServers = 2261;
  using CManagerListWnd::CManagerListWnd;
  // The search of the page's "text": on the servers, or theme by theme (each theme
  // with hits under its counted header); rows found before an error stay.
  void FillRowsImpl() override;
  // Never filled by the base: the search is the fill.
  QelDataMan::IEnumerator* GetCollection() override { return nullptr; }
  // The query of a theme's search ("Text" or, exact, "ExactText").
  static CString TextQuery(const CString& text, bool exact);
  CString GetXMLQuery() const override;
};

class CQueryResultWnd : public CManagerListWnd {
 public:
  static constexpr UINT kViewId = 33906;
  using CManagerListWnd::CManagerListWnd;
};

class CSavedQueriesWnd : public CManagerListWnd {
 public:
  static constexpr UINT kViewId = 33907;
  static constexpr UINT kMsgLoadSavedQuery = 1539;
  using CManagerListWnd::CManagerListWnd;
  // The saved query files of every theme.
  CString GetXMLQuery() const override;
  // An article row loads its query into the find page (1539 to the main window).
  void OpenRow(int row) override;
};

class CTodayWnd : public CManagerListWnd {
 public:
  static constexpr UINT kViewId = 33908;
  enum Section { kEvents, kTasks, kDocuments, kMessages, kSectionCount };

  explicit CTodayWnd(QelDataMan::MManagerEx* man);
  // Reads the section modes from "ParamXML" ("Event", "Task", "Document", "Vox").
  void Open(const MPageParms& parms) override;
  void FillRowsImpl() override;
  int InsertColumn(const CString& name) override;
  CString GetColumnTitle(const CString& name) override;
  void FillItem(long row, const MListRecord& record) override;
  void DeleteAllColumns() override;
  // A header opens nothing here.
  void OpenRow(int row) override;
  // 3 re-evaluates the article against its section's query.
  void Refresh(MRefreshHint::Action action, long theme, long id) override;
  using CManagerListWnd::Refresh;

  long Mode(Section section) const { return m_modes[section]; }
  // The section's query for the day (the whole day number), empty while it is off.
  CString SectionQuery(Section section) const;
  // The section of an article type, kSectionCount for none.
  static Section SectionOfType(long type);

 protected:
  CString DefaultColumns() const override;

 private:
  long m_modes[kSectionCount] = {0, 0, 0, 0};
  long m_today = 0;
  int m_info = -1, m_theme = -1;
};
