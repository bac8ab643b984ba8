// The desktop's clipboard on a real X server: what this program copies, another
// program (xclip) pastes, and the other way round, in the desktop's own forms.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/ole/DropFiles.h"
#include "platform/ole/HtmlFormat.h"
#include "platform/text/Codec.h"
#include "platform/win/Clipboard.h"
#include "platform/win/GlobalMemory.h"
#include "tests/support/HtmlBlockCheck.h"
#include "tests/support/TestSupport.h"
#include "tests/xserver/XServer.h"

namespace {

using namespace kel::xtest;
using ClipboardOnScreen = ScreenTest;

// Replaces the clipboard's content with one block in one format. It returns void because gtest's
// ASSERT macros leave the function with a plain return.
void Put(UINT format, const std::string& bytes) {
  // SetClipboardData takes a handle to movable memory, hence GMEM_MOVEABLE.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  ASSERT_TRUE(OpenClipboard(nullptr));
  // Drops what the previous case copied, so the other program can be offered this format alone.
  EmptyClipboard();
  // Once this succeeds the clipboard owns the block, so it is not freed here.
  ASSERT_EQ(SetClipboardData(format, block), block);
  CloseClipboard();
}

// Gives the format's whole block, or an empty string if the clipboard lacks it. "(not open)"
// equals no expected value, so a caller that polls simply tries again.
std::string Get(UINT format) {
  if (!OpenClipboard(nullptr)) return "(not open)";
  std::string bytes;
  if (HGLOBAL block = GetClipboardData(format)) {
    // The length comes from the block, not from a terminator, so zero bytes inside and at the end
    // are kept. The handle stays the clipboard's: unlocked, never freed.
    bytes.assign(static_cast<const char*>(GlobalLock(block)), GlobalSize(block));
    GlobalUnlock(block);
  }
  CloseClipboard();
  return bytes;
}

// The block form of CF_UNICODETEXT: two bytes per UTF-16 unit and a two-byte zero at the end, so
// u"Ab" gives 4 + 2 = 6 bytes.
std::string Wide(const std::u16string& text) { return kel::Utf16ToLeBytes(text) + std::string(2, '\0'); }

// The other program pastes what this one copied.
TEST_F(ClipboardOnScreen, AnotherProgramPastesWhatThisOneCopied) {
  const std::string folder = kel::test::NewTempDir("copied");
  // The space in the name makes the file's URI need escaping: the case expects %20 there.
  const std::string file = folder + "/Annual report.txt";
  std::ofstream(file) << "numbers";
  const UINT articles = RegisterClipboardFormatW(u"KelmirArticlesOnScreen");
  const UINT html = RegisterClipboardFormatW(kel::ole::kHtmlFormatName);
  struct Case {
    const char* name;
    UINT format;
    std::string bytes;
    std::vector<std::string> asks;  // xclip's arguments after -o
    std::string pasted;
  };
  // The private format's bytes carry an explicit length of 8, since a plain literal would end at
  // its first zero, after one byte.
  const Case cases[] = {
      {"text", CF_UNICODETEXT, Wide(u"Quarterly plan \u00fc"), {}, "Quarterly plan \xc3\xbc"},
      {"files", CF_HDROP, kel::ole::MakeDropFiles({kel::Utf8ToUtf16(file)}), {"-t", "text/uri-list"},
       "file://" + folder + "/Annual%20report.txt"},
      {"the system's own format", articles, std::string("\x14\0\0\0\x0c\0\0\0", 8),
       {"-t", "application/x-kelmir-format;name=KelmirArticlesOnScreen"}, std::string("\x14\0\0\0\x0c\0\0\0", 8)},
      {"HTML, as its fragment", html, kel::ole::MakeHtmlFormat("<p>Quarterly <b>plan</b> \xc3\xbc</p>"),
       {"-t", "text/html"}, "<p>Quarterly <b>plan</b> \xc3\xbc</p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(c.format, c.bytes);
    std::vector<std::string> args = {"xclip", "-o", "-selection", "clipboard"};
    args.insert(args.end(), c.asks.begin(), c.asks.end());
    std::string pasted = Tool(args);
    while (!pasted.empty() && (pasted.back() == '\n' || pasted.back() == '\r')) pasted.pop_back();
    EXPECT_EQ(pasted, c.pasted);
  }
}

// This program pastes what another one copied.
TEST_F(ClipboardOnScreen, ThisProgramPastesWhatAnotherCopied) {
  const std::string folder = kel::test::NewTempDir("pasted");
  const std::string file = folder + "/minutes.txt";
  std::ofstream(file) << "words";
  struct Case {
    const char* name;
    std::string copied;
    const char* type;
    UINT format;
    std::string expected;  // the block; for HTML the fragment its header's offsets give
  };
  const UINT html = RegisterClipboardFormatW(kel::ole::kHtmlFormatName);
  const Case cases[] = {
      {"text", "Notes \xc3\xa9t\xc3\xa9", "UTF8_STRING", CF_UNICODETEXT, Wide(u"Notes \u00e9t\u00e9")},
      {"files", "file://" + file + "\r\n", "text/uri-list", CF_HDROP, kel::ole::MakeDropFiles({kel::Utf8ToUtf16(file)})},
      {"HTML, as the HTML format", "<ul><li>\xc3\x84pfel</li></ul>", "text/html", html, "<ul><li>\xc3\x84pfel</li></ul>"},
  };
  // HTML is compared by its fragment alone. A header problem comes back in parentheses, so it
  // fails the comparison and shows in the message.
  const auto read = [&](const Case& c) {
    const std::string block = Get(c.format);
    if (c.format != html) return block;
    const kel::test::HtmlBlockParts parts = kel::test::ByHeader(block);
    return parts.problem.empty() ? parts.fragment : "(" + parts.problem + ")";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = kel::test::NewTempDir("input") + "/data";
    // The temporary stream closes at the end of this statement, so the data is written before
    // xclip reads it.
    std::ofstream(input, std::ios::binary) << c.copied;
    int status = -1;
    Tool({"xclip", "-i", "-selection", "clipboard", "-t", c.type, input}, &status);
    ASSERT_EQ(status, 0);
    std::string got;
    // Polls for up to three seconds; got keeps the last answer for the check below, which decides
    // the result.
    PumpUntil([&] { return (got = read(c)) == c.expected; }, 3000);
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
