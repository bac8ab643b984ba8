// Menus (see Menu.h) and the popup-menu service (platform/ui/MenuService.h).
#include "platform/win/Menu.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/MenuService.h"
#include "platform/win/Module.h"
#include "platform/win/ResourceTable.h"
#include "platform/win/Window.h"

namespace {

// Keeps a process-wide table of menus, in which a handle is a lookup key, and answers the
// platform's menu calls from it. A call takes the one lock, resolves the handle, finds the item by
// position or by command, then reads or changes it. Flags, info structs and resource tables are
// all turned into the same items. Showing a menu copies its tree into a snapshot, gives that to
// the menu service without holding the lock, and checks the answer against the live tree before it
// is reported.
struct Item {
  UINT type = MFT_STRING;  // MFT_ bits
  UINT state = 0;          // MFS_GRAYED, MFS_CHECKED, MFS_DEFAULT, MFS_HILITE
  UINT id = 0;
  HMENU submenu = nullptr;
  ULONG_PTR data = 0;
  std::u16string text;
};

struct MenuObject {
  bool popup = false;
  std::vector<Item> items;
};

// Every menu of the process, by handle value. One lock guards all menus: menu
// calls are short and never call out while holding it.
struct Menus {
  std::mutex m;
  std::unordered_map<uintptr_t, std::unique_ptr<MenuObject>> byHandle;
  uintptr_t counter = 0;
  // Links a window to its menu without owning it: replacing or removing an entry does not destroy
  // the menu.
  std::unordered_map<HWND, HMENU> windowMenus;
};

// Allocated once and never deleted, so a menu call made while static objects are destroyed at exit
// still finds a live lock and table.
Menus& M() {
  static Menus* menus = new Menus;
  return *menus;
}

// Handles are small odd numbers above the range of resource ids, never pointers.
constexpr uintptr_t kHandleBase = 0x4D000001u;

// Sets no error. The pointer is good only under the lock and until that menu is destroyed; adding
// other menus does not move it, because the table holds each object through a unique_ptr.
MenuObject* Find(Menus& all, HMENU menu) {
  auto it = all.byHandle.find(reinterpret_cast<uintptr_t>(menu));
  return it == all.byHandle.end() ? nullptr : it->second.get();
}

MenuObject* FindOrFail(Menus& all, HMENU menu) {
  MenuObject* m = Find(all, menu);
  if (!m) SetLastError(ERROR_INVALID_MENU_HANDLE);
  return m;
}

HMENU NewMenu(Menus& all, bool popup) {
  uintptr_t v;
  do {
    // Steps of two from an odd base keep the value odd: counter 0 gives 0x4D000001, counter 1
    // gives 0x4D000003. The mask makes the sequence wrap, with 0x5CFFFFFF as its highest value,
    // and the loop then skips handles still in use. All values fit in 32 bits, which FindById
    // needs to compare a handle with a UINT id.
    v = kHandleBase + 2 * (all.counter++ & 0x7FFFFFF);
  } while (all.byHandle.count(v));
  auto obj = std::make_unique<MenuObject>();
  obj->popup = popup;
  all.byHandle[v] = std::move(obj);
  return reinterpret_cast<HMENU>(v);
}

// Under the lock: the menu and its submenus, depth first; a menu met twice (a
// submenu shared or looped by the caller) is destroyed once.
void DestroyTree(Menus& all, HMENU menu) {
  auto it = all.byHandle.find(reinterpret_cast<uintptr_t>(menu));
  if (it == all.byHandle.end()) return;
  // The object is moved out and its entry erased before the children are visited. A submenu that
  // leads back here then finds no entry and returns, while the items being walked stay alive.
  std::unique_ptr<MenuObject> obj = std::move(it->second);
  all.byHandle.erase(it);
  for (Item& item : obj->items)
    if (item.submenu) DestroyTree(all, item.submenu);
}

// An item found by command or position: the menu that holds it and its index.
struct Place {
  // Points into the menu's live item list, so a Place must not be used after items are inserted or
  // erased there or the menu is destroyed.
  MenuObject* menu = nullptr;
  size_t index = 0;
  Item& item() const { return menu->items[index]; }
  explicit operator bool() const { return menu != nullptr; }
};

// Searches depth first in item order, so a match inside a submenu wins over a later item of the
// parent with the same id. An item with a submenu is never matched by its id field, only by its
// handle in the second loop. The depth limit ends the descent when a menu contains itself.
Place FindById(Menus& all, MenuObject* m, UINT id, int depth) {
  if (depth > 64) return {};
  for (size_t i = 0; i < m->items.size(); ++i) {
    Item& item = m->items[i];
    if (item.submenu) {
      if (MenuObject* sub = Find(all, item.submenu))
        if (Place p = FindById(all, sub, id, depth + 1)) return p;
    } else if (item.id == id && !(item.type & MFT_SEPARATOR)) {
      return {m, i};
    }
  }
  // A submenu item may be named by its handle, as the platform allows.
  for (size_t i = 0; i < m->items.size(); ++i)
    if (m->items[i].submenu && reinterpret_cast<uintptr_t>(m->items[i].submenu) == id) return {m, i};
  return {};
}

// A position counts only within the given menu, while a command is searched through its submenus
// too, so the returned menu may differ from the one passed in. The last error tells a bad handle
// from a missing item.
Place Locate(Menus& all, HMENU menu, UINT item, bool byPosition) {
  MenuObject* m = FindOrFail(all, menu);
  if (!m) return {};
  Place p;
  if (byPosition) {
    if (item < m->items.size()) p = {m, item};
  } else {
    p = FindById(all, m, item, 0);
  }
  if (!p) SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
  return p;
}

// Keeps just the type bits; MF_POPUP and MF_BYPOSITION are dropped, since the submenu field and
// the caller deal with them.
UINT TypeFromFlags(UINT flags) {
  return flags & (MF_SEPARATOR | MF_MENUBARBREAK | MF_MENUBREAK | MF_OWNERDRAW | MF_BITMAP | MF_RIGHTJUSTIFY |
                  MFT_RADIOCHECK);
}

UINT StateFromFlags(UINT flags) { return flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT); }

