// Saved pages and mails as the HTML view opens them: the page part decoded, the other
// parts kept by cid: and location, damaged files read as far as they go.
#include <gtest/gtest.h>

#include "platform/html/WebArchive.h"
#include "platform/text/Codec.h"

namespace {

using kel::html::ReadWebArchive;
using kel::html::WebArchive;

TEST(WebArchive, NestedPartsDecodeAndKeepTheirAddresses) {
  const std::string mail =
      "From: a@example.invalid\nContent-Type: multipart/mixed; boundary=outer\n\n"
      "--outer\nContent-Type: multipart/alternative;\n boundary=\"inner\"\n\n"
      "--inner\nContent-Type: text/plain\n\nplain\n"
      "--inner\nContent-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
      "PHA+w6Q8L3A+\n--inner--\n"
      "--outer\nContent-Type: image/gif\nContent-Transfer-Encoding: base64\n"
      "Content-ID: <img1>\nContent-Location: http://example.invalid/a.gif\n\nR0lGODlh\n"
      "--outer--\n";
  WebArchive archive;
  ASSERT_TRUE(ReadWebArchive(mail, &archive));
  EXPECT_EQ(archive.html, u"<p>\u00E4</p>");
  ASSERT_EQ(archive.parts.count(u"cid:img1"), 1u);
  EXPECT_EQ(archive.parts[u"cid:img1"], "GIF89a");
  EXPECT_EQ(archive.parts[u"http://example.invalid/a.gif"], "GIF89a");
}

TEST(WebArchive, TextPartsAndDamagedFilesGiveWhatCanBeRead) {
  struct Case {
    const char* bytes;
    const char16_t* html;
  } cases[] = {
      // Quoted-printable with a soft line break and a 1252 charset.
      {"Content-Type: text/html; charset=windows-1252\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
       "<b>caf=E9 =\r\nlong</b>=3D",
       u"<b>caf\u00E9 long</b>="},
      // A plain-text mail becomes a page of its text, escaped.
      {"Subject: x\n\n1 < 2 & 3\n", u"<PRE>1 &lt; 2 &amp; 3\n</PRE>"},
      // A multipart without its closing delimiter still gives its last part.
      {"Content-Type: multipart/related; boundary=b\n\n--b\nContent-Type: text/html\n\n<i>cut", u"<i>cut"},
      // A broken escape stays as written.
      {"Content-Type: text/html\nContent-Transfer-Encoding: quoted-printable\n\na=ZZb", u"a=ZZb"},
  };
  for (const Case& c : cases) {
    WebArchive archive;
    EXPECT_TRUE(ReadWebArchive(c.bytes, &archive)) << c.bytes;
    EXPECT_EQ(archive.html, c.html) << c.bytes;
  }
  // Only parts of other kinds: no page.
  WebArchive none;
  EXPECT_FALSE(ReadWebArchive("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: image/png\n\nx\n--b--\n",
                              &none));
}

}  // namespace
