/*
 * Runs the category dialogs and implements the category combo box and the keyword path picker. The
 * two tree dialogs share a CRTP base that owns an MTreeCategory and reflects the tree's
 * notifications back to it; each of them subclasses the control in WM_INITDIALOG, which also loads
 * it. Messages go through the derived class's map first, so a handler that leaves handled FALSE
 * lets the sizing and help code see them too. The assignment and property dialogs store on OK and
 * then send a refresh hint. The combo box writes through an article's category collection, while
 * the picker works on tree items alone.
 */
#include "kelmirshare/controls/trees/CategoryDlgs.h"

#include <algorithm>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/Validators.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/controls/trees/ShapeImageList.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "platform/shell/ShellInfo.h"

using namespace QelDataMan;

namespace Category {

namespace {

constexpr int kTree = 1245;
constexpr int kTypeCombo = 1139;
constexpr int kClearLink = 1200;
constexpr int kName = 1003;
constexpr int kColor = 1300;
constexpr int kShape = 1301;

// An image below 0 leaves the image flags out of the mask, so the entry shows text alone. Item -1
// appends, so the entries keep the order of the calls, which RefillShapes relies on when it
// carries an index over.
void AddExItem(HWND combo, const CString& text, int image, LPARAM data) {
  COMBOBOXEXITEMW item{};
  item.mask = CBEIF_TEXT | CBEIF_LPARAM | (image >= 0 ? CBEIF_IMAGE | CBEIF_SELECTEDIMAGE : 0);
  item.iItem = -1;
  item.pszText = const_cast<LPWSTR>(static_cast<LPCWSTR>(text));
  item.iImage = image;
  item.iSelectedImage = image;
  item.lParam = data;
  ::SendMessageW(combo, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

// The two tree dialogs: the tree on 1245 anchored to every edge, the buttons to the
// top-right corner, the size kept between openings.
template <class T>
class CCategoryTreeDlg : public KelmirHelp::MDialogQelHelpImpl<T>, public WTL::CDlgSizableMinLimit<T> {
 public:
  // The tree gets its manager here, before there is a window, because subclassing the control
  // starts loading at once and loads nothing without a manager.
  explicit CCategoryTreeDlg(MManagerEx& man) : m_tree(&man) {}

  // Reflection stands last: what the sizing, help and button handlers leave alone goes back to the
  // control that sent it. MTreeCategory::OnReflectedNotify depends on this, and without it the
  // tree would never load children on expanding.
  BEGIN_MSG_MAP(CCategoryTreeDlg)
    CHAIN_MSG_MAP(WTL::CDlgSizableMinLimit<T>)
    CHAIN_MSG_MAP(KelmirHelp::MDialogQelHelpImpl<T>)
    COMMAND_ID_HANDLER(IDOK, OnEnd)
    COMMAND_ID_HANDLER(IDCANCEL, OnEnd)
    KEL_ATL_RUN(this->ReflectNotifications(uMsg, wParam, lParam, bHandled))
  END_MSG_MAP()

  void DlgSzMinLInitResize() {
    T* self = static_cast<T*>(this);
    this->Initialize(self->m_hWnd, 0, 0);
    this->AnchorControl(CUILayout::TOP_LEFT, CUILayout::BOTTOM_RIGHT, kTree);
    // The derived dialog lists its own buttons, found through the static cast without a virtual
    // call. A new button that should follow the right edge has to be added to that list.
    for (int id : self->TopRightControls()) this->AnchorControl(CUILayout::TOP_RIGHT, CUILayout::TOP_RIGHT, id);
  }
  // The button's id becomes the result of DoModal. A derived map that handles the id first, as the
  // assignment dialog does with IDOK, keeps it from arriving here.
  LRESULT OnEnd(WORD, WORD id, HWND, BOOL&) {
    this->EndDialog(id);
    return 0;
  }
  MTreeCategory m_tree;
};

// The tree's commands change the stored categories at once, so this dialog has nothing to store
// when it closes and its result is not used.
class CCategoryDlg : public CCategoryTreeDlg<CCategoryDlg> {
 public:
  static constexpr UINT IDD = 372;
  using CCategoryTreeDlg::CCategoryTreeDlg;

  // The combo box handler must stand before the general WM_COMMAND handler, and that one before
  // the chain. OnTreeCommand leaves handled FALSE for what is not the tree's, so IDOK and IDCANCEL
  // still reach the base.
  BEGIN_MSG_MAP(CCategoryDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    COMMAND_HANDLER(kTypeCombo, CBN_SELCHANGE, OnTypeChange)
    MESSAGE_HANDLER(WM_COMMAND, OnTreeCommand)
    CHAIN_MSG_MAP(CCategoryTreeDlg<CCategoryDlg>)
  END_MSG_MAP()

  std::vector<int> TopRightControls() const { return {IDOK}; }

  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
    MComboBox types(GetDlgItem(kTypeCombo));
    CStringResArray names(2213);
    // The entry's data is its index, and OnTypeChange casts that number straight to a CatType. The
    // order of the strings must therefore follow the values 0, 1 and 2 of the enum.
    for (int i = 0; i < 3; ++i) types.AddString(names[static_cast<size_t>(i)], static_cast<DWORD>(i));
    types.SetCurSelByData(0);
    handled = FALSE;  // the layout and the stored size come next
    m_tree.SubclassWindow(GetDlgItem(kTree));
    // The table's keys act on the tree while the dialog is open.
    m_accel = ::LoadAcceleratorsW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(407));
    // The hook is installed only when the table was loaded, and m_accel then tells OnDestroy that
    // there is a hook to remove.
    if (m_accel) InstallDlgKeysHook(m_hWnd, m_accel);
    return TRUE;
  }
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
    if (m_accel) RemoveDlgKeysHook();
    m_accel = nullptr;
    handled = FALSE;  // the size is stored too
    return 0;
  }
  HACCEL m_accel = nullptr;
  // Passing true reloads the tree at once; choosing the type already shown changes nothing, since
  // SetCatType returns early.
  LRESULT OnTypeChange(WORD, WORD, HWND, BOOL&) {
    m_tree.SetCatType(static_cast<CatType>(MComboBox(GetDlgItem(kTypeCombo)).GetCurSelData()), true);
    return 0;
  }
  // Commands while the focus is in the tree (or its label edit) go to the tree first.
  LRESULT OnTreeCommand(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) {
    HWND focus = ::GetFocus();
    const UINT id = LOWORD(wParam);
    // lParam is 0 for commands from menus and accelerators and holds a window handle for a
    // control's notification, so button clicks are never diverted to the tree.
    if (lParam == 0 && focus && (focus == m_tree.m_hWnd || ::IsChild(m_tree.m_hWnd, focus)) &&
        (id == MTreeCategory::kCmdNew || id == MTreeCategory::kCmdDelete || id == MTreeCategory::kCmdDeleteAll ||
         id == MTreeCategory::kCmdProperties))
      return m_tree.SendMessage(msg, wParam, lParam);
    handled = FALSE;
    return 0;
  }
};

class CCategoryAssignDlg : public CCategoryTreeDlg<CCategoryAssignDlg> {
 public:
  static constexpr UINT IDD = 1080;
  CCategoryAssignDlg(MArticleEx& article, MManagerEx& man, CatType type)
      : CCategoryTreeDlg(man), m_article(article), m_type(type) {}

