// Menu wrappers: CMenuT over an HMENU, owning it (CMenu: destroyed with the object)
// or not (CMenuHandle).
#pragma once

#include "platform/win/Menu.h"
#include "platform/win/Module.h"

namespace WTL {

// Wraps a menu handle so that menu calls become members, with t_bManaged deciding at compile time
// whether the object destroys the menu. Handles come in through the constructor, assignment,
// Attach or the creating and loading members, which pass through Replace to Attach. They leave
// through Detach, DestroyMenu or, for an owner, the destructor. The remaining members forward to
// the Win32 function of the same name and report failure the way it does.
template <bool t_bManaged>
class CMenuT {
 public:
  // Public, but writing to it directly bypasses Attach, and an owner would then lose its old menu
  // without destroying it.
  HMENU m_hMenu;

  CMenuT(HMENU hMenu = nullptr) : m_hMenu(hMenu) {}  // NOLINT(google-explicit-constructor)
  // A handle (CMenuHandle) copies; an owner (CMenu) does not.
  CMenuT(const CMenuT& other) requires(!t_bManaged) : m_hMenu(other.m_hMenu) {}
  // Two owners of one handle would both destroy it, so copying is ruled out at compile time.
  CMenuT(const CMenuT&) requires t_bManaged = delete;
  CMenuT& operator=(const CMenuT& other) requires(!t_bManaged) {
    m_hMenu = other.m_hMenu;
    return *this;
  }
  CMenuT& operator=(const CMenuT&) requires t_bManaged = delete;
  ~CMenuT() {
    if (t_bManaged && m_hMenu) ::DestroyMenu(m_hMenu);
  }
  CMenuT& operator=(HMENU hMenu) {
    Attach(hMenu);
    return *this;
  }
  operator HMENU() const { return m_hMenu; }  // NOLINT(google-explicit-constructor)
  bool IsNull() const { return m_hMenu == nullptr; }
  BOOL IsMenu() const { return ::IsMenu(m_hMenu); }

  void Attach(HMENU hMenuNew) {
    // Attaching the handle already held must not destroy it, hence the comparison.
    if (t_bManaged && m_hMenu && m_hMenu != hMenuNew) ::DestroyMenu(m_hMenu);
    m_hMenu = hMenuNew;
  }
  // Gives up ownership without destroying. An owner needs this once the menu is set on a window,
  // because the window destroys its menu itself.
  HMENU Detach() {
    HMENU h = m_hMenu;
    m_hMenu = nullptr;
    return h;
  }

  // The :: prefix reaches the Win32 function instead of calling this member again. A CMenuHandle
  // does not destroy what it creates, so that needs an explicit DestroyMenu.
  BOOL CreateMenu() { return Replace(::CreateMenu()); }
  BOOL CreatePopupMenu() { return Replace(::CreatePopupMenu()); }
  BOOL LoadMenu(UINT nID, HINSTANCE hInstance) { return Replace(::LoadMenuW(hInstance, MAKEINTRESOURCEW(nID))); }
  // Destroys the menu even through a CMenuHandle. The handle is cleared whatever the result, so
  // the destructor does not try again.
  BOOL DestroyMenu() {
    if (!m_hMenu) return FALSE;
    BOOL ok = ::DestroyMenu(m_hMenu);
    m_hMenu = nullptr;
    return ok;
  }

