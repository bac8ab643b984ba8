/*
 * Builds the article lists that show one kind of item each and fills the extra columns of that
 * kind. MakeItemListView picks the class for a view id; opening the view then stores the page
 * parameters and loads the rows at once, so whatever decides the query has to be settled before
 * that load. A class may replace GetCollection to choose the articles, and adds its own cells in
 * FillItem or ReadRowData after or before the base has handled the common ones. The column members
 * link these steps: InsertColumn stores an index there, DeleteAllColumns puts it back to -1, and
 * the filling code mostly tests for -1 before it reads a value.
 */
#include "client/views/ItemListViews.h"

#include <algorithm>

#include "client/ArticleCmd.h"
#include "client/ArticleCommands.h"
#include "client/ClientLog.h"
#include "client/ViewFactory.h"
#include "client/views/CalendarView.h"
#include "client/views/DiscussionPage.h"
#include "client/views/ListCommandIds.h"
#include "client/views/QueryViews.h"
#include "kelmirshare/datamanager/ArtPropValues.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/foundation/Base64.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/interchange/Skype.h"
#include "kelmirshare/interchange/VCard.h"
#include "kelmirshare/services/DefItemEvents.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/OnlineSupport.h"
#include "kelmirshare/services/OpenedThemeCache.h"

using namespace QelDataMan;

namespace {

// The member has no account: its title gets the red prefix.
struct CNoAccount : MColumn {
  explicit CNoAccount(bool on) : m_on(on) {}
  // True makes CContactsListWnd::FillColumn put the prefix before the title, false makes it take
  // the prefix away.
  bool m_on;
};

// The plain text type shared by the columns here; an alignment such as CT_RIGHT or CT_CENTER is
// added to it with a bitwise or.
constexpr long kColumnText = CMultiLinesListBoxImpl::CT_TEXT;
// A date at or before 1970-01-02 stands for none.
constexpr double kNoDate = 25570;

}  // namespace

// The rows are loaded by the time this returns, so a derived Open must set its query kinds before
// calling it, as the hidden items list does. A list that needs a step between the two calls goes
// to CArticleListWnd::Open itself and fills on its own, as the category list does.
void CItemTypeListWnd::Open(const MPageParms& parms) {
  CArticleListWnd::Open(parms);
  FillRows();
}

// ---------------------------------------------------------------- events

CEventsListWnd::CEventsListWnd(MManagerEx* man) : CItemTypeListWnd(queryEvents, 214, man) { m_reportName = u"events"; }

// The name selects the member that will hold the new column's index, and the last line both stores
// and returns that index. A name that is not an event column leaves the pointer null and goes to
// the base. A new column needs an entry here, a title in GetColumnTitle, a reset in
// DeleteAllColumns and a cell in FillItem.
int CEventsListWnd::InsertColumn(const CString& name) {
  int* index = name == u"StartDate" ? &m_colStart
               : name == u"EndDate" ? &m_colEnd
               : name == u"Duration" ? &m_colDuration
               : name == u"Location" ? &m_colLocation
               : name == u"Reminder" ? &m_colReminder
                                     : nullptr;
  if (!index) return CItemTypeListWnd::InsertColumn(name);
  return *index = AddNamedColumn(name, GetColumnTitle(name), kColumnText);
}

// InsertColumn takes its titles from here, so a name known there must be known here too; other
// names get the base's title.
CString CEventsListWnd::GetColumnTitle(const CString& name) {
  if (name == u"StartDate") return CStringResource(2022);
  if (name == u"EndDate") return CStringResource(2023);
  if (name == u"Duration") return CStringResource(2053);
  if (name == u"Location") return CStringResource(2181);
  if (name == u"Reminder") return CStringResource(2197);
  return CItemTypeListWnd::GetColumnTitle(name);
}

// The indexes must go back to -1 with the columns: FillItem takes any index from 0 up as a column
// that exists and would otherwise write into whatever column now has that number.
void CEventsListWnd::DeleteAllColumns() {
  CItemTypeListWnd::DeleteAllColumns();
  m_colStart = m_colEnd = m_colDuration = m_colLocation = m_colReminder = -1;
}

