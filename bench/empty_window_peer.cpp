// The floor of the first-window benchmark: a plain Qt program (linked with Qt alone)
// that shows an empty window and prints its figures once the window's first paint is
// over.
#include <QApplication>
#include <QWidget>
#include <chrono>

#include "bench/FirstPaint.h"

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  QApplication app(argc, argv);
  kel::bench::FirstPaint first([&] {
    kel::bench::Report("painted", start);
    app.quit();
  });
  app.installEventFilter(&first);
  QWidget window;
  window.resize(720, 560);
  window.show();
  return app.exec();
}
