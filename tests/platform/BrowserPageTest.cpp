/*
 * Checks that a page given to BrowserPage is written to a file, that the file's URL goes to the
 * launcher, and that content and root markup can be read back. Each test makes its
 * RecordingLauncher before calling BrowserPage::Create, because Create's result depends on whether
 * that launcher can open anything. Pages come as narrow bytes or as UTF-16 bytes built by
 * Utf16Page.
 */
#include <gtest/gtest.h>

#include "platform/shell/BrowserPage.h"
#include "platform/shell/ShellFiles.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/TestSupport.h"

namespace {

using kel::shell::BrowserPage;

// Writes the byte-order mark FF FE and then each unit low byte first: U+00E9 becomes E9 00.
std::string Utf16Page(const std::u16string& text) {
  std::string b = "\xFF\xFE";
  for (char16_t c : text) {
    b.push_back(static_cast<char>(c & 0xFF));
    b.push_back(static_cast<char>(c >> 8));
  }
  return b;
}

TEST(BrowserPage, NoBrowserWithoutAnOpener) {
  kel::test::RecordingLauncher launcher;
  launcher.canOpen = false;
  EXPECT_EQ(BrowserPage::Create(), nullptr);
}

TEST(BrowserPage, ShowsPagesAsFilesThatRunNoScript) {
  kel::test::RecordingLauncher launcher;
  auto page = BrowserPage::Create();
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->Refresh());  // nothing to show yet
  // The markup has 28 characters. The length 30 adds the written zero and the literal's own
  // terminator, and neither may show up in Content.
  ASSERT_TRUE(page->Load(std::string("<html><body>Hi</body></html>\0", 30)));
  ASSERT_EQ(launcher.opened.size(), 1u);
  EXPECT_EQ(launcher.opened[0], kel::FileUrl(page->FilePath()));
  EXPECT_EQ(page->Content(), "<html><body>Hi</body></html>");  // the terminator is dropped
  std::string written = kel::test::ReadFile(page->FilePath());
  // Position 0 matters: the policy has to stand before any markup of the page.
  EXPECT_EQ(written.find("<meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'none'"), 0u);
  EXPECT_NE(written.find("<html><body>Hi</body></html>"), std::string::npos);
  // A UTF-16 page gets the policy in UTF-16, after its byte-order mark.
  ASSERT_TRUE(page->Load(Utf16Page(u"<p>\u00E9</p>") + std::string("\0\0", 2)));
  written = kel::test::ReadFile(page->FilePath());
  // After the mark comes "<" as two bytes, 3C 00, so the inserted policy is in the page's own
  // encoding.
  EXPECT_EQ(written.substr(0, 4), std::string("\xFF\xFE<\0", 4));
  EXPECT_EQ(page->Content(), Utf16Page(u"<p>\u00E9</p>"));
  ASSERT_TRUE(page->Refresh());
  // Two loads and one successful refresh; the refresh before the first load opened nothing.
  EXPECT_EQ(launcher.opened.size(), 3u);
}

TEST(BrowserPage, ReadsBackTheRootsInnerHtml) {
  kel::test::RecordingLauncher launcher;
  auto page = BrowserPage::Create();
  std::u16string html;
  EXPECT_FALSE(page->GetRootInnerHtml(&html));
  ASSERT_TRUE(page->Load(Utf16Page(u"<html><head><title>T</title></head><body><p>caf\u00E9 \u65E5</p></body></html>")));
  ASSERT_TRUE(page->GetRootInnerHtml(&html));
  // The html tags themselves are left out, and so is the policy written into the file.
  EXPECT_EQ(html, u"<head><title>T</title></head><body><p>caf\u00E9 \u65E5</p></body>");
  // A narrow page in its declared charset; a page without a root element gets one.
  ASSERT_TRUE(page->Load("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"
                         "</head><body>caf\xE9</body></html>"));
  ASSERT_TRUE(page->GetRootInnerHtml(&html));
  // The byte E9 is read through the charset the page declares.
  EXPECT_NE(html.find(u"<body>caf\u00E9</body>"), std::u16string::npos);
  ASSERT_TRUE(page->Load("<b>bold</b>"));
  ASSERT_TRUE(page->GetRootInnerHtml(&html));
  EXPECT_EQ(html, u"<body><b>bold</b></body>");
}

}  // namespace