// The base fills the common cells first, outside the try block, so its errors reach the caller. An
// error while reading the event's own values is logged and ends only this row's remaining cells,
// and the fill can go on with the next row.
void CEventsListWnd::FillItem(long row, const MListRecord& record) {
  CItemTypeListWnd::FillItem(row, record);
  const int r = static_cast<int>(row);
  try {
    QelDataMan::CEvent event(&record.Item<MArticleEx>());
    const double start = event.GetStartTime(), end = event.GetEndTime();
    if (m_colStart >= 0) SetItemValue(r, m_colStart, start, CDateTime(start).FormatWithoutSec());
    if (m_colEnd >= 0) SetItemValue(r, m_colEnd, end, CDateTime(end).FormatWithoutSec());
    // Times are numbers of days, so the difference is the duration in days: a start of 45000.5 and
    // an end of 45000.625 give 0.125, which is three hours. The number is passed along with its
    // text.
    if (m_colDuration >= 0) SetItemValue(r, m_colDuration, end - start, CDateTime(end - start).FormatDuration());
    if (m_colLocation >= 0) SetItemValue(r, m_colLocation, event.GetLocation());
    if (m_colReminder >= 0) {
      const double reminder = event.GetReminder();
      // A reminder of 25570 or less gets no cell value, so the column does not show a date from
      // 1970 or before for an event without a reminder.
      if (reminder > kNoDate) SetItemValue(r, m_colReminder, reminder, CDateTime(reminder).FormatWithoutSec());
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("event list: filling a row");
  }
}

// ---------------------------------------------------------------- hidden items

CHiddenItemsListWnd::CHiddenItemsListWnd(MManagerEx* man) : CItemTypeListWnd(queryHidden, 351, man) {}

// The kinds are set before the base call because that call already runs the query. View 33223 asks
// for expired articles and any other id for hidden ones.
void CHiddenItemsListWnd::Open(const MPageParms& parms) {
  SetQueryArtType(parms.GetViewID() == 33223 ? queryExpired : queryHidden);
  CItemTypeListWnd::Open(parms);
}

// The command stays in the menu but is greyed when the theme is read-only or nothing is selected.
void CHiddenItemsListWnd::InitSelectionMenu(HMENU menu, const std::vector<long>& ids) {
  CItemTypeListWnd::InitSelectionMenu(menu, ids);
  ::EnableMenuItem(menu, kMakeVisible, MF_BYCOMMAND | (IsReadOnlyTheme() || ids.empty() ? MF_GRAYED : MF_ENABLED));
}

void CHiddenItemsListWnd::MakeVisible() {
  // Gathers the ids while the selection is walked; the rows are removed only after the walk, so
  // the selection does not change under it.
  std::vector<long> visible;
  ForEachSelectedArticle(
      kMakeVisible,
      [&](MArticleEx& article) {
        // The hidden state has to be read before the next line overwrites it. Only an article
        // hidden as expired loses its expiry; one hidden for another reason keeps its date.
        if (article.GetHidden() == hdnExpired) article.SetExpiry(0);
        article.SetHidden(hdnNon);
        article.PutValue(propDeletedNoPerm, 0L);
        article.Update();
        // Reached only when Update did not throw, so an article that could not be saved is not
        // among the rows removed below.
        visible.push_back(article.GetID());
        return true;
      },
      MRefreshHint::Changed);
  // Visible articles are no longer this list's rows.
  RemoveItems(visible);
}

// ---------------------------------------------------------------- documents

CDocumentsListWnd::CDocumentsListWnd(MManagerEx* man) : CItemTypeListWnd(queryDocuments, 218, man) {
  m_reportName = u"documents";
}

int CDocumentsListWnd::InsertColumn(const CString& name) {
  // Sizes are aligned to the right, unlike the other text columns of this list.
  if (name == u"DocSize") return m_colSize = AddNamedColumn(name, 2100, kColumnText | CT_RIGHT);
  if (name == u"DocState") return m_colState = AddNamedColumn(name, 2214, kColumnText);
  return CItemTypeListWnd::InsertColumn(name);
}

CString CDocumentsListWnd::GetColumnTitle(const CString& name) {
  if (name == u"DocSize") return CStringResource(2100);
  if (name == u"DocState") return CStringResource(2214);
  return CItemTypeListWnd::GetColumnTitle(name);
}

void CDocumentsListWnd::DeleteAllColumns() {
  CItemTypeListWnd::DeleteAllColumns();
  m_colSize = m_colState = -1;
}

// The cells are gathered in the row data here instead of being written to the list row as the
// events list does. Each value is read only when its column is present, so a list without the
// state column does not look up categories.
void CDocumentsListWnd::ReadRowData(MRowData* data, const MListRecord& record) {
  CItemTypeListWnd::ReadRowData(data, record);
  MArticleEx& article = record.Item<MArticleEx>();
  if (m_colSize >= 0) {
    const long size = CDocument(&article).GetSize();
    // The cell carries the size as a number beside its caption, since the caption is rounded or
    // scaled text and cannot stand in for the byte count.
    data->Add(new CCellValue(m_colSize, static_cast<double>(size), CFile::GetFileSizeCaption(static_cast<ULONGLONG>(size))));
  }
  if (m_colState >= 0) {
    // The first document-state category, or nothing: never the previous row's text.
    CString state;
    MCategoryColPtr categories = article.GetCategories(ctyDocStates);
    if (categories.get()) {
      MCategoryEnumPtr all = categories->GetEnum();
      // MoveNext has to come before GetCurrent, as the enumerator starts ahead of its first
      // element. A missing collection or one without elements leaves the text empty.
      if (all.get() && all->MoveNext()) state = all->GetCurrent()->GetName();
    }
    data->Add(new CCellValue(m_colState, state));
  }
}

// ---------------------------------------------------------------- e-mails

CEmailsListWnd::CEmailsListWnd(MManagerEx* man) : CItemTypeListWnd(queryEmails, 231, man) { m_reportName = u"emails"; }

// Both e-mail columns take their title from the same string ids that GetColumnTitle returns, so
// the two methods have to be changed together.
int CEmailsListWnd::InsertColumn(const CString& name) {
  if (name == u"Sender") return m_colSender = AddNamedColumn(name, 2032, kColumnText);
  if (name == u"Received") return m_colReceived = AddNamedColumn(name, 2101, kColumnText);
  return CItemTypeListWnd::InsertColumn(name);
}

CString CEmailsListWnd::GetColumnTitle(const CString& name) {
  if (name == u"Sender") return CStringResource(2032);
  if (name == u"Received") return CStringResource(2101);
  return CItemTypeListWnd::GetColumnTitle(name);
}

void CEmailsListWnd::DeleteAllColumns() {
  CItemTypeListWnd::DeleteAllColumns();
  m_colSender = m_colReceived = -1;
}

// Works like the events list: common cells first, then the mail's own, with an error logged for
// this row alone. A received time of 25570 or less leaves its cell without a value.
void CEmailsListWnd::FillItem(long row, const MListRecord& record) {
  CItemTypeListWnd::FillItem(row, record);
  try {
    CEmail mail(&record.Item<MArticleEx>());
    if (m_colSender >= 0) SetItemValue(static_cast<int>(row), m_colSender, mail.GetSender());
    if (m_colReceived >= 0) {
      const double received = mail.GetReceivedTime();
      if (received > kNoDate)
        SetItemValue(static_cast<int>(row), m_colReceived, received, CDateTime(received).FormatWithoutSec());
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("e-mail list: filling a row");
  }
}

// ---------------------------------------------------------------- comments

CCommentsListWnd::CCommentsListWnd(MManagerEx* man) : CItemTypeListWnd(queryComments, 280, man) {}

// ---------------------------------------------------------------- contacts and members

namespace {

// One contact column; its position in the table below is also its position in
// CContactsListWnd::m_cols.
struct ContactColumn {
  const char16_t* name;
  int title;  // line of string list 2151
  long prop;  // the article property, or 0 for a part of the card's name
};
// The order matters: FillItem reaches FirstName and LastName by their positions 6 and 7, and the
// number of entries must equal CContactsListWnd::kColumns, which bounds the loops over this table.
const ContactColumn kContactColumns[] = {
    {u"Company", 0, 4},     {u"EMail", 1, 5},      {u"BussPhone", 3, 6},  {u"HomePhone", 4, 7},
    {u"Fax", 5, 8},         {u"MobilePhone", 6, 9}, {u"FirstName", 14, 0}, {u"LastName", 15, 0},
};

}  // namespace

// The mini form differs in more than its look: the flag also makes GetCollection and ApplySortImpl
// leave out the ordering by name.
CContactsListWnd::CContactsListWnd(MManagerEx* man, bool mini)
    : CItemTypeListWnd(queryContacts | queryMembers, 230, man), m_mini(mini) {
  m_reportName = u"contacts";
  if (mini) InitQueryListLook(*this);
}

int CContactsListWnd::InsertColumn(const CString& name) {
  for (int i = 0; i < kColumns; ++i)
    if (name == kContactColumns[i].name) return m_cols[i] = AddNamedColumn(name, GetColumnTitle(name), kColumnText);
  return CItemTypeListWnd::InsertColumn(name);
}

CString CContactsListWnd::GetColumnTitle(const CString& name) {
  for (const ContactColumn& c : kContactColumns)
    if (name == c.name) return CStringResArray(2151)[static_cast<size_t>(c.title)];
  return CItemTypeListWnd::GetColumnTitle(name);
}

void CContactsListWnd::DeleteAllColumns() {
  CItemTypeListWnd::DeleteAllColumns();
  // Resets all entries at once, so this needs no change when the table grows.
  std::fill(std::begin(m_cols), std::end(m_cols), -1);
}

void CContactsListWnd::FillItem(long row, const MListRecord& record) {
  CItemTypeListWnd::FillItem(row, record);
  MArticleEx& article = record.Item<MArticleEx>();
  const int r = static_cast<int>(row);
  try {
    // Fills the columns that are backed by an article property, for example Company from property
    // 4. The two name parts have property 0 and are skipped here.
    for (int i = 0; i < kColumns; ++i)
      if (m_cols[i] >= 0 && kContactColumns[i].prop) SetItemValue(r, m_cols[i], article.GetValue(kContactColumns[i].prop));
    // The name parts exist only inside the contact's card. It is parsed once for both, and only if
    // at least one of the two columns is present.
    if (m_cols[6] >= 0 || m_cols[7] >= 0) {
      const vCard::CSemiColonN name = vCard::CVcard(CContact(&article).GetVCard().GetString()).Name();
      if (m_cols[6] >= 0) SetItemValue(r, m_cols[6], name.GetData(vCard::GivenName));
      if (m_cols[7] >= 0) SetItemValue(r, m_cols[7], name.GetData(vCard::FamilyName));
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("contact list: filling a row");
  }
}

// Marks members without an account. The mark belongs to the title cell, so without a title column,
// or for an article that is not a member, nothing more is read.
void CContactsListWnd::ReadRowData(MRowData* data, const MListRecord& record) {
  CItemTypeListWnd::ReadRowData(data, record);
  MArticleEx& article = record.Item<MArticleEx>();
  if (m_colTitle < 0 || article.GetType() != artMember) return;
  MModInfoEx info(m_man);
  // Without modification info the account cannot be determined, and the row stays unmarked.
  if (!article.GetModifyInfo(info)) return;
  MRoleEx role(m_man);
  info.GetCreatorRole(role);
  // The member's role comes from the creator in the modification info; an account id of 0 or below
  // means there is no account.
  if (role.GetAccountID() <= 0) data->Add(new CNoAccount(true));
}

// Receives values of different kinds. The cast finds the marks added in ReadRowData and yields
// null for ordinary cell values, which the base call has dealt with already.
void CContactsListWnd::FillColumn(long row, const MColumn* value) {
  CItemTypeListWnd::FillColumn(row, value);
  const auto* mark = dynamic_cast<const CNoAccount*>(value);
  CItem* item = mark && m_colTitle >= 0 ? GetItemP(static_cast<int>(row)) : nullptr;
  if (!item) return;
  if (mark->m_on) {
    CStyleText prefix;
    prefix.m_text = CStringResource(2216);
    prefix.m_clrText = RGB(255, 0, 0);
    prefix.m_clrBk = m_DefClrBackGorund;
    item->SetItemTextPrfx(m_colTitle, prefix);
  } else {
    item->ClearTextPrfx(m_colTitle);
  }
}

// GetCollection, FillRows and ApplySortImpl all ask this, so that loading and later sorting agree
// on when names decide the order.
bool CContactsListWnd::IsNameOrder() const {
  return !GetSort().IsSort() || !GetSort().IsSet() || GetSort().m_column == m_colTitle;
}

// Returns a released pointer, so the caller takes over the enumerator; it can be null when the
// query yields nothing to enumerate.
IEnumerator* CContactsListWnd::GetCollection() {
  if (!m_man) mySTL::ThrowNotInitialized();
  // A shown folder or a search given in the page parameters takes precedence over the contact
  // queries, and the base handles both.
  if (GetShownFolder() > 0 || !GetParams().GetValue(u"FindXML").IsEmpty()) return CItemTypeListWnd::GetCollection();
  // The inactive members are asked for only by the full list in view 33227; the mini form always
  // uses the other query.
  const VyxQueryCode code = IsMembersView() && !m_mini ? qcdInactiveMembers : qcdActiveMembersAndContacts;
  MArticleEnumPtr found = CVyxManLight::ExecQuery(*m_man, code, GetQueryArtType());
  // These cases keep the order of the query: the mini form does not sort by name, and another sort
  // column is not this method's concern.
  if (m_mini || !IsNameOrder() || !found.get()) return found.release();
  // By name: the list then shows them in this order.
  auto sorted = std::make_unique<MArticleEnumAdd>();
  while (found->MoveNext()) sorted->Add(*found->GetCurrent());
  // With sorting switched off the names still run upwards. ApplySortImpl uses the same expression,
  // so both paths give the same direction.
  const bool ascending = !GetSort().IsSort() || GetSort() == SortAsc;
  std::sort(sorted->GetItems().begin(), sorted->GetItems().end(), CContactSortByName(ascending));
  // Puts the enumerator back to its start, so that the reader begins with the first name.
  sorted->Reset();
  SetSortedQuery(true);
  return sorted.release();
}

void CContactsListWnd::FillRows() {
  CItemTypeListWnd::FillRows();
  // The query gave the order of names: no sort after the fill.
  if (!m_mini && IsNameOrder()) SetSortedQuery(true);
}

// Sorts the existing rows by name without a new query. Another sort column, or the mini form, is
// left to the base.
void CContactsListWnd::ApplySortImpl() {
  if (m_mini || !IsNameOrder()) {
    CItemTypeListWnd::ApplySortImpl();
    return;
  }
  const bool ascending = !GetSort().IsSort() || GetSort() == SortAsc;
  try {
    const int n = GetItemCount();
    if (n == 0) return;
    // Only pointers to the rows are sorted; _PutRowsInOrder then applies the new order to the
    // list.
    std::vector<CItem*> rows;
    for (int i = 0; i < n; ++i)
      if (CItem* item = GetItemP(i)) rows.push_back(item);
    const int title = m_colTitle;
    // Equal names keep an order by the rows' identity, so the comparison is strict.
    std::sort(rows.begin(), rows.end(), [title, ascending](const CItem* a, const CItem* b) {
      // A row can lack a title cell, and then compares as an empty name instead of dereferencing
      // null.
      const CColumn* ca = a->FindCell(title);
      const CColumn* cb = b->FindCell(title);
      const CString ta = ca ? ca->m_text.m_text : CString(), tb = cb ? cb->m_text.m_text : CString();
      // A negative result puts the first row ahead. Descending order has its own comparison
      // function, so the sign is not turned round here. Without a title column every pair counts
      // as equal, and the next line decides by address.
      const int c = title < 0 ? 0 : ascending ? CContact::CompareSortImpl(ta, tb) : CContact::CompareSortImplDesc(ta, tb);
      return c != 0 ? c < 0 : a < b;
    });
    _PutRowsInOrder(rows);
  } catch (const mySTL::Error&) {
    LogCaughtError("contact list: sorting by name");
  }
  // The header image is 0 for ascending and 1 for descending. When the name order applies without
  // a chosen column, there is no header to mark.
  if (GetSort().IsSet()) _SetHeaderSortImage(GetSort().m_column, ascending ? 0 : 1);
  Invalidate();
}

// The view of inactive members creates nothing, and InitSelectionMenu removes the matching menu
// entry there.
void CContactsListWnd::NewItemOfView() {
  if (!IsMembersView()) NewItem(queryContacts);
}

// Commands that cannot apply are removed, not greyed. A message or a call needs exactly one
// selected article whose card holds the number or name for it; a meeting accepts several. The
// read-only theme rules out the message and the meeting, but not the call.
void CContactsListWnd::InitSelectionMenu(HMENU menu, const std::vector<long>& ids) {
  CItemTypeListWnd::InitSelectionMenu(menu, ids);
  if (IsMembersView()) ::DeleteMenu(menu, ListCmd::NewOfView, MF_BYCOMMAND);
  bool sms = false, skype = false;
  if (ids.size() == 1 && m_man) {
    try {
      MArticleEx article(m_man);
      if (m_man->GetArticles(-1)->Read(ids.front(), article)) {
        const vCard::CVcard card(CContact(&article).GetVCard().GetString());
        sms = !IsReadOnlyTheme() && !card.Phone(vCard::phoneCell).IsEmpty();
        skype = !card.IM(vCard::imSkype).IsEmpty() && Skype::CSkype::IsSkypeInstalled();
      }
    } catch (const mySTL::Error&) {
      // An error while reading the card may come after one flag was set, so both are cleared and
      // the menu opens without these two commands.
      sms = skype = false;
    }
  }
  if (!sms) ::DeleteMenu(menu, kSms, MF_BYCOMMAND);
  if (!skype) ::DeleteMenu(menu, kSkype, MF_BYCOMMAND);
  if (IsReadOnlyTheme() || ids.empty()) ::DeleteMenu(menu, kMeeting, MF_BYCOMMAND);
}

// Serves three command ids and reads the selection and the card again, keeping nothing from the
// time the menu was built. Errors are shown to the user, since the user started the action,
// whereas errors while filling rows are only logged.
LRESULT CContactsListWnd::OnContactCommand(WORD, WORD id, HWND, BOOL&) {
  if (!m_man) return 0;
  const std::vector<long> ids = SelectedIds();
  try {
    // Handled before the check for a single selection, because a meeting can be started with
    // several contacts.
    if (id == kMeeting) {
      if (!ids.empty()) OnlineSupport::InitOne2Meet(ids, *m_man);
      return 0;
    }
    if (ids.size() != 1) return 0;
    MArticleEx article(m_man);
    if (!m_man->GetArticles(-1)->Read(ids.front(), article)) return 0;
    const vCard::CVcard card(CContact(&article).GetVCard().GetString());
    // The message map sends only three ids here and the meeting has returned above, so the else
    // branch is the call.
    if (id == kSms)
      VoxDefEvent::SMSCreate(card.Phone(vCard::phoneCell).GetString());
    else
      Skype::CSkype::ExecCall(card.IM(vCard::imSkype).GetString());
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
  return 0;
}

// ---------------------------------------------------------------- discussion topics

CDiscussionTopicsListWnd::CDiscussionTopicsListWnd(MManagerEx* man, bool mini)
    : CItemTypeListWnd(0x1E7E8, mini ? 235 : 234, man) {
  if (mini) InitQueryListLook(*this);
}

int CDiscussionTopicsListWnd::InsertColumn(const CString& name) {
  if (name == u"ItemsNum") return m_colItems = AddNamedColumn(name, 2104, kColumnText | CT_CENTER);
  if (name == u"LastChng") return m_colLastChange = AddNamedColumn(name, 2103, kColumnText);
  return CItemTypeListWnd::InsertColumn(name);
}

CString CDiscussionTopicsListWnd::GetColumnTitle(const CString& name) {
  if (name == u"ItemsNum") return CStringResource(2104);
  if (name == u"LastChng") return CStringResource(2103);
  return CItemTypeListWnd::GetColumnTitle(name);
}

void CDiscussionTopicsListWnd::DeleteAllColumns() {
  CItemTypeListWnd::DeleteAllColumns();
  m_colItems = m_colLastChange = -1;
}

// Replaces the base query with the one for discussion topics, still limited to this view's kinds;
// the release hands the enumerator to the caller.
IEnumerator* CDiscussionTopicsListWnd::GetCollection() {
  if (!m_man) mySTL::ThrowNotInitialized();
  return CVyxManLight::ExecQuery(*m_man, qcdDiscTopics, GetQueryArtType()).release();
}

void CDiscussionTopicsListWnd::ReadRowData(MRowData* data, const MListRecord& record) {
  MArticleEx& article = record.Item<MArticleEx>();
  CDiscuss topic(&article);
  // The discussion's counts take the topic itself in: the row tells its replies.
  const long replies = std::max(0L, topic.GetChildren() - 1);
  // The topic is taken off the unread count only if it is unread itself. With 5 entries, 2 of them
  // unread and the topic among those, the cell reads "1/4"; if the topic had been read, it would
  // be "2/4". The lower bound of 0 keeps a count of 0 from becoming -1.
  const long unread = std::max(0L, topic.GetUnread() - (article.GetValueB(propUnread) ? 1 : 0));
  CString count;
  count.Format(u"%d/%d", static_cast<int>(unread), static_cast<int>(replies));
  data->Add(new CCellValue(m_colItems, count));
  const double last = topic.GetLastChange();
  // A topic without a usable date shows an empty text, though the number is still passed with the
  // cell.
  data->Add(new CCellValue(m_colLastChange, last, last > kNoDate ? CDateTime(last).FormatWithoutSec() : CString()));
  CItemTypeListWnd::ReadRowData(data, record);
}

void CDiscussionTopicsListWnd::InitSelectionMenu(HMENU menu, const std::vector<long>& ids) {
  CItemTypeListWnd::InitSelectionMenu(menu, ids);
  // The commands on the entries of a discussion belong to its page.
  for (UINT id : {CDiscussionsListWnd::kOpenPreviews, CDiscussionsListWnd::kClosePreviews,
                  CDiscussionsListWnd::kToggleCollapse, CDiscussionsListWnd::kOpenAll, CDiscussionsListWnd::kCloseAll,
                  CDiscussionsListWnd::kNextUnread})
    ::DeleteMenu(menu, id, MF_BYCOMMAND);
  ::SetMenuDefaultItem(menu, ListCmd::OpenDiscussion, FALSE);
}

void CDiscussionTopicsListWnd::OnDoubleClickItem(const NOTIFYPOSITION& pos) {
  // A negative row means the double click hit no entry. For a real row, the item data holds the
  // article's id.
  if (!m_man || pos.m_row < 0) return;
  ArticleCmd_OpenComment(static_cast<long>(GetItemData(pos.m_row)), 0, *m_man);
}

// ---------------------------------------------------------------- category articles

CCategoryArticlesListWnd::CCategoryArticlesListWnd(MManagerEx* man) : CItemTypeListWnd(queryAll, 213, man) {}

// Goes past CItemTypeListWnd::Open, which would fill the rows before the title is complete; the
// single fill comes at the end. If the category's name cannot be read, the title stays as it was
// and the rows are loaded all the same.
void CCategoryArticlesListWnd::Open(const MPageParms& parms) {
  CArticleListWnd::Open(parms);
  try {
    if (m_man) {
      MCategoryExPtr category = m_man->GetCategories(ctyAll)->Read(parms.GetValueL(u"ArtId"));
      if (category.get()) {
        CString title = GetTitle();
        title += u" (";
        title += category->GetName();
        // A title "Articles" and a category "Red" give "Articles (Red)", or "Articles (Red +)"
        // when the page value is 1.
        title += parms.GetValueL(u"CatTypeView") == 1 ? u" +)" : u")";
        SetTitle(title);
      }
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("category list: reading the category's name");
  }
  FillRows();
}

// The category is read anew from the page value on each call; if it does not exist, the result is
// null. The two ways identify it differently: the search gets its GUID as Base64 text, while the
// other asks the category object to fill the enumerator.
IEnumerator* CCategoryArticlesListWnd::GetCollection() {
  if (!m_man) mySTL::ThrowNotInitialized();
  MCategoryExPtr category = m_man->GetCategories(ctyAll)->Read(GetParams().GetValueL(u"ArtId"));
  if (!category.get()) return nullptr;
  if (GetParams().GetValueL(u"CatTypeView") == 1) {
    CXMLQueryBuild query(u"Articles");
    query.WriteElement(u"Category", GuidToBase64(category->GetModifyInfo()->GetGUID()).GetString());
    return m_man->FindXMLArtRes(query).release();
  }
  auto articles = std::make_unique<MArticleEnum>(m_man);
  category->GetArticles(GetQueryArtType(), *articles);
  return articles.release();
}

// Hands the category's id on with the new item's kinds, so that the item is created with this
// category.
void CCategoryArticlesListWnd::NewItem(long kinds) {
  if (m_man) ArticleCmd_NewItemWithKeyword(kinds, GetParams().GetValueL(u"ArtId"), *m_man);
}

// The frame's new-item commands made here carry the category too.
bool CCategoryArticlesListWnd::NewItemWithoutFolder(long kinds) {
  // False tells the caller that no item was created here.
  if (!m_man || IsReadOnlyTheme()) return false;
  NewItem(kinds);
  return true;
}

// ---------------------------------------------------------------- the table

namespace {

// Gives a list the mini look without a class of its own. Contacts and discussion topics take a
// constructor flag instead, because their mini forms also differ in query, order or menu.
template <class T>
class CMini : public T {
 public:
  explicit CMini(MManagerEx* man) : T(man) { InitQueryListLook(*this); }
};

// The mini documents list always shows when a document changed.
class CDocumentsMiniListWnd : public CMini<CDocumentsListWnd> {
 public:
  using CMini<CDocumentsListWnd>::CMini;
  void InitColumns(bool resetToDefault) override {
    CMini<CDocumentsListWnd>::InitColumns(resetToDefault);
    // Adds the column only if the base setup did not, so it never appears twice.
    if (m_colModified < 0) m_colModified = AddNamedColumn(u"Modified", 2002, CT_TEXT);
  }
};

class CFolderContentsMiniWnd : public CMini<CFolderContentsWnd> {
 public:
  using CMini<CFolderContentsWnd>::CMini;
};

class CFoldersMiniWnd : public CMini<CFoldersListWnd> {
 public:
  using CMini<CFoldersListWnd>::CMini;
  // Loads the rows as part of opening, once the base has taken the parameters.
  void Open(const MPageParms& parms) override {
    CFoldersListWnd::Open(parms);
    FillRows();
  }
};

}  // namespace

// Several ids may share a class, which then looks at its view id to tell them apart: 33223 and
// 33224 differ in the query kinds, and 33227 turns the contacts list into the one of inactive
// members. Many full lists have a mini form 100 higher, such as 33205 and 33305, but each id needs
// its own case here.
std::unique_ptr<IViewContainerItem> MakeItemListView(UINT viewId, MManagerEx* man) {
  switch (viewId) {
    case 32783: return std::make_unique<CFolderContentsMiniWnd>(man);
    case 33002:
    case 33204:
    case 33227: return std::make_unique<CContactsListWnd>(man);
    case 33304: return std::make_unique<CContactsListWnd>(man, true);
    case 33201:
    case 33226: return std::make_unique<CEventsListWnd>(man);
    case 33301: return std::make_unique<CMini<CEventsListWnd>>(man);
    case 33203: return std::make_unique<CEmailsListWnd>(man);
    case 33303: return std::make_unique<CMini<CEmailsListWnd>>(man);
    case 33205: return std::make_unique<CDocumentsListWnd>(man);
    case 33305: return std::make_unique<CDocumentsMiniListWnd>(man);
    case 33206: return std::make_unique<CCommentsListWnd>(man);
    case 33306: return std::make_unique<CMini<CCommentsListWnd>>(man);
    case 33307: return std::make_unique<CFoldersMiniWnd>(man);
    case 33208: return std::make_unique<CDiscussionTopicsListWnd>(man);
    case 33308: return std::make_unique<CDiscussionTopicsListWnd>(man, true);
    case 33223:
    case 33224: return std::make_unique<CHiddenItemsListWnd>(man);
    case 33228: return std::make_unique<CCategoryArticlesListWnd>(man);
    case 34240: return std::make_unique<CCalendarViewWnd>(man);
    case 34014: return std::make_unique<CDiscussionsListWnd>(man);
    default: break;
  }
  return nullptr;
}
