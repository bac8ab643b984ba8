// The rich-text presenter of the HTML view's document window: a read-only
// QTextBrowser showing the document tree (platform/html). Links are not followed by
// the widget: a click goes to the view as the anchor's click (events, then its
// navigation rules). Images load only from local files; nothing is fetched from the
// network, so remote images in mail stay away.
#include <QFile>
#include <QTextBrowser>
#include <QUrl>

#include "platform/html/HtmlView.h"
#include "platform/qtui/Presenter.h"

namespace kel::qtui {
namespace {

QString ToQ(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::u16string FromQ(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}

class DocumentBrowser : public QTextBrowser {
 public:
  explicit DocumentBrowser(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
  }
  QVariant loadResource(int type, const QUrl& name) override {
    if (name.isLocalFile() || name.scheme().isEmpty()) {
      QFile file(name.isLocalFile() ? name.toLocalFile() : name.toString());
      if (type == QTextDocument::ImageResource && file.open(QIODevice::ReadOnly)) return file.readAll();
    }
    return QVariant();  // http, https, cid and the rest: nothing is fetched
  }
};

class HtmlViewPresenter : public Presenter {
 public:
  HtmlViewPresenter(HWND hwnd, QWidget* parent) : Presenter(hwnd), m_w(new DocumentBrowser(parent)) {
    QObject::connect(m_w, &QTextBrowser::anchorClicked, m_w, [hwnd](const QUrl& url) {
      kel::html::ClickLink(hwnd, FromQ(url.toString(QUrl::FullyEncoded)));
    });
    Changed(kel::win::kChangeControl, 0, 0);
  }
  ~HtmlViewPresenter() override { delete m_w; }
  QWidget* Widget() const override { return m_w; }
  void Changed(UINT what, WPARAM, LPARAM) override {
    if (what != kel::win::kChangeControl) return;
    HWND host = GetParent(GetParent(GetParent(Hwnd())));
    _com_ptr_t<IUnknown> control;
    if (!host || FAILED(AtlAxGetControl(host, &control)) || !control) return;
    IWebBrowser2Ptr browser;
    control->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser));
    kel::html::NodePtr tree = kel::html::DocumentTree(browser.GetInterfacePtr());
    m_w->setHtml(tree ? ToQ(kel::html::OuterHtml(*tree)) : QString());
  }

 private:
  DocumentBrowser* m_w;
};

Presenter* MakeHtmlView(HWND hwnd, const CREATESTRUCTW&, QWidget* parent) { return new HtmlViewPresenter(hwnd, parent); }

[[maybe_unused]] const bool g_registered = RegisterPresenter(kel::html::kDocumentWindowClass, &MakeHtmlView);

}  // namespace
}  // namespace kel::qtui
