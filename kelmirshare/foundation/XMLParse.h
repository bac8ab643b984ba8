// The system's own XML reader. It accepts a small, fixed subset of XML (elements,
// attributes, character data with the five predefined entities, CDATA sections,
// processing instructions; comments and a document type declaration outside the
// document element) and turns a document into a tree of XMLParse::XMLNode values.
// Every syntax error throws XMLError with a message that names the failing step.
//
//   CXMLParseString reader(text);          CXMLParseFile reader;
//   reader.parse();                         reader.parse(path);
//   const XMLParse::XMLNode& doc = reader.m_root.getChild(0);
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kelmirshare/foundation/XMLError.h"
#include "platform/win/WinTypes.h"

// Orders attribute names without case, so that "ID" and "id" are one key.
struct NoCaseLessWStr {
  bool operator()(const std::u16string& a, const std::u16string& b) const;
};

// Attribute name -> value, ordered and looked up without case.
typedef std::map<std::u16string, std::u16string, NoCaseLessWStr> XMLAttrMap;

namespace XMLParse {

using ::XMLError::XMLError;

struct XMLNode {
  std::u16string name;   // the element name as written
  std::u16string value;  // character data, entities replaced (or raw inner markup, see OTR_STORE_VALUE)
  std::u16string text;   // content of the element's last CDATA section
  std::vector<std::u16string> declarations;  // processing instructions met directly inside
  XMLAttrMap attributes;                     // values with entities replaced
  std::vector<XMLNode> children;             // in document order

  XMLNode() = default;
  XMLNode(const XMLNode&) = default;
  XMLNode(XMLNode&&) noexcept = default;
  XMLNode& operator=(const XMLNode&) = default;
  XMLNode& operator=(XMLNode&&) noexcept = default;
  virtual ~XMLNode();

  // The value as a decimal number: leading blanks and a sign accepted, reading
  // stops at the first non-digit, no digits give 0, overflow gives the limit.
  void operator>>(LONG& out) const;
  // True only when the value is exactly "true".
  void operator>>(bool& out) const;
  void operator>>(std::u16string& out) const;

  int getChildCount() const;
  // The first child of that name (case-sensitive); throws XMLError when none.
  XMLNode& getChild(const char16_t* name);
  const XMLNode& getChild(const char16_t* name) const;
  bool hasChild(const char16_t* name) const;
  // The child at a 0-based index; throws XMLError when outside.
  XMLNode& getChild(int index);
  const XMLNode& getChild(int index) const;
  // The value of an attribute (name without case); throws XMLError when absent.
  const std::u16string& getProperty(const char16_t* name) const;
  // The first child of that name whose attribute attrName has exactly attrValue;
  // with attrValue null, the first child of that name. Throws XMLError when none.
  XMLNode& getChild(const char16_t* name, const char16_t* attrName, const char16_t* attrValue = nullptr);
  const XMLNode& getChild(const char16_t* name, const char16_t* attrName,
                          const char16_t* attrValue = nullptr) const;

  void clear();
};

// What an open-tag handler wants done with the element it was shown.
enum OpenTagRet {
  OTR_PARSE_CHILDREN = 0,  // read its content as usual
  OTR_STORE_VALUE = 1,     // keep its inner markup, unparsed, as its value
  OTR_STOP = 2,            // stop parsing quietly, keeping the tree read so far
};

class IOpenTagHandler {
 public:
  // Called for each element that does not close itself, with its name and
  // attributes filled and no children yet.
  virtual OpenTagRet OnOpenTag(const XMLNode& node) = 0;

 protected:
  ~IOpenTagHandler() = default;
};

// A wide text read one character at a time.
class CStringStream {
 public:
  CStringStream() = default;
  explicit CStringStream(std::u16string text) : m_text(std::move(text)) {}
  virtual ~CStringStream() = default;
  void set(std::u16string text) {
    m_text = std::move(text);
    m_pos = 0;
  }
  // The next character, or 0 at the end; a 0 inside the text ends it too.
  char16_t get() {
    if (m_pos >= m_text.size()) return 0;
    char16_t c = m_text[m_pos++];
    if (c == 0) m_pos = m_text.size();
    return c;
  }

