/*
 * Puts the manager's panes on screen: a framed header around one child, the context tree, the
 * preview, the pending events list, the calendar and the host that swaps views. A pane's child
 * window is made while the pane handles WM_CREATE and gets its place from WM_SIZE, so code that
 * runs between the two meets an empty rectangle. Tree and preview do their reading inside a
 * temporary login into the article's theme, which ends with the message being handled. Opening an
 * item, from the tree, the events list or the calendar, goes through one helper that asks the
 * frame. Data errors are caught here and logged, so a pane keeps what it has.
 */
#include "quandel/ManagerPanes.h"

#include <algorithm>
#include <string_view>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/html/PreviewWnd.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/ArticlesToolTip.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/controls/CommCtrl.h"
#include "quandel/ManagerFrame.h"
#include "quandel/ManagerListWnd.h"
#include "quandel/ManagerProgram.h"
#include "quandel/ThemeShortcutsWnd.h"
#include "quandel/ThemesWnd.h"

namespace {

// Inside CManagerCalendarView the same name means the class's own 1126; OpenInClient stands
// outside that class and sends this value.
constexpr UINT kMsgOpenItem = 2352;  // to the frame: the item in its client
constexpr DWORD kViewStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP;
constexpr DWORD kPaneStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr long kEventType = 12;
constexpr int kEventImage = 1;

// The call waits until the frame has handled the message. Without a frame, or with an id of 0 or
// less, nothing is sent and the result is 0.
LRESULT OpenInClient(long item) {
  HWND frame = GetFrameWnd();
  return frame && item > 0 ? ::SendMessageW(frame, kMsgOpenItem, static_cast<WPARAM>(item), 0) : 0;
}

// The panes show articles of every theme, while the process's data manager is logged
// into whichever theme some other work left it in, or none. What a pane makes of an
// article belongs to the article's own theme: the report's heading and author, the
// files of its data folder, the object model the report reads through. So for the
// life of this object the data manager is logged into the article's theme, and
// afterwards back into the theme it was in (or out, when it was in none).
class CArticleThemeLogin {
 public:
  // With the manager in theme 5 and an article of theme 8, m_previous becomes 5, Login(8) follows,
  // and the destructor logs back into 5. Had it been in no theme, m_previous would be 0 and the
  // destructor would log out. An id of 0 or less makes the whole object do nothing, which callers
  // use for messages that need no theme.
  CArticleThemeLogin(QelDataMan::MManagerEx& man, long articleId) : m_man(man) {
    if (articleId <= 0) return;
    try {
      QelDataMan::MArticleEx article;
      if (!man.GetArticles(QelDataMan::queryAll)->Read(articleId, article) || article.ArtTheme <= 0) return;
      QelDataMan::MThemeEx current;
      m_previous = man.GetCurrentTheme(current) ? current.GetThemeID() : 0;
      // Already in the right theme: m_switched stays false and the destructor leaves the login
      // alone. This also makes a nested object for an article of the same theme cost no second
      // login.
      if (m_previous == article.ArtTheme) return;
      man.Login(article.ArtTheme, false);
      // Set after Login returned, so a login that throws is not followed by a switch back.
      m_switched = true;
    } catch (const mySTL::Error&) {
      // An article that cannot be read, or whose theme cannot be entered, is shown
      // (or not) by the pane as it would be without this: the pane's own reading
      // meets the same error and handles it.
      LogCaughtError("opening an article: entering its theme");
    }
  }
  // The switch back catches its errors here, because an exception that leaves a destructor ends
  // the program.
  ~CArticleThemeLogin() {
    if (!m_switched) return;
    if (m_previous > 0) {
      try {
        m_man.Login(m_previous, false);
        return;
      } catch (const mySTL::Error&) {
        // The theme went meanwhile: the data manager stays logged into none, as at
        // the manager's start, and logs in where the next work needs it.
        LogCaughtError("opening an article: returning to the previous theme");
      }
    }
    // Reached when there was no theme before, or when the login back into it failed.
    m_man.Logout(QelDataMan::ltNormal);
  }
  // A copy would switch the theme back a second time, so copying is ruled out.
  CArticleThemeLogin(const CArticleThemeLogin&) = delete;
  CArticleThemeLogin& operator=(const CArticleThemeLogin&) = delete;

