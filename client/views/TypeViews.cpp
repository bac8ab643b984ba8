/*
 * Builds the client's lists of tasks, web links, business cases and business tickets on top of a
 * shared query list. MakeTypeViewItem picks the class for a view id, GetXMLQuery says which
 * articles the view asks for, and the column methods decide what a row shows. InsertColumn records
 * the index of a column that is shown, FillItem writes to the recorded index, and DeleteAllColumns
 * sets it back to -1. Column names a class does not know go to the base class. Task priority and
 * ticket texts take a second path, from ReadRowData to FillColumn.
 */
#include "client/views/TypeViews.h"

#include <algorithm>

#include "client/ClientLog.h"
#include "client/ClientProgram.h"
#include "client/NewItemDlg.h"
#include "client/views/ListCommandIds.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/GuidBase64.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/interchange/mail/MailTo.h"
#include "kelmirshare/services/DefItemEvents.h"

using namespace QelDataMan;

namespace {

// The 2xxx ids read through CStringResArray hold several texts and are indexed by item;
// kReminderTitle and kUrlTitle are single strings. The last two values are a message to the main
// frame and the window kind sent with it.
enum : int {
  kStateTexts = 2016,
  kPriorityTexts = 2017,
  kTaskColumnTitles = 2165,
  kTicketTexts = 2196,
  kReminderTitle = 2197,
  kUrlTitle = 2026,
  kMsgNewArticleWnd = 2343,
  kTicketWindow = 8,
};

// Row values of the task list: priority, ticket title, ticket status.
struct CTaskText : MColumn {
  CTaskText(int column, const CString& text) : m_column(column), m_text(text) {}
  // The value carries its own column index, so FillColumn can place it without knowing which of
  // the three columns it belongs to.
  int m_column;
  CString m_text;
};

// The order must match CTasksListWnd::Col, because InsertColumn uses the position here as the
// index into m_cols. "DueDate" stands at position 4, which is kDue, and takes title item 1. A
// title of -2 stands for item 0 of kTicketTexts.
const struct {
  const char16_t* name;
  int title;  // item of 2165; -1 for the reminder (its own string)
} kTaskColumns[] = {
    {u"Status", 0},   {u"Priority", 5}, {u"Reminder", -1}, {u"StartDate", 4}, {u"DueDate", 1},       {u"DueRemind", 7},
    {u"Assigned", 3}, {u"Owner", 2},    {u"TaskID", 6},    {u"Ticket", -2},   {u"TicketStatus", 8},
};

}  // namespace

// ---------------------------------------------------------------- tasks

CTasksListWnd::CTasksListWnd(MManagerEx* man) : CQueryListWnd(man, queryTasks) {
  // -1 means that the column is not shown. The array has no initializer in the class, so it must
  // be filled here before FillItem or ReadRowData tests it.
  std::fill(std::begin(m_cols), std::end(m_cols), -1);
  m_secondId = kMenuId;
  m_reportName = u"tasks";
}

// Records the new column's index under the matching Col value, so inserting "Owner" sets
// m_cols[kOwner]. Other names are left to the base class, and no index is kept for them here.
int CTasksListWnd::InsertColumn(const CString& name) {
  for (int i = 0; i < kColumns; ++i)
    if (name == kTaskColumns[i].name) return m_cols[i] = AddNamedColumn(name, GetColumnTitle(name), CT_TEXT);
  return CQueryListWnd::InsertColumn(name);
}

CString CTasksListWnd::GetColumnTitle(const CString& name) {
  for (const auto& c : kTaskColumns) {
    if (name != c.name) continue;
    if (c.title == -1) return CStringResource(kReminderTitle);
    if (c.title == -2) return CStringResArray(kTicketTexts)[0];
    return CStringResArray(kTaskColumnTitles)[c.title];
  }
  return CQueryListWnd::GetColumnTitle(name);
}

void CTasksListWnd::DeleteAllColumns() {
  CQueryListWnd::DeleteAllColumns();
  // The old indexes would point at columns that are gone, and the next FillItem would write into
  // whatever column took their place.
  std::fill(std::begin(m_cols), std::end(m_cols), -1);
}

