/*
 * Builds the navigation bar and swaps the page below its buttons. When the bar asks for content,
 * OnGetContent drops the old page, creates the active item's page and restores its stored choice.
 * A type page turns its choice into a query through PageOf and sends it to the main window, where
 * the view opens. The chosen types live in file-level variables, because page objects come and go
 * with the active item. A page's state goes back into its item on a store request and at
 * destruction, when the whole bar is also written to the settings.
 */
#include "quandel/QuandelBar.h"

#include "kelmirshare/controls/calendar/CalendarWnd.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/controls/views/ViewContainer.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/gdi/ImageList.h"
#include "quandel/BarFindDlg.h"
#include "quandel/ManagerProgram.h"
#include "quandel/ThemeTree.h"

namespace {

constexpr int kStrCaptions = 2263;  // themes, calendar, tasks, messages, find, today
constexpr char16_t kSettings[] = u"QuandelBarSettings";

// The chosen type of each page, kept while the bar makes and drops its pages.
UINT g_themesType = 1363;
UINT g_tasksType = 1363;
UINT g_messagesType = 1361;

// A page of type buttons whose choice opens the item's view.
class CTypePage : public OutlBar2::CBarDlgBaseType {
 public:
  // The type is a reference to one of the file-level variables, which outlive the page.
  CTypePage(long item, UINT templateId, UINT& type, std::vector<UINT> buttons)
      : CBarDlgBaseType(templateId, type), m_item(item) {
    m_typeButtons = std::move(buttons);
  }
  void ShowActive() override {
    MPageParms page = CQuandelBar::PageOf(m_item, GetType());
    // The page parameters sit on the stack and only their address is sent, so a receiver that
    // needs them after this call has to copy them.
    KelmirShare::SendMessageQelShareMainWnd(kMsgOpenPage, reinterpret_cast<WPARAM>(&page), 0);
  }

 private:
  long m_item;
};

// The calendar page: opens the calendar view and binds its month calendar to it.
class CCalendarPage : public OutlBar2::CBarCalendarDlg {
 public:
  explicit CCalendarPage(CQuandelBar& bar) : m_bar(bar) {}
  CCalendarSimpleWnd* GetCalendarWnd() override {
    return m_bar.GetHooks().calendarView ? m_bar.GetHooks().calendarView() : nullptr;
  }
  void UpdateViewTypeCmds() override {
    if (m_bar.GetHooks().navigationChanged) m_bar.GetHooks().navigationChanged();
  }
  void ShowActive() override {
    MPageParms page(kCalendarView);
    KelmirShare::SendMessageQelShareMainWnd(kMsgOpenPage, reinterpret_cast<WPARAM>(&page), 0);
    // The view is asked for after the page was opened, since the hook reports the calendar view
    // shown now; without one the month control stays unbound.
    if (CCalendarSimpleWnd* calendar = GetCalendarWnd()) {
      calendar->SetSelType(GetType() == IDC_ALL ? CCalendarSimpleWnd::selAll : CCalendarSimpleWnd::selInvited, false);
      calendar->InitCalendar(GetDlgItem(IDC_MONTH));
    }
    UpdateViewTypeCmds();
  }

 private:
  static constexpr UINT kCalendarView = 33904;
  CQuandelBar& m_bar;
};

// The themes page: its types and, below them, the theme tree of the tree theme.
class CThemesPage : public CTypePage {
 public:
  static constexpr int kTree = 1245;
  CThemesPage()
      : CTypePage(CQuandelBar::kThemesItem, CQuandelBar::kPageThemes, g_themesType,
                  std::vector<UINT>{1363, 1362, 1361, 1364, 1365, 1366}) {
    // Without a manager there is no tree, and the page works with its type buttons alone.
    if (QelDataMan::MManagerEx* man = GetManager()) m_tree = std::make_unique<CThemeTreeCtrl>(*man);
  }
  // Null until OnInitDialog has subclassed the control, so callers test the result before using
  // the tree.
  CThemeTreeCtrl* Tree() const { return m_tree && m_tree->m_hWnd ? m_tree.get() : nullptr; }

  BOOL OnInitDialog() override {
    CTypePage::OnInitDialog();
    HWND control = GetDlgItem(kTree);
    if (m_tree && control) m_tree->SubclassWindow(control);
    ShowTree();
    return TRUE;
  }
  void ShowActive() override {
    CTypePage::ShowActive();
    if (CThemeTreeCtrl* tree = Tree()) tree->SelectTopItem();
  }

