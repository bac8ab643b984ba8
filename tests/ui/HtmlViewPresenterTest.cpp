// The HTML view on screen: the document tree shown by the rich-text presenter, link
// clicks going back through the view, and no request for a remote image.
#include <QApplication>
#include <QTextBrowser>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/html/HtmlView.h"
#include "platform/qtui/Presenter.h"
#include "platform/text/Codec.h"
#include "platform/win/Message.h"
#include "platform/win/WindowUi.h"

namespace {

// Loads one page that mixes text, a table, a remote image, a link and a script, and checks what
// the rich-text widget makes of it. The image points at a loopback socket opened by the test, so a
// fetch would show up as a waiting connection. A link activated in the widget must come back as a
// BeforeNavigate2 call on this sink, which records the URL and cancels, so nothing is opened.
struct Links final : public DWebBrowserEvents2 {
  void BeforeNavigate2(IUnknown*, const std::u16string& url, VARIANT_BOOL* cancel) override {
    urls.push_back(url);
    *cancel = VARIANT_TRUE;
  }
  std::vector<std::u16string> urls;
};

TEST(HtmlViewPresenter, ShowsTheTreeFollowsLinksThroughTheViewAndFetchesNothing) {
  // A loopback peer that counts connections.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 in the zeroed address asks the system for a free port, which getsockname reports below.
  // A failed bind ends the test, as silence on such a socket would prove nothing.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  ASSERT_EQ(listen(listener, 4), 0);
  const int port = ntohs(addr.sin_port);

  HWND top = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                             nullptr);
  HWND host = CreateWindowExW(0, kel::html::kHostClass, u"about:blank", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, top,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  _com_ptr_t<IUnknown> control;
  ASSERT_EQ(AtlAxGetControl(host, &control), S_OK);
  IWebBrowser2Ptr browser;
  control->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser));
  Links links;
  DWORD cookie = 0;
  browser->Advise(&links, &cookie);
  const std::u16string page = u"<body><p>Mail <b>text</b></p><table><tr><td>cell</td></tr></table>"
                              u"<img src=\"http://127.0.0.1:" + kel::Utf8ToUtf16(std::to_string(port)) +
                              u"/x.png\"><a href=\"http://example.invalid/a\">link</a><script>x()</script></body>";
  browser->LoadHtml(_bstr_t(page.c_str()));
  auto* view = kel::qtui::WidgetOf(kel::html::DocumentWindow(host))->findChild<QTextBrowser*>();
  ASSERT_NE(view, nullptr);
  // Several rounds, because handling one event can post another.
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  const QString shown = view->toPlainText();
  EXPECT_TRUE(shown.contains(QStringLiteral("Mail text")));
  EXPECT_TRUE(shown.contains(QStringLiteral("cell")));
  EXPECT_FALSE(shown.contains(QStringLiteral("x()"))) << "a script's text is not shown";
  pollfd pfd{listener, POLLIN, 0};
  // Zero means 200 ms passed without a connection; both a connection and a poll error fail the
  // check.
  EXPECT_EQ(poll(&pfd, 1, 200), 0) << "the view connected to the image's server";
  // Emits the signal a click on the link would cause, so the test needs no position for the link.
  emit view->anchorClicked(QUrl(QStringLiteral("http://example.invalid/a")));
  EXPECT_EQ(links.urls, std::vector<std::u16string>{u"http://example.invalid/a"});
  // The sink is a local object, so it is disconnected before it goes out of scope.
  browser->Unadvise(cookie);
  DestroyWindow(top);
  close(listener);
}

}  // namespace