  // IDOK is taken here, ahead of the base's OnEnd, because storing may fail and must then keep the
  // dialog open. IDCANCEL has no entry and falls through to the base.
  BEGIN_MSG_MAP(CCategoryAssignDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_HANDLER(kClearLink, 0, OnClear)
    CHAIN_MSG_MAP(CCategoryTreeDlg<CCategoryAssignDlg>)
  END_MSG_MAP()

  std::vector<int> TopRightControls() const { return {IDOK, IDCANCEL, IDHELP, kClearLink}; }

  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
    m_readOnly = OpenedThemeGlobalCache::GetCache().IsReadOnlyThemeMode();
    // The type is set without a reload because subclassing loads the tree. LoadCategories has to
    // come after that, when there are items to mark.
    m_tree.SetCatType(m_type, false);
    m_tree.SubclassWindow(GetDlgItem(kTree));
    m_tree.RemoveTopItemCheck();
    m_tree.LoadCategories(m_article);
    if (m_readOnly) ::ShowWindow(GetDlgItem(kClearLink), SW_HIDE);
    CString caption = kel::dialogs::ControlText(m_hWnd, 0);
    if (caption.IsEmpty()) caption = GetWindowTextOf(m_hWnd);
    caption += u" - ";
    caption += m_article.GetTitleUser();
    if (m_readOnly) {
      caption += u" (";
      caption += CStringResource(2067);
      caption += u")";
    }
    ::SetWindowTextW(m_hWnd, caption);
    // Passes WM_INITDIALOG on to the base, which still has to set up the layout.
    handled = FALSE;
    return TRUE;
  }
  // In read-only mode OK closes without storing. Otherwise a failed StoreCategories has already
  // shown its message, and the dialog stays open with the checks as they were set.
  LRESULT OnOK(WORD, WORD, HWND, BOOL&) {
    if (m_readOnly || m_tree.StoreCategories(m_article)) EndDialog(IDOK);
    return 0;
  }
  // Clears the checks in the tree alone; the article changes only when OK stores them. HideCheck
  // comes last so that the top item ends up without a box whatever the clearing did to it.
  LRESULT OnClear(WORD, WORD, HWND, BOOL&) {
    if (m_readOnly) return 0;
    if (HTREEITEM top = m_tree.GetCategoryTop()) {
      m_tree.EmptyCheckSubTree(top);
      m_tree.HideCheck(top);
    }
    ::SetFocus(m_tree.m_hWnd);
    return 0;
  }

