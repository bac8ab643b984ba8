/*
 * Shows the categories of one type as a tree under a single top item and carries out the commands,
 * label edits and drags made on it. LoadData inserts just the top item; children are read when an
 * item is first expanded, through the notification the parent window reflects back to
 * OnReflectedNotify. Item data links tree and database: positive data is a category id, and items
 * are found again by it. Edits go to the database first and to the tree afterwards. Flat category
 * lists and the text naming an article's categories stand at the end.
 */
#include "kelmirshare/controls/trees/CategoryTree.h"

#include <algorithm>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/trees/CategoryDlgs.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/controls/trees/ShapeImageList.h"
#include "kelmirshare/controls/views/PopupMenu.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Transaction.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/shell/ShellInfo.h"

using namespace QelDataMan;

namespace Category {

namespace {
constexpr long kExpandedValue = 1;  // the category's stored expanded state
// Passed to GetCategories in place of the shown type when a category is looked up by its id.
constexpr long kAllTypes = 255;
// Not a shape to draw but the key under which GetIml files the top item's icon.
constexpr Shape kTopShape = static_cast<Shape>(-1);

void SetCursorId(LPCWSTR id) { ::SetCursor(::LoadCursorW(nullptr, id)); }
}  // namespace

MTreeCategory::~MTreeCategory() {
  // The timer is stopped only while the window still exists; a destroyed window has taken its
  // timers with it.
  if (m_dragTimer && m_hWnd) ::KillTimer(m_hWnd, kDragTimer);
}

// Loads the tree at once, so the manager must be set before this call, and the type as well if a
// second load is to be avoided. The image list is attached before the items that refer to it are
// inserted.
int MTreeCategory::SubclassWindow(HWND hwnd) {
  if (!ATL::CWindowImpl<MTreeCategory, CMyTreeViewCtrl>::SubclassWindow(hwnd)) return 0;
  Init();
  LoadData();
  return 1;
}

void MTreeCategory::Init() { SetImageList(GetIml(), TVSIL_NORMAL); }

CVariegatedShapeIml& MTreeCategory::GetIml() {
  CVariegatedShapeIml& list = GetVariegatedShapeIml();
  // The image list is shared, so the top item's icon is added once per process however many trees
  // are opened. ImageList_GetIcon hands over a new icon, which is destroyed after it has been
  // added.
  static const bool registered = [&list] {
    HICON icon = ImageList_GetIcon(KelmirGUIPrimitives::GetImlListView(), 67, 0);
    list.AddIcon(kTopShape, 0, icon);
    if (icon) ::DestroyIcon(icon);
    return true;
  }();
  (void)registered;
  return list;
}

int MTreeCategory::GetIcon(const MCategoryEx& category) { return GetIml().GetIcon(category); }

CString MTreeCategory::GetTopLevelItemCaption() const {
  return CStringResArray(m_type == ctyDocStates ? 2213 : 34237)[1];
}

// Pass reload false before the control is subclassed, as SubclassWindow loads the tree anyway.
void MTreeCategory::SetCatType(CatType type, bool reload) {
  if (type == m_type) return;
  m_type = type;
  if (reload) LoadData();
}

HTREEITEM MTreeCategory::GetCategoryTop() const { return SearchItemByData(kTopItemData, false); }

void MTreeCategory::RemoveTopItemCheck() {
  if (HTREEITEM top = GetCategoryTop()) HideCheck(top);
}

bool MTreeCategory::IsCatAdmin() const { return m_man && m_man->IsCurrRoleCatAdim(); }

// Ids below kFirstThemeCategory cannot be deleted, not even by an administrator; OnDeleteAll
// leaves them out by the same limit.
bool MTreeCategory::IsDeletable(long id) const { return id >= kFirstThemeCategory && IsCatAdmin(); }

// Finds a category by id whatever type the tree shows. It uses m_man unchecked, so a manager must
// be set.
MCategoryColPtr MTreeCategory::AllTypes() const { return m_man->GetCategories(kAllTypes); }

long MTreeCategory::SelectedCategory() const {
  HTREEITEM selected = GetSelectedItem();
  if (!selected) return 0;
  // Data that is not positive, as well as no selection, gives 0, which the commands read as no
  // category.
  long data = GetData(selected);
  return data > 0 ? data : 0;
}

void MTreeCategory::LoadData() {
  if (!m_man || !m_hWnd) return;
  // Painting is held back while the items are replaced. The old items go with their checks and
  // selection, so a caller that needs those must restore them.
  SetRedraw(false);
  DeleteAllItems();
  const int icon = GetIml().GetIconNum(kTopShape, 0);
  HTREEITEM top = InsertItemParam(GetTopLevelItemCaption(), icon, icon, TVI_ROOT, kTopItemData);
  // The flag comes before Expand because the control expands only an item it believes to have
  // children. Expanding then brings OnExpanding into play, which reads the first level.
  SetChildFlag(top, true);
  Expand(top, TVE_EXPAND);
  if (GetStyle() & TVS_CHECKBOXES) RemoveTopItemCheck();
  SetRedraw(true);
}

// Fills an item the first time it opens: the top item from the collection of the shown type, any
// other from its category's children. Later openings return at once, since the children are
// already there.
void MTreeCategory::OnExpanding(HTREEITEM item) {
  if (!m_man || IsExpandedOnce(item)) return;
  try {
    const long data = GetData(item);
    MCategoryEnumPtr children;
    if (data == kTopItemData) {
      children = m_man->GetCategories(m_type)->GetEnum();
    } else {
      MCategoryExPtr category = AllTypes()->Read(data);
      if (!category.get()) return;
      children = category->GetChildren()->GetEnum();
    }
    SetRedraw(false);
    bool any = false;
    while (children->MoveNext()) {
      InsertCategory(item, *children->GetCurrent());
      any = true;
    }
    // The item had a button on the strength of its flag; with nothing below it the button is taken
    // away.
    if (!any) SetChildFlag(item, false);
    SetRedraw(true);
  } catch (const mySTL::Error&) {
    // The error may have come between the two SetRedraw calls, and without this the tree would
    // stay frozen.
    SetRedraw(true);
  }
}

HTREEITEM MTreeCategory::InsertCategory(HTREEITEM parent, const MCategoryEx& category) {
  // A category has at most one item in the tree. One found anywhere is refreshed where it stands,
  // even under another parent; it is not moved.
  if (HTREEITEM existing = SearchItemByData(category.GetID(), false)) {
    UpdateCategory(existing, category);
    if (category.IsHasChildren()) SetChildFlag(existing, true);
    return existing;
  }
  const int icon = GetIcon(category);
  HTREEITEM item = InsertItemParam(category.GetName(), icon, icon, parent, category.GetID());
  if (item && category.IsHasChildren()) {
    SetChildFlag(item, true);
    // Expanding runs OnExpanding for the new item, which inserts its children through this method
    // again, so branches stored as open are loaded all the way down.
    if (category.GetValueB(kExpandedValue)) Expand(item, TVE_EXPAND);
  }
  return item;
}

HTREEITEM MTreeCategory::InsertCategory(long id) {
  try {
    MCategoryExPtr category = AllTypes()->Read(id);
    if (!category.get()) return nullptr;
    HTREEITEM parent = category->GetParentID() > 0 ? SearchItemByData(category->GetParentID(), false) : GetCategoryTop();
    if (!parent) return nullptr;
    SetChildFlag(parent, true);
    // An opened parent takes the new item directly. One never opened is expanded instead, which
    // reads all its children, the new one among them, and the item is then looked up. Inserting it
    // directly there would leave it without its siblings until the first expansion.
    if (IsExpandedOnce(parent)) return InsertCategory(parent, *category);
    Expand(parent, TVE_EXPAND);
    return SearchItemByData(id, false, parent);
  } catch (const mySTL::Error&) {
    return nullptr;
  }
}

// Both image indexes are set because the tree view keeps a separate one for the selected state;
// the same icon in both keeps it from changing with the selection.
void MTreeCategory::UpdateCategory(HTREEITEM item, const MCategoryEx& category) {
  try {
    const int icon = GetIcon(category);
    SetItemText(item, category.GetName());
    TVITEMW tv{};
    tv.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    tv.hItem = item;
    tv.iImage = icon;
    tv.iSelectedImage = icon;
    SetItem(&tv);
  } catch (const mySTL::Error&) {
    LogCaughtError("category tree: showing a category");
  }
}

// Null means that the tree does not show the category or that it could not be read; the item then
// stays as it was.
HTREEITEM MTreeCategory::UpdateCategory(long id) {
  HTREEITEM item = SearchItemByData(id, false);
  if (!item) return nullptr;
  try {
    MCategoryExPtr category = AllTypes()->Read(id);
    if (!category.get()) return nullptr;
    UpdateCategory(item, *category);
    return item;
  } catch (const mySTL::Error&) {
    return nullptr;
  }
}

// Takes away the tree item alone; the stored category is not touched.
void MTreeCategory::DeleteCategory(long id) {
  if (HTREEITEM item = SearchItemByData(id, false)) CMyTreeViewCtrl::DeleteItem(item);
}

void MTreeCategory::LoadCategories(const MArticleEx& article) {
  SetRedraw(false);
  try {
    MCategoryEnumPtr categories = article.GetCategories(m_type)->GetEnum();
    while (categories->MoveNext()) {
      if (HTREEITEM item = SearchItemByData(categories->GetCurrent()->GetID(), true)) {
        SetStateImage(item, 2);
        // Selecting an item opens its collapsed parents, so the marked categories come into view.
        // The selection ends on the top item below, which also scrolls the tree back to its start.
        SelectItem(item);
      }
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("category tree: marking the article's categories");
  }
  if (HTREEITEM top = GetCategoryTop()) {
    SelectItem(top);
    EnsureVisible(top);
  }
  SetRedraw(true);
}

// Applies only the difference between the checks and the article's present categories. With 2, 5
// and 9 checked and 5 and 7 assigned, 5 is struck from the list, 7 is removed, and 2 and 9 are
// added.
bool MTreeCategory::StoreCategories(const MArticleEx& article) {
  std::vector<long> checked;
  GetChecks(checked);
  // lower_bound needs a sorted list, and erasing an entry keeps the order.
  std::sort(checked.begin(), checked.end());
  try {
    MCategoryColPtr assigned = article.GetCategories(m_type);
    std::vector<long> current;
    MCategoryEnumPtr categories = assigned->GetEnum();
    while (categories->MoveNext()) current.push_back(categories->GetCurrent()->GetID());
    // Walks a copy of the ids, because Remove changes the collection they were read from.
    for (long id : current) {
      auto it = std::lower_bound(checked.begin(), checked.end(), id);
      if (it != checked.end() && *it == id)
        checked.erase(it);
      else
        assigned->Remove(id);
    }
    for (long id : checked) assigned->Add(id);
    return true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

bool MTreeCategory::IsCanDrop(HTREEITEM target) const {
  if (!m_dragItem || !target) return false;
  // Dropping an item on itself or below itself would cut its branch off in a loop. With B under A
  // and C under B, A cannot go to B, and B cannot go to A because it is there already, but C can
  // go to A.
  if (target == m_dragItem || IsChild(m_dragItem, target)) return false;
  return target != GetParentItem(m_dragItem);
}

// ---------------------------------------------------------------- commands

LRESULT MTreeCategory::OnNew(WORD, WORD, HWND, BOOL&) {
  if (!m_man || !IsCatAdmin()) return 0;
  try {
    HTREEITEM parent = GetSelectedItem();
    if (!parent) parent = GetCategoryTop();
    MCategoryEx category;
    m_man->GetCategories(m_type)->New(category);
    // Under a selected category the new one becomes its child; with the top item as parent no
    // parent id is set.
    if (parent && GetData(parent) > 0) category.SetParentID(GetData(parent));
    if (ShowCategoryProp(category, *m_man, m_hWnd)) InsertCategory(category.GetID());
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
  return 0;
}

LRESULT MTreeCategory::OnDelete(WORD, WORD, HWND, BOOL&) {
  const long id = SelectedCategory();
  if (!m_man || !IsDeletable(id)) return 0;
  // The item is taken before the question is asked, and it leaves the tree only after the database
  // has removed the category, so a refusal keeps it on show.
  HTREEITEM item = GetSelectedItem();
  if (ShowQuestion(1508) != IDYES) return 0;
  try {
    m_man->GetCategories(m_type)->Remove(id);
    SendRefreshHint(MRefreshHint::Deleted, id, entCategory, m_hWnd);
    CMyTreeViewCtrl::DeleteItem(item);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
  return 0;
}

// Offered for the generic type alone; OnContextMenu drops the command for the others, and the test
// here also covers the accelerator.
LRESULT MTreeCategory::OnDeleteAll(WORD, WORD, HWND, BOOL&) {
  if (!m_man || !IsCatAdmin() || m_type != ctyGeneric) return 0;
  if (ShowQuestion(1574) != IDYES) return 0;
  HCURSOR old = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
  try {
    MCategoryColPtr col = m_man->GetCategories(m_type);
    std::vector<long> ids;
    MCategoryEnumPtr categories = col->GetEnum();
    while (categories->MoveNext()) ids.push_back(categories->GetCurrent()->GetID());
    // All or none: a category the database refuses to delete leaves every one in place.
    MTransaction transaction(m_man);
    // A throw leaves the try block before Commit, and the transaction object is destroyed before
    // the error box opens, so the database does not wait for the user.
    for (long id : ids)
      if (id >= kFirstThemeCategory) col->Remove(id);
    transaction.Commit();
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
  // Runs after success and failure alike, so that the tree again shows what the database holds.
  LoadData();
  ::SetCursor(old);
  return 0;
}

LRESULT MTreeCategory::OnProperties(WORD, WORD, HWND, BOOL&) {
  const long id = SelectedCategory();
  if (!m_man || id <= 0) return 0;
  HTREEITEM item = GetSelectedItem();
  try {
    MCategoryExPtr category = AllTypes()->Read(id);
    // The dialog updates the category object it was given, so the item can be refreshed without
    // reading it again.
    if (category.get() && ShowCategoryProp(*category, *m_man, m_hWnd)) UpdateCategory(item, *category);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
  return 0;
}

// Grays what the handlers would refuse. They repeat the tests themselves, because accelerators and
// double clicks reach them without the menu.
LRESULT MTreeCategory::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&) {
  CPopupMenu menu(kMenu);
  if (!menu.GetPopup()) return 0;
  const long selected = SelectedCategory();
  const bool admin = IsCatAdmin();
  ::EnableMenuItem(menu, kCmdNew, MF_BYCOMMAND | (admin ? MF_ENABLED : MF_GRAYED));
  ::EnableMenuItem(menu, kCmdProperties, MF_BYCOMMAND | (selected > 0 ? MF_ENABLED : MF_GRAYED));
  ::EnableMenuItem(menu, kCmdDelete, MF_BYCOMMAND | (selected > 0 && IsDeletable(selected) ? MF_ENABLED : MF_GRAYED));
  if (!admin || m_type != ctyGeneric) ::DeleteMenu(menu, kCmdDeleteAll, MF_BYCOMMAND);
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // TPM_RETURNCMD makes Track return the chosen id, or 0 for a dismissed menu. The command is then
  // sent to the tree itself and takes the same way as one from the keyboard.
  UINT command = static_cast<UINT>(menu.Track(TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, m_hWnd));
  if (command) SendMessage(WM_COMMAND, MAKEWPARAM(command, 0), 0);
  return 0;
}

void MTreeCategory::OnRightClick() {
  // The pointer's place on the screen: where the click was.
  POINT pt{};
  ::GetCursorPos(&pt);
  const LPARAM pos = MAKELPARAM(pt.x, pt.y);
  HTREEITEM hit = HitTest(pt);
  HTREEITEM selected = GetSelectedItem();
  // The item's data is remembered as well as its handle, since a menu command may delete or reload
  // items and leave the handle stale.
  const long remembered = selected ? GetData(selected) : 0;
  // The clicked item is selected while the menu is open so that the commands act on it. A click on
  // empty space clears the selection, and New then creates below the top item. The earlier
  // selection returns afterwards if its item is still there.
  SelectItemNoNotify(hit);
  SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_hWnd), pos);
  if (selected)
    if (HTREEITEM again = SearchItemByData(remembered, false)) SelectItemNoNotify(again);
}

LRESULT MTreeCategory::OnLButtonDblClk(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&) {
  // The control handles the double click first; then an item opens its properties and empty space
  // starts a new category.
  LRESULT result = DefWindowProc(msg, wParam, lParam);
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ::ClientToScreen(m_hWnd, &pt);
  BOOL handled = TRUE;
  if (HitTest(pt))
    OnProperties(0, kCmdProperties, nullptr, handled);
  else
    OnNew(0, kCmdNew, nullptr, handled);
  return result;
}

// FALSE makes the control put the old text back, so a new name stays on show only once Update has
// stored it.
BOOL MTreeCategory::OnEndLabelEdit(NMTVDISPINFOW& info) {
  if (!info.item.pszText) return TRUE;  // cancelled: nothing changes
  if (!IsCatAdmin()) return FALSE;
  CString name(info.item.pszText);
  name.Trim();
  if (name.IsEmpty()) {
    ShowInfo(m_hWnd, 1014);
    return FALSE;
  }
  try {
    MCategoryExPtr category = AllTypes()->Read(GetData(info.item.hItem));
    if (!category.get()) return FALSE;
    category->SetName(name);
    category->Update();
    return TRUE;
  } catch (const mySTL::Error&) {
    return FALSE;
  }
}

void MTreeCategory::OnExpanded(HTREEITEM item) {
  const long data = GetData(item);
  if (data <= 0 || !m_man) return;
  try {
    MCategoryExPtr category = AllTypes()->Read(data);
    // Keeps whether the item is now open; InsertCategory reads the value to open the branch again
    // on the next load.
    if (category.get()) category->SetValueB(kExpandedValue, (GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0);
  } catch (const mySTL::Error&) {
    LogCaughtError("category tree: keeping a folder's expanded state");
  }
}

LRESULT MTreeCategory::OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  switch (header->code) {
    case TVN_ITEMEXPANDINGW:
      OnExpanding(reinterpret_cast<NMTREEVIEWW*>(lParam)->itemNew.hItem);
      // FALSE lets the expansion go ahead; the children have just been inserted.
      return FALSE;
    case TVN_ITEMEXPANDEDW:
      OnExpanded(reinterpret_cast<NMTREEVIEWW*>(lParam)->itemNew.hItem);
      return 0;
    case NM_RCLICK:
      OnRightClick();
      return TRUE;
    case TVN_BEGINLABELEDITW: {
      auto* info = reinterpret_cast<NMTVDISPINFOW*>(lParam);
      // TRUE refuses: the top item never, and categories only for administrators.
      return GetData(info->item.hItem) == kTopItemData || !IsCatAdmin();
    }
    case TVN_ENDLABELEDITW:
      return OnEndLabelEdit(*reinterpret_cast<NMTVDISPINFOW*>(lParam));
    case TVN_BEGINDRAGW: {
      HTREEITEM item = reinterpret_cast<NMTREEVIEWW*>(lParam)->itemNew.hItem;
      // Only an administrator can start a drag, and only with a category, so the top item stays in
      // place.
      if (IsCatAdmin() && item && GetData(item) > 0) BeginDrag(item);
      return 0;
    }
    default:
      handled = FALSE;
      return 0;
  }
}

// ---------------------------------------------------------------- drag and drop

void MTreeCategory::BeginDrag(HTREEITEM item) {
  // A set m_dragItem is what marks a drag for the mouse handlers. The capture brings them the
  // moves and the button release even outside the window.
  m_dragItem = item;
  SetCursorId(IDC_NO);
  ::SetCapture(m_hWnd);
}

void MTreeCategory::StopDragTimer() {
  if (m_dragTimer) ::KillTimer(m_hWnd, kDragTimer);
  m_dragTimer = 0;
}

LRESULT MTreeCategory::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  if (!m_dragItem) {
    handled = FALSE;
    return 0;
  }
  // With the mouse captured, coordinates left of or above the window are negative, so they must be
  // read as signed values.
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ::ClientToScreen(m_hWnd, &pt);
  HTREEITEM target = HitTest(pt);
  SelectDropTarget(target);
  SetCursorId(IsCanDrop(target) ? IDC_ARROW : IDC_NO);
  if (target && !(GetItemState(target, TVIS_EXPANDED) & TVIS_EXPANDED)) {
    // A running timer is not restarted when the pointer moves on to another collapsed item, so
    // OnTimer may come less than a second after the pointer reached that one. An expanded item or
    // empty space stops it.
    if (!m_dragTimer) m_dragTimer = ::SetTimer(m_hWnd, kDragTimer, 1000, nullptr);
  } else {
    StopDragTimer();
  }
  return 0;
}

LRESULT MTreeCategory::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam != kDragTimer) {
    handled = FALSE;
    return 0;
  }
  // Stopped first, so that each wait opens one item at most. The item is the one under the pointer
  // now, not the one that started the timer.
  StopDragTimer();
  POINT pt{};
  ::GetCursorPos(&pt);
  if (HTREEITEM target = HitTest(pt)) Expand(target, TVE_EXPAND);
  return 0;
}

LRESULT MTreeCategory::OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  if (!m_dragItem) {
    handled = FALSE;
    return 0;
  }
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ::ClientToScreen(m_hWnd, &pt);
  // A release over empty space passes null, which moves nothing but still ends the drag.
  DropOn(HitTest(pt));
  return 0;
}

bool MTreeCategory::DropOn(HTREEITEM target) {
  // The highlight, timer and capture are given up before any database work, because the error box
  // below could not be used properly with the mouse still captured.
  SelectDropTarget(nullptr);
  StopDragTimer();
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  SetCursorId(IDC_CROSS);
  bool moved = false;
  if (IsCanDrop(target) && IsCatAdmin()) {
    try {
      MCategoryExPtr category = AllTypes()->Read(GetData(m_dragItem));
      if (category.get()) {
        const long data = GetData(target);
        // Parent id 0 makes a top-level category, which is what a drop on the top item means; a
        // drop on category 12 stores 12.
        category->SetParentID(data > 0 ? data : 0);
        category->Update();
        // The item moves after Update has succeeded, so a refused change leaves the tree as it
        // was.
        MoveItem(m_dragItem, target);
        moved = true;
      }
    } catch (const mySTL::Error&) {
      ShowCaughtError();
    }
  }
  // Cleared last, because IsCanDrop and the move both work on it.
  m_dragItem = nullptr;
  return moved;
}

// ---------------------------------------------------------------- flat copies

CCategoryInitData::CCategoryInitData(const MCategoryEx& category)
    : m_category(std::make_unique<MCategoryEx>(category)), m_id(category.GetID()), m_parent(category.GetParentID()) {}

// Copying hands the category over instead of duplicating it. The source keeps its id and parent
// id, but its GetCatPtr and GetName throw from then on, so copying an element out of a list
// empties that element.
CCategoryInitData::CCategoryInitData(const CCategoryInitData& other)
    : m_category(std::move(other.m_category)), m_id(other.m_id), m_parent(other.m_parent) {}

// Takes the category from the other object just as the copy constructor does, and releases the one
// held before.
CCategoryInitData& CCategoryInitData::operator=(const CCategoryInitData& other) {
  if (this != &other) {
    m_category = std::move(other.m_category);
    m_id = other.m_id;
    m_parent = other.m_parent;
  }
  return *this;
}

const MCategoryEx& CCategoryInitData::GetCatPtr() const {
  if (!m_category) throw mySTL::Error(0, CString(u"This object is not initialized (auto_ptr)."));
  return *m_category;
}

const CString& CCategoryInitData::GetName() const { return GetCatPtr().GetName(); }

// An error is logged and the list keeps the categories read up to then, so a short list is no
// proof that there are no more.
CCategoryInitDatas::CCategoryInitDatas(const MManagerEx& man, long type) {
  try {
    MCategoryEnumPtr categories = man.GetCategories(type)->GetEnum();
    while (categories->MoveNext()) push_back(CCategoryInitData(*categories->GetCurrent()));
  } catch (const mySTL::Error&) {
    LogCaughtError("categories: reading the list");
  }
}

// An unknown id gives end(), unlike GetNextItem, which reports the end with a default iterator.
CCategoryInitDatas::const_iterator CCategoryInitDatas::FindByID(long id) const {
  return std::find_if(begin(), end(), [id](const CCategoryInitData& d) { return d.GetID() == id; });
}

// Steps through the children of one parent in list order; a default iterator starts the walk and
// is also returned when it is over. With the parent ids 0, 5, 0 and parentId 0 the calls give the
// first element, the third and then the default iterator. Passing end() as previous is not
// allowed, as it would be advanced.
CCategoryInitDatas::const_iterator CCategoryInitDatas::GetNextItem(const_iterator previous, long parentId) const {
  const_iterator it = previous == const_iterator() ? begin() : std::next(previous);
  for (; it != end(); ++it)
    if (it->GetParentID() == parentId) return it;
  return const_iterator();
}

// Categories without a name are skipped so that no empty part appears between two separators.
// After an error the names gathered so far are returned.
CString GetCategoriesText(MArticleEx article, CatType type) {
  CComaSepStr list(CString(u", "), false);
  try {
    MCategoryEnumPtr categories = article.GetCategories(type)->GetEnum();
    while (categories->MoveNext()) {
      const CString& name = categories->GetCurrent()->GetName();
      if (!name.IsEmpty()) list.Add(name);
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("categories: naming the article's categories");
  }
  return list;
}

}  // namespace Category