// An item described by MF_ flags (AppendMenu, InsertMenu, ModifyMenu); false when a
// submenu handle is not a menu.
bool MakeItem(Menus& all, UINT flags, UINT_PTR newItem, LPCWSTR text, Item* out) {
  // Built in a local and moved to the output at the end, so a failure leaves the caller's item as
  // it was.
  Item item;
  item.type = TypeFromFlags(flags);
  item.state = StateFromFlags(flags);
  if (flags & MF_POPUP) {
    item.submenu = reinterpret_cast<HMENU>(newItem);
    // Only the handle's existence is checked. A menu may therefore be attached in two places or
    // beneath itself, which is why walks of the tree need their own limits.
    if (!Find(all, item.submenu)) {
      SetLastError(ERROR_INVALID_MENU_HANDLE);
      return false;
    }
  } else {
    item.id = static_cast<UINT>(newItem);
  }
  if (!(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) && text) item.text = text;
  // For an owner-drawn item the text argument is an application value rather than a string, so it
  // is kept as data and never read through.
  if (flags & MF_OWNERDRAW) item.data = reinterpret_cast<ULONG_PTR>(text);
  *out = std::move(item);
  return true;
}

UINT StateOf(const Item& item) {
  UINT flags = item.type | item.state;
  // The popup bit is not stored with the item; it is derived from the submenu each time.
  if (item.submenu) flags |= MF_POPUP;
  return flags;
}

