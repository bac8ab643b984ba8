// CF_HDROP blocks: see DropFiles.h.
#include "platform/ole/DropFiles.h"

#include <algorithm>
#include <cstdint>

#include "platform/text/Codec.h"

namespace kel::ole {
namespace {

constexpr size_t kHeaderSize = 20;  // pFiles, pt (x, y), fNC, fWide

uint32_t Get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::vector<std::u16string> ReadDropFiles(const unsigned char* block, size_t size) {
  std::vector<std::u16string> files;
  if (!block || size < kHeaderSize) return files;
  const size_t start = Get32(block);
  const bool wide = Get32(block + 16) != 0;
  // An offset below 20 would put the list inside the header, and one at or past the size leaves no
  // list, so both give an empty result.
  if (start < kHeaderSize || start >= size) return files;
  size_t at = start;
  for (;;) {
    if (wide) {
      std::u16string path;
      bool ended = false;
      // Units are read as whole byte pairs, low byte first (41 00 gives u'A'), so an odd last byte
      // is ignored.
      while (at + 1 < size) {
        const char16_t c = static_cast<char16_t>(block[at] | block[at + 1] << 8);
        at += 2;
        if (c == 0) {
          ended = true;
          break;
        }
        path += c;
      }
      if (!ended || path.empty()) break;
      files.push_back(std::move(path));
    } else {
      // Without a further zero, find returns size, which marks a cut-off path; end == at is the
      // empty string that closes the list.
      const size_t end = static_cast<size_t>(std::find(block + at, block + size, 0) - block);
      if (end >= size || end == at) break;
      files.push_back(kel::AnsiToUtf16(std::string_view(reinterpret_cast<const char*>(block + at), end - at)));
      at = end + 1;
    }
  }
  return files;
}

std::string MakeDropFiles(const std::vector<std::u16string>& paths) {
  std::string out;
  Put32(out, kHeaderSize);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 1);  // wide
  for (const std::u16string& p : paths) {
    // An empty path would read back as the end of the list and hide the paths after it.
    if (p.empty()) continue;
    out += kel::Utf16ToLeBytes(p);
    out += std::string(2, '\0');
  }
  // The list's own zero: one path of 4 units makes 20 + 8 + 2 + 2 = 32 bytes.
  out += std::string(2, '\0');
  return out;
}

}  // namespace kel::ole
