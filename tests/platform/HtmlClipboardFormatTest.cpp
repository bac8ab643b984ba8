// The HTML clipboard format: blocks the system makes carry a header whose offsets a
// reader of the platform follows; blocks of other programs give their fragment even
// when their offsets are wrong.
#include <gtest/gtest.h>

#include "platform/ole/HtmlFormat.h"
#include "tests/support/HtmlBlockCheck.h"

namespace {

using kel::ole::MakeHtmlFormat;
using kel::ole::ReadHtmlFormat;

// Checks made blocks in two ways: ByHeader follows the written offsets, and ReadHtmlFormat must
// come to the same fragment.
TEST(HtmlClipboardFormat, MadeBlocksHaveAHeaderThatFindsTheFragment) {
  struct Case {
    const char* name;
    std::string html;
    // Offsets count bytes, not characters: the accented letter in the first case takes two bytes
    // in UTF-8.
    std::string fragment;   // by the header's offsets
    std::string inContext;  // a part of the document around it
  };
  // Only a body that is both opened and closed makes the text a document, whose inner part becomes
  // the fragment. Otherwise the whole text is the fragment and gets a document around it, even
  // when it is empty.
  const Case cases[] = {
      {"a fragment is wrapped in a document", "<b>bold</b> caf\xc3\xa9", "<b>bold</b> caf\xc3\xa9", "<html>"},
      {"a whole document's body is the fragment",
       "<!DOCTYPE html><html><head><title>T</title></head><body class=\"x\">\n<p>one</p>\n</body></html>",
       "\n<p>one</p>\n", "<title>T</title>"},
      {"an upper-case body", "<HTML><BODY><P>two</P></BODY></HTML>", "<P>two</P>", "<BODY>"},
      {"a tag that only starts like body is no body", "<bodyguard>x</bodyguard>", "<bodyguard>x</bodyguard>", "<html>"},
      {"a body never closed is no document", "<body><p>open", "<body><p>open", "<html>"},
      {"empty text", "", "", "<html>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string block = MakeHtmlFormat(c.html);
    const kel::test::HtmlBlockParts parts = kel::test::ByHeader(block);
    // Stops here on a bad header, as the parts compared below would mean nothing.
    ASSERT_EQ(parts.problem, "");
    EXPECT_EQ(parts.fragment, c.fragment);
    EXPECT_NE(parts.document.find(c.inContext), std::string::npos) << parts.document;
    EXPECT_EQ(ReadHtmlFormat(block), c.fragment);
  }
}

// The offsets are tried first, then the fragment comments, then the document offsets. Offsets are
// used only if they are numbers, in order, behind the header and before the closing zero.
TEST(HtmlClipboardFormat, OtherProgramsBlocksGiveTheirFragment) {
  // The comments enclose "kept", so that result shows the offsets were passed over.
  const std::string doc = "<html><body><!--StartFragment-->kept<!--EndFragment--></body></html>";
  struct Case {
    const char* name;
    std::string block;
    // No value means that no fragment was found, which differs from a fragment that is empty.
    std::optional<std::string> fragment;
  };
  // In the line feed case the header is 84 bytes long, so 84 to 87 is exactly "abc". In the
  // closing zero case the header takes 105 bytes and the document 68, which puts the zero at 173;
  // offsets 180 to 190 lie inside the block but behind its text. With no fragment offsets, 55 to
  // 69 gives the 14 bytes of the whole document.
  const Case cases[] = {
      {"offsets and a source address",
       std::string("Version:1.0\r\nStartHTML:0000000144\r\nEndHTML:0000000224\r\nStartFragment:0000000178\r\n"
                   "EndFragment:0000000190\r\nSourceURL:http://example.invalid/page\r\n"
                   "<html><body>\r\n<!--StartFragment--><i>caf\xc3\xa9</i><!--EndFragment-->\r\n</body></html>") +
           '\0',
       "<i>caf\xc3\xa9</i>"},
      {"lines ended by a line feed alone, no context (StartHTML -1)",
       "Version:0.9\nStartHTML:-1\nEndHTML:-1\nStartFragment:0000000084\nEndFragment:0000000087\nabc",
       "abc"},
      {"offsets past the block's end: the comments",
       "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000099999\r\nStartFragment:0000099000\r\nEndFragment:0000099999\r\n" +
           doc,
       "kept"},
      {"offsets reversed: the comments",
       "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000174\r\nStartFragment:0000000150\r\nEndFragment:0000000130\r\n" +
           doc,
       "kept"},
      {"offsets inside the header: the comments",
       "Version:0.9\r\nStartHTML:0000000000\r\nEndHTML:0000000010\r\nStartFragment:0000000002\r\nEndFragment:0000000008\r\n" +
           doc,
       "kept"},
      {"offsets not numbers: the comments",
       "Version:0.9\r\nStartHTML:x\r\nEndHTML:y\r\nStartFragment:0x10\r\nEndFragment:20a\r\n" + doc, "kept"},
      {"offsets past the closing zero: the comments",
       "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000200\r\nStartFragment:0000000180\r\nEndFragment:0000000190\r\n" +
           doc + std::string(1, '\0') + std::string(40, 'z'),
       "kept"},
      {"no fragment at all: the document",
       "Version:0.9\r\nStartHTML:0000000055\r\nEndHTML:0000000069\r\n<p>whole</p>\r\n", "<p>whole</p>\r\n"},
      {"no header, the comments", doc, "kept"},
      {"a start comment with no end", "Version:0.9\r\n<html><!--StartFragment-->half", std::nullopt},
      {"no header and no comments", "<p>plain</p>", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadHtmlFormat(c.block), c.fragment);
  }
}

}  // namespace
