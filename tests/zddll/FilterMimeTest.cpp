// MIME messages and web archives: the reader and the MHT filter.
#include <gtest/gtest.h>

#include "Zendex/zddll/filters/Charsets.h"
#include "Zendex/zddll/filters/MimeMessage.h"
#include "platform/text/Codec.h"
#include "tests/zddll/FilterTestUtil.h"

namespace {

// Expects bare LF line ends; text that already has CR LF would get a second CR.
std::string Crlf(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string U8(const std::u16string& s) { return kel::Utf16ToUtf8(s); }

// The outer multipart holds an inner one with a plain and an HTML version, then a base64
// attachment, then one more text part. Boundaries appear quoted and unquoted, and the Subject is
// folded over two lines. White space between neighbouring encoded words is dropped, so the blank
// before the third word of the Subject comes from the "_" that ends the second.
const char kMixed[] =
    "From: Alice <alice@example.org>  \n"
    "To: Bob <bob@example.org>\n"
    "Subject: =?utf-8?B?R3LDvMOfZQ==?= und =?ISO-8859-1?Q?K=F6ln_?=\n"
    " =?utf-8?q?f=C3=BCr?= alle\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed;\n"
    "\tboundary=\"outer\"\n"
    "\n"
    "This is a multi-part message in MIME format.\n"
    "--outer\n"
    "Content-Type: multipart/alternative; boundary=inner\n"
    "\n"
    "--inner\n"
    "Content-Type: text/plain; charset=\"iso-8859-15\"\n"
    "Content-Transfer-Encoding: quoted-printable\n"
    "\n"
    "Price: 5 =A4, a=3Db, soft=\n"
    "break and =C4rger\n"
    "--inner\n"
    "Content-Type: TEXT/HTML; charset=utf-8\n"
    "Content-Transfer-Encoding: 7bit\n"
    "\n"
    "<p>Html \xC3\xA4 part</p>\n"
    "--inner--\n"
    "--outer\n"
    "Content-Type: application/octet-stream; name=\"notes.txt\"\n"
    "Content-Transfer-Encoding: base64\n"
    "Content-Disposition: attachment;\n"
    " filename*=utf-8''n%C3%B6tes.txt\n"
    "\n"
    "QXR0YWNoZWQgd29yZHM=\n"
    "--outer\n"
    "Content-Type: text/plain\n"
    "\n"
    "Last part text\n"
    "--outer--\n"
    "epilogue\n";

// The whole message is read with both line ends, and all results except the byte offsets of the
// attachment must be the same.
TEST(MimeMessage, ReadsNestedMultipartWithCrlfAndLf) {
  for (bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CR LF" : "LF");
    std::string path = zdtest::WriteTemp("m.eml", crlf ? Crlf(kMixed) : std::string(kMixed));
    MimeMessage m(path);
    ASSERT_TRUE(m.IsOpened());
    // The two blanks at the end of the From line are trimmed.
    EXPECT_EQ(U8(m.From()), "Alice <alice@example.org>");
    EXPECT_EQ(U8(m.To()), "Bob <bob@example.org>");
    EXPECT_EQ(U8(m.Subject()), "Gr\xC3\xBC\xC3\x9F" "e und K\xC3\xB6ln f\xC3\xBCr alle");
    // the text parts alone are listed; the attachment apart
    ASSERT_EQ(m.Parts().size(), 3u);
    // The attachment stands between the text parts in the message, yet takes no place among Parts;
    // so the last text part has index 2 there.
    ASSERT_EQ(m.Attachments().size(), 1u);
    const MimePart& plain = *m.Parts()[0];
    EXPECT_EQ(plain.contentType, 0);
    EXPECT_EQ(plain.transferEncoding, 2);
    EXPECT_EQ(U8(plain.charset), "iso-8859-15");
    // Transfer decoding comes first, then the charset: "=A4" becomes byte A4, which is the euro
    // sign in ISO-8859-15. The "=" at the line's end joins "soft" and "break", and the line end
    // before the next boundary belongs to the boundary, not to the text.
    EXPECT_EQ(U8(plain.body), "Price: 5 \xE2\x82\xAC, a=b, softbreak and \xC3\x84rger");
    const MimePart& html = *m.Parts()[1];
    EXPECT_EQ(html.contentType, 1) << "type names match in any case";
    EXPECT_EQ(html.transferEncoding, 3) << "7bit does not stop the reading";
    EXPECT_EQ(U8(html.body), "<p>Html \xC3\xA4 part</p>");
    const MimePart& att = *m.Attachments()[0];
    EXPECT_EQ(att.contentType, 2);
    // The extended "filename*" wins over the "name" of the Content-Type; its percent codes are
    // UTF-8 bytes.
    EXPECT_EQ(U8(att.name), "n\xC3\xB6tes.txt");
    // The body of an attachment is not kept in memory. The part records where its data lies in the
    // file, from start up to but not including end, still base64 encoded.
    EXPECT_TRUE(att.body.empty());
    ASSERT_GE(att.start, 0);
    ASSERT_GT(att.end, att.start);
    // The text is built again just as it was written, since each CR moves the offsets.
    std::string raw = crlf ? Crlf(kMixed) : std::string(kMixed);
    EXPECT_EQ(Base64Decode(raw.substr(att.start, att.end - att.start)), "Attached words");
    const MimePart& last = *m.Parts()[2];
    // Equality also shows that neither the closing boundary nor the epilogue runs into the text.
    EXPECT_EQ(U8(last.body), "Last part text") << "the last part is kept with either line end";
  }
}

// Header names match in any case. Without a multipart the body is the only part: base64 gives
// bytes 93 and 94, which Windows-1252 turns into curly quotes.
TEST(MimeMessage, SinglePartMessage) {
  std::string path = zdtest::WriteTemp("s.eml",
                                       "from: x@y\nSUBJECT: plain\nContent-Type: text/plain; charset=windows-1252\n"
                                       "Content-Transfer-Encoding: base64\n\nSGVsbG8gk3dvcmxklA==\n");
  MimeMessage m(path);
  EXPECT_EQ(U8(m.From()), "x@y");
  EXPECT_EQ(U8(m.Subject()), "plain");
  ASSERT_EQ(m.Parts().size(), 1u);
  EXPECT_EQ(U8(m.Parts()[0]->body), "Hello \xE2\x80\x9Cworld\xE2\x80\x9D");
}

TEST(MimeMessage, DamagedInputsEndQuietly) {
  // The closing boundary is lacking and the file ends in mid-line; the part keeps what was read.
  std::string unterminated =
      "Subject: cut\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nno end";
  MimeMessage a(zdtest::WriteTemp("a.eml", unterminated));
  ASSERT_EQ(a.Parts().size(), 1u);
  EXPECT_EQ(U8(a.Parts()[0]->body), "no end");

  std::string longLine = "Subject: " + std::string(5000, 'x') + "\n\nbody\n";
  MimeMessage b(zdtest::WriteTemp("b.eml", longLine));
  EXPECT_EQ(b.Subject().size(), 5000u) << "a long header line is read whole";
  ASSERT_EQ(b.Parts().size(), 1u);

  // A multipart without a boundary cannot be split; the test accepts no part or one, and asks
  // mainly that reading ends.
  std::string noBoundary = "Content-Type: multipart/mixed\n\nsome text\n";
  MimeMessage c(zdtest::WriteTemp("c.eml", noBoundary));
  EXPECT_TRUE(c.Parts().size() <= 1u);

  std::string deep = "Content-Type: multipart/mixed; boundary=b0\n\n";
  // Step i opens boundary b(i-1) and declares b(i) inside it; together with b0 that makes 100
  // multiparts, one in another, with the text in the innermost.
  for (int i = 1; i < 100; ++i)
    deep += "--b" + std::to_string(i - 1) + "\nContent-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n";
  deep += "--b99\nContent-Type: text/plain\n\ndeep text\n";
  // Nothing is asserted about the result: the constructor has to return without exhausting the
  // stack.
  MimeMessage d(zdtest::WriteTemp("d.eml", deep));  // nesting beyond the limit is not followed

  // a message that is not multipart lists its text body even when empty
  MimeMessage empty(zdtest::WriteTemp("e.eml", "Subject: nothing\nContent-Type: text/plain\n\n"));
  ASSERT_EQ(empty.Parts().size(), 1u);
  EXPECT_TRUE(empty.Parts()[0]->body.empty());
  MimeMessage picture(zdtest::WriteTemp("p.eml", "Content-Type: image/png\nContent-Transfer-Encoding: base64\n\niVBORw0K\n"));
  EXPECT_TRUE(picture.Parts().empty()) << "only text parts are listed";
  // A message that is nothing but a picture counts as one attachment.
  EXPECT_EQ(picture.Attachments().size(), 1u);

  // A missing file throws nothing; IsOpened tells it, and the lists can still be asked.
  MimeMessage missing("/nonexistent/x.eml");
  EXPECT_FALSE(missing.IsOpened());
  EXPECT_TRUE(missing.Parts().empty());
}

// The raw value may hold any bytes, not just UTF-8.
struct HeaderCase {
  const char* raw;
  const char* decoded;  // UTF-8
};

// Text that is no complete encoded word stays as written, as does one with an encoding letter
// other than B or Q. Blanks vanish only between two encoded words, not beside plain text. A
// language suffix as in "utf-8*en" is ignored. For an unknown charset byte E9 still gives a
// letter, and raw bytes are taken as UTF-8 if valid, else as single-byte text.
TEST(MimeHeaders, EncodedWords) {
  const HeaderCase cases[] = {
      {"=?utf-8?B?w5xiZXI=?=", "\xC3\x9C" "ber"},
      {"=?UTF-8?Q?a_b=3Fc?=", "a b?c"},
      {"=?iso-8859-1?q?caf=E9?= =?iso-8859-1?q?_bar?=", "caf\xC3\xA9 bar"},
      {"Re: =?windows-1252?Q?=93quoted=94?= text", "Re: \xE2\x80\x9Cquoted\xE2\x80\x9D text"},
      {"=?iso-8859-15?B?pA==?=", "\xE2\x82\xAC"},
      {"=?us-ascii?Q?plain?=", "plain"},
      {"=?utf-8*en?Q?lang?=", "lang"},
      {"=?unknown-set?Q?x=E9?=", "x\xC3\xA9"},
      {"not =?encoded", "not =?encoded"},
      {"=?utf-8?X?bad?=", "=?utf-8?X?bad?="},
      {"raw utf-8 \xC3\xA9", "raw utf-8 \xC3\xA9"},
      {"raw latin \xE9", "raw latin \xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(DecodeHeaderValue(c.raw)), c.decoded) << c.raw;
}

// A quoted code may be cut anywhere between two Feed calls, so the decoder has to carry an open
// "=" or "=3" over to the next one. Codes with bad digits, like "=ZZ", pass unchanged.
TEST(MimeDecoding, QuotedPrintableAndBase64InPieces) {
  const struct {
    const char* in;
    const char* out;
  } qp[] = {{"a=3Db", "a=b"},      {"soft=\r\nbreak", "softbreak"}, {"soft=\nbreak", "softbreak"},
            {"=C3=A9", "\xC3\xA9"}, {"bad=ZZ", "bad=ZZ"},           {"end=", "end="},
            {"lower=e9", "lower\xE9"}};
  for (const auto& c : qp) {
    // Fed one byte at a time, the result is the same.
    TransferDecoder d(TransferDecoder::QuotedPrintable);
    std::string out;
    for (const char* p = c.in; *p; ++p) d.Feed(std::string_view(p, 1), out);
    // Finish hands out what is still held: the "=" of "end=" could have begun a code or a soft
    // break until then.
    d.Finish(out);
    EXPECT_EQ(out, c.out) << c.in;
  }
  // Line ends inside base64 are passed over.
  EXPECT_EQ(Base64Decode("SGVs\r\nbG8=\n"), "Hello");
  // The padding may be absent: 12 of the 15 characters give 9 bytes and the last 3 give 2,
  // together the 11 of "Hello world".
  EXPECT_EQ(Base64Decode("SGVsbG8gd29ybGQ"), "Hello world");
  EXPECT_EQ(DecodeCharset("\xA4", "ISO-8859-15"), u"\u20AC");
  // The charset name is accepted with its quotes, as a header may carry it.
  EXPECT_EQ(DecodeCharset("\x80", "\"windows-1252\""), u"\u20AC");
  // A byte that is invalid in UTF-8 becomes the replacement character; decoding does not fail.
  EXPECT_EQ(DecodeCharset("\xFF", "utf-8"), u"\uFFFD");
}

// The header comes out as sender, subject and recipient at the very start of the text.
TEST(MhtFilter, HeaderThenTextPartsThenAttachments) {
  std::string path = zdtest::WriteTemp("m.mht", Crlf(kMixed));
  auto f = OpenFilter(DOCTYPE_MHT, path, &zdtest::ShippedTypeMap());
  ASSERT_TRUE(f);
  std::string out = ReadAllChars(*f);
  // The sender's angle brackets are text, not tags.
  EXPECT_EQ(out.find("Alice &lt;alice@example.org&gt; Gr\xFC\xDF" "e und K\xF6ln f\xFCr alle Bob"), 0u) << out;
  size_t plain = out.find("Price: 5 \x80, a=b, softbreak and \xC4rger");
  size_t html = out.find("Html \xE4 part");
  size_t att = out.find("Attached words");
  size_t last = out.find("Last part text");
  EXPECT_NE(plain, std::string::npos) << out;
  // the text parts, then the attached documents
  EXPECT_LT(plain, html);
  // The attachment precedes the last text part in the message but follows it in the output.
  EXPECT_LT(html, last);
  EXPECT_LT(last, att);
}

// Without a map no filter can be chosen for an attachment by its name, so it is left out, while
// the text parts still come through.
TEST(MhtFilter, AttachmentsNeedTheTypeMap) {
  std::string path = zdtest::WriteTemp("m.mht", kMixed);
  auto f = OpenFilter(DOCTYPE_MHT, path, nullptr);
  ASSERT_TRUE(f);
  std::string out = ReadAllChars(*f);
  EXPECT_EQ(out.find("Attached words"), std::string::npos);
  EXPECT_NE(out.find("Last part text"), std::string::npos);
}

// Open itself reports the missing file, before anything is read.
TEST(MhtFilter, MissingFileDoesNotOpen) {
  auto f = Filters::GetFilter(DOCTYPE_MHT);
  EXPECT_FALSE(f->Open("/nonexistent/m.mht"));
}

TEST(MhtFilter, MessageAttachedToMessageIsReadToALimitedDepth) {
  // A message whose attachment is a message of the same kind, ten deep.
  std::string msg = "Subject: level0\nContent-Type: text/plain\n\nword0\n";
  // Each round wraps the message so far as the attachment of a new one, so level 10 ends outermost
  // and level 0 innermost.
  for (int i = 1; i <= 10; ++i) {
    std::string b64;
    static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Base64 by hand: three bytes form 24 bits, cut into four 6-bit indexes into the table. "Hel"
    // gives 18, 6, 21 and 44, thus "SGVs"; missing bytes at the end become "=". The casts keep a
    // char above 7F from spreading its sign over the other bits.
    for (size_t k = 0; k < msg.size(); k += 3) {
      uint32_t v = static_cast<unsigned char>(msg[k]) << 16;
      if (k + 1 < msg.size()) v |= static_cast<unsigned char>(msg[k + 1]) << 8;
      if (k + 2 < msg.size()) v |= static_cast<unsigned char>(msg[k + 2]);
      b64 += tbl[(v >> 18) & 63];
      b64 += tbl[(v >> 12) & 63];
      b64 += k + 1 < msg.size() ? tbl[(v >> 6) & 63] : '=';
      b64 += k + 2 < msg.size() ? tbl[v & 63] : '=';
    }
    // The name "inner.mht" lets the type map choose the same filter again for the attachment. The
    // base64 stands on one unbroken line, which grows by a third with each level.
    msg = "Subject: level" + std::to_string(i) + "\nContent-Type: multipart/mixed; boundary=x\n\n--x\n" +
          "Content-Type: text/plain\n\nword" + std::to_string(i) + "\n--x\nContent-Type: message/x\n" +
          "Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=inner.mht\n\n" + b64 +
          "\n--x--\n";
  }
  auto f = OpenFilter(DOCTYPE_MHT, zdtest::WriteTemp("deep.mht", msg), &zdtest::ShippedTypeMap());
  ASSERT_TRUE(f);
  std::string out = ReadAllChars(*f);
  EXPECT_NE(out.find("word10"), std::string::npos);
  // "word3" lies seven attachments deep and must still be read, "word0" lies ten deep and must
  // not; the test leaves open where between them the limit falls.
  EXPECT_NE(out.find("word3"), std::string::npos);
  EXPECT_EQ(out.find("word0"), std::string::npos) << "nesting stops before the innermost message";
}

}  // namespace
