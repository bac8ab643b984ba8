// libFuzzer target for the sync message codec (kelmirshare/sync/SyncCodec), which
// reads the theme server's replies byte by byte (built and run by
// scripts/fuzz-inputs.sh; replayed in CI). The first bytes of the input choose a
// sequence of reads (tags by number, texts, numbers, dates, base64, digests, inner XML,
// skips), as the session's readers make them; the rest is the reply. A reply the
// codec cannot read must end in a sync error; crashes, hangs and sanitizer reports are
// the findings.
#include <cstdint>
#include <fstream>
#include <string>

#include "kelmirshare/sync/SyncCodec.h"
#include "kelmirshare/sync/SyncError.h"

namespace {

using namespace QelDataMan;

class Codec final : public MSyncCodec {
 public:
  void SyncProgress(VyxSyncNotifyCode, long, const CString&) override {}
};

constexpr size_t kOps = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kOps) return 0;
  static MSyncTransport* transport = [] {
    auto* t = new MSyncTransport;  // one transport (its files) for the whole run
    t->OpenRequest(false);
    return t;
  }();
  std::ofstream(transport->GetResponseFile(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + kOps), static_cast<std::streamsize>(size - kOps));
  transport->OpenResponse();
  Codec codec;
  codec.SetTransport(transport);
  codec.ResetCodec();
  try {
    for (size_t i = 0; i + 1 < kOps; i += 2) {
      const int n = data[i + 1] % MSyncCodec::kElementCount;
      switch (data[i] % 10) {
        case 0: codec.ReadTag(n); break;
        case 1: codec.ReadTag(seAny); break;
        case 2: codec.ReadText(n); break;
        case 3: codec.ReadTextWide(n); break;
        case 4: codec.ReadLong(n); break;
        case 5: codec.ReadDate(n); break;
        case 6: codec.ReadBase64Wide(); break;
        case 7: {
          BYTE digest[16];
          codec.ReadBinary16(digest);
          break;
        }
        case 8: codec.ReadInnerXml(n); break;
        default: codec.SkipToEnd(n); break;
      }
    }
  } catch (const MSyncError&) {
    // A reply that is not as expected: the answer the session gets.
  }
  codec.SetTransport(nullptr);
  return 0;
}
