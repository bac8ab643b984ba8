/*
 * Tests a DOM document object made through CoCreateInstance: its reference counting, loading XML
 * from UTF-16 text and transforming it with a style sheet held in a second document. Each test
 * releases the documents it creates. Limits on time and memory are not passed to the
 * transformation; they hold for the calling thread as long as a limits object lives.
 */
#include <gtest/gtest.h>

#include "platform/msxml/MsXml.h"

namespace {

using msxml::IXMLDOMDocument;

IXMLDOMDocument* NewDoc() {
  IXMLDOMDocument* doc = nullptr;
  EXPECT_EQ(CoCreateInstance(msxml::CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, msxml::IID_IXMLDOMDocument,
                             reinterpret_cast<void**>(&doc)),
            S_OK);
  // The caller owns the one reference and has to release it. A failed creation is only reported,
  // so the result may then be null.
  return doc;
}

TEST(MsXml, CreatesOnlyTheDomDocumentClass) {
  // The pointer starts as a non-null dummy so that the later null check proves a failed creation
  // clears it.
  IXMLDOMDocument* doc = reinterpret_cast<IXMLDOMDocument*>(1);
  CLSID other = msxml::CLSID_DOMDocument;
  // Flipping the lowest bit gives a class id that differs from the known one in a single bit.
  other.Data1 ^= 1;
  EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, msxml::IID_IXMLDOMDocument,
                             reinterpret_cast<void**>(&doc)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(doc, nullptr);
  EXPECT_EQ(
      CoCreateInstance(msxml::CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, msxml::IID_IXMLDOMDocument, nullptr),
      E_POINTER);
  doc = NewDoc();
  EXPECT_EQ(doc->AddRef(), 2u);
  EXPECT_EQ(doc->Release(), 1u);
  // One object behind IUnknown and the document interface.
  void* p = nullptr;
  ASSERT_EQ(doc->QueryInterface(IID_IUnknown, &p), S_OK);
  EXPECT_EQ(p, static_cast<IUnknown*>(doc));
  // QueryInterface added a reference for p; without this release the last Release would answer 1
  // instead of 0.
  static_cast<IUnknown*>(p)->Release();
  // A class id is no interface id. The pointer left in p by the successful query must be cleared
  // by the refusal.
  EXPECT_EQ(doc->QueryInterface(msxml::CLSID_DOMDocument, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(doc->Release(), 0u);
}

TEST(MsXml, LoadXmlAnswersWhetherTheTextLoaded) {
  IXMLDOMDocument* doc = NewDoc();
  bool ok = false;
  // The encoding declaration is ignored: the text is UTF-16 already.
  EXPECT_EQ(doc->loadXML(u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\u20AC</a>", &ok), S_OK);
  EXPECT_TRUE(ok);
  // S_FALSE counts as success for the SUCCEEDED macro, so a caller has to look at ok or compare
  // with S_OK to notice text that did not load.
  EXPECT_EQ(doc->loadXML(u"<a><b></a>", &ok), S_FALSE);
  EXPECT_FALSE(ok);
  EXPECT_EQ(doc->loadXML(nullptr, &ok), S_FALSE);
  EXPECT_FALSE(ok);
  doc->Release();
}

TEST(MsXml, TransformNode) {
  IXMLDOMDocument* doc = NewDoc();
  IXMLDOMDocument* style = NewDoc();
  // The old content shows that a failed transformation empties the output rather than leaving it
  // alone.
  std::u16string out = u"old";
  EXPECT_EQ(doc->transformNode(style, &out), E_FAIL);  // both empty
  EXPECT_EQ(out, u"");
  bool ok = false;
  doc->loadXML(u"<a><b>x</b><b>y</b></a>", &ok);
  style->loadXML(
      u"<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
      u"<xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/>"
      u"<xsl:template match=\"/a\"><r n=\"{count(b)}\"><xsl:copy-of select=\"b[2]\"/></r></xsl:template>"
      u"</xsl:stylesheet>",
      &ok);
  EXPECT_EQ(doc->transformNode(style, &out), S_OK);
  // count(b) is 2 and b[2] is the second b, since XPath counts from one. The output ends with a
  // line feed.
  EXPECT_EQ(out, u"<r n=\"2\"><b>y</b></r>\n");
  // The stylesheet document can be used again.
  EXPECT_EQ(doc->transformNode(style, &out), S_OK);
  EXPECT_EQ(doc->transformNode(nullptr, &out), E_INVALIDARG);
  EXPECT_EQ(doc->transformNode(style, nullptr), E_INVALIDARG);
  style->Release();
  doc->Release();
}

// A style sheet that nests a for-each over ten items `depth` deep: 10^depth nodes.
std::u16string NestedStyle(int depth) {
  std::u16string open, close;
  // For depth 2 this gives two opening and two closing tags around a single b element, which then
  // comes out 10 * 10 = 100 times for ten items.
  for (int i = 0; i < depth; ++i) {
    open += u"<xsl:for-each select=\"/r/i\">";
    close += u"</xsl:for-each>";
  }
  return u"<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
         u"<xsl:template match=\"/\"><o>" +
         open + u"<b>x</b>" + close + u"</o></xsl:template></xsl:stylesheet>";
}

TEST(MsXml, TheThreadsLimitsStopATransformationThatRunsAway) {
  // Depth 3 makes 1,000 nodes and ends quickly; depth 8 would make 100,000,000, so a limit strikes
  // first. Each stopping row sets the other limit far off (60 seconds, or 2^40 bytes), so that the
  // answer shows which one was hit.
  struct Case {
    const char* name;
    int depth;
    uint32_t milliseconds;
    size_t maxBytes;
    HRESULT answer;
  };
  const Case cases[] = {
      {"no limits", 3, 0, 0, S_OK},
      {"within the limits", 3, 20000, 64u << 20, S_OK},
      {"past the memory", 8, 60000, 16u << 20, E_OUTOFMEMORY},
      {"past the time", 8, 200, size_t{1} << 40, E_ABORT},
  };
  IXMLDOMDocument* doc = NewDoc();
  bool ok = false;
  ASSERT_EQ(doc->loadXML(u"<r><i/><i/><i/><i/><i/><i/><i/><i/><i/><i/></r>", &ok), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IXMLDOMDocument* style = NewDoc();
    ASSERT_EQ(style->loadXML(NestedStyle(c.depth).c_str(), &ok), S_OK);
    std::u16string out = u"old";
    HRESULT hr;
    // A maxBytes of 0 marks the row that runs without any limits object.
    if (c.maxBytes) {
      // The object is not handed to transformNode: it works on this thread by merely existing, and
      // must live until the call returns.
      msxml::TransformLimits limits(c.milliseconds, c.maxBytes);
      hr = doc->transformNode(style, &out);
    } else {
      hr = doc->transformNode(style, &out);
    }
    EXPECT_EQ(hr, c.answer);
    if (c.answer == S_OK) {
      size_t items = 0;
      // Counts the innermost elements; three nested loops over ten items give 10 * 10 * 10 = 1000.
      for (size_t at = out.find(u"<b>x</b>"); at != std::u16string::npos; at = out.find(u"<b>x</b>", at + 1)) ++items;
      EXPECT_EQ(items, 1000u);
    } else {
      EXPECT_EQ(out, u"") << "nothing of a stopped transformation";
    }
    style->Release();
  }
  // The limits end with their object: the same thread transforms freely again.
  IXMLDOMDocument* style = NewDoc();
  ASSERT_EQ(style->loadXML(NestedStyle(3).c_str(), &ok), S_OK);
  std::u16string out;
  EXPECT_EQ(doc->transformNode(style, &out), S_OK);
  style->Release();
  doc->Release();
}

}  // namespace