bool IsInfoSizeValid(const MENUITEMINFOW* info) {
  // Accepts the shorter layout of the structure that ends before hbmpItem. That field must
  // therefore not be read or written for a caller who passed the smaller size.
  if (!info || info->cbSize < offsetof(MENUITEMINFOW, hbmpItem)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// Applies the fields of info to item; false when a submenu handle is not a menu.
bool ApplyInfo(Menus& all, const MENUITEMINFOW* info, Item& item) {
  UINT mask = info->fMask;
  // The submenu check is the only step that can fail and comes first, so a refusal leaves the item
  // untouched. A null handle is accepted and detaches the submenu.
  if (mask & MIIM_SUBMENU) {
    if (info->hSubMenu && !Find(all, info->hSubMenu)) {
      SetLastError(ERROR_INVALID_MENU_HANDLE);
      return false;
    }
    item.submenu = info->hSubMenu;
  }
  // MIIM_TYPE replaces type and text together: for a separator, bitmap or owner-drawn item the
  // text is emptied and dwTypeData is not read as a string. MIIM_FTYPE and MIIM_STRING below
  // change one without the other.
  if (mask & MIIM_TYPE) {
    item.type = info->fType & ~MF_POPUP;
    item.text = (!(item.type & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW)) && info->dwTypeData)
                    ? std::u16string(info->dwTypeData)
                    : std::u16string();
  }
  // Clears the low 16 bits before merging, so type bits above them survive. The text stays as it
  // was.
  if (mask & MIIM_FTYPE) item.type = (item.type & ~0xFFFFu) | (info->fType & ~MF_POPUP);
  if (mask & MIIM_STRING) item.text = info->dwTypeData ? std::u16string(info->dwTypeData) : std::u16string();
  if (mask & MIIM_STATE) item.state = info->fState;
  if (mask & MIIM_ID) item.id = info->wID;
  if (mask & MIIM_DATA) item.data = info->dwItemData;
  return true;
}

void CopyText(const std::u16string& text, LPWSTR buffer, UINT max) {
  if (!buffer || max == 0) return;
  // The size includes the terminator: "Paste" with max 4 copies "Pas" and a zero.
  size_t n = std::min<size_t>(text.size(), max - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
}

// Copies everything by value, so the result can be used without the lock and does not follow later
// changes to the menus.
void SnapshotInto(Menus& all, const MenuObject& m, std::vector<kel::ui::MenuItemSnapshot>& out, int depth) {
  for (const Item& item : m.items) {
    kel::ui::MenuItemSnapshot s;
    // An item that opens a submenu reports 0, the value that also stands for no choice, so it
    // cannot pass for a command.
    s.id = item.submenu ? 0 : item.id;
    s.text = item.text;
    s.separator = (item.type & MFT_SEPARATOR) != 0;
    s.grayed = (item.state & MFS_GRAYED) != 0;
    s.checked = (item.state & MFS_CHECKED) != 0;
    s.radio = (item.type & MFT_RADIOCHECK) != 0;
    s.isDefault = (item.state & MFS_DEFAULT) != 0;
    if (item.submenu) {
      s.popup = true;
      // At the depth limit, or when the submenu's handle is gone, the item still shows as a popup,
      // with an empty list.
      if (const MenuObject* sub = Find(all, item.submenu); sub && depth < 64) SnapshotInto(all, *sub, s.submenu, depth + 1);
    }
    out.push_back(std::move(s));
  }
}

// Whether id names an item the user could choose: enabled, not a separator, without
// a submenu, in an enabled part of the tree.
bool IsChoosable(Menus& all, const MenuObject& m, UINT id, int depth) {
  if (depth > 64) return false;
  for (const Item& item : m.items) {
    // Skipping a grayed item skips its whole submenu. Id 7 beneath a grayed popup does not count,
    // but the search goes on and may find an enabled 7 elsewhere.
    if (item.state & MFS_GRAYED) continue;
    if (item.submenu) {
      if (const MenuObject* sub = Find(all, item.submenu); sub && IsChoosable(all, *sub, id, depth + 1)) return true;
    } else if (!(item.type & MFT_SEPARATOR) && item.id == id) {
      return true;
    }
  }
  return false;
}

// Builds a menu from a table item range; returns the items consumed.
size_t BuildFromTable(Menus& all, MenuObject& m, const ResMenuItem* items, size_t available, uint32_t count) {
  // The table is flat, each popup followed directly by its descendants, and a count covers direct
  // children only. With File (2 children), Open, Exit, Help and a count of 2, File takes one entry
  // and its recursion two, so the next pass reads Help and the result is 4. The available limit
  // stops reading when counts promise more than the table holds.
  size_t used = 0;
  for (uint32_t n = 0; n < count && used < available; ++n) {
    const ResMenuItem& r = items[used++];
    Item item;
    item.type = TypeFromFlags(r.flags);
    item.state = StateFromFlags(r.flags);
    item.text = r.text ? r.text : u"";
    if (r.flags & MF_POPUP) {
      // NewMenu adds to the table while m is being filled; m stays valid because the objects
      // themselves do not move.
      item.submenu = NewMenu(all, true);
      used += BuildFromTable(all, *Find(all, item.submenu), items + used, available - used, r.children);
    } else {
      item.id = r.id;
    }
    m.items.push_back(std::move(item));
  }
  return used;
}

// Atomic, so the service can be swapped without the menu lock. The pointer is not owned: a service
// must outlive any call still running in it.
std::atomic<kel::ui::MenuService*> g_service{nullptr};

}  // namespace

namespace kel::ui {

// Returning 0 means nothing was chosen, so without an installed service a popup behaves as if
// dismissed at once.
UINT HeadlessMenuService::TrackPopup(const PopupMenuRequest&) { return 0; }

MenuService* SetMenuService(MenuService* service) { return g_service.exchange(service); }

MenuService& GetMenuService() {
  static HeadlessMenuService headless;
  MenuService* s = g_service.load();
  return s ? *s : headless;
}

// An unknown or null handle gives an empty list and leaves the last error alone.
std::vector<MenuItemSnapshot> SnapshotMenu(HMENU menu) {
  std::vector<MenuItemSnapshot> out;
  Menus& all = M();
  std::lock_guard<std::mutex> lock(all.m);
  if (MenuObject* m = Find(all, menu)) SnapshotInto(all, *m, out, 0);
  return out;
}

}  // namespace kel::ui

HMENU CreateMenu() {
  Menus& all = M();
  std::lock_guard<std::mutex> lock(all.m);
  return NewMenu(all, false);
}

HMENU CreatePopupMenu() {
  Menus& all = M();
  std::lock_guard<std::mutex> lock(all.m);
  return NewMenu(all, true);
}

BOOL DestroyMenu(HMENU menu) {
  Menus& all = M();
  std::lock_guard<std::mutex> lock(all.m);
  if (!FindOrFail(all, menu)) return FALSE;
  DestroyTree(all, menu);
  // Windows showing this menu are detached, so GetMenu does not return its dead handle for them.
  for (auto it = all.windowMenus.begin(); it != all.windowMenus.end();)
    it = it->second == menu ? all.windowMenus.erase(it) : std::next(it);
  return TRUE;
}

BOOL IsMenu(HMENU menu) {
  Menus& all = M();
  std::lock_guard<std::mutex> lock(all.m);
  return Find(all, menu) != nullptr;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR newItem, LPCWSTR text) {
  // Position -1 becomes the largest UINT, which InsertMenuW clamps to the item count, so the item
  // lands at the end. No lock is taken here, because InsertMenuW takes the non-recursive one
  // itself.
  return InsertMenuW(menu, static_cast<UINT>(-1), flags | MF_BYPOSITION, newItem, text);
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR newItem, LPCWSTR text) {
  Menus& all = M();
  std::lock_guard<std::mutex> lock(all.m);
  MenuObject* m = FindOrFail(all, menu);
  if (!m) return FALSE;
  Item item;
  // The item is made before anything is inserted, so a bad submenu handle leaves the menu
  // unchanged.
  if (!MakeItem(all, flags, newItem, text, &item)) return FALSE;
  if (flags & MF_BYPOSITION) {
    size_t at = std::min<size_t>(position, m->items.size());
    m->items.insert(m->items.begin() + static_cast<ptrdiff_t>(at), std::move(item));
    return TRUE;
  }
  Place p = FindById(all, m, position, 0);
  if (!p) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  // The new item goes in front of the one found, in the menu that holds it, which may be a submenu
  // of the one passed in.
  p.menu->items.insert(p.menu->items.begin() + static_cast<ptrdiff_t>(p.index), std::move(item));
  return TRUE;
}

BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR newItem, LPCWSTR text) {
  Menus& all = M();
  std::lock_guard<std::mutex> lock(all.m);
  Place p = Locate(all, menu, position, (flags & MF_BYPOSITION) != 0);
  if (!p) return FALSE;
  Item item;
  if (!MakeItem(all, flags, newItem, text, &item)) return FALSE;
  // A submenu replaced by another item goes with it, as DeleteMenu would do.
  HMENU old = p.item().submenu;
  // Unless the new item is owner-drawn, it inherits the old item's application data instead of
  // losing it.
  item.data = (flags & MF_OWNERDRAW) ? item.data : p.item().data;
  p.item() = std::move(item);
  // Passing the same submenu handle again keeps that submenu. Destruction comes last, and the
  // Place is not used after it, since the destroyed tree could include the menu it points into.
  if (old && old != p.item().submenu) DestroyTree(all, old);
  return TRUE;
}