 private:
  static CString GetWindowTextOf(HWND hwnd) {
    // 511 characters at most are read, which leaves the last of the 512 for the terminating zero;
    // a longer caption is cut.
    char16_t text[512] = {};
    ::GetWindowTextW(hwnd, text, 511);
    return CString(text);
  }
  MArticleEx& m_article;
  CatType m_type;
  bool m_readOnly = false;
};

// Edits one category held by reference. The caller's object is assigned only after the database
// has taken the change, so after Cancel it is as it was before.
class CCategoryPropDlg : public KelmirHelp::MDialogQelHelpImpl<CCategoryPropDlg> {
 public:
  static constexpr UINT IDD = 375;
  CCategoryPropDlg(MCategoryEx& category, MManagerEx& man) : m_category(category), m_man(man) {}

  BEGIN_MSG_MAP(CCategoryPropDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    COMMAND_HANDLER(kColor, CBN_SELCHANGE, OnColorChange)
    CHAIN_MSG_MAP(KelmirHelp::MDialogQelHelpImpl<CCategoryPropDlg>)
  END_MSG_MAP()

  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    try {
      HWND colors = GetDlgItem(kColor);
      ::SendMessageW(colors, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(static_cast<HIMAGELIST>(GetShapeColorIml())));
      CStringResArray colorNames(2210);
      // The entry without a colour has data 0, the value RefillShapes and OnOK treat as no colour.
      AddExItem(colors, colorNames[0], -1, 0);
      // Image i and gShapeColors[i] belong together, while the names are shifted by one because
      // name 0 went to the entry without a colour: i = 2 shows colorNames[3] beside image 2.
      for (int i = 0; i < 7; ++i) AddExItem(colors, colorNames[static_cast<size_t>(i + 1)], i, static_cast<LPARAM>(gShapeColors[i]));
      MComboBox(colors).SetCurSel(0);
      ::SendMessageW(GetDlgItem(kShape), CBEM_SETIMAGELIST, 0,
                     reinterpret_cast<LPARAM>(static_cast<HIMAGELIST>(GetVariegatedShapeIml())));
      m_icon = ImageList_GetIcon(KelmirGUIPrimitives::GetImlListView(), 67, 0);
      if (m_icon) SendMessage(WM_SETICON, 1 /* ICON_BIG */, reinterpret_cast<LPARAM>(m_icon));

      ::SetDlgItemTextW(m_hWnd, kName, m_category.GetName());
      MComboBox colorBox(colors);
      int index = ComboBox_FindByData(colorBox, m_category.GetColor());
      // A stored colour that is not in the list leaves the entry without a colour selected.
      if (index >= 0) colorBox.SetCurSel(index);
      // The colour must be selected first, because the shape entries carry icons in that colour
      // and there are none without one. The stored shape is then looked up among the new entries;
      // -1 leaves the box with no selection.
      RefillShapes();
      MComboBox shapes(GetDlgItem(kShape));
      index = ComboBox_FindByData(shapes, static_cast<long>(m_category.GetShape()));
      shapes.SetCurSel(index);
      if (!m_man.IsCurrRoleCatAdim()) {
        // Switching the dialog to read-only also reaches the buttons, so Cancel is enabled again
        // afterwards; otherwise there would be no button left to close it with.
        SetDlgItemEditable(m_hWnd, false);
        ::EnableWindow(GetDlgItem(IDCANCEL), TRUE);
      }
    } catch (const mySTL::Error&) {
      LogCaughtError("category properties: filling the dialog");
    }
    return TRUE;
  }
  // Rebuilds the shape list for the selected colour. Without a colour the box is emptied and
  // disabled, since a shape is shown only in a colour.
  void RefillShapes() {
    MComboBox colorBox(GetDlgItem(kColor));
    const long color = colorBox.GetCurSelData() == -1 ? 0 : colorBox.GetCurSelData();
    HWND shapeCombo = GetDlgItem(kShape);
    MComboBox shapes(shapeCombo);
    // The index is read before the box is emptied. The entries come in the same order for each
    // colour, so index 3 means the same shape after a change from one colour to another. After a
    // change to no colour and back it is -1, and entry 0 is selected.
    const int remembered = shapes.GetCurSel();
    shapes.ResetContent();
    if (color != 0) {
      CStringResArray names(2209);
      AddExItem(shapeCombo, names[0], -1, shpEmpty);
      for (int i = 1; i <= 6; ++i)
        AddExItem(shapeCombo, names[static_cast<size_t>(i)], GetVariegatedShapeIml().GetIconNum(static_cast<Shape>(i), color), i);
      shapes.SetCurSel(remembered >= 0 ? remembered : 0);
    }
    ::EnableWindow(shapeCombo, color != 0);
  }
  LRESULT OnColorChange(WORD, WORD, HWND, BOOL&) {
    RefillShapes();
    return 0;
  }
  LRESULT OnOK(WORD, WORD, HWND, BOOL&) {
    if (!m_man.IsCurrRoleCatAdim()) return 0;  // read-only: only Cancel ends it
    CString name = kel::dialogs::TrimmedText(kel::dialogs::ControlText(m_hWnd, kName));
    if (name.IsEmpty()) {
      ShowInfo(m_hWnd, 1014);
      ::SetFocus(GetDlgItem(kName));
      return 0;
    }
    // The new values go into a copy, so that an Update that throws leaves m_category alone.
    MCategoryEx changed(m_category);
    changed.SetName(name);
    const long color = MComboBox(GetDlgItem(kColor)).GetCurSelData();
    changed.SetColor(color == -1 ? 0 : color);
    // With no colour the shape box is empty, its selection is -1 and shape 0 is stored.
    const long shape = MComboBox(GetDlgItem(kShape)).GetCurSel() >= 0 ? MComboBox(GetDlgItem(kShape)).GetCurSelData() : 0;
    changed.SetShape(static_cast<Shape>(shape));
    // Must be read before m_category takes over the stored copy, because a new category has its id
    // by then and would be announced as changed instead of created.
    const bool existed = m_category.GetID() > 0;
    try {
      changed.Update();
    } catch (const mySTL::Error& e) {
      // Not stored: the caller's category stays as it was and the dialog stays open.
      ShowInfo(e);
      return 0;
    }
    m_category = changed;
    // The category is already stored here, so a failed hint is only logged and the dialog still
    // ends with IDOK.
    try {
      SendRefreshHint(existed ? MRefreshHint::Changed : MRefreshHint::Created, m_category.GetID(), entCategory, GetParent());
    } catch (const mySTL::Error&) {
      LogCaughtError("category properties: telling the windows of the stored category");
    }
    EndDialog(IDOK);
    return 0;
  }
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&) {
    EndDialog(IDCANCEL);
    return 0;
  }
  // ImageList_GetIcon makes a new icon that the caller owns, and WM_SETICON does not take it over.
  // It is released here, after the window that shows it is gone.
  ~CCategoryPropDlg() override {
    if (m_icon) ::DestroyIcon(m_icon);
  }

