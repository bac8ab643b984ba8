#include "tests/ui/UiTestSupport.h"

#include "platform/qtui/Presenter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace kel::test {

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
  if (ok) done.insert(name);
  return name;
}

// Compares with the golden image in tests/fixtures/ui (each channel within 24, at
// most 0.5% of the pixels differing); KEL_UPDATE_GOLDENS=1 writes it instead.
void ExpectMatchesGolden(const QImage& image, const char* name) {
  const QString path = QString::fromStdString(FixturesFolder("ui")) + "/" + name;
  if (std::getenv("KEL_UPDATE_GOLDENS")) {
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(image.save(path));
    return;
  }
  QImage golden(path);
  ASSERT_FALSE(golden.isNull()) << "missing " << path.toStdString();
  golden = golden.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(golden.size(), image.size());
  int differing = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb a = image.pixel(x, y), b = golden.pixel(x, y);
      if (std::abs(qRed(a) - qRed(b)) > 24 || std::abs(qGreen(a) - qGreen(b)) > 24 || std::abs(qBlue(a) - qBlue(b)) > 24)
        ++differing;
    }
  EXPECT_LE(differing, image.width() * image.height() / 200) << name;
}

void ExpectWindowMatchesGolden(HWND hwnd, const char* name) {
  QWidget* w = kel::qtui::WidgetOf(hwnd);
  ASSERT_TRUE(w);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w->window()));
  QApplication::processEvents();
  ExpectMatchesGolden(w->grab().toImage().convertToFormat(QImage::Format_RGB32), name);
}

}  // namespace kel::test