BOOL InsertMenuItemW(HMENU menu, UINT itemPos, BOOL byPosition, LPCMENUITEMINFOW info) {
  if (!IsInfoSizeValid(info)) return FALSE;
  Menus& all = M();
  std::lock_guard<std::mutex> lock(all.m);
  MenuObject* m = FindOrFail(all, menu);
  if (!m) return FALSE;
  Item item;
  if (!ApplyInfo(all, info, item)) return FALSE;
  if (byPosition) {
    // A position past the end appends instead of failing.
    size_t at = std::min<size_t>(itemPos, m->items.size());
    m->items.insert(m->items.begin() + static_cast<ptrdiff_t>(at), std::move(item));
    return TRUE;
  }
  Place p = FindById(all, m, itemPos, 0);
  if (!p) {
    // By command, an unknown item appends, as the platform does.
    m->items.push_back(std::move(item));
    return TRUE;
  }
  p.menu->items.insert(p.menu->items.begin() + static_cast<ptrdiff_t>(p.index), std::move(item));
  return TRUE;
}

BOOL SetMenuItemInfoW(HMENU menu, UINT itemPos, BOOL byPosition, LPCMENUITEMINFOW info) {
  if (!IsInfoSizeValid(info)) return FALSE;
  Menus& all = M();
  std::lock_guard<std::mutex> lock(all.m);
  Place p = Locate(all, menu, itemPos, byPosition != 0);
  if (!p) return FALSE;
  // Edits a copy and stores it only on success, so the live item never holds half a change.
  Item changed = p.item();
  if (!ApplyInfo(all, info, changed)) return FALSE;
  p.item() = std::move(changed);
  return TRUE;
}

