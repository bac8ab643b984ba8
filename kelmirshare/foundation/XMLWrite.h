// A small streaming XML writer: tags, escaped text and typed elements written in
// order through an output object. It tracks no open tags and writes no declaration,
// line breaks or indentation of its own. Element text and attribute values are
// escaped (the five predefined entities), so that XMLParse reads them back as given.
#pragma once

#include <string>
#include <string_view>

#include "kelmirshare/foundation/XMLParse.h"  // XMLAttrMap
#include "platform/win/WinTypes.h"

namespace XMLWrite {

class IXMLOutput {
 public:
  virtual IXMLOutput& Write(std::u16string_view text) = 0;

 protected:
  ~IXMLOutput() = default;
};

class CXMLWrite {
 public:
  // The output is not owned.
  explicit CXMLWrite(IXMLOutput* output) : m_pOutput(output) {}
  virtual ~CXMLWrite() = default;

  // "<name>"
  void OpenTag(const char16_t* name);
  // "<name " then name="value" and a blank for each attribute in map order, then ">".
  void OpenTag(const char16_t* name, const XMLAttrMap& attributes);
  // "</name>"
  void CloseTag(const char16_t* name);
  // The text unchanged.
  void WriteRaw(const char16_t* text);
  // The text with & < > " ' written as entity references; null writes nothing.
  void WriteText(const char16_t* text);
  void WriteElement(const char16_t* name, const char16_t* text);
  void WriteElement(const char16_t* name, LONG value);
  void WriteElement(const char16_t* name, bool value);

 protected:
  IXMLOutput* m_pOutput;
};

// Sets the attribute to the decimal text of the number (a value under the same
// name, compared without case, is replaced).
void SetAttribute(XMLAttrMap& attributes, const char16_t* name, int value);

// Writes an element read by XMLParse again: its tag with its attributes, its children,
// then its own text (as in "<DocSize><Less>1</Less>102400</DocSize>").
void WriteNode(CXMLWrite& out, const XMLParse::XMLNode& node);

// Writes text to the output with & < > " ' replaced by their entity references;
// runs of other characters go out whole.
void WriteEscaped(IXMLOutput& output, std::u16string_view text);

// A writer that collects its output in m_strXML. A copy writes into its own text.
class CXMLWriteString : public CXMLWrite, public IXMLOutput {
 public:
  CXMLWriteString() : CXMLWrite(this) {}
  CXMLWriteString(const CXMLWriteString& other) : CXMLWrite(this), IXMLOutput(), m_strXML(other.m_strXML) {}
  CXMLWriteString& operator=(const CXMLWriteString& other) {
    m_strXML = other.m_strXML;
    return *this;
  }
  ~CXMLWriteString() override = default;

  IXMLOutput& Write(std::u16string_view text) override;

  std::u16string m_strXML;  // the text written so far
};

}  // namespace XMLWrite
