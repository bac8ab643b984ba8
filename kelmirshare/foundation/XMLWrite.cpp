/*
 * Writes XML as small pieces sent through one output object in the order of the calls, so callers
 * must open and close tags in matching pairs. Attribute values and element text pass through
 * WriteEscaped, while names and raw text go out as given. The number and bool forms of
 * WriteElement turn the value into text and end in the text form. WriteNode drives the same calls
 * recursively over a parsed tree.
 */
#include "kelmirshare/foundation/XMLWrite.h"

namespace XMLWrite {

void WriteEscaped(IXMLOutput& output, std::u16string_view text) {
  // Start of the plain characters not yet written. For a<b the loop writes a and then the entity,
  // sets this to 2, and the tail b goes out after the loop.
  size_t runStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t* entity = nullptr;
    switch (text[i]) {
      case u'&': entity = u"&amp;"; break;
      case u'<': entity = u"&lt;"; break;
      case u'>': entity = u"&gt;"; break;
      case u'"': entity = u"&quot;"; break;
      case u'\'': entity = u"&apos;"; break;
      default: continue;
    }
    if (i > runStart) output.Write(text.substr(runStart, i - runStart));
    output.Write(entity);
    runStart = i + 1;
  }
  if (runStart < text.size()) output.Write(text.substr(runStart));
}

void CXMLWrite::OpenTag(const char16_t* name) { m_pOutput->Write(u"<").Write(name).Write(u">"); }

void CXMLWrite::OpenTag(const char16_t* name, const XMLAttrMap& attributes) {
  m_pOutput->Write(u"<").Write(name).Write(u" ");
  for (const auto& [attrName, attrValue] : attributes) {
    m_pOutput->Write(attrName).Write(u"=\"");
    WriteEscaped(*m_pOutput, attrValue);
    m_pOutput->Write(u"\" ");
  }
  m_pOutput->Write(u">");
}

void CXMLWrite::CloseTag(const char16_t* name) { m_pOutput->Write(u"</").Write(name).Write(u">"); }

void CXMLWrite::WriteRaw(const char16_t* text) {
  if (text) m_pOutput->Write(text);
}

void CXMLWrite::WriteText(const char16_t* text) {
  // A null pointer must not reach the conversion to a string view, which would read through it.
  if (text) WriteEscaped(*m_pOutput, text);
}

void CXMLWrite::WriteElement(const char16_t* name, const char16_t* text) {
  OpenTag(name);
  WriteText(text);
  CloseTag(name);
}

void CXMLWrite::WriteElement(const char16_t* name, LONG value) {
  std::string digits = std::to_string(value);
  WriteElement(name, std::u16string(digits.begin(), digits.end()).c_str());
}

void CXMLWrite::WriteElement(const char16_t* name, bool value) { WriteElement(name, value ? u"true" : u"false"); }

void SetAttribute(XMLAttrMap& attributes, const char16_t* name, int value) {
  std::string digits = std::to_string(value);
  attributes[name] = std::u16string(digits.begin(), digits.end());
}

IXMLOutput& CXMLWriteString::Write(std::u16string_view text) {
  m_strXML.append(text);
  return *this;
}

void WriteNode(CXMLWrite& out, const XMLParse::XMLNode& node) {
  // The attribute form would leave a blank before the closing bracket even for an empty map.
  if (node.attributes.empty())
    out.OpenTag(node.name.c_str());
  else
    out.OpenTag(node.name.c_str(), node.attributes);
  for (const XMLParse::XMLNode& child : node.children) WriteNode(out, child);
  out.WriteText(node.value.c_str());
  out.CloseTag(node.name.c_str());
}

}  // namespace XMLWrite
