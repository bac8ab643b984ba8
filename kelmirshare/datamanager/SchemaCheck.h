// The check of an opened database file's tables against the columns the data store
// reads (the built-in template's, less what its upgrade rows would still add).
#pragma once

namespace QelDataMan {

class MManager;

// Raises the engine's error of a damaged file (3343, DaoError) when the file the
// manager has just opened lacks a column the data store reads that the upgrade of a
// writable file would not add. Reads the file only.
void CheckColumns(const MManager& man, const char16_t* path);

}  // namespace QelDataMan
