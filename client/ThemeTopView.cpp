/*
 * Runs the theme top page: a canvas of small captioned windows, made for the folders filed in the
 * top folder, with a band of icons above it. An item object reads and stores the place, view and
 * query of one child; its window frames an inner view and handles mouse and menu; the canvas owns
 * the windows and loads, fits and stores them; the page lays out canvas and icons and passes
 * hints, commands and focus on. Places belong to the current top folder and must be written before
 * it changes. A closed window's object can stay in the list, so IsAlive is tested before its view
 * is used.
 */
#include "client/ThemeTopView.h"

#include <algorithm>
#include <cmath>

#include "client/ArticleCmd.h"
#include "client/ArticleCommands.h"
#include "client/ClientLog.h"
#include "client/ClientProgram.h"
#include "client/MainFrame.h"
#include "client/ViewFactory.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/RelRect.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/foundation/XMLError.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "kelmirshare/foundation/XMLWrite.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/Menu.h"

using namespace QelDataMan;

namespace {

constexpr long kFolderChildren = 0x20100010;  // folders, hidden ones included
constexpr UINT kFolderContents = 32782;
constexpr UINT kMindMapView = 33001;
constexpr long kMindMapQuery = -2;
constexpr UINT kTopPageView = 33000;
constexpr int kDefaultW = 250, kDefaultH = 150, kCascadeStep = 50;
// The size stored when just a point is known, as for an icon or a dropped item.
constexpr int kPointW = 200, kPointH = 120;
constexpr UINT kNoTopFolderText = 2206, kLayoutSavedText = 2229;
constexpr char16_t kTopItemTitle[] = u"TTopItem";
// A value kept on the top folder: non-zero asks for one arrangement at the next display, after
// which OnTimer sets it back to 0.
constexpr long kArrangeOnDisplay = 65560;
// Added to a folder's id to form its menu id: folder 25 becomes 11000025. Such ids do not fit the
// low word of WM_COMMAND, so OnContextMenu deals with them itself.
constexpr UINT kSwitchFolderBase = 11000000;
constexpr UINT kFolderListPlaceholder = 34271;
constexpr long kTopPageFolders = 44;
enum : UINT { kCmdArrange = 34196, kCmdSaveLayout = 34258, kCmdLoadLayout = 34259 };
enum : UINT { kCmdWndProperties = 32804, kCmdColumns = 34091, kCmdDefaultColumns = 34166, kCmdClose = 34109,
              kCmdShowInMain = 34136, kCmdParentRights = 34268 };
// The caption's colours.
constexpr COLORREF kTabTop = RGB(238, 149, 21), kTabBottom = RGB(251, 230, 148), kOutline = RGB(255, 210, 110);

// Rectangles that merely touch at an edge do not intersect, and neither does an empty one.
bool Intersects(const RECT& a, const RECT& b) {
  RECT out{};
  return ::IntersectRect(&out, &a, &b) != FALSE;
}
// An empty or inverted rectangle counts as 0, which lets Arrange discard candidates that have no
// room.
long Area(const RECT& r) { return r.right > r.left && r.bottom > r.top ? (r.right - r.left) * (r.bottom - r.top) : 0; }

UINT FolderViewCommand(long view) { return ViewIds::GetFolderViewID(view); }

}  // namespace

// ---------------------------------------------------------------- the item

CThemeTopItem::CThemeTopItem(MManagerEx* man, long topFolderId, const MArticleEx& article)
    : m_man(man), m_top(topFolderId), m_article(article) {}

// Refreshes m_article in place from the data store. False covers a missing data manager, an
// article that is gone and a read error alike.
bool CThemeTopItem::Reread() {
  try {
    return m_man && m_man->GetArticles(-1)->Read(m_article.GetID(), m_article);
  } catch (const mySTL::Error&) {
    return false;
  }
}

// A left of -1 is the sign for "no place stored" that DefaultPosition and the icon list test. The
// result is assigned after the four edges have been read, so a failure half-way still returns the
// complete default.
RECT CThemeTopItem::GetRect() const {
  RECT r{-1, -1, -1, -1};
  try {
    QelDataMan::CRect stored(m_man, m_top, m_article.GetID());
    r = RECT{static_cast<LONG>(stored.GetLeft()), static_cast<LONG>(stored.GetTop()),
             static_cast<LONG>(stored.GetRight()), static_cast<LONG>(stored.GetBottom())};
  } catch (const mySTL::Error& e) {
    // Nothing stored: the defaults. Another failure is logged and the defaults serve.
    if (e.GetCode() != QelDataMan::msgNoSuchObject) LogCaughtError("top page: reading a window's place");
  }
  return r;
}

// A child without a stored record counts as a window, so a folder newly filed into the top folder
// appears on the canvas and not among the icons.
bool CThemeTopItem::IsIcon() const {
  try {
    return QelDataMan::CRect(m_man, m_top, m_article.GetID()).GetValueL() != 0;
  } catch (const mySTL::Error&) {
    return false;
  }
}

// Place and icon mark go out in one Update, so the two change together. Errors are logged and not
// passed on: a caller cannot tell that nothing was stored.
void CThemeTopItem::SetRect(const RECT& rect, bool icon) {
  try {
    QelDataMan::CRect stored(m_man, m_top, m_article.GetID());
    stored.SetPosition(rect.left, rect.top, rect.right, rect.bottom);
    stored.SetValue(icon ? 1L : 0L);
    stored.Update();
  } catch (const mySTL::Error&) {
    // The position stays as it was stored.
    LogCaughtError("top page: storing a window's place");
  }
}

// A point (40, 60) is stored as the rectangle 40, 60, 240, 180. For an icon just the left and top
// matter later.
void CThemeTopItem::SetPoint(POINT point, bool icon) {
  SetRect(RECT{point.x, point.y, point.x + kPointW, point.y + kPointH}, icon);
}

// Decides by the first match: the query's code, then its article type, then the folder's own view,
// and last the folder contents. An article without a stored id gives 0, which CreateOn refuses
// when it gets that far.
UINT CThemeTopItem::GetViewCommand() const {
  if (m_article.GetID() <= 0) return 0;
  try {
    CQueryPtr query = CFolder(const_cast<MArticleEx*>(&m_article)).GetQuery();
    if (query.get()) {
      if (query->GetCode() != 0) {
        const long special = SpecialViewsData::GetSpecialViewsIdxByIDs(query->GetCode());
        if (special >= 0) return static_cast<UINT>(SpecialViewsData::GetSpecialViewsCommand(special));
      }
      const long type = SpecialViewsData::GetItemTypeViewsIdxByIDs(query->GetArtType());
      if (type >= 0) return static_cast<UINT>(SpecialViewsData::GetItemTypeViewsCommand(type));
    }
    // (A folder whose view is the top page shows its contents: no page within the page.)
    if (UINT view = FolderViewCommand(CFolder(const_cast<MArticleEx*>(&m_article)).GetView()); view && view != kTopPageView)
      return view;
  } catch (const mySTL::Error&) {
    // The folder contents then.
    LogCaughtError("top page: reading a window's view");
  }
  return kFolderContents;
}

// The view that belongs to the item's XML query. An error is answered with the folder contents,
// which sends GetWindowViewId on to GetViewCommand.
UINT CThemeTopItem::GetSourceViewId() const {
  try {
    return static_cast<UINT>(SpecialViewsData::GetXMLQueryViewIDByXML(MArticleExP(const_cast<MArticleEx*>(&m_article))));
  } catch (const mySTL::Error&) {
    return kFolderContents;
  }
}

// The view of the XML query wins; folder contents as its answer means that it decides nothing, and
// the query's code, type and folder view are asked instead.
UINT CThemeTopItem::GetWindowViewId() const {
  const UINT source = GetSourceViewId();
  return source == kFolderContents ? GetViewCommand() : source;
}

