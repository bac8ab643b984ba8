// The byte layout of compound files (MS-CFB), shared by the reader and the writer.
// Every number in the file is little-endian.
//
// File:      header (512 bytes, padded to a whole sector for 4096-byte sectors),
//            then sectors numbered from 0; sector n starts at (n + 1) * sector size.
// FAT:       one 32-bit entry per sector: the next sector of its chain or a marker.
// DIFAT:     the sector numbers of the FAT sectors: 109 in the header, the rest in a
//            chain of DIFAT sectors (last entry of each = next DIFAT sector).
// Directory: 128-byte entries in a chain; entry 0 is the root storage. The children
//            of a storage form a red-black tree through the left/right sibling fields,
//            ordered by CompareNames; the storage's child field holds the tree's root.
// Mini:      streams below 4096 bytes live in 64-byte mini sectors inside the mini
//            stream (the root entry's chain), chained by the mini FAT.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/win/WinTypes.h"

namespace kel::cfb {

constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kNoStream = 0xFFFFFFFF;

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint32_t kHeaderSize = 512;
constexpr uint32_t kHeaderDifatCount = 109;
constexpr uint32_t kDirEntrySize = 128;
constexpr uint32_t kMiniSectorShift = 6;
constexpr uint32_t kMiniSectorSize = 64;
constexpr uint32_t kMiniStreamCutoff = 4096;
constexpr uint32_t kMaxNameChars = 31;  // plus the terminating zero: 64 bytes

// Header field offsets.
namespace hdr {
constexpr size_t kClsid = 8, kMinorVersion = 24, kMajorVersion = 26, kByteOrder = 28, kSectorShift = 30,
                 kMiniSectorShift = 32, kNumDirSectors = 40, kNumFatSectors = 44, kFirstDirSector = 48,
                 kTransaction = 52, kMiniCutoff = 56, kFirstMiniFat = 60, kNumMiniFat = 64,
                 kFirstDifat = 68, kNumDifat = 72, kDifat = 76;
static_assert(kDifat + kHeaderDifatCount * 4 == kHeaderSize, "header is 512 bytes");
}  // namespace hdr

// Directory entry field offsets.
namespace dir {
constexpr size_t kName = 0, kNameLength = 64, kType = 66, kColor = 67, kLeft = 68, kRight = 72, kChild = 76,
                 kClsid = 80, kStateBits = 96, kCreated = 100, kModified = 108, kStart = 116, kSize = 120;
static_assert(kSize + 8 == kDirEntrySize, "directory entry is 128 bytes");
}  // namespace dir

enum class EntryType : uint8_t { Empty = 0, Storage = 1, Stream = 2, Root = 5 };
enum class Color : uint8_t { Red = 0, Black = 1 };

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t Get64(const uint8_t* p) { return Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put64(uint8_t* p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// The order of names in a storage's tree: shorter names first, names of equal
// length by their upper-cased UTF-16 code units. Zero means the same element
// (names are compared without regard to case).
int CompareNames(std::u16string_view a, std::u16string_view b);

// A name an element may carry: 1 to 31 characters, none of '/', '\\', ':', '!'
// and no zero character.
bool IsValidName(std::u16string_view name);

// The structured-storage result for the errno of a failed file operation.
HRESULT ErrorFromErrno(int err, bool writing);

}  // namespace kel::cfb
