/*
 * Turns XML text into a tree of XMLNode objects with a recursive reader, and gives typed access to
 * that tree. A file is first decoded whole to UTF-16; a string is read as it is. ParseDocument
 * then draws characters through GetChar, which serves pushed-back characters before the stream, so
 * a grammar method can look ahead and return what it does not use. Parse reads child elements and
 * leaves character data to ReadTagValue. An optional handler can have an element kept as raw
 * markup or stop the reading. Grammar errors are thrown as XMLError, and a zero character means
 * the end of input.
 */
#include "kelmirshare/foundation/XMLParse.h"

#include <climits>
#include <exception>

#include "platform/paths/FileIO.h"
#include "platform/paths/PathText.h"
#include "platform/text/Codec.h"
#include "platform/text/TextEncoding.h"

// Names that differ only in case compare as equal keys, because neither is less than the other.
bool NoCaseLessWStr::operator()(const std::u16string& a, const std::u16string& b) const {
  return kel::CompareNoCase(a, b) < 0;
}

namespace XMLParse {

namespace {

bool IsBlank(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }

// Only ASCII letters count. A digit may continue a name but not begin it, so "h1" is read whole
// while "1h" gives an empty name.
bool IsXmlNameChar(char16_t c, bool first) {
  if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) return true;
  if (c == u'-' || c == u'.' || c == u':' || c == u'_') return true;
  return !first && c >= u'0' && c <= u'9';
}

bool EndsWith(const std::u16string& s, std::u16string_view tail) {
  return s.size() >= tail.size() && std::u16string_view(s).substr(s.size() - tail.size()) == tail;
}

[[noreturn]] void Fail(const char16_t* message) { throw XMLError(message); }

}  // namespace

// ---------------------------------------------------------------------------
// XMLNode

XMLNode::~XMLNode() = default;

// Reads a leading decimal number: "  -12px" gives -12, as blanks and one sign are passed over and
// the first non-digit ends it. Text without digits gives 0, and a number out of range is clamped
// to the nearer limit.
void XMLNode::operator>>(LONG& out) const {
  size_t i = 0;
  while (i < value.size() && kel::IsSpace(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == u'-' || value[i] == u'+')) negative = value[i++] == u'-';
  long long n = 0;
  bool overflow = false;
  for (; i < value.size() && value[i] >= u'0' && value[i] <= u'9'; ++i) {
    n = n * 10 + (value[i] - u'0');
    // The bound is 2147483648, one above INT32_MAX, so that "-2147483648" is still read exactly.
    // The positive "2147483648" passes here too and is clamped in the last branch. Stopping early
    // also keeps n itself from overflowing.
    if (n > static_cast<long long>(INT32_MAX) + 1) {
      overflow = true;
      break;
    }
  }
  if (overflow) {
    out = negative ? INT32_MIN : INT32_MAX;
  } else if (negative) {
    out = static_cast<LONG>(-n);
  } else {
    out = n > INT32_MAX ? INT32_MAX : static_cast<LONG>(n);
  }
}

// Only the exact text "true" gives true; "True", "1" and an empty value give false.
void XMLNode::operator>>(bool& out) const { out = value == u"true"; }

void XMLNode::operator>>(std::u16string& out) const { out = value; }

int XMLNode::getChildCount() const { return static_cast<int>(children.size()); }

// Finds the first direct child of exactly this name, case included. It throws when there is none,
// so ask hasChild first about an optional element.
const XMLNode& XMLNode::getChild(const char16_t* childName) const {
  for (const XMLNode& child : children)
    if (child.name == childName) return child;
  Fail(u"XMLNode::getChild(const char*) element doesn't exist");
}

XMLNode& XMLNode::getChild(const char16_t* childName) {
  // Casting const away is allowed because this overload runs on a non-const node; the search
  // itself lives in the const version.
  return const_cast<XMLNode&>(static_cast<const XMLNode*>(this)->getChild(childName));
}

bool XMLNode::hasChild(const char16_t* childName) const {
  for (const XMLNode& child : children)
    if (child.name == childName) return true;
  return false;
}

const XMLNode& XMLNode::getChild(int index) const {
  if (index < 0 || index >= getChildCount()) Fail(u"XMLNode::getChild(int nCount) - item doesn't exists");
  return children[index];
}

XMLNode& XMLNode::getChild(int index) {
  return const_cast<XMLNode&>(static_cast<const XMLNode*>(this)->getChild(index));
}