// Empty stands for no query, a query without XML and a failed read; callers treat the three alike.
CString CThemeTopItem::GetQueryXML() const {
  try {
    CQueryPtr query = CFolder(const_cast<MArticleEx*>(&m_article)).GetQuery();
    return query.get() ? query->GetXMLQuery() : CString();
  } catch (const mySTL::Error&) {
    return CString();
  }
}

// Index into the small image list. The folder contents get the icon of the source view when that
// is a special view, otherwise image 2. With -1 the caption is drawn without an icon.
int CThemeTopItem::GetIcon() const {
  const UINT command = GetViewCommand();
  if (command == kFolderContents) {
    const long special = SpecialViewsData::GetSpecialViewsIdxByCommand(GetSourceViewId());
    return special >= 0 ? static_cast<int>(SpecialViewsData::GetSpecialViewsIco(special)) : 2;
  }
  if (const long special = SpecialViewsData::GetSpecialViewsIdxByCommand(command); special >= 0)
    return static_cast<int>(SpecialViewsData::GetSpecialViewsIco(special));
  if (const long type = SpecialViewsData::GetItemTypeViewsIdxByCommand(command); type >= 0)
    return static_cast<int>(SpecialViewsData::GetItemTypeViewsIco(type));
  return command == 33222 ? 39 : -1;
}

// Turns a view command into the query, title and folder view of the item. In each branch the title
// is overwritten, so a caller with a title of its own must write it afterwards, as
// LoadDefaultLayout does.
void CThemeTopItem::SetQueryFromView(UINT viewId, const CString& xml) {
  try {
    CFolder folder(&m_article);
    CQueryPtr query = folder.GetQuery();
    if (!query.get()) return;
    auto builtIn = SpecialViewsData::GetXMLQueryByViewID(static_cast<long>(viewId), m_man);
    // A built-in XML query brings its own XML, caption and folder view; the xml argument is not
    // used in this case.
    if (builtIn.get()) {
      query->SetXMLQuery(builtIn->m_strXMLQuery);
      m_article.SetTitleUser(builtIn->m_strCaption);
      folder.SetView(builtIn->m_nFolderView);
    } else {
      CString caption;
      if (const long special = SpecialViewsData::GetSpecialViewsIdxByCommand(viewId); special >= 0) {
        query->SetCode(SpecialViewsData::GetSpecialViewsIDs(special));
        caption = SpecialViewsData::GetSpecialViewsCaption(special);
      } else if (const long type = SpecialViewsData::GetItemTypeViewsIdxByCommand(viewId); type >= 0) {
        query->SetArtType(SpecialViewsData::GetItemTypeViewsIDs(type));
        caption = SpecialViewsData::GetItemTypeViewsCaption(type);
      }
      m_article.SetTitleUser(caption);
      // A query with a code takes the article type that the current theme's options give for that
      // code. Without a current theme the type stays as it was.
      if (query->GetCode() != 0)
        if (MThemeExPtr theme = m_man->GetCurrentTheme(); theme.get())
          query->SetArtType(CThemeOptions(*theme).GetQueryDefArtType(static_cast<VyxQueryCode>(query->GetCode())));
      if (!xml.IsEmpty()) query->SetXMLQuery(xml);
    }
    // Query and article are stored separately: the first holds code, type and XML, the second the
    // title.
    query->Update();
    m_article.Update();
  } catch (const mySTL::Error&) {
    // The item keeps what it had.
    LogCaughtError("top page: storing a window's view");
  }
}

void CThemeTopItem::Remove(bool notify) {
  try {
    MArticleEx top(m_man, m_top);
    if (top.GetID() <= 0) return;
    CFolder folder(&m_article);
    // A folder that is the root or has a parent also lives in the folder tree. It is taken off the
    // page with 0 and no hint goes out; other items are removed with 1, and a Deleted hint follows
    // when the caller wants one.
    const bool treeFolder = m_article.GetType() == artFolder && (folder.IsRoot() || folder.GetParentID() > 0);
    CFolder(&top).GetArticles(queryAll | queryHidden)->Remove(m_article.GetID(), treeFolder ? 0 : 1);
    if (!treeFolder && notify)
      SendRefreshHint(MRefreshHint::Deleted, m_article.GetID(), static_cast<VyxArticleType>(m_article.GetType()), nullptr);
  } catch (const mySTL::Error&) {
    // The item stays stored on the page.
    ShowCaughtError();
  }
}

// ---------------------------------------------------------------- a window

CThemeTopWnd::CThemeTopWnd(MManagerEx* man, long topFolderId, const MArticleEx& article)
    : m_man(man), m_item(man, topFolderId, article) {}

