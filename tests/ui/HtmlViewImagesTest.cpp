// The HTML view on screen shows the pictures of a page only from the places the HTML
// layer admits: a body naming a device, a pipe or any other file loads nothing and the
// view stays responsive.
#include <QApplication>
#include <QImage>
#include <QTextBrowser>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/html/HtmlView.h"
#include "platform/qtui/Presenter.h"
#include "platform/text/Codec.h"
#include "platform/win/WindowUi.h"
#include "tests/support/ScopedImageFilePolicy.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

TEST(HtmlViewImages, AHostileImageLoadsNothingAndTheViewStaysResponsive) {
  const std::string data = NewTempDir("data");
  // The width of 7 tells the real picture from the one-pixel picture that stands for a refusal.
  QImage made(7, 5, QImage::Format_RGB32);
  made.fill(Qt::red);
  ASSERT_TRUE(made.save(QString::fromStdString(data + "/pic.png"), "PNG"));
  // Opening a pipe for reading normally waits until a writer comes, and none does here, so a view
  // that opened it would hang the test.
  ASSERT_EQ(mkfifo((data + "/pipe.gif").c_str(), 0600), 0);
  // The pipe lies in the admitted folder too, so the path rule alone does not keep it out. The
  // slash in the prefix stops a sibling folder whose name merely begins the same way.
  ScopedImageFilePolicy policy(
      [&](const std::u16string& path) { return Utf16ToUtf8(path).rfind(data + "/", 0) == 0; });
  const std::u16string in = Utf8ToUtf16(data);
  struct Case {
    const char* name;
    std::u16string src;
    bool shown;
  };
  const Case cases[] = {
      {"/dev/zero", u"/dev/zero", false},
      {"/dev/urandom", u"file:///dev/urandom", false},
      {"a pipe", in + u"/pipe.gif", false},
      {"/etc/passwd", u"/etc/passwd", false},
      {"a file: URL elsewhere", u"file:///etc/hostname", false},
      {"a remote URL", u"http://127.0.0.1:9/x.png", false},
      {"a picture of the data folder", in + u"/pic.png", true},
  };
  HWND top = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                             nullptr);
  HWND host = CreateWindowExW(0, html::kHostClass, u"about:blank", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, top, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  _com_ptr_t<IUnknown> control;
  ASSERT_EQ(AtlAxGetControl(host, &control), S_OK);
  IWebBrowser2Ptr browser;
  control->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser));
  // Goes from the host window to its document window, then to the Qt widget behind that and the
  // text browser inside it.
  auto* view = qtui::WidgetOf(html::DocumentWindow(host))->findChild<QTextBrowser*>();
  ASSERT_NE(view, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    browser->LoadHtml(_bstr_t((u"<body><p>before</p><img src=\"" + c.src + u"\"><p>after</p></body>").c_str()));
    // Lets queued loading and layout work run. The number of rounds is fixed, so the wait ends
    // even if events keep coming.
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    EXPECT_TRUE(view->toPlainText().contains(QStringLiteral("after"))) << "the page is shown";
    // Asks the document for the picture under the same address the page used.
    const QVariant picture =
        view->document()->resource(QTextDocument::ImageResource, QUrl(QString::fromStdU16String(c.src)));
    // A refusal is an empty picture of one transparent pixel.
    EXPECT_EQ(qvariant_cast<QImage>(picture).width(), c.shown ? 7 : 1);
  }
  // The host is a child of this window and is destroyed with it.
  DestroyWindow(top);
}

}  // namespace
}  // namespace kel::test
