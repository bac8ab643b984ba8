/*
 * Delivers the text of a ZIP archive's entries one after another. NextChar reads from the filter
 * of the current entry; when that runs dry, it queues a paragraph mark and calls NextEntry, which
 * passes over unsuitable entries, has ExtractCurrent unpack the next one to a temporary file and
 * opens a filter on it. The counters for entries and bytes run over the whole archive, and once
 * m_done is set no further entry is opened until Open is called again.
 */
#include "Zendex/zddll/filters/ZipFilter.h"

#include <minizip/unzip.h>

#include "Zendex/zddll/ZDException.h"

ZipFilter::~ZipFilter() { Close(); }

bool ZipFilter::Open(const std::string& path) {
  Close();
  m_zip = unzOpen64(path.c_str());
  m_started = m_done = false;
  m_entries = 0;
  m_total = 0;
  return m_zip != nullptr;
}

void ZipFilter::Close() {
  m_entry.reset();
  if (m_zip) unzClose(static_cast<unzFile>(m_zip));
  m_zip = nullptr;
}

bool ZipFilter::ExtractCurrent(TempFile& file, uint64_t declaredSize) {
  unzFile zip = static_cast<unzFile>(m_zip);
  if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
  std::string buf(0x5000, '\0');
  uint64_t written = 0;
  bool ok = true;
  for (;;) {
    int n = unzReadCurrentFile(zip, buf.data(), static_cast<unsigned>(buf.size()));
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    written += static_cast<uint64_t>(n);
    m_total += static_cast<uint64_t>(n);
    // The declared size passed the caps in NextEntry, so data that goes beyond it is refused here,
    // while it is being unpacked, rather than believed.
    if (written > m_limits.maxEntryBytes || written > declaredSize) {
      // The entry is larger than it said or than we read.
      zendex::LogLine("ZipFilter: entry larger than allowed, skipped");
      ok = false;
      break;
    }
    if (m_total > m_limits.maxTotalBytes) {
      zendex::LogLine("ZipFilter: archive larger than allowed, rest skipped");
      // Setting m_done also ends the loop in NextEntry, which would otherwise continue with the
      // following entry.
      m_done = true;
      ok = false;
      break;
    }
    if (!file.Write(buf.data(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  // A CRC mismatch shows here.
  if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
  // Finish comes first in the condition so that it runs even when the extraction failed.
  return file.Finish() && ok;
}

bool ZipFilter::NextEntry() {
  unzFile zip = static_cast<unzFile>(m_zip);
  while (!m_done) {
    int rc = m_started ? unzGoToNextFile(zip) : unzGoToFirstFile(zip);
    m_started = true;
    // Folders and entries of unknown type count towards the limit too.
    if (rc != UNZ_OK || ++m_entries > m_limits.maxEntries) break;
    unz_file_info64 info{};
    char name[1024];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) continue;
    name[sizeof(name) - 1] = 0;
    std::string entryName(name);
    if (entryName.empty() || entryName.back() == '/' || entryName.back() == '\\') continue;  // a folder
    DOCTYPE type = TypeMap()->LookupFileName(entryName);
    if (type == DOCTYPE_NONE || type == DOCTYPE_UNKNOWN || type == DOCTYPE_SKIP) continue;
    if (info.flag & 1) continue;  // encrypted
    if (info.uncompressed_size > m_limits.maxEntryBytes) continue;
    // The check above has already bounded the declared size, so a huge value cannot wrap this sum.
    // Unlike that check, this one ends the archive instead of skipping the entry.
    if (m_total + info.uncompressed_size > m_limits.maxTotalBytes) break;
    auto temp = std::make_unique<TempFile>();
    if (!temp->Create()) break;
    if (!ExtractCurrent(*temp, info.uncompressed_size)) continue;
    std::unique_ptr<DocFilter> filter = OpenFilter(type, temp->Path(), nullptr);
    if (!filter) continue;
    m_entry = std::make_unique<TempFileFilter>(std::move(temp), std::move(filter));
    return true;
  }
  // Later calls then return false at once instead of moving on in the archive.
  m_done = true;
  return false;
}

unsigned char ZipFilter::NextChar() {
  // Without a type map no entry could be given a filter, so the archive reads as empty.
  if (!m_zip || !TypeMap()) return 0;
  unsigned char c;
  for (;;) {
    if (TakePending(c)) return c;
    if (m_entry) {
      c = m_entry->GetChar();
      if (c) return c;
      // The entries are separate paragraphs.
      m_entry.reset();
      Queue("<par/>");
      continue;
    }
    if (!NextEntry()) return 0;
  }
}
