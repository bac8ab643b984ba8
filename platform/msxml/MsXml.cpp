#include "platform/msxml/MsXml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <atomic>
#include <mutex>

#include "platform/com/ComObject.h"
#include "platform/text/Codec.h"

namespace msxml {

const CLSID CLSID_DOMDocument = {0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID IID_IXMLDOMDocument = {0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

namespace {

void SilentError(void*, const char*, ...) {}
void SilentStructuredError(void*, xmlErrorPtr) {}

// The libraries once per process: parser set up, stylesheet errors kept quiet (a
// failure is an answer here), and no stylesheet may touch files or the network.
void InitLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xsltInit();
    xsltSetGenericErrorFunc(nullptr, SilentError);
    xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
    for (xsltSecurityOption option : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                      XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
      xsltSetSecurityPrefs(prefs, option, xsltSecurityForbid);
    xsltSetDefaultSecurityPrefs(prefs);
  });
}

// Keeps libxml2's per-thread error output quiet for the lifetime of the object.
class QuietErrors {
 public:
  QuietErrors()
      : m_generic(xmlGenericError),
        m_genericCtx(xmlGenericErrorContext),
        m_structured(xmlStructuredError),
        m_structuredCtx(xmlStructuredErrorContext) {
    xmlSetGenericErrorFunc(nullptr, SilentError);
    xmlSetStructuredErrorFunc(nullptr, SilentStructuredError);
  }
  ~QuietErrors() {
    xmlSetGenericErrorFunc(m_genericCtx, m_generic);
    xmlSetStructuredErrorFunc(m_structuredCtx, m_structured);
  }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  xmlGenericErrorFunc m_generic;
  void* m_genericCtx;
  xmlStructuredErrorFunc m_structured;
  void* m_structuredCtx;
};

class DOMDocument final : public kel::com::ComObject<IXMLDOMDocument> {
 public:
  DOMDocument() { InitLibraries(); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IXMLDOMDocument); }

  HRESULT loadXML(const char16_t* xml, bool* isSuccessful) override {
    if (isSuccessful) *isSuccessful = false;
    Reset();
    if (!xml) return S_FALSE;
    std::string utf8 = kel::Utf16ToUtf8(xml);
    QuietErrors quiet;
    m_doc = xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC);
    if (!m_doc) return S_FALSE;
    if (isSuccessful) *isSuccessful = true;
    return S_OK;
  }

  HRESULT transformNode(IXMLDOMDocument* stylesheet, std::u16string* result) override {
    if (!stylesheet || !result) return E_INVALIDARG;
    result->clear();
    auto* styleDoc = dynamic_cast<DOMDocument*>(stylesheet);
    if (!styleDoc) return E_INVALIDARG;
    if (!m_doc || !styleDoc->m_doc) return E_FAIL;
    QuietErrors quiet;
    // The compiled stylesheet owns the document it is compiled from.
    xmlDocPtr styleCopy = xmlCopyDoc(styleDoc->m_doc, 1);
    if (!styleCopy) return E_OUTOFMEMORY;
    xsltStylesheetPtr style = xsltParseStylesheetDoc(styleCopy);
    if (!style) {
      xmlFreeDoc(styleCopy);
      return E_FAIL;
    }
    HRESULT hr = E_FAIL;
    xsltTransformContextPtr ctxt = xsltNewTransformContext(style, m_doc);
    if (ctxt) {
      xsltSetTransformErrorFunc(ctxt, nullptr, SilentError);
      xmlDocPtr out = xsltApplyStylesheetUser(style, m_doc, nullptr, nullptr, nullptr, ctxt);
      if (out && ctxt->state == XSLT_STATE_OK) hr = Serialize(out, style, result);
      if (out) xmlFreeDoc(out);
      xsltFreeTransformContext(ctxt);
    }
    xsltFreeStylesheet(style);
    return hr;
  }

 private:
  ~DOMDocument() override { Reset(); }

  void Reset() {
    if (m_doc) xmlFreeDoc(m_doc);
    m_doc = nullptr;
  }

  // The result as xsl:output asks for it. The buffer has no encoder, so the text
  // stays in libxml2's own UTF-8 whatever encoding the stylesheet names (the result
  // is a UTF-16 text).
  static HRESULT Serialize(xmlDocPtr out, xsltStylesheetPtr style, std::u16string* result) {
    xmlOutputBufferPtr buffer = xmlAllocOutputBuffer(nullptr);
    if (!buffer) return E_OUTOFMEMORY;
    if (xsltSaveResultTo(buffer, out, style) < 0) {
      xmlOutputBufferClose(buffer);
      return E_FAIL;
    }
    const xmlChar* content = xmlOutputBufferGetContent(buffer);
    size_t size = xmlOutputBufferGetSize(buffer);
    *result = kel::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(content), size));
    xmlOutputBufferClose(buffer);
    return S_OK;
  }

  xmlDocPtr m_doc = nullptr;
};

// The document class joins the process's table of in-process classes when the
// library loads.
struct DOMClasses {
  DOMClasses() { kel::com::RegisterClassFactory(CLSID_DOMDocument, &kel::com::CreateObject<DOMDocument>); }
} g_domClasses;

}  // namespace

}  // namespace msxml
