// Update UI: one table of the commands a window keeps enabled, checked or named,
// applied to the menus (popups as they open, menu bars on request) and toolbars
// that show those commands.
//
// A class lists its commands with BEGIN_UPDATE_UI_MAP / UPDATE_ELEMENT(id, kinds) /
// END_UPDATE_UI_MAP, derives from CUpdateUI<T> and chains its message map to it
// (CHAIN_MSG_MAP(CUpdateUI<T>)): a popup menu about to open (WM_INITMENUPOPUP) then
// shows the states of the UPDUI_MENUPOPUP commands. UIEnable, UISetCheck, UISetRadio,
// UISetText and UISetDefault change a state; UIUpdateMenuBar and UIUpdateToolBar
// apply the changes to the menu bars and toolbars added with UIAddMenuBar and
// UIAddToolBar. With m_bBlockAccelerators, an accelerator's WM_COMMAND for a
// disabled command is swallowed.
#pragma once

#include <string>
#include <vector>

#include "platform/atl/AtlWin.h"

// Kinds of element a command appears in.
#define UPDUI_MENUPOPUP 0x0001
#define UPDUI_MENUBAR 0x0002
#define UPDUI_CHILDWINDOW 0x0004
#define UPDUI_TOOLBAR 0x0008
#define UPDUI_STATUSBAR 0x0010
// States.
#define UPDUI_ENABLED 0x0000
#define UPDUI_DISABLED 0x0100
#define UPDUI_CHECKED 0x0200
#define UPDUI_CHECKED2 0x0400
#define UPDUI_RADIO 0x0800
#define UPDUI_DEFAULT 0x1000
#define UPDUI_TEXT 0x2000
#define UPDUI_CLEARDEFAULT 0x4000

namespace WTL {

struct _AtlUpdateUIMap {
  WORD m_nID;
  WORD m_wType;
};

struct _AtlUpdateUIData {
  WORD m_wState = 0;  // UPDUI_ states, plus the kinds (UPDUI_MENUBAR, ...) not yet shown
  std::u16string m_text;
};

#define BEGIN_UPDATE_UI_MAP(thisClass)                   \
  static const WTL::_AtlUpdateUIMap* GetUpdateUIMap() { \
    static const WTL::_AtlUpdateUIMap theMap[] = {
#define UPDATE_ELEMENT(nID, wType) {static_cast<WORD>(nID), static_cast<WORD>(wType)},
#define END_UPDATE_UI_MAP()   \
  {static_cast<WORD>(-1), 0}  \
  }                           \
  ;                           \
  return theMap;              \
  }

class CUpdateUIBase {
 public:
  bool m_bBlockAccelerators = false;

  CUpdateUIBase() = default;
  CUpdateUIBase(const CUpdateUIBase&) = delete;
  CUpdateUIBase& operator=(const CUpdateUIBase&) = delete;
  virtual ~CUpdateUIBase() = default;

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0);

  BOOL UIAddMenuBar(HWND hWnd);
  BOOL UIAddToolBar(HWND hWnd);

  // Each answers FALSE when the command is not in the map.
  BOOL UIEnable(int nID, BOOL bEnable, BOOL bForceUpdate = FALSE);
  BOOL UISetCheck(int nID, int nCheck, BOOL bForceUpdate = FALSE);
  BOOL UISetCheck(int nID, bool bCheck, BOOL bForceUpdate = FALSE) { return UISetCheck(nID, bCheck ? 1 : 0, bForceUpdate); }
  BOOL UISetRadio(int nID, BOOL bRadio, BOOL bForceUpdate = FALSE);
  BOOL UISetText(int nID, LPCWSTR lpstrText, BOOL bForceUpdate = FALSE);
  BOOL UISetDefault(int nID, BOOL bDefault, BOOL bForceUpdate = FALSE);
  BOOL UISetState(int nID, DWORD dwState);
  // The command's state (UPDUI_ states), 0 when it is not in the map.
  DWORD UIGetState(int nID);

  // Applies the changed states (all with bForceUpdate) to the added menu bars.
  BOOL UIUpdateMenuBar(BOOL bForceUpdate = FALSE, BOOL bMainMenu = FALSE);
  // Applies them to the added toolbars (TB_ENABLEBUTTON, TB_CHECKBUTTON).
  BOOL UIUpdateToolBar(BOOL bForceUpdate = FALSE);

 protected:
  void SetMap(const _AtlUpdateUIMap* pMap);

 private:
  int IndexOf(int nID) const;
  BOOL Change(int nID, WORD wClear, WORD wSet, BOOL bForceUpdate, const std::u16string* text = nullptr);
  static void ApplyToMenu(HMENU hMenu, WORD nID, const _AtlUpdateUIData& data);

  const _AtlUpdateUIMap* m_pUIMap = nullptr;
  std::vector<_AtlUpdateUIData> m_data;
  WORD m_wDirtyType = 0;
  std::vector<HWND> m_menuBars;
  std::vector<HWND> m_toolBars;
};

template <class T>
class CUpdateUI : public CUpdateUIBase {
 public:
  CUpdateUI() { SetMap(T::GetUpdateUIMap()); }
};

}  // namespace WTL

using namespace WTL;  // NOLINT(google-global-names-in-headers)
