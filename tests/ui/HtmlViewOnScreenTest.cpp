// The HTML view on screen: pages with forms shown as widgets bound to the tree, and
// editing in the rich-text page (keys after the document's key events, commands on
// the selection, the tree rebuilt from what the user changed).
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kelmirshare/controls/html/HtmlEdit.h"
#include "platform/html/HtmlView.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "platform/qtui/Presenter.h"
#include "platform/text/Codec.h"
#include "platform/win/Message.h"
#include "platform/win/WindowUi.h"
#include "tests/ui/UiTestSupport.h"

namespace {

// Loads pages, a saved mail and typed text into the HTML host window, then checks both sides of
// it: the Qt widgets that appear, and the navigation events, document and notifications behind
// them. One fixture drives a bare browser host whose event sink records URLs; the other drives the
// editor control inside a parent window that records notification codes. Work is queued, so a test
// acts, pumps, and then reads the result. Form widgets are looked up again after a pump instead of
// being kept across it. Two tests also compare a grab of the view with a golden picture.
void Pump() { kel::test::PumpUi(); }

// Event sink that keeps the URLs the browser is about to open and, while cancelAll is set, stops
// the navigation. Because the URL is stored before that choice, cancelled navigations are recorded
// too.
struct Navigations final : public DWebBrowserEvents2 {
  void BeforeNavigate2(IUnknown*, const std::u16string& url, VARIANT_BOOL* cancel) override {
    urls.push_back(url);
    if (cancelAll) *cancel = VARIANT_TRUE;
  }
  std::vector<std::u16string> urls;
  bool cancelAll = true;
};

// Gets the document as IUnknown first and then queries it for IHTMLDocument2. The result stays
// null when the browser hands out no document. The returned pointer holds its own reference, so it
// outlives the local one.
IHTMLDocument2Ptr DocumentOf(IWebBrowser2* browser) {
  _com_ptr_t<IUnknown> unknown;
  browser->get_Document(&unknown);
  IHTMLDocument2Ptr doc;
  if (unknown) unknown->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&doc));
  return doc;
}

// A popup holding one browser host, with nav connected to the browser's events and view set to the
// widget that shows the document.
class HtmlViewOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    top = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 500, 400, nullptr, nullptr, nullptr,
                          nullptr);
    host = CreateWindowExW(0, kel::html::kHostClass, u"about:blank", WS_CHILD | WS_VISIBLE, 0, 0, 500, 400, top,
                           nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    _com_ptr_t<IUnknown> control;
    ASSERT_EQ(AtlAxGetControl(host, &control), S_OK);
    control->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser));
    // The cookie identifies this connection; TearDown needs it to disconnect nav.
    browser->Advise(&nav, &cookie);
    // The widget belongs to the document window inside the host, not to the host itself. Find
    // searches below it.
    view = kel::qtui::WidgetOf(kel::html::DocumentWindow(host));
    ASSERT_NE(view, nullptr);
    // Simulated clicks and grabs need a window that is really on screen, so setup waits for its
    // exposure.
    view->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
  }
  void TearDown() override {
    // The sink is disconnected first, while the browser is still held. Nav is declared after
    // browser and so is destroyed before it; a connection left open would point at a dead object.
    browser->Unadvise(cookie);
    browser = nullptr;
    DestroyWindow(top);
  }
  template <typename W>
  W* Find(const char* name) {
    // Matches the Qt object name, which is the field's name in the page, or its id where it has no
    // name, as with cmdSubmit. The search goes through nested children and gives nullptr when
    // nothing of type W has that name.
    return view->findChild<W*>(QString::fromLatin1(name));
  }
  HWND top = nullptr, host = nullptr;
  IWebBrowser2Ptr browser;
  Navigations nav;
  DWORD cookie = 0;
  QWidget* view = nullptr;
};