// The canvas may have destroyed the window already along with itself, hence the test before
// destroying it here.
CThemeTopWnd::~CThemeTopWnd() {
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

// The taller of caption font and small icon, plus 2: a text height of 13 and icons of 16 give 18.
// Measured on the first call and kept for the life of the process, because hit testing, painting
// and sizing must agree on the value.
int CThemeTopWnd::CaptionHeight() {
  static const int height = [] {
    HDC dc = ::GetDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, KelmirGUIPrimitives::GetCaptionFont());
    SIZE size{};
    ::GetTextExtentPoint32W(dc, u"X", 1, &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(nullptr, dc);
    int cx = 16, cy = 16;
    ::ImageList_GetIconSize(KelmirGUIPrimitives::GetImlListView(), &cx, &cy);
    // The previous font is selected again before the device context is released; the caption font
    // belongs to KelmirGUIPrimitives and is not deleted.
    return std::max(static_cast<int>(size.cy) + 2, cy + 2);
  }();
  return height;
}

// Makes the frame window and its inner view, and returns false when the item has no usable view or
// a window cannot be created. The place is read from the store, so a default must have been
// written before. Whether parts of the caption react to the mouse follows from readOnly.
bool CThemeTopWnd::CreateOn(HWND canvas, bool readOnly) {
  m_readOnly = readOnly;
  const UINT viewId = m_item.GetWindowViewId();
  if (viewId == static_cast<UINT>(-1) || viewId == 0) return false;
  // The reduced form of the view when this program has one, else the view itself.
  m_view = MakeViewItem(ViewIds::GetMiniViewID(viewId), m_man);
  // Remembers which of the two ids produced a view, because the view is created a second time
  // below.
  UINT made = ViewIds::GetMiniViewID(viewId);
  if (!m_view) {
    m_view = MakeViewItem(viewId, m_man);
    made = viewId;
  }
  if (!m_view) return false;
  RECT rc = m_item.GetRect();
  if (!Create(canvas, rc, nullptr, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN)) {
    m_view.reset();
    return false;
  }
  // The first object merely showed that the program has such a view, before a frame was made for
  // it. This one is created as a child of the frame, which now exists.
  m_view = CreateViewItem(m_hWnd, made, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, WS_EX_STATICEDGE, m_man);
  if (!m_view) {
    DestroyWindow();
    return false;
  }
  OpenInnerView();
  return true;
}

// Describes the item's query to the inner view and opens it. Also used by Reopen on a view that is
// already open, so the title, size and stacking order are set here again.
void CThemeTopWnd::OpenInnerView() {
  if (!m_view) return;
  const UINT view = m_item.GetWindowViewId();
  MPageParms page(ViewIds::GetMiniViewID(view));
  const CString xml = m_item.GetQueryXML();
  long code = 0;
  try {
    CQueryPtr query = CFolder(const_cast<MArticleEx*>(&m_item.Article())).GetQuery();
    if (query.get()) code = query->GetCode();
    // XML, when there is some, describes the query fully. Without it the code, types and parent
    // are passed, but not for plain folder contents, where the folder id is enough.
    if (!xml.IsEmpty()) {
      page[u"FindXML"] = xml;
    } else if (view != kFolderContents && query.get()) {
      page[u"QueryCode"] = query->GetCode();
      page[u"QueryArtTypes"] = query->GetArtType();
      page[u"QueryParentID"] = query->GetParentID();
      // A query that names a type but no code is put into XML as well, built from that type.
      if (query->GetCode() <= 0 && query->GetArtType() >= 1) {
        CXMLQueryBuild build;
        if (build.AddArtType(query->GetArtType())) page[u"FindXML"] = static_cast<CString>(build);
      }
    }
  } catch (const mySTL::Error&) {
    // The view opens with what it has.
    LogCaughtError("top page: reading a window's query");
  }
  // The mind map with its own query code is opened without a folder, so it is not narrowed to this
  // item.
  if (!(view == kMindMapView && code == kMindMapQuery)) page[u"FldId"] = m_item.GetID();
  // Column settings are kept under the item's id, so two windows with the same view can have
  // different columns.
  page[u"PersistColumnsSetting"] = 1L;
  page[u"PersistColumnsFolderID"] = m_item.GetID();
  page[u"SBInfoOnlyFocused"] = 1L;
  m_view->Open(page);
  SetWindowText(m_item.Article().GetTitleUser());
  BOOL handled = TRUE;
  // Called directly because the frame's size need not have changed, in which case no WM_SIZE would
  // come to place the inner view.
  OnSize(WM_SIZE, 0, 0, handled);
  ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
  ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// If the article can no longer be read, the window stays as it is. Otherwise the view is opened
// with the new query and then told that the page changed, so that it reloads its contents.
void CThemeTopWnd::Reopen() {
  if (!m_item.Reread()) return;
  OpenInnerView();
  if (m_view) {
    MRefreshHint all(MRefreshHint::PageChanged);
    m_view->Refresh(&all);
  }
}

// Window rectangle in coordinates of the canvas, the same system in which places are stored and
// arranged. The two corners are mapped as two points.
RECT CThemeTopWnd::GetCanvasRect() const {
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  ::MapWindowPoints(nullptr, ::GetParent(m_hWnd), reinterpret_cast<POINT*>(&rc), 2);
  return rc;
}

// Stores the place with the icon mark off. It needs the live window, so it must run before the
// window is destroyed.
void CThemeTopWnd::StoreRect() {
  if (m_view && m_hWnd && ::IsWindow(m_hWnd)) m_item.SetRect(GetCanvasRect(), false);
}

// A square of 10 by 10, 6 from the right edge and centred in the caption. With a width of 250 and
// a caption of 18 it is 234, 5, 244, 15.
RECT CThemeTopWnd::CloseRect() const {
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  const int e = CaptionHeight();
  return RECT{rc.right - 16, (e - 8) / 2, rc.right - 6, (e - 8) / 2 + 10};
}

// The same square moved 16 to the left of the close square: 218 to 228 in that example.
RECT CThemeTopWnd::MinimiseRect() const {
  const RECT close = CloseRect();
  return RECT{close.left - 16, close.top, close.left - 6, close.bottom};
}

// The order matters: both buttons lie within the caption and must be tested before it, as must the
// icon square at its left end. For a read-only page the buttons and the sizing corner do not
// exist, so a click where the buttons would be counts as caption.
CThemeTopWnd::Part CThemeTopWnd::HitPart(POINT pt) const {
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  const int e = CaptionHeight();
  const RECT close = CloseRect(), minimise = MinimiseRect();
  if (!m_readOnly && ::PtInRect(&close, pt)) return partClose;
  if (!m_readOnly && ::PtInRect(&minimise, pt)) return partMinimise;
  if (pt.y < e && pt.x < e) return partIcon;
  if (!m_readOnly && pt.x >= rc.right - kGrip && pt.y >= rc.bottom - kGrip) return partFrame;
  if (pt.y < e) return partCaption;
  return partNone;
}

LRESULT CThemeTopWnd::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps{};
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  const int e = CaptionHeight();
  // The caption: a gradient bar, the item's icon and title, the glyphs.
  TRIVERTEX v[2] = {{0, 0, static_cast<COLOR16>(GetRValue(kTabTop) << 8), static_cast<COLOR16>(GetGValue(kTabTop) << 8),
                     static_cast<COLOR16>(GetBValue(kTabTop) << 8), 0},
                    {rc.right, e, static_cast<COLOR16>(GetRValue(kTabBottom) << 8),
                     static_cast<COLOR16>(GetGValue(kTabBottom) << 8), static_cast<COLOR16>(GetBValue(kTabBottom) << 8), 0}};
  // The two vertices are opposite corners of the bar. TRIVERTEX channels have 16 bits, so a colour
  // part is moved up by 8: 238 becomes 60928.
  GRADIENT_RECT mesh{0, 1};
  ::GradientFill(dc, v, 2, &mesh, 1, GRADIENT_FILL_RECT_V);
  int textLeft = 4;
  const int icon = m_item.GetIcon();
  if (icon >= 0) {
    int cx = 16, cy = 16;
    ::ImageList_GetIconSize(KelmirGUIPrimitives::GetImlListView(), &cx, &cy);
    ::ImageList_Draw(KelmirGUIPrimitives::GetImlListView(), icon, dc, 3, (e - cy) / 2, ILD_TRANSPARENT);
    textLeft = 3 + cx + 3;
  }
  char16_t title[256] = {};
  ::GetWindowTextW(m_hWnd, title, 256);
  // The title ends 4 before the minimise button, or before the right edge when there are no
  // buttons; DT_END_ELLIPSIS shortens what does not fit.
  RECT text{textLeft, 0, (m_readOnly ? rc.right : MinimiseRect().left) - 4, e};
  HGDIOBJ oldFont = ::SelectObject(dc, KelmirGUIPrimitives::GetCaptionFont());
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, RGB(0, 0, 0));
  ::DrawTextW(dc, title, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  ::SelectObject(dc, oldFont);
  HPEN pen = ::CreatePen(PS_SOLID, 2, ::GetSysColor(COLOR_BTNTEXT));
  HGDIOBJ oldPen = ::SelectObject(dc, pen);
  // The buttons are drawn from the same rectangles that HitPart tests, so picture and click area
  // move together.
  if (!m_readOnly) {
    const RECT c = CloseRect(), m = MinimiseRect();
    ::MoveToEx(dc, c.left, c.top, nullptr);
    ::LineTo(dc, c.right, c.bottom);
    ::MoveToEx(dc, c.right, c.top, nullptr);
    ::LineTo(dc, c.left, c.bottom);
    ::MoveToEx(dc, m.left, m.bottom, nullptr);
    ::LineTo(dc, m.right, m.bottom);
  }
  ::SelectObject(dc, oldPen);
  ::DeleteObject(pen);
  // The body's outline.
  HPEN outline = ::CreatePen(PS_SOLID, kBorder, kOutline);
  oldPen = ::SelectObject(dc, outline);
  // The null brush keeps Rectangle from filling the body. The previous pen is selected again
  // before the outline pen is deleted, as a pen must not be deleted while it is in use.
  HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
  ::Rectangle(dc, 1, e, rc.right, rc.bottom);
  ::SelectObject(dc, oldBrush);
  ::SelectObject(dc, oldPen);
  ::DeleteObject(outline);
  ::EndPaint(m_hWnd, &ps);
  return 0;
}

LRESULT CThemeTopWnd::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  // WM_SIZE can arrive before the inner view has a window or after it has lost it; there is
  // nothing to place then.
  if (!m_view || !m_view->getWindow().m_hWnd) return 0;
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  const int e = CaptionHeight();
  // When nothing would remain inside caption and border, the inner view keeps its last size
  // instead of getting a negative one.
  if (rc.right <= 2 * kBorder || rc.bottom <= e + kBorder) return 0;
  ::SetWindowPos(m_view->getWindow().m_hWnd, nullptr, kBorder, e + 1, rc.right - 2 * kBorder, rc.bottom - e - 1 - kBorder,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  // The caption is drawn again after each sizing, because the buttons follow the right edge and
  // the title is cut to the new width.
  RECT strip{0, 0, rc.right, e};
  ::InvalidateRect(m_hWnd, &strip, FALSE);
  return 0;
}

// Brings the window to the front, then acts on the part that was hit. Close is posted, so the
// window is taken apart after this handler has returned.
LRESULT CThemeTopWnd::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
  ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (HitPart(pt)) {
    case partClose:
      PostMessage(WM_CLOSE);
      return 0;
    case partMinimise:
      Minimise();
      return 0;
    case partIcon: {
      POINT screen = pt;
      ::ClientToScreen(m_hWnd, &screen);
      ShowMenu(screen);
      return 0;
    }
    case partCaption:
    case partFrame:
      if (m_readOnly) return 0;
      m_track = HitPart(pt) == partCaption ? trackMove : trackSize;
      // The start point is kept in screen coordinates: the window moves under the mouse, and
      // client coordinates would move with it.
      m_trackFrom = pt;
      ::ClientToScreen(m_hWnd, &m_trackFrom);
      // The rectangle at the start of the drag. OnMouseMove works from it each time instead of
      // from the last position, so limits and steps do not add up to a drift.
      m_trackRect = GetCanvasRect();
      ::SetCapture(m_hWnd);
      return 0;
    default:
      return 0;
  }
}

