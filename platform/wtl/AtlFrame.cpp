// Update UI (see AtlFrame.h).
#include "platform/wtl/AtlFrame.h"

#include <algorithm>

namespace WTL {
namespace {

// The toolbar's button messages (the toolbar control comes with its own layer).
constexpr UINT kTbEnableButton = WM_USER + 1;
constexpr UINT kTbCheckButton = WM_USER + 2;

// Mask of the kind bits, 0x001F, which share m_wState with the states from 0x0100 up. A kind bit
// there marks a change not yet shown: 0x0102 is a disabled command whose menu bar item is out of
// date.
constexpr WORD kKinds = UPDUI_MENUPOPUP | UPDUI_MENUBAR | UPDUI_CHILDWINDOW | UPDUI_TOOLBAR | UPDUI_STATUSBAR;

}  // namespace

// Keeps the pointer, so the table must outlive this object. m_data[i] belongs to m_pUIMap[i], and
// the entry with ID -1 ends the table; a null map gives no commands. Earlier states are discarded.
void CUpdateUIBase::SetMap(const _AtlUpdateUIMap* pMap) {
  m_pUIMap = pMap;
  size_t n = 0;
  while (pMap && pMap[n].m_nID != static_cast<WORD>(-1)) ++n;
  m_data.assign(n, _AtlUpdateUIData{});
}

int CUpdateUIBase::IndexOf(int nID) const {
  // IDs are compared as 16-bit values, and the first matching entry wins.
  for (size_t i = 0; i < m_data.size(); ++i)
    if (m_pUIMap[i].m_nID == static_cast<WORD>(nID)) return static_cast<int>(i);
  return -1;
}

BOOL CUpdateUIBase::Change(int nID, WORD wClear, WORD wSet, BOOL bForceUpdate, const std::u16string* text) {
  int i = IndexOf(nID);
  if (i < 0) return FALSE;
  _AtlUpdateUIData& d = m_data[static_cast<size_t>(i)];
  // Clearing before setting lets one call replace a group of bits: going from check 1 to check 2
  // gives (0x0200 & ~0x0600) | 0x0400 = 0x0400. Pending kind bits are outside wClear and survive.
  WORD state = static_cast<WORD>((d.m_wState & ~wClear) | wSet);
  bool changed = state != d.m_wState || (text && *text != d.m_text);
  d.m_wState = state;
  if (text) d.m_text = *text;
  if (changed || bForceUpdate) {
    // Marks only the kinds the map lists for this command, both on the command and in
    // m_wDirtyType, which lets an update with nothing to do return early.
    WORD kinds = m_pUIMap[i].m_wType & kKinds;
    d.m_wState |= kinds;
    m_wDirtyType |= kinds;
  }
  // TRUE means the command was found, not that its state changed.
  return TRUE;
}

BOOL CUpdateUIBase::UIEnable(int nID, BOOL bEnable, BOOL bForceUpdate) {
  return Change(nID, UPDUI_DISABLED, bEnable ? 0 : UPDUI_DISABLED, bForceUpdate);
}

BOOL CUpdateUIBase::UISetCheck(int nID, int nCheck, BOOL bForceUpdate) {
  // Values other than 1 and 2 uncheck. Both bits are cleared first, so the two check states
  // replace each other.
  WORD set = nCheck == 1 ? UPDUI_CHECKED : nCheck == 2 ? UPDUI_CHECKED2 : 0;
  return Change(nID, UPDUI_CHECKED | UPDUI_CHECKED2, set, bForceUpdate);
}

BOOL CUpdateUIBase::UISetRadio(int nID, BOOL bRadio, BOOL bForceUpdate) {
  return Change(nID, UPDUI_RADIO, bRadio ? UPDUI_RADIO : 0, bForceUpdate);
}

BOOL CUpdateUIBase::UISetText(int nID, LPCWSTR lpstrText, BOOL bForceUpdate) {
  std::u16string text = lpstrText ? lpstrText : u"";
  return Change(nID, 0, UPDUI_TEXT, bForceUpdate, &text);
}

BOOL CUpdateUIBase::UISetDefault(int nID, BOOL bDefault, BOOL bForceUpdate) {
  return Change(nID, UPDUI_DEFAULT, bDefault ? UPDUI_DEFAULT : 0, bForceUpdate);
}

BOOL CUpdateUIBase::UISetState(int nID, DWORD dwState) {
  // Replaces all states at once but keeps the pending kinds: 0x0102 with dwState 0x0200 becomes
  // 0x0202. Kind bits in dwState are ignored.
  return Change(nID, static_cast<WORD>(~kKinds), static_cast<WORD>(dwState & ~kKinds), FALSE);
}

DWORD CUpdateUIBase::UIGetState(int nID) {
  int i = IndexOf(nID);
  return i < 0 ? 0 : static_cast<DWORD>(m_data[static_cast<size_t>(i)].m_wState & ~kKinds);
}

BOOL CUpdateUIBase::UIAddMenuBar(HWND hWnd) {
  if (!hWnd) return FALSE;
  // Stores the window, not its menu, which is looked up at each update. A window added after a
  // change was already applied needs a forced update to show it.
  if (std::find(m_menuBars.begin(), m_menuBars.end(), hWnd) == m_menuBars.end()) m_menuBars.push_back(hWnd);
  return TRUE;
}

BOOL CUpdateUIBase::UIAddToolBar(HWND hWnd) {
  if (!hWnd) return FALSE;
  if (std::find(m_toolBars.begin(), m_toolBars.end(), hWnd) == m_toolBars.end()) m_toolBars.push_back(hWnd);
  return TRUE;
}

void CUpdateUIBase::ApplyToMenu(HMENU hMenu, WORD nID, const _AtlUpdateUIData& data) {
  MENUITEMINFOW mii{};
  mii.cbSize = sizeof mii;
  mii.fMask = MIIM_STATE | MIIM_FTYPE;
  // Reads the item first so that state and type bits not managed here are kept. A command absent
  // from this menu is skipped.
  if (!::GetMenuItemInfoW(hMenu, nID, FALSE, &mii)) return;
  WORD s = data.m_wState;
  mii.fState = (mii.fState & ~(MFS_GRAYED | MFS_CHECKED | MFS_DEFAULT)) | ((s & UPDUI_DISABLED) ? MFS_GRAYED : 0) |
               ((s & (UPDUI_CHECKED | UPDUI_CHECKED2)) ? MFS_CHECKED : 0) | ((s & UPDUI_DEFAULT) ? MFS_DEFAULT : 0);
  mii.fType = (s & UPDUI_RADIO) ? (mii.fType | MFT_RADIOCHECK) : (mii.fType & ~MFT_RADIOCHECK);
  // dwTypeData is a non-const pointer, so it gets a local copy that lives until the item is set.
  std::u16string text = data.m_text;
  if (s & UPDUI_TEXT) {
    // Without UPDUI_TEXT the string is not in the mask, and the item keeps its own text.
    mii.fMask |= MIIM_STRING;
    mii.dwTypeData = text.data();
  }
  ::SetMenuItemInfoW(hMenu, nID, FALSE, &mii);
}

BOOL CUpdateUIBase::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM, LRESULT& lResult, DWORD dwMsgMapID) {
  // Only the main message map is served; alternate maps pass through.
  if (dwMsgMapID != 0) return FALSE;
  if (uMsg == WM_INITMENUPOPUP) {
    // Shows the states in the popup, then lets the window see the message too.
    HMENU hMenu = reinterpret_cast<HMENU>(wParam);
    // Applies the full state at every opening without consulting the pending bits, so popups need
    // no update call.
    for (size_t i = 0; hMenu && i < m_data.size(); ++i)
      if (m_pUIMap[i].m_wType & UPDUI_MENUPOPUP) ApplyToMenu(hMenu, m_pUIMap[i].m_nID, m_data[i]);
    return FALSE;
  }
  // A high word of 1 marks an accelerator; a menu choice has 0 there. Commands outside the map
  // have state 0 and pass.
  if (uMsg == WM_COMMAND && m_bBlockAccelerators && HIWORD(wParam) == 1 &&
      (UIGetState(LOWORD(wParam)) & UPDUI_DISABLED)) {
    lResult = 0;
    return TRUE;  // an accelerator of a disabled command
  }
  return FALSE;
}