 private:
  QelDataMan::MManagerEx& m_man;
  long m_previous = 0;
  bool m_switched = false;
};

}  // namespace

// ---- the pane header.

CPaneHeader::CPaneHeader(const CString& title) : m_title(title) {}

CPaneHeader::~CPaneHeader() = default;

// With a client of 300 by 200 and a header whose bottom is 24, the child gets left 10, top 35,
// right 290, bottom 190. Before WM_CREATE there is no m_draw, the header counts as empty and the
// top is 11.
RECT CPaneHeader::ChildRect(const RECT& client) const {
  RECT header{};
  if (m_draw) m_draw->GetHeaderSelItemRect(header);
  RECT rc{client.left + kInset, header.bottom + 1 + kInset, client.right - kInset, client.bottom - kInset};
  // A client smaller than the insets would give a negative width or height; the child shrinks to
  // zero instead.
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  return rc;
}

// The child is made here and not in the constructor, because a virtual call in the base
// constructor would not reach the derived CreateChild. A null result is allowed: the focus and
// size handlers check m_child.
LRESULT CPaneHeader::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  const LRESULT result = DefWindowProc();
  m_draw = std::make_unique<OutlBar2::COutlBar2Draw>(m_hWnd);
  m_draw->SetImageList(KelmirGUIPrimitives::GetImlListView().GetHandle(),
                       KelmirGUIPrimitives::GetImlListView().GetHandle());
  m_draw->InitGUIPrimitives();
  m_child = CreateChild();
  return result;
}

LRESULT CPaneHeader::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_child) ::SetFocus(m_child);
  return 0;
}

// A minimized window has no useful client area, so the child keeps its last place. The move itself
// does not repaint; the child is then invalidated as a whole, so that no part drawn for the old
// size stays.
LRESULT CPaneHeader::OnSize(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (wParam == SIZE_MINIMIZED || !m_child) return 0;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  const RECT rc = ChildRect(client);
  ::MoveWindow(m_child, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, FALSE);
  ::InvalidateRect(m_child, nullptr, TRUE);
  return 0;
}

LRESULT CPaneHeader::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps{};
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_WINDOW));
  RECT header{};
  m_draw->GetHeaderSelItemRect(header);
  m_draw->DrawHeaderSelItem(dc, header, m_title);
  // The frame under the header, its upper-left corner folded, and the small triangle
  // in the lower-right corner.
  const LONG left = client.left, right = client.right, bottom = client.bottom, top = header.bottom + 1;
  // One line draws both the outline and the fold. With top 25 in a client of 300 by 200 it runs
  // (0,35), (10,25), (299,25), (299,199), (0,199) and back to (0,35); the last two points, (10,35)
  // and (10,25), add the folded corner. The right and bottom edges lie one pixel inside, since a
  // client rectangle excludes them.
  const POINT frame[] = {{left, top + kInset},  {left + kInset, top},          {right - 1, top},
                         {right - 1, bottom - 1}, {left, bottom - 1},            {left, top + kInset},
                         {left + kInset, top + kInset}, {left + kInset, top}};
  ::Polyline(dc, frame, static_cast<int>(std::size(frame)));
  // Polyline does not close a figure, so the first point is repeated at the end.
  const POINT corner[] = {{right - 7, bottom - 1}, {right - 1, bottom - 7}, {right - 1, bottom - 1}, {right - 7, bottom - 1}};
  ::Polyline(dc, corner, static_cast<int>(std::size(corner)));
  ::EndPaint(m_hWnd, &ps);
  return 0;
}

// ---- the context tree.

class CContextTreePane::CTree : public MTreeContextImpl {
 public:
  explicit CTree(QelDataMan::MManagerEx& man) : MTreeContextImpl(man), m_manager(man) {}

