// Menus as the platform keeps them: HMENU objects holding items (text, command id,
// state, submenu), built at run time or loaded from a resource library by id, and
// popup menus tracked through the process-wide kel::ui::MenuService.
//
// - Items are found by command (MF_BYCOMMAND, the default: the first item with that
//   id, searching submenus depth first) or by position (MF_BYPOSITION).
// - DestroyMenu and DeleteMenu destroy the submenus they hold; RemoveMenu detaches
//   an item and keeps its submenu alive.
// - TrackPopupMenu(Ex) sends the owner WM_INITMENUPOPUP (unless TPM_NONOTIFY), then
//   asks the service with a snapshot of the menu as it is at that moment. A command
//   only counts when it names an enabled, non-separator item without a submenu; any
//   other answer is "no choice". With TPM_RETURNCMD the command is returned; else it
//   is posted to the owner as WM_COMMAND (unless TPM_NONOTIFY) and the call returns
//   TRUE.
// Menus are process-wide and may be used from any thread.
#pragma once

#include "platform/win/WinTypes.h"

// Item flags of the MF_ family (AppendMenu, InsertMenu, ModifyMenu, GetMenuState).
#define MF_BYCOMMAND 0x00000000L
#define MF_BYPOSITION 0x00000400L
#define MF_STRING 0x00000000L
#define MF_ENABLED 0x00000000L
#define MF_UNCHECKED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_BITMAP 0x00000004L
#define MF_CHECKED 0x00000008L
#define MF_POPUP 0x00000010L
#define MF_MENUBARBREAK 0x00000020L
#define MF_MENUBREAK 0x00000040L
#define MF_HILITE 0x00000080L
#define MF_OWNERDRAW 0x00000100L
#define MF_SEPARATOR 0x00000800L
#define MF_DEFAULT 0x00001000L
#define MF_RIGHTJUSTIFY 0x00004000L

// MENUITEMINFOW.
#define MIIM_STATE 0x00000001
#define MIIM_ID 0x00000002
#define MIIM_SUBMENU 0x00000004
#define MIIM_CHECKMARKS 0x00000008
#define MIIM_TYPE 0x00000010
#define MIIM_DATA 0x00000020
#define MIIM_STRING 0x00000040
#define MIIM_BITMAP 0x00000080
#define MIIM_FTYPE 0x00000100

#define MFT_STRING MF_STRING
#define MFT_BITMAP MF_BITMAP
#define MFT_MENUBARBREAK MF_MENUBARBREAK
#define MFT_MENUBREAK MF_MENUBREAK
#define MFT_OWNERDRAW MF_OWNERDRAW
#define MFT_RADIOCHECK 0x00000200L
#define MFT_SEPARATOR MF_SEPARATOR
#define MFT_RIGHTJUSTIFY MF_RIGHTJUSTIFY

#define MFS_GRAYED 0x00000003L
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED MF_CHECKED
#define MFS_HILITE MF_HILITE
#define MFS_ENABLED MF_ENABLED
#define MFS_UNCHECKED MF_UNCHECKED
#define MFS_UNHILITE 0x00000000L
#define MFS_DEFAULT MF_DEFAULT

// TrackPopupMenu(Ex).
#define TPM_LEFTBUTTON 0x0000L
#define TPM_RIGHTBUTTON 0x0002L
#define TPM_LEFTALIGN 0x0000L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_TOPALIGN 0x0000L
#define TPM_VCENTERALIGN 0x0010L
#define TPM_BOTTOMALIGN 0x0020L
#define TPM_HORIZONTAL 0x0000L
#define TPM_VERTICAL 0x0040L
#define TPM_NONOTIFY 0x0080L
#define TPM_RETURNCMD 0x0100L
#define TPM_RECURSE 0x0001L
#define TPM_HORPOSANIMATION 0x0400L
#define TPM_HORNEGANIMATION 0x0800L
#define TPM_VERPOSANIMATION 0x1000L
#define TPM_VERNEGANIMATION 0x2000L
#define TPM_NOANIMATION 0x4000L
#define TPM_LAYOUTRTL 0x8000L

