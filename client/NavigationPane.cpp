/*
 * Supplies the content windows of the navigation bar and keeps the bar in step with the main view.
 * OnGetContent answers the bar with the window of the active item: the folder tree, the category
 * tree and the find dialog last, while the other pages are built anew and destroyed at the next
 * switch. Pages and the views list steer the main window by messages and commands, and OnViewShown
 * carries its view changes back to the bar. CreatePane has to come first, as it makes both trees,
 * adds the items and restores the stored state.
 */
#include "client/NavigationPane.h"

#include "client/ClientProgram.h"
#include "client/FolderTreeView.h"
#include "client/MainFrame.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/calendar/CalendarWnd.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/StringRes.h"

using namespace QelDataMan;

namespace {

constexpr UINT kFoldersText = 34086, kCategoriesText = 34237, kPagesText = 2263, kViewGroupsText = 2088;
// Lines of string 2263, and the line of string 2088 that names the list of views.
enum : int { kCalendarLine = 1, kFindLine = 4, kTodayLine = 5, kAllViewsLine = 2 };
enum : long { kFoldersImage = 91, kCategoriesImage = 67, kTodayImage = 90, kCalendarImage = 43, kViewsImage = 22,
              kMindMapImage = 28 };
// An index into the tools image list, unlike the images above, which index the list-view image
// list set on the bar.
constexpr int kFindToolImage = 2;
constexpr UINT kTodayView = 33229, kCalendarView = 34240, kMindMapView = 33001;
constexpr UINT kMindMapPage = 1116;
constexpr UINT kDayViewCommand = 34249;

// A line of a multi-line string (empty when it has fewer lines).
CString Line(UINT id, int line) {
  const CString text = CStringResource(id);
  int start = 0;
  for (int i = 0; i < line; ++i) {
    const int lf = text.Find(u'\n', start);
    if (lf < 0) return CString();
    start = lf + 1;
  }
  const int end = text.Find(u'\n', start);
  return end < 0 ? text.Mid(start) : text.Mid(start, end - start);
}

// Asks the main window for a page; the page it shows afterwards (null: none).
IViewContainerItem* OpenPage(UINT viewId) {
  // The parameters may live on the stack because SendMessageW returns only after the main window
  // has dealt with them; a posted message would find them gone.
  MPageParms page(viewId);
  HWND frame = Kelmir::GetMainFrameWnd();
  return frame ? reinterpret_cast<IViewContainerItem*>(
                     ::SendMessageW(frame, CMainFrame::kMsgOpenPage, reinterpret_cast<WPARAM>(&page), 0))
               : nullptr;
}

IViewContainerItem* CurrentView() {
  CMainFrame* frame = Kelmir::GetMainFrame();
  return frame ? frame->GetMainView().GetCurrentViewPage() : nullptr;
}

class CNavTodayPage : public OutlBar2::CBarTodayDlg {
 public:
  long GetViewID() override { return kTodayView; }
};

// Links the shared calendar page to the calendar in the main view. The calendar is looked up at
// each use and not stored here, so a change of view leaves no stale pointer; callers must expect
// null.
class CNavCalendarPage : public OutlBar2::CBarCalendarDlg {
 public:
  CCalendarSimpleWnd* GetCalendarWnd() override {
    IViewContainerItem* view = CurrentView();
    // The view ID is compared before the cast, so another view that happens to be a calendar
    // window is not taken for this one.
    return view && view->GetViewID() == kCalendarView ? dynamic_cast<CCalendarSimpleWnd*>(view) : nullptr;
  }
  void UpdateViewTypeCmds() override {
    CMainFrame* frame = Kelmir::GetMainFrame();
    CCalendarSimpleWnd* calendar = GetCalendarWnd();
    if (!frame || !calendar) return;
    const int type = static_cast<int>(calendar->GetViewType());
    // The view type serves as an offset from the first of four consecutive commands: type 2 checks
    // 34251 and unchecks the other three. A new view type has to keep this order.
    for (int i = 0; i < 4; ++i) frame->UISetCheck(static_cast<int>(kDayViewCommand) + i, i == type ? 1 : 0);
  }
  BOOL OnInitDialog() override {
    const BOOL result = CBarCalendarDlg::OnInitDialog();
    // The calendar page shows the calendar view, whose days follow the page's month.
    OpenPage(kCalendarView);
    // GetCalendarWnd finds the calendar only when it is the current view, so this must follow
    // OpenPage. If the page did not open, the month control is simply not connected.
    if (CCalendarSimpleWnd* calendar = GetCalendarWnd()) calendar->InitCalendar(GetDlgItem(IDC_MONTH));
    UpdateViewTypeCmds();
    return result;
  }
};

class CNavMindMapPage : public OutlBar2::CBarDlgBase {
 public:
  CNavMindMapPage() : CBarDlgBase(kMindMapPage) {}
  CString Serialize() override { return CString(); }
  void LoadSerialize(const CString&) override {}
  BOOL OnInitDialog() override {
    OpenPage(kMindMapView);
    return TRUE;
  }
};

}  // namespace

