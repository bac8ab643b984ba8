// Shared definitions of the data store: column maps (VYXBIND), their type codes and
// flags, entity and modification types, find types and the predefined roles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/WinTypes.h"
#include "vyxman/VyxManagerEnums.h"

namespace QelDataMan {

// One entry of a column map: how a column of a table is read from and written to
// a field of a binder structure. A map is a static array ending in an all-zero
// entry; entry 0 is the row's key column.
struct VYXBIND {
  DWORD flags;
  const char16_t* column;
  DWORD type;
  DWORD offset;  // byte offset of the field inside the binder structure
  DWORD size;    // byte size of the field
};

// Type codes of map entries: the kind of field in the binder.
enum VyxBindType : DWORD {
  vbtEnd = 0,
  vbtShort = 2,     // 16-bit integer, dbInteger column
  vbtLong = 3,      // 32-bit integer, dbLong column
  vbtDate = 6,      // double, OLE date, date column
  vbtText = 0x81,   // CString, text column
  vbtMaxLen = 0x82, // CMaxLenString, text column
  vbtMemo = 0x84,   // CString, memo column
  vbtGuid = 0x85,   // GUID (16 bytes), GUID column
};

// Flag bits of map entries. Every entry of every map also carries vbfAlways.
enum VyxBindFlag : DWORD {
  vbfKey = 0x01,        // the row's key column
  vbfNoWrite = 0x02,    // BindPut leaves the column alone
  vbfAuto = 0x04,       // automatic number (with key and not-written)
  vbfNullEmpty = 0x08,  // 0, empty text or zero GUID is written as Null
  vbfLocal = 0x10,      // belongs to this database only; never synchronised
  vbfArtID = 0x20,      // holds an article id
  vbfRoleID = 0x40,     // holds a role id
  vbfCatID = 0x80,      // holds a category id
  vbfAlways = 0x30000,
};

// The life number of a binder row: each object has one of its own, a copy a new
// one (an assignment keeps the target's).
class MRowLife {
 public:
  MRowLife() noexcept : m_life(NewLife()) {}
  MRowLife(const MRowLife&) noexcept : m_life(NewLife()) {}
  MRowLife& operator=(const MRowLife&) noexcept { return *this; }
  ~MRowLife() = default;
  uint64_t Value() const { return m_life; }

 private:
  static uint64_t NewLife() noexcept;
  uint64_t m_life;
};

// The start of every binder row (the fields a map's offsets count from). A binder
// derives from it and declares an MRowLife `m_rowLife` as its first member: the data
// manager keeps its image of a row as read by the row's address, and only the object
// the image was made for takes it, never a later object at the same address.
class MBoundRow {
 public:
  uint64_t Life() const { return reinterpret_cast<const MRowLife*>(this)->Value(); }
  char* Bytes() { return reinterpret_cast<char*>(this); }
  const char* Bytes() const { return reinterpret_cast<const char*>(this); }

 protected:
  MBoundRow() = default;
};

// A map entry for member `field` of binder `B`.
#define KEL_BIND(flags, name, type, B, field) \
  ::QelDataMan::VYXBIND { (flags), name, (type), static_cast<DWORD>(offsetof(B, field)), static_cast<DWORD>(sizeof(B::field)) }
#define KEL_BIND_END ::QelDataMan::VYXBIND { 0, nullptr, 0, 0, 0 }

// A new random GUID (version 4).
GUID NewGuid();

// Dates up to 1970-01-02 00:00 count as empty in change records.
constexpr double kEmptyDateLimit = 25570.0;
// Two dates are the same when they differ by less than this.
constexpr double kDateEpsilon = 1e-8;

}  // namespace QelDataMan
