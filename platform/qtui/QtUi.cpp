#include "platform/qtui/QtUi.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyleFactory>

#include "platform/qtui/GdiInternal.h"

namespace kel::qtui {

void InstallBackend();  // QtBackend.cpp
void InstallDesktopServices();  // DesktopServices.cpp
void RemoveDesktopServices();
void RemoveBackend();

namespace {
QApplication* g_app = nullptr;
}

void InitApplication(int& argc, char** argv) {
  if (g_app) return;
  if (auto* style = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(style);
  g_app = new QApplication(argc, argv);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  QApplication::setFont(font);
  kel::gdi::ApplySystemPalette();
  InstallBackend();
  InstallDesktopServices();
}

bool HasApplication() { return g_app != nullptr; }

void ShutdownApplication() {
  RemoveDesktopServices();
  RemoveBackend();
  delete g_app;
  g_app = nullptr;
}

}  // namespace kel::qtui
