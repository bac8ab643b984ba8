#include "quandel/ManagerListWnd.h"

#include <cmath>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/graphics/ArticleIcon.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "kelmirshare/datamanager/Permission.h"
#include "kelmirshare/interchange/Report.h"
#include "platform/com/ComUtil.h"
#include "quandel/ManagerFrame.h"

using namespace QelDataMan;

namespace {

constexpr long kSettingRefillOnSync = 70;
constexpr double kNoDate = 25570;  // 1970-01-02: no date set
constexpr double kDayEpsilon = 1e-8;
constexpr int kStrNoHeader = 2000;

long Day(double date) { return static_cast<long>(std::floor(date + kDayEpsilon)); }

CString Iso(double localDay) { return CDateTimeISO::ToUTC(localDay); }

// "DateRange" from a day till another, both local whole days.
void WriteDateRange(CXMLQueryBuild& query, const char16_t* element, double from, double till) {
  query.OpenTag(element);
  query.OpenTag(u"DateRange");
  query.WriteElement(u"From", Iso(from).GetString());
  query.WriteElement(u"Till", Iso(till).GetString());
  query.CloseTag(u"DateRange");
  query.CloseTag(element);
}

}  // namespace

// ---- the base.

CManagerListWnd::CManagerListWnd(MManagerEx* man) : MBaseListWndXMLQuery(0, 0, man) {}

IEnumerator* CManagerListWnd::GetCollection() {
  const CString query = GetXMLQuery();
  if (query.IsEmpty() || !m_man) return nullptr;
  return m_man->FindXMLThemesArtRes(-1, query).release();
}

void CManagerListWnd::FillRowsImpl() {
  MBaseListWndXMLQuery::FillRowsImpl();
  // The rows keep the query's order: the groups are made from it.
  SetSortedQuery(true);
}

void CManagerListWnd::AddItems(IEnumerator& items) { AddGroupedArticles(items); }

void CManagerListWnd::AddGroupedArticles(IEnumerator& items) {
  long theme = 0;
  int header = -1;
  int count = 0;
  while (items.MoveNext()) {
    const MListRecord record = GetCurrent(items);
    auto* article = static_cast<MArticleEx*>(items.GetCurrentPure());
    if (!article || article->ArtTheme <= 0) continue;
    if (article->ArtTheme != theme) {
      if (header >= 0) SetHeaderCount(header, count);
      theme = article->ArtTheme;
      header = AddHeader(theme);
      count = 0;
    }
    if (AddItem(record, -1) >= 0) ++count;
  }
  if (header >= 0) SetHeaderCount(header, count);
}

const CString& CManagerListWnd::ThemeName(long theme) const {
  auto it = m_themeNames.find(theme);
  if (it != m_themeNames.end()) return it->second;
  CString name;
  try {
    if (m_man) {
      MThemeExPtr t = m_man->GetThemes()->Read(theme);
      if (t.get()) name = t->GetName();
    }
  } catch (const mySTL::Error&) {
    name.Empty();
  }
  return m_themeNames[theme] = name;
}

int CManagerListWnd::AddHeader(long theme) {
  const int row = CMultiLinesListBoxImpl::AddItem(CString(), -theme);
  if (row < 0) return row;
  SetItemTextType(row, true, false);
  if (CItem* item = GetItemP(row)) item->SetBkColor(kHeaderColour);
  if (m_colTitle >= 0) SetItemValue(row, m_colTitle, ThemeName(theme));
  return row;
}

void CManagerListWnd::SetHeaderCount(int headerRow, int count) {
  if (headerRow < 0 || m_colTitle < 0) return;
  const long theme = -GetItemData(headerRow);
  CString text;
  text.Format(u"%s (%d)", ThemeName(theme).GetString(), count);
  SetItemValue(headerRow, m_colTitle, text);
}

int CManagerListWnd::CountGroup(int headerRow) const {
  int count = 0;
  for (int row = headerRow + 1; row < GetItemCount() && !IsHeaderData(GetItemData(row)); ++row) ++count;
  return count;
}

int CManagerListWnd::InsertItem(const MListRecord& record) {
  return CMultiLinesListBoxImpl::AddItem(CString(), record.Item<MArticleEx>().GetID());
}

