// The manager's themes list (view 32795): the shared themes list window with the
// manager's commands: open a theme in a client (double click, Enter of the list,
// 32835, 34205 in a new client), remove it (32798), sync it (34030, 34284), new theme
// (57600), its context menu (236) and the refresh hints about themes. A theme whose
// setting 72 is set (being prepared) is neither opened nor given a menu: an info
// names it.
#pragma once

#include <vector>

#include "kelmirshare/controls/graphics/ArticleIcon.h"
#include "kelmirshare/controls/lists/ThemesWnd.h"
#include "kelmirshare/foundation/ShellUtils.h"

class CThemesWnd : public CThemesWndBase {
 public:
  static constexpr UINT kViewId = 32795;
  static constexpr UINT kContextMenu = 236;
  static constexpr UINT_PTR kAnimationTimer = 20;
  static constexpr UINT kAnimationPeriod = 400;

  explicit CThemesWnd(QelDataMan::MManagerEx* man);

  BEGIN_MSG_MAP(CThemesWnd)
    MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    MESSAGE_HANDLER(OCM__BASE + WM_NOTIFY, OnReflectedNotify)
    COMMAND_ID_HANDLER(32835, OnOpen)
    COMMAND_ID_HANDLER(34205, OnOpen)
    COMMAND_ID_HANDLER(32798, OnRemove)
    COMMAND_ID_HANDLER(34030, OnSync)
    COMMAND_ID_HANDLER(34284, OnSync)
    COMMAND_ID_HANDLER(34372, OnErrorReport)
    COMMAND_ID_HANDLER(34374, OnErrorReport)
    COMMAND_ID_HANDLER(34013, OnToFrame)
    COMMAND_ID_HANDLER(57600, OnToFrame)
    COMMAND_ID_HANDLER(32804, OnProperties)
    COMMAND_ID_HANDLER(34210, OnMakeLocal)
    COMMAND_RANGE_HANDLER(34243, 34356, OnThemeTask)
    COMMAND_RANGE_HANDLER(33504, 33599, OnWebPage)
    COMMAND_ID_HANDLER(34262, OnOpenDatabaseFile)
    COMMAND_ID_HANDLER(34263, OnLastSyncTrace)
    CHAIN_MSG_MAP(CThemesWndBase)
  END_MSG_MAP()

  // Refresh hints: a null hint refills; for themes with ids, 2 inserts and selects,
  // 3 refreshes, 4 removes, 5 re-reads the rows. Hints this list sent are ignored.
  void Refresh(MRefreshHint* hint) override;
  void RefreshItems(const std::vector<long>& ids) override;
  int InsertItem(long id) override;
  using CThemesWndBase::InsertItem;

  // Refills, then marks the themes in progress.
  void FillRows() override;
  // The themes being synchronised (ThemesInProgress) are shown in italics with a
  // turning sync image (server or local sync) while the others get their normal rows
  // back; the timer runs only while one is listed.
  void UpdateProgressMarks();
  const std::vector<long>& InProgress() const { return m_inProgress; }
  bool IsAnimating() const { return m_timer != 0; }
  // One step of the animation (the timer's tick).
  void AnimateProgress();

  // Drags the selected themes (their ids in the themes format, theme id 0); a failure
  // is shown. False with nothing selected.
  bool DragSelectedThemes();

  // Ctrl with a digit (and nothing else held) opens the theme of shortcut 1 to 9, '0'
  // meaning 10, and takes the key; with no theme bound the key goes on.
  BOOL PreTranslateMessage(MSG* msg) override;

  // The theme of the single selected row, 0 when not exactly one row is selected.
  long GetSelectedTheme() const;
  // Shows the info and answers true when the theme is being prepared (setting 72).
  bool IsBlocked(long theme) const;
  // The info naming a theme that is being prepared; empty when it is not.
  static CString PreparingInfo(const QelDataMan::MThemeEx& theme);
  // Enables, disables and deletes the context menu's commands for the selection.
  virtual void PrepareMenu(HMENU menu);
  // The context menu's resource id.
  virtual UINT ContextMenuId() const { return kContextMenu; }
  // Opens the theme in a client (a new one when asked); nothing for a blocked theme.
  void OpenTheme(long theme, bool newWindow);
  // The background tasks that a command runs on the theme, in order (none: not such a
  // command).
  static std::vector<long> TasksOfCommand(UINT command);
  // Asks, closes the theme's client, removes its tasks, tells its server and makes it
  // local; errors are shown. False when the user said no or it failed.
  bool MakeThemeLocal(long theme);
  // The list's part of the frame's command states: opening and removing need a row,
  // the theme's web pages a shared one.
  void OnUpdateUI(WTL::CUpdateUIBase* ui) override;
  // Whether the theme's web pages can be shown: a row is selected and its theme is not
  // local.
  bool HasWebPages() const;
  // Whether the theme properties sheet can be shown (32804 is greyed without it).
  static bool HasPropertiesSheet();
  // Asks (CRemoveThemeDlg); on Yes closes the theme's clients, removes its tasks, opens
  // the server's page to delete it there when that was ticked, removes the theme (with
  // its folder when that was ticked) and its row, and tells the frame (1526). A
  // data-manager error is shown. False when the user said no or removing failed.
  bool RemoveTheme(long theme);

 protected:
  LRESULT OnCreate() override;

 private:
  LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnReflectedNotify(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOpen(WORD, WORD, HWND, BOOL&);
  LRESULT OnRemove(WORD, WORD, HWND, BOOL&);
  // 34372: the theme's error report with its sync traces; 34374: the same with the database.
  LRESULT OnErrorReport(WORD, WORD, HWND, BOOL&);
  LRESULT OnSync(WORD, WORD, HWND, BOOL&);
  LRESULT OnToFrame(WORD, WORD, HWND, BOOL&);
  LRESULT OnProperties(WORD, WORD, HWND, BOOL&);
  LRESULT OnMakeLocal(WORD, WORD, HWND, BOOL&);
  LRESULT OnThemeTask(WORD, WORD, HWND, BOOL&);
  LRESULT OnWebPage(WORD, WORD, HWND, BOOL&);
  LRESULT OnOpenDatabaseFile(WORD, WORD, HWND, BOOL&);
  LRESULT OnLastSyncTrace(WORD, WORD, HWND, BOOL&);

  CKelmirStateIml m_stateIml;
  int m_stateImageList = -1;
  std::vector<long> m_inProgress;
  KelmirIcon::CRotateIndex m_serverImages;
  KelmirIcon::CRotateIndex m_localImages;
  UINT_PTR m_timer = 0;
};
