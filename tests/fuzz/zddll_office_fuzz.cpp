// libFuzzer target for the Office readers of the search library (built and run by
// scripts/fuzz-office.sh, not by the normal build).
//
// An input that starts with the compound-file signature is opened as it is by all
// three readers. Any other input is a first byte that picks the reader and the
// contents of its streams, separated by "\xFF\xFE\xFD\xFC", which are put into a
// compound file first: so most inputs reach the readers' own parsers instead of
// failing in the compound-file structure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Zendex/zddll/office/OfficeFilter.h"
#include "platform/storage/CompoundWriter.h"

namespace {

const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
const uint8_t kSeparator[4] = {0xFF, 0xFE, 0xFD, 0xFC};

// Stream names of each reader, in the order the input gives their contents.
const std::vector<std::u16string> kStreams[3] = {
    {u"WordDocument", u"1Table", u"0Table", u"\x05SummaryInformation"},
    {u"Workbook", u"Book", u"\x05SummaryInformation"},
    {u"PowerPoint Document", u"Current User", u"\x05SummaryInformation"},
};

void ReadAll(int type, const uint8_t* data, size_t size) {
  auto f = zendex::office::CreateOfficeFilter(type);
  if (!f->OpenMemory(data, size)) return;
  // Every reader's text is bounded by the bytes of the file it reads.
  const size_t limit = 16 * size + 1024;
  size_t n = 0;
  while (f->NextChar() != 0) {
    if (++n > limit) std::abort();
  }
  if (f->NextChar() != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 8 && std::memcmp(data, kSignature, 8) == 0) {
    for (int type : {3, 4, 5}) ReadAll(type, data, size);
    return 0;
  }
  if (size < 1) return 0;
  const int which = data[0] % 3;
  kel::cfb::Node root;
  root.storage = true;
  const uint8_t* p = data + 1;
  const uint8_t* end = data + size;
  for (const std::u16string& name : kStreams[which]) {
    const uint8_t* q = p;
    while (q + 4 <= end && std::memcmp(q, kSeparator, 4) != 0) ++q;
    if (q + 4 > end) q = end;
    if (q > p || name == kStreams[which][0]) {
      auto node = std::make_shared<kel::cfb::Node>();
      node->name = name;
      node->data.assign(p, q);
      root.children.push_back(node);
    }
    p = q == end ? end : q + 4;
  }
  std::vector<uint8_t> file;
  if (kel::cfb::Serialize(root, 3, file) != S_OK) return 0;
  ReadAll(3 + which, file.data(), file.size());
  return 0;
}