// Moves or sizes from the distance to the start point. With a start rectangle from 100 to 350, a
// sizing drag of -200 would give a right edge of 150; the minimum width of 120 makes it 220.
LRESULT CThemeTopWnd::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (m_track == trackNone) return 0;
  POINT now{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ::ClientToScreen(m_hWnd, &now);
  const int dx = now.x - m_trackFrom.x, dy = now.y - m_trackFrom.y;
  RECT r = m_trackRect;
  if (m_track == trackMove) {
    ::OffsetRect(&r, dx, dy);
  } else {
    // No smaller than 120 wide and four captions high.
    r.right = std::max<LONG>(r.left + 120, r.right + dx);
    r.bottom = std::max<LONG>(r.top + 4 * CaptionHeight(), r.bottom + dy);
  }
  ::MoveWindow(m_hWnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  return 0;
}

// Ends the drag without storing the new place. That happens in StoreRect, when the window is
// minimised or the canvas stores its positions.
LRESULT CThemeTopWnd::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_track == trackNone) return 0;
  m_track = trackNone;
  ::ReleaseCapture();
  return 0;
}

// A right click on the minimise button minimises too. On the close button and in the body it is
// left unhandled.
LRESULT CThemeTopWnd::OnRButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  const Part part = HitPart(pt);
  if (part == partMinimise) {
    Minimise();
    return 0;
  }
  if (part == partIcon || part == partCaption) {
    ::ClientToScreen(m_hWnd, &pt);
    ShowMenu(pt);
    return 0;
  }
  handled = FALSE;
  return 0;
}

// A click into the inner view goes to that view and not to this frame. WM_PARENTNOTIFY reports it
// here, so the window comes to the front all the same; the message is then passed on.
LRESULT CThemeTopWnd::OnParentNotify(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (LOWORD(wParam) == WM_LBUTTONDOWN || LOWORD(wParam) == WM_RBUTTONDOWN)
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  handled = FALSE;
  return 0;
}

// Turns the window into an icon. The stored place comes first, as it is read from the live window
// and becomes the place of the icon; parent and id are fetched before the window is gone. The
// message to the canvas is posted and not sent: its handler deletes this object, which must not
// happen while this method still runs.
void CThemeTopWnd::Minimise() {
  StoreRect();
  const HWND canvas = ::GetParent(m_hWnd);
  const long id = m_item.GetID();
  m_alive = false;
  DestroyWindow();
  ::PostMessageW(canvas, CThemeTopControl::kMsgIconized, static_cast<WPARAM>(id), 0);
}

// Loads the menu anew each time, so what is greyed or deleted below does not last. TPM_RETURNCMD
// hands back the choice, which is sent as WM_COMMAND after the menu has been destroyed; 0 means
// that nothing was chosen.
void CThemeTopWnd::ShowMenu(POINT screen) {
  HMENU menu = ::LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(kMenu));
  if (!menu) return;
  HMENU popup = ::GetSubMenu(menu, 0);
  if (m_readOnly)
    for (UINT id : {kCmdColumns, kCmdDefaultColumns, kCmdClose}) ::EnableMenuItem(popup, id, MF_BYCOMMAND | MF_GRAYED);
  // Copying the top folder's rights to the item is not offered here.
  ::DeleteMenu(popup, kCmdParentRights, MF_BYCOMMAND);
  const UINT chosen = ::TrackPopupMenu(popup, TPM_RETURNCMD | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, 0,
                                       m_hWnd, nullptr);
  ::DestroyMenu(menu);
  if (chosen) SendMessage(WM_COMMAND, chosen);
}

LRESULT CThemeTopWnd::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
  // Takes the item off the page before the window goes. Should that fail, the user sees the error
  // and the window closes nevertheless; the item is still stored and appears again when the canvas
  // next loads its windows.
  m_item.Remove(true);
  // The object stays in the canvas's list, as it cannot delete itself from its own message
  // handler. Clearing the flag makes the canvas pass over it.
  m_alive = false;
  DestroyWindow();
  return 0;
}

LRESULT CThemeTopWnd::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  switch (LOWORD(wParam)) {
    case kCmdWndProperties:
      try {
        CArticleCmd(m_man, m_item.GetID()).ShowProperties(0, true);
      } catch (const mySTL::Error&) {
        // The sheet shows its own errors; an article that cannot be read says why here.
        ShowCaughtError();
      }
      return 0;
    case kCmdColumns:
    case kCmdDefaultColumns:
      // Column commands concern the list inside, so they go on to the inner view unchanged.
      if (m_view && m_view->getWindow().m_hWnd) ::SendMessageW(m_view->getWindow().m_hWnd, WM_COMMAND, wParam, lParam);
      return 0;
    case kCmdClose:
      PostMessage(WM_CLOSE);
      return 0;
    case kCmdShowInMain:
      if (HWND frame = Kelmir::GetMainFrameWnd()) {
        // The mind map is a view of the main window and is opened by its command; other items are
        // shown there as a folder by id. Both messages are posted, so this handler finishes first.
        if (m_item.GetWindowViewId() == kMindMapView)
          ::PostMessageW(frame, WM_COMMAND, kMindMapView, 0);
        else
          ::PostMessageW(frame, CMainFrame::kMsgShowFolder, static_cast<WPARAM>(m_item.GetID()), 0);
      }
      return 0;
    default:
      handled = FALSE;
      return 0;
  }
}

// ---------------------------------------------------------------- the canvas

CThemeTopControl::CThemeTopControl(MManagerEx* man) : m_man(man) {}

CThemeTopControl::~CThemeTopControl() = default;

// Sets the folder without touching the windows; the caller loads them. An id below 1 stands for
// the theme's default top page. m_top is emptied at the start and again after an error, so a
// failed read leaves the page without a folder and not with the old one.
void CThemeTopControl::SetTopFolder(long folderId) {
  m_top = MArticleEx(m_man);
  if (!m_man) return;
  try {
    if (folderId < 1) {
      MArticleExPtr start = m_man->GetDefaultThemeTop();
      if (start.get()) m_top = *start;
    } else {
      m_man->GetArticles(-1)->Read(folderId, m_top);
    }
  } catch (const mySTL::Error&) {
    m_top = MArticleEx(m_man);
  }
}

