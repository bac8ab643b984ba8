// The category tree (Category::MTreeCategory): the categories of one type under one
// top item (item data -10), loaded branch by branch as items expand, with the commands
// new (32796), delete (32798), delete all (34314) and properties (32804), renaming in
// place, moving by drag and drop and, with TVS_CHECKBOXES, an article's assignments.
//
// Who may change what: creating, deleting, moving and renaming need a role that may
// administer categories (IsCatAdmin); deleting never reaches the built-in categories
// (ids below 1000, shared by every theme), and "delete all" removes only the current
// theme's own generic categories. The owner reflects the tree's notifications.
//
// Also here: CCategoryInitDatas, a flat copy of the categories of a type with their
// parent links, and GetCategoriesText, an article's categories as one line.
#pragma once

#include <memory>
#include <vector>

#include "kelmirshare/controls/trees/TreeViewCtrl.h"
#include "kelmirshare/datamanager/Category.h"
#include "platform/atl/AtlWin.h"

namespace QelDataMan {
class MManagerEx;
class MArticleEx;
}  // namespace QelDataMan

class CVariegatedShapeIml;

namespace Category {

// Built-in categories have ids below this; they belong to every theme.
constexpr long kFirstThemeCategory = 1000;
constexpr long kTopItemData = -10;

class MTreeCategory : public ATL::CWindowImpl<MTreeCategory, CMyTreeViewCtrl> {
 public:
  enum : UINT {
    kCmdNew = 32796,
    kCmdDelete = 32798,
    kCmdDeleteAll = 34314,
    kCmdProperties = 32804,
    kMenu = 373,
    kDragTimer = 100,
  };
  DECLARE_WND_SUPERCLASS(u"KelCategoryTree", WC_TREEVIEWW)

  explicit MTreeCategory(QelDataMan::MManagerEx* man) : m_man(man) {}
  MTreeCategory(const MTreeCategory& other) : ATL::CWindowImpl<MTreeCategory, CMyTreeViewCtrl>(), m_man(other.m_man), m_type(other.m_type) {}
  ~MTreeCategory() override;

  static DWORD GetWndStyle(DWORD style) { return style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN; }

  // Takes over a dialog's tree control, gives it the shape images and loads it; 0 when
  // subclassing fails.
  int SubclassWindow(HWND hwnd);
  void Init();
  virtual void SelectItemNoNotify(HTREEITEM item) { SelectItem(item); }

  void SetCatType(QelDataMan::CatType type, bool reload);
  QelDataMan::CatType GetCatType() const { return m_type; }
  void LoadData();
  void LoadCategories(const QelDataMan::MArticleEx& article);
  // Makes the article's assignments of the tree's type those of the checked items;
  // nothing is written when they already are. An error is shown: false.
  bool StoreCategories(const QelDataMan::MArticleEx& article);
  HTREEITEM GetCategoryTop() const;
  void RemoveTopItemCheck();
  CString GetTopLevelItemCaption() const;
  static CVariegatedShapeIml& GetIml();
  static int GetIcon(const QelDataMan::MCategoryEx& category);

  HTREEITEM InsertCategory(HTREEITEM parent, const QelDataMan::MCategoryEx& category);
  HTREEITEM InsertCategory(long id);
  void UpdateCategory(HTREEITEM item, const QelDataMan::MCategoryEx& category);
  HTREEITEM UpdateCategory(long id);
  void DeleteCategory(long id);
  bool IsCatAdmin() const;
  // Whether the dragged category may be dropped on the target.
  bool IsCanDrop(HTREEITEM target) const;
  // Whether the category may be deleted: a theme's own category and an administrator.
  bool IsDeletable(long id) const;
  bool IsDragging() const { return m_dragItem != nullptr; }

  BEGIN_MSG_MAP(MTreeCategory)
    COMMAND_ID_HANDLER(kCmdNew, OnNew)
    COMMAND_ID_HANDLER(kCmdDelete, OnDelete)
    COMMAND_ID_HANDLER(kCmdDeleteAll, OnDeleteAll)
    COMMAND_ID_HANDLER(kCmdProperties, OnProperties)
    MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
    MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnLButtonDblClk)
    MESSAGE_HANDLER(OCM__BASE + WM_NOTIFY, OnReflectedNotify)
    DEFAULT_REFLECTION_HANDLER()
  END_MSG_MAP()

  // The drag, as the reflected TVN_BEGINDRAGW and the mouse messages run it; public so
  // that an owner without a pointer device can drive it.
  void BeginDrag(HTREEITEM item);
  // Ends a running drag over the target: stores the new parent when it may be dropped
  // there; true when the category moved.
  bool DropOn(HTREEITEM target);

 protected:
  QelDataMan::MManagerEx* m_man;  // not owned
  QelDataMan::CatType m_type = QelDataMan::ctyGeneric;
  HTREEITEM m_dragItem = nullptr;
  UINT_PTR m_dragTimer = 0;

 private:
  LRESULT OnNew(WORD, WORD, HWND, BOOL&);
  LRESULT OnDelete(WORD, WORD, HWND, BOOL&);
  LRESULT OnDeleteAll(WORD, WORD, HWND, BOOL&);
  LRESULT OnProperties(WORD, WORD, HWND, BOOL&);
  LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDblClk(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnReflectedNotify(UINT, WPARAM, LPARAM, BOOL&);
  void OnExpanding(HTREEITEM item);
  void OnExpanded(HTREEITEM item);
  void OnRightClick();
  BOOL OnEndLabelEdit(NMTVDISPINFOW& info);
  void StopDragTimer();
  QelDataMan::MCategoryColPtr AllTypes() const;
  long SelectedCategory() const;
};

// One category of a flat copy, owning its copy (moves on copy, as an owning pointer).
class CCategoryInitData {
 public:
  CCategoryInitData() = default;
  explicit CCategoryInitData(const QelDataMan::MCategoryEx& category);
  CCategoryInitData(const CCategoryInitData& other);
  CCategoryInitData& operator=(const CCategoryInitData& other);
  virtual ~CCategoryInitData() = default;

  long GetID() const { return m_id; }
  long GetParentID() const { return m_parent; }
  // Throw mySTL::Error when the record holds no category.
  const CString& GetName() const;
  const QelDataMan::MCategoryEx& GetCatPtr() const;
  const QelDataMan::MCategoryEx* operator->() const { return &GetCatPtr(); }

 private:
  mutable std::unique_ptr<QelDataMan::MCategoryEx> m_category;
  long m_id = 0;
  long m_parent = -1;
};

class CCategoryInitDatas : public std::vector<CCategoryInitData> {
 public:
  // The categories of the type's collection (top level, or all levels with
  // ctyAllLevels); an error ends the list early.
  CCategoryInitDatas(const QelDataMan::MManagerEx& man, long type);
  const_iterator FindByID(long id) const;
  // The first record after previous (from the start for a null iterator) whose parent
  // is parentId; a null iterator when none.
  const_iterator GetNextItem(const_iterator previous, long parentId) const;
};

// The names of the article's categories of the type, ordered by name, joined by ", ".
CString GetCategoriesText(QelDataMan::MArticleEx article, QelDataMan::CatType type);

}  // namespace Category