// Follows one form through its life: shown, filled in by mouse and keyboard, submitted by button
// and by Enter, then changed through the object model.
TEST_F(HtmlViewOnScreen, AFormPageIsShownAsWidgetsThatReadAndWriteTheTree) {
  browser->LoadHtml(_bstr_t(
      u"<form name=FindDoc><table>"
      u"<tr><td><input type=checkbox name=chkArtTypeDoc value=1>Documents</td></tr>"
      u"<tr id=trHidden style=\"display: none\"><td><input name=txtHidden></td></tr>"
      u"<tr><td><input name=txtText value=\"old\"> <select name=selKind><option value=a>A"
      u"<option value=b>B</select></td></tr>"
      u"<tr><td><input type=submit id=cmdSubmit value=Find></td></tr></table></form>"));
  Pump();
  auto* box = Find<QCheckBox>("chkArtTypeDoc");
  auto* text = Find<QLineEdit>("txtText");
  auto* button = Find<QPushButton>("cmdSubmit");
  auto* list = Find<QComboBox>("selKind");
  ASSERT_TRUE(box && text && button && list);
  EXPECT_EQ(Find<QLineEdit>("txtHidden"), nullptr) << "a row with display none is left out";
  EXPECT_EQ(text->text(), QStringLiteral("old"));
  QTest::mouseClick(box, Qt::LeftButton);
  Pump();
  // The click changed the tree, so the widget is fetched anew before its state is read.
  box = Find<QCheckBox>("chkArtTypeDoc");
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->isChecked());
  text = Find<QLineEdit>("txtText");
  // With "old" selected, the typed text replaces it; otherwise the two would be joined.
  text->selectAll();
  QTest::keyClicks(text, "a b");
  list = Find<QComboBox>("selKind");
  list->setCurrentIndex(1);
  // Qt sends activated for a choice made by the user, not for setCurrentIndex, so the test emits
  // it by hand.
  emit list->activated(1);
  // The URL is built from the form's name and its fields in page order: chkArtTypeDoc=1 from the
  // checked box, an empty txtHidden, "a b" written as a+b, and b from the second option. The
  // button has an id but no name and adds nothing.
  QTest::mouseClick(Find<QPushButton>("cmdSubmit"), Qt::LeftButton);
  Pump();
  // Fields of hidden rows are sent as well, as forms send them.
  EXPECT_EQ(nav.urls, std::vector<std::u16string>{u"submit://FindDoc?chkArtTypeDoc=1&txtHidden=&txtText=a+b&selKind=b"});
  // Enter in a text field presses the form's submit button.
  QTest::keyClick(Find<QLineEdit>("txtText"), Qt::Key_Return);
  Pump();
  // The first submission was cancelled, so the page is still there to be submitted again.
  EXPECT_EQ(nav.urls.size(), 2u);
  // A change through the object model shows at once.
  IHTMLElementPtr row;
  DocumentOf(browser.GetInterfacePtr())->getElementById(_bstr_t(u"trHidden"), &row);
  _com_ptr_t<IHTMLStyle> style;
  row->get_style(&style);
  // An empty value takes away the inline "none", so the row is displayed again and its field gets
  // a widget.
  style->put_display(_bstr_t(u""));
  Pump();
  EXPECT_NE(Find<QLineEdit>("txtHidden"), nullptr);
}

// A hidden input has nothing to show, so it alone does not turn a page into a widget form.
TEST_F(HtmlViewOnScreen, APageWithoutFormsStaysRichText) {
  browser->LoadHtml(_bstr_t(u"<p>Mail <b>text</b></p><input type=hidden name=h value=1>"));
  Pump();
  auto* text = view->findChild<QTextBrowser*>();
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->isVisible());
  EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("Mail text")));
}

TEST_F(HtmlViewOnScreen, AReportWithATableLooksLikeItsGolden) {
  // The golden fits one view size, so the host is set to 320 x 160 before the page loads.
  // SWP_NOMOVE makes the two zero coordinates count for nothing.
  SetWindowPos(host, nullptr, 0, 0, 320, 160, SWP_NOZORDER | SWP_NOMOVE);
  browser->LoadHtml(_bstr_t(u"<html><body><h3>Items by type</h3>"
                            u"<table border=1 cellspacing=0 cellpadding=3>"
                            u"<tr><th>Type</th><th>Count</th></tr>"
                            u"<tr><td>Documents</td><td align=right>12</td></tr>"
                            u"<tr><td><b>Mails</b></td><td align=right><font color=#c00000>3</font></td></tr>"
                            u"</table></body></html>"));
  Pump();
  kel::test::ExpectMatchesGolden(view->grab().toImage(), "goldens/html_report.png");
}