// ---------------------------------------------------------------- the views list

HWND CNavViewsList::Create(HWND parent) {
  RECT rc{0, 0, 0, 0};
  // LVS_SHAREIMAGELISTS keeps the control from destroying the image list along with itself. The
  // bar draws its items from the same list, and this window goes away at each page switch.
  if (!ATL::CWindowImpl<CNavViewsList, ATL::CWindow>::Create(
          parent, rc, nullptr,
          WS_CHILD | LVS_REPORT | LVS_SINGLESEL | LVS_SHAREIMAGELISTS | LVS_NOCOLUMNHEADER))
    return nullptr;
  SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(KelmirGUIPrimitives::GetImlListView().GetHandle()));
  SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_ONECLICKACTIVATE | LVS_EX_UNDERLINEHOT);
  SendMessage(LVM_ENABLEGROUPVIEW, TRUE, 0);
  // The groups go in before the rows that name them by ID. Index -1 appends, so the special views
  // stand first although their rows are added last.
  for (int group : {kSpecialGroup, kItemTypeGroup}) {
    const CString title = Line(kViewGroupsText, group == kSpecialGroup ? 1 : 0);
    LVGROUP g{};
    g.cbSize = sizeof g;
    g.mask = LVGF_HEADER | LVGF_GROUPID;
    g.iGroupId = group;
    g.pszHeader = const_cast<LPWSTR>(title.GetString());
    SendMessage(LVM_INSERTGROUP, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&g));
  }
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = 100;
  SendMessage(LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  int row = 0;
  // One row counter runs through both loops below, so rows follow the order of adding. The view's
  // command is kept in lParam, where CommandOf reads it back.
  auto add = [&](long command, const CString& caption, long icon, int group) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_GROUPID;
    item.iItem = row++;
    item.pszText = const_cast<LPWSTR>(caption.GetString());
    item.iImage = static_cast<int>(icon);
    item.lParam = command;
    item.iGroupId = group;
    SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  };
  for (long i = 0; i < SpecialViewsData::GetItemTypeViewsCount(); ++i)
    add(SpecialViewsData::GetItemTypeViewsCommand(i), SpecialViewsData::GetItemTypeViewsCaption(i),
        SpecialViewsData::GetItemTypeViewsIco(i), kItemTypeGroup);
  for (long i = 0; i < SpecialViewsData::GetSpecialViewsCount(); ++i)
    add(SpecialViewsData::GetSpecialViewsCommand(i), SpecialViewsData::GetSpecialViewsCaption(i),
        SpecialViewsData::GetSpecialViewsIco(i), kSpecialGroup);
  return m_hWnd;
}

UINT CNavViewsList::CommandOf(int row) const {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  // A failed read, as for row -1, gives 0, which Activate takes as nothing to do.
  if (!::SendMessageW(m_hWnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return 0;
  return static_cast<UINT>(item.lParam);
}

void CNavViewsList::Activate(int row) {
  const UINT command = CommandOf(row);
  if (!command) return;
  // The mask names both bits while the state itself stays 0, so the message clears them. The row
  // is then unmarked and the same view can be picked again.
  LVITEMW clear{};
  clear.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
  SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&clear));
  if (HWND frame = Kelmir::GetMainFrameWnd()) ::SendMessageW(frame, WM_COMMAND, command, 0);
}

