// libFuzzer target for the XML reader (built and run by scripts/fuzz-xml.sh, not by
// the normal build). The first input byte picks how the rest becomes text and
// whether an open-tag handler takes part; the rest is the document.
//
// Besides crashes, hangs and sanitizer reports it checks that
// - every XMLError carries one of the reader's own messages;
// - every attribute value and element value read comes back unchanged when the
//   writer writes it and the reader reads that again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kelmirshare/foundation/XMLParse.h"
#include "kelmirshare/foundation/XMLWrite.h"
#include "platform/text/Codec.h"

namespace {

class Handler : public XMLParse::IOpenTagHandler {
 public:
  XMLParse::OpenTagRet OnOpenTag(const XMLParse::XMLNode& node) override {
    if (node.name == u"style") return XMLParse::OTR_STORE_VALUE;
    if (node.name == u"stop") return XMLParse::OTR_STOP;
    return XMLParse::OTR_PARSE_CHILDREN;
  }
};

[[noreturn]] void Fail(const char* what, const std::u16string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, kel::Utf16ToUtf8(detail).c_str());
  std::abort();
}

bool KnownMessage(const std::u16string& m) {
  static const char16_t* const kMessages[] = {
      u"CXMLParse::Parse input stream is empty",
      u"CXMLParse::Parse doesn't support this OpenTagRet",
      u"CXMLParse::Parse incorrect tag's sequense",
      u"CXMLParse::Parse the document holds no element",
      u"CXMLParse::Parse elements are nested too deeply",
      u"CXMLParse::ReadIdValue input stream is empty",
      u"CXMLParse::ReadIdValue waited for '\"'",
      u"CXMLParse::ReadTagName tag's name is empty",
      u"CXMLParse::ReadTagName input stream is empty",
      u"CXMLParse::ReadTagClose input stream is empty",
      u"CXMLParse::StoreChildToValue input stream is empty",
      u"CXMLParse::ReadCDATA input stream is empty",
      u"CXMLParse::ReadCDATA must be ![CDATA[",
      u"CXMLParse::ReadTagValue incorrect tags sequense",
      u"CXMLParse::ReadTagValue must be /",
      u"CXMLParse::ReadProperties waited for '='",
      u"CXMLParse::ReadProperty input stream is empty",
      u"CXMLParse::ReadProperty incorrect symbol >",
      u"CXMLParse::ReadProperty must be >",
      u"CXMLParse::ReadProperty property name is empty",
  };
  for (const char16_t* known : kMessages)
    if (m == known) return true;
  std::u16string_view prefix = u"CXMLParse::ReadTagClose expects '/>' or '>' but got ";
  return m.size() == prefix.size() + 1 && std::u16string_view(m).substr(0, prefix.size()) == prefix;
}

// Writes the text as an attribute value and as element text, reads it back.
void CheckRoundTrip(const std::u16string& text, bool asValue) {
  XMLWrite::CXMLWriteString w;
  XMLAttrMap attrs;
  attrs[u"a"] = text;
  w.OpenTag(u"v", attrs);
  if (asValue) w.WriteText(text.c_str());
  w.CloseTag(u"v");
  CXMLParseString reader(w.m_strXML);
  try {
    reader.parse();
  } catch (const XMLError::XMLError& e) {
    Fail("written text does not read back", e.GetMessage() + u" in " + w.m_strXML);
  }
  const XMLParse::XMLNode& v = reader.m_root.getChild(0);
  if (v.getProperty(u"A") != text) Fail("attribute value changed", w.m_strXML);
  if (asValue && v.value != text) Fail("element value changed", w.m_strXML);
}

void Walk(const XMLParse::XMLNode& node, int& budget) {
  if (--budget < 0) return;
  for (const auto& [name, value] : node.attributes) {
    (void)node.getProperty(name.c_str());
    CheckRoundTrip(value, false);
  }
  // A value is written back as text only when the reader would read all of it: no
  // leading blank (character data never starts with one) and no 0 (which ends input).
  const std::u16string& value = node.value;
  bool asValue = !value.empty() && value.find(u'\0') == std::u16string::npos &&
                 !(value[0] == u' ' || value[0] == u'\t' || value[0] == u'\r' || value[0] == u'\n');
  if (asValue) CheckRoundTrip(value, true);
  LONG n;
  bool b;
  node >> n;
  node >> b;
  for (int i = 0; i < node.getChildCount(); ++i) {
    const XMLParse::XMLNode& child = node.getChild(i);
    if (&node.getChild(child.name.c_str()) > &child) Fail("getChild by name passed the first", child.name);
    Walk(child, budget);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::u16string text;
  switch (mode % 3) {
    case 0:
      text = kel::Utf8ToUtf16(bytes);
      break;
    case 1:
      text = XMLParse::DecodeXMLFileBytes(bytes);
      break;
    default:
      for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
      break;
  }
  Handler handler;
  CXMLParseString reader(text);
  if (mode & 4) reader.m_pOpenTagHandler = &handler;
  try {
    reader.parse();
  } catch (const XMLError::XMLError& e) {
    if (!KnownMessage(e.GetMessage())) Fail("unknown message", e.GetMessage());
  }
  // The tree read so far, also after an error, must be sound to walk and copy.
  int budget = 2000;
  Walk(reader.m_root, budget);
  XMLParse::XMLNode copy = reader.m_root;
  return 0;
}