void CManagerListWnd::FillItem(long row, const MListRecord& record) {
  MArticleEx& article = record.Item<MArticleEx>();
  const int r = static_cast<int>(row);
  SetItemText(r, article.GetTextTransformed(tetListPreview), CString());
  if (m_colTitle >= 0)
    SetItemValue(r, m_colTitle, article.GetTitleUser());
  if (m_colImg >= 0) SetItemValue(r, m_colImg, CMLImage(CArticleIcon::GetImage(article, false), article.GetID()));
  if (m_colSharing >= 0) {
    const long image = CArticleIcon::GetPublishImage(article, -1);
    if (image >= 0) SetItemValue(r, m_colSharing, CMLImage(static_cast<int>(image), article.GetID()));
  }
}

void CManagerListWnd::Open(const MPageParms& parms) {
  MBaseListWndXMLQuery::Open(parms);
  GetParams().GetInterValR(u"ShowPreview") = MPageParms::Val(1L);  // the container shows the preview
}

void CManagerListWnd::InitColumnsGetData(bool resetToDefault, CListColumns& columns) const {
  CString key;
  key.Format(u"%u", GetViewID());
  const CString own = DefaultColumns();
  if (!own.IsEmpty() && (resetToDefault || ReadAppString(u"Views", key, u"").IsEmpty())) {
    columns.Load(GetViewID(), true);  // the view id for storing
    if (columns.Load(own)) return;
  }
  columns.Load(GetViewID(), resetToDefault);
}

void CManagerListWnd::OpenRow(int row) {
  if (row < 0) return;
  const long data = GetItemData(row);
  HWND frame = GetFrameWnd();
  if (!frame) return;
  if (IsHeaderData(data))
    ::SendMessageW(frame, kMsgOpenItem, 0, -data);
  else if (data > 0)
    ::SendMessageW(frame, kMsgOpenItem, static_cast<WPARAM>(data), 0);
}

LRESULT CManagerListWnd::OnOpenCommand(WORD, WORD, HWND, BOOL&) {
  if (GetSelCount() == 1) OpenRow(GetSingleSelItem());
  return 0;
}

LRESULT CManagerListWnd::OnPrintCommand(WORD, WORD, HWND, BOOL&) {
  PrintReport();
  return 0;
}

bool CManagerListWnd::CanPrint() const { return VyxReport::HasReport(m_reportName); }

void CManagerListWnd::PrintReport() {
  // Without a report kind nothing is printed (the chooser is not shown for every
  // template there is).
  if (m_reportName.IsEmpty() || !m_man) return;
  try {
    const CString name = VyxReport::GetReport(m_reportName);
    if (name.IsEmpty()) return;
    VyxReport::CVyxReport report(name);
    if (!report.IsReportOpened()) return;
    CWaitMessageWnd wait(kStrMakingReport);
    report.SetType(rpctNoFooter);
    CString html, title;
    std::vector<long> ids;
    // The section of the header seen last, over the articles collected since.
    auto section = [&] {
      if (title.IsEmpty() || ids.empty()) return;
      report.SetTitle(title);
      report.SetArticleEnum(ids);
      html += report.GenerateReport(*m_man, false);
    };
    for (int row = 0; row < GetItemCount(); ++row) {
      const long data = GetItemData(row);
      if (!IsHeaderData(data)) {
        ids.push_back(data);
        continue;
      }
      section();
      title = m_colTitle >= 0 ? GetItemValue(row, m_colTitle) : CString();
      ids.clear();
    }
    section();
    if (html.IsEmpty()) return;
    const CString path = VyxReport::CVyxReport::StoreReportToFile(u".html", html);
    if (!path.IsEmpty()) VyxReport::CVyxReport::ShowReport(path);
  } catch (const _com_error&) {
    LogCaughtError("printing the list");
  } catch (const mySTL::Error&) {
    LogCaughtError("printing the list");
  }
}

