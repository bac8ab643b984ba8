// Bound window procedures (see WindowThunk.h). A bound procedure is a handle value
// in an address range no code lives at (the top of the address space, above every
// user-space mapping), numbering a slot of the table below.
#include "platform/win/WindowThunk.h"

#include <mutex>
#include <vector>

namespace kel::win {
namespace {

constexpr uintptr_t kTag = ~static_cast<uintptr_t>(0) << (sizeof(uintptr_t) * 8 - 8);  // 0xFF00...
constexpr uintptr_t kIndexMask = ~kTag;

struct Slot {
  BoundWindowProc fn = nullptr;
  void* object = nullptr;
};

struct Table {
  std::mutex m;
  std::vector<Slot> slots;
  std::vector<size_t> free;
};

Table& T() {
  static Table* t = new Table;
  return *t;
}

bool IsBound(WNDPROC proc) { return (reinterpret_cast<uintptr_t>(proc) & kTag) == kTag; }

// Under the lock: the live slot of a bound procedure, or null.
Slot* SlotOf(Table& t, WNDPROC proc) {
  size_t index = static_cast<size_t>(reinterpret_cast<uintptr_t>(proc) & kIndexMask);
  if (index >= t.slots.size() || !t.slots[index].fn) return nullptr;
  return &t.slots[index];
}

}  // namespace

WNDPROC BindWindowProc(BoundWindowProc fn, void* object) {
  if (!fn) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.m);
  size_t index;
  if (!t.free.empty()) {
    index = t.free.back();
    t.free.pop_back();
  } else {
    index = t.slots.size();
    t.slots.emplace_back();
  }
  t.slots[index] = Slot{fn, object};
  return reinterpret_cast<WNDPROC>(kTag | index);
}

void ReleaseWindowProc(WNDPROC proc) {
  if (!IsBound(proc)) return;
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.m);
  if (Slot* s = SlotOf(t, proc)) {
    *s = Slot{};
    t.free.push_back(static_cast<size_t>(reinterpret_cast<uintptr_t>(proc) & kIndexMask));
  }
}

void* BoundWindowObject(WNDPROC proc) {
  if (!IsBound(proc)) return nullptr;
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.m);
  Slot* s = SlotOf(t, proc);
  return s ? s->object : nullptr;
}

LRESULT InvokeWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!proc) return 0;
  if (!IsBound(proc)) return proc(hwnd, msg, wParam, lParam);
  Slot slot;
  {
    Table& t = T();
    std::lock_guard<std::mutex> lock(t.m);
    if (Slot* s = SlotOf(t, proc)) slot = *s;
  }
  return slot.fn ? slot.fn(slot.object, hwnd, msg, wParam, lParam) : 0;
}

}  // namespace kel::win
