/*
 * Runs small stylesheets over one list held in memory and compares the text or HTML that comes
 * back. Transform takes stylesheet source, while GetTransformed takes a stylesheet already held by
 * another CXMLDOMDoc. Errors are expected to show as an empty result rather than an exception, so
 * the failure cases simply compare with an empty string.
 */
#include <gtest/gtest.h>

#include "kelmirshare/foundation/XMLDOMDoc.h"
#include "tests/support/TestSupport.h"

namespace {

const char16_t kList[] =
    u"<?xml version=\"1.0\" encoding=\"windows-1252\"?>"
    u"<list title=\"Fr\u00FCchte &amp; more\"><item n=\"2\">pear</item><item n=\"1\">apple</item>"
    u"<item n=\"3\">\u20AC cherry</item></list>";

const char16_t kToHtml[] =
    u"<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    u"<xsl:output method=\"html\" encoding=\"ISO-8859-1\"/>"
    u"<xsl:template match=\"/list\"><html><body><h1><xsl:value-of select=\"@title\"/></h1><ul>"
    u"<xsl:for-each select=\"item\"><xsl:sort select=\"@n\" data-type=\"number\"/>"
    u"<li><xsl:value-of select=\".\"/></li></xsl:for-each></ul></body></html></xsl:template>"
    u"</xsl:stylesheet>";

const char16_t kToText[] =
    u"<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    u"<xsl:output method=\"text\"/>"
    u"<xsl:template match=\"/\"><xsl:for-each select=\"list/item\"><xsl:sort select=\".\"/>"
    u"<xsl:value-of select=\".\"/>;</xsl:for-each></xsl:template></xsl:stylesheet>";

TEST(XmlDomDoc, TransformsWithAStylesheet) {
  CXMLDOMDoc doc(kList);
  EXPECT_EQ(doc.Transform(kToText), u"apple;pear;\u20AC cherry;");

  CString html = doc.GetTransformed(CXMLDOMDoc(kToHtml));
  html.Remove(u'\n');  // html output is indented
  // The title's &amp; is parsed to a plain & and escaped again on HTML output.
  EXPECT_NE(html.Find(u"<h1>Fr\u00FCchte &amp; more</h1>"), -1) << html;
  EXPECT_NE(html.Find(u"<ul><li>apple</li><li>pear</li><li>\u20AC cherry</li></ul>"), -1) << html;

  // Copies share the document; each stays usable.
  CXMLDOMDoc copy = doc;
  CXMLDOMDoc assigned;
  assigned = copy;
  EXPECT_EQ(assigned.Transform(kToText), u"apple;pear;\u20AC cherry;");
}

TEST(XmlDomDoc, FailuresGiveEmptyResults) {
  CXMLDOMDoc doc(kList);
  // A stylesheet that does not parse, and one that parses but is no stylesheet.
  EXPECT_EQ(doc.Transform(u"<xsl:stylesheet"), u"");
  EXPECT_EQ(doc.Transform(u"<notxsl/>"), u"");
  EXPECT_EQ(doc.Transform(nullptr), u"");
  // A document that did not load, or none at all.
  EXPECT_EQ(CXMLDOMDoc(u"<list><item>").Transform(kToText), u"");
  EXPECT_EQ(CXMLDOMDoc().Transform(kToText), u"");
  // A stylesheet that fails while running.
  EXPECT_EQ(doc.Transform(u"<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                          u"<xsl:template match=\"/\"><xsl:message terminate=\"yes\">stop</xsl:message>"
                          u"</xsl:template></xsl:stylesheet>"),
            u"");
}

TEST(XmlDomDoc, NeitherDocumentsNorStylesheetsReadFiles) {
  // The file is well-formed, so a document() call or an entity that did read it would bring SECRET
  // into the output.
  std::string secret = kel::test::NewTempDir("dom") + "/secret.xml";
  kel::test::WriteFile(secret, "<s>SECRET</s>");
  CString path(secret.c_str());
  const CString toText =
      u"<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
      u"<xsl:output method=\"text\"/><xsl:template match=\"/\">[<xsl:value-of select=\".\"/>]"
      u"</xsl:template></xsl:stylesheet>";
  CXMLDOMDoc doc(kList);
  CString viaDocument = doc.Transform(
      u"<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
      u"<xsl:output method=\"text\"/><xsl:template match=\"/\">[<xsl:value-of select=\"document('" + path +
      u"')\"/>]</xsl:template></xsl:stylesheet>");
  // Checks only that the text is absent: both an empty result and "[]" pass.
  EXPECT_EQ(viaDocument.Find(u"SECRET"), -1) << viaDocument;
  CString viaImport = doc.Transform(
      u"<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
      u"<xsl:import href=\"" + path + u"\"/><xsl:output method=\"text\"/>"
      u"<xsl:template match=\"/\">x</xsl:template></xsl:stylesheet>");
  // Were the import merely skipped, the template would still print x. The empty result shows that
  // the whole transformation is given up.
  EXPECT_EQ(viaImport, u"");
  CString viaEntity =
      CXMLDOMDoc(u"<!DOCTYPE a [<!ENTITY x SYSTEM \"" + path + u"\">]><a>&x;</a>").Transform(toText);
  EXPECT_EQ(viaEntity.Find(u"SECRET"), -1) << viaEntity;
}

}  // namespace
