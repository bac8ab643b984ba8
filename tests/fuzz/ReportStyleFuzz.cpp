// libFuzzer target for the report's style sheet stage (platform/msxml under
// kelmirshare/foundation/XMLDOMDoc): a report template brings an XSL style sheet,
// which turns the XML its script made into the report's HTML, under the report's
// limits of time and memory (built and run by scripts/fuzz-inputs.sh; replayed in CI).
// The input holds the XML and the style sheet as UTF-8, separated by the first NUL
// byte. Crashes, hangs, sanitizer reports and a failure that still hands back text
// are the findings.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "kelmirshare/foundation/XMLDOMDoc.h"
#include "platform/msxml/MsXml.h"
#include "platform/text/Codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  if (split == std::string_view::npos) return 0;
  const std::u16string xml = kel::Utf8ToUtf16(input.substr(0, split));
  const std::u16string style = kel::Utf8ToUtf16(input.substr(split + 1));
  HRESULT hr = S_OK;
  CString out;
  {
    // As a report runs it: a second and 64 MB for the style sheet.
    msxml::TransformLimits limits(1000, 64u << 20);
    CXMLDOMDoc doc(xml.c_str());
    out = doc.Transform(style.c_str(), &hr);
  }
  if (FAILED(hr) && !out.IsEmpty()) {
    std::fprintf(stderr, "a failed transformation (0x%08x) gave text\n", static_cast<unsigned>(hr));
    std::abort();
  }
  return 0;
}