// A listening loopback socket that counts who connects.
struct Peer {
  // The port in the zeroed address is 0, which lets the system pick a free one; getsockname then
  // reads back which it was. Nothing accepts connections: the backlog holds them, and that is
  // enough for poll to report them.
  Peer() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    listen(fd, 4);
    port = ntohs(addr.sin_port);
  }
  ~Peer() { close(fd); }
  // Waits up to 200 ms for a connection. Zero from poll means the time ran out. An error, -1,
  // counts as connected, so a failing poll cannot pass for silence.
  bool Connected() {
    pollfd pfd{fd, POLLIN, 0};
    return poll(&pfd, 1, 200) != 0;
  }
  int fd = -1;
  int port = 0;
};

TEST_F(HtmlViewOnScreen, AMailWithACidImageLooksLikeItsGoldenAndFetchesNothing) {
  Peer peer;
  QImage picture(24, 24, QImage::Format_RGB32);
  picture.fill(QColor(200, 30, 30));
  {
    // The inner block ends the painter before the picture is saved.
    QPainter p(&picture);
    p.fillRect(6, 6, 12, 12, QColor(20, 60, 200));
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  // In the quoted-printable part =FC and =DF are the iso-8859-1 bytes for ü and ß, =3D is an
  // equals sign, and the = at the line end joins it to the next line. The two images differ in
  // source: one names the part with Content-ID pic1@kelmir, the other the peer's port.
  const std::string mail =
      "MIME-Version: 1.0\r\nSubject: Picture\r\n"
      "Content-Type: multipart/related;\r\n\tboundary=\"=_b1\"; type=\"text/html\"\r\n\r\n"
      "This is a multi-part message.\r\n--=_b1\r\n"
      "Content-Type: text/html; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
      "<html><body><p>Gr=FC=DFe, see the <b>picture</b>:</p>\r\n"
      "<p><img src=3D\"cid:pic1@kelmir\" width=3D24 height=3D24> "
      "<img src=3D\"http://127.0.0.1:" + std::to_string(peer.port) + "/x.png\" width=3D24 height=3D24></p>=\r\n"
      "</body></html>\r\n--=_b1\r\n"
      "Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <pic1@kelmir>\r\n\r\n" +
      png.toBase64().toStdString() + "\r\n--=_b1--\r\n";
  const std::string path = kel::TempFolder() + "/picture mail.mht";
  ASSERT_TRUE(kel::WriteFileReplacing(path, mail, 0600));
  SetWindowPos(host, nullptr, 0, 0, 320, 100, SWP_NOZORDER | SWP_NOMOVE);
  // Here the navigation itself loads the page under test, so the sink must let it pass.
  nav.cancelAll = false;
  _variant_t url(kel::Utf8ToUtf16(path).c_str());
  browser->Navigate2(&url, nullptr, nullptr, nullptr, nullptr);
  Pump();
  auto* text = view->findChild<QTextBrowser*>();
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("Gr\u00FC\u00DFe, see the picture:")));
  // Asks the text document for the image by the URL the page uses. The cid: form has no angle
  // brackets, unlike the Content-ID header.
  const QVariant shown = text->document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("cid:pic1@kelmir")));
  EXPECT_TRUE(shown.isValid()) << "the picture came from the mail's own part";
  EXPECT_FALSE(peer.Connected()) << "the view connected to the remote image's server";
  kel::test::ExpectMatchesGolden(view->grab().toImage(), "goldens/html_mail_cid.png");
}

class Parent : public ATL::CWindowImpl<Parent> {
 public:
  BEGIN_MSG_MAP(Parent)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  END_MSG_MAP()
  LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL&) {
    // The structure belongs to the sender and is read during the call, so the code is copied out.
    codes.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
    return 0;
  }
  std::vector<UINT> codes;
};