LRESULT CManagerListWnd::OnReflectedNotify(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
  if (hdr && hdr->code == MLN_LDBLCLK) {
    const auto* n = reinterpret_cast<const NOTIFY*>(lParam);
    OpenRow(n->pos.m_row);
    return 0;
  }
  if (hdr && hdr->code == MLN_SELCHANGE) {
    HWND focus = ::GetFocus();
    if (focus && (focus == m_hWnd || ::IsChild(m_hWnd, focus)))
      if (HWND frame = GetFrameWnd())
        ::SendMessageW(frame, kMsgItemSelected, GetSelCount() == 1 ? static_cast<WPARAM>(GetSingleSelItemData()) : 0,
                       0);
  }
  handled = FALSE;
  return 0;
}

void CManagerListWnd::Refresh(MRefreshHint::Action action, long, long id) {
  if (action != MRefreshHint::Deleted || id <= 0) return;
  const int row = FindItemByData(id);
  if (row < 0) return;
  int header = row - 1;
  while (header >= 0 && !IsHeaderData(GetItemData(header))) --header;
  RemoveItem(row);
  if (header < 0) return;
  const int left = CountGroup(header);
  if (left == 0)
    RemoveItem(header);
  else
    SetHeaderCount(header, left);
}

void CManagerListWnd::Refresh(MRefreshHint* hint) {
  if (!m_hWnd) return;
  if (!hint) {
    FillRowsKeepSelection();
    return;
  }
  if (hint->sourceWnd == m_hWnd) return;
  if (hint->entityType != entTheme || hint->action != MRefreshHint::StateChanged) return;
  try {
    for (LONG theme : hint->ids) {
      MThemeExPtr t = m_man ? m_man->GetThemes()->Read(theme) : MThemeExPtr();
      if (t.get() && t->GetSettingL(kSettingRefillOnSync) != 0) {
        FillRowsKeepSelection();
        return;
      }
    }
  } catch (const mySTL::Error&) {
    // the list keeps its rows
    LogCaughtError("list: refreshing after a sync");
  }
}

// ---- tasks.

namespace {

// The task columns and their titles: the item of string list 2165, or a string.
struct TaskColumn {
  const char16_t* name;
  int titleItem;  // of 2165; -1: titleString
  int titleString;
};
constexpr TaskColumn kTaskColumns[] = {
    {u"Status", 0, 0},    {u"DueDate", 1, 0},  {u"Owner", 2, 0},      {u"Assigned", 3, 0},
    {u"StartDate", 4, 0}, {u"Priority", 5, 0}, {u"TaskID", 6, 0},     {u"Reminder", -1, 2197},
    {u"DueRemind", 7, 0},
};

CString DateText(double date) { return date > kNoDate ? CDateTime(date).FormatDate() : CString(); }

}  // namespace

CString CTasksWnd::DefaultColumns() const { return CStringResource(7038); }

int CTasksWnd::InsertColumn(const CString& name) {
  for (const TaskColumn& c : kTaskColumns)
    if (name == c.name) return m_taskColumns[name] = AddNamedColumn(name, GetColumnTitle(name), CT_TEXT);
  return CManagerListWnd::InsertColumn(name);
}

CString CTasksWnd::GetColumnTitle(const CString& name) {
  for (const TaskColumn& c : kTaskColumns)
    if (name == c.name) return c.titleItem >= 0 ? CStringResArray(2165)[c.titleItem] : CString(CStringResource(c.titleString));
  return CManagerListWnd::GetColumnTitle(name);
}

void CTasksWnd::DeleteAllColumns() {
  CManagerListWnd::DeleteAllColumns();
  m_taskColumns.clear();
}

void CTasksWnd::FillRowsImpl() {
  m_now = static_cast<double>(CDateTime());
  CManagerListWnd::FillRowsImpl();
}

COLORREF CTasksWnd::DueColour(double dueDate, double now) {
  if (dueDate <= kNoDate) return CLR_DEFAULT;
  const long due = Day(dueDate), today = Day(now);
  if (due == today) return ::GetSysColor(COLOR_HIGHLIGHT);
  return due < today ? RGB(255, 0, 0) : CLR_DEFAULT;
}

