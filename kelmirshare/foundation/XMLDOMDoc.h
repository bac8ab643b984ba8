// A holder of one platform XML DOM document, used to apply XSL stylesheets to
// generated XML (reports turn their XML into HTML this way). Failures are answers:
// a document that cannot be created or loaded, or a failing transformation, gives
// empty results.
#pragma once

#include "platform/com/ComBase.h"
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
  // when the transformation fails (*hr tells why: E_ABORT or E_OUTOFMEMORY when the
  // thread's transform limits stopped it).
  CString GetTransformed(const CXMLDOMDoc& stylesheet, HRESULT* hr = nullptr) const;
  // This document transformed by a stylesheet given as text.
  CString Transform(const char16_t* stylesheet, HRESULT* hr = nullptr) const;

 protected:
  msxml::IXMLDOMDocument* m_pDoc = nullptr;
};
