// The help window: one top-level window with a text browser over the help's pages on
// the disk. Links between the pages stay in the window, links to the web go to the
// desktop's browser; the window's title is the shown page's title, and it comes to
// the front each time a page is asked for. Closing it only hides it.
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

#include "platform/qtui/GuiThread.h"
#include "platform/ui/HelpViewer.h"

namespace kel::qtui {
namespace {

constexpr int kWidth = 760;
constexpr int kHeight = 620;

class HelpBrowser : public QTextBrowser {
 public:
  HelpBrowser() {
    setOpenLinks(false);
    resize(kWidth, kHeight);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
      if (url.isLocalFile() || url.isRelative())
        setSource(source().resolved(url));
      else
        QDesktopServices::openUrl(url);
    });
    connect(this, &QTextBrowser::sourceChanged, this, [this] { setWindowTitle(documentTitle()); });
  }
};

class QtHelpViewer : public kel::ui::HelpViewerService {
 public:
  ~QtHelpViewer() override { delete m_window.data(); }

  bool ShowPage(const std::string& page, const std::string& anchor) override {
    bool shown = false;
    RunOnGuiThread([&] {
      const QString file = QString::fromStdString(page);
      if (!QFileInfo(file).isFile()) return;
      if (!m_window) m_window = new HelpBrowser;
      QUrl url = QUrl::fromLocalFile(file);
      if (!anchor.empty()) url.setFragment(QString::fromStdString(anchor));
      m_window->setSource(url);
      m_window->setWindowTitle(m_window->documentTitle());
      m_window->show();
      m_window->raise();
      m_window->activateWindow();
      shown = true;
    });
    return shown;
  }

 private:
  QPointer<HelpBrowser> m_window;
};

QtHelpViewer* g_viewer = nullptr;
kel::ui::HelpViewerService* g_previousViewer = nullptr;

}  // namespace

// Called when the application starts and ends (QtBackend.cpp).
void InstallHelpViewer() {
  if (g_viewer) return;
  g_viewer = new QtHelpViewer;
  g_previousViewer = kel::ui::SetHelpViewerService(g_viewer);
}

void RemoveHelpViewer() {
  if (!g_viewer) return;
  kel::ui::HelpViewerService* current = kel::ui::SetHelpViewerService(g_previousViewer);
  if (current != g_viewer) kel::ui::SetHelpViewerService(current);  // someone else's is in force: keep it
  delete g_viewer;
  g_viewer = nullptr;
}

}  // namespace kel::qtui