  // The tree fills and expands in the theme of the article it reads.
  BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId) override {
    // Stays 0 for messages that read no article, and the login below then does nothing.
    long article = 0;
    // The filling runs from a timer, after the call that chose the article has returned, so the
    // theme has to be entered here and not by that caller.
    if (msg == WM_TIMER && wParam == kFillTimer) {
      article = GetShownID();
    } else if (msg == OCM__BASE + WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == TVN_ITEMEXPANDINGW) {
      const auto* tv = reinterpret_cast<const NMTREEVIEWW*>(lParam);
      article = tv->itemNew.hItem ? GetData(tv->itemNew.hItem) : 0;
    }
    // Must stay a named local: it has to live until the base class has finished with the message.
    CArticleThemeLogin login(m_manager, article);
    return MTreeContextImpl::ProcessWindowMessage(hWnd, msg, wParam, lParam, result, mapId);
  }

 protected:
  void OnOpen(long id) override { OpenInClient(id); }
  // The source value in lParam tells the receiver that the selection came from this tree.
  void OnSelect(long id) override {
    KelmirShare::SendMessageQelShareMainWnd(kMsgSelected, static_cast<WPARAM>(id), kFromContextTree);
  }

 private:
  QelDataMan::MManagerEx& m_manager;
};

CContextTreePane::CContextTreePane(QelDataMan::MManagerEx& man)
    : CPaneHeader(CStringResArray(kStrTitle)[1]), m_tree(std::make_unique<CTree>(man)) {}

// The window goes before its C++ object, or later messages would reach a freed object. It may be
// gone already, destroyed together with its parent, hence the IsWindow test. The destructor stands
// in this file because CTree is incomplete in the header.
CContextTreePane::~CContextTreePane() {
  if (m_tree->m_hWnd && ::IsWindow(m_tree->m_hWnd)) m_tree->DestroyWindow();
}

MTreeContextImpl& CContextTreePane::Tree() { return *m_tree; }

// The empty rectangle is enough; CPaneHeader::OnSize gives the tree its place.
HWND CContextTreePane::CreateChild() {
  RECT rc{};
  return m_tree->Create(m_hWnd, rc, nullptr,
                        kPaneStyle | TVS_HASBUTTONS | TVS_INFOTIP | TVS_FULLROWSELECT);
}

// ---- the preview.

// The preview makes the report of an article, and marks it read, in the article's
// own theme.
class CPreviewPane::CPreview : public MPreviewWnd {
 public:
  explicit CPreview(QelDataMan::MManagerEx& man) : MPreviewWnd(man, 0), m_manager(man) {}

  BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId) override {
    // The show and read timers are the two messages that work on the article. The others pass 0,
    // which spares them a database read and a login.
    const bool reads = msg == WM_TIMER && (wParam == kShowTimer || wParam == kReadTimer);
    CArticleThemeLogin login(m_manager, reads ? GetShownArticle() : 0);
    return MPreviewWnd::ProcessWindowMessage(hWnd, msg, wParam, lParam, result, mapId);
  }

 private:
  QelDataMan::MManagerEx& m_manager;
};

CPreviewPane::CPreviewPane(QelDataMan::MManagerEx& man)
    : CPaneHeader(CStringResArray(kStrTitle)[1]), m_preview(std::make_unique<CPreview>(man)) {}

// The timers are stopped first, then the window is destroyed, and the object is freed last with
// the member.
CPreviewPane::~CPreviewPane() {
  m_preview->KillTimers();
  if (m_preview->m_hWnd && ::IsWindow(m_preview->m_hWnd)) m_preview->DestroyWindow();
}

HWND CPreviewPane::CreateChild() {
  HWND preview = m_preview->Create(m_hWnd);
  if (preview) m_preview->CreateHtmlView();
  return preview;
}

// ---- the pending events.

CString CPendingEventsPane::Query(int group) {
  CXMLQueryBuild query(u"Articles");
  query.WriteElement(u"Type", u"Event");
  // A group number other than kMineGroup yields the query for the user's own pending answers;
  // there is no error for an unknown group.
  if (group == kMineGroup) {
    query.WriteElement(u"Creator", u"CurrentUser");
    query.WriteElement(u"EventPending", u"EventPending_NoAnswerNo");
  } else {
    query.WriteElement(u"EventPending", u"EventPending_NoMyAnswer");
  }
  query.OpenTag(u"EventEndDate");
  query.WriteElement(u"YesterdayFuture", static_cast<LONG>(1));
  query.CloseTag(u"EventEndDate");
  // Insert appends rows in the order they are found, so the order inside a group after Fill comes
  // from this sorting.
  query.AddSorting(u"EventTime", true);
  return query;
}