  // Returned as a non-owning handle because a submenu belongs to its parent and is destroyed along
  // with it.
  CMenuT<false> GetSubMenu(int nPos) const { return CMenuT<false>(::GetSubMenu(m_hMenu, nPos)); }
  int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
  UINT GetMenuItemID(int nPos) const { return ::GetMenuItemID(m_hMenu, nPos); }
  UINT GetMenuState(UINT nID, UINT nFlags) const { return ::GetMenuState(m_hMenu, nID, nFlags); }
  int GetMenuString(UINT nIDItem, LPWSTR lpString, int nMaxCount, UINT nFlags) const {
    return ::GetMenuStringW(m_hMenu, nIDItem, lpString, nMaxCount, nFlags);
  }
  BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCWSTR lpszNewItem = nullptr) {
    return ::AppendMenuW(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
  }
  BOOL InsertMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem = 0, LPCWSTR lpszNewItem = nullptr) {
    return ::InsertMenuW(m_hMenu, nPosition, nFlags, nIDNewItem, lpszNewItem);
  }
  BOOL ModifyMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem = 0, LPCWSTR lpszNewItem = nullptr) {
    return ::ModifyMenuW(m_hMenu, nPosition, nFlags, nIDNewItem, lpszNewItem);
  }
  // Also destroys a submenu opened by the item, whereas RemoveMenu only detaches it and leaves it
  // to the caller.
  BOOL DeleteMenu(UINT nPosition, UINT nFlags) { return ::DeleteMenu(m_hMenu, nPosition, nFlags); }
  BOOL RemoveMenu(UINT nPosition, UINT nFlags) { return ::RemoveMenu(m_hMenu, nPosition, nFlags); }
  UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable) {
    return static_cast<UINT>(::EnableMenuItem(m_hMenu, nIDEnableItem, nEnable));
  }
  // Yields the previous check state, or -1 as a DWORD when the item does not exist.
  DWORD CheckMenuItem(UINT nIDCheckItem, UINT nCheck) { return ::CheckMenuItem(m_hMenu, nIDCheckItem, nCheck); }
  BOOL CheckMenuRadioItem(UINT nIDFirst, UINT nIDLast, UINT nIDItem, UINT nFlags) {
    return ::CheckMenuRadioItem(m_hMenu, nIDFirst, nIDLast, nIDItem, nFlags);
  }
  // The default of -1 leaves the menu without a default item.
  BOOL SetMenuDefaultItem(UINT uItem = static_cast<UINT>(-1), BOOL bByPos = FALSE) {
    return ::SetMenuDefaultItem(m_hMenu, uItem, bByPos);
  }
  UINT GetMenuDefaultItem(BOOL bByPos = FALSE, UINT uFlags = 0) const {
    return ::GetMenuDefaultItem(m_hMenu, bByPos, uFlags);
  }
  BOOL GetMenuItemInfo(UINT uItem, BOOL bByPosition, LPMENUITEMINFOW lpmii) const {
    return ::GetMenuItemInfoW(m_hMenu, uItem, bByPosition, lpmii);
  }
  BOOL SetMenuItemInfo(UINT uItem, BOOL bByPosition, LPCMENUITEMINFOW lpmii) {
    return ::SetMenuItemInfoW(m_hMenu, uItem, bByPosition, lpmii);
  }
  BOOL InsertMenuItem(UINT uItem, BOOL bByPosition, LPCMENUITEMINFOW lpmii) {
    return ::InsertMenuItemW(m_hMenu, uItem, bByPosition, lpmii);
  }
  // With TPM_RETURNCMD the BOOL carries the chosen command id, 0 for none; otherwise the choice
  // reaches hWnd as WM_COMMAND.
  BOOL TrackPopupMenu(UINT nFlags, int x, int y, HWND hWnd, const RECT* lpRect = nullptr) {
    return ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, hWnd, lpRect);
  }
  BOOL TrackPopupMenuEx(UINT uFlags, int x, int y, HWND hWnd, LPTPMPARAMS lptpm = nullptr) {
    return ::TrackPopupMenuEx(m_hMenu, uFlags, x, y, hWnd, lptpm);
  }

 private:
  BOOL Replace(HMENU hMenu) {
    // Checked before Attach, so a failed creation or load leaves the current menu in place.
    if (!hMenu) return FALSE;
    Attach(hMenu);
    return TRUE;
  }
};

typedef CMenuT<false> CMenuHandle;
typedef CMenuT<true> CMenu;

}  // namespace WTL

using namespace WTL;  // NOLINT(google-global-names-in-headers)