#define ERROR_INVALID_MENU_HANDLE 1401L
#define ERROR_MENU_ITEM_NOT_FOUND 1456L

struct MENUITEMINFOW {
  UINT cbSize;
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  ULONG_PTR dwItemData;
  LPWSTR dwTypeData;  // the text (MIIM_STRING or MFT_STRING with MIIM_TYPE)
  UINT cch;           // characters in dwTypeData when reading, without the terminator
  HBITMAP hbmpItem;
};
typedef MENUITEMINFOW* LPMENUITEMINFOW;
typedef const MENUITEMINFOW* LPCMENUITEMINFOW;

// The exclusion rectangle of TrackPopupMenuEx (the menu avoids covering it).
struct TPMPARAMS {
  UINT cbSize;
  RECT rcExclude;
};
typedef TPMPARAMS* LPTPMPARAMS;

HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);

// newItem is the command id, or the submenu (an HMENU) with MF_POPUP.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR newItem, LPCWSTR text);
// Inserts before the item at position; by position, one past the end (or -1) appends.
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR newItem, LPCWSTR text);
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR newItem, LPCWSTR text);
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);

// The previous state (MF_ENABLED, MF_GRAYED, MF_DISABLED), or -1 when there is no
// such item.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
// The previous check state (MF_CHECKED or MF_UNCHECKED), or -1.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
// Checks item check with a radio mark and unchecks the others of first..last (ids
// or positions by flags, all in the menu that holds check).
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
// The item's MF_ flags; for an item with a submenu the submenu's item count is in
// the high byte of the low word. 0xFFFFFFFF when there is no such item.
UINT GetMenuState(HMENU menu, UINT id, UINT flags);
int GetMenuItemCount(HMENU menu);
// The command id at position; -1 (0xFFFFFFFF) for a submenu or no item.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
// Copies at most maxCount - 1 characters and a terminator; with a null buffer the
// length of the text. 0 when there is no such item.
int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int maxCount, UINT flags);
// item -1 clears the default item.
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);
// The default item's id (or position), -1 when there is none.
UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT flags);

// The menu bar of a window. A window's menu is not destroyed with the window here:
// its owner destroys it.
HMENU GetMenu(HWND hwnd);
BOOL SetMenu(HWND hwnd, HMENU menu);

// A new menu from the module's menu table (see ResourceTable.h); the caller owns
// it. Null with ERROR_RESOURCE_NAME_NOT_FOUND when there is no such menu.
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);

// Shows the popup menu at the screen point and waits for a choice (see above).
// reserved must be 0; rect is ignored as the platform ignores it.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params);

// The names without the W suffix.
inline BOOL AppendMenu(HMENU m, UINT f, UINT_PTR id, LPCWSTR t) { return AppendMenuW(m, f, id, t); }
inline BOOL InsertMenu(HMENU m, UINT p, UINT f, UINT_PTR id, LPCWSTR t) { return InsertMenuW(m, p, f, id, t); }
inline BOOL ModifyMenu(HMENU m, UINT p, UINT f, UINT_PTR id, LPCWSTR t) { return ModifyMenuW(m, p, f, id, t); }
inline BOOL InsertMenuItem(HMENU m, UINT i, BOOL b, LPCMENUITEMINFOW mi) { return InsertMenuItemW(m, i, b, mi); }
inline BOOL SetMenuItemInfo(HMENU m, UINT i, BOOL b, LPCMENUITEMINFOW mi) { return SetMenuItemInfoW(m, i, b, mi); }
inline BOOL GetMenuItemInfo(HMENU m, UINT i, BOOL b, LPMENUITEMINFOW mi) { return GetMenuItemInfoW(m, i, b, mi); }
inline int GetMenuString(HMENU m, UINT i, LPWSTR b, int n, UINT f) { return GetMenuStringW(m, i, b, n, f); }
inline HMENU LoadMenu(HINSTANCE inst, LPCWSTR name) { return LoadMenuW(inst, name); }
typedef MENUITEMINFOW MENUITEMINFO;