  BEGIN_MSG_MAP(CThemesPage)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(CThemeTreeCtrl::kMsgShowType, OnShowType)
    MESSAGE_HANDLER(CQuandelBar::kMsgTreeThemeChanged, OnTreeThemeChanged)
    CHAIN_MSG_MAP(OutlBar2::CBarDlgBaseType)
    REFLECT_NOTIFICATIONS()  // the tree's own notifications
  END_MSG_MAP()

 private:
  // The tree shows, loaded once, while there is a tree theme.
  void ShowTree() {
    CThemeTreeCtrl* tree = Tree();
    if (!tree) return;
    const bool shown = tree->TreeTheme() > 0;
    // An existing root node means the tree is loaded, so showing it again does not call Init a
    // second time; without a tree theme it is not loaded at all.
    if (shown && !tree->GetRootNode()) tree->Init();
    ::ShowWindow(tree->m_hWnd, shown ? SW_SHOWNA : SW_HIDE);
  }
  LRESULT OnSize(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
    // FALSE lets WM_SIZE go on to the base class's map as well.
    handled = FALSE;
    CThemeTreeCtrl* tree = Tree();
    if (!tree) return 0;
    RECT rc{};
    ::GetWindowRect(tree->m_hWnd, &rc);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
    // The tree keeps its top left corner, mirrors its left margin on the right and ends 5 pixels
    // above the bottom. In a client area of 200 by 300 with the tree at 6, 120 this gives a width
    // of 188, a bottom of 295 and so a height of 175. A page too small for that leaves the tree
    // where it was.
    const int width = LOWORD(lParam) - 2 * rc.left, bottom = HIWORD(lParam) - 5;
    if (width > 0 && bottom > rc.top) ::MoveWindow(tree->m_hWnd, rc.left, rc.top, width, bottom - rc.top, TRUE);
    return 0;
  }
  LRESULT OnShowType(UINT, WPARAM, LPARAM, BOOL&) {
    ShowActive();
    return 0;
  }
  LRESULT OnTreeThemeChanged(UINT, WPARAM, LPARAM, BOOL&) {
    if (CThemeTreeCtrl* tree = Tree()) {
      // The reset comes first, because ShowTree decides by TreeTheme whether the tree shows or
      // hides.
      tree->ResetTreeTheme();
      ShowTree();
    }
    return 0;
  }

  std::unique_ptr<CThemeTreeCtrl> m_tree;
};

class CTodayPage : public OutlBar2::CBarTodayDlg {
 public:
  long GetViewID() override { return 33908; }
};

void WriteStates(CXMLQueryBuild& query, std::initializer_list<const char16_t*> states) {
  for (const char16_t* state : states) query.WriteElement(u"TaskState", state);
}

}  // namespace

CQuandelBar::CQuandelBar() = default;

CQuandelBar::~CQuandelBar() {
  DropPage();
  // ImageList_Duplicate gave the bar a copy of its own, so it is freed here; the shared list used
  // when copying fails is left alone.
  if (m_images) ImageList_Destroy(m_images);
}

void CQuandelBar::InitItems() {
  const CStringResArray captions(kStrCaptions);
  AddItem(kThemesItem, captions[0], 9L, 9L);
  AddItem(kCalendarItem, captions[1], 43L, 43L);
  AddItem(kTasksItem, captions[2], 0L, 0L);
  AddItem(kMessagesItem, captions[3], 26L, 26L);
  // m_findImage has to be set before this runs, which is why CreateBar prepares the image list
  // first.
  AddItem(kFindItem, captions[4], m_findImage, m_findImage);
  AddItem(kTodayItem, captions[5], 90L, 90L);
}

