/*
 * Drives windows that live in two event systems at once, Qt's events and the thread's message
 * queue, and checks what they paint. The pumping helpers serve the message queue, and PumpUi runs
 * Qt's events around it. For pictures, a window is awaited until exposed, grabbed through its
 * widget and compared with a stored image. The dialog helpers search Qt's top-level widgets and
 * suit polling from a timer, which keeps firing while a modal loop blocks the test's own code.
 */
#include "tests/ui/UiTestSupport.h"

#include "platform/qtui/Presenter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/win/Message.h"
#include "tests/support/TestSupport.h"

namespace kel::test {

// For a name already registered the procedure passed is ignored, so one name must go with one
// procedure.
const char16_t* WindowClass(const char16_t* name, WNDPROC proc) {
  static std::mutex lock;
  static std::set<std::u16string> done;
  std::lock_guard<std::mutex> guard(lock);
  if (done.count(name)) return name;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  const bool ok = RegisterClassExW(&wc) != 0;
  EXPECT_TRUE(ok) << "window class not registered";
  // Only a success is remembered, so a failed name is tried again at the next call.
  if (ok) done.insert(name);
  return name;
}

void PumpUi() {
  QApplication::processEvents();
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  QApplication::processEvents();
}

bool PumpUiUntil(const std::function<bool()>& done, DWORD milliseconds) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
    // 32. The condition is asked before the time, so it is tested at least once even with a limit
    // of 0.
    if (GetTickCount() - start > milliseconds) return false;
    // Wakes after 20 ms even without a message, since the condition may change without one.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

void ClearFocusOnceActive(HWND hwnd) {
  // The result is dropped on purpose: a window that never becomes active still has its focus
  // cleared.
  if (QWidget* w = kel::qtui::WidgetOf(hwnd)) (void)QTest::qWaitForWindowActive(w->window(), 1000);
  PumpUi();
  ::SetFocus(nullptr);
  PumpUi();
}

void ExpectMatchesGolden(const QImage& picture, const char* name) {
  const QString path = QString::fromStdString(kel::test::FixturesFolder("ui")) + "/" + name;
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  if (std::getenv("KELMIR_UPDATE_GOLDENS")) {
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(image.save(path));
    return;
  }
  QImage golden(path);
  ASSERT_FALSE(golden.isNull()) << "missing " << path.toStdString();
  golden = golden.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(golden.size(), image.size()) << name;
  int differing = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb a = image.pixel(x, y), b = golden.pixel(x, y);
      // A pixel counts once however many channels differ, and a difference of exactly 24 still
      // passes.
      if (std::abs(qRed(a) - qRed(b)) > 24 || std::abs(qGreen(a) - qGreen(b)) > 24 || std::abs(qBlue(a) - qBlue(b)) > 24)
        ++differing;
    }
  // Integer division: a 200 x 100 picture may differ in 100 pixels, one of fewer than 200 pixels
  // in none.
  EXPECT_LE(differing, image.width() * image.height() / 200) << name;
  // KELMIR_GOLDEN_FAILURES names a folder that keeps the picture of a failed comparison,
  // so a difference seen only now and then can be looked at.
  const char* keep = std::getenv("KELMIR_GOLDEN_FAILURES");
  if (keep && *keep && differing > image.width() * image.height() / 200) {
    const QString out = QString::fromLocal8Bit(keep) + "/" + QFileInfo(path).completeBaseName() + ".actual.png";
    QDir().mkpath(QFileInfo(out).path());
    image.save(out);
  }
}

QImage GrabWindow(HWND hwnd) {
  QWidget* w = kel::qtui::WidgetOf(hwnd);
  return w ? w->grab().toImage() : QImage();
}

void ExpectWindowMatchesGolden(HWND hwnd, const char* name) {
  QWidget* w = kel::qtui::WidgetOf(hwnd);
  ASSERT_TRUE(w);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w->window()));
  QApplication::processEvents();
  ExpectMatchesGolden(GrabWindow(hwnd), name);
}

HWND ShownDialog() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    // A widget without the property gives 0, a null handle, and is passed over.
    HWND hwnd = reinterpret_cast<HWND>(w->property("kelHwnd").value<quintptr>());
    char16_t cls[16] = {};
    if (hwnd && GetClassNameW(hwnd, cls, 16) && std::u16string(cls) == u"#32770") return hwnd;
  }
  return nullptr;
}

void AnswerWhenShown(std::function<bool()> answer) {
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, answer, tries] {
    // A true answer skips the count, so tries exceeds 500 only when time ran out: 500 ticks of 10
    // ms are the 5 seconds.
    if (answer() || ++*tries > 500) {
      if (*tries > 500) {
        ADD_FAILURE() << "no dialog was shown";
        // Closing the modal window ends its loop, so the waiting test can go on and report the
        // failure.
        if (QWidget* w = QApplication::activeModalWidget()) w->close();
      }
      timer->stop();
      // Deleted later because this code runs inside the timer's own signal.
      timer->deleteLater();
    }
  });
  timer->start(10);
}

QWidget* ShownTopLevel(const char* qtClassName) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->inherits(qtClassName) && w->isVisible()) return w;
  return nullptr;
}

}  // namespace kel::test
