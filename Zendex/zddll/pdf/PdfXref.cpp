#include "Zendex/zddll/pdf/PdfXref.h"

#include <cstring>
#include <set>
#include <string>

#include "Zendex/zddll/pdf/PdfError.h"

namespace zendex::pdf {
namespace {

constexpr char kStartXref[] = "startxref";
constexpr int32_t kKeywordLength = 9;
// The file is searched backwards in blocks of this size.
constexpr int32_t kSearchBlock = 4096;

int NextByte(ByteSource& in) {
  unsigned char b;
  if (!in.GetByte(b)) Fail("error reading pdf file");
  return b;
}

// Skips every byte up to the first decimal digit, then reads the digits; the byte
// after them is consumed.
int32_t ReadNumber(ByteSource& in) {
  int c = NextByte(in);
  while (!IsDigit(c)) c = NextByte(in);
  uint32_t value = 0;
  while (IsDigit(c)) {
    value = value * 10 + static_cast<uint32_t>(c - '0');
    c = NextByte(in);
  }
  return static_cast<int32_t>(value);
}

// A fixed-width decimal field of the table; each byte counts as a digit.
int32_t ReadField(ByteSource& in, int width) {
  uint32_t value = 0;
  for (int i = 0; i < width; ++i) value = value * 10 + static_cast<uint32_t>(NextByte(in) - '0');
  return static_cast<int32_t>(value);
}

void SeekTo(ByteSource& in, int32_t offset) {
  if (!in.SeekSet(offset)) Fail("error reading pdf file");
}

void ReadSection(ByteSource& in, XrefTable& table) {
  for (;;) {
    const int32_t first = ReadNumber(in);
    const int32_t count = ReadNumber(in);
    int c = NextByte(in);
    while (c == ' ') c = NextByte(in);
    while (c == '\r' || c == '\n') c = NextByte(in);
    in.UngetByte(static_cast<unsigned char>(c));
    for (int32_t i = 0; i < count; ++i) {
      XrefEntry e;
      e.offset = ReadField(in, 10);
      NextByte(in);
      e.generation = ReadField(in, 5);
      NextByte(in);
      const int type = NextByte(in);
      if (type == 'n')
        e.inUse = true;
      else if (type != 'f')
        Fail("invalid in-use-entry-flag");
      NextByte(in);
      NextByte(in);
      table.Add(static_cast<int32_t>(static_cast<uint32_t>(first) + static_cast<uint32_t>(i)), e);
    }
    c = NextByte(in);
    in.UngetByte(static_cast<unsigned char>(c));
    if (!IsDigit(c)) return;
  }
}

std::unique_ptr<Object> ReadTrailer(ByteSource& in) {
  Tokenizer tokens(in);
  if (tokens.GetToken().kind != TokenKind::Trailer) Fail("corrupt pdf file");
  std::unique_ptr<Object> trailer = ParseObject(tokens);
  if (!trailer->Is(ObjectKind::Dictionary)) Fail("no trailer dictionary found");
  return trailer;
}

}  // namespace

const XrefEntry* XrefTable::Find(int32_t number) const {
  auto it = m_entries.find(number);
  return it == m_entries.end() ? nullptr : &it->second;
}

int32_t XrefTable::Offset(int32_t number) const {
  const XrefEntry* e = Find(number);
  if (!e || !e->inUse) Fail("unknown xref");
  return e->offset;
}

int32_t FindStartXref(ByteSource& in) {
  // The last occurrence of the keyword in the file, found block by block from the
  // end; neighbouring blocks overlap by the keyword's length less one.
  if (!in.SeekFromEnd(0)) Fail("error reading pdf file");
  const int32_t size = in.Tell();
  std::string block;
  for (int32_t end = size; end > 0;) {
    const int32_t start = end > kSearchBlock ? end - kSearchBlock : 0;
    const int32_t stop = end + kKeywordLength - 1 < size ? end + kKeywordLength - 1 : size;
    SeekTo(in, start);
    block.resize(static_cast<size_t>(stop - start));
    for (char& b : block) b = static_cast<char>(NextByte(in));
    const size_t at = block.rfind(kStartXref);
    if (at != std::string::npos) {
      SeekTo(in, start + static_cast<int32_t>(at) + kKeywordLength);
      return ReadNumber(in);
    }
    end = start;
  }
  Fail("error reading pdf file");
}

std::unique_ptr<Object> ReadXrefAndTrailers(ByteSource& in, XrefTable& table) {
  int32_t offset = FindStartXref(in);
  SeekTo(in, offset);
  ReadSection(in, table);
  std::unique_ptr<Object> newest = ReadTrailer(in);
  if (Lookup(newest.get(), "Encrypt")) Fail("no encryption supported");

  // Older sections, each read once: a Prev that leads back to a section already
  // read ends the chain.
  std::set<int32_t> read{offset};
  const Object* prev = Lookup(newest.get(), "Prev");
  std::unique_ptr<Object> older;
  while (prev) {
    if (!prev->Is(ObjectKind::Integer)) Fail("corrupt pdf file");
    offset = prev->integer;
    if (!read.insert(offset).second) break;
    SeekTo(in, offset);
    ReadSection(in, table);
    older = ReadTrailer(in);
    prev = Lookup(older.get(), "Prev");
  }
  return newest;
}

const Object& FindRoot(const Object& trailer) {
  const Object* root = Lookup(&trailer, "Root");
  if (!root) Fail("incomplete trailer, root not found");
  if (!root->Is(ObjectKind::Reference)) Fail("corrupt pdf file");
  return *root;
}

}  // namespace zendex::pdf