// The permission that decides between a page that can be arranged and stored and a read-only one.
// An error while asking counts as no permission.
bool CThemeTopControl::CanChange() const {
  if (!HasTopFolder()) return false;
  try {
    return (m_top.GetUserPermission(0) & prmReference) != 0;
  } catch (const mySTL::Error&) {
    return false;
  }
}

void CThemeTopControl::DestroyWindows() {
  // Destroying a list may let messages through (its filling thread stops): the list
  // of windows is left empty first.
  std::vector<std::unique_ptr<CThemeTopWnd>> old;
  old.swap(m_windows);
  old.clear();
}

// Gives an item without a place the next step of a cascade and stores it, which is why Append
// calls it before CreateOn reads the place. From (50, 50) the window is 50, 50, 300, 200 and the
// next one starts at (100, 100).
void CThemeTopControl::DefaultPosition(CThemeTopWnd& wnd) {
  if (wnd.Item().GetRect().left != -1) return;
  wnd.Item().SetRect(RECT{m_cascade.x, m_cascade.y, m_cascade.x + kDefaultW, m_cascade.y + kDefaultH}, false);
  m_cascade.x += kCascadeStep;
  m_cascade.y = m_cascade.x;
}

// The list owns the window; the pointer returned is valid until the window is erased or the canvas
// reloads. If the window cannot be made, null is returned and the object goes with wnd.
CThemeTopWnd* CThemeTopControl::Append(const MArticleEx& child, bool refreshView) {
  auto wnd = std::make_unique<CThemeTopWnd>(m_man, m_top.GetID(), child);
  DefaultPosition(*wnd);
  if (!wnd->CreateOn(m_hWnd, !CanChange())) return nullptr;
  // Needed when no refresh hint will follow for the new window. When a hint is being handled,
  // Refresh passes it to the inner views at its end.
  if (refreshView && wnd->GetInnerView()) wnd->GetInnerView()->Refresh(nullptr);
  m_windows.push_back(std::move(wnd));
  return m_windows.back().get();
}

// Replaces the windows by those of the current top folder. Children that are not folders, and
// folders marked as icons, are passed over: CThemeTopIconList::LoadIcons shows these.
void CThemeTopControl::LoadWindows(bool refreshViews) {
  DestroyWindows();
  if (!HasTopFolder() || !m_hWnd) return;
  try {
    MArticleEnumPtr children = CFolder(&m_top).GetArticles(kFolderChildren)->GetEnumerator();
    while (children->MoveNext()) {
      const MArticleEx& child = *children->GetCurrent();
      if (child.GetType() != artFolder) continue;
      if (CThemeTopItem(m_man, m_top.GetID(), child).IsIcon()) continue;
      Append(child, refreshViews);
    }
  } catch (const mySTL::Error&) {
    // The windows made so far stay.
    LogCaughtError("top page: making its windows");
  }
  // Fitting is left to a timer because the page refreshes its icons after its canvas, and Arrange
  // needs the icons' rectangles. The timer message is handled after both are done.
  SetTimer(kArrangeTimer, 10);
}

LRESULT CThemeTopControl::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam != kArrangeTimer) {
    handled = FALSE;
    return 0;
  }
  // The timer repeats by nature; stopping it at the first message makes it a single delayed call.
  KillTimer(kArrangeTimer);
  if (!HasTopFolder()) return 0;
  try {
    // A pending request stays stored while there are no windows to arrange, and is cleared once it
    // has been carried out.
    if (m_top.GetValueL(kArrangeOnDisplay, 0) != 0 && !m_windows.empty()) {
      Arrange();
      m_top.PutValue(kArrangeOnDisplay, 0L);
      m_top.Update();
    } else if (!CanChange()) {
      // A reader always sees the windows fitted to the page.
      Arrange();
    }
  } catch (const mySTL::Error&) {
    // The windows stay where they are.
    LogCaughtError("top page: arranging its windows");
  }
  return 0;
}