 private:
  MCategoryEx& m_category;
  MManagerEx& m_man;
  HICON m_icon = nullptr;
};

}  // namespace

void ShowCategoryDlg(MManagerEx& man) {
  CCategoryDlg dlg(man);
  dlg.DoModal(::GetActiveWindow());
}

bool ShowCategoryAssignDlg(MArticleEx article, CatType type) {
  MManagerEx* man = article.GetPManEx();
  // The dialog needs the manager for its tree, so an article without one opens no dialog and
  // counts as not changed.
  if (!man) return false;
  CCategoryAssignDlg dlg(article, *man, type);
  if (dlg.DoModal(::GetActiveWindow()) != IDOK) return false;
  try {
    SendRefreshHint(MRefreshHint::Changed, article, nullptr);
  } catch (const mySTL::Error&) {
    LogCaughtError("category assignment: telling the windows of the changed article");
  }
  return true;
}

// After true the category holds the stored values, including the id a new one was given;
// MTreeCategory::OnNew uses that id to show it.
bool ShowCategoryProp(MCategoryEx& category, MManagerEx& man, HWND owner) {
  CCategoryPropDlg dlg(category, man);
  return dlg.DoModal(owner) == IDOK;
}

// ---------------------------------------------------------------- CCategoriesCbo

void CCategoriesCbo::LoadItems() {
  // Runs each time a window handle is assigned to the box. An error while reading leaves just the
  // empty entry, if offered, because the categories are added after all of them have been read.
  ResetContent();
  if (m_flags & ccbEmptyItem) AddItem(0, u"");
  try {
    std::vector<std::pair<long, CString>> items;
    MCategoryEnumPtr categories = m_man.GetCategories(m_type)->GetEnum();
    while (categories->MoveNext()) items.emplace_back(categories->GetCurrent()->GetID(), categories->GetCurrent()->GetName());
    // The categories come sorted by name; the priorities read from the highest down
    // (their ids are the priority plus 1: Low 1, Normal 2, High 3).
    if ((m_type & 0xFF) == ctyTaskPrior)
      std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [id, name] : items) AddItem(id, name);
  } catch (const mySTL::Error&) {
    LogCaughtError("categories box: listing the categories");
  }
}

