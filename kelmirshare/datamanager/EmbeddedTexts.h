// The data store's data files, built into the library (UTF-8 texts).
#pragma once

#include <functional>
#include <string_view>

namespace QelDataMan::embedded {

// The Jet script that builds an empty database at schema version 8.
extern const char kTemplateSql[];
// The statement table: "<number><TAB><text>" lines, "\t" standing for a tab.
extern const char kStatements[];
// The schema upgrade rows: "<stored version><TAB><statement>" lines.
extern const char kUpgradeRows[];

// Calls line(first field, rest) for every line "<field><TAB><rest>" of a data file;
// empty lines and lines starting with # are left out.
void ForEachDataLine(std::string_view text, const std::function<void(std::string_view, std::string_view)>& line);

}  // namespace QelDataMan::embedded