// Stretches the windows so that the box around them fills the canvas inside its inset. With two
// windows at 0 to 250 and 250 to 500 and 1000 of usable width, the factor is 2: the first becomes
// 0 to 500, the second 500 to 1000. A lone window touches the four sides of the box and so fills
// the area. The new places are not stored here.
void CThemeTopControl::Arrange() {
  RECT a{};
  ::GetClientRect(m_hWnd, &a);
  ::InflateRect(&a, -kInset, -kInset);
  RECT b{999999, 999999, 0, 0};
  std::vector<CThemeTopWnd*> alive;
  for (const auto& w : m_windows) {
    if (!w->IsAlive()) continue;
    alive.push_back(w.get());
    const RECT r = w->GetCanvasRect();
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  const int bw = b.right - b.left, bh = b.bottom - b.top;
  // Without windows, or with a box of no width or height, the factors below would divide by zero.
  if (alive.empty() || bw <= 0 || bh <= 0) return;
  const float sx = static_cast<float>(a.right - a.left) / static_cast<float>(bw);
  const float sy = static_cast<float>(a.bottom - a.top) / static_cast<float>(bh);
  std::vector<RECT> icons = m_icons ? m_icons->GetIconRects() : std::vector<RECT>();
  // The icons in canvas coordinates.
  if (m_icons)
    for (RECT& p : icons) ::MapWindowPoints(::GetParent(m_hWnd), m_hWnd, reinterpret_cast<POINT*>(&p), 2);
  for (CThemeTopWnd* w : alive) {
    RECT r = w->GetCanvasRect();
    ::OffsetRect(&r, -b.left, -b.top);
    const int width = r.right - r.left, height = r.bottom - r.top;
    RECT n{};
    // An edge within 10 of the box's edge is taken to lie on it and is put exactly at the border;
    // the others are scaled. This closes small gaps that would otherwise be stretched along with
    // the windows.
    n.left = r.left > 10 ? static_cast<LONG>(static_cast<float>(r.left) * sx) : 0;
    n.top = r.top > 10 ? static_cast<LONG>(static_cast<float>(r.top) * sy) : 0;
    n.right = bw - r.right > 10 ? static_cast<LONG>(static_cast<float>(width) * sx + static_cast<float>(n.left)) : a.right - kInset;
    n.bottom = bh - r.bottom > 10 ? static_cast<LONG>(static_cast<float>(height) * sy + static_cast<float>(n.top)) : a.bottom - kInset;
    ::OffsetRect(&n, kInset, kInset);
    for (const RECT& p : icons) {
      // Windows overlapped by an icon are cut back to the largest rectangle beside it, below it or
      // above it, with a gap of 5. The icons are taken one after another, each working on the
      // result of the one before.
      if (!Intersects(p, n)) continue;
      RECT best{};
      long bestArea = -1;
      // For a window 0, 0, 400, 300 and an icon 0, 0, 80, 70, the part below is 400 by 225 = 90000
      // and the part to the right 315 by 300 = 94500, so the right part wins. The parts above and
      // to the left have no area and drop out.
      auto consider = [&](const RECT& c) {
        const long area = Area(c);
        if (area > bestArea && area > 0) {
          best = c;
          bestArea = area;
        }
      };
      if (n.top <= p.bottom && p.bottom <= n.bottom) consider(RECT{n.left, p.bottom + 5, n.right, n.bottom});
      if (n.top <= p.top && p.top <= n.bottom) consider(RECT{n.left, n.top, n.right, p.top - 5});
      if (n.left <= p.right && p.right <= n.right) consider(RECT{p.right + 5, n.top, n.right, n.bottom});
      if (n.left <= p.left && p.left <= n.right) consider(RECT{n.left, n.top, p.left - 5, n.bottom});
      // If no side leaves room, the window keeps its rectangle and lies over the icon's place.
      if (bestArea > 0) n = best;
    }
    ::SetWindowPos(w->m_hWnd, nullptr, n.left, n.top, n.right - n.left, n.bottom - n.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Pages that the user may not change are left alone. This matters because their windows are fitted
// to the page by OnTimer, and those places are not the stored ones.
void CThemeTopControl::StorePositions() {
  if (!HasTopFolder() || !CanChange()) return;
  for (const auto& w : m_windows)
    if (w->IsAlive()) w->StoreRect();
}

// Shows another top folder and makes it the default one. The folder is read into a local first: if
// that fails, page and windows stay as they are, and just the arranging and the title update still
// run.
void CThemeTopControl::SwitchFolder(long folderId) {
  CWaitCursorScope wait;
  MArticleEx folder(m_man);
  bool read = false;
  try {
    read = m_man->GetArticles(-1)->Read(folderId, folder);
  } catch (const mySTL::Error&) {
    read = false;
  }
  if (read) {
    // Storing comes first, while the windows exist and m_top is still the folder they belong to.
    // The same holds for the icons, which Clear stores before m_top is replaced.
    StorePositions();
    DestroyWindows();
    if (m_icons) m_icons->Clear(true);
    m_top = folder;
    LoadWindows(true);
    // No storing this time: the old icons were written by Clear, and the list is empty.
    if (m_icons) m_icons->LoadIcons(false);
    try {
      m_man->SetDefaultThemeTop(m_top);
    } catch (const mySTL::Error&) {
      // The page shows the folder all the same.
      LogCaughtError("top page: storing the folder shown");
    }
  }
  Arrange();
  ::SendMessageW(::GetParent(m_hWnd), CThemeTopView::kMsgTitle, 0, 0);
}

// Looks the folder up among the top folder's children and gives null when it is not there. The
// icon mark is not examined, so a caller that turns an icon into a window must have cleared it.
CThemeTopWnd* CThemeTopControl::OpenWindowOf(long childId) {
  if (!HasTopFolder()) return nullptr;
  try {
    MArticleEnumPtr children = CFolder(&m_top).GetArticles(kFolderChildren)->GetEnumerator();
    while (children->MoveNext())
      if (children->GetCurrent()->GetID() == childId) return Append(*children->GetCurrent(), true);
  } catch (const mySTL::Error&) {
    // No window then.
    LogCaughtError("top page: opening a folder's window");
  }
  return nullptr;
}

// Files the article into the top folder, then stores its view and place, and opens the window
// last, since that reads all of it back. A viewId of -1 keeps the article's own view. The point is
// given in screen coordinates.
CThemeTopWnd* CThemeTopControl::AddWindowAt(const MArticleEx& article, POINT screen, UINT viewId) {
  if (!HasTopFolder()) return nullptr;
  try {
    MArticleEx linked(article);
    CFolder(&m_top).GetArticles(queryAll | queryHidden)->Add(linked, MArticleCol::addShare);
    CThemeTopItem item(m_man, m_top.GetID(), linked);
    if (viewId != static_cast<UINT>(-1)) item.SetQueryFromView(viewId, CString());
    POINT at = screen;
    ::ScreenToClient(m_hWnd, &at);
    item.SetPoint(at, false);
  } catch (const mySTL::Error&) {
    return nullptr;
  }
  return OpenWindowOf(article.GetID());
}

// Makes a new hidden item for a view dropped on the page. The top page's own view is refused, as
// the page would contain itself.
CThemeTopWnd* CThemeTopControl::DropView(UINT viewId, POINT screen) {
  if (viewId == kTopPageView || !HasTopFolder() || !CanChange()) return nullptr;
  try {
    MArticleEx item(m_man);
    CFolder(&m_top).GetChildren()->New(item);
    item.SetHidden(static_cast<short>(1));
    item.SetTitleUser(kTopItemTitle);
    // The item has to be stored before AddWindowAt, which files it and finds it again by its id.
    item.Update2(static_cast<ArticleUpdateType>(1));
    return AddWindowAt(item, screen, viewId);
  } catch (const mySTL::Error&) {
    return nullptr;
  }
}

// First adapts the set of windows to the hint, then passes the hint to the inner views that are
// left. A page without a top folder ignores hints here.
void CThemeTopControl::Refresh(MRefreshHint* hint) {
  if (!hint || !HasTopFolder()) return;
  switch (hint->action) {
    case MRefreshHint::PageChanged:
      LoadWindows(false);
      break;
    case MRefreshHint::StateChanged: {
      long start = 0;
      try {
        MArticleExPtr top = m_man->GetDefaultThemeTop();
        start = top.get() ? top->GetID() : 0;
      } catch (const mySTL::Error&) {
        start = 0;
      }
      // The page is rebuilt when the default top page is now a different folder, or when the
      // folder shown has the hidden value 2. Without a default the page becomes empty and OnPaint
      // shows its text.
      if (start != m_top.GetID() || m_top.GetHidden() == 2) {
        SetTopFolder(start > 0 ? start : -1);
        if (start <= 0) m_top = MArticleEx(m_man);
        LoadWindows(true);
      }
      break;
    }
    default:
      if (!hint->IsIDsSet()) break;
      // The folder shown is itself gone: its windows go without being stored. Returning here keeps
      // the hint from the loops below.
      if (hint->action == MRefreshHint::Deleted && hint->GetID() == m_top.GetID()) {
        m_top = MArticleEx(m_man);
        DestroyWindows();
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        return;
      }
      // Folders created elsewhere end in OpenWindowOf without a result, as they are not among the
      // children.
      if (hint->action == MRefreshHint::Created && hint->articleType == artFolder) OpenWindowOf(hint->GetID());
      break;
  }
  for (LONG id : hint->ids)
    for (const auto& w : m_windows) {
      if (!w->IsAlive() || w->Item().GetID() != id) continue;
      if (hint->action == MRefreshHint::Deleted) w->Release();
      if (hint->action == MRefreshHint::Changed) w->Reopen();
    }
  // Runs after windows were made or reopened, so new inner views get this hint too.
  // LoadWindows(false) above relies on it.
  for (const auto& w : m_windows)
    if (w->IsAlive() && w->GetInnerView()->getWindow().m_hWnd) w->GetInnerView()->Refresh(hint);
}

LRESULT CThemeTopControl::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps{};
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  HBRUSH brush = ::CreateSolidBrush(kBackground);
  ::FillRect(dc, &rc, brush);
  ::DeleteObject(brush);
  if (!HasTopFolder()) {
    const CString text = CStringResource(kNoTopFolderText);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_CAPTIONTEXT));
    ::DrawTextW(dc, text.GetString(), text.GetLength(), &rc, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
  }
  ::EndPaint(m_hWnd, &ps);
  return 0;
}

// A parent gets WM_DESTROY before its children, so the windows still exist here and their
// rectangles can be read.
LRESULT CThemeTopControl::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  StorePositions();
  handled = FALSE;
  return 0;
}

LRESULT CThemeTopControl::OnLButtonDblClk(UINT, WPARAM, LPARAM, BOOL&) {
  if (HasTopFolder() && m_man) ArticleCmd_NewItemDlg(m_top.GetID(), *m_man);
  return 0;
}

// Posted by CThemeTopWnd::Minimise. By now that method has returned, and erasing the entry can
// delete the window object. The icon goes where the window had its left upper corner, which
// Minimise stored beforehand.
LRESULT CThemeTopControl::OnIconized(UINT, WPARAM wParam, LPARAM, BOOL&) {
  const long id = static_cast<long>(wParam);
  m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(),
                                 [&](const std::unique_ptr<CThemeTopWnd>& w) { return w->Item().GetID() == id; }),
                  m_windows.end());
  if (!m_icons || !HasTopFolder()) return 0;
  try {
    MArticleEx article(m_man, id);
    if (article.GetID() > 0) m_icons->InsertIcon(CThemeTopItem(m_man, m_top.GetID(), article));
  } catch (const mySTL::Error&) {
    // No icon then; the user learns why the window went.
    ShowCaughtError();
  }
  // Shows the list if this is its first icon, and makes the page give it its band.
  m_icons->RaiseZOrder();
  return 0;
}

