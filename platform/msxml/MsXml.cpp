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

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/com/ComObject.h"
#include "platform/text/Codec.h"

namespace msxml {

const CLSID CLSID_DOMDocument = {0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID IID_IXMLDOMDocument = {0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

namespace {

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---- The transformation running on this thread under limits: libxml2 and libxslt
// allocate through the counting functions below, which stop the transformation when
// its time is up or its memory passes the limit. A stopped transformation unwinds at
// libxslt's next check of its state; memory is refused outright only past twice the
// limit, so that unwinding itself rarely meets a failed allocation.
struct ActiveTransform {
  int64_t deadline = 0;
  size_t maxBytes = 0;
  size_t used = 0;
  unsigned calls = 0;
  HRESULT stopped = S_OK;  // E_ABORT or E_OUTOFMEMORY once stopped
  xsltTransformContextPtr ctxt = nullptr;

  void Stop(HRESULT why) {
    if (stopped == S_OK) stopped = why;
    if (ctxt) ctxt->state = XSLT_STATE_STOPPED;
  }
  // Whether n more bytes may be taken.
  bool Allow(size_t n) {
    if ((++calls & 255) == 0 && SteadyMs() > deadline) Stop(E_ABORT);
    if (used + n > maxBytes) Stop(E_OUTOFMEMORY);
    return used + n <= 2 * maxBytes;
  }
};

thread_local ActiveTransform* t_active = nullptr;

void* CountedMalloc(size_t n) {
  ActiveTransform* a = t_active;
  if (a && !a->Allow(n)) return nullptr;
  void* p = std::malloc(n);
  if (p && a) a->used += malloc_usable_size(p);
  return p;
}

void CountedFree(void* p) {
  if (!p) return;
  if (ActiveTransform* a = t_active) {
    const size_t n = malloc_usable_size(p);
    a->used = a->used > n ? a->used - n : 0;
  }
  std::free(p);
}

void* CountedRealloc(void* p, size_t n) {
  ActiveTransform* a = t_active;
  const size_t before = p && a ? malloc_usable_size(p) : 0;
  if (a && n > before && !a->Allow(n - before)) return nullptr;
  void* q = std::realloc(p, n);
  if (q && a) a->used = a->used - std::min(a->used, before) + malloc_usable_size(q);
  return q;
}

char* CountedStrdup(const char* text) {
  const size_t n = std::strlen(text) + 1;
  void* p = CountedMalloc(n);
  if (p) std::memcpy(p, text, n);
  return static_cast<char*>(p);
}

// The limits in force on this thread.
thread_local const TransformLimits* t_limits = nullptr;

}  // namespace

struct LimitsAccess {
  // The active transformation's limits from those in force; false without any.
  static bool Fill(const TransformLimits* limits, ActiveTransform* active) {
    if (!limits) return false;
    active->deadline = limits->m_deadline;
    active->maxBytes = limits->m_maxBytes;
    return true;
  }
};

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
      ActiveTransform active;
      const bool limited = LimitsAccess::Fill(t_limits, &active);
      active.ctxt = ctxt;
      if (limited) t_active = &active;
      xmlDocPtr out = xsltApplyStylesheetUser(style, m_doc, nullptr, nullptr, nullptr, ctxt);
      if (out && ctxt->state == XSLT_STATE_OK && active.stopped == S_OK) hr = Serialize(out, style, result);
      if (active.stopped != S_OK) {
        hr = active.stopped;
        result->clear();
      }
      if (out) xmlFreeDoc(out);
      t_active = nullptr;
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
// library loads; libxml2 allocates through the counting functions from then on (set
// before any thread of the process uses the library).
struct DOMClasses {
  DOMClasses() {
    xmlGcMemSetup(CountedFree, CountedMalloc, CountedMalloc, CountedRealloc, CountedStrdup);
    kel::com::RegisterClassFactory(CLSID_DOMDocument, &kel::com::CreateObject<DOMDocument>);
  }
} g_domClasses;

}  // namespace

TransformLimits::TransformLimits(uint32_t milliseconds, size_t maxBytes)
    : m_outer(const_cast<TransformLimits*>(t_limits)), m_deadline(SteadyMs() + milliseconds), m_maxBytes(maxBytes) {
  t_limits = this;
}

TransformLimits::~TransformLimits() { t_limits = m_outer; }

}  // namespace msxml
