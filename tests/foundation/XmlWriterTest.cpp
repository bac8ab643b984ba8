/*
 * Builds XML with CXMLWriteString and checks it in three ways: against literal text, by reading it
 * back with the project's own reader, and by passing it to other XML parsers. The writer appends
 * each call to m_strXML, so the order of calls is the order of the output. The read-back and
 * well-formedness tests share the strings in kAwkward.
 */
#include <gtest/gtest.h>

#include <string>

#include "kelmirshare/foundation/XMLParse.h"
#include "kelmirshare/foundation/XMLWrite.h"
#include "platform/msxml/MsXml.h"
#include "platform/text/Codec.h"
#include "tests/support/TestSupport.h"

namespace {

using XMLWrite::CXMLWriteString;

TEST(XmlWriter, TagsTextAndTypedElements) {
  CXMLWriteString w;
  w.WriteElement(u"Title", u"a & b < \"c\" > 'd'");
  w.WriteElement(u"Count", LONG(-12));
  w.WriteElement(u"Zero", LONG(0));
  w.WriteElement(u"On", true);
  w.WriteElement(u"Off", false);
  // A null text adds nothing: </Off> is followed directly by <raw>. WriteRaw copies its argument
  // as markup, without the escaping that WriteText applies.
  w.WriteText(nullptr);
  w.WriteRaw(u"<raw>&amp;</raw>");
  w.WriteText(u"plain");
  EXPECT_EQ(w.m_strXML,
            u"<Title>a &amp; b &lt; &quot;c&quot; &gt; &apos;d&apos;</Title><Count>-12</Count><Zero>0</Zero>"
            u"<On>true</On><Off>false</Off><raw>&amp;</raw>plain");
}

TEST(XmlWriter, AttributesInMapOrderEscapedWithABlankBeforeTheClose) {
  XMLAttrMap attrs;
  XMLWrite::SetAttribute(attrs, u"type", 3);
  XMLWrite::SetAttribute(attrs, u"ID", 5);
  // Only the value is replaced; the key keeps its first spelling, so the output has ID="-7".
  XMLWrite::SetAttribute(attrs, u"id", -7);  // same name without case: replaced
  attrs[u"note"] = u"a\"b'c<d>&e";
  CXMLWriteString w;
  w.OpenTag(u"x", attrs);
  // An empty map still leaves the blank, giving "<y >", while the overload without a map gives
  // "<z>".
  w.OpenTag(u"y", XMLAttrMap());
  w.OpenTag(u"z");
  // CloseTag writes the name it is given without checking it. y and z are still open here, so
  // balancing the tags is up to the caller.
  w.CloseTag(u"x");
  EXPECT_EQ(w.m_strXML, u"<x ID=\"-7\" note=\"a&quot;b&apos;c&lt;d&gt;&amp;e\" type=\"3\" ><y ><z></x>");
}

TEST(XmlWriter, ACopyWritesIntoItsOwnText) {
  CXMLWriteString a;
  a.WriteText(u"one");
  CXMLWriteString b(a);
  b.WriteText(u"two");
  a.WriteText(u"three");
  EXPECT_EQ(a.m_strXML, u"onethree");
  EXPECT_EQ(b.m_strXML, u"onetwo");
  CXMLWriteString c;
  c = b;
  c.WriteText(u"!");
  EXPECT_EQ(b.m_strXML, u"onetwo");
  EXPECT_EQ(c.m_strXML, u"onetwo!");
}

// Texts that need escaping; each one must come back unchanged through the reader.
const char16_t* const kAwkward[] = {
    u"plain", u"&amp;lt;", u"a\"b", u"it's", u"<tag attr=\"v\">", u"'\"'\"", u"x > y & y < z",
    u"\u00E4\u20AC\U0001F600", u"&#65; &unknown; &", u"]]>", u"line\r\nbreak\ttab",
};

TEST(XmlWriter, ReaderReadsBackWhatWasWritten) {
  CXMLWriteString w;
  w.OpenTag(u"doc");
  for (const char16_t* text : kAwkward) {
    XMLAttrMap attrs;
    attrs[u"v"] = text;
    // The second attribute shows that the first one ended where it should: an unescaped quote in v
    // would spoil w.
    attrs[u"w"] = text;
    w.OpenTag(u"item", attrs);
    w.WriteText(text);
    w.CloseTag(u"item");
  }
  w.CloseTag(u"doc");

  CXMLParseString reader(w.m_strXML);
  reader.parse();
  const XMLParse::XMLNode& doc = reader.m_root.getChild(u"doc");
  // Stops the test on a wrong count, because the loop uses the child index for kAwkward too.
  ASSERT_EQ(doc.getChildCount(), static_cast<int>(std::size(kAwkward)));
  for (int i = 0; i < doc.getChildCount(); ++i) {
    SCOPED_TRACE(kel::Utf16ToUtf8(kAwkward[i]));
    EXPECT_EQ(doc.getChild(i).getProperty(u"v"), kAwkward[i]);
    EXPECT_EQ(doc.getChild(i).getProperty(u"w"), kAwkward[i]);
    // None of the texts starts with a blank. The reader drops leading blanks of character data, so
    // such a text would not come back unchanged here.
    EXPECT_EQ(doc.getChild(i).value, kAwkward[i]);
  }
}

TEST(XmlWriter, OutputIsWellFormedXml) {
  CXMLWriteString w;
  XMLAttrMap root;
  root[u"version"] = u"1 & \"2\"";
  w.OpenTag(u"Kelmir", root);
  for (const char16_t* text : kAwkward) {
    XMLAttrMap attrs;
    attrs[u"title"] = text;
    XMLWrite::SetAttribute(attrs, u"id", 42);
    w.OpenTag(u"Article", attrs);
    w.WriteElement(u"Title", text);
    w.WriteElement(u"Size", LONG(-1));
    w.WriteElement(u"Shared", true);
    w.CloseTag(u"Article");
  }
  w.CloseTag(u"Kelmir");

  // libxml2 through the DOM stand-in...
  msxml::IXMLDOMDocument* doc = nullptr;
  ASSERT_EQ(CoCreateInstance(msxml::CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, msxml::IID_IXMLDOMDocument,
                             reinterpret_cast<void**>(&doc)),
            S_OK);
  bool loaded = false;
  EXPECT_EQ(doc->loadXML(w.m_strXML.c_str(), &loaded), S_OK);
  EXPECT_TRUE(loaded);
  doc->Release();

  // ...and xmllint, where it is installed.
  if (kel::test::RunCommand("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint not installed";
  std::string path = kel::test::NewTempDir("xmllint") + "/out.xml";
  // The text carries no XML declaration, and UTF-8 is what XML parsers assume then.
  kel::test::WriteFile(path, kel::Utf16ToUtf8(w.m_strXML));
  std::string output;
  EXPECT_EQ(kel::test::RunCommand("xmllint --noout '" + path + "' 2>&1", &output), 0) << output;
  // A control check: xmllint does refuse what the old writer produced.
  kel::test::WriteFile(path, "<a title=\"x\"y\" />");
  // Also proves that a refusal reaches RunCommand's result, without which the 0 above would mean
  // little.
  EXPECT_NE(kel::test::RunCommand("xmllint --noout '" + path + "' 2>/dev/null"), 0);
}

}  // namespace
