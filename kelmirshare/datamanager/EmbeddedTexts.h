// The data store's data files, built into the library (UTF-8 texts).
#pragma once

namespace QelDataMan::embedded {

// The Jet script that builds an empty database at schema version 8.
extern const char kTemplateSql[];
// The statement table: "<number><TAB><text>" lines, "\t" standing for a tab.
extern const char kStatements[];
// The schema upgrade rows: "<stored version><TAB><statement>" lines.
extern const char kUpgradeRows[];

}  // namespace QelDataMan::embedded