LRESULT CNavViewsList::OnSize(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  // A client width of 200 with a metric of 17 gives a column of 183. The lower bound of 0 matters
  // because the list view reads widths of -1 and -2 as requests to size the column automatically.
  SendMessage(LVM_SETCOLUMNWIDTH, 0, std::max(0, static_cast<int>(LOWORD(lParam)) - ::GetSystemMetrics(SM_CXHSCROLL)));
  // Left unhandled so that the list view control itself still gets the new size.
  handled = FALSE;
  return 0;
}

LRESULT CNavViewsList::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  // A list view notifies its parent; the pane's message map reflects the notification back, which
  // is why it arrives here under the OCM__BASE offset.
  if (hdr && hdr->code == LVN_ITEMACTIVATE) {
    Activate(reinterpret_cast<NMITEMACTIVATE*>(lParam)->iItem);
    return 0;
  }
  handled = FALSE;
  return 0;
}

// ---------------------------------------------------------------- the pane

CNavigationPane::CNavigationPane(MManagerEx* man, CFolderTreeView& tree) : m_man(man), m_tree(tree), m_categories(man) {}

CNavigationPane::~CNavigationPane() {
  // ImageList_GetIcon made this icon for the caller, so the pane has to free it.
  if (m_findIcon) ::DestroyIcon(m_findIcon);
}

HWND CNavigationPane::CreatePane(HWND parent) {
  RECT rc{0, 0, 0, 0};
  if (!Create(parent, rc, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN)) return nullptr;
  // Created without WS_VISIBLE, and the category tree is hidden just below, so neither shows
  // before its item is active.
  m_tree.Create(m_hWnd, rc, nullptr,
                WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP | TVS_HASBUTTONS | TVS_LINESATROOT |
                    TVS_EDITLABELS | TVS_SHOWSELALWAYS | TVS_INFOTIP,
                WS_EX_CLIENTEDGE);
  m_tree.AcceptDrops();
  m_categories.Create(m_hWnd);
  ::ShowWindow(m_categories.m_hWnd, SW_HIDE);
  HIMAGELIST images = KelmirGUIPrimitives::GetImlListView().GetHandle();
  SetImageList(images, images);
  InitDefItems();
  InitItems();
  LoadSerializedStatus(ReadAppString(u"Initial", u"BarSettings", u""), false);
  // When the stored state leaves no item active, the folder item is chosen so that the pane has
  // content.
  if (GetActiveItem() == GetItems().end()) GetItems().SetActiveItemByID(kFolders);
  // Runs after the stored state is loaded, so that the theme's categories and not the saved
  // setting decide whether the item shows.
  UpdateCategoryItem();
  return m_hWnd;
}

void CNavigationPane::InitItems() {
  // The test keeps a single icon however often the items are set up, which leaves the destructor
  // exactly one to free.
  if (!m_findIcon) m_findIcon = ::ImageList_GetIcon(KelmirGUIPrimitives::GetImlTools().GetHandle(), kFindToolImage, 0);
  AddItem(kFolders, Line(kFoldersText, 1), kFoldersImage, kFoldersImage);
  AddItem(kCategories, Line(kCategoriesText, 1), kCategoriesImage, kCategoriesImage);
  AddItem(kToday, Line(kPagesText, kTodayLine), kTodayImage, kTodayImage);
  // Takes an icon handle where the other items take an image index, since this picture is not in
  // the list set on the bar.
  AddItemSmall(kFind, Line(kPagesText, kFindLine), m_findIcon, m_findIcon);
  AddItemSmall(kCalendar, Line(kPagesText, kCalendarLine), kCalendarImage, kCalendarImage);
  AddItemHidden(kViews, Line(kViewGroupsText, kAllViewsLine), kViewsImage, kViewsImage);
  AddItemSmall(kMindMap, Line(kMindMapView, 1), kMindMapImage, kMindMapImage);
}

long CNavigationPane::GetActiveID() const {
  auto active = GetActiveItemC();
  // 0 means that no item is active; none of the pane's item IDs uses it.
  return active == GetItems().end() ? 0 : active->GetID();
}

