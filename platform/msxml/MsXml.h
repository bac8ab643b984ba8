// A stand-in for the platform's XML DOM document, as far as the system uses it:
// create a document (CoCreateInstance with CLSID_DOMDocument), load it from text, and
// apply an XSL stylesheet held in a second document (transformNode). Built over
// libxml2 and libxslt.
//
// Loading never reaches the network or the file system, and a stylesheet may not
// read or write files or the network (no document(), xsl:import or xsl:include of
// outside files), as the platform's defaults have it for documents loaded from text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/com/ComBase.h"
#include "platform/win/WinTypes.h"

namespace msxml {

// {2933BF90-7B36-11D2-B20E-00C04F983E60}: the DOM document class.
extern const CLSID CLSID_DOMDocument;
// {2933BF81-7B36-11D2-B20E-00C04F983E60}: its interface.
extern const IID IID_IXMLDOMDocument;

class IXMLDOMDocument : public IUnknown {
 public:
  // Parses the text (its encoding declaration is ignored: the text is already
  // UTF-16) and replaces the document with it. S_OK and *isSuccessful true when it
  // loads; S_FALSE and false when it does not (the document is then empty).
  virtual HRESULT loadXML(const char16_t* xml, bool* isSuccessful) = 0;
  // Applies the stylesheet document to this document and returns the result text
  // as the stylesheet's xsl:output asks for it. E_INVALIDARG for a null argument,
  // E_FAIL when either document is empty, the stylesheet does not compile or the
  // transformation fails; E_ABORT or E_OUTOFMEMORY when the thread's transform
  // limits stopped it.
  virtual HRESULT transformNode(IXMLDOMDocument* stylesheet, std::u16string* result) = 0;

 protected:
  ~IXMLDOMDocument() = default;
};

// The limits of the transformations this thread makes while the object lives (reports
// set their budget so): a transformation that runs past the deadline, or whose
// documents and working data take more than maxBytes, is stopped and fails with
// E_ABORT or E_OUTOFMEMORY. Without one a transformation has no limit.
class TransformLimits {
 public:
  TransformLimits(uint32_t milliseconds, size_t maxBytes);
  ~TransformLimits();
  TransformLimits(const TransformLimits&) = delete;
  TransformLimits& operator=(const TransformLimits&) = delete;

 private:
  TransformLimits* m_outer;
  int64_t m_deadline;
  size_t m_maxBytes;
  friend struct LimitsAccess;
};

}  // namespace msxml
