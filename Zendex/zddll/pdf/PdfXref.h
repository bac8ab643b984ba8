// The cross-reference table of a PDF file and its trailers: where every object
// starts, read from the classic cross-reference sections that the last startxref
// and the trailers' Prev entries lead to.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "Zendex/zddll/pdf/PdfByteSource.h"
#include "Zendex/zddll/pdf/PdfObjects.h"

namespace zendex::pdf {

struct XrefEntry {
  int32_t offset = 0;
  int32_t generation = 0;
  bool inUse = false;
};

class XrefTable {
 public:
  // Stores an entry unless the object number already has one (the newest section
  // is read first, so its entries win).
  void Add(int32_t number, const XrefEntry& entry) { m_entries.emplace(number, entry); }
  // The offset of an object in use; fails with "unknown xref" otherwise.
  int32_t Offset(int32_t number) const;
  const XrefEntry* Find(int32_t number) const;
  size_t Size() const { return m_entries.size(); }

 private:
  std::map<int32_t, XrefEntry> m_entries;
};

// The offset written after the last "startxref" of the file.
int32_t FindStartXref(ByteSource& in);

// Reads every cross-reference section into table and returns the newest trailer.
// Refuses a document whose newest trailer has Encrypt.
std::unique_ptr<Object> ReadXrefAndTrailers(ByteSource& in, XrefTable& table);

// The Root reference of a trailer, borrowed from it.
const Object& FindRoot(const Object& trailer);

}  // namespace zendex::pdf