// Fills the cells that come from the task itself. Priority, ticket and ticket status are missing
// here because ReadRowData and FillColumn supply them.
void CTasksListWnd::FillItem(long row, const MListRecord& record) {
  CQueryListWnd::FillItem(row, record);
  MArticleEx& article = record.Item<MArticleEx>();
  CTask task(&article);
  const int r = static_cast<int>(row);
  // Skips a column that is not shown and a date that counts as empty. The cell gets the number as
  // well as the formatted text.
  auto date = [&](int column, double value) {
    if (column >= 0 && value > QelDataMan::kEmptyDateLimit) SetItemValue(r, column, value, CDateTime(value).FormatDate());
  };
  try {
    if (m_cols[kStatus] >= 0) SetItemValue(r, m_cols[kStatus], CStringResArray(kStateTexts)[task.GetStatus()]);
    date(m_cols[kDue], task.GetDueDate());
    date(m_cols[kStart], task.GetStartDate());
    if (m_cols[kOwner] >= 0) SetItemValue(r, m_cols[kOwner], task.GetResponse());
    if (m_cols[kAssigned] >= 0) SetItemValue(r, m_cols[kAssigned], task.GetAssigned());
    if (m_cols[kNumber] >= 0) SetItemValue(r, m_cols[kNumber], task.GetTicketNum());
    const double reminder = task.GetReminder();
    if (m_cols[kReminder] >= 0 && reminder > QelDataMan::kEmptyDateLimit)
      SetItemValue(r, m_cols[kReminder], reminder, CDateTime(reminder).FormatWithoutSec());
    // This column shows one moment per task: the reminder if there is one, otherwise the due date.
    // With neither, the cell stays empty.
    if (m_cols[kDueRemind] >= 0) {
      const double shown = reminder > QelDataMan::kEmptyDateLimit ? reminder : task.GetDueDate();
      if (shown > QelDataMan::kEmptyDateLimit) SetItemValue(r, m_cols[kDueRemind], shown, CDateTime(shown).FormatWithoutSec());
    }
  } catch (const mySTL::Error&) {
    // A task whose values cannot be read keeps its other cells empty.
    LogCaughtError("task list: filling a row");
  }
}

// Collects the texts that need further lookups, the priority category and the linked ticket, and
// does so just for columns that are shown. FillColumn later puts them into the row.
void CTasksListWnd::ReadRowData(MRowData* data, const MListRecord& record) {
  CQueryListWnd::ReadRowData(data, record);
  MArticleEx& article = record.Item<MArticleEx>();
  CTask task(&article);
  if (m_cols[kPriority] >= 0) {
    CString text;
    // The first category of the priority type gives the text. A task without one falls back to the
    // resource text for its numeric priority.
    MCategoryEnumPtr priorities = article.GetCategories(ctyTaskPrior)->GetEnum();
    if (priorities->MoveNext())
      text = priorities->GetCurrent()->GetName();
    else
      text = CStringResArray(kPriorityTexts)[task.GetPriority()];
    data->Add(new CTaskText(m_cols[kPriority], text));
  }
  if (m_cols[kTicket] >= 0 || m_cols[kTicketStatus] >= 0) {
    MArticleExPtr ticket = task.GetWorkFlowTicket();
    // A task without a ticket leaves both ticket cells unset. This return ends the whole method,
    // so work that does not depend on a ticket has to stand above it.
    if (!ticket.get()) return;
    if (m_cols[kTicket] >= 0) data->Add(new CTaskText(m_cols[kTicket], ticket->GetTitleUser()));
    if (m_cols[kTicketStatus] >= 0)
      data->Add(new CTaskText(m_cols[kTicketStatus], CTicketsListWnd::StatusText(*ticket)));
  }
}

void CTasksListWnd::FillColumn(long row, const MColumn* value) {
  // The cast tells this class's own values from those the base class added to the same row data,
  // which go back to the base class.
  if (const auto* text = dynamic_cast<const CTaskText*>(value))
    SetItemValue(static_cast<int>(row), text->m_column, text->m_text);
  else
    CQueryListWnd::FillColumn(row, value);
}

CString CTasksViewWnd::SelectionQuery(UINT viewId, MManagerEx& man) {
  if (viewId < 33212 || viewId > 33217) return CString();
  // Even ids list open tasks and odd ids completed ones: 33212 is open, 33213 completed. Open
  // covers four task states.
  const bool open = viewId % 2 == 0;
  CXMLQueryBuild query(u"Articles");
  query.WriteElement(u"Type", u"Task");
  if (open)
    for (const char16_t* state : {u"NotStarted", u"InProgress", u"Waiting", u"Deferred"}) query.WriteElement(u"TaskState", state);
  else
    query.WriteElement(u"TaskState", u"Completed");
  // The ids go in pairs: 33212 and 33213 filter by the assigned person, 33214 and 33215 by the
  // responsible one, while 33216 and 33217 have no person filter.
  if (viewId <= 33215) {
    MThemeExPtr theme = man.GetCurrentTheme();
    // A local theme has one person: its lists need no person filter.
    if (theme.get() && (theme->GetType() & stLocal) == 0) {
      MRoleExPtr role = theme->GetCurrentRole();
      // Without a current role the guid is empty and the person filter is left out, so the list
      // then covers the tasks of all persons.
      const CString guid = role.get() ? GuidStringToBase64(role->GetModifyInfo()->GetGUIDStr()) : CString();
      if (!guid.IsEmpty()) query.WriteElement(viewId <= 33213 ? u"TaskAssignedTo" : u"TaskResponsible", guid.GetString());
    }
  }
  return query;
}