// Has to run once, after the window exists and before the first Fill, because inserted rows name
// group ids that are registered here.
void CPendingEventsPane::Init() {
  ::SendMessageW(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
  ::SendMessageW(m_hWnd, LVM_SETIMAGELIST, LVSIL_SMALL,
                 reinterpret_cast<LPARAM>(KelmirGUIPrimitives::GetImlListView().GetHandle()));
  // A report list shows no rows without a column, even when its header is hidden. The width is a
  // starting value that OnSize replaces.
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = 2048;
  ::SendMessageW(m_hWnd, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  ::SendMessageW(m_hWnd, LVM_ENABLEGROUPVIEW, TRUE, 0);
  const CStringResArray titles(kStrGroups);
  for (int group : {kMineGroup, kToAnswerGroup}) {
    // The string array holds the titles in the opposite order: group 1 takes element 1 and group 2
    // takes element 0.
    const CString title = titles[group == kMineGroup ? 1 : 0];
    LVGROUP g{};
    g.cbSize = sizeof g;
    g.mask = LVGF_HEADER | LVGF_GROUPID;
    g.pszHeader = const_cast<LPWSTR>(title.GetString());
    g.iGroupId = group;
    ::SendMessageW(m_hWnd, LVM_INSERTGROUP, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&g));
  }
  // The list's own tooltip becomes a balloon, which draws its own outline, so the plain border is
  // taken away.
  if (HWND tips = reinterpret_cast<HWND>(::SendMessageW(m_hWnd, LVM_GETTOOLTIPS, 0, 0))) {
    const LONG style = ::GetWindowLongW(tips, GWL_STYLE);
    ::SetWindowLongW(tips, GWL_STYLE, (style | TTS_BALLOON) & ~WS_BORDER);
  }
}

void CPendingEventsPane::Insert(const QelDataMan::MArticleEx& article, int group) {
  // The cast is needed because GetTitleUser is not a const method. The string must outlive the
  // insert message, since the item holds a bare pointer to its text.
  const CString title = const_cast<QelDataMan::MArticleEx&>(article).GetTitleUser();
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_GROUPID;
  item.iItem = Count();
  item.pszText = const_cast<LPWSTR>(title.GetString());
  item.iImage = kEventImage;
  // The article id is the row's key: FindRow, the tip and the double click get back to the article
  // through it.
  item.lParam = article.ArtID;
  item.iGroupId = group;
  ::SendMessageW(m_hWnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

// Redrawing is off while rows go in, to avoid flicker. The catch does not return, so redrawing is
// switched on again after a failed query too.
void CPendingEventsPane::Fill() {
  if (!m_hWnd) return;
  ::SendMessageW(m_hWnd, LVM_DELETEALLITEMS, 0, 0);
  ::SendMessageW(m_hWnd, WM_SETREDRAW, FALSE, 0);
  try {
    for (int group : {kMineGroup, kToAnswerGroup}) {
      QelDataMan::MArticleEnumPtr found = m_man.FindXMLThemesArtRes(-1, Query(group));
      while (found.get() && found->MoveNext()) Insert(*found->GetCurrent(), group);
    }
  } catch (const mySTL::Error&) {
    // the list keeps what was inserted
    LogCaughtError("pending events: filling the list");
  }
  ::SendMessageW(m_hWnd, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

int CPendingEventsPane::Count() const {
  return m_hWnd ? static_cast<int>(::SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0)) : 0;
}

// Starting after row -1 searches the list from its first row. The result is -1 when no row carries
// the id.
int CPendingEventsPane::FindRow(long id) const {
  LVFINDINFOW find{};
  find.flags = LVFI_PARAM;
  find.lParam = id;
  return static_cast<int>(::SendMessageW(m_hWnd, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
}

int CPendingEventsPane::GroupOf(long id) const {
  const int row = FindRow(id);
  // Group ids start at 1, so 0 is free to mean that the event is not listed.
  if (row < 0) return 0;
  LVITEMW item{};
  item.mask = LVIF_GROUPID;
  item.iItem = row;
  ::SendMessageW(m_hWnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return item.iGroupId;
}

void CPendingEventsPane::Refresh(MRefreshHint::Action action, long, long id) {
  if (!m_hWnd || id <= 0) return;
  const int row = FindRow(id);
  // Handled before any reading, since a deleted article may no longer be readable; the id alone
  // finds the row.
  if (action == MRefreshHint::Deleted) {
    if (row >= 0) ::SendMessageW(m_hWnd, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
    return;
  }
  if (action != MRefreshHint::Changed) return;
  try {
    QelDataMan::MArticleEx article;
    // An article that cannot be read or is not an event leaves the list untouched.
    if (!m_man.GetArticles(-1)->Read(id, article) || article.ArtType != kEventType) return;
    int group = 0;
    // Whether the event still belongs here is decided by running the same queries as Fill, so the
    // conditions live in Query alone. The first group that contains it wins.
    for (int g : {kMineGroup, kToAnswerGroup}) {
      QelDataMan::MArticleEnumPtr found = m_man.FindXMLThemesArtRes(-1, Query(g));
      bool within = false;
      while (!within && found.get() && found->MoveNext()) within = found->GetCurrent()->ArtID == id;
      if (within) {
        group = g;
        break;
      }
    }
    // Neither query returns the event any more. If it stood in row 3, that row is deleted; if it
    // had no row, nothing happens.
    if (!group) {
      if (row >= 0) ::SendMessageW(m_hWnd, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
    } else if (row >= 0) {
      const CString title = article.GetTitleUser();
      LVITEMW item{};
      item.iSubItem = 0;
      item.pszText = const_cast<LPWSTR>(title.GetString());
      ::SendMessageW(m_hWnd, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    } else {
      // A newly pending event goes to the end of the list, not to its place by time; the next Fill
      // sorts it in.
      Insert(article, group);
    }
  } catch (const mySTL::Error&) {
    // the list keeps its rows
    LogCaughtError("pending events: refreshing a row");
  }
}

// Reacts to a changed state of themes, not to changes of single articles, which the other Refresh
// takes.
void CPendingEventsPane::Refresh(const MRefreshHint* hint) {
  if (!hint || hint->entityType != QelDataMan::entTheme || hint->action != MRefreshHint::StateChanged) return;
  try {
    for (LONG theme : hint->ids) {
      QelDataMan::MThemeExPtr t = m_man.GetThemes()->Read(theme);
      // One theme with a nonzero setting 70 is enough: Fill rereads the whole list, so the loop
      // ends there instead of filling again for the next theme.
      if (t.get() && t->GetSettingL(70) != 0) {
        Fill();
        return;
      }
    }
  } catch (const mySTL::Error&) {
    // the list keeps its rows
    LogCaughtError("pending events: refreshing after a sync");
  }
}

// Marked as not handled so that the list control still does its own sizing. The column fills the
// client less a scroll bar's measure: 300 pixels with a metric of 17 give 283, and a client
// narrower than the metric gives 0.
LRESULT CPendingEventsPane::OnSize(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  ::SendMessageW(m_hWnd, LVM_SETCOLUMNWIDTH, 0, std::max<LONG>(0, rc.right - ::GetSystemMetrics(SM_CXHSCROLL)));
  return 0;
}

// The notice arrives through the reflection in CPaneHeader. Returning early leaves the text buffer
// as the control supplied it.
LRESULT CPendingEventsPane::OnInfoTip(int, LPNMHDR header, BOOL&) {
  auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(header);
  if (!tip->pszText || tip->cchTextMax <= 0) return 0;
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = tip->iItem;
  ::SendMessageW(m_hWnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  try {
    QelDataMan::MArticleEx article;
    if (!m_man.GetArticles(-1)->Read(static_cast<long>(item.lParam), article)) return 0;
    const CString text = ArticlesToolTip::GetGeneralTip(article, 0);
    // One character is kept for the closing zero: a buffer of 80 takes at most 79 characters of
    // the tip, and a longer text is cut.
    const int n = std::min(text.GetLength(), tip->cchTextMax - 1);
    std::copy_n(text.GetString(), n, tip->pszText);
    tip->pszText[n] = 0;
  } catch (const mySTL::Error&) {
    // no tip
    LogCaughtError("pending events: tip of an article");
  }
  return 0;
}

LRESULT CPendingEventsPane::OnDoubleClick(int, LPNMHDR header, BOOL&) {
  const auto* click = reinterpret_cast<NMITEMACTIVATE*>(header);
  // A double click beside the rows reports item -1.
  if (click->iItem < 0) return 0;
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = click->iItem;
  ::SendMessageW(m_hWnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  OpenInClient(static_cast<long>(item.lParam));
  return 0;
}

CEventsPane::CEventsPane(QelDataMan::MManagerEx& man) : CPaneHeader(CStringResource(kStrTitle)), m_list(man) {}

HWND CEventsPane::CreateChild() {
  RECT rc{};
  // LVS_SHAREIMAGELISTS keeps the control from destroying the image list when it closes; the list
  // belongs to KelmirGUIPrimitives and other controls use it too.
  HWND list = m_list.Create(m_hWnd, rc, nullptr,
                            kPaneStyle | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHAREIMAGELISTS);
  if (list) {
    m_list.Init();
    m_list.Fill();
  }
  return list;
}

// ---- the calendar view.

CManagerCalendarView::CManagerCalendarView() : CCalendarSimpleWnd(thmCalendarThemes) {}

// Dereferences without a test, so the view may be used only while a data manager exists;
// CreateViewById refuses to make the calendar without one.
QelDataMan::MManagerEx& CManagerCalendarView::GetDataManager() { return *GetManager(); }

LRESULT CManagerCalendarView::OnOpenItem(UINT, WPARAM wParam, LPARAM, BOOL&) {
  OpenInClient(static_cast<long>(wParam));
  return 0;
}

// Wraps the single id in an article hint, so both forms of Refresh follow the same path.
void CManagerCalendarView::Refresh(MRefreshHint::Action action, long, long id) {
  MRefreshHint hint(action, id, QelDataMan::entArticle);
  Refresh(&hint);
}

void CManagerCalendarView::Refresh(MRefreshHint* hint) {
  if (!hint || hint->entityType != QelDataMan::entArticle || hint->ids.empty() || !m_hWnd) return;
  try {
    for (LONG id : hint->ids) {
      // Actions other than Changed and Deleted are passed over. An error ends the loop, and the
      // remaining ids of the hint are then not applied.
      if (hint->action == MRefreshHint::Changed)
        UpdateChangedItem(id);
      else if (hint->action == MRefreshHint::Deleted)
        UpdateDeleteItem(id);
    }
  } catch (const mySTL::Error&) {
    // the calendar keeps what it shows
    LogCaughtError("calendar: refreshing events");
  }
}

// ---- the view host.

CPaneViewHost::CPaneViewHost() = default;

CPaneViewHost::~CPaneViewHost() { CloseView(); }

// Returns a view whose window exists, or null. On a failed Create the unique_ptr frees the
// half-made object. The window starts with an empty rectangle and is sized by FitView.
std::unique_ptr<IViewContainerItem> CPaneViewHost::CreateViewById(UINT viewId) {
  QelDataMan::MManagerEx* man = GetManager();
  std::unique_ptr<IViewContainerItem> view;
  switch (viewId) {
    case CThemesWnd::kViewId: view = std::make_unique<CThemesWnd>(man); break;
    case CThemeShortcutsWnd::kViewId: view = std::make_unique<CThemeShortcutsWnd>(man); break;
    case CTasksWnd::kViewId: view = std::make_unique<CTasksWnd>(man); break;
    case CMessagesListWnd::kViewId: view = std::make_unique<CMessagesListWnd>(man); break;
    // Three view ids share one class; the id still reaches the window through Create below.
    case CTextSearchWnd::kPlainView:
    case CTextSearchWnd::kServerView:
    case CTextSearchWnd::kExactView: view = std::make_unique<CTextSearchWnd>(man); break;
    case CQueryResultWnd::kViewId: view = std::make_unique<CQueryResultWnd>(man); break;
    case CSavedQueriesWnd::kViewId: view = std::make_unique<CSavedQueriesWnd>(man); break;
    case CTodayWnd::kViewId: view = std::make_unique<CTodayWnd>(man); break;
    case CManagerCalendarView::kViewId:
      if (!man) return nullptr;
      {
        auto calendar = std::make_unique<CManagerCalendarView>();
        RECT rc{};
        if (!calendar->Create(m_hWnd, rc, nullptr, kViewStyle | WS_CLIPCHILDREN, WS_EX_STATICEDGE, viewId))
          return nullptr;
        return calendar;
      }
    default: return nullptr;
  }
  // The interface and the window class are separate bases of a list view, so getting from one to
  // the other takes a dynamic_cast.
  auto* list = static_cast<MBaseListWnd*>(dynamic_cast<MBaseListWnd*>(view.get()));
  RECT rc{};
  if (!list || !list->Create(m_hWnd, rc, nullptr, kViewStyle, WS_EX_STATICEDGE, viewId)) return nullptr;
  return view;
}

bool CPaneViewHost::Open(const MPageParms& page) {
  if (m_current && m_current->GetParams() == page) return false;
  CWaitCursorScope wait;
  // The window is kept and just shown another page. The result is false, because it reports a new
  // view and not a changed page.
  if (m_current && m_current->GetViewID() == page.GetViewID()) {
    m_current->Open(page);
    Reload();
    return false;
  }
  // The new view is made and given its page before the old one is closed, so a failed creation
  // leaves the old view in place.
  std::unique_ptr<IViewContainerItem> view = CreateViewById(page.GetViewID());
  if (!view) return false;
  view->Open(page);
  CloseView();
  m_current = std::move(view);
  FitView();
  Reload();
  // Comes after CloseView, since destroying a focused view leaves the keyboard without a proper
  // home, and after FitView, so that the new view has its size.
  TakeKeyboardIfAdrift();
  return true;
}

// The keyboard of the active frame that is nowhere a person can type (on no window,
// the frame itself, this host, a hidden window such as the view just closed, or a
// pane's dialog itself rather than one of its controls) goes to the new view; one on a
// control of another pane (the navigation bar) stays where it is.
void CPaneViewHost::TakeKeyboardIfAdrift() {
  HWND view = CurrentWnd();
  HWND root = m_hWnd ? ::GetAncestor(m_hWnd, GA_ROOT) : nullptr;
  // When another top-level window is active, the keyboard is not taken from it.
  if (!view || !root || ::GetActiveWindow() != root || !::IsWindowVisible(view)) return;
  HWND focus = ::GetFocus();
  char16_t kind[16] = {};
  if (focus) ::GetClassNameW(focus, kind, 16);
  // "#32770" is the system's class name for dialogs. A name longer than the buffer is cut to 15
  // characters and so cannot match by accident.
  if (!focus || focus == root || focus == m_hWnd || !::IsWindowVisible(focus) ||
      std::u16string_view(kind) == u"#32770")
    ::SetFocus(view);
}

void CPaneViewHost::Reload() {
  if (!m_current) return;
  if (auto* list = dynamic_cast<MBaseListWnd*>(m_current.get())) {
    // The manager is handed over again at each reload, because the list may have been made with a
    // null or an earlier one. Without a manager the list is not read.
    list->SetVyxManager(GetManager());
    if (GetManager()) m_current->Refresh(static_cast<MRefreshHint*>(nullptr));
  } else if (auto* calendar = dynamic_cast<CManagerCalendarView*>(m_current.get())) {
    calendar->Reload(true);
  }
}

// Destroys the window while its object still exists, then frees the object. A second call finds no
// view and does nothing, so the destructor can call it at any time.
void CPaneViewHost::CloseView() {
  if (!m_current) return;
  HWND view = CurrentWnd();
  if (view && ::IsWindow(view)) ::DestroyWindow(view);
  m_current.reset();
}

void CPaneViewHost::FitView() {
  HWND view = CurrentWnd();
  if (!view || !m_hWnd) return;
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  // The host has no size yet, or is collapsed; its next WM_SIZE calls here again.
  if (::IsRectEmpty(&rc)) return;
  ::SetWindowPos(view, nullptr, 0, 0, rc.right, rc.bottom, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
}

LRESULT CPaneViewHost::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&) {
  if (HWND view = CurrentWnd()) ::SetFocus(view);
  return 0;
}

// Left unhandled so that default processing goes on.
LRESULT CPaneViewHost::OnSize(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  handled = FALSE;
  if (wParam != SIZE_MINIMIZED) FitView();
  return 0;
}

// The current view gets the command first, through its own message map. What it does not take is
// marked unhandled, so the reflection in this class's map and the default processing still see it.
LRESULT CPaneViewHost::OnCommand(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  LRESULT result = 0;
  if (m_current && CurrentWnd() &&
      m_current->getMessageMap().ProcessWindowMessage(CurrentWnd(), message, wParam, lParam, result, 0))
    return result;
  handled = FALSE;
  return 0;
}