void CTasksWnd::FillItem(long row, const MListRecord& record) {
  CManagerListWnd::FillItem(row, record);
  MArticleEx& article = record.Item<MArticleEx>();
  if (article.ArtType != artTask) return;
  const int r = static_cast<int>(row);
  CTask task(&article);
  auto set = [&](const char16_t* name, const CString& text) {
    auto it = m_taskColumns.find(name);
    if (it != m_taskColumns.end() && it->second >= 0) SetItemValue(r, it->second, text);
  };
  const double due = task.GetDueDate();
  const double reminder = article.GetValueD(0x20009);
  set(u"Status", CStringResArray(2016)[static_cast<int>(task.GetStatus())]);
  set(u"DueDate", DateText(due));
  set(u"Owner", task.GetResponse());
  set(u"Assigned", task.GetAssigned());
  set(u"StartDate", DateText(task.GetStartDate()));
  set(u"Priority", CStringResArray(2017)[static_cast<int>(task.GetPriority())]);
  set(u"TaskID", task.GetTicketNum());
  set(u"Reminder", reminder > kNoDate ? CDateTime(reminder).FormatWithoutSec() : CString());
  set(u"DueRemind", reminder > kNoDate ? CDateTime(reminder).FormatWithoutSec() : DateText(due));
  const COLORREF colour = DueColour(due, m_now > 0 ? m_now : static_cast<double>(CDateTime()));
  if (m_colTitle >= 0 && colour != CLR_DEFAULT)
    if (CItem* item = GetItemP(r)) item->SetItemTextColor(m_colTitle, colour);
}

// ---- messages.

CString CMessagesListWnd::DefaultColumns() const { return CStringResource(7037); }

int CMessagesListWnd::InsertColumn(const CString& name) {
  if (name == u"Attach") return m_attach = AddNamedColumn(name, CString(), CT_IMAGES);
  if (name == u"VoxState") return m_state = AddNamedColumn(name, CString(), CT_IMAGES | CT_TEXT);
  if (name == u"Recipient") return m_recipient = AddNamedColumn(name, 2102, CT_TEXT);
  if (name == u"Received") return m_received = AddNamedColumn(name, 2101, CT_TEXT);
  return CManagerListWnd::InsertColumn(name);
}

CString CMessagesListWnd::GetColumnTitle(const CString& name) {
  if (name == u"Attach") return CStringResArray(2158)[3];
  if (name == u"VoxState") return CStringResArray(2158)[4];
  if (name == u"Recipient") return CStringResource(2102);
  if (name == u"Received") return CStringResource(2101);
  return CManagerListWnd::GetColumnTitle(name);
}

void CMessagesListWnd::DeleteAllColumns() {
  CManagerListWnd::DeleteAllColumns();
  m_attach = m_state = m_recipient = m_received = -1;
}

void CMessagesListWnd::InitColumns(bool resetToDefault) {
  CManagerListWnd::InitColumns(resetToDefault);
  if (m_received >= 0 && !GetSort().IsSort()) SetSort(m_received, SortDesc);
}

void CMessagesListWnd::AddSortQueryImpl(CXMLQueryBuild& builder) const {
  if (m_received < 0 || !GetSort().IsSort() || GetSort().m_column != m_received) return;
  builder.AddSorting(u"ArtModified", !(GetSort() == SortDesc));
}

CString CMessagesListWnd::SenderOrRecipients(MManagerEx& man, MArticleEx& message) {
  MModInfoExPtr info = message.GetModifyInfo();
  MRoleExPtr creator = info.get() ? info->GetCreatorRole() : MRoleExPtr();
  MThemeExPtr theme = man.GetThemes()->Read(message.ArtTheme);
  const bool own = creator.get() && theme.get() && creator->GetRoleID() == theme->GetCurrentRoleID();
  if (!own) return CStringResArray(2089)[1] + (creator.get() ? creator->GetName() : CString());
  // The roles the message was sent to: those holding the recipient's right (17).
  CString names;
  MPermissionColPtr permissions = message.GetPermissions();
  MPermissionEnumPtr rows = permissions.get() ? permissions->GetEnumerator() : MPermissionEnumPtr();
  while (rows.get() && rows->MoveNext()) {
    const MPermissionEx* p = rows->GetCurrent();
    if ((static_cast<long>(p->GetPermission()) & ~8L) != 17) continue;
    MRoleExPtr role = p->GetRole();
    if (!role.get()) continue;
    if (!names.IsEmpty()) names += u";";
    names += role->GetName();
  }
  return CStringResArray(2089)[0] + names;
}

