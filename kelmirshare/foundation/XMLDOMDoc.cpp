/*
 * Wraps a reference-counted DOM document so that XML text can be transformed by a stylesheet.
 * Copies share one document, and a null m_pDoc marks one that could not be created.
 */
#include "kelmirshare/foundation/XMLDOMDoc.h"

#include <string>

#include "platform/msxml/MsXml.h"

CXMLDOMDoc::CXMLDOMDoc(const char16_t* xml) {
  if (FAILED(CoCreateInstance(msxml::CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, msxml::IID_IXMLDOMDocument,
                              reinterpret_cast<void**>(&m_pDoc)))) {
    m_pDoc = nullptr;
    return;
  }
  if (xml) {
    bool loaded = false;
    m_pDoc->loadXML(xml, &loaded);  // a text that does not load leaves the document empty
  }
}

CXMLDOMDoc::CXMLDOMDoc(const CXMLDOMDoc& other) : m_pDoc(other.m_pDoc) {
  if (m_pDoc) m_pDoc->AddRef();
}

CXMLDOMDoc& CXMLDOMDoc::operator=(const CXMLDOMDoc& other) {
  // AddRef comes before Release so that assigning an object to itself cannot drop the last
  // reference.
  if (other.m_pDoc) other.m_pDoc->AddRef();
  if (m_pDoc) m_pDoc->Release();
  m_pDoc = other.m_pDoc;
  return *this;
}

CXMLDOMDoc::~CXMLDOMDoc() {
  if (m_pDoc) m_pDoc->Release();
}

CString CXMLDOMDoc::GetTransformed(const CXMLDOMDoc& stylesheet, HRESULT* hr) const {
  // Set first, so that a missing document on either side reports E_FAIL without a transformation
  // being tried.
  if (hr) *hr = E_FAIL;
  if (!m_pDoc || !stylesheet.m_pDoc) return CString();
  std::u16string result;
  const HRESULT done = m_pDoc->transformNode(stylesheet.m_pDoc, &result);
  if (hr) *hr = done;
  if (FAILED(done)) return CString();
  return CString(result);
}

CString CXMLDOMDoc::Transform(const char16_t* stylesheet, HRESULT* hr) const {
  CXMLDOMDoc style(stylesheet);
  return GetTransformed(style, hr);
}