HWND CQuandelBar::CreateBar(HWND parent) {
  // The list-view images, and the tools' find image after them for the find item.
  m_images = ImageList_Duplicate(KelmirGUIPrimitives::GetImlListView().GetHandle());
  if (m_images) {
    HICON find = ImageList_GetIcon(KelmirGUIPrimitives::GetImlTools().GetHandle(), 2, 0);
    // The icon goes into the copy, so the shared list stays unchanged. ImageList_AddIcon copies
    // the picture, which is why the icon can be destroyed right after.
    m_findImage = find ? ImageList_AddIcon(m_images, find) : 0;
    if (find) ::DestroyIcon(find);
  }
  HIMAGELIST images = m_images ? m_images : KelmirGUIPrimitives::GetImlListView().GetHandle();
  SetImageList(images, images);
  InitItems();
  RECT rc{};
  HWND bar = Create(parent, rc, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  if (!bar) return nullptr;
  LoadSerializedStatus(ReadAppString(u"Initial", kSettings, u""), true);
  if (!GetContentWnd()) {
    // Reached when the stored state brought up no page. An active item with a positive id is
    // activated again to get its page; otherwise the themes open.
    const bool active = GetActiveItemC() != GetItems().end() && GetActiveItemC()->GetID() > 0;
    SetActiveItem(active ? GetActiveItemC()->GetID() : kThemesItem);
  }
  return bar;
}

// The item picks the view id and the root element: themes give view 32795 and a Themes query,
// tasks 33900 and messages 33901, both with an Articles query. A type without a case of its own,
// such as 1363, adds no filter. For example, tasks with type 1366 ask for articles of type Task in
// the four listed states whose TaskAssignedTo is CurrentUser, sorted by theme and then by due
// date.
MPageParms CQuandelBar::PageOf(long item, UINT type) {
  const bool themes = item == kThemesItem;
  CXMLQueryBuild query(themes ? u"Themes" : u"Articles");
  MPageParms page(themes ? 32795u : item == kTasksItem ? 33900u : 33901u);
  // Wraps two flags in an Or element, so that type 1362 asks for themes with OnHold or SyncNeed.
  auto pair = [&](const char16_t* a, const char16_t* b) {
    query.OpenTag(u"Or");
    query.WriteElement(a, static_cast<LONG>(1));
    query.WriteElement(b, static_cast<LONG>(1));
    query.CloseTag(u"Or");
  };
  if (themes) {
    switch (type) {
      case 1362: pair(u"OnHold", u"SyncNeed"); break;
      case 1361: query.WriteElement(u"Unread", static_cast<LONG>(1)); break;
      case 1364: query.WriteElement(u"Favorite", static_cast<LONG>(1)); break;
      case 1365: query.WriteElement(u"RecentUsed", static_cast<LONG>(1)); break;
      case 1366: pair(u"Favorite", u"Unread"); break;
      default: break;
    }
  } else if (item == kTasksItem) {
    query.WriteElement(u"Type", u"Task");
    WriteStates(query, {u"NotStarted", u"InProgress", u"Waiting", u"Deferred"});
    if (type == 1366) query.WriteElement(u"TaskAssignedTo", u"CurrentUser");
    if (type == 1367) query.WriteElement(u"TaskResponsible", u"CurrentUser");
    query.AddSorting(u"ArtTheme", true);
    query.AddSorting(u"TaskDueDate", true);
  } else {
    query.WriteElement(u"Type", u"Vox");
    // Type 1361 narrows to unread messages, while 1368 and 1369 narrow by creation to Today or
    // LastWeek whether read or not.
    if (type == 1361) query.WriteElement(u"ArtRead", u"Unread");
    if (type == 1368 || type == 1369) {
      query.OpenTag(u"Created");
      query.WriteElement(type == 1368 ? u"Today" : u"LastWeek", static_cast<LONG>(1));
      query.CloseTag(u"Created");
    }
    query.AddSorting(u"ArtTheme", true);
    query.AddSorting(u"ArtCreated", false);
  }
  page[u"FindXML"] = CString(query);
  return page;
}

void CQuandelBar::DropPage() {
  if (!m_page) return;
  // The window goes before the object, because its messages are dispatched to that object.
  if (m_page->IsWindow()) m_page->DestroyWindow();
  m_page.reset();
}

LRESULT CQuandelBar::OnGetContent(UINT, WPARAM, LPARAM, BOOL&) {
  // The old page is gone before the new one is made, even when the item turns out to have no page
  // and 0 is returned.
  DropPage();
  auto active = GetActiveItem();
  if (active == GetItems().end()) return 0;
  switch (active->GetID()) {
    case kThemesItem:
      m_page = std::make_unique<CThemesPage>();
      break;
    case kCalendarItem:
      m_page = std::make_unique<CCalendarPage>(*this);
      break;
    case kTasksItem:
      m_page = std::make_unique<CTypePage>(kTasksItem, kPageTasks, g_tasksType, std::vector<UINT>{1363, 1366, 1367});
      break;
    case kMessagesItem:
      m_page = std::make_unique<CTypePage>(kMessagesItem, kPageMessages, g_messagesType,
                                           std::vector<UINT>{1361, 1368, 1369});
      break;
    case kFindItem:
      m_page = std::make_unique<CBarFindDlg>();
      break;
    case kTodayItem:
      m_page = std::make_unique<CTodayPage>();
      break;
    default:
      return 0;
  }
  // The stored choice is loaded before Create, so it is already there when the page's window is
  // made.
  if (!active->GetExtraInfo().IsEmpty()) m_page->LoadSerialize(active->GetExtraInfo());
  HWND page = m_page->Create(m_hWnd);
  // Called after m_page is set, so a host that asks for ActiveItemId from the hook gets the new
  // item.
  if (m_hooks.navigationChanged) m_hooks.navigationChanged();
  return reinterpret_cast<LRESULT>(page);
}

LRESULT CQuandelBar::OnStoreState(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_page && m_page->IsWindow()) SetSerializeStatusActiveItem(m_page->Serialize());
  return 0;
}

