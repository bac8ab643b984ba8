/*
 * Hands HTML to the browser page held in m_browser, either as bytes directly or through a memory
 * block wrapped in a stream. The ShowHTML overloads build a block with CreateHGLOBAL, ShowBlock
 * gives it to a stream that owns it, and Show drains that stream into one Load call.
 * ShowHTMLLoadDirect skips the block and the stream.
 */
#include "kelmirshare/foundation/IELaunch.h"

#include <cstring>

#include "kelmirshare/interchange/TextEscape.h"
#include "platform/com/ComUtil.h"
#include "platform/kernel/Kernel.h"
#include "platform/mlang/MLang.h"
#include "platform/text/Codec.h"

CIELaunch::CIELaunch() : m_browser(kel::shell::BrowserPage::Create()) {}

CIELaunch::~CIELaunch() = default;

HGLOBAL CIELaunch::CreateHGLOBAL(const CString& text) {
  // Four extra bytes hold the two-byte mark in front and the two-byte zero behind: a text of 3
  // characters takes 3 * 2 + 4 = 10 bytes. The zero comes from GMEM_ZEROINIT and is not copied.
  SIZE_T bytes = static_cast<SIZE_T>(text.GetLength()) * 2 + 4;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, bytes);
  if (!block) return nullptr;
  auto* p = static_cast<unsigned char*>(GlobalLock(block));
  const std::string le = "\xFF\xFE" + kel::Utf16ToLeBytes(text.View());
  std::memcpy(p, le.data(), le.size());
  return block;
}

HGLOBAL CIELaunch::CreateHGLOBAL(LPCSTR text) {
  SIZE_T length = text ? std::strlen(text) : 0;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, length + 1);
  if (!block) return nullptr;
  auto* p = static_cast<char*>(GlobalLock(block));
  if (length) std::memcpy(p, text, length);
  return block;
}

void CIELaunch::BusyWait() {
  Sleep(0);
  for (int i = 0; i < 2; ++i) {
    bool busy = false;
    if (!m_browser || !m_browser->GetBusy(&busy)) break;
    // The pause follows the question even when the answer was not busy, so a wait costs at least
    // 100 ms once the browser answers, and about 200 ms at most.
    Sleep(100);
    if (!busy) break;
  }
}

bool CIELaunch::Show(IStream* stream, bool navigateFirst) {
  if (!m_browser || !stream) return false;
  if (navigateFirst) {
    if (!m_browser->NavigateBlank()) return false;
    BusyWait();
  }
  std::string bytes;
  char buf[65536];
  while (true) {
    ULONG got = 0;
    // A read may return less than the buffer holds, so only a count of zero ends the document. A
    // failed read loads nothing, not even the part already gathered.
    if (FAILED(stream->Read(buf, sizeof buf, &got))) return false;
    if (got == 0) break;
    bytes.append(buf, got);
  }
  return m_browser->Load(bytes);
}

namespace {

// Shows a block through a stream that owns it.
bool ShowBlock(CIELaunch& launch, HGLOBAL block, bool navigateFirst) {
  if (!block) return false;
  IStreamPtr stream;
  // TRUE makes the stream free the block on its last release. When no stream is made, the block
  // still belongs to this function and is freed here.
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    GlobalFree(block);
    return false;
  }
  return launch.Show(stream.GetInterfacePtr(), navigateFirst);
}

}  // namespace

bool CIELaunch::ShowHTML(LPCSTR html) { return m_browser && ShowBlock(*this, CreateHGLOBAL(html), true); }

bool CIELaunch::ShowHTML(const CString& html, bool navigateFirst, bool convert) {
  if (!m_browser) return false;
  HGLOBAL block = nullptr;
  if (convert) {
    std::string narrow = ApplyEnc2Unicode(html);
    if (!narrow.empty()) block = CreateHGLOBAL(narrow.c_str());
  }
  // Reached without a block when no conversion was asked for, when it gave nothing, or when the
  // narrow block could not be allocated.
  if (!block) block = CreateHGLOBAL(html);
  return ShowBlock(*this, block, navigateFirst);
}

bool CIELaunch::ShowHTMLLoadDirect(const CString& html) {
  if (!m_browser) return false;
  return m_browser->Load("\xFF\xFE" + kel::Utf16ToLeBytes(html.View()));
}

bool CIELaunch::GetHTML(CString& html) {
  html.Empty();
  std::u16string inner;
  if (!m_browser || !m_browser->GetRootInnerHtml(&inner)) return false;
  html = inner;
  return true;
}

std::string CIELaunch::ApplyEnc2Unicode(const CString& html) {
  CString contentType = XmlTags::GetContentType(html);
  int at = contentType.Find(u"CHARSET=");
  if (at < 0) return std::string();
  // Skips the 8 characters of "CHARSET=", so everything after it in the content type is taken as
  // the name.
  CString charset = contentType.Mid(at + 8);
  charset.Trim();
  if (charset.IsEmpty()) return std::string();
  _com_ptr_t<IMultiLanguage> mlang;
  if (FAILED(CoCreateInstance(CLSID_CMultiLanguage, nullptr, CLSCTX_INPROC_SERVER, IID_IMultiLanguage,
                              reinterpret_cast<void**>(&mlang))))
    return std::string();
  MIMECSETINFO info{};
  _bstr_t name(charset.GetString());
  if (FAILED(mlang->GetCharsetInfo(name, &info))) return std::string();
  // The wide text itself serves a page in a Unicode encoding.
  if (info.uiInternetEncoding == 65001 || info.uiInternetEncoding == 1200 || info.uiInternetEncoding == 1201)
    return std::string();
  std::u16string text = html.Str();
  UINT srcSize = static_cast<UINT>(text.size());
  UINT dstSize = 0;
  // The size the text needs in that code page first: a character may take more than
  // one byte there.
  if (FAILED(mlang->ConvertStringFromUnicode(nullptr, info.uiCodePage, text.data(), &srcSize, nullptr, &dstSize)))
    return std::string();
  std::string out(dstSize, '\0');
  // The sizing call may have changed srcSize, which is both input and output, so it is set again
  // before the real conversion.
  srcSize = static_cast<UINT>(text.size());
  if (FAILED(mlang->ConvertStringFromUnicode(nullptr, info.uiCodePage, text.data(), &srcSize, out.data(), &dstSize)))
    return std::string();
  out.resize(dstSize);
  return out;
}