// An empty editor shown in a window of its own, with its document window and the
// rich-text page the user types into.
class HtmlEditOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    RECT rc{0, 0, 400, 300};
    ASSERT_TRUE(parent.Create(nullptr, rc, u"", WS_POPUP | WS_VISIBLE));
    ASSERT_TRUE(edit.Create(parent.m_hWnd, RECT{0, 0, 300, 200}));
    edit.ShowText(u"");
    Pump();
    docWnd = kel::html::DocumentWindow(edit.m_hWnd);
    ASSERT_NE(docWnd, nullptr);
    QWidget* view = kel::qtui::WidgetOf(docWnd);
    view->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    text = view->findChild<QTextBrowser*>();
    ASSERT_NE(text, nullptr);
  }
  void TearDown() override {
    // The check covers a setup that failed before the window existed. Destroying the parent takes
    // the editor's window with it while both C++ objects are still alive.
    if (parent.m_hWnd) parent.DestroyWindow();
  }
  Parent parent;
  CHtmlEdit edit;
  HWND docWnd = nullptr;
  QTextBrowser* text = nullptr;
};

TEST_F(HtmlEditOnScreen, TypingAndBoldEditTheTreeAndAChangingKeyNotifies) {
  EXPECT_FALSE(text->isReadOnly());
  edit.SetFocus();
  Pump();
  // Codes sent while the editor was set up and focused are dropped, so the one expected below
  // comes from the key.
  parent.codes.clear();
  QTest::keyClicks(text, "A");
  Pump();
  EXPECT_EQ(edit.GetText(false), u"A");
  EXPECT_EQ(parent.codes, std::vector<UINT>{HTMLEDIT_NOTIFY_CHANGED});
  // A key that changes nothing sends nothing.
  parent.codes.clear();
  QTest::keyClick(text, Qt::Key_Shift);
  Pump();
  EXPECT_TRUE(parent.codes.empty());
  _com_ptr_t<IUnknown> control;
  // The browser is reached through the editor's window, which lets the test send commands directly
  // to the document.
  ASSERT_EQ(AtlAxGetControl(edit.m_hWnd, &control), S_OK);
  IWebBrowser2Ptr browser;
  control->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser));
  IHTMLDocument2Ptr doc = DocumentOf(browser.GetInterfacePtr());
  VARIANT_BOOL done = VARIANT_FALSE;
  // MakeBold works on the selection; after typing there is just a caret behind the A.
  EXPECT_EQ(doc->execCommand(_bstr_t(u"SelectAll"), VARIANT_FALSE, _variant_t(), &done), S_OK);
  edit.MakeBold();
  Pump();
  EXPECT_EQ(edit.GetText(true), u"<b>A</b>");
  EXPECT_EQ(doc->execCommand(_bstr_t(u"NoSuchCommand"), VARIANT_FALSE, _variant_t(), &done), E_INVALIDARG);
  // Read-only: formatting is refused, selecting still works.
  edit.SetReadOnly(true);
  Pump();
  EXPECT_TRUE(text->isReadOnly());
  EXPECT_EQ(doc->execCommand(_bstr_t(u"Italic"), VARIANT_FALSE, _variant_t(), &done), E_INVALIDARG);
  EXPECT_EQ(doc->execCommand(_bstr_t(u"SelectAll"), VARIANT_FALSE, _variant_t(), &done), S_OK);
}

// Starts with the focus in another field, so the change of focus can come from nothing but the
// click.
TEST_F(HtmlEditOnScreen, AClickIntoThePageGivesItTheKeyboard) {
  HWND field = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 0, 210, 300, 20, parent.m_hWnd, nullptr,
                               nullptr, nullptr);
  ::SetFocus(field);
  Pump();
  ASSERT_EQ(::GetFocus(), field);
  // A text browser receives mouse events on its viewport, not on the outer widget.
  QTest::mouseClick(text->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 20));
  Pump();
  // The focus goes to the document window inside the editor, not to the editor's own window.
  EXPECT_EQ(::GetFocus(), docWnd);
  QTest::keyClicks(text, "typed");
  Pump();
  EXPECT_EQ(edit.GetText(false), u"typed");
  char16_t inField[32] = {};
  GetWindowTextW(field, inField, 32);
  // The field that had the focus before must not receive the keys as well.
  EXPECT_EQ(std::u16string(inField), u"");
}

}  // namespace