LRESULT CThemeTopControl::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&) {
  ::SetFocus(m_hWnd);
  HMENU menu = ::LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(kMenu));
  if (!menu) return 0;
  HMENU popup = ::GetSubMenu(menu, 0);
  ArticleCmd_UpdatePasteMenu(popup);
  // Loading is offered when a layout has been saved; an empty setting means that there is none.
  if (ReadAppString(u"Views", u"DefaultThemeTop", u"").IsEmpty()) ::DeleteMenu(popup, kCmdLoadLayout, MF_BYCOMMAND);
  // The folders the page can show, in the menu's first submenu.
  for (int i = 0, n = ::GetMenuItemCount(popup); i < n; ++i) {
    HMENU folders = ::GetSubMenu(popup, i);
    if (!folders) continue;
    try {
      // The folders go in above the placeholder entry, which is deleted afterwards. The loop stops
      // after the first submenu, so later ones keep their contents.
      UINT position = 0;
      MArticleEnumPtr all = CVyxManLight::ExecQuery(*m_man, static_cast<VyxQueryCode>(kTopPageFolders), 0);
      while (all.get() && all->MoveNext()) {
        const MArticleEx& f = *all->GetCurrent();
        ::InsertMenuW(folders, position++,
                      MF_BYPOSITION | MF_STRING | (f.GetID() == m_top.GetID() ? MF_CHECKED : MF_UNCHECKED),
                      kSwitchFolderBase + static_cast<UINT>(f.GetID()), f.GetTitleUser().GetString());
      }
    } catch (const mySTL::Error&) {
      // The folders read so far are offered.
      LogCaughtError("top page: menu of its folders");
    }
    ::DeleteMenu(folders, kFolderListPlaceholder, MF_BYCOMMAND);
    break;
  }
  if (!CanChange())
    for (UINT id : {static_cast<UINT>(kCmdArrange), static_cast<UINT>(kCmdLoadLayout), 57600u}) ::EnableMenuItem(popup, id, MF_BYCOMMAND | MF_GRAYED);
  POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // (-1, -1) comes from the keyboard rather than a click; the menu then opens at the mouse
  // pointer.
  if (at.x == -1 && at.y == -1) ::GetCursorPos(&at);
  const UINT chosen = ::TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr);
  ::DestroyMenu(menu);
  // A folder from the submenu: 11000025 leads to folder 25. Other choices go through WM_COMMAND
  // like a menu command.
  if (chosen > kSwitchFolderBase)
    SwitchFolder(static_cast<long>(chosen - kSwitchFolderBase));
  else if (chosen)
    SendMessage(WM_COMMAND, chosen);
  return 0;
}

// Tries the layout commands, then the window with the focus, then the commands for the top folder.
// What is left over is reported as unhandled, which lets CThemeTopView::OnCommand pass it to the
// frame.
LRESULT CThemeTopControl::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  const UINT id = LOWORD(wParam);
  switch (id) {
    case kCmdArrange:
      Arrange();
      return 0;
    case kCmdSaveLayout:
      if (HasTopFolder()) SaveDefaultLayout();
      return 0;
    case kCmdLoadLayout:
      if (HasTopFolder()) LoadDefaultLayout();
      return 0;
    default:
      break;
  }
  // The window that holds the focus, then the page's own commands.
  const HWND focus = ::GetFocus();
  // The inner view's message map is called directly and not by SendMessage, because its return
  // value tells whether the command was handled. If not, the search goes on.
  for (const auto& w : m_windows) {
    if (!w->IsAlive()) continue;
    const HWND inner = w->GetInnerView()->getWindow().m_hWnd;
    LRESULT result = 0;
    if (focus && (focus == inner || ::IsChild(inner, focus)) &&
        w->GetInnerView()->getMessageMap().ProcessWindowMessage(inner, WM_COMMAND, wParam, lParam, result, 0))
      return result;
  }
  if (!HasTopFolder() || !m_man) {
    handled = FALSE;
    return 0;
  }
  if (ArticleCmd_KindOfCommand(id) != 0) {
    if (id == 34124)
      ArticleCmd_NewItem(0, queryFolders, false, *m_man);
    else
      ArticleCmd_NewItemByCommand(id, m_top.GetID(), true, *m_man);
    return 1;  // made here: the frame makes none
  }
  switch (id) {
    case 32804:
      try {
        CArticleCmd(m_man, m_top.GetID()).ShowProperties(0, true);
      } catch (const mySTL::Error&) {
        // The sheet shows its own errors; an article that cannot be read says why here.
        ShowCaughtError();
      }
      return 0;
    case 57600:
      ArticleCmd_NewItemDlg(m_top.GetID(), *m_man);
      return 0;
    default:
      handled = FALSE;
      return 0;
  }
}

// ---------------------------------------------------------------- the layout

void CThemeTopControl::SaveDefaultLayout() {
  // Writes a Window element per live window with its view and its rectangle in canvas coordinates.
  // XMLQuery and Title are added for items with an XML query; LoadDefaultLayout reads back just
  // the windows that have one. If building the XML fails, the layout saved before stays and no
  // message appears.
  try {
    XMLWrite::CXMLWriteString xml;
    xml.OpenTag(u"DefaultThemeTop");
    for (const auto& w : m_windows) {
      if (!w->IsAlive()) continue;
      const RECT r = w->GetCanvasRect();
      xml.OpenTag(u"Window");
      xml.WriteElement(u"ViewID", static_cast<LONG>(w->Item().GetViewCommand()));
      xml.WriteElement(u"Left", static_cast<LONG>(r.left));
      xml.WriteElement(u"Top", static_cast<LONG>(r.top));
      xml.WriteElement(u"Right", static_cast<LONG>(r.right));
      xml.WriteElement(u"Bottom", static_cast<LONG>(r.bottom));
      const CString query = w->Item().GetQueryXML();
      if (!query.IsEmpty()) {
        xml.WriteElement(u"XMLQuery", query.GetString());
        xml.WriteElement(u"Title", w->Item().Article().GetTitleUser().GetString());
      }
      xml.CloseTag(u"Window");
    }
    xml.CloseTag(u"DefaultThemeTop");
    WriteAppString(u"Views", u"DefaultThemeTop", CString(xml.m_strXML.c_str()));
  } catch (const XMLError::XMLError&) {
    return;
  }
  const CString text = CStringResource(kLayoutSavedText);
  // Shows the first line of the resource text, or the whole of it when it has no line break.
  const int lf = text.Find(u'\n');
  ShowInfo(m_hWnd, (lf < 0 ? text : text.Left(lf)).GetString());
}