bool CCategoriesCbo::Load(const MArticleEx& article) {
  try {
    MCategoryEnumPtr categories = article.GetCategories(m_type)->GetEnum();
    while (categories->MoveNext())
      if (SetCurSelByData(categories->GetCurrent()->GetID())) return true;
  } catch (const mySTL::Error&) {
    LogCaughtError("categories box: selecting the article's category");
  }
  if (m_flags & ccbEmptyItem) SetCurSelByData(0);
  return false;
}

// The ids are gathered first, so that nothing is removed while the enumeration is still running.
// With the ids 1 and 3 and keep 3 only 1 is removed; the default keep of 0 removes all of them.
void CCategoriesCbo::RemoveAllCategories(MArticleEx& article, long keep) const {
  MCategoryColPtr assigned = article.GetCategories(m_type);
  std::vector<long> ids;
  MCategoryEnumPtr categories = assigned->GetEnum();
  while (categories->MoveNext()) ids.push_back(categories->GetCurrent()->GetID());
  for (long id : ids)
    if (id != keep) assigned->Remove(id);
}

void CCategoriesCbo::Store(MArticleEx& article) const {
  // No selection and the empty entry both give 0, which clears the type for this article.
  const long chosen = GetCurSel() >= 0 ? GetCurSelData() : 0;
  if (chosen <= 0) {
    RemoveAllCategories(article);
    return;
  }
  // The new category first: when it cannot be assigned, the old ones stay.
  MCategoryColPtr assigned = article.GetCategories(m_type);
  // A category deleted since the box was filled is caught here, before anything about the article
  // has changed.
  if (!m_man.GetCategories(m_type)->Read(chosen).get()) QelDataMan::ThrowDataMan(12009);
  assigned->Add(chosen);
  RemoveAllCategories(article, chosen);
}