BOOL GetMenuItemInfoW(HMENU menu, UINT itemPos, BOOL byPosition, LPMENUITEMINFOW info) {
  if (!IsInfoSizeValid(info)) return FALSE;
  Menus& all = M();
  std::lock_guard<std::mutex> lock(all.m);
  Place p = Locate(all, menu, itemPos, byPosition != 0);
  if (!p) return FALSE;
  const Item& item = p.item();
  UINT mask = info->fMask;
  if (mask & (MIIM_TYPE | MIIM_FTYPE)) info->fType = item.type;
  if (mask & MIIM_STATE) info->fState = item.state;
  if (mask & MIIM_ID) info->wID = item.id;
  if (mask & MIIM_SUBMENU) info->hSubMenu = item.submenu;
  if (mask & MIIM_DATA) info->dwItemData = item.data;
  if (mask & (MIIM_STRING | MIIM_TYPE)) {
    bool hasText = !(item.type & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW));
    // On input cch is the buffer size with its terminator; on output it is the number of
    // characters. "Save as" with cch 5 copies "Save" and returns 4; without a buffer cch becomes
    // 7, so the caller needs room for 8. An item without text reports 0.
    if (info->dwTypeData && info->cch > 0 && hasText) {
      CopyText(item.text, info->dwTypeData, info->cch);
      // Must follow the copy, because it overwrites the buffer size the copy needs.
      info->cch = static_cast<UINT>(std::min<size_t>(item.text.size(), info->cch - 1));
    } else {
      info->cch = hasText ? static_cast<UINT>(item.text.size()) : 0;
    }
  }
  return TRUE;
}