// The reference points into the attribute map and lasts only as long as that attribute. A missing
// attribute throws rather than giving an empty text.
const std::u16string& XMLNode::getProperty(const char16_t* propName) const {
  auto it = attributes.find(propName);
  if (it == attributes.end()) Fail(u"XMLNode::getProperty - property is no seted");
  return it->second;
}

const XMLNode& XMLNode::getChild(const char16_t* childName, const char16_t* attrName,
                                 const char16_t* attrValue) const {
  for (const XMLNode& child : children) {
    if (child.name != childName) continue;
    // A null attrValue asks for the name alone, so the first namesake is the answer. Otherwise
    // namesakes without the attribute, or with another value, are passed over.
    if (!attrValue) return child;
    auto it = child.attributes.find(attrName);
    if (it != child.attributes.end() && it->second == attrValue) return child;
  }
  Fail(u"XMLNode::getChild(const char*) element doesn't exist");
}

XMLNode& XMLNode::getChild(const char16_t* childName, const char16_t* attrName, const char16_t* attrValue) {
  return const_cast<XMLNode&>(static_cast<const XMLNode*>(this)->getChild(childName, attrName, attrValue));
}

void XMLNode::clear() {
  name.clear();
  value.clear();
  text.clear();
  declarations.clear();
  attributes.clear();
  children.clear();
}

// ---------------------------------------------------------------------------
// Files

std::u16string DecodeXMLFileBytes(std::string_view bytes) {
  // A byte-order mark decides first. Without one, bytes that form valid UTF-8 are taken as UTF-8
  // and the rest as ANSI; an encoding named in the XML declaration is not consulted.
  kel::TextEncoding encoding = kel::TextEncoding::Ansi;
  const size_t mark = kel::ByteOrderMark(bytes, &encoding);
  if (mark && encoding == kel::TextEncoding::Utf8) return kel::Utf8ToUtf16(bytes.substr(mark));
  if (mark) {
    const bool le = encoding == kel::TextEncoding::Utf16LE;
    std::u16string out;
    out.reserve(bytes.size() / 2);
    // Joins two bytes into one unit by the mark's byte order: 41 04 gives U+0441 in little-endian
    // and U+4104 in big-endian. An odd last byte is dropped.
    for (size_t i = mark; i + 1 < bytes.size(); i += 2) {
      auto lo = static_cast<unsigned char>(bytes[le ? i : i + 1]);
      auto hi = static_cast<unsigned char>(bytes[le ? i + 1 : i]);
      out.push_back(static_cast<char16_t>(lo | (hi << 8)));
    }
    return out;
  }
  if (kel::IsValidUtf8(bytes)) return kel::Utf8ToUtf16(bytes);
  return kel::AnsiToUtf16(bytes);
}

bool CFileStream::open(const char16_t* path) {
  // Closing first means a failed open leaves an empty, closed stream instead of the previous
  // file's text.
  close();
  if (!path) return false;
  std::string bytes;
  if (!kel::ReadWholeFile(kel::ToPosixPath(path), &bytes)) return false;
  set(DecodeXMLFileBytes(bytes));
  m_open = true;
  return true;
}

void CFileStream::close() {
  set(std::u16string());
  m_open = false;
}

// ---------------------------------------------------------------------------
// Entities

