/*
 * Checks how a page is turned into bytes and handed to the browser. The text goes out in the
 * charset its meta tag declares, or as UTF-16 with a byte-order mark when no conversion applies,
 * and GetHTML turns the shown page back into wide text. A recording launcher takes the place of
 * the browser and keeps the file URLs, so the tests can read the files that would be shown. For
 * the waiting, a page that never gets ready is put in.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "kelmirshare/foundation/IELaunch.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/TestSupport.h"

namespace {

// Builds the expected bytes by hand: the mark FF FE, then the low byte of each unit before its
// high byte.
std::string Utf16(const std::u16string& text) {
  std::string b = "\xFF\xFE";
  for (char16_t c : text) {
    b.push_back(static_cast<char>(c & 0xFF));
    b.push_back(static_cast<char>(c >> 8));
  }
  return b;
}

CString Page(const char16_t* charset, const char16_t* body) {
  CString page = u"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=";
  page += charset;
  page += u"\"></head><body>";
  page += body;
  page += u"</body></html>";
  return page;
}

// A launch over a browser page that reports itself busy, counting the questions.
class BusyPage : public kel::shell::BrowserPage {
 public:
  bool GetBusy(bool* busy) override {
    ++asked;
    *busy = true;
    return true;
  }
  int asked = 0;
};
class TestLaunch : public CIELaunch {
 public:
  // The launch owns the page; the pointer returned serves to read the counter and is valid as long
  // as the launch keeps that page.
  BusyPage* UseBusyPage() {
    auto page = std::make_unique<BusyPage>();
    BusyPage* p = page.get();
    m_browser = std::move(page);
    return p;
  }
  using CIELaunch::BusyWait;
};

TEST(IELaunch, BlocksHoldTheTextWithItsTerminator) {
  HGLOBAL wide = CIELaunch::CreateHGLOBAL(CString(u"h\u00E9"));
  ASSERT_NE(wide, nullptr);
  // Two characters take four bytes, and the mark and the terminator two each, which makes eight.
  ASSERT_EQ(GlobalSize(wide), 2u * 2 + 4);
  EXPECT_EQ(std::memcmp(GlobalLock(wide), "\xFF\xFEh\0\xE9\0\0\0", 8), 0);
  GlobalFree(wide);
  HGLOBAL narrow = CIELaunch::CreateHGLOBAL("abc");
  ASSERT_EQ(GlobalSize(narrow), 4u);
  EXPECT_EQ(std::memcmp(GlobalLock(narrow), "abc\0", 4), 0);
  GlobalFree(narrow);
}

TEST(IELaunch, ConvertsIntoTheDeclaredCharset) {
  EXPECT_EQ(CIELaunch::ApplyEnc2Unicode(Page(u"iso-8859-1", u"caf\u00E9")),
            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"></head>"
            "<body>caf\xE9</body></html>");
  // More bytes than characters: the whole text arrives.
  std::string sjis = CIELaunch::ApplyEnc2Unicode(Page(u"Shift_JIS", u"\u3042\u3044"));
  EXPECT_NE(sjis.find("<body>\x82\xA0\x82\xA2</body></html>"), std::string::npos) << sjis;
  // Nothing for UTF-8 and UTF-16 pages, unknown charsets and pages that declare none.
  EXPECT_EQ(CIELaunch::ApplyEnc2Unicode(Page(u"utf-8", u"x")), "");
  EXPECT_EQ(CIELaunch::ApplyEnc2Unicode(Page(u"utf-16", u"x")), "");
  EXPECT_EQ(CIELaunch::ApplyEnc2Unicode(Page(u"x-unknown", u"x")), "");
  EXPECT_EQ(CIELaunch::ApplyEnc2Unicode(u"<html><head><meta charset=\"iso-8859-1\"></head></html>"), "");
  EXPECT_EQ(CIELaunch::ApplyEnc2Unicode(u"<META HTTP-EQUIV=CONTENT-TYPE CONTENT=\"text/html; charset=windows-1252\">\u20AC"),
            "<META HTTP-EQUIV=CONTENT-TYPE CONTENT=\"text/html; charset=windows-1252\">\x80");
}

TEST(IELaunch, ShowsPagesInTheBrowser) {
  kel::test::RecordingLauncher launcher;
  CIELaunch launch;
  CString utf8Page = Page(u"utf-8", u"\u65E5");
  ASSERT_TRUE(launch.ShowHTML(utf8Page, false, true));
  ASSERT_EQ(launcher.opened.size(), 1u);
  std::string shown = kel::test::ReadFile(launcher.opened[0].substr(7));
  // A UTF-8 page is shown as the wide text with its byte-order mark.
  EXPECT_EQ(shown.substr(0, 2), "\xFF\xFE");
  // The mark is dropped from the expected text because it stands at the start of the file and not
  // directly before the page.
  EXPECT_NE(shown.find(Utf16(utf8Page.Str()).substr(2)), std::string::npos);
  CString latin = Page(u"iso-8859-1", u"caf\u00E9");
  ASSERT_TRUE(launch.ShowHTML(latin, true, true));
  shown = kel::test::ReadFile(launcher.opened[1].substr(7));
  EXPECT_NE(shown.find("<body>caf\xE9</body>"), std::string::npos);
  CString html;
  ASSERT_TRUE(launch.GetHTML(html));
  // The file holds the single byte E9, so finding U+00E9 shows that GetHTML decodes by the
  // declared charset.
  EXPECT_NE(html.Find(u"<body>caf\u00E9</body>"), -1);
  ASSERT_TRUE(launch.ShowHTML("<p>narrow</p>"));
  ASSERT_TRUE(launch.GetHTML(html));
  EXPECT_EQ(html, CString(u"<body><p>narrow</p></body>"));
  ASSERT_TRUE(launch.ShowHTMLLoadDirect(u"<p>direct \u00E9</p>"));
  ASSERT_TRUE(launch.GetHTML(html));
  EXPECT_EQ(html, CString(u"<body><p>direct \u00E9</p></body>"));
  // One for each of the four pages shown; GetHTML opens nothing.
  EXPECT_EQ(launcher.opened.size(), 4u);
}

TEST(IELaunch, WithoutABrowserEveryOperationAnswersFalse) {
  kel::test::RecordingLauncher launcher;
  launcher.canOpen = false;
  CIELaunch launch;
  CString html;
  EXPECT_FALSE(launch.ShowHTML("<p>x</p>"));
  EXPECT_FALSE(launch.ShowHTML(CString(u"<p>x</p>"), true, true));
  EXPECT_FALSE(launch.ShowHTMLLoadDirect(u"<p>x</p>"));
  EXPECT_FALSE(launch.GetHTML(html));
  EXPECT_TRUE(launcher.opened.empty());
}

TEST(IELaunch, BusyWaitAsksTwiceAtMostWhenTheBrowserStaysBusy) {
  kel::test::RecordingLauncher launcher;
  TestLaunch launch;
  BusyPage* page = launch.UseBusyPage();
  launch.BusyWait();
  // The page never stops being busy, so the wait has to end by its own limit.
  EXPECT_EQ(page->asked, 2);
}

}  // namespace
