// Helpers of the PDF reader's tests: a writer of small PDF files with correct
// cross-reference sections, the fixture folder and a digest for long outputs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace kel::test::pdf {

// tests/fixtures/zddll/pdf.
inline std::string FixtureDir() { return kel::test::FixturesFolder("zddll/pdf"); }

// FNV-1a 64, as the vector script writes it: "fnv:<length>:<16 hex digits>".
inline std::string FnvDigest(const std::string& data) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char b : data) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "fnv:%zu:%016llx", data.size(), static_cast<unsigned long long>(h));
  return buf;
}

inline std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Writes a PDF file object by object. Each Section writes a cross-reference section
// for the objects added since the previous one, a trailer and startxref, as an
// incremental update does; from the second section on the trailer gets /Prev.
class PdfBuilder {
 public:
  PdfBuilder() : m_bytes("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n") {}

  // "n 0 obj <body> endobj"
  void Object(int number, const std::string& body) {
    m_pending[number] = Entry{static_cast<long>(m_bytes.size()), true};
    m_bytes += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  // A stream object with /Length (unless extras bring their own) and the data.
  void Stream(int number, const std::string& data, const std::string& extras = "", bool withLength = true) {
    std::string dict = "<< ";
    if (withLength) dict += "/Length " + std::to_string(data.size()) + " ";
    Object(number, dict + extras + " >>\nstream\n" + data + "\nendstream");
  }
  // Lists the object as free in the next section.
  void Free(int number) { m_pending[number] = Entry{0, false}; }
  // Appends raw bytes.
  void Raw(const std::string& bytes) { m_bytes += bytes; }
  long Size() const { return static_cast<long>(m_bytes.size()); }

  // Writes the section and returns its offset.
  long Section(const std::string& trailerEntries) {
    const long offset = Size();
    if (m_sections == 0 && !m_pending.count(0)) m_pending[0] = Entry{0, false};
    m_bytes += "xref\n";
    for (auto it = m_pending.begin(); it != m_pending.end();) {
      auto end = it;
      int count = 0;
      while (end != m_pending.end() && end->first == it->first + count) {
        ++end;
        ++count;
      }
      m_bytes += std::to_string(it->first) + " " + std::to_string(count) + "\n";
      for (; it != end; ++it) {
        char line[32];
        std::snprintf(line, sizeof line, "%010ld %05d %c \n", it->second.offset, it->second.inUse ? 0 : 65535,
                      it->second.inUse ? 'n' : 'f');
        m_bytes += line;
      }
    }
    m_pending.clear();
    std::string trailer = "trailer\n<< " + trailerEntries;
    if (m_sections > 0) trailer += " /Prev " + std::to_string(m_lastSection);
    m_bytes += trailer + " >>\nstartxref\n" + std::to_string(offset) + "\n%%EOF\n";
    m_lastSection = offset;
    ++m_sections;
    return offset;
  }

  const std::string& Bytes() const { return m_bytes; }

 private:
  struct Entry {
    long offset;
    bool inUse;
  };
  std::string m_bytes;
  std::map<int, Entry> m_pending;
  long m_lastSection = 0;
  int m_sections = 0;
};

// A document of one page per content stream: catalog 1, page tree 2, pages from 3,
// each page's stream right after it.
inline std::string SimplePdf(const std::vector<std::string>& contents, const std::string& trailerExtras = "") {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (size_t i = 0; i < contents.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  b.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>");
  for (size_t i = 0; i < contents.size(); ++i) {
    const int page = static_cast<int>(3 + 2 * i);
    b.Object(page, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(page + 1) + " 0 R >>");
    b.Stream(page + 1, contents[i]);
  }
  b.Section("/Size " + std::to_string(3 + 2 * contents.size()) + " /Root 1 0 R " + trailerExtras);
  return b.Bytes();
}

}  // namespace kel::test::pdf