LRESULT CQuandelBar::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The order matters: the page must still exist to hand over its choice, and the item must hold
  // that choice before SerializeStatus gathers the state of the bar.
  if (m_page && m_page->IsWindow()) SetSerializeStatusActiveItem(m_page->Serialize());
  WriteAppString(u"Initial", kSettings, SerializeStatus());
  DropPage();
  handled = FALSE;
  return 0;
}

long CQuandelBar::ActiveItemId() {
  auto active = GetActiveItem();
  // An active item without a page counts as 0 too.
  return active == GetItems().end() || !m_page ? 0 : active->GetID();
}

bool CQuandelBar::OnPageCommand(WPARAM wParam, LPARAM lParam) {
  if (!m_page || !m_page->IsWindow()) return false;
  HWND page = GetContentWnd();
  LRESULT result = 0;
  // The page's message map is called directly instead of sending WM_COMMAND, because its return
  // value tells whether a handler took the command.
  return m_page->IProcessWindowMessage(page, WM_COMMAND, wParam, lParam, result, 0) != FALSE;
}

CThemeTreeCtrl* CQuandelBar::ThemeTree() const {
  // The cast gives null both without a page and for another kind of page, so the refresh calls
  // simply do nothing then.
  auto* page = dynamic_cast<CThemesPage*>(m_page.get());
  return page ? page->Tree() : nullptr;
}

void CQuandelBar::RefreshTree(MRefreshHint::Action action, long theme, long id) {
  if (CThemeTreeCtrl* tree = ThemeTree()) tree->Refresh(action, theme, id);
}

void CQuandelBar::RefreshTree(const MRefreshHint* hint) {
  if (CThemeTreeCtrl* tree = ThemeTree()) tree->Refresh(hint);
}

void CQuandelBar::TreeThemeChanged() {
  if (m_page && m_page->IsWindow()) {
    LRESULT result = 0;
    // CThemesPage has the handler for this message. While another page shows, no tree needs
    // telling: the themes page builds a new one when it is next created.
    m_page->IProcessWindowMessage(GetContentWnd(), kMsgTreeThemeChanged, 0, 0, result, 0);
  }
}

CBarFindDlg* CQuandelBar::FindPage() const { return dynamic_cast<CBarFindDlg*>(m_page.get()); }

void CQuandelBar::LoadSavedQuery(long articleId) {
  if (!FindPage()) SetActiveItem(kFindItem);
  // Activating the find item replaces m_page through OnGetContent, so the page is looked up again
  // and may still be null.
  if (CBarFindDlg* page = FindPage()) page->LoadSavedQuery(articleId);
}

bool CQuandelBar::LoadSavedQueryFile(const CString& path) {
  if (!FindPage()) SetActiveItem(kFindItem);
  CBarFindDlg* page = FindPage();
  return page && page->LoadSavedQueryFile(path);
}

void CQuandelBar::ShowUnreadMessages() {
  // Set before any page is made, since a messages page created by SetActiveItem below is bound to
  // this variable.
  g_messagesType = 1361;
  auto active = GetActiveItem();
  if (active != GetItems().end() && active->GetID() == kMessagesItem && m_page) {
    // OnGetContent makes the messages item's page as a CTypePage, which is what this static_cast
    // relies on.
    static_cast<CTypePage*>(m_page.get())->OnTypeClick(1361);
    return;
  }
  // The new page takes the unread messages, not its stored choice.
  if (auto item = GetItems().FindByID(kMessagesItem); item != GetItems().end()) item->SetExtraInfo(CString());
  SetActiveItem(kMessagesItem);
}
