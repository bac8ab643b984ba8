// The theme-shortcut list (view 33910): the themes list over the themes that the
// theme-shortcut articles of one folder of the theme tree name (page parameter
// "FldId"; the theme tree's theme is database property 16). Its menu (424) adds
// removing the selected themes' shortcuts from the folder (34008), showing the
// theme tree's theme in a client (34362) and making a new shortcut in the folder with
// the shared new-item dialog (34367). A hint that an article was created refills it.
#pragma once

#include "quandel/ThemesWnd.h"

class CThemeShortcutsWnd : public CThemesWnd {
 public:
  static constexpr UINT kViewId = 33910;
  static constexpr UINT kContextMenu = 424;
  static constexpr long kPropThemeTree = 16;

  explicit CThemeShortcutsWnd(QelDataMan::MManagerEx* man) : CThemesWnd(man) {}

  BEGIN_MSG_MAP(CThemeShortcutsWnd)
    COMMAND_ID_HANDLER(34008, OnRemoveShortcuts)
    COMMAND_ID_HANDLER(34362, OnShowTreeTheme)
    COMMAND_ID_HANDLER(34367, OnNewShortcut)
    CHAIN_MSG_MAP(CThemesWnd)
  END_MSG_MAP()

  UINT ContextMenuId() const override { return kContextMenu; }
  void PrepareMenu(HMENU menu) override;
  void Refresh(MRefreshHint* hint) override;
  QelDataMan::IEnumerator* GetCollection() override;

  long FolderId() const { return GetParams().GetValueL(u"FldId"); }
  long TreeTheme() const;
  // Asks (the remove dialog), then deletes the shortcuts of the selected themes in the
  // folder and their rows; a shortcut that may not be deleted is named and ends the
  // deleting for its theme. False when nothing was done.
  bool RemoveShortcuts();
  // Logs into the theme tree's theme and shows the new-item dialog, offering theme
  // shortcuts only, for the folder, modal; the dialog's answer, or 0 when there is no
  // theme tree's theme or folder (or the folder cannot be read, which is shown).
  INT_PTR NewShortcut();

 private:
  LRESULT OnRemoveShortcuts(WORD, WORD, HWND, BOOL&);
  LRESULT OnShowTreeTheme(WORD, WORD, HWND, BOOL&);
  LRESULT OnNewShortcut(WORD, WORD, HWND, BOOL&);
};