 private:
  std::u16string m_text;
  size_t m_pos = 0;
};

// The text of an XML file, decoded: a byte-order mark (UTF-8, UTF-16 LE or BE)
// decides the encoding and is dropped; without one the bytes are UTF-8 when they
// are valid UTF-8, else Windows-1252.
std::u16string DecodeXMLFileBytes(std::string_view bytes);

// A file read as decoded wide text (see DecodeXMLFileBytes).
class CFileStream : public CStringStream {
 public:
  // Path in UTF-16; false when the file cannot be read.
  bool open(const char16_t* path);
  bool is_open() const { return m_open; }
  void close();

 private:
  bool m_open = false;
};

// The five predefined entity references replaced in one pass from left to right;
// numeric character references stay as written.
std::u16string ReplaceEntities(std::u16string_view text);

// The grammar, shared by every instance of CXMLParse.
class CXMLParseEngine {
 public:
  // Thrown (the value 0) to stop parsing early; parse catches it.
  enum InternalError { ieStopParsing = 0 };
  // Elements nested deeper than this are refused (the reader and the tree's copy
  // and destruction are recursive).
  static constexpr int kMaxDepth = 2000;

  virtual ~CXMLParseEngine() = default;

 protected:
  virtual char16_t StreamGet() = 0;
  // Clears root and reads the whole input into it.
  void ParseDocument(XMLNode& root, IOpenTagHandler* handler);

 private:
  char16_t GetChar();
  void PushBack(char16_t c) { m_pushBack.push_back(c); }
  char16_t SkipBlanks();
  std::u16string ReadName();
  std::u16string ReadTagName();
  std::u16string ReadIdValue();
  std::u16string ReadChars(int count);
  void Parse(XMLNode& node, bool isRoot, int depth);
  bool SkipTopLevelMarkup();
  bool SkipComment();
  bool SkipDocType();
  void ReadTagValue(XMLNode& node);
  void ReadCDATA(XMLNode& node);
  void ReadProperties(XMLNode& node);
  bool ReadTagClose();
  void ReadProperty(XMLNode& node);
  void StoreChildToValue(XMLNode& node);

  std::vector<char16_t> m_pushBack;  // last pushed, first read
  IOpenTagHandler* m_pHandler = nullptr;
};

// The reader over a character stream (get() yielding 0 at the end) and a node type.
template <class Stream, class Node>
class CXMLParse : public CXMLParseEngine {
  static_assert(std::is_base_of_v<XMLNode, Node>, "the tree is made of XMLNode values");

 public:
  explicit CXMLParse(Stream* stream) : m_pStream(stream) {}
  ~CXMLParse() override = default;
  CXMLParse(const CXMLParse&) = delete;
  CXMLParse& operator=(const CXMLParse&) = delete;

  // Its top-level elements are its children, so the document element is child 0.
  Node m_root;
  // Asked for every element that does not close itself; null: read everything.
  IOpenTagHandler* m_pOpenTagHandler = nullptr;

 protected:
  char16_t StreamGet() override { return m_pStream->get(); }
  void ParseStream() { ParseDocument(m_root, m_pOpenTagHandler); }

  Stream* m_pStream;
};

}  // namespace XMLParse

// Reads a wide text held in memory.
class CXMLParseString : public XMLParse::CXMLParse<XMLParse::CStringStream, XMLParse::XMLNode> {
 public:
  explicit CXMLParseString(const char16_t* text);
  explicit CXMLParseString(const std::u16string& text);
  // Parses the text into m_root (cleared first). Throws XMLError on a syntax error
  // and for a text that holds no element.
  void parse();

 private:
  XMLParse::CStringStream m_stream;
};

// Reads an XML file.
class CXMLParseFile : public XMLParse::CXMLParse<XMLParse::CFileStream, XMLParse::XMLNode> {
 public:
  CXMLParseFile();
  // Reads the file into m_root (cleared first). Throws XMLError
  // "CXMLParseFile::parse - file is not exist" when it cannot be read, and the
  // syntax errors of the reader.
  void parse(const char16_t* path);

 private:
  XMLParse::CFileStream m_stream;
};
