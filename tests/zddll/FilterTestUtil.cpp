/*
 * Feeds documents to the filters and brings the results into a form that tests can compare.
 * FilterText picks a filter by type, hands it the type map before Open and reads it to the end,
 * writing the bytes to a temporary file first where the filter expects a path. MarkupWords and
 * Utf8Words both end in Split, so Windows-1252 markup and a UTF-8 word list become comparable
 * sets, and Difference explains a mismatch. ShippedTypeMap is the one piece of shared state,
 * loaded on first use. MakeStoredZip builds archives in memory.
 */
#include "tests/zddll/FilterTestUtil.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <vector>

#include "Zendex/zddll/filters/HtmlFilter.h"
#include "platform/text/Codec.h"
#include "tests/support/TestSupport.h"

namespace zdtest {

std::string FixturesDir() { return kel::test::FixturesFolder("zddll"); }

// "pard dropped, par kept" becomes "pard_dropped__par_kept". The cast is needed because isalnum is
// undefined for negative char values.
std::string CaseName(const char* name) {
  std::string n;
  for (const char* p = name; *p; ++p) n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

std::string WriteTemp(const std::string& name, const std::string& bytes) {
  std::string path = kel::test::NewTempDir("zdf") + "/" + name;
  kel::test::WriteFile(path, bytes);
  return path;
}

std::string FilterText(int type, const std::string& bytesOrText, const DocTypeMap* map) {
  // For these two types Open takes the text itself; for the others it takes a path.
  bool isString = type == DOCTYPE_TEXTSTRING || type == DOCTYPE_HTMLSTRING;
  std::string arg = isString ? bytesOrText : WriteTemp("doc", bytesOrText);
  std::unique_ptr<DocFilter> f = Filters::GetFilter(type);
  // Markers rather than an empty string, so that a failure cannot pass for a document without
  // text.
  if (!f) return "<no filter>";
  f->SetTypeMap(map);
  if (!f->Open(arg)) return "<not opened>";
  return ReadAllChars(*f, 1 << 24);
}

namespace {
std::set<std::u16string> Split(const std::u16string& text) {
  std::set<std::u16string> words;
  std::u16string word;
  // The added blank ends the last word, which would otherwise never be inserted.
  for (char16_t c : text + u" ") {
    if (kel::IsAlnum(c)) {
      word.push_back(kel::ToLower(c));
    } else if (!word.empty()) {
      words.insert(word);
      word.clear();
    }
  }
  return words;
}
}  // namespace

std::set<std::u16string> MarkupWords(const std::string& markup) {
  std::string text;
  for (size_t i = 0; i < markup.size();) {
    if (markup[i] == '<') {
      size_t end = markup.find('>', i);
      // A tag without a closing bracket swallows the rest of the text.
      i = end == std::string::npos ? markup.size() : end + 1;
      // The blank keeps words on both sides of a tag apart: "one<par/>two" gives two words.
      // Escapes are decoded in the same single pass, so "&amp;lt;" becomes "&lt;" and not "<".
      text.push_back(' ');
    } else if (markup.compare(i, 4, "&lt;") == 0) {
      text.push_back('<');
      i += 4;
    } else if (markup.compare(i, 4, "&gt;") == 0) {
      text.push_back('>');
      i += 4;
    } else if (markup.compare(i, 5, "&amp;") == 0) {
      text.push_back('&');
      i += 5;
    } else {
      text.push_back(markup[i++]);
    }
  }
  return Split(kel::AnsiToUtf16(text));
}

std::set<std::u16string> Utf8Words(const std::string& text) { return Split(kel::Utf8ToUtf16(text)); }

const DocTypeMap& ShippedTypeMap() {
  // The lambda runs once, on the first call, and later calls return the same map, so the reference
  // stays valid for the whole run of the tests.
  static DocTypeMap map = [] {
    DocTypeMap m;
    std::string dir = FixturesDir();
    LoadDocTypeConfig(dir + "/../../../Zendex/zddll/Data", m);
    return m;
  }();
  return map;
}

std::string Describe(const std::set<std::u16string>& words) {
  std::string out;
  for (const auto& w : words) out += kel::Utf16ToUtf8(w) + " ";
  return out;
}

std::string Difference(const std::set<std::u16string>& a, const std::set<std::u16string>& b) {
  std::set<std::u16string> onlyA, onlyB;
  for (const auto& w : a)
    if (!b.count(w)) onlyA.insert(w);
  for (const auto& w : b)
    if (!a.count(w)) onlyB.insert(w);
  return "only in first: [" + Describe(onlyA) + "] only in second: [" + Describe(onlyB) + "]";
}

namespace {
// CRC-32 bit by bit, as zip headers need it. The mask 0 - (crc & 1) is all ones when the low bit
// is set and zero otherwise, so the polynomial is applied without a branch. Empty data gives 0.
uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}
void Le16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Low half first, so 0x04034b50 is written as 50 4B 03 04, the "PK" mark of a local header. Le16
// drops anything above 16 bits.
void Le32(std::string& s, uint32_t v) {
  Le16(s, v & 0xFFFF);
  Le16(s, v >> 16);
}
}  // namespace

// Each entry is written twice: a local header with name and data into out, and a directory record
// into central, which is appended once all entries are in place.
std::string MakeStoredZip(const std::vector<ZipEntry>& entries) {
  std::string out, central;
  for (const ZipEntry& e : entries) {
    // Taken before the local header is written, since the directory record must point to the
    // header's start.
    uint32_t offset = static_cast<uint32_t>(out.size());
    uint32_t crc = Crc32(e.data);
    // A negative declaredSize means the true size. Any other value goes only into the uncompressed
    // size fields of both headers, while the compressed size stays that of the data, so a test can
    // build an entry whose declared size differs from its content.
    uint32_t size = e.declaredSize < 0 ? static_cast<uint32_t>(e.data.size()) : static_cast<uint32_t>(e.declaredSize);
    Le32(out, 0x04034b50);
    Le16(out, 10);  // version needed
    Le16(out, 0);   // flags
    Le16(out, 0);   // stored
    Le16(out, 0);
    Le16(out, 0);  // time, date
    Le32(out, crc);
    Le32(out, static_cast<uint32_t>(e.data.size()));
    Le32(out, size);
    Le16(out, static_cast<uint32_t>(e.name.size()));
    Le16(out, 0);
    out += e.name;
    out += e.data;
    Le32(central, 0x02014b50);
    Le16(central, 20);
    Le16(central, 10);
    Le16(central, 0);
    Le16(central, 0);
    Le16(central, 0);
    Le16(central, 0);
    Le32(central, crc);
    Le32(central, static_cast<uint32_t>(e.data.size()));
    Le32(central, size);
    Le16(central, static_cast<uint32_t>(e.name.size()));
    Le16(central, 0);
    Le16(central, 0);
    Le16(central, 0);
    Le16(central, 0);
    Le32(central, 0);
    Le32(central, offset);
    central += e.name;
  }
  // Has to be read before central is appended, because the end record gives the place where the
  // directory starts.
  uint32_t centralOffset = static_cast<uint32_t>(out.size());
  out += central;
  Le32(out, 0x06054b50);
  Le16(out, 0);
  Le16(out, 0);
  Le16(out, static_cast<uint32_t>(entries.size()));
  Le16(out, static_cast<uint32_t>(entries.size()));
  Le32(out, static_cast<uint32_t>(central.size()));
  Le32(out, centralOffset);
  Le16(out, 0);
  return out;
}

}  // namespace zdtest