void CMessagesListWnd::FillItem(long row, const MListRecord& record) {
  CManagerListWnd::FillItem(row, record);
  MArticleEx& message = record.Item<MArticleEx>();
  const int r = static_cast<int>(row);
  try {
    MModInfoExPtr info = message.GetModifyInfo();
    if (m_received >= 0 && info.get()) SetItemValue(r, m_received, CDateTime(info->ModUpdate).FormatWithoutSec());
    if (m_recipient >= 0 && m_man) SetItemValue(r, m_recipient, SenderOrRecipients(*m_man, message));
    if (m_state >= 0) {
      static const CStringResArray states(2109);
      const bool synced = message.GetSharedState() != -2 && info.get() && info->ModSync > kNoDate;
      int image = 51, text = 0;
      if (synced) {
        MRoleExPtr creator = info->GetCreatorRole();
        MThemeExPtr theme = m_man ? m_man->GetThemes()->Read(message.ArtTheme) : MThemeExPtr();
        const bool own = creator.get() && theme.get() && creator->GetRoleID() == theme->GetCurrentRoleID();
        image = own ? 52 : 53;
        text = own ? 1 : 2;
      }
      SetItemValue(r, m_state, CMLImage(image, -1, states[text]));
    }
  } catch (const mySTL::Error&) {
    // the row keeps the cells it got
    LogCaughtError("messages list: filling a row");
  }
}

// ---- saved query files.

// ---- text search.

CString CTextSearchWnd::TextQuery(const CString& text, bool exact) {
  CXMLQueryBuild query(u"Articles");
  query.WriteElement(exact ? u"ExactText" : u"Text", text.GetString());
  return query;
}

CString CTextSearchWnd::GetXMLQuery() const {
  const CString text = GetParams().GetValue(u"text");
  return text.IsEmpty() ? CString() : TextQuery(text, GetViewID() == kExactView);
}

void CTextSearchWnd::FillRowsImpl() {
  const CString text = GetParams().GetValue(u"text");
  if (text.IsEmpty() || !m_man) return;
  SetSortedQuery(true);
  try {
    if (GetViewID() == kServerView) {
      CWaitMessageWnd wait(kStrSearchingServers);
      MArticleEnumPtr found = MArticleCol(m_man).Find(text, 8);
      if (found.get()) AddGroupedArticles(*found);
      return;
    }
    CWaitMessageWnd wait(kStrSearching);
    const CString query = TextQuery(text, GetViewID() == kExactView);
    MThemeEnumPtr themes = m_man->GetThemes()->GetEnumerator();
    while (themes->MoveNext()) {
      MArticleEnumPtr found = m_man->FindXMLThemesArtRes(themes->GetCurrent()->GetThemeID(), query);
      if (found.get()) AddGroupedArticles(*found);
    }
  } catch (const mySTL::Error&) {
    // the rows found so far stay
    ShowCaughtError();
  }
}

CString CSavedQueriesWnd::GetXMLQuery() const {
  CXMLQueryBuild query(u"Articles");
  query.WriteElement(u"Type", u"Document");
  query.WriteElement(u"DocType", u"qelqml");
  query.AddSorting(u"ArtTheme", true);
  return query;
}

void CSavedQueriesWnd::OpenRow(int row) {
  if (row < 0) return;
  const long data = GetItemData(row);
  if (data > 0) KelmirShare::SendMessageQelShareMainWnd(kMsgLoadSavedQuery, static_cast<WPARAM>(data), 0);
}

// ---- today.

CTodayWnd::CTodayWnd(MManagerEx* man) : CManagerListWnd(man), m_today(Day(static_cast<double>(CDateTime()))) {}

CString CTodayWnd::DefaultColumns() const { return CStringResource(7039); }

