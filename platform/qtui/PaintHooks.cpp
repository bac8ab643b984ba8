/*
 * Keeps one process-wide set of hooks in a function-local static, so registering them during
 * library load works in any initialisation order.
 */
#include "platform/qtui/PaintHooks.h"

namespace kel::qtui {

namespace {
PainterDCHooks& Hooks() {
  static PainterDCHooks hooks;
  return hooks;
}
}  // namespace

void SetPainterDCHooks(const PainterDCHooks& hooks) { Hooks() = hooks; }
const PainterDCHooks& GetPainterDCHooks() { return Hooks(); }

}  // namespace kel::qtui
