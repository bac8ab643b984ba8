// The text converters: plain text and HTML, HTML and the rich-edit control's RTF, the
// anchors of bare addresses. Each direction as a table of source and result texts.
#include <gtest/gtest.h>

#include <string>

#include "kelmirshare/controls/TextConvert.h"

namespace {

// One row of a conversion table. Both members are plain null-terminated literals, so texts holding
// a null character need a test of their own below.
struct ConvertCase {
  const char16_t* in;
  const char16_t* out;
};

// The converter's result through its CString conversion.
CString Result(IConvert&& converter) { return static_cast<const CString&>(converter); }

// The RTF the rich-edit converter writes around a body.
CString RtfDocument(const char16_t* body) {
  // The blank after \fs20 ends that control word, so the body that follows is read as text.
  // Without it a body starting with a digit would change the font size.
  CString rtf(u"{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n\\viewkind4\\uc1\\pard\\lang1033\\f0\\fs20 ");
  rtf += body;
  rtf += u"\\par\r\n}";
  return rtf;
}

TEST(TextConvert, PlainTextToHtmlBreaksLinesAndEscapesNothing) {
  // The line feed makes the break and a carriage return is dropped: CR LF gives one break and a
  // lone CR gives nothing. Markup in the source passes through unchanged.
  const ConvertCase cases[] = {
      {u"a\r\nb", u"a<br />b"},
      {u"\r", u""},
      {u"one\ntwo\n", u"one<br />two<br />"},
      {u"1 < 2 & <b>x</b>", u"1 < 2 & <b>x</b>"},
      {u"", u""},
  };
  for (const ConvertCase& c : cases) EXPECT_EQ(Result(CPlainTextToHtml(c.in)), CString(c.out)) << CString(c.in);
  // A null source counts as an empty text.
  EXPECT_EQ(Result(CPlainTextToHtml(nullptr)), CString());
}

TEST(TextConvert, HtmlToTextKeepsTheBodysTextWithBreaksAndCharacters) {
  // Once a body tag is met, what came before it is gone, so the title and style texts do not
  // appear. Line ends are dropped only directly after a tag; a source with no tag at all keeps
  // them. A tag that is never closed swallows the rest of the text.
  const ConvertCase cases[] = {
      {u"<html><head><title>Head</title><style>p{}</style></head><BODY><p>Hi</p></BODY></html>", u"Hi"},
      {u"x<BR>y", u"x\r\ny"},
      {u"x<br/>\r\ny", u"x\r\ny"},          // the source's own line end after a break goes
      {u"x<bR class=\"a\">\n\ny", u"x\r\ny"},
      {u"<p>\r\nOne</p>\r\n<p>Two</p>", u"OneTwo"},  // line ends after any tag go
      {u"a &amp; b &lt;c&gt; caf&eacute; &#8364;", u"a & b <c> caf\u00e9 \u20ac"},
      {u"2 > 1", u"2 > 1"},                 // a '>' outside a tag is text
      {u"<b>bold</b> <BRAVE>text", u"bold \r\ntext"},  // any tag starting with "br"
      {u"open <tag without end", u"open "},
      {u"plain words\r\n\r\nline two > one", u"plain words\r\n\r\nline two > one"},  // no markup: all stays
      {u"", u""},
  };
  for (const ConvertCase& c : cases) EXPECT_EQ(Result(CHTMLToText(c.in, false)), CString(c.out)) << CString(c.in);
}

TEST(TextConvert, HtmlToTextOfAStoredTextReadsItUpToItsFirstNull) {
  // A text given as a string converts as the same characters given by pointer.
  const std::u16string withNull = std::u16string(u"before<br>") + u'\0' + u"<body>after";
  const std::u16string plainThenNull = std::u16string(u"plain") + u'\0' + u"<b>x</b> &amp;";
  // The 1500 letters exceed the limit of the short form, so both forms are compared where they
  // differ, and the text of a single null must behave as an empty one.
  const std::u16string texts[] = {u"plain",  u"a &amp; <b>b</b>", u"<body>x<br>y", withNull, plainThenNull,
                                  std::u16string(1, u'\0'), std::u16string(1500, u'z')};
  for (const std::u16string& text : texts)
    for (bool shortForm : {false, true}) {
      const CString stored(text);
      // text.c_str() is read up to its first null, so equality means that the stored text must
      // stop there too, despite its greater length.
      EXPECT_EQ(Result(CHTMLToText(stored, shortForm)), Result(CHTMLToText(text.c_str(), shortForm)))
          << stored << " " << shortForm;
    }
  // If the part after the null were read, its body tag would discard "before" and leave "after".
  EXPECT_EQ(Result(CHTMLToText(CString(withNull), false)), CString(u"before\r\n"));
  EXPECT_EQ(Result(CHTMLToText(CString(plainThenNull), false)), CString(u"plain"));
}

TEST(TextConvert, HtmlToTextCollapsesEscapedAnchorsShowingTheirTarget) {
  // Escaped anchors are not tags while tags are being removed. They become anchors once the
  // entities are decoded, and are then reduced to the target when the text shown equals it. With
  // the text X they differ, so the decoded anchor stays as text.
  const ConvertCase cases[] = {
      {u"see &lt;a href=&quot;http://x.org&quot;&gt;http://x.org&lt;/a&gt;!", u"see http://x.org!"},
      {u"&lt;a href=&quot;http://x.org&quot;&gt;X&lt;/a&gt;", u"<a href=\"http://x.org\">X</a>"},
      // A real anchor is a tag: only its text remains.
      {u"<a href=\"http://x.org\">the site</a>", u"the site"},
  };
  for (const ConvertCase& c : cases) EXPECT_EQ(Result(CHTMLToText(c.in, false)), CString(c.out)) << CString(c.in);
}

TEST(TextConvert, TheShortFormStopsOncePast1024Characters) {
  const std::u16string letters(2000, u'a');
  // The length is tested after something is appended, and conversion stops when it is greater than
  // 1024. So 1023 letters and a two-character line end give 1025, 1024 letters and a line end give
  // 1026, and exactly 1024 letters do not trigger the stop.
  struct ShortCase {
    std::u16string in;
    int shortLength;
  } cases[] = {
      {letters, 1025},
      {std::u16string(1024, u'a'), 1024},
      {std::u16string(1025, u'a'), 1025},
      {std::u16string(1023, u'a') + u"<br>" + letters, 1025},  // the break's CR LF passes 1024
      {std::u16string(1024, u'a') + u"<br>" + letters, 1026},
      {u"<body>" + std::u16string(1024, u'a'), 1024},
  };
  for (const ShortCase& c : cases) {
    EXPECT_EQ(Result(CHTMLToText(c.in.c_str(), true)).GetLength(), c.shortLength);
    // The long form may be shorter than its source by the markup alone. The most lost in these
    // rows is the six characters of <body>; a <br> of four becomes two.
    EXPECT_GE(Result(CHTMLToText(c.in.c_str(), false)).GetLength(), static_cast<int>(c.in.size()) - 6);
  }
}

TEST(TextConvert, AnchorsShowingTheirTargetBecomeTheBareTarget) {
  EXPECT_EQ(CRichEditHTMLConvert::GetHtmlHLinkTag(u"http://a.b/c"), CString(u"<a href=\"http://a.b/c\">http://a.b/c</a>"));
  // An anchor is reduced only when its text equals the target character for character, case
  // included, and the tag closes right after the quote. An incomplete anchor is left as it is, and
  // one with an empty target and an empty text disappears.
  const ConvertCase cases[] = {
      {u"x <a href=\"http://a.b\">http://a.b</a> y", u"x http://a.b y"},
      {u"<a href=\"http://a.b\">A B</a>", u"<a href=\"http://a.b\">A B</a>"},
      {u"<a href=\"u\">u</a><a href=\"v\">v</a>", u"uv"},  // a short target does not hide the next anchor
      {u"<a href=\"u\">u</a> and again <a href=\"u\">u</a>", u"u and again u"},
      {u"<a href=\"http://A\">http://a</a>", u"<a href=\"http://A\">http://a</a>"},  // compared exactly
      {u"<a href=\"u\" >u</a>", u"<a href=\"u\" >u</a>"},                    // the quote must close the tag
      {u"<a href=\"u\">u", u"<a href=\"u\">u"},
      {u"<a href=\"u", u"<a href=\"u"},
      {u"<a href=\"\"></a>.", u"."},
      {u"", u""},
  };
  for (const ConvertCase& c : cases) {
    // The function edits its argument in place, so each row works on a copy.
    CString text(c.in);
    CRichEditHTMLConvert::RemoveHtmlHLinkTag(text);
    EXPECT_EQ(text, CString(c.out)) << CString(c.in);
  }
}

TEST(TextConvert, HexHelpers) {
  EXPECT_TRUE(CRichEditHTMLConvert::ishexdigit(u'F'));
  EXPECT_TRUE(CRichEditHTMLConvert::ishexdigit(u'a'));
  EXPECT_FALSE(CRichEditHTMLConvert::ishexdigit(u'g'));
  EXPECT_EQ(CRichEditHTMLConvert::gethex(u'c'), 12);
  // The two digits form one byte, 0x41 here, which is then read in Windows-1252. That is why 80
  // gives the euro sign and not U+0080.
  EXPECT_EQ(CRichEditHTMLConvert::gethexchar(u'4', u'1'), u'A');
  EXPECT_EQ(CRichEditHTMLConvert::gethexchar(u'e', u'9'), u'\u00e9');
  EXPECT_EQ(CRichEditHTMLConvert::gethexchar(u'8', u'0'), u'\u20ac');  // a Windows-1252 byte
  // An int is passed here and gives a single lower-case hex digit. The rows below pass a char16_t
  // and get the RTF text for a character.
  EXPECT_EQ(CRichEditHTMLConvert::hexfromchar(11), CString(u"b"));
  const ConvertCase chars[] = {
      {u"a", u"a"},
      {u"\u00e9", u"\\'e9"},
      {u"\u20ac", u"\\'80"},
      {u"\u201c", u"\\'93"},
      {u"\u0416", u"\\u1046?"},
      {u"\uf0b7", u"\\u-3913?"},
  };
  for (const ConvertCase& c : chars) EXPECT_EQ(CRichEditHTMLConvert::hexfromchar(c.in[0]), CString(c.out)) << CString(c.in);
}

TEST(TextConvert, RichEditToHtmlTakesTheOuterGroupsFormatting) {
  const ConvertCase cases[] = {
      {u"{\\rtf1 a\\b b\\b0 c\\par}", u"a<b>b</b>c"},
      {u"{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n"
       u"{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
       u"\\viewkind4\\uc1\\pard\\lang1033\\f0\\fs20 Hello \\i world\\i0\\par\r\n"
       u"\\ul under\\ulnone\\tab x\\par\r\n}\r\n",
       u"Hello <i>world</i><br /><u>under</u>&#09;x"},
      {u"{\\rtf1 one\\par\\par two\\par\\par}", u"one<br /><br />two<br />"},  // only the last break goes
      {u"{\\rtf1 \\B x\\B0 \\I y\\I0}", u"<b>x</b><i>y</i>"},                  // words compared in lower case
      {u"{\\rtf1 a{\\*\\generator Riched20 10.0;}b}", u"ab"},
      {u"{\\rtf1 caf\\'e9 \\'93q\\'94 \\{x\\} \\\\}", u"caf\u00e9 \u201cq\u201d {x} \\"},
      {u"{\\rtf1 \\u1046?\\u1047?x \\u-3913?}", u"\u0416\u0417x \uf0b7"},
      {u"{\\rtf1 \\uc0\\u1046 x}", u"\u0416x"},
      {u"{\\rtf1 line\r\nnext}", u"line\r\nnext"},
      {u"{\\rtf1 \\fs20\\cf1 plain}", u"plain"},
      {u"{\\rtf1 end\\", u"end"},
      {u"", u""},
  };
  for (const ConvertCase& c : cases) EXPECT_EQ(Result(CRichEditToHTML(c.in)), CString(c.out)) << CString(c.in);
}

TEST(TextConvert, RichEditToHtmlLinksBareAddressesAfterADelimiter) {
  // An address starts after a delimiter, which may be a blank or the end of a control word such as
  // \b. Prefixes are matched in any case, but the link keeps the spelling of the source. The
  // mailto row shows a prefix that is not linked.
  const ConvertCase cases[] = {
      {u"{\\rtf1 see http://Example.com/a?b=1 now}",
       u"see <a href=\"http://Example.com/a?b=1\">http://Example.com/a?b=1</a> now"},
      {u"{\\rtf1 WWW.x.org\\par}", u"<a href=\"WWW.x.org\">WWW.x.org</a>"},
      {u"{\\rtf1\\b https://s.org/\\b0}", u"<b><a href=\"https://s.org/\">https://s.org/</a></b>"},
      {u"{\\rtf1 ftp.x.org}", u"<a href=\"ftp.x.org\">ftp.x.org</a>"},
      {u"{\\rtf1 xhttp://no}", u"xhttp://no"},  // only after a delimiter
      {u"{\\rtf1 mailto:a@b.c}", u"mailto:a@b.c"},
  };
  for (const ConvertCase& c : cases) EXPECT_EQ(Result(CRichEditToHTML(c.in)), CString(c.out)) << CString(c.in);
  // The very start of the source is never an address.
  EXPECT_EQ(Result(CRichEditToHTML(u"www.a.b")), CString());
}

TEST(TextConvert, HtmlToRichEditEscapesAndTranslatesTheTable) {
  // Only the tags and the tab reference of the table become control words; other tags and entities
  // stay in the body as literal text. Anchors showing their target are cut to the bare address,
  // which the opposite direction can link again.
  const ConvertCase cases[] = {
      {u"a{b}\\c", u"a\\{b\\}\\\\c"},
      {u"<b>x</b><i>y</i><u>z</u>", u"\\b x\\b0 \\i y\\i0 \\ul z\\ulnone "},
      {u"one<br />two<br>three&#09;four", u"one\\par two\\par three\\tab four"},
      {u"<p class=\"x\">kept</p>&amp;", u"<p class=\"x\">kept</p>&amp;"},
      {u"caf\u00e9 \u201cq\u201d \u20ac \u0416", u"caf\\'e9 \\'93q\\'94 \\'80 \\u1046?"},
      {u"<a href=\"http://x\">http://x</a> <a href=\"http://x\">X</a>", u"http://x <a href=\"http://x\">X</a>"},
      {u"", u""},
  };
  // The expected text includes the whole frame, so even an empty source gives a complete RTF
  // document.
  for (const ConvertCase& c : cases) EXPECT_EQ(Result(CHTMLToRichEdit(c.in)), RtfDocument(c.out)) << CString(c.in);
}

TEST(TextConvert, HtmlSurvivesTheRichEditRoundTrip) {
  // The sources use the spellings that the way back writes, <br /> and &#09;. A plain <br> would
  // return as <br /> and fail the exact comparison.
  const char16_t* texts[] = {
      u"<b>Bold</b> caf\u00e9 \u0416\u0417<br />next",
      u"a {b} \\c &#09;<i>d</i><u>e</u>",
      u"\u201cquoted\u201d \u20ac5",
  };
  for (const char16_t* html : texts) {
    const CString rtf = Result(CHTMLToRichEdit(html));
    // The frame adds a \par after the body. The way back drops the last break, so it does not show
    // up in the result.
    EXPECT_EQ(Result(CRichEditToHTML(rtf)), CString(html)) << rtf;
  }
}

// A converter that counts its conversions.
template <class Converter>
class Counting : public Converter {
 public:
  // The counter comes first, so this constructor cannot be picked when one Counting is built from
  // another. Copies go through the implicit copy constructor, which carries the base's state and
  // the same counter pointer.
  template <class... Args>
  explicit Counting(int* count, Args... args) : Converter(args...), m_count(count) {}

