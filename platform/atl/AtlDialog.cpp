/*
 * Keeps one process-wide, atomically stored callback that chooses the module dialog templates load
 * from; without a callback, or when it answers null, the program's own module is used.
 */
#include "platform/atl/AtlDialog.h"

#include <atomic>

namespace ATL {
namespace {
std::atomic<DialogInstanceSource> g_source{nullptr};
}  // namespace

void SetDialogInstanceSource(DialogInstanceSource source) { g_source.store(source); }
DialogInstanceSource GetDialogInstanceSource() { return g_source.load(); }

HINSTANCE DialogResourceInstance() {
  DialogInstanceSource source = g_source.load();
  HINSTANCE h = source ? source() : nullptr;
  return h ? h : ::GetModuleHandleW(nullptr);
}

}  // namespace ATL
