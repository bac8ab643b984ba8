// libFuzzer target of the PDF reader (built and run by scripts/fuzz-pdf.sh, not by
// the normal build). Each input is read as a whole document, and each decoder and
// two chains of them decode it as stream data.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Zendex/zddll/pdf/PdfByteSource.h"
#include "Zendex/zddll/pdf/PdfDecoders.h"
#include "Zendex/zddll/pdf/PdfError.h"
#include "Zendex/zddll/pdf/PdfReader.h"

namespace zp = zendex::pdf;

namespace {

void DecodeAll(const std::string& data, std::initializer_list<const char*> filters) {
  zp::ReadBudget budget;
  budget.left = 16 << 20;
  try {
    std::unique_ptr<zp::FilterInterface> chain = std::make_unique<zp::StreamDataFilter>(data, &budget);
    for (const char* f : filters) chain = zp::ChainFilter(std::move(chain), f);
    while (chain->GetChar() >= 0) {
    }
  } catch (const zp::PdfError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zp::TextBuffer text;
  zp::ExtractPdfText(text, data, size);

  // The filter's view: every character up to the end.
  zp::MemoryByteSource in(data, size);
  zp::TextBuffer filterText;
  for (size_t i = 0; i <= text.Bytes().size() + 1; ++i) zp::NextPdfChar(filterText, in);

  const std::string bytes(reinterpret_cast<const char*>(data), size);
  DecodeAll(bytes, {"FlateDecode"});
  DecodeAll(bytes, {"LZWDecode"});
  DecodeAll(bytes, {"ASCII85Decode"});
  DecodeAll(bytes, {"ASCIIHexDecode"});
  DecodeAll(bytes, {"RunLengthDecode"});
  DecodeAll(bytes, {"ASCII85Decode", "LZWDecode", "RunLengthDecode"});
  DecodeAll(bytes, {"ASCIIHexDecode", "FlateDecode"});
  return 0;
}
