// libFuzzer target for vCard text (kelmirshare/interchange/VCard), as cards arrive in
// files, mails and synced contacts (built and run by scripts/fuzz-inputs.sh; replayed
// in CI). Besides crashes and sanitizer reports it checks that a card's own text parses
// again into the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "kelmirshare/interchange/VCard.h"
#include "platform/text/Codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string text = kel::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  vCard::CVcard card;
  card.ParseVal(text.c_str());
  const CString written = card.GetVal();
  vCard::CVcard again;
  again.ParseVal(written.GetString());
  if (again.GetVal() != written) {
    std::fprintf(stderr, "a card's text parses into another text\n");
    std::abort();
  }
  return 0;
}
