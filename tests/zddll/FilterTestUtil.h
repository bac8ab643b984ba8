// Helpers of the document filter tests.
#pragma once

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Zendex/zddll/filters/Filters.h"

namespace zdtest {

// tests/fixtures/zddll (kel::test::FixturesFolder).
std::string FixturesDir();
// Writes bytes to a new file in a fresh folder under the test root; returns its path.
std::string WriteTemp(const std::string& name, const std::string& bytes);
// What the filter of the type delivers for a text (string types) or for a file holding
// the bytes (file types).
std::string FilterText(int type, const std::string& bytesOrText, const DocTypeMap* map = nullptr);
// The words of filter output: the six tags dropped, entities decoded, Windows-1252
// decoded, lower-cased, split at everything that is not a letter or digit.
std::set<std::u16string> MarkupWords(const std::string& markup);
// The words of UTF-8 text, split the same way.
std::set<std::u16string> Utf8Words(const std::string& text);
// The type map of the library's own Data/zdd_type.cfg.
const DocTypeMap& ShippedTypeMap();
// Readable form of a word set for failure messages.
std::string Describe(const std::set<std::u16string>& words);
// The words only in a, and only in b.
std::string Difference(const std::set<std::u16string>& a, const std::set<std::u16string>& b);
// A stored (uncompressed) ZIP archive of the entries; the declared size of an entry can
// be given smaller than its data.
struct ZipEntry {
  std::string name;
  std::string data;
  long declaredSize = -1;  // -1: the data's size
};
std::string MakeStoredZip(const std::vector<ZipEntry>& entries);

// A case of a markup table: a document and the markup its filter delivers.
struct MarkupCase {
  const char* name;
  std::string input;
  std::string output;
};
inline void PrintTo(const MarkupCase& c, std::ostream* os) { *os << c.name; }

// The name of a table case for GoogleTest: the case's name with every character that
// is not a letter or digit turned into '_'.
std::string CaseName(const char* name);

}  // namespace zdtest