void CNavigationPane::DropPage() {
  if (!m_page) return;
  // The window goes before its object, as that object still handles the window's last messages.
  if (m_page->IsWindow()) m_page->DestroyWindow();
  m_page.reset();
}

HWND CNavigationPane::FindPage() {
  // Made on first use and then kept across page switches, unlike m_page. A failed creation resets
  // the pointer, so the next call tries again; without a manager there is no find page at all.
  if (!m_find && m_man) {
    m_find = std::make_unique<CClientFindDlg>(m_man);
    RECT rc{0, 0, 0, 0};
    if (!m_find->Create(m_hWnd, rc, nullptr, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_STATICEDGE)) {
      m_find.reset();
      return nullptr;
    }
  }
  if (!m_find) return nullptr;
  m_find->InitReShow();
  m_find->ShowFirstPage();
  return m_find->m_hWnd;
}

LRESULT CNavigationPane::OnGetContent(UINT, WPARAM, LPARAM, BOOL&) {
  for (HWND wnd : {m_tree.m_hWnd, m_categories.m_hWnd, m_find ? m_find->m_hWnd : nullptr})
    if (wnd) ::ShowWindow(wnd, SW_HIDE);
  // The old page's state must have been stored by OnStoreState before this point, because nothing
  // is left to serialize afterwards.
  DropPage();
  switch (GetActiveID()) {
    case kFolders:
      // With nothing chosen the folder page shows the theme top page.
      if (!m_tree.GetSelectedItem())
        if (HTREEITEM top = m_tree.SearchItemByData(CFolderTreeView::kTopPage, false)) m_tree.SelectItem(top);
      m_categories.SelectRootIfNone();
      return reinterpret_cast<LRESULT>(m_tree.m_hWnd);
    case kCategories:
      return reinterpret_cast<LRESULT>(m_categories.m_hWnd);
    case kFind:
      return reinterpret_cast<LRESULT>(FindPage());
    case kToday:
      m_page = std::make_unique<CNavTodayPage>();
      break;
    case kCalendar:
      m_page = std::make_unique<CNavCalendarPage>();
      break;
    case kViews:
      m_page = std::make_unique<CNavViewsList>();
      break;
    case kMindMap:
      m_page = std::make_unique<CNavMindMapPage>();
      break;
    default:
      return 0;
  }
  // Reached only by the cases that made a new m_page. GetActiveID was not 0 for them, so the
  // iterator is not the end here.
  auto active = GetActiveItem();
  // The stored text is handed over before the window exists, so a page has to hold it until its
  // creation.
  if (!active->GetExtraInfo().IsEmpty()) m_page->LoadSerialize(active->GetExtraInfo());
  HWND page = m_page->Create(m_hWnd);
  if (!page) m_page.reset();
  return reinterpret_cast<LRESULT>(page);
}

LRESULT CNavigationPane::OnStoreState(UINT, WPARAM, LPARAM, BOOL&) {
  // With the folder tree, the category tree or the find dialog active m_page is null, and the
  // item's stored text stays as it was.
  if (m_page && m_page->IsWindow()) SetSerializeStatusActiveItem(m_page->Serialize());
  return 0;
}

LRESULT CNavigationPane::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The order matters: the page's state goes into the active item first, then the whole bar is
  // written out, and the page is dropped last because storing needs its window.
  OnStoreState(0, 0, 0, handled);
  WriteAppString(u"Initial", u"BarSettings", SerializeStatus());
  DropPage();
  // Lets the base bar do its own cleanup for WM_DESTROY through the chained map.
  handled = FALSE;
  return 0;
}

bool CNavigationPane::RouteCommand(WPARAM wParam, LPARAM lParam, LRESULT& result) {
  const HWND focus = ::GetFocus();
  // Children count too, so a command still reaches a tree while the focus is in the edit box of
  // one of its labels.
  auto in = [&](HWND wnd) { return wnd && focus && (focus == wnd || ::IsChild(wnd, focus)); };
  // The message maps are called directly because their return value tells whether the command was
  // handled; a sent WM_COMMAND would give back only a result.
  if (in(m_tree.m_hWnd)) return m_tree.ProcessWindowMessage(m_tree.m_hWnd, WM_COMMAND, wParam, lParam, result, 0);
  if (in(m_categories.m_hWnd))
    return m_categories.ProcessWindowMessage(m_categories.m_hWnd, WM_COMMAND, wParam, lParam, result, 0);
  if (m_find && in(m_find->m_hWnd))
    return m_find->ProcessWindowMessage(m_find->m_hWnd, WM_COMMAND, wParam, lParam, result, 0);
  if (m_page && m_page->IsWindow() && in(GetContentWnd()))
    return m_page->IProcessWindowMessage(GetContentWnd(), WM_COMMAND, wParam, lParam, result, 0);
  return false;
}

