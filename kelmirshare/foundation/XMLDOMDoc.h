// A holder of one platform XML DOM document, used to apply XSL stylesheets to
// generated XML (reports turn their XML into HTML this way). Failures are answers:
// a document that cannot be created or loaded, or a failing transformation, gives
// empty results.
#pragma once

#include "platform/text/CString.h"

namespace msxml {
class IXMLDOMDocument;
}

class CXMLDOMDoc {
 public:
  // Creates the document and, when xml is not null, loads it from that text.
  explicit CXMLDOMDoc(const char16_t* xml = nullptr);
  CXMLDOMDoc(const CXMLDOMDoc& other);
  CXMLDOMDoc& operator=(const CXMLDOMDoc& other);
  virtual ~CXMLDOMDoc();

  // This document transformed by the stylesheet held in the other document; empty
  // when the transformation fails.
  CString GetTransformed(const CXMLDOMDoc& stylesheet) const;
  // This document transformed by a stylesheet given as text.
  CString Transform(const char16_t* stylesheet) const;

 protected:
  msxml::IXMLDOMDocument* m_pDoc = nullptr;
};
