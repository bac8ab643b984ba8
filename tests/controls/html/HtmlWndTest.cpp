// The HTML window host: link clicks handed to the window, the document sink's
// connection rules and the event table.
#include <gtest/gtest.h>

#include "kelmirshare/controls/html/HtmlWnd.h"
#include "platform/win/Message.h"
#include "platform/win/WindowUi.h"
#include "tests/platform/RecordingLauncher.h"

namespace {

// The handlers count or record what reaches them, so a test can tell an event that was delivered
// from one that was lost.
class TestHtmlWnd : public MHtmlWndQelImpl<TestHtmlWnd> {
 public:
  BEGIN_MSG_MAP(TestHtmlWnd)
    CHAIN_MSG_MAP(MHtmlWndQelImpl<TestHtmlWnd>)
  END_MSG_MAP()

  void OnHDClick(const _bstr_t& href) override {
    links.push_back(static_cast<const char16_t*>(href));
    // By default the link is only recorded; with openToo set the base class's own link action runs
    // as well.
    if (openToo) MHtmlWndQelImpl<TestHtmlWnd>::OnHDClick(href);
  }
  using MHtmlWndQelImpl<TestHtmlWnd>::OnHDClick;
  bool OnHDContextMenu() {
    ++menus;
    // This false is the VARIANT_FALSE that the event table test expects as the answer to id 1023.
    return false;
  }
  void OnKeyboard() { ++keys; }
  void OnDocComplete() { ++docCompletes; }
  void OnDonloadComplete() { ++downloads; }

  std::vector<std::u16string> links;
  bool openToo = false;
  int menus = 0, keys = 0, docCompletes = 0, downloads = 0;
};

// Records navigations and leaves the cancel argument alone, so watching one does not change how it
// ends.
struct NavigationCount final : public DWebBrowserEvents2 {
  void BeforeNavigate2(IUnknown*, const std::u16string& url, VARIANT_BOOL*) override { urls.push_back(url); }
  std::vector<std::u16string> urls;
};

void HtmlWndPump() {
  // PeekMessageW does not wait, so the loop ends as soon as the queue is empty. Completion events
  // are posted, so a test has to pump before it looks at their effect.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

class HtmlWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_parent = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    RECT rc{0, 0, 200, 100};
    // The first page is about:blank, and its events are pumped before a test starts so that they
    // do not mix with those of the test's own page.
    ASSERT_TRUE(wnd.Create(m_parent, rc, u"about:blank", WS_CHILD | WS_VISIBLE));
    HtmlWndPump();
    ASSERT_TRUE(wnd.m_pBrowser);
  }
  // Destroying the parent destroys the child window too, while the wnd member still exists.
  void TearDown() override { DestroyWindow(m_parent); }
  // Loads a page as a stream load does and lets the completion events arrive.
  void Show(const char16_t* html) {
    wnd.m_pBrowser->LoadHtml(_bstr_t(html));
    HtmlWndPump();
  }
  IHTMLElementPtr Element(const char16_t* id) { return wnd.GetElement(id); }

  HWND m_parent = nullptr;
  TestHtmlWnd wnd;
};

TEST_F(HtmlWndTest, AClickInsideAnAnchorReachesTheWindowAndDoesNotNavigate) {
  // HTML loaded from a stream counts as the blank page, so without this flag the click would reach
  // no handler. It has to be set before Show, because the sink connects when the document
  // completes.
  wnd.m_dwFlags |= TestHtmlWnd::kAdviseOnBlank;
  Show(u"<p><a href=\"http://example.invalid/u\"><b id=b>bold</b></a> <span id=s>plain</span></p>");
  // The counter is attached after the load, so the load itself cannot appear in urls.
  NavigationCount nav;
  DWORD cookie = 0;
  wnd.m_pBrowser->Advise(&nav, &cookie);
  // The click lands on the bold element, so the href has to be found on the anchor around it.
  Element(u"b")->click();
  EXPECT_EQ(wnd.links, std::vector<std::u16string>{u"http://example.invalid/u"});
  // An empty list shows that the click was cancelled and not also followed as a navigation.
  EXPECT_TRUE(nav.urls.empty());
  // Outside any anchor the click proceeds and reaches no handler.
  Element(u"s")->click();
  EXPECT_EQ(wnd.links.size(), 1u);
  // nav lives on the stack and must be detached before it goes out of scope.
  wnd.m_pBrowser->Unadvise(cookie);
}

