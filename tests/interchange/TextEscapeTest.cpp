// Text, HTML and XML escaping: each conversion as a table of input and output texts.
#include <gtest/gtest.h>

#include <string>

#include "kelmirshare/interchange/TextEscape.h"

namespace {

// One row: the source and the exact result. The tables are local to each test because the
// conversions treat the same source differently.
struct EscapeCase {
  const char16_t* in;
  const char16_t* out;
};

TEST(TextEscape, TextToXmlAndHtml) {
  const EscapeCase xml[] = {
      {u"a<b & 'c' d", u"a&lt;b &amp; &apos;c&apos; d"},
      {u"\"q\" > x", u"&quot;q&quot; &gt; x"},
      {u"&amp;", u"&amp;amp;"},  // an ampersand is escaped once, entities are not looked at
      {u"\u00e9\u20ac \U0001F600", u"\u00e9\u20ac \U0001F600"},
      {u"", u""},
  };
  for (const EscapeCase& c : xml) EXPECT_EQ(XmlTags::TextToXml(c.in), CString(c.out)) << CString(c.in);

  // The apostrophe is where the two differ: XML writes it as &apos;, HTML leaves it alone.
  const EscapeCase html[] = {
      {u"a<b & 'c' d", u"a&lt;b &amp; 'c' d"},
      {u"say \"hi\"", u"say &quot;hi&quot;"},
      {u"&lt;", u"&amp;lt;"},
      {u"", u""},
  };
  for (const EscapeCase& c : html) EXPECT_EQ(XmlTags::TextToHtml(CString(c.in)), CString(c.out)) << CString(c.in);

  // The narrow form works byte by byte and passes bytes above 127 through unchanged, so it does
  // not depend on the text's encoding.
  EXPECT_EQ(XmlTags::TextToHtml("a <b> & \"c\" 'd' \xE9\xFF"), "a &lt;b&gt; &amp; &quot;c&quot; 'd' \xE9\xFF");
  // The cast picks the char form; a bare nullptr would fit the other pointer forms as well.
  EXPECT_EQ(XmlTags::TextToHtml(static_cast<const char*>(nullptr)), "");

  // The text goes inside PRE, where line ends count, so the CR LF is kept and not turned into a
  // break.
  EXPECT_EQ(XmlTags::PlainTextToHtml(u"1 < 2\r\n'x'"), CString(u"<HTML><BODY><PRE>1 &lt; 2\r\n'x'</PRE></BODY></HTML>"));
}

TEST(TextEscape, NewLinesToHtmlBreaks) {
  // CR LF and a lone LF each give one break, and a lone CR stays. So LF CR is not a pair: it gives
  // a break followed by the CR.
  const EscapeCase cases[] = {
      {u"a\r\nb\nc\rd", u"a<br/>b<br/>c\rd"},
      {u"\r\n\r\n", u"<br/><br/>"},
      {u"\n\r", u"<br/>\r"},
      {u"none", u"none"},
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(XmlTags::NewLinesToHTMLTag(c.in), CString(c.out)) << CString(c.in);
  EXPECT_EQ(XmlTags::NewLinesToHTMLTag(nullptr), CString());
}

TEST(TextEscape, XmlEntitiesDecodeInOnePass) {
  // Only the five XML entities are known here; numeric references and HTML names stay as written.
  // For &amp;lt; the result &lt; is not looked at again, or escaped markup in a text would turn
  // into real markup.
  const EscapeCase cases[] = {
      {u"&lt;a&gt; &amp; &quot;b&quot; &apos;c&apos;", u"<a> & \"b\" 'c'"},
      {u"&amp;amp;", u"&amp;"},
      {u"&amp;lt;", u"&lt;"},  // decoded once, not twice
      {u"&#65; &eacute; &unknown;", u"&#65; &eacute; &unknown;"},
      {u"&amp", u"&amp"},
  };
  for (const EscapeCase& c : cases) {
    CString text(c.in);
    XmlTags::XMLSpecSymbolToText(text);
    EXPECT_EQ(text, CString(c.out)) << CString(c.in);
  }
}

TEST(TextEscape, HtmlReferencesDecodeInOnePass) {
  // The semicolon must come within 10 characters after the ampersand. In &#00000065; it is the
  // tenth and the reference becomes A, while three more zeros push it out of reach and the text
  // stays. Zero, a surrogate or a number above 10FFFF gives U+FFFD.
  const EscapeCase cases[] = {
      // decimal, hexadecimal, named
      {u"&#8364; &eacute; &#x41;&#X42;&#x20ac;", u"\u20ac \u00e9 AB\u20ac"},
      {u"&Agrave;&THORN;&szlig;&yuml;&Oslash;&oslash;", u"\u00c0\u00de\u00df\u00ff\u00d8\u00f8"},
      {u"&nbsp;&copy;&reg;&euro;", u"\u00a0\u00a9\u00ae\u20ac"},
      {u"&iacute;&Iuml;&eth;&ETH;", u"\u00ed\u00cf\u00f0\u00d0"},
      // above U+FFFF: a surrogate pair
      {u"&#128512;&#x1F600;&#x10FFFF;", u"\U0001F600\U0001F600\U0010FFFF"},
      // numbers that are no character
      {u"&#0;&#xD800;&#x110000;", u"\uFFFD\uFFFD\uFFFD"},
      // the XML entities, once
      {u"&amp;lt; &amp;#65; &lt;&gt;&quot;&apos;", u"&lt; &#65; <>\"'"},
      // what a reference produces is not read again
      {u"&#38;amp;", u"&amp;"},
      {u"&#x26;#65;", u"&#65;"},
      // left as written: no semicolon within 10 characters, no digits, unknown names,
      // names with another case, no semicolon at all
      {u"&#00000000065;", u"&#00000000065;"},
      {u"&#00000065;", u"A"},
      {u"&#; &#x; &#12a; &bogus; &EURO; &eacute &", u"&#; &#x; &#12a; &bogus; &EURO; &eacute &"},
      {u"", u""},
  };
  for (const EscapeCase& c : cases) {
    CString text(c.in);
    XmlTags::HTMLSpecSymbolToText(text);
    EXPECT_EQ(text, CString(c.out)) << CString(c.in);
    // The form that returns a new text must agree with the one that edits in place.
    EXPECT_EQ(XmlTags::HTMLSpecSymbolToText(c.in), CString(c.out)) << CString(c.in);
  }
  // Without the XML entities.
  CString text(u"&amp; &lt; &auml;&#228;&#xE4;");
  // Decodes the numeric and named characters but leaves &amp; and &lt; alone, so the text is still
  // valid markup afterwards. All three references name the same character: 228 is 0xE4.
  XmlTags::HTMLExtCharactersNormalize(text);
  EXPECT_EQ(text, CString(u"&amp; &lt; \u00e4\u00e4\u00e4"));
  EXPECT_EQ(XmlTags::HTMLSpecSymbolToText(nullptr), CString());
}

TEST(TextEscape, BodyTagAndContentType) {
  // The first "<body", else the first "<Body", else the first "<BODY"; the same in
  // either form of the text.
  const struct {
    // The order of spellings beats the position: in the first row <BODY stands at 6, but the
    // lower-case <body at 14 wins. Other mixtures of case are not found and give -1.
    const char* text;
    int body;
  } bodies[] = {
      {"<html><BODY x><body>", 14},
      {"<html><Body><BODY>", 6},
      {"<html><BODY><Body>", 12},
      {"<html><BODY>", 6},
      {"<html><bOdy>", -1},
      {"xx<Body>", 2},
      {"<<body", 1},
      {"a < b <bod", -1},
      {"<BODY", 0},
      {"none", -1},
      {"", -1},
  };
  for (const auto& b : bodies) {
    EXPECT_EQ(XmlTags::FindBodyTag(b.text), b.body) << b.text;
    // The samples are plain ASCII, so byte offsets and UTF-16 offsets are equal and one expected
    // number serves both forms.
    EXPECT_EQ(XmlTags::FindBodyTag(CString::FromUtf8(b.text)), b.body) << b.text;
  }
  EXPECT_EQ(XmlTags::FindBodyTag(static_cast<const char*>(nullptr)), -1);

  // The value comes back in upper case. Without quotes it ends at a blank or at the closing
  // bracket, so "other=1" is not part of it. A meta tag with another http-equiv is passed over.
  const EscapeCase types[] = {
      {u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">", u"TEXT/HTML; CHARSET=UTF-8"},
      {u"<META HTTP-EQUIV=Content-Type CONTENT=text/html;charset=iso-8859-1>", u"TEXT/HTML;CHARSET=ISO-8859-1"},
      {u"<meta http-equiv=content-type content=text/plain other=1>", u"TEXT/PLAIN"},
      {u"<meta name=x content=\"y\"><meta http-equiv=\"content-type\" content=\"a/b\">", u"A/B"},
      {u"<meta http-equiv=\"refresh\" content=\"5\">", u""},
      {u"<html><body>no meta</body></html>", u""},
  };
  for (const EscapeCase& c : types) EXPECT_EQ(XmlTags::GetContentType(c.in), CString(c.out)) << CString(c.in);

  // Starts with a leftover value to show that the call replaces it.
  CString type(u"stale");
  CString page(u"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>"
               u"<BODY bgcolor=white>Hello <b>you</b></BODY></html>");
  EXPECT_EQ(XmlTags::GetBodyTagContent(page, type), CString(u"Hello <b>you</b>"));
  EXPECT_EQ(type, CString(u"TEXT/HTML; CHARSET=UTF-8"));

  CString noBody(u"<html><meta http-equiv=content-type content=text/html>just text</html>");
  // Without a body tag the whole page is returned, and the content type is still read from it.
  EXPECT_EQ(XmlTags::GetBodyTagContent(noBody, type), noBody);
  EXPECT_EQ(type, CString(u"TEXT/HTML"));
  // A body that is never closed also gives the whole text back, tag included.
  EXPECT_EQ(XmlTags::GetBodyTagContent(CString(u"<body>unclosed"), type), CString(u"<body>unclosed"));
  // No meta tag in the page empties the type, so the value of the previous call does not linger.
  EXPECT_EQ(type, CString());
  EXPECT_EQ(XmlTags::GetBodyTagContent(CString(u"<Body>x</Body>"), type), CString(u"x"));
}

TEST(TextEscape, Utf8Conversions) {
  // Paired by index with the byte strings below; the loop runs to 4, so a new sample needs an
  // entry in both arrays and a higher bound. The third holds characters above U+FFFF, two UTF-16
  // units that become four bytes.
  const char16_t* texts[] = {u"plain", u"\u00e4\u00f6\u00fc\u00df \u20ac", u"\U0001F600 \U00010348", u""};
  const char* bytes[] = {"plain", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F \xE2\x82\xAC", "\xF0\x9F\x98\x80 \xF0\x90\x8D\x88", ""};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(UnicodeToUTF8(texts[i]), bytes[i]);
    EXPECT_EQ(UTF8ToUnicode(bytes[i]), CString(texts[i]));
  }
  EXPECT_EQ(UnicodeToUTF8(nullptr), "");
  EXPECT_EQ(UTF8ToUnicode(nullptr), CString());
  // The literal is split because a hex escape takes every hex digit that follows, and b is one.
  // The invalid byte becomes a single U+FFFD and the text after it is still converted.
  EXPECT_EQ(UTF8ToUnicode("a\xFF" "b"), CString(u"a\uFFFDb"));
}

}  // namespace