CString CTasksViewWnd::GetXMLQuery() const {
  // A search handed over in FindXML takes precedence over the fixed selections. The test of m_man
  // also guards the dereference in the next statement.
  if (!GetParams().GetValue(u"FindXML").IsEmpty() || !m_man) return CTasksListWnd::GetXMLQuery();
  CString text = SelectionQuery(GetViewID(), *m_man);
  if (text.IsEmpty()) {
    // The plain tasks view: the shown folder's tasks or every task of the theme.
    if (GetShownFolder() > 0) return CTasksListWnd::GetXMLQuery();
    CXMLQueryBuild query(u"Articles");
    AddArtTypeXMLQuery(query);
    AddSortQuery(query);
    return query;
  }
  CXMLQueryBuild query(u"Articles");
  // The selection comes back as finished query text without a sort order, so it is loaded into a
  // new builder to which the sort can be added.
  RestoreXMLQuery(query, text);
  AddSortQuery(query);
  return query;
}

// ---------------------------------------------------------------- web links

CUrlsListWnd::CUrlsListWnd(MManagerEx* man) : CQueryListWnd(man, queryUrls) { m_secondId = kMenuId; }

void CUrlsListWnd::InitSelectionMenu(HMENU menu, const std::vector<long>& ids) {
  CQueryListWnd::InitSelectionMenu(menu, ids);
  ::EnableMenuItem(menu, kCmdMail, MF_BYCOMMAND | (ids.empty() ? MF_GRAYED : MF_ENABLED));
  // A message needs a theme whose articles may be shared.
  const bool messages = !ids.empty() && m_man && VoxDefEvent::IsPosCreateVOX(*m_man, false);
  ::EnableMenuItem(menu, kCmdVox, MF_BYCOMMAND | (messages ? MF_ENABLED : MF_GRAYED));
}