void CTodayWnd::Open(const MPageParms& parms) {
  CManagerListWnd::Open(parms);
  const CString xml = GetParams().GetValue(u"ParamXML");
  if (xml.IsEmpty()) return;
  try {
    CXMLParseString reader(xml.GetString());
    reader.parse();
    const XMLParse::XMLNode& root = reader.m_root.getChild(0);
    static const char16_t* const kNames[] = {u"Event", u"Task", u"Document", u"Vox"};
    long modes[kSectionCount] = {0, 0, 0, 0};
    for (int s = 0; s < kSectionCount; ++s) {
      if (!root.hasChild(kNames[s])) continue;
      LONG value = 0;
      const_cast<XMLParse::XMLNode&>(root).getChild(kNames[s]) >> value;
      modes[s] = value;
    }
    std::copy(std::begin(modes), std::end(modes), m_modes);
  } catch (const XMLError::XMLError&) {
    // an unreadable "ParamXML" leaves the sections as they were
    LogCaughtError("today list: reading the groups chosen");
  }
}

CString CTodayWnd::SectionQuery(Section section) const {
  const long mode = m_modes[section];
  if (mode <= 0) return CString();
  const double today = m_today;
  CXMLQueryBuild query(u"Articles");
  switch (section) {
    case kEvents:
      query.WriteElement(u"Type", u"Event");
      WriteDateRange(query, u"EventWithinPeriodStrictOrEq", today, today + 1);
      if (mode == 1368) query.WriteElement(u"EventInvited", u"CurrentUser");
      query.AddSorting(u"EventTime", true);
      break;
    case kTasks:
      query.WriteElement(u"Type", u"Task");
      for (const char16_t* state : {u"NotStarted", u"InProgress", u"Waiting"}) query.WriteElement(u"TaskState", state);
      WriteDateRange(query, u"TaskDueDate", kNoDate, today + 1);
      if (mode == 1395) {
        query.OpenTag(u"Or");
        query.WriteElement(u"TaskResponsible", u"CurrentUser");
        query.WriteElement(u"TaskAssignedTo", u"CurrentUser");
        query.CloseTag(u"Or");
      } else if (mode == 1397) {
        query.WriteElement(u"TaskResponsible", u"CurrentUser");
      } else if (mode == 1398) {
        query.WriteElement(u"TaskAssignedTo", u"CurrentUser");
      }
      query.AddSorting(u"TaskDueDate", true);
      break;
    case kDocuments: {
      query.WriteElement(u"Type", u"Document");
      auto lastWeek = [&] {
        query.OpenTag(u"And");
        query.WriteElement(u"Modifier", u"CurrentUser");
        WriteDateRange(query, u"Modified", today - 6, today + 1);
        query.CloseTag(u"And");
      };
      if (mode == 1369) {
        lastWeek();
      } else if (mode == 1370) {
        query.WriteElement(u"OnHold", u"OnHold");
      } else if (mode == 1371) {
        query.OpenTag(u"Or");
        lastWeek();
        query.WriteElement(u"OnHold", u"OnHold");
        query.CloseTag(u"Or");
      }
      break;
    }
    case kMessages:
      query.WriteElement(u"Type", u"Vox");
      if (mode == 1372) {
        query.WriteElement(u"ArtRead", u"Unread");
      } else if (mode == 1373 || mode == 1374) {
        query.OpenTag(u"Created");
        query.WriteElement(mode == 1373 ? u"Today" : u"LastWeek", static_cast<LONG>(1));
        query.CloseTag(u"Created");
      }
      query.AddSorting(u"ArtCreated", false);
      break;
    default:
      return CString();
  }
  return query;
}

CTodayWnd::Section CTodayWnd::SectionOfType(long type) {
  switch (type) {
    case artEvent: return kEvents;
    case artTask: return kTasks;
    case artDocument: return kDocuments;
    case artVOX: return kMessages;
    default: return kSectionCount;
  }
}