// Priority 2 looks for the entry with data 3. Without such an entry the selection stays.
void CCategoriesCbo::Select(int priority) {
  const int index = ComboBox_FindByData(*this, priority + 1);
  if (index >= 0) SetCurSel(index);
}

// ---------------------------------------------------------------- category paths

CString CCategoryPathPicker::GetCategoryPath(HTREEITEM item) const {
  // Ends the recursion. A theme item has negative data and yields an empty path, so the path of a
  // category below it starts with the category's own name: B under A under a theme gives "A->B".
  if (!item || item == TVI_ROOT || m_tree.GetData(item) < 0) return CString();
  CString parent = GetCategoryPath(m_tree.GetParentItem(item));
  CString text;
  m_tree.GetItemText(item, text);
  if (parent.IsEmpty()) return text;
  return parent + u"->" + text;
}

void CCategoryPathPicker::CollectCheckedCategoryPaths(HTREEITEM parent) {
  // The walk goes on below unchecked items too, so a checked category is found at any depth. State
  // image 2 is the tree view's checked box.
  for (HTREEITEM child = m_tree.GetChildItem(parent); child; child = m_tree.GetNextSiblingItem(child)) {
    if (m_tree.StateImage(child) == 2) {
      CString path = GetCategoryPath(child);
      if (!path.IsEmpty()) m_paths.Add(path);
    }
    CollectCheckedCategoryPaths(child);
  }
}

// A null item stands for the root level; an item that was never registered gives null.
CCategoryPathPicker::Level* CCategoryPathPicker::LevelOf(HTREEITEM item) {
  if (!item) return &m_root;
  auto it = m_levels.find(item);
  return it == m_levels.end() ? nullptr : it->second;
}

void CCategoryPathPicker::AddToMap(HTREEITEM item, HTREEITEM parent) {
  Level* level = LevelOf(parent);
  // A parent must be registered before its children, otherwise the child is left out of the map
  // and its path cannot be checked later.
  if (!level) return;
  CString text;
  m_tree.GetItemText(item, text);
  // Two items with the same name under one parent share a level, and the later one becomes the
  // item a path checks. The levels are held by pointer, so the addresses kept in m_levels stay
  // valid while the maps grow.
  std::unique_ptr<Level>& slot = level->children[text];
  if (!slot) slot = std::make_unique<Level>();
  slot->item = item;
  m_levels[item] = slot.get();
}

void CCategoryPathPicker::CheckCategoryPath(const CString& path) {
  std::vector<CString> parts;
  CComaSepStr::ComaSepToVStrings(path, parts, CString(u"->"));
  Level* level = &m_root;
  for (const CString& part : parts) {
    auto it = level->children.find(part);
    if (it == level->children.end()) return;
    level = it->second.get();
  }
  // Sets the one check and leaves other checks alone. The root test covers a path without any
  // parts.
  if (level != &m_root && level->item) m_tree.SetStateImage(level->item, 2);
}

}  // namespace Category
