// The narrow tree beside the main view that shows where one article stands: every
// chain of parents from the top of the theme down to the article, the article
// highlighted, and below it, when expanded, its related articles and its categories
// under their parent categories. The host derives, implements OnSelect and tells the
// tree which article to show (Show); the tree rebuilds itself 1500 ms later.
//
// Parent chains are cut at 14 levels, never enter an article already on the chain
// being built (a parent cycle made by a sync or an old move), and a refill stops
// after kMaxNodes nodes, so several parents per level cannot multiply without end.
#pragma once

#include <map>

#include "kelmirshare/controls/trees/TreeViewCtrl.h"
#include "platform/atl/AtlWin.h"

class CPopupMenu;
namespace QelDataMan {
class MManagerEx;
class MArticleEx;
class MCategoryEx;
}  // namespace QelDataMan

class MTreeContextImpl : public ATL::CWindowImpl<MTreeContextImpl, CMyTreeViewCtrl> {
 public:
  DECLARE_WND_SUPERCLASS(nullptr, WC_TREEVIEWW)
  enum ArtType : long { atNone = 0, atShortCut = 1, atRootShortCut = 2, atDeleted = 3 };
  enum InsertItemType : long { iitCollapsed = 0, iitExpanded = 1, iitSkipDeletedAlone = 2, iitLeaf = 3 };
  enum : UINT { kFillTimer = 10, kSelectTimer = 11, kDelay = 1500 };
  enum : UINT { ID_OPEN = 32835, ID_PROPERTIES = 32804 };
  static constexpr int kMaxDepth = 14;
  static constexpr long kMaxNodes = 5000;
  static constexpr COLORREF kShownBackground = 0x6ED2FF;

  explicit MTreeContextImpl(const QelDataMan::MManagerEx& man);
  ~MTreeContextImpl() override;
  MTreeContextImpl(const MTreeContextImpl&) = delete;
  MTreeContextImpl& operator=(const MTreeContextImpl&) = delete;

  static DWORD GetWndStyle(DWORD style) { return style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN; }

  // Shows the article (0: none) after the delay, only while the tree is visible.
  void Show(long id);
  long GetShownID() const { return m_shown; }
  void SetContextMenuID(UINT id) { m_menuId = id; }
  long GetContextMnuItemID() const;
  int IsChild(HWND hwnd) const { return ::IsChild(m_hWnd, hwnd); }
  bool IsVisible() const;
  int PreTranslateMessage(MSG*) { return 0; }
  ArtType GetArtType(long id) const;
  bool IsShortCut(long id) const { return GetArtType(id) == atShortCut; }
  bool IsRootShortCut(long id) const { return GetArtType(id) == atRootShortCut; }
  bool IsDeleted(long id) const { return GetArtType(id) == atDeleted; }
  // Rebuilds the tree now (what the refill timer does).
  void FillTree();

  BEGIN_MSG_MAP(MTreeContextImpl)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
    MESSAGE_HANDLER(OCM__BASE + WM_NOTIFY, OnReflectedNotify)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    DEFAULT_REFLECTION_HANDLER()
  END_MSG_MAP()

 protected:
  virtual void OnContextMenuInit(CPopupMenu& menu, long id) const;
  virtual void OnOpen(long) {}
  virtual void OnProperties(long) {}
  virtual void OnSharing(long, WORD) {}
  virtual void OnSelect(long id) = 0;

  void InsertItemsUp(long id, std::vector<HTREEITEM>& nodes, int depth);
  HTREEITEM InsertItem(QelDataMan::MArticleEx& article, HTREEITEM parent, long type);
  void InsertShortcutRoot(QelDataMan::MArticleEx& article, HTREEITEM parent);
  bool AddCategories(QelDataMan::MArticleEx& article, HTREEITEM node);
  HTREEITEM AddCategoryParents(const QelDataMan::MCategoryEx& category, HTREEITEM node, int depth);
  HTREEITEM InsertCategory(const QelDataMan::MCategoryEx& category, HTREEITEM parent);
  // The selected node's data when it stands for an article that is not deleted, else 0.
  long ActionableSelection() const;

 private:
  class CTimer {
   public:
    CTimer(HWND& window, UINT id) : m_window(window), m_id(id) {}
    void Start() {
      Stop();
      m_handle = ::SetTimer(m_window, m_id, kDelay, nullptr);
    }
    void Stop() {
      if (m_handle) ::KillTimer(m_window, m_id);
      m_handle = 0;
    }
    bool IsRunning() const { return m_handle != 0; }

   private:
    HWND& m_window;
    UINT m_id;
    UINT_PTR m_handle = 0;
  };

  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnReflectedNotify(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCustomDraw(NMTVCUSTOMDRAW& cd);
  LRESULT OnExpanding(NMTREEVIEWW& tv);
  void CleanTimers();

  const QelDataMan::MManagerEx& m_man;
  long m_shown = 0;
  CTimer m_fillTimer;
  CTimer m_selectTimer;
  UINT m_menuId = 0;
  std::map<long, ArtType> m_kinds;
  std::vector<long> m_path;
  long m_nodes = 0;
};
