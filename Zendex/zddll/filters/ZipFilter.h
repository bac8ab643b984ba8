// ZIP archives: each entry whose extension the type map knows is extracted to a
// temporary file and read by the filter of its type (without a type map, so an
// archive inside an archive gives no text). Extraction is capped per entry and in
// total, and the number of entries looked at is capped.
#pragma once

#include "Zendex/zddll/filters/Filters.h"

struct ZipLimits {
  uint64_t maxEntryBytes = 64ull << 20;   // a larger entry is skipped
  uint64_t maxTotalBytes = 256ull << 20;  // the archive ends when its entries exceed this
  uint32_t maxEntries = 65536;            // entries looked at
};

class ZipFilter : public DocFilter {
 public:
  ~ZipFilter() override;
  const char* GetName() const override { return "ZIP"; }
  bool Open(const std::string& path) override;
  void Close() override;
  void SetLimits(const ZipLimits& limits) { m_limits = limits; }
  // Bytes extracted so far (all entries).
  uint64_t ExtractedBytes() const { return m_total; }

 protected:
  unsigned char NextChar() override;
  bool ReadsFromMemory() const override { return true; }

 private:
  // Opens the filter of the next readable entry; false at the end of the archive.
  bool NextEntry();
  // Extracts the current entry into file; false when it fails or exceeds a cap.
  bool ExtractCurrent(TempFile& file, uint64_t declaredSize);

  void* m_zip = nullptr;  // unzFile
  bool m_started = false;
  bool m_done = false;
  uint32_t m_entries = 0;
  uint64_t m_total = 0;
  ZipLimits m_limits;
  std::unique_ptr<TempFileFilter> m_entry;
};