LRESULT CNavigationPane::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  LRESULT result = 0;
  // An unclaimed command goes on to the base bar's map.
  if (!RouteCommand(wParam, lParam, result)) handled = FALSE;
  return result;
}

void CNavigationPane::ShowFindPage(long folderId) {
  // A change of item reaches FindPage through OnGetContent. When find is already active nothing
  // changes, so FindPage is called directly to start the dialog over.
  if (GetActiveID() != kFind)
    SetActiveItem(kFind);
  else
    FindPage();
  if (!m_find) return;
  // FindPage has already shown the first page without the folder, so it is prepared and shown
  // again once the folder is set. An ID of 0 or below leaves the dialog as FindPage set it up.
  if (folderId > 0) {
    m_find->InitReShow();
    m_find->SetFolder(folderId);
    m_find->ShowFirstPage();
  }
  ::ShowWindow(m_find->m_hWnd, SW_SHOW);
  ::SetFocus(m_find->m_hWnd);
}

void CNavigationPane::ShowFolderPage() {
  if (GetActiveID() != kFolders) SetActiveItem(kFolders);
}

bool CNavigationPane::OnViewShown(UINT viewId) {
  switch (viewId) {
    case 33000:
      // The top entry first: the folder page then has its choice and opens nothing.
      if (HTREEITEM top = m_tree.SearchItemByData(CFolderTreeView::kTopPage, false)) m_tree.SelectQuiet(top);
      m_categories.SelectRoot();
      // An active category page stays, with its root now selected; any other page gives way to the
      // folder page.
      if (GetActiveID() != kCategories) ShowFolderPage();
      return true;
    case 33005:
    case 33600:
      ShowFolderPage();
      return true;
    default:
      return false;
  }
}

void CNavigationPane::OnThemeChanged() {
  // Both parts may not exist yet: the find dialog appears on first use, the category tree's window
  // in CreatePane.
  if (m_find) m_find->OnDBChanged();
  if (m_categories.m_hWnd) m_categories.LoadData();
  UpdateCategoryItem();
}

void CNavigationPane::UpdateCategoryItem() {
  bool any = false;
  try {
    if (m_man && m_man->GetCurrentTheme().get()) {
      // One step of the enumeration answers the question, so the categories are not counted.
      // Without a theme the flag stays false and the item is hidden.
      MCategoryEnumPtr all = m_man->GetCategories(ctyGeneric)->GetEnum();
      any = all.get() && all->MoveNext();
    }
  } catch (const mySTL::Error&) {
    // Without categories to read the item stays as it is.
    return;
  }
  auto item = GetItems().FindByID(kCategories);
  // Equal values mean the item is already as wanted: with categories present and the item visible,
  // both sides are false. The bar is then not laid out again for nothing.
  if (item == GetItems().end() || item->IsHidden() == !any) return;
  item->SetHidden(!any);
  AfterItemsChanged();
}

void CNavigationPane::Refresh(MRefreshHint* hint) {
  m_categories.Refresh(hint);
  // A new category may be the theme's first and bring the item back. UpdateCategoryItem reads the
  // theme itself, so the hint's IDs are not needed.
  if (hint && hint->action == MRefreshHint::Created && hint->entityType == entCategory) UpdateCategoryItem();
}

LRESULT CNavigationPane::OnNavigationMessage(UINT msg, WPARAM wParam, LPARAM) {
  if (msg == CMainFrame::kMsgNavigation1) {
    ShowFindPage(static_cast<long>(wParam));
    return 0;
  }
  // Any message other than kMsgNavigation1 that is passed in ends here, so a new one needs its own
  // test above.
  UpdateCategoryItem();
  return 0;
}