// Returns false without starting a mail or message when no selected link could be read. A command
// other than kCmdVox takes the mail path.
bool CUrlsListWnd::SendLinks(UINT command) {
  try {
    // A message puts each link on its own line; a mail body keeps them on one line, separated by
    // three spaces.
    const CString text = LinksText(command == kCmdVox ? CString(u"\r\n") : CString(u"   "));
    if (text.IsEmpty()) return false;
    if (command == kCmdVox) return VoxDefEvent::VoxCreate(text.GetString());
    CMailTo mail;
    mail.SetBody(text.GetString());
    mail.SetSubject(u"Web Links");
    return mail.Execute();
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

int CUrlsListWnd::InsertColumn(const CString& name) {
  if (name == u"URL") return m_colUrl = AddNamedColumn(name, kUrlTitle, CT_TEXT);
  return CQueryListWnd::InsertColumn(name);
}

CString CUrlsListWnd::GetColumnTitle(const CString& name) {
  if (name == u"URL") return CStringResource(kUrlTitle);
  return CQueryListWnd::GetColumnTitle(name);
}

void CUrlsListWnd::DeleteAllColumns() {
  CQueryListWnd::DeleteAllColumns();
  m_colUrl = -1;
}

void CUrlsListWnd::FillItem(long row, const MListRecord& record) {
  CQueryListWnd::FillItem(row, record);
  // Without an address column the link does not have to be read from the article at all.
  if (m_colUrl < 0) return;
  try {
    SetItemValue(static_cast<int>(row), m_colUrl, CURL(&record.Item<MArticleEx>()).GetURL());
  } catch (const mySTL::Error&) {
    // The address stays empty.
    LogCaughtError("link list: filling a row");
  }
}

// Joins the entries without a leading or trailing separator: two links with the separator "   "
// give "A: x   B: y". An id whose article cannot be read is skipped together with its separator.
CString CUrlsListWnd::LinksText(const CString& separator) {
  CString text;
  if (!m_man) return text;
  for (long id : SelectedIds()) {
    const int row = FindItemByData(id);
    MArticleEx article;
    if (!m_man->GetArticles(queryUrls)->Read(id, article)) continue;
    if (!text.IsEmpty()) text += separator;
    // The row's title cell and address cell, as the user sees them.
    const CString title = row >= 0 && m_colTitle >= 0 ? GetItemValue(row, m_colTitle) : article.GetTitleUser();
    const CString url = row >= 0 && m_colUrl >= 0 ? GetItemValue(row, m_colUrl) : CURL(&article).GetURL();
    text += title + u": " + url;
  }
  return text;
}

// ---------------------------------------------------------------- business cases and tickets

CBusinessCasesWnd::CBusinessCasesWnd(MManagerEx* man) : CQueryListWnd(man, queryBusinessCases) { m_secondId = kMenuId; }

LRESULT CBusinessCasesWnd::NewTicketOfCase() {
  const std::vector<long> ids = SelectedIds();
  HWND frame = Kelmir::GetMainFrameWnd();
  // The ticket needs exactly one case to belong to, so none or several selected give -1. Otherwise
  // the result is the main frame's answer to the message.
  if (ids.size() != 1 || !frame) return -1;
  return ::SendMessageW(frame, kMsgNewArticleWnd, static_cast<WPARAM>(ids[0]), kTicketWindow);
}

void CBusinessCasesWnd::InitSelectionMenu(HMENU menu, const std::vector<long>& ids) {
  CQueryListWnd::InitSelectionMenu(menu, ids);
  if (ids.size() != 1) ::DeleteMenu(menu, ListCmd::NewOfView, MF_BYCOMMAND);
}

CTicketsListWnd::CTicketsListWnd(MManagerEx* man) : CQueryListWnd(man, queryBusinessTickets) {
  m_secondId = kMenuId;
  m_reportName = u"business ticket";
}

void CTicketsListWnd::NewItemOfView() {
  if (!m_man) return;
  CNewItemDlg dialog(*m_man, CNewItemDlg::kTicket);
  dialog.DoModal(::GetActiveWindow());
}

// The task list uses this too for its ticket status column, so both lists show the same text for a
// ticket.
CString CTicketsListWnd::StatusText(const MArticleEx& ticket) {
  return ticket.GetArtRef().IsEmpty() ? CStringResArray(kTicketTexts)[1] : ticket.GetArtRef();
}

int CTicketsListWnd::InsertColumn(const CString& name) {
  if (name == u"Status") return m_colStatus = AddNamedColumn(name, GetColumnTitle(name), CT_TEXT);
  return CQueryListWnd::InsertColumn(name);
}

CString CTicketsListWnd::GetColumnTitle(const CString& name) {
  if (name == u"Status") return CStringResArray(kTaskColumnTitles)[0];
  return CQueryListWnd::GetColumnTitle(name);
}

void CTicketsListWnd::DeleteAllColumns() {
  CQueryListWnd::DeleteAllColumns();
  m_colStatus = -1;
}

void CTicketsListWnd::FillItem(long row, const MListRecord& record) {
  CQueryListWnd::FillItem(row, record);
  if (m_colStatus >= 0) SetItemValue(static_cast<int>(row), m_colStatus, StatusText(record.Item<MArticleEx>()));
}

CString CTicketsListWnd::GetXMLQuery() const {
  // A given search or a shown folder goes to the base class's query, and the restriction to open
  // tickets below does not apply to it.
  if (!GetParams().GetValue(u"FindXML").IsEmpty() || GetShownFolder() > 0) return CQueryListWnd::GetXMLQuery();
  CXMLQueryBuild query(u"Articles");
  query.AddArtType(queryBusinessTickets);
  const UINT id = GetViewID();
  // Both the full view and the mini view of open tickets are filtered; 33222 and 33322 ask for
  // tickets in any status.
  if (id == 33220 || id == 33320) query.WriteElement(u"TicketStatus", u"Opened");
  AddSortQuery(query);
  return query;
}

// ---------------------------------------------------------------- the factory

namespace {

// Mini views are the same classes with a different look, so what a full view lists and how it
// fills its cells also holds for its mini view.
template <class T>
std::unique_ptr<IViewContainerItem> Mini(MManagerEx* man) {
  auto view = std::make_unique<T>(man);
  InitQueryListLook(*view);
  return view;
}

}  // namespace

// A new view id must be added here and, if its class chooses the query by id, in that class's
// GetXMLQuery or SelectionQuery too. 33225 gets the plain task list, which knows no fixed
// selections.
std::unique_ptr<IViewContainerItem> MakeTypeViewItem(UINT viewId, MManagerEx* man) {
  switch (viewId) {
    case 33200:
    case 33212:
    case 33213:
    case 33214:
    case 33215:
    case 33216:
    case 33217:
      return std::make_unique<CTasksViewWnd>(man);
    case 33225:
      return std::make_unique<CTasksListWnd>(man);
    case 33300:
      return Mini<CTasksViewWnd>(man);
    case 33202:
      return std::make_unique<CUrlsListWnd>(man);
    case 33302:
      return Mini<CUrlsListWnd>(man);
    case 33221:
      return std::make_unique<CBusinessCasesWnd>(man);
    case 33321:
      return Mini<CBusinessCasesWnd>(man);
    case 33220:
    case 33222:
      return std::make_unique<CTicketsListWnd>(man);
    case 33320:
    case 33322:
      return Mini<CTicketsListWnd>(man);
    default:
      return nullptr;
  }
}
