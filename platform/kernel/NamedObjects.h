// Inside the kernel layer: the user's table of named objects, shared by the user's
// processes through a file in the runtime folder.
//
// The table is one fixed-size file (mode 0600) mapped by every process: a header
// with a robust process-shared mutex (the table lock) and a 32-bit change counter
// that waiters sleep on (futex), 64 process slots and 512 object slots. A process
// holds an open-file-description lock on one byte per process slot for its whole
// life; the kernel drops that lock when the process dies, which is how the others
// learn of a death (no pid reuse problem). A named mutex is a robust process-shared
// pthread mutex in its slot, locked by the owning thread: when the owner dies the
// system marks it, and the next owner learns that it was abandoned.
#pragma once

#include <memory>
#include <string_view>

#include "platform/kernel/KernelObject.h"

namespace kel::kernel::named {

struct CreateParams {
  Kind kind = Kind::Event;
  bool manualReset = false;   // events
  bool initialState = false;  // events
  bool initialOwner = false;  // mutexes
  LONG count = 0, maximum = 0;  // semaphores
  uint64_t size = 0;            // mappings
};

// Creates the named object or opens the existing one (*existed true, creation
// parameters ignored). Null with the last error set on failure.
std::shared_ptr<Object> Create(const CreateParams& p, std::u16string_view name, bool* existed);
std::shared_ptr<Object> Open(Kind kind, std::u16string_view name);

// The table lock (robust: a holder that died leaves it usable).
void LockTable();
void UnlockTable();
class Guard {
 public:
  Guard() { LockTable(); }
  ~Guard() { UnlockTable(); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
};

// The change counter of the table; Bump wakes every thread waiting on a named object.
std::atomic<uint32_t>* SeqWord();
void Bump();

}  // namespace kel::kernel::named
