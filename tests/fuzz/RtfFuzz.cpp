// libFuzzer target for the rich edit's RTF reader (platform/richedit/RtfText), which
// reads pasted and stored rich text (built and run by scripts/fuzz-inputs.sh; replayed
// in CI). Besides crashes and sanitizer reports it checks that every character has its
// format and that what the writer makes of the text reads back as the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/richedit/RtfText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view rtf(reinterpret_cast<const char*>(data), size);
  const kel::richedit::CharFormat base;
  const kel::richedit::RichText text = kel::richedit::ReadRtf(rtf, base);
  if (text.formats.size() != text.text.size()) {
    std::fprintf(stderr, "%zu characters, %zu formats\n", text.text.size(), text.formats.size());
    std::abort();
  }
  const kel::richedit::RichText again = kel::richedit::ReadRtf(kel::richedit::WriteRtf(text), base);
  if (again.text != text.text) {
    std::fprintf(stderr, "the written text reads back differently\n");
    std::abort();
  }
  return 0;
}
