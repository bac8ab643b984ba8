// Takes a picture of the whole screen of the X display in DISPLAY and saves it as a
// PNG: ScreenGrab <file.png> [seconds to wait first]. Used by scripts/screenshot.sh
// to picture a program running under Xvfb.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ScreenGrab <file.png> [seconds]\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  if (argc > 2) QThread::msleep(static_cast<unsigned long>(std::atof(argv[2]) * 1000));
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return 1;
  return screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