BOOL CUpdateUIBase::UIUpdateMenuBar(BOOL bForceUpdate, BOOL) {
  if (!(m_wDirtyType & UPDUI_MENUBAR) && !bForceUpdate) return TRUE;
  for (size_t i = 0; i < m_data.size(); ++i) {
    if (!(m_pUIMap[i].m_wType & UPDUI_MENUBAR)) continue;
    if ((m_data[i].m_wState & UPDUI_MENUBAR) || bForceUpdate)
      for (HWND hWnd : m_menuBars)
        if (HMENU hMenu = ::GetMenu(hWnd)) ApplyToMenu(hMenu, m_pUIMap[i].m_nID, m_data[i]);
    // Clears only this kind's mark, so a change still pending for the toolbars stays pending. The
    // mark goes even when no menu bar has been added.
    m_data[i].m_wState &= static_cast<WORD>(~UPDUI_MENUBAR);
  }
  m_wDirtyType &= static_cast<WORD>(~UPDUI_MENUBAR);
  return TRUE;
}

BOOL CUpdateUIBase::UIUpdateToolBar(BOOL bForceUpdate) {
  if (!(m_wDirtyType & UPDUI_TOOLBAR) && !bForceUpdate) return TRUE;
  for (size_t i = 0; i < m_data.size(); ++i) {
    if (!(m_pUIMap[i].m_wType & UPDUI_TOOLBAR)) continue;
    const _AtlUpdateUIData& d = m_data[i];
    // Both messages are sent for each pending command, since the mark does not say which state
    // changed. Either check state shows as a pressed button.
    if ((d.m_wState & UPDUI_TOOLBAR) || bForceUpdate) {
      for (HWND hWnd : m_toolBars) {
        ::SendMessageW(hWnd, kTbEnableButton, m_pUIMap[i].m_nID, MAKELPARAM(!(d.m_wState & UPDUI_DISABLED), 0));
        ::SendMessageW(hWnd, kTbCheckButton, m_pUIMap[i].m_nID,
                       MAKELPARAM((d.m_wState & (UPDUI_CHECKED | UPDUI_CHECKED2)) != 0, 0));
      }
    }
    m_data[i].m_wState &= static_cast<WORD>(~UPDUI_TOOLBAR);
  }
  m_wDirtyType &= static_cast<WORD>(~UPDUI_TOOLBAR);
  return TRUE;
}

}  // namespace WTL