std::u16string ReplaceEntities(std::u16string_view text) {
  static const struct {
    std::u16string_view ref;
    char16_t ch;
  } kEntities[] = {{u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&apos;", u'\''}};
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  // One pass from left to right, and replaced text is not looked at again: "&amp;lt;" becomes
  // "&lt;", not "<". A reference outside the table, such as "&#65;", stays as written.
  while (i < text.size()) {
    size_t amp = text.find(u'&', i);
    if (amp == std::u16string_view::npos) amp = text.size();
    out.append(text.substr(i, amp - i));
    i = amp;
    if (i == text.size()) break;
    bool replaced = false;
    for (const auto& e : kEntities) {
      if (text.substr(i, e.ref.size()) == e.ref) {
        out.push_back(e.ch);
        i += e.ref.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

// ---------------------------------------------------------------------------
// The grammar

char16_t CXMLParseEngine::GetChar() {
  // The character pushed back last comes out first, so callers returning two characters must push
  // them in reverse order.
  if (!m_pushBack.empty()) {
    char16_t c = m_pushBack.back();
    m_pushBack.pop_back();
    return c;
  }
  return StreamGet();
}

char16_t CXMLParseEngine::SkipBlanks() {
  char16_t c;
  do {
    c = GetChar();
  } while (IsBlank(c));
  return c;
}

std::u16string CXMLParseEngine::ReadName() {
  std::u16string name;
  char16_t c = SkipBlanks();
  while (IsXmlNameChar(c, name.empty())) {
    name.push_back(c);
    c = GetChar();
  }
  // The character that ended the name goes back, even the zero at the end of input, so the next
  // method sees it.
  PushBack(c);
  return name;
}

std::u16string CXMLParseEngine::ReadTagName() {
  std::u16string name;
  for (char16_t c = SkipBlanks();; c = GetChar()) {
    if (c == 0) Fail(u"CXMLParse::ReadTagName input stream is empty");
    if (c == u'>') break;
    name.push_back(c);
  }
  if (name.empty()) Fail(u"CXMLParse::ReadTagName tag's name is empty");
  return name;
}

std::u16string CXMLParseEngine::ReadIdValue() {
  char16_t c = SkipBlanks();
  if (c == 0) Fail(u"CXMLParse::ReadIdValue input stream is empty");
  if (c != u'"' && c != u'\'') Fail(u"CXMLParse::ReadIdValue waited for '\"'");
  std::u16string value;
  for (c = GetChar(); c != u'"' && c != u'\''; c = GetChar()) {
    if (c == 0) Fail(u"CXMLParse::ReadIdValue input stream is empty");
    value.push_back(c);
  }
  return value;
}

// Gives fewer characters when the input ends, so a caller's comparison with a fixed text simply
// fails.
std::u16string CXMLParseEngine::ReadChars(int count) {
  std::u16string s;
  for (int i = 0; i < count; ++i) {
    char16_t c = GetChar();
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

void CXMLParseEngine::ParseDocument(XMLNode& root, IOpenTagHandler* handler) {
  root.clear();
  m_pushBack.clear();
  m_pHandler = handler;
  char16_t first = GetChar();
  if (first != u'\xFEFF') PushBack(first);  // a byte-order mark left in the text
  try {
    Parse(root, true, 0);
  } catch (InternalError) {
    // Returning here also skips the test for an empty document, which applies only to a reading
    // that ran to its end.
    return;  // stopped by the handler: the tree read so far stands
  }
  if (root.children.empty()) Fail(u"CXMLParse::Parse the document holds no element");
}

// Each turn reads one child or processing instruction; anything else falls through to the closing
// tag or the character data. Children must therefore come before text. Blanks are skipped on the
// way, so "<a>  x </a>" gives the value "x ".
void CXMLParseEngine::Parse(XMLNode& node, bool isRoot, int depth) {
  for (;;) {
    // An element or processing instruction opens?
    char16_t c = SkipBlanks();
    if (c == u'<') {
      char16_t d = SkipBlanks();
      if (d != u'/' && d != u'!') {
        if (d == 0) Fail(u"CXMLParse::Parse input stream is empty");
        if (d == u'?') {
          ReadProperty(node);
          continue;
        }
        PushBack(d);
        node.children.emplace_back();
        // This reference is used only until the next emplace_back on the same list, which may move
        // the elements. The recursive call adds to the child's own list, not to this one.
        XMLNode& child = node.children.back();
        child.name = ReadName();
        ReadProperties(child);
        // An element closed by "/>" is complete here, so the handler is not asked about it.
        if (ReadTagClose()) continue;
        OpenTagRet answer = m_pHandler ? m_pHandler->OnOpenTag(child) : OTR_PARSE_CHILDREN;
        switch (answer) {
          case OTR_PARSE_CHILDREN:
            // Parse calls itself for each level, so this limit bounds the stack that a deeply
            // nested document can use.
            if (depth + 1 > kMaxDepth) Fail(u"CXMLParse::Parse elements are nested too deeply");
            Parse(child, false, depth + 1);
            break;
          case OTR_STORE_VALUE:
            StoreChildToValue(child);
            break;
          case OTR_STOP:
            // The exception leaves all the nested Parse calls at once and is caught in
            // ParseDocument.
            throw ieStopParsing;
          default:
            Fail(u"CXMLParse::Parse doesn't support this OpenTagRet");
        }
        continue;
      }
      if (isRoot && d == u'!') {
        // A comment or the document type declaration outside the document element.
        if (SkipTopLevelMarkup()) continue;
        return;
      }
      // Pushed in reverse, so that '<' is read again before d by the closing-tag test below, and
      // after that by ReadTagValue.
      PushBack(d);
      PushBack(u'<');
    } else {
      PushBack(c);
    }

    // The closing tag of this node?
    c = SkipBlanks();
    if (c == u'<') {
      char16_t d = SkipBlanks();
      if (d == u'/') {
        if (ReadTagName() != node.name) Fail(u"CXMLParse::Parse incorrect tag's sequense");
        return;
      }
      PushBack(d);
      PushBack(u'<');
    } else {
      PushBack(c);
    }
    if (!isRoot) ReadTagValue(node);
    return;
  }
}

// After "<!" outside the document element: skips a comment or a document type
// declaration and returns true. Anything else, or a cut-off one, ends the document
// (false), as before.
bool CXMLParseEngine::SkipTopLevelMarkup() {
  char16_t c = GetChar();
  if (c == u'-') return GetChar() == u'-' && SkipComment();
  if (c == u'D') return ReadChars(6) == u"OCTYPE" && SkipDocType();
  return false;
}

bool CXMLParseEngine::SkipComment() {
  // Starting from zeros keeps the dashes of the opening from counting towards the end: the '>' in
  // "<!-->" does not close the comment.
  char16_t prev2 = 0, prev1 = 0;
  for (char16_t c = GetChar(); c != 0; c = GetChar()) {
    if (c == u'>' && prev1 == u'-' && prev2 == u'-') return true;
    prev2 = prev1;
    prev1 = c;
  }
  return false;
}

// The declaration ends at the first '>' outside quotes, comments and the internal
// subset in brackets.
bool CXMLParseEngine::SkipDocType() {
  // In <!DOCTYPE a [<!ENTITY b "x>y">]> the first '>' is inside quotes and the second inside the
  // brackets, so only the third ends the declaration.
  char16_t quote = 0;
  int brackets = 0;
  std::u16string last;  // the last few characters, to spot "<!--"
  for (char16_t c = GetChar(); c != 0; c = GetChar()) {
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    last.push_back(c);
    if (last.size() > 4) last.erase(0, 1);
    // Tested ahead of the quotes, and SkipComment consumes the comment's whole body, so an
    // apostrophe or bracket inside it changes neither quote nor brackets.
    if (last == u"<!--") {
      if (!SkipComment()) return false;
      last.clear();
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (c == u'[') {
      ++brackets;
    } else if (c == u']') {
      --brackets;
    } else if (c == u'>' && brackets <= 0) {
      return true;
    }
  }
  return false;
}

// Reads up to and including the node's closing tag. Plain characters collect in value and CDATA
// goes to text, so the two are kept apart.
void CXMLParseEngine::ReadTagValue(XMLNode& node) {
  node.value.clear();
  for (;;) {
    char16_t c = GetChar();
    if (c == 0) return;  // cut off inside the character data: keep what was read
    if (c != u'<') {
      node.value.push_back(c);
      continue;
    }
    char16_t d = GetChar();
    if (d == u'!') {
      // ReadCDATA expects the '!' as the first of its eight opening characters, so it is put back;
      // the '<' stays consumed.
      PushBack(d);
      ReadCDATA(node);
    } else if (d == u'/') {
      if (ReadTagName() != node.name) Fail(u"CXMLParse::ReadTagValue incorrect tags sequense");
      // Entities are replaced once the value is complete, so that an escaped "&lt;" is never taken
      // for a tag. CDATA text is left undecoded.
      node.value = ReplaceEntities(node.value);
      return;
    } else {
      Fail(u"CXMLParse::ReadTagValue must be /");
    }
  }
}

void CXMLParseEngine::ReadCDATA(XMLNode& node) {
  if (ReadChars(8) != u"![CDATA[") Fail(u"CXMLParse::ReadCDATA must be ![CDATA[");
  node.text.clear();
  while (!EndsWith(node.text, u"]]>")) {
    char16_t c = GetChar();
    if (c == 0) Fail(u"CXMLParse::ReadCDATA input stream is empty");
    node.text.push_back(c);
  }
  // The loop stops only after the three characters of "]]>" have been stored, so they are cut off
  // again.
  node.text.resize(node.text.size() - 3);
}

// Reads name="value" pairs until ReadName gives an empty name. The '/' or '>' that caused this has
// been pushed back and is left for ReadTagClose.
void CXMLParseEngine::ReadProperties(XMLNode& node) {
  std::u16string name = ReadName();
  while (!name.empty()) {
    char16_t c = GetChar();
    // Blanks between the name and '=' are passed over while name keeps its value for the next
    // turn.
    if (IsBlank(c)) continue;
    if (c != u'=') Fail(u"CXMLParse::ReadProperties waited for '='");
    // The first of two names that differ only in case keeps its value.
    node.attributes.emplace(std::move(name), ReplaceEntities(ReadIdValue()));
    name = ReadName();
  }
}

bool CXMLParseEngine::ReadTagClose() {
  bool closesItself = false;
  for (char16_t c = SkipBlanks();; c = GetChar()) {
    if (c == 0) Fail(u"CXMLParse::ReadTagClose input stream is empty");
    if (c == u'>') return closesItself;
    if (c != u'/') throw XMLError(std::u16string(u"CXMLParse::ReadTagClose expects '/>' or '>' but got ") + c);
    closesItself = true;
  }
}

void CXMLParseEngine::ReadProperty(XMLNode& node) {
  std::u16string content;
  for (char16_t c = GetChar(); c != u'?'; c = GetChar()) {
    if (c == 0) Fail(u"CXMLParse::ReadProperty input stream is empty");
    if (c == u'>') Fail(u"CXMLParse::ReadProperty incorrect symbol >");
    content.push_back(c);
  }
  char16_t c = GetChar();
  if (c == 0) Fail(u"CXMLParse::ReadProperty input stream is empty");
  if (c != u'>') Fail(u"CXMLParse::ReadProperty must be >");
  if (content.empty()) Fail(u"CXMLParse::ReadProperty property name is empty");
  // The content is kept as one unparsed text: <?xml version="1.0"?> is stored as xml
  // version="1.0".
  node.declarations.push_back(std::move(content));
}

// Keeps the element's content as markup text, with its entities undecoded and no child nodes made.
// depth counts open elements of the node's own name, so that a nested namesake does not end it
// early. For "<a><b>1</b><a>2</a></a>" the value is "<b>1</b><a>2</a>": the inner a raises depth
// to 2, its closing tag lowers it to 1, and the last one ends the reading.
void CXMLParseEngine::StoreChildToValue(XMLNode& node) {
  static const char16_t* const kCutOff = u"CXMLParse::StoreChildToValue input stream is empty";
  std::u16string& value = node.value;
  value.clear();
  int depth = 1;
  for (char16_t c = SkipBlanks();; c = GetChar()) {
    if (c == 0) Fail(kCutOff);
    if (c != u'<') {
      value.push_back(c);
      continue;
    }
    char16_t d = SkipBlanks();
    if (d == u'/') {
      std::u16string name = ReadName();
      if (name != node.name) {
        // Only the name is added here; the '>' that follows is an ordinary character to the loop
        // and is added on the next turn.
        value += u"</" + name;
        continue;
      }
      char16_t e = SkipBlanks();
      if (e == 0) Fail(kCutOff);
      if (e != u'>') {
        value += u"</" + name + e;
      } else if (--depth == 0) {
        return;
      } else {
        value += u"</" + name + u'>';  // the closing tag of a nested namesake stays in the markup
      }
    } else {
      PushBack(d);
      std::u16string name = ReadName();
      if (name == node.name) ++depth;
      value += u'<' + name;
    }
  }
}

}  // namespace XMLParse

// ---------------------------------------------------------------------------
// The two readers

CXMLParseString::CXMLParseString(const char16_t* text)
    : CXMLParse(&m_stream), m_stream(text ? std::u16string(text) : std::u16string()) {}

// The base is constructed before m_stream, so its constructor gets the address of a stream not yet
// built and may only keep the pointer.
CXMLParseString::CXMLParseString(const std::u16string& text) : CXMLParse(&m_stream), m_stream(text) {}

void CXMLParseString::parse() { ParseStream(); }

CXMLParseFile::CXMLParseFile() : CXMLParse(&m_stream) {}

void CXMLParseFile::parse(const char16_t* path) {
  static const char16_t* const kNoFile = u"CXMLParseFile::parse - file is not exist";
  try {
    if (!m_stream.open(path)) throw XMLParse::XMLError(kNoFile);
    ParseStream();
  } catch (const XMLParse::XMLError&) {
    // The stream is closed on the failure paths as well, so the file's text is not held after a
    // failed parse.
    m_stream.close();
    throw;
  } catch (const std::exception&) {
    m_stream.close();
    // Other standard exceptions are turned into XMLError, so callers need only one handler for
    // them; their own message is replaced by the missing-file one.
    throw XMLParse::XMLError(kNoFile);
  }
  m_stream.close();
}