namespace {

BOOL TakeOut(HMENU menu, UINT position, UINT flags, bool destroySubmenu) {
  Menus& all = M();
  std::lock_guard<std::mutex> lock(all.m);
  Place p = Locate(all, menu, position, (flags & MF_BYPOSITION) != 0);
  if (!p) return FALSE;
  // Read before the erase, which invalidates the item. Destroying the submenu afterwards means the
  // erased item no longer refers to it.
  HMENU sub = p.item().submenu;
  p.menu->items.erase(p.menu->items.begin() + static_cast<ptrdiff_t>(p.index));
  if (sub && destroySubmenu) DestroyTree(all, sub);
  return TRUE;
}

}  // namespace

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return TakeOut(menu, position, flags, true); }
// A removed submenu stays in the table, so the caller must attach it elsewhere or destroy it.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return TakeOut(menu, position, flags, false); }

BOOL EnableMenuItem(HMENU menu, UINT itemPos, UINT enable) {
  Menus& all = M();
  std::lock_guard<std::mutex> lock(all.m);
  Place p = Locate(all, menu, itemPos, (enable & MF_BYPOSITION) != 0);
  // Returns -1 for a missing item, because 0 already means that it was enabled before.
  if (!p) return -1;
  UINT previous = p.item().state & MFS_GRAYED;
  // Only the bits covered by MFS_GRAYED change. Graying an enabled item returns 0; enabling it
  // again returns the gray bits it had.
  p.item().state = (p.item().state & ~MFS_GRAYED) | (enable & MFS_GRAYED);
  return static_cast<BOOL>(previous);
}

DWORD CheckMenuItem(HMENU menu, UINT itemPos, UINT check) {
  Menus& all = M();
  std::lock_guard<std::mutex> lock(all.m);
  Place p = Locate(all, menu, itemPos, (check & MF_BYPOSITION) != 0);
  if (!p) return static_cast<DWORD>(-1);
  DWORD previous = p.item().state & MF_CHECKED;
  p.item().state = (p.item().state & ~MF_CHECKED) | (check & MF_CHECKED);
  return previous;
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
  Menus& all = M();
  std::lock_guard<std::mutex> lock(all.m);
  bool byPosition = (flags & MF_BYPOSITION) != 0;
  Place target = Locate(all, menu, check, byPosition);
  if (!target) return FALSE;
  // With commands the target may sit in a submenu; the range is then applied to that submenu's
  // items alone.
  MenuObject* holder = target.menu;
  bool found = false;
  for (size_t i = 0; i < holder->items.size(); ++i) {
    Item& item = holder->items[i];
    UINT key = byPosition ? static_cast<UINT>(i) : item.id;
    // With range 10 to 12 and check 11, items 10 and 12 lose their check and 11 gains it. Items
    // outside the range, separators and submenus are left alone, and a target among those leaves
    // found false.
    if (item.submenu || (item.type & MFT_SEPARATOR) || key < first || key > last) continue;
    if (i == target.index) {
      item.state |= MFS_CHECKED;
      item.type |= MFT_RADIOCHECK;
      found = true;
    } else {
      item.state &= ~MFS_CHECKED;
    }
  }
  if (!found) SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
  return found ? TRUE : FALSE;
}

UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
  Menus& all = M();
  std::lock_guard<std::mutex> lock(all.m);
  Place p = Locate(all, menu, id, (flags & MF_BYPOSITION) != 0);
  if (!p) return 0xFFFFFFFFu;
  UINT state = StateOf(p.item());
  // For a submenu the low byte holds the flags and the next byte the item count, capped at 255 so
  // that it fits. Three items and flags of 0x10 give 0x310.
  if (const MenuObject* sub = p.item().submenu ? Find(all, p.item().submenu) : nullptr)
    state = (state & 0xFF) | (static_cast<UINT>(std::min<size_t>(sub->items.size(), 0xFF)) << 8);
  return state;
}

int GetMenuItemCount(HMENU menu) {
  Menus& all = M();
  std::lock_guard<std::mutex> lock(all.m);
  MenuObject* m = FindOrFail(all, menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  Menus& all = M();
  std::lock_guard<std::mutex> lock(all.m);
  MenuObject* m = FindOrFail(all, menu);
  // All ones is returned for a bad menu, a bad position and an item with a submenu alike; only the
  // bad menu sets the last error.
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return 0xFFFFFFFFu;
  const Item& item = m->items[static_cast<size_t>(position)];
  return item.submenu ? 0xFFFFFFFFu : item.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
  Menus& all = M();
  std::lock_guard<std::mutex> lock(all.m);
  MenuObject* m = FindOrFail(all, menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
  return m->items[static_cast<size_t>(position)].submenu;
}

int GetMenuStringW(HMENU menu, UINT itemPos, LPWSTR buffer, int maxCount, UINT flags) {
  Menus& all = M();
  std::lock_guard<std::mutex> lock(all.m);
  Place p = Locate(all, menu, itemPos, (flags & MF_BYPOSITION) != 0);
  if (!p) {
    // Leaves an empty string behind on failure, so a caller that ignores the result does not read
    // stale text.
    if (buffer && maxCount > 0) buffer[0] = 0;
    return 0;
  }
  const std::u16string& text = p.item().text;
  // A null buffer asks for the full length without the terminator. Otherwise the result is what
  // was copied: "Open" with maxCount 3 gives 2.
  if (!buffer) return static_cast<int>(text.size());
  if (maxCount <= 0) return 0;
  CopyText(text, buffer, static_cast<UINT>(maxCount));
  return static_cast<int>(std::min<size_t>(text.size(), static_cast<size_t>(maxCount) - 1));
}

BOOL SetMenuDefaultItem(HMENU menu, UINT itemPos, UINT byPosition) {
  Menus& all = M();
  std::lock_guard<std::mutex> lock(all.m);
  MenuObject* m = FindOrFail(all, menu);
  if (!m) return FALSE;
  // An index equal to the item count means no item. Position or id -1 keeps it there, so the last
  // loop clears every default flag.
  size_t index = m->items.size();
  if (itemPos != static_cast<UINT>(-1)) {
    // Searches this menu's own items only, not its submenus, unlike the calls that go through
    // Locate.
    for (size_t i = 0; i < m->items.size(); ++i)
      if (byPosition ? i == itemPos : (m->items[i].id == itemPos && !m->items[i].submenu)) {
        index = i;
        break;
      }
    if (index == m->items.size()) {
      SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
      return FALSE;
    }
  }
  for (size_t i = 0; i < m->items.size(); ++i) {
    if (i == index)
      m->items[i].state |= MFS_DEFAULT;
    else
      m->items[i].state &= ~MFS_DEFAULT;
  }
  return TRUE;
}

UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT) {
  Menus& all = M();
  std::lock_guard<std::mutex> lock(all.m);
  MenuObject* m = FindOrFail(all, menu);
  if (!m) return static_cast<UINT>(-1);
  for (size_t i = 0; i < m->items.size(); ++i)
    if (m->items[i].state & MFS_DEFAULT) return byPosition ? static_cast<UINT>(i) : m->items[i].id;
  return static_cast<UINT>(-1);
}

HMENU GetMenu(HWND hwnd) {
  if (!IsWindow(hwnd)) return nullptr;
  Menus& all = M();
  std::lock_guard<std::mutex> lock(all.m);
  auto it = all.windowMenus.find(hwnd);
  return it == all.windowMenus.end() ? nullptr : it->second;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Menus& all = M();
  std::lock_guard<std::mutex> lock(all.m);
  // Checked before the link changes, so a bad handle leaves the window's present menu in place. A
  // null menu detaches it.
  if (menu && !FindOrFail(all, menu)) return FALSE;
  if (menu)
    all.windowMenus[hwnd] = menu;
  else
    all.windowMenus.erase(hwnd);
  return TRUE;
}

HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) {
  if (!instance) instance = GetModuleHandleW(nullptr);
  auto* table = static_cast<const ResMenuTableHeader*>(kel::win::OwnResourceSymbol(instance, RES_MENU_TABLE_SYMBOL));
  const ResMenuEntry* hit = nullptr;
  // Only integer names can match; a string name ends in the not-found error below, as does a table
  // of another version.
  if (table && table->version == kResMenuTableVersion && IS_INTRESOURCE(name)) {
    uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name));
    const ResMenuEntry* end = table->entries + table->count;
    // The binary search relies on the table's entries being sorted by ascending id.
    const ResMenuEntry* it =
        std::lower_bound(table->entries, end, id, [](const ResMenuEntry& e, uint32_t v) { return e.id < v; });
    if (it != end && it->id == id) hit = it;
  }
  if (!hit) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  Menus& all = M();
  std::lock_guard<std::mutex> lock(all.m);
  HMENU menu = NewMenu(all, false);
  // The entry's total bounds how many items may be read, nested ones included, while its count
  // covers the top level only.
  BuildFromTable(all, *Find(all, menu), hit->items, hit->total, hit->count);
  return menu;
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params) {
  if (!IsMenu(menu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  if (!IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  bool notify = !(flags & TPM_NONOTIFY);
  if (notify) {
    SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
    // Sent without the lock, as the owner's handler may well call menu functions. It must come
    // before the snapshot, so that items the owner enables, checks or adds here are shown.
    SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
  }
  kel::ui::PopupMenuRequest request;
  request.menu = menu;
  request.items = kel::ui::SnapshotMenu(menu);
  request.flags = flags;
  request.pt = POINT{x, y};
  request.owner = owner;
  if (params && params->cbSize >= sizeof(TPMPARAMS)) {
    request.hasExclude = true;
    request.exclude = params->rcExclude;
  }
  // Called without the lock, so menus remain usable while the popup is open.
  UINT chosen = kel::ui::GetMenuService().TrackPopup(request);
  if (chosen != 0) {
    // The menu may have changed or gone while it was shown.
    Menus& all = M();
    std::lock_guard<std::mutex> lock(all.m);
    const MenuObject* m = Find(all, menu);
    // A choice that was removed or grayed in the meantime counts as no choice.
    if (!m || !IsChoosable(all, *m, chosen, 0)) chosen = 0;
  }
  // Sent whether or not something was chosen, so the owner can rely on each opening message having
  // its closing one.
  if (notify) {
    SendMessageW(owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
  }
  // With TPM_RETURNCMD the result is the command itself, 0 if none, and no WM_COMMAND is posted.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  // Posted rather than sent, so the owner handles the command from its queue, after the closing
  // messages. TPM_NONOTIFY suppresses it, yet the call still returns TRUE.
  if (chosen != 0 && notify) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return TRUE;
}

// The reserved value and the rectangle are ignored.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT*) {
  return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}