 protected:
  // Runs when the base asks for a conversion through the virtual call. The qualified call below is
  // needed, since a plain Convert() would recurse. A conversion started in the base's constructor
  // would not reach this override, so the counts also show that none happens there.
  void Convert() override {
    ++*m_count;
    Converter::Convert();
  }

 private:
  // Not owned. It points to a local of the test, which must outlive the converter and every copy
  // of it, since copies share the counter.
  int* m_count;
};

TEST(TextConvert, ConvertsOnceOnTheFirstReadAndCopiesCarryTheResult) {
  int count = 0;
  Counting<CHTMLToText> text(&count, u"a<br>b", false);
  // Building the converter must not convert; the work waits for the first read.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(text)), u"a\r\nb");
  EXPECT_EQ(static_cast<const CString&>(text), CString(u"a\r\nb"));
  const _bstr_t bstr = text;
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(bstr)), u"a\r\nb");
  // Three reads through three different conversions, to pointer, CString and _bstr_t, have cost
  // one conversion.
  EXPECT_EQ(count, 1);

  Counting<CHTMLToText> copy(text);
  EXPECT_EQ(static_cast<const CString&>(copy), CString(u"a\r\nb"));
  // The copy raises the same counter, so a second conversion made by the copy would give 2 here.
  EXPECT_EQ(count, 1);

  int plainCount = 0, rtfCount = 0, htmlCount = 0;
  Counting<CPlainTextToHtml> plain(&plainCount, u"x\ny");
  Counting<CRichEditToHTML> fromRtf(&rtfCount, u"{\\rtf1 z\\par}");
  Counting<CHTMLToRichEdit> toRtf(&htmlCount, u"<b>w</b>");
  // The second pass reads the stored results; the counts after the loop would be 2 if any read
  // converted again.
  for (int read = 0; read < 2; ++read) {
    EXPECT_EQ(static_cast<const CString&>(plain), CString(u"x<br />y"));
    EXPECT_EQ(static_cast<const CString&>(fromRtf), CString(u"z"));
    EXPECT_EQ(static_cast<const CString&>(toRtf), RtfDocument(u"\\b w\\b0 "));
  }
  EXPECT_EQ(plainCount, 1);
  EXPECT_EQ(rtfCount, 1);
  EXPECT_EQ(htmlCount, 1);

  // Assignment takes the result and the mark too.
  Counting<CPlainTextToHtml> other(&plainCount, u"unused");
  other = plain;
  EXPECT_EQ(static_cast<const CString&>(other), CString(u"x<br />y"));
  // The target had never been read before the assignment. Had it taken the result without the
  // mark, the read above would have converted and made this 2.
  EXPECT_EQ(plainCount, 1);
}

}  // namespace
