/*
 * Feeds literal strings and temporary files to the XML reader and checks the resulting tree or the
 * exact message of the XMLError it throws. Trees are flattened by Dump into one line, so a whole
 * parse can be compared with a short string. Table-driven tests cover accepted and refused input,
 * and the rest cover the open-tag handler, the node accessors, copying and the decoding of file
 * bytes. A reader is given its handler before parse, and its m_root can be inspected afterwards
 * even if parse threw.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kelmirshare/foundation/XMLParse.h"
#include "platform/text/Codec.h"
#include "tests/support/TestSupport.h"

namespace {

using XMLParse::XMLNode;

std::string U8(const std::u16string& s) { return kel::Utf16ToUtf8(s); }

// A compact picture of a tree: name[attr=value;...]="value"!"text"?decl(children,...)
std::string Dump(const XMLNode& n) {
  // Empty parts are left out, so an element with an empty value looks the same as one without a
  // value. The root node has no name: a document holding just <a/> prints as "(a)", and a
  // declaration stored on the root comes before the bracket.
  std::string out = U8(n.name);
  if (!n.attributes.empty()) {
    out += "[";
    bool first = true;
    for (const auto& [k, v] : n.attributes) {
      out += (first ? "" : ";") + U8(k) + "=" + U8(v);
      first = false;
    }
    out += "]";
  }
  // Nothing is escaped here, so a quote inside a value appears bare in the expected strings.
  if (!n.value.empty()) out += "=\"" + U8(n.value) + "\"";
  if (!n.text.empty()) out += "!\"" + U8(n.text) + "\"";
  for (const auto& d : n.declarations) out += "?" + U8(d);
  if (!n.children.empty()) {
    out += "(";
    for (size_t i = 0; i < n.children.size(); ++i) out += (i ? "," : "") + Dump(n.children[i]);
    out += ")";
  }
  return out;
}

// Lets an XMLError pass to the caller; tests that expect one use ParseError instead.
std::string ParseDump(const std::u16string& text, XMLParse::IOpenTagHandler* handler = nullptr) {
  CXMLParseString reader(text);
  // Set before parse, because the handler is asked while tags are being read. The reader gets a
  // plain pointer, so the handler has to live until parse returns.
  reader.m_pOpenTagHandler = handler;
  reader.parse();
  return Dump(reader.m_root);
}

// The message of the XMLError that parsing throws, or "no error".
std::string ParseError(const std::u16string& text, XMLParse::IOpenTagHandler* handler = nullptr) {
  CXMLParseString reader(text);
  reader.m_pOpenTagHandler = handler;
  try {
    reader.parse();
  } catch (const XMLError::XMLError& e) {
    return U8(e.GetMessage());
  }
  return "no error";
}

// Answers OTR_STORE_VALUE for one element name, a given answer for another.
class Handler : public XMLParse::IOpenTagHandler {
 public:
  // With the default empty otherName, the second comparison matches no named element, so
  // everything except storeName is parsed normally.
  Handler(std::u16string storeName, std::u16string otherName = u"", int otherAnswer = 0)
      : m_store(std::move(storeName)), m_other(std::move(otherName)), m_answer(otherAnswer) {}
  XMLParse::OpenTagRet OnOpenTag(const XMLNode& node) override {
    if (node.name == m_store) return XMLParse::OTR_STORE_VALUE;
    // The cast lets a test return a number that is none of the enumerators, such as 7, to reach
    // the reader's error for unknown answers.
    if (node.name == m_other) return static_cast<XMLParse::OpenTagRet>(m_answer);
    return XMLParse::OTR_PARSE_CHILDREN;
  }

 private:
  std::u16string m_store, m_other;
  int m_answer;
};

// The input is a zero-terminated pointer, so text with an embedded zero cannot be listed here and
// has a test of its own.
struct ReadCase {
  const char16_t* input;
  const char* tree;
};

TEST(XmlReader, WellFormedInputs) {
  const ReadCase cases[] = {
      {u"<a/>", "(a)"},
      {u"<a />", "(a)"},
      {u"< a >x</a>", "(a=\"x\")"},
      {u"<a x='1' y=\"2\"/>", "(a[x=1;y=2])"},
      // Leading blanks of character data go, trailing ones stay.
      {u"<a>  x y  </a>", "(a=\"x y  \")"},
      {u"<a>\r\n <b>1</b>\r\n <c/>\r\n</a>", "(a(b=\"1\",c))"},
      // Text after the last child is the element's value.
      {u"<a><b/>tail</a>", "(a=\"tail\"(b))"},
      // Entities: one pass, a produced character never starts another reference.
      {u"<a>&amp;lt;&lt;&gt;&quot;&apos;&#65;</a>", "(a=\"&lt;<>\"'&#65;\")"},
      // Attribute values are unescaped the same way.
      {u"<a v=\"&amp;lt; &quot;q&quot; &apos;\"/>", "(a[v=&lt; \"q\" '])"},
      // An apostrophe-opened value ends at the first double quote.
      {u"<a v='x\"  w=\"1\"/>", "(a[v=x;w=1])"},
      // Names differing only in case are one attribute; the first value stays.
      {u"<a ID=\"1\" id=\"2\"/>", "(a[ID=1])"},
      {u"<a><![CDATA[<b>&amp;</b>]]></a>", "(a!\"<b>&amp;</b>\")"},
      {u"<a><![CDATA[one]]><![CDATA[two]]>v</a>", "(a=\"v\"!\"two\")"},
      {u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", "?xml version=\"1.0\" encoding=\"UTF-8\"(a)"},
      {u"<a><?pi x?><b/></a>", "(a?pi x(b))"},
      // Comments and the document type declaration outside the document element.
      {u"<?xml version=\"1.0\"?><!-- c --><a/>", "?xml version=\"1.0\"(a)"},
      {u"<!-- a > b -- c --><a/><!-- after -->", "(a)"},
      {u"<!DOCTYPE a [ <!ENTITY e \"x>y\"> <!-- ]> ' --> ]>\n<a/>", "(a)"},
      {u"<!DOCTYPE a SYSTEM \"a>.dtd\"><a/>", "(a)"},
      {u"\xFEFF<a/>", "(a)"},
      {u"\xFEFF<?xml version=\"1.0\"?>\r\n<a/>", "?xml version=\"1.0\"(a)"},
      // Several top-level elements; anything else at top level ends the document.
      {u"<a/><b/>", "(a,b)"},
      {u"<a/>junk<b/>", "(a)"},
      {u"<a/><![CDATA[x]]><b/>", "(a)"},
      // Cut off inside character data: the tree read so far, no error.
      {u"<a><b>te", "(a(b=\"te\"))"},
  };
  // A thrown error is turned into a tree string that cannot match. One bad case then fails with
  // its input shown, and the remaining cases still run.
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.input));
    std::string tree;
    try {
      tree = ParseDump(c.input);
    } catch (const XMLError::XMLError& e) {
      tree = "error: " + U8(e.GetMessage());
    }
    EXPECT_EQ(tree, c.tree);
  }
}

// Messages are compared whole, spelling and blanks included. ReadTagClose appends the character it
// met: for "<a/ >" that is a blank, so the expected text ends in two blanks.
struct ErrorCase {
  const char16_t* input;
  const char* message;
};

TEST(XmlReader, BrokenInputsGiveTheStepsMessage) {
  const ErrorCase cases[] = {
      {u"<", "CXMLParse::Parse input stream is empty"},
      {u"<a><", "CXMLParse::Parse input stream is empty"},
      {u"<a></b>", "CXMLParse::Parse incorrect tag's sequense"},
      {u"<a></a >", "CXMLParse::Parse incorrect tag's sequense"},
      {u"<a><b/></a >", "CXMLParse::Parse incorrect tag's sequense"},
      {u"<a x=\"1", "CXMLParse::ReadIdValue input stream is empty"},
      {u"<a x=", "CXMLParse::ReadIdValue input stream is empty"},
      {u"<a x=1/>", "CXMLParse::ReadIdValue waited for '\"'"},
      {u"<a></>", "CXMLParse::ReadTagName tag's name is empty"},
      {u"<a></a", "CXMLParse::ReadTagName input stream is empty"},
      {u"<a>x</a", "CXMLParse::ReadTagName input stream is empty"},
      {u"<a/ >", "CXMLParse::ReadTagClose expects '/>' or '>' but got  "},
      {u"<a x=\"1\"?>", "CXMLParse::ReadTagClose expects '/>' or '>' but got ?"},
      {u"<a", "CXMLParse::ReadTagClose input stream is empty"},
      {u"<a x=\"1\"", "CXMLParse::ReadTagClose input stream is empty"},
      {u"<a><![CDATA[x]]", "CXMLParse::ReadCDATA input stream is empty"},
      {u"<a><!-- c --></a>", "CXMLParse::ReadCDATA must be ![CDATA["},
      {u"<a><!DOCTYPE a></a>", "CXMLParse::ReadCDATA must be ![CDATA["},
      {u"<a>x</b>", "CXMLParse::ReadTagValue incorrect tags sequense"},
      {u"<a>x<b/></a>", "CXMLParse::ReadTagValue must be /"},
      {u"<a>x< /a>", "CXMLParse::ReadTagValue must be /"},
      {u"<a b>", "CXMLParse::ReadProperties waited for '='"},
      {u"<a v='it\"s'/>", "CXMLParse::ReadProperties waited for '='"},
      {u"<a x", "CXMLParse::ReadProperties waited for '='"},
      {u"<?xml", "CXMLParse::ReadProperty input stream is empty"},
      {u"<?xml?", "CXMLParse::ReadProperty input stream is empty"},
      {u"<?x>?>", "CXMLParse::ReadProperty incorrect symbol >"},
      {u"<?x?x", "CXMLParse::ReadProperty must be >"},
      {u"<?" u"?>", "CXMLParse::ReadProperty property name is empty"},
      // A document without an element is an error, not an empty success.
      {u"", "CXMLParse::Parse the document holds no element"},
      {u" \r\n\t", "CXMLParse::Parse the document holds no element"},
      {u"\xFEFF", "CXMLParse::Parse the document holds no element"},
      {u"text", "CXMLParse::Parse the document holds no element"},
      {u"<?xml version=\"1.0\"?>", "CXMLParse::Parse the document holds no element"},
      {u"<?xml version=\"1.0\"?><!-- only a comment -->", "CXMLParse::Parse the document holds no element"},
      {u"<!-- cut off <a/>", "CXMLParse::Parse the document holds no element"},
      {u"<!DOCTYPE a [ <a/>", "CXMLParse::Parse the document holds no element"},
      {u"<![CDATA[x]]><a/>", "CXMLParse::Parse the document holds no element"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.input));
    EXPECT_EQ(ParseError(c.input), c.message);
  }
}

TEST(XmlReader, BrokenInputKeepsTheTreeReadSoFar) {
  // An element joins its parent before its attributes are read. <b/> is complete, then c is added,
  // and x=1 throws for want of a quote; c therefore stays in the tree without attributes.
  CXMLParseString reader(u"<a><b/><c x=1/></a>");
  EXPECT_THROW(reader.parse(), XMLError::XMLError);
  EXPECT_EQ(Dump(reader.m_root), "(a(b,c))");
}

TEST(XmlReader, DeepNestingIsRefusedNotACrash) {
  // Builds depth opening tags followed by as many closing ones: 2 gives <a><a></a></a>.
  auto nested = [](int depth) {
    std::u16string s;
    for (int i = 0; i < depth; ++i) s += u"<a>";
    for (int i = 0; i < depth; ++i) s += u"</a>";
    return s;
  };
  // Tests the limit from both sides: exactly kMaxDepth nested elements parse, one more is refused.
  // The ASSERT ends the test if this parse fails, since the walk below needs a complete tree.
  CXMLParseString ok(nested(XMLParse::CXMLParseEngine::kMaxDepth));
  ASSERT_NO_THROW(ok.parse());
  // Goes down in a loop until the innermost element, which has no child. The nameless root is
  // where the walk starts and is not counted, so the result is the number of nested elements.
  const XMLNode* n = &ok.m_root;
  int depth = 0;
  while (n->getChildCount() == 1) n = &n->getChild(0), ++depth;
  EXPECT_EQ(depth, XMLParse::CXMLParseEngine::kMaxDepth);
  EXPECT_EQ(ParseError(nested(XMLParse::CXMLParseEngine::kMaxDepth + 1)),
            "CXMLParse::Parse elements are nested too deeply");
  // The same refusal must come at a depth far beyond the limit, where recursion without a bound
  // could exhaust the stack.
  EXPECT_EQ(ParseError(nested(200000)), "CXMLParse::Parse elements are nested too deeply");
}

TEST(XmlReader, OpenTagHandler) {
  // One handler serves several parses because answering changes none of its fields. It stores the
  // content of "style" and stops at "stop".
  Handler style(u"style", u"stop", XMLParse::OTR_STOP);
  // The inner markup of "style" is kept as its value, unparsed, entities included.
  EXPECT_EQ(ParseDump(u"<r><style> <b x=\"1\">t &amp; u</b><i/></style><c/></r>", &style),
            "(r(style=\"<b x=\"1\">t &amp; u</b><i/>\",c))");
  // A nested namesake that closes itself raises the depth for good...
  EXPECT_EQ(ParseError(u"<style><style/>x</style>", &style), "CXMLParse::StoreChildToValue input stream is empty");
  // The outer tag counts 1 and <style/> makes it 2. The first </style> brings it back to 1 and
  // becomes part of the value; the second reaches 0 and ends the element.
  EXPECT_EQ(ParseDump(u"<style><style/>x</style></style>", &style), "(style=\"<style/>x</style>\")");
  // ...and the closing tag of a nested namesake stays in the markup.
  EXPECT_EQ(ParseDump(u"<style><style>x</style ></style>", &style), "(style=\"<style>x</style>\")");
  // Blanks inside a closing tag are dropped while the markup is copied. "</ style x>" becomes
  // "</stylex>", which is another name, so the depth stays at 1 and the next tag ends the element.
  EXPECT_EQ(ParseDump(u"<style>a</ style x></style>", &style), "(style=\"a</stylex>\")");
  EXPECT_EQ(ParseError(u"<style><b>", &style), "CXMLParse::StoreChildToValue input stream is empty");
  // OTR_STOP ends parsing quietly with the tree read so far.
  EXPECT_EQ(ParseDump(u"<a><b/><stop><c/></stop><d/></a>", &style), "(a(b,stop))");
  // A self-closing element is never shown to the handler.
  EXPECT_EQ(ParseDump(u"<a><stop/><d/></a>", &style), "(a(stop,d))");
  // b is written with a separate closing tag because the handler is not asked about "<b/>", and
  // the unknown answer would never be given.
  Handler bad(u"", u"b", 7);
  EXPECT_EQ(ParseError(u"<a><b></b></a>", &bad), "CXMLParse::Parse doesn't support this OpenTagRet");
}

TEST(XmlReader, ZeroCharacterEndsTheInput) {
  // The length is needed because construction from the pointer alone would stop at the zero. All
  // 13 units reach the reader, which then treats the zero like the end of the text: the tree read
  // so far, without an error.
  EXPECT_EQ(ParseDump(std::u16string(u"<a>x\0<b/></a>", 13)), "(a=\"x\")");
}

TEST(XmlReader, ParseClearsTheRootFirst) {
  CXMLParseString reader(u"<a/>");
  // Puts leftovers on the root itself, which a parse that only replaced the children would leave
  // behind.
  reader.m_root.name = u"stale";
  reader.m_root.text = u"stale";
  reader.parse();
  EXPECT_EQ(Dump(reader.m_root), "(a)");
  // At the end of its text the reader has nothing more to read.
  EXPECT_THROW(reader.parse(), XMLError::XMLError);
  EXPECT_EQ(reader.m_root.getChildCount(), 0);
}

TEST(XmlNode, Accessors) {
  // Several checks use positions: children 0 to 3 are the n elements, 4 and 5 the f elements, 6 to
  // 8 the i elements.
  CXMLParseString reader(
      u"<doc ID=\"7\"><n> -42abc</n><n>99999999999</n><n>-99999999999</n><n>x</n>"
      u"<f>true</f><f>True</f><i k=\"1\"/><i/><i k=\"2\">two</i></doc>");
  reader.parse();
  const XMLNode& doc = reader.m_root.getChild(0);
  EXPECT_EQ(doc.getChildCount(), 9);
  // Starts at a value none of the conversions gives, so the first one has to write it. Reading
  // stops at the first character that is no digit: "-42abc" gives -42.
  LONG n = 1;
  doc.getChild(0) >> n;
  EXPECT_EQ(n, -42);
  // Numbers beyond 32 bits are held at the nearest limit instead of wrapping around.
  doc.getChild(1) >> n;
  EXPECT_EQ(n, INT32_MAX);
  doc.getChild(2) >> n;
  EXPECT_EQ(n, INT32_MIN);
  // Text without digits gives 0 and overwrites the INT32_MIN left by the previous read.
  doc.getChild(3) >> n;
  EXPECT_EQ(n, 0);
  bool b = false;
  doc.getChild(u"f") >> b;
  EXPECT_TRUE(b);
  // b is still true from the read before, so false here proves that it was written. Only the
  // lower-case spelling counts as true.
  doc.getChild(5) >> b;
  EXPECT_FALSE(b);
  std::u16string s;
  // The attribute name is matched without regard to case, its value exactly. Child 6 has k="1" and
  // child 7 has no k, so the search goes on to child 8.
  doc.getChild(u"i", u"K", u"2") >> s;
  EXPECT_EQ(s, u"two");
  // Without a value, the first i that has the attribute is taken. Comparing addresses shows that
  // the tree's own node is returned and not a copy.
  EXPECT_EQ(&doc.getChild(u"i", u"k"), &doc.getChild(6));
  EXPECT_EQ(doc.getProperty(u"id"), u"7");
  EXPECT_TRUE(doc.hasChild(u"n"));
  // Element names are case-sensitive, unlike the attribute name looked up as "id" above.
  EXPECT_FALSE(doc.hasChild(u"N"));

  // Each failing call is wrapped so that the loop can run it inside its own try block. Index 9 is
  // one past the last of the nine children.
  struct {
    std::function<void()> call;
    const char* message;
  } errors[] = {
      {[&] { doc.getChild(9); }, "XMLNode::getChild(int nCount) - item doesn't exists"},
      {[&] { doc.getChild(-1); }, "XMLNode::getChild(int nCount) - item doesn't exists"},
      {[&] { doc.getChild(u"N"); }, "XMLNode::getChild(const char*) element doesn't exist"},
      {[&] { doc.getChild(u"i", u"k", u"3"); }, "XMLNode::getChild(const char*) element doesn't exist"},
      {[&] { doc.getChild(u"x", u"k"); }, "XMLNode::getChild(const char*) element doesn't exist"},
      {[&] { doc.getProperty(u"name"); }, "XMLNode::getProperty - property is no seted"},
  };
  for (const auto& e : errors) {
    try {
      e.call();
      ADD_FAILURE() << "no error for " << e.message;
    } catch (const XMLError::XMLError& err) {
      EXPECT_EQ(U8(err.GetMessage()), e.message);
    }
  }
}

TEST(XmlNode, CopiesAreDeepAndClearEmptiesAll) {
  CXMLParseString reader(u"<?d?><a x=\"1\"><b>v</b><![CDATA[t]]></a>");
  reader.parse();
  XMLNode copy = reader.m_root;
  // Changes a grandchild and an attribute map of the original after the copy was made; nodes
  // shared between the two trees would show "changed" or lose x in the copy's dump.
  reader.m_root.getChild(0).getChild(0).value = u"changed";
  reader.m_root.getChild(0).attributes.clear();
  EXPECT_EQ(Dump(copy), "?d(a[x=1]!\"t\"(b=\"v\"))");
  copy.clear();
  EXPECT_EQ(Dump(copy), "");
}

class XmlFileReader : public ::testing::Test {
 protected:
  // Gives the path back as UTF-16 because the file reader's parse takes it in that form.
  std::u16string Write(const std::string& name, const std::string& bytes) {
    std::string path = m_dir + "/" + name;
    kel::test::WriteFile(path, bytes);
    return kel::Utf8ToUtf16(path);
  }
  std::string m_dir = kel::test::NewTempDir("xml");
};

TEST_F(XmlFileReader, HonoursTheByteOrderMarkAndUtf8) {
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"utf8-bom.xml", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><a v=\"\xC3\xA4\">\xE2\x82\xAC</a>"},
      {"utf8.xml", "<?xml version=\"1.0\"?>\n<!-- c --><a v=\"\xC3\xA4\">\xE2\x82\xAC</a>"},
      {"ansi.xml", "<?xml version=\"1.0\"?><a v=\"\xE4\">\x80</a>"},
      {"utf16le.xml", std::string("\xFF\xFE<\0a\0 \0v\0=\0\"\0\xE4\0\"\0>\0\xAC\x20<\0/\0a\0>\0", 30)},
      {"utf16be.xml", std::string("\xFE\xFF\0<\0a\0 \0v\0=\0\"\0\xE4\0\"\0>\x20\xAC\0<\0/\0a\0>", 30)},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    CXMLParseFile reader;
    reader.parse(Write(f.name, f.bytes).c_str());
    const XMLNode& a = reader.m_root.getChild(u"a");
    EXPECT_EQ(a.getProperty(u"v"), u"\u00E4");
    EXPECT_EQ(a.value, u"\u20AC");
  }
}

TEST_F(XmlFileReader, MissingEmptyAndBrokenFiles) {
  // One reader takes all the files in turn, so what an earlier error leaves behind would disturb
  // the last, valid one.
  CXMLParseFile reader;
  auto message = [&](const std::u16string& path) {
    try {
      reader.parse(path.c_str());
    } catch (const XMLError::XMLError& e) {
      return U8(e.GetMessage());
    }
    // Wrapped in std::string because both returns of the lambda must have the same type.
    return std::string("no error");
  };
  EXPECT_EQ(message(kel::Utf8ToUtf16(m_dir + "/none.xml")), "CXMLParseFile::parse - file is not exist");
  EXPECT_EQ(message(Write("empty.xml", "")), "CXMLParse::Parse the document holds no element");
  EXPECT_EQ(message(Write("bom.xml", "\xEF\xBB\xBF")), "CXMLParse::Parse the document holds no element");
  EXPECT_EQ(message(Write("broken.xml", "<a><b></a>")), "CXMLParse::Parse incorrect tag's sequense");
  // The reader can be used again after an error.
  EXPECT_EQ(message(Write("good.xml", "<a/>")), "no error");
  EXPECT_EQ(Dump(reader.m_root), "(a)");
}

TEST(XmlFileDecoding, FallsBackToAnsiOnlyForBytesThatAreNotUtf8) {
  // A replacement character spelled out in UTF-8 is still UTF-8.
  EXPECT_EQ(XMLParse::DecodeXMLFileBytes("a\xEF\xBF\xBD" "b"), u"a\uFFFDb");
  // The last byte begins a UTF-8 sequence that never continues. That one byte makes the whole
  // input ANSI, so the three valid bytes before it become three characters as well.
  EXPECT_EQ(XMLParse::DecodeXMLFileBytes("\xEF\xBF\xBD\xE4"), u"\u00EF\u00BF\u00BD\u00E4");
  EXPECT_EQ(XMLParse::DecodeXMLFileBytes("\xC3\xA4"), u"\u00E4");
  // An odd trailing byte of UTF-16 is dropped.
  EXPECT_EQ(XMLParse::DecodeXMLFileBytes(std::string("\xFF\xFE" "a\0b", 5)), u"a");
}

}  // namespace