void CTodayWnd::FillRowsImpl() {
  SetSortedQuery(true);
  if (!m_man) return;
  static const int kHeaderImages[kSectionCount] = {1, 0, 8, 26};
  for (int s = 0; s < kSectionCount; ++s) {
    const CString query = SectionQuery(static_cast<Section>(s));
    if (query.IsEmpty()) continue;
    MArticleEnumPtr found;
    try {
      found = m_man->FindXMLThemesArtRes(-1, query);
    } catch (const mySTL::Error&) {
      continue;
    }
    if (!found.get() || found->GetCount() == 0) continue;
    CString title;
    switch (s) {
      case kEvents: title = CStringResArray(2282)[0]; break;
      case kTasks: title = CStringResArray(2282)[1]; break;
      case kDocuments: title = CStringResArray(33205)[1]; break;
      default: title = CStringResource(2098); break;
    }
    const int header = CMultiLinesListBoxImpl::AddItem(CString(), -kHeaderImages[s]);
    SetItemTextType(header, true, false);
    if (CItem* item = GetItemP(header)) item->SetBkColor(kHeaderColour);
    if (m_colTitle >= 0) {
      SetItemValue(header, m_colTitle, title);
      AddImage(header, m_colTitle, CMLImage(kHeaderImages[s], -1));
    }
    while (found->MoveNext()) {
      MArticleEx* article = found->GetCurrent();
      if (FindItemByData(article->GetID()) >= 0) continue;
      AddItem(MListRecord(article->GetID(), article), -1);
    }
  }
}

int CTodayWnd::InsertColumn(const CString& name) {
  if (name == u"Info") return m_info = AddNamedColumn(name, CString(), CT_TEXT);
  if (name == u"Theme") return m_theme = AddNamedColumn(name, 7040, CT_TEXT);
  return CManagerListWnd::InsertColumn(name);
}

CString CTodayWnd::GetColumnTitle(const CString& name) {
  if (name == u"Info") return CString();
  if (name == u"Theme") return CStringResource(7040);
  return CManagerListWnd::GetColumnTitle(name);
}

void CTodayWnd::DeleteAllColumns() {
  CManagerListWnd::DeleteAllColumns();
  m_info = m_theme = -1;
}

void CTodayWnd::FillItem(long row, const MListRecord& record) {
  CManagerListWnd::FillItem(row, record);
  MArticleEx& article = record.Item<MArticleEx>();
  const int r = static_cast<int>(row);
  try {
    COLORREF colour = CLR_DEFAULT;
    if (article.ArtType == artEvent) {
      QelDataMan::CEvent event(&article);
      if (m_info >= 0)
        SetItemValue(r, m_info,
                     event.IsAllDay() ? CString(CStringResource(2283))
                                      : CDateTime(event.GetStartTime()).FormatTimeWithoutSec() + u" - " +
                                            CDateTime(event.GetEndTime()).FormatTimeWithoutSec());
      if (m_modes[kEvents] != 1368 && event.IsMY()) colour = ::GetSysColor(COLOR_HIGHLIGHT);
    } else if (article.ArtType == artTask) {
      CTask task(&article);
      if (m_info >= 0) SetItemValue(r, m_info, DateText(task.GetDueDate()));
      colour = CTasksWnd::DueColour(task.GetDueDate(), static_cast<double>(CDateTime()));
    }
    if (m_colTitle >= 0 && colour != CLR_DEFAULT)
      if (CItem* item = GetItemP(r)) item->SetItemTextColor(m_colTitle, colour);
    if (m_theme >= 0) SetItemValue(r, m_theme, ThemeName(article.ArtTheme));
  } catch (const mySTL::Error&) {
    // the row keeps the cells it got
    LogCaughtError("today list: filling a row");
  }
}

void CTodayWnd::OpenRow(int row) {
  if (row >= 0 && !IsHeaderData(GetItemData(row))) CManagerListWnd::OpenRow(row);
}

void CTodayWnd::Refresh(MRefreshHint::Action action, long theme, long id) {
  if (action != MRefreshHint::Changed || id <= 0) {
    CManagerListWnd::Refresh(action, theme, id);
    return;
  }
  if (!m_man) return;
  try {
    MArticleEx article;
    if (!m_man->GetArticles(-1)->Read(id, article)) return;
    const Section section = SectionOfType(article.ArtType);
    if (section == kSectionCount || m_modes[section] <= 0) return;
    MArticleEnumPtr found = m_man->FindXMLThemesArtRes(-1, SectionQuery(section));
    bool within = false;
    while (found.get() && found->MoveNext())
      if (found->GetCurrent()->GetID() == id) within = true;
    if (within)
      FillRowsKeepSelection();
    else
      RemoveItems(id);
  } catch (const mySTL::Error&) {
    // the list keeps its rows
    LogCaughtError("today list: refreshing a row");
  }
}