void CThemeTopControl::LoadDefaultLayout() {
  CWaitCursorScope wait;
  const CString text = ReadAppString(u"Views", u"DefaultThemeTop", u"");
  XMLParse::XMLNode root;
  try {
    // Parsing comes before the windows are closed, so that a broken text cannot cost the user the
    // present page.
    CXMLParseString reader(static_cast<const char16_t*>(text));
    reader.parse();
    root = reader.m_root.getChild(0);
  } catch (const XMLError::XMLError&) {
    // A stored layout that does not parse (or none) changes nothing.
    return;
  }
  // The windows now on the page leave it as the user's close does.
  for (const auto& w : m_windows)
    if (w->IsAlive()) w->SendMessage(WM_CLOSE);
  try {
    for (const XMLParse::XMLNode& window : root.children) {
      // A window saved without an XML query is passed over: the query is what a new item is built
      // from.
      if (window.name != u"Window" || !window.hasChild(u"XMLQuery")) continue;
      LONG viewId = 0, left = 0, top = 0, right = 0, bottom = 0;
      window.getChild(u"ViewID") >> viewId;
      window.getChild(u"Bottom") >> bottom;
      window.getChild(u"Right") >> right;
      window.getChild(u"Top") >> top;
      window.getChild(u"Left") >> left;
      MArticleEx item(m_man);
      // For each saved window a new child is made, stored, shared into the top folder and then
      // given its view, title and place. The steps after Update2 address it by its id.
      CFolder(&m_top).GetChildren()->New(item);
      item.SetTitleUser(kTopItemTitle);
      item.Update2(static_cast<ArticleUpdateType>(1));
      CFolder(&m_top).GetArticles(queryAll | queryHidden)->Add(item, MArticleCol::addShare);
      CThemeTopItem made(m_man, m_top.GetID(), item);
      made.SetQueryFromView(static_cast<UINT>(viewId), CString(window.getChild(u"XMLQuery").value.c_str()));
      // Written after SetQueryFromView, which puts the view's own caption in the title. The
      // article is read again by id so that this update starts from what was just stored.
      if (window.hasChild(u"Title")) {
        MArticleEx titled(m_man, item.GetID());
        titled.SetTitleUser(CString(window.getChild(u"Title").value.c_str()));
        titled.Update();
      }
      made.SetRect(RECT{left, top, right, bottom}, false);
    }
  } catch (const XMLError::XMLError&) {
    // The windows built so far stay.
    LogCaughtError("top page: reading the default layout");
  } catch (const mySTL::Error&) {
    // The same for the data store.
    LogCaughtError("top page: building the default layout");
  }
  // PageChanged makes Refresh drop the closed windows and load the new items. Arrange then fits
  // the saved rectangles to the present size of the canvas, which may differ from the size at
  // saving.
  MRefreshHint all(MRefreshHint::PageChanged);
  Refresh(&all);
  Arrange();
}

// ---------------------------------------------------------------- the page

CThemeTopView::CThemeTopView(MManagerEx* man) : m_man(man), m_canvas(man), m_icons(man) {}

// Destroys the window while canvas and icon list are still alive as members: their WM_DESTROY
// handlers store the places and need each other's data for that.
CThemeTopView::~CThemeTopView() {
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

// The children start at zero size and are placed by OnSize. They are introduced to each other once
// both exist: the icons need the canvas for the top folder, the canvas needs the icons when
// arranging and minimising.
LRESULT CThemeTopView::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  m_icons.Create(m_hWnd);
  RECT rc{0, 0, 0, 0};
  m_canvas.Create(m_hWnd, rc, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  m_icons.SetCanvas(&m_canvas);
  m_canvas.SetIconList(&m_icons);
  return 0;
}

// Also reached through RaiseZOrder's WM_SIZE with zero parameters, which is why the size is read
// from the window. On a page 600 high with icons, the list takes 0 to 80 and the canvas the
// remaining 520; without icons the canvas starts at 0.
LRESULT CThemeTopView::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  if (rc.right <= 0 || rc.bottom <= 0) return 0;
  // The icons take a band along the top while there are any; the windows the rest.
  const int band = m_icons.m_hWnd && ::IsWindowVisible(m_icons.m_hWnd) ? 80 : 0;
  if (m_icons.m_hWnd) ::SetWindowPos(m_icons.m_hWnd, nullptr, 0, 0, rc.right, band, SWP_NOZORDER | SWP_NOACTIVATE);
  if (m_canvas.m_hWnd)
    ::SetWindowPos(m_canvas.m_hWnd, nullptr, 0, band, rc.right, rc.bottom - band, SWP_NOZORDER | SWP_NOACTIVATE);
  return 0;
}

// The page has nothing to operate itself, so the focus moves on to the icons while they are
// visible, otherwise to the canvas.
LRESULT CThemeTopView::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_icons.m_hWnd && ::IsWindowVisible(m_icons.m_hWnd))
    ::SetFocus(m_icons.m_hWnd);
  else if (m_canvas.m_hWnd)
    ::SetFocus(m_canvas.m_hWnd);
  return 0;
}

// Sent by the canvas after SwitchFolder. The frame is told afterwards, so that it finds the new
// title when it updates its caption.
LRESULT CThemeTopView::OnTitle(UINT, WPARAM, LPARAM, BOOL&) {
  try {
    SetTitle(m_canvas.GetTopFolder().GetTitleUser());
  } catch (const mySTL::Error&) {
    // The title stays.
    LogCaughtError("top page: reading its title");
  }
  if (HWND frame = Kelmir::GetMainFrameWnd()) ::SendMessageW(frame, CMainFrame::kMsgUpdateCaption, 0, 0);
  return 0;
}

void CThemeTopView::Open(const MPageParms& parms) {
  IViewContainerItem::Open(parms);
  // An id below 1 opens the default top page of the theme.
  m_canvas.SetTopFolder(parms.GetValueL(u"FldId"));
  if (m_canvas.HasTopFolder()) SetTitle(m_canvas.GetTopFolder().GetTitleUser());
  // The windows and icons come with the main view's hint that the page changed.
}

void CThemeTopView::Refresh(MRefreshHint* hint) {
  // The canvas goes first, since the hint may make it change its top folder, and the icons are
  // then read from the new one.
  m_canvas.Refresh(hint);
  m_icons.Refresh(hint);
}

// Offers the message to the view that holds the focus, so that its keyboard shortcuts work inside
// the page. A view that returns FALSE leaves the message to the normal handling.
BOOL CThemeTopView::PreTranslateMessage(MSG* msg) {
  const HWND focus = ::GetFocus();
  for (const auto& w : m_canvas.Windows()) {
    if (!w->IsAlive()) continue;
    const HWND inner = w->GetInnerView()->getWindow().m_hWnd;
    if (focus && (focus == inner || ::IsChild(inner, focus)))
      if (const BOOL r = w->GetInnerView()->PreTranslateMessage(msg)) return r;
  }
  return FALSE;
}

LRESULT CThemeTopView::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  const UINT id = LOWORD(wParam);
  const long top = m_canvas.GetTopFolder().GetID();
  if (m_canvas.HasTopFolder() && m_man) {
    // Commands that make an article go to the canvas wherever the focus is, so the new article is
    // made for the folder shown. A result of 1 tells the frame that the command has been dealt
    // with.
    if (ArticleCmd_KindOfCommand(id) != 0) return m_canvas.SendMessage(WM_COMMAND, wParam, lParam);
    if (id == 34137 || id == 57600) {
      ArticleCmd_NewItemDlg(top, *m_man);
      return 1;
    }
    if (id == 34207) {
      ArticleCmd_NewItemFromRef(top, true, *m_man);
      return 1;
    }
    if (id == 34196) {
      m_canvas.Arrange();
      return 1;
    }
  }
  // The icons or the canvas with the focus; a command neither of them runs (a view
  // of the menu, a tree item) goes on to the frame.
  const HWND focus = ::GetFocus();
  // A window holds the focus when it has it itself or when one of its descendants does, such as
  // the list inside a window on the canvas.
  const auto holdsFocus = [focus](HWND wnd) { return focus && wnd && (focus == wnd || ::IsChild(wnd, focus)); };
  LRESULT result = 0;
  // The message maps are called directly because their return value says whether the command was
  // run. It becomes handled, and FALSE lets the command go on to the frame.
  if (holdsFocus(m_icons.m_hWnd))
    handled = m_icons.ProcessWindowMessage(m_icons.m_hWnd, WM_COMMAND, wParam, lParam, result, 0);
  else if (holdsFocus(m_canvas.m_hWnd))
    handled = m_canvas.ProcessWindowMessage(m_canvas.m_hWnd, WM_COMMAND, wParam, lParam, result, 0);
  else
    handled = FALSE;
  return result;
}