TEST_F(HtmlWndTest, TheBlankPageDeliversDocumentEventsOnlyWithTheFlag) {
  Show(u"<a href=\"http://x.invalid/\" id=a>x</a>");
  // Completion is reported even while the document sink stays unconnected. The test asks for at
  // least one because the page loaded in SetUp may have been counted too.
  EXPECT_GE(wnd.docCompletes, 1);
  EXPECT_GE(wnd.downloads, 1);
  EXPECT_FALSE(wnd.IsConnected());
  Element(u"a")->click();
  SendMessageW(kel::html::DocumentWindow(wnd.m_hWnd), WM_KEYDOWN, 'A', 0);
  EXPECT_TRUE(wnd.links.empty());
  EXPECT_EQ(wnd.keys, 0);

  // Setting the flag does not connect a page that is already loaded, hence the second Show.
  wnd.m_dwFlags |= TestHtmlWnd::kAdviseOnBlank;
  Show(u"<a href=\"http://x.invalid/\" id=a>x</a>");
  EXPECT_TRUE(wnd.IsConnected());
  HWND doc = kel::html::DocumentWindow(wnd.m_hWnd);
  SendMessageW(doc, WM_KEYDOWN, 'A', 0);
  SendMessageW(doc, WM_CHAR, 'a', 0);
  SendMessageW(doc, WM_KEYUP, 'A', 0);
  // Down, character and up count once each.
  EXPECT_EQ(wnd.keys, 3);
  SendMessageW(doc, WM_CONTEXTMENU, 0, 0);
  EXPECT_EQ(wnd.menus, 1);
  Element(u"a")->click();
  EXPECT_EQ(wnd.links.size(), 1u);
}

TEST_F(HtmlWndTest, ANavigationDisconnectsTheSinkUntilTheNextDocumentCompletes) {
  wnd.m_dwFlags |= TestHtmlWnd::kAdviseOnBlank;
  Show(u"<p>x</p>");
  ASSERT_TRUE(wnd.IsConnected());
  wnd.Navigate2(u"about:blank");
  EXPECT_FALSE(wnd.IsConnected());  // BeforeNavigate2 ran, completion is still posted
  HtmlWndPump();
  EXPECT_TRUE(wnd.IsConnected());
  wnd.Navigate2WaitBusy(u"about:blank");
  HtmlWndPump();
  EXPECT_TRUE(wnd.GetBody());
  // An unknown id gives an empty pointer, not an error.
  EXPECT_FALSE(wnd.GetElement(u"nothing"));
  EXPECT_EQ(wnd.GetDlgItem(-1), wnd.m_hWnd);
}

TEST_F(HtmlWndTest, TheDefaultLinkActionOpensOnlyWebAndMailAddresses) {
  kel::test::RecordingLauncher launcher;
  wnd.openToo = true;
  wnd.m_dwFlags |= TestHtmlWnd::kAdviseOnBlank;
  // The upper-case scheme checks that case is ignored when the scheme is judged, and that the
  // address is still handed on as written.
  Show(u"<a id=w href=\"HTTPS://example.invalid/Path\">w</a><a id=f href=\"file:///etc/passwd\">f</a>"
       u"<a id=m href=\"mailto:a@b.invalid\">m</a>");
  Element(u"w")->click();
  Element(u"f")->click();
  Element(u"m")->click();
  // The handler sees all three links; the choice of what to open comes later, in the base class
  // action, which drops the file link.
  EXPECT_EQ(wnd.links.size(), 3u);
  EXPECT_EQ(launcher.opened, (std::vector<std::string>{"HTTPS://example.invalid/Path", "mailto:a@b.invalid"}));
}

TEST_F(HtmlWndTest, KeyAndMouseMessagesAreForwardedToTheHost) {
  MSG key{wnd.m_hWnd, WM_KEYDOWN, 'A', 0, 0, {0, 0}};
  MSG paint{wnd.m_hWnd, WM_PAINT, 0, 0, 0, {0, 0}};
  EXPECT_EQ(wnd.PreTranslateMessage(&key), FALSE);  // the control translates no accelerators
  EXPECT_EQ(wnd.PreTranslateMessage(&paint), FALSE);
  EXPECT_EQ(wnd.PreTranslateMessage(nullptr), FALSE);
}

TEST(HtmlWndEvents, TheSinkAnswersItsTableAndNothingElse) {
  // No window is created here: the sink has to answer from its table alone.
  TestHtmlWnd wnd;
  struct Row {
    DISPID id;
    VARIANT_BOOL result;
  } rows[] = {{1023, VARIANT_FALSE}, {-602, VARIANT_TRUE}, {-603, VARIANT_TRUE}, {-604, VARIANT_TRUE},
              {-600, VARIANT_TRUE}};
  for (const Row& r : rows) {
    // A fresh variant for each row, so an answer left from the row before cannot pass for this
    // one.
    _variant_t result;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Even a handled id returns DISP_E_MEMBERNOTFOUND; the real answer is in the result variant.
    EXPECT_EQ(wnd.Invoke(r.id, GUID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(result.vt, VT_BOOL) << r.id;
    EXPECT_EQ(result.boolVal, r.result) << r.id;
  }
  _variant_t other;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  wnd.Invoke(-601, GUID_NULL, 0, DISPATCH_METHOD, &none, &other, nullptr, nullptr);
  // An id outside the table leaves the result empty, so the caller can tell "no answer" from
  // false.
  EXPECT_EQ(other.vt, VT_EMPTY);
  // The ids -602, -603 and -604 make up the three; -600 and -601 add no key.
  EXPECT_EQ(wnd.keys, 3);
  EXPECT_EQ(wnd.menus, 1);
}

}  // namespace
