#include "platform/qtui/GuiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace kel::qtui {
namespace {

// Qt hands a blocking call to the GUI thread and its end back through its own locks,
// inside the Qt libraries, where ThreadSanitizer (which needs every library built
// for it) cannot see them. These two marks tell it of that ordering, so that what
// the caller prepared for fn and what fn leaves for the caller count as handed over,
// as they are. They do nothing in other builds.
void HandOver(void* token) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(token);
#else
  (void)token;
#endif
}

void TakeOver(void* token) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(token);
#else
  (void)token;
#endif
}

}  // namespace

bool OnGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void RunOnGuiThread(const std::function<void()>& fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    fn();
    return;
  }
  char token = 0;
  HandOver(&token);
  QMetaObject::invokeMethod(
      app,
      [&] {
        TakeOver(&token);
        fn();
        HandOver(&token);
      },
      Qt::BlockingQueuedConnection);
  TakeOver(&token);
}

}  // namespace kel::qtui
