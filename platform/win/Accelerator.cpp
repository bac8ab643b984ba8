// Accelerator tables (see Accelerator.h).
#include "platform/win/Accelerator.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/win/Keyboard.h"
#include "platform/win/Module.h"
#include "platform/win/ResourceTable.h"
#include "platform/win/Window.h"

namespace {

// FVIRTKEY and character entries stay mixed in the caller's order, because TranslateAcceleratorW
// takes the first match. fromModule marks tables that DestroyAcceleratorTable must keep.
struct Table {
  std::vector<ACCEL> entries;
  bool fromModule = false;
};

// The mutex m guards the other members. Each handle in loaded must stay a live key of byHandle,
// which holds because module tables are not erased.
struct Tables {
  std::mutex m;
  std::unordered_map<uintptr_t, std::shared_ptr<Table>> byHandle;
  std::map<std::pair<HINSTANCE, uint32_t>, HACCEL> loaded;
  uintptr_t counter = 0;
};

Tables& T() {
  // Allocated once and not deleted, so the tables remain usable while other static objects are
  // being destroyed at exit.
  static Tables* t = new Tables;
  return *t;
}

constexpr uintptr_t kHandleBase = 0x4A000001u;

// Under the lock.
HACCEL Add(Tables& all, std::vector<ACCEL> entries, bool fromModule) {
  uintptr_t v;
  do {
    // Handles are odd numbers, 0x4A000001, then 0x4A000003 and so on. The mask wraps the counter
    // after 0x8000000 values, and the loop then steps over handles still in use.
    v = kHandleBase + 2 * (all.counter++ & 0x7FFFFFF);
  } while (all.byHandle.count(v));
  auto t = std::make_shared<Table>();
  t->entries = std::move(entries);
  t->fromModule = fromModule;
  all.byHandle[v] = std::move(t);
  return reinterpret_cast<HACCEL>(v);
}

// The shared_ptr keeps the entries alive after the lock is released, even if another call destroys
// the table meanwhile.
std::shared_ptr<Table> Find(HACCEL table) {
  Tables& all = T();
  std::lock_guard<std::mutex> lock(all.m);
  auto it = all.byHandle.find(reinterpret_cast<uintptr_t>(table));
  if (it == all.byHandle.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

bool IsDown(int vk) { return GetKeyState(vk) < 0; }

bool Matches(const ACCEL& a, const MSG& msg) {
  if (a.fVirt & FVIRTKEY) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
    if (static_cast<WPARAM>(a.key) != msg.wParam) return false;
    // Bit 29 of lParam is the context code, set when Alt was down as the key was pressed.
    bool alt = IsDown(VK_MENU) || (msg.message == WM_SYSKEYDOWN && (msg.lParam & (1L << 29)));
    // Modifiers must be equal, not just present: an entry for Ctrl+S does not fire while Shift is
    // also held.
    return IsDown(VK_SHIFT) == ((a.fVirt & FSHIFT) != 0) && IsDown(VK_CONTROL) == ((a.fVirt & FCONTROL) != 0) &&
           alt == ((a.fVirt & FALT) != 0);
  }
  // For character entries only FALT counts; FSHIFT and FCONTROL are ignored, since the character
  // code already reflects them.
  UINT wanted = (a.fVirt & FALT) ? WM_SYSCHAR : WM_CHAR;
  return msg.message == wanted && static_cast<WPARAM>(a.key) == msg.wParam;
}

}  // namespace

HACCEL CreateAcceleratorTableW(LPACCEL entries, int count) {
  if (!entries || count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Tables& all = T();
  std::lock_guard<std::mutex> lock(all.m);
  return Add(all, std::vector<ACCEL>(entries, entries + count), false);
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  Tables& all = T();
  std::lock_guard<std::mutex> lock(all.m);
  auto it = all.byHandle.find(reinterpret_cast<uintptr_t>(table));
  if (it == all.byHandle.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A module table stays but the call still succeeds, so the handle cached in loaded remains
  // valid.
  if (!it->second->fromModule) all.byHandle.erase(it);
  return TRUE;
}

int CopyAcceleratorTableW(HACCEL table, LPACCEL destination, int count) {
  std::shared_ptr<Table> t = Find(table);
  if (!t) return 0;
  if (!destination) return static_cast<int>(t->entries.size());
  // A negative count is treated as 0; with 5 entries, a count of 3 copies 3 and a count of 9
  // copies 5.
  int n = std::min(std::max(count, 0), static_cast<int>(t->entries.size()));
  std::copy_n(t->entries.begin(), n, destination);
  return n;
}

HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name) {
  // Resolved before the cache lookup, so null and the main module's own handle share one cached
  // table.
  if (!instance) instance = GetModuleHandleW(nullptr);
  auto* table = static_cast<const ResAccelTableHeader*>(kel::win::OwnResourceSymbol(instance, RES_ACCEL_TABLE_SYMBOL));
  const ResAccelEntry* hit = nullptr;
  uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name));
  if (table && table->version == kResAccelTableVersion && IS_INTRESOURCE(name)) {
    const ResAccelEntry* end = table->entries + table->count;
    const ResAccelEntry* it =
        std::lower_bound(table->entries, end, id, [](const ResAccelEntry& e, uint32_t v) { return e.id < v; });
    if (it != end && it->id == id && it->count > 0) hit = it;
  }
  if (!hit) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  Tables& all = T();
  std::lock_guard<std::mutex> lock(all.m);
  // The lock is held from this lookup until the handle is stored, so two threads loading the same
  // id cannot create two tables.
  auto known = all.loaded.find({instance, id});
  if (known != all.loaded.end()) return known->second;
  std::vector<ACCEL> entries;
  for (uint32_t i = 0; i < hit->count; ++i) {
    const ResAccelItem& r = hit->items[i];
    entries.push_back(ACCEL{static_cast<BYTE>(r.fVirt), r.key, r.cmd});
  }
  HACCEL h = Add(all, std::move(entries), true);
  all.loaded[{instance, id}] = h;
  return h;
}

int TranslateAcceleratorW(HWND hwnd, HACCEL table, LPMSG msg) {
  if (!msg) return 0;
  std::shared_ptr<Table> t = Find(table);
  if (!t) return 0;
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  for (const ACCEL& a : t->entries) {
    if (!Matches(a, *msg)) continue;
    // Sent without the table lock, so the window's handler may call the accelerator functions,
    // even to destroy this table; t keeps the entries alive until the return.
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
    return 1;
  }
  return 0;
}
