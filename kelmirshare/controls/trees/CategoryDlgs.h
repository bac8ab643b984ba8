// The category dialogs and the category combo box:
// - ShowCategoryDlg: the categories of a chosen type with the tree's commands (372);
// - ShowCategoryAssignDlg: the categories of one article, with check boxes (1080);
// - ShowCategoryProp: name, colour and shape of one category (375). A category that
//   cannot be stored is reported and the dialog stays open, so nothing shows a name
//   that was never stored; non-administrators see it read-only and can only cancel;
// - CCategoriesCbo: one category of a type for an article (a task's priority). Its
//   Store assigns the chosen category before it removes the others and lets errors
//   through, so a failure never leaves the article with none;
// - category paths ("A->B") of the find dialog's keyword picker.
// The two tree dialogs keep their size in "Dialogs\<id>"/"size", moved on screen.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "kelmirshare/controls/input/ComboBox.h"
#include "kelmirshare/controls/trees/CategoryTree.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/text/CString.h"

namespace QelDataMan {
class MManagerEx;
class MArticleEx;
class MCategoryEx;
}  // namespace QelDataMan

namespace Category {

void ShowCategoryDlg(QelDataMan::MManagerEx& man);
bool ShowCategoryAssignDlg(QelDataMan::MArticleEx article, QelDataMan::CatType type);
bool ShowCategoryProp(QelDataMan::MCategoryEx& category, QelDataMan::MManagerEx& man, HWND owner);

class CCategoriesCbo : public MComboBox {
 public:
  enum Type { ccbNone = 0, ccbEmptyItem = 1 };
  CCategoriesCbo(QelDataMan::CatType type, const QelDataMan::MManagerEx& man, Type flags = ccbNone)
      : m_type(type), m_flags(flags), m_man(man) {}
  CCategoriesCbo& operator=(HWND hwnd) {
    m_hWnd = hwnd;
    LoadItems();
    return *this;
  }
  // Selects the first of the article's categories that has an entry: true; else the
  // empty entry when offered: false.
  bool Load(const QelDataMan::MArticleEx& article);
  // Makes the selected category the article's only one of the type (none for the
  // empty entry). Throws the data manager's error; the article keeps its categories
  // when the new one cannot be assigned.
  void Store(QelDataMan::MArticleEx& article) const;
  // Task priority 0, 1, 2: the built-in categories 1, 2, 3.
  void Select(int priority);

 protected:
  void LoadItems();
  int AddItem(int data, const char16_t* text) { return MComboBox::AddString(text, static_cast<DWORD>(data)); }
  void RemoveAllCategories(QelDataMan::MArticleEx& article, long keep = 0) const;

 private:
  QelDataMan::CatType m_type;
  Type m_flags;
  const QelDataMan::MManagerEx& m_man;
};

// The find dialog's keyword picker: a tree of categories under theme items (negative
// item data), with a map of names per level.
class CCategoryPathPicker {
 public:
  struct Level {
    HTREEITEM item = nullptr;
    std::map<CString, std::unique_ptr<Level>> children;
  };
  explicit CCategoryPathPicker(HWND tree) : m_tree(tree) {}
  // The path of the item: the parent's path, "->" and the item's text; empty for no
  // item and for items with negative data.
  CString GetCategoryPath(HTREEITEM item) const;
  // Appends the paths of the checked items below parent, depth first.
  void CollectCheckedCategoryPaths(HTREEITEM parent);
  // Checks the item the path names (exact names); a missing part checks nothing.
  void CheckCategoryPath(const CString& path);
  // Registers an item under its parent's level (the root level for a null parent).
  void AddToMap(HTREEITEM item, HTREEITEM parent);

  CComaSepStr m_paths{CString(u", "), false};

 private:
  Level* LevelOf(HTREEITEM item);
  CMyTreeViewCtrl m_tree;
  Level m_root;
  std::map<HTREEITEM, Level*> m_levels;
};

}  // namespace Category
