// The string table a resource library exports: the symbol ResStringTable, a header
// pointing at entries sorted by id. The resource build generates it; the module
// layer (LoadStringW) reads it. Plain data, so the library needs no code of ours.
#pragma once

#include <cstdint>

struct ResStringEntry {
  uint32_t id;
  uint32_t length;       // characters, without the terminator
  const char16_t* text;  // zero-terminated
};

struct ResStringTableHeader {
  uint32_t version;  // kResStringTableVersion
  uint32_t count;
  const ResStringEntry* entries;  // ascending ids, no duplicates
};

constexpr uint32_t kResStringTableVersion = 1;
#define RES_STRING_TABLE_SYMBOL "ResStringTable"
