// The theme top page (view 33000): one folder of the theme, the top folder (by default
// the theme's start page), shown as a desktop. Each folder child kept as a window is
// a small window on the canvas showing the reduced form of a view for its own query
// or folder; every other child is an icon of the icon list. Windows are moved by
// their caption, resized by their edges, closed (the item leaves the top folder) and
// turned into icons; their rectangles are kept in the top folder, and "arrange" fits
// them all to the page. A user's set of windows can be kept as the default layout
// ("Views"/"DefaultThemeTop") and applied to any theme's top page.
#pragma once

#include <memory>
#include <vector>

#include "client/ThemeTopIconList.h"
#include "kelmirshare/controls/views/ViewContainer.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "platform/atl/AtlWin.h"

namespace OleDropTarget {
class COleDropTarget;
}

// A child of the top folder: its stored rectangle and kind (window or icon), the view
// its window shows.
class CThemeTopItem {
 public:
  CThemeTopItem(QelDataMan::MManagerEx* man, long topFolderId, const QelDataMan::MArticleEx& article);

  long GetID() const { return m_article.GetID(); }
  const QelDataMan::MArticleEx& Article() const { return m_article; }
  // Re-reads the article (false when it is gone).
  bool Reread();
  // The stored rectangle (left -1: none) and whether the child is kept as an icon.
  RECT GetRect() const;
  bool IsIcon() const;
  void SetRect(const RECT& rect, bool icon);
  void SetPoint(POINT point, bool icon);
  // The view command derived from the query (special view, item-type view, the
  // folder's view setting, else the folder contents 32782), and the view the query
  // document names as its source ("MiniWndSrcViewID", 32782 when none).
  UINT GetViewCommand() const;
  UINT GetSourceViewId() const;
  // What the window shows: the source view, else the derived command.
  UINT GetWindowViewId() const;
  CString GetQueryXML() const;
  // The list-view icon of the window's caption (-1: none).
  int GetIcon() const;
  // The item's query made for the view (its built-in query when it has one), the
  // given query text otherwise.
  void SetQueryFromView(UINT viewId, const CString& xml);
  // Leaves the top folder: only unlinked when it is a folder of the tree, else
  // removed (with a hint to the views when asked).
  void Remove(bool notify);

 private:
  QelDataMan::MManagerEx* m_man;
  long m_top;
  QelDataMan::MArticleEx m_article;
};

class CThemeTopControl;

// A window of the canvas: a tab-shaped caption with the item's icon, title, minimise
// and close glyphs above the item's view.
class CThemeTopWnd : public ATL::CWindowImpl<CThemeTopWnd> {
 public:
  DECLARE_WND_CLASS_EX(u"Kelmir_ThemeTopWnd", CS_DBLCLKS, -1)
  static constexpr int kBorder = 2;
  static constexpr int kGrip = 6;
  static constexpr UINT kMenu = 298;

  CThemeTopWnd(QelDataMan::MManagerEx* man, long topFolderId, const QelDataMan::MArticleEx& article);
  ~CThemeTopWnd() override;

  // The window at the item's stored rectangle with its view; false (nothing made)
  // when the view cannot be made.
  bool CreateOn(HWND canvas, bool readOnly);
  CThemeTopItem& Item() { return m_item; }
  IViewContainerItem* GetInnerView() const { return m_view.get(); }
  bool IsAlive() const { return m_hWnd && ::IsWindow(m_hWnd) && m_view && m_alive; }
  // The item was deleted elsewhere: the window counts as closed.
  void Release() { m_alive = false; }
  // The rectangle in canvas coordinates.
  RECT GetCanvasRect() const;
  void StoreRect();
  void OpenInnerView();
  void Reopen();
  // Height of the caption strip.
  static int CaptionHeight();
  // Where a point of the window lies: the caption, its glyphs, the frame or the view.
  enum Part { partNone, partCaption, partClose, partMinimise, partIcon, partFrame };
  Part HitPart(POINT client) const;
  RECT CloseRect() const;
  RECT MinimiseRect() const;

