// The themes check list: one row per theme of the database (name, theme id as item
// data, an icon by the theme's type), so that a dialog can let the user choose
// themes and keep the choice as text: the GUIDs of the themes' change records joined
// with ", ".
#pragma once

#include "kelmirshare/controls/lists/ListViewCtrl.h"

namespace QelDataMan {
class MManagerEx;
class MThemeEx;
class MThemeEnum;
}  // namespace QelDataMan

class CThemesListViewBase : public MListViewCtrl {
 public:
  CThemesListViewBase() = default;
  CThemesListViewBase(const CThemesListViewBase&) = default;
  CThemesListViewBase& operator=(HWND hwnd);

  int AddItem(const QelDataMan::MThemeEx& theme);
  void AddItems(QelDataMan::MThemeEnum& themes);
  void AddAllThemes(const QelDataMan::MManagerEx& man);
  CString GetCheckGUIDs(const QelDataMan::MManagerEx& man);
  void SetCheckGUIDs(const QelDataMan::MManagerEx& man, const CString& guids);

  // The icon of a theme by its type bits.
  static int ThemeIcon(long typeBits);

 protected:
  void InitList();
};