  BEGIN_MSG_MAP(CThemeTopWnd)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
    MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
    MESSAGE_HANDLER(WM_RBUTTONDOWN, OnRButtonDown)
    MESSAGE_HANDLER(WM_PARENTNOTIFY, OnParentNotify)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnRButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnParentNotify(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
  void Minimise();
  void ShowMenu(POINT screen);

  QelDataMan::MManagerEx* m_man;
  CThemeTopItem m_item;
  std::unique_ptr<IViewContainerItem> m_view;
  bool m_readOnly = false;
  bool m_alive = true;
  // A move (by the caption) or a resize (by the frame) in progress.
  enum Track { trackNone, trackMove, trackSize } m_track = trackNone;
  POINT m_trackFrom{};
  RECT m_trackRect{};
};

class CThemeTopView;

// The canvas: the windows of the top folder's window children.
class CThemeTopControl : public ATL::CWindowImpl<CThemeTopControl> {
 public:
  DECLARE_WND_CLASS_EX(u"Kelmir_ThemeTopControl", CS_DBLCLKS, -1)
  static constexpr UINT kMsgIconized = 1037;
  static constexpr UINT_PTR kArrangeTimer = 1;
  static constexpr COLORREF kBackground = RGB(144, 153, 174);
  static constexpr int kInset = 5;
  static constexpr UINT kMenu = 300;

  explicit CThemeTopControl(QelDataMan::MManagerEx* man);
  ~CThemeTopControl() override;

  void SetIconList(CThemeTopIconList* icons) { m_icons = icons; }
  // The top folder (id 0 or less: none) without windows yet.
  void SetTopFolder(long folderId);
  const QelDataMan::MArticleEx& GetTopFolder() const { return m_top; }
  bool HasTopFolder() const { return m_top.GetID() > 0; }
  // Whether the user may change the page (the reference right on the top folder).
  bool CanChange() const;
  const std::vector<std::unique_ptr<CThemeTopWnd>>& Windows() const { return m_windows; }

  void LoadWindows(bool refreshViews);
  void DestroyWindows();
  // Fits the bounding box of all windows into the canvas inset by 5, off the icons.
  void Arrange();
  void StorePositions();
  void SwitchFolder(long folderId);
  // The window of the child, made now.
  CThemeTopWnd* OpenWindowOf(long childId);
  // Links the article into the top folder and opens its window at the screen point;
  // viewId (not -1) sets the item's query from that view first.
  CThemeTopWnd* AddWindowAt(const QelDataMan::MArticleEx& article, POINT screen, UINT viewId);
  void Refresh(MRefreshHint* hint);
  // The layout of the windows as the user default ("Views"/"DefaultThemeTop"), and
  // back.
  void SaveDefaultLayout();
  void LoadDefaultLayout();
  // A view dropped onto the page: a hidden folder item showing it.
  CThemeTopWnd* DropView(UINT viewId, POINT screen);

  BEGIN_MSG_MAP(CThemeTopControl)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnLButtonDblClk)
    MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
    MESSAGE_HANDLER(kMsgIconized, OnIconized)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
  END_MSG_MAP()

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDblClk(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnIconized(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
  CThemeTopWnd* Append(const QelDataMan::MArticleEx& child, bool refreshView);
  void DefaultPosition(CThemeTopWnd& wnd);

  QelDataMan::MManagerEx* m_man;
  CThemeTopIconList* m_icons = nullptr;
  QelDataMan::MArticleEx m_top;
  std::vector<std::unique_ptr<CThemeTopWnd>> m_windows;
  POINT m_cascade{50, 50};
};

class CThemeTopView : public ATL::CWindowImpl<CThemeTopView>, public IViewContainerItemImpl<CThemeTopView> {
 public:
  DECLARE_WND_CLASS_EX(u"Kelmir_ThemeTopView", 0, -1)
  static constexpr UINT kMsgTitle = 1125;

  explicit CThemeTopView(QelDataMan::MManagerEx* man);
  ~CThemeTopView() override;

  void Open(const MPageParms& parms) override;
  void Refresh(MRefreshHint* hint) override;
  BOOL PreTranslateMessage(MSG* msg) override;

  CThemeTopControl& GetCanvas() { return m_canvas; }
  CThemeTopIconList& GetIcons() { return m_icons; }

  BEGIN_MSG_MAP(CThemeTopView)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
    MESSAGE_HANDLER(kMsgTitle, OnTitle)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTitle(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);

  QelDataMan::MManagerEx* m_man;
  CThemeTopControl m_canvas;
  CThemeTopIconList m_icons;
};
