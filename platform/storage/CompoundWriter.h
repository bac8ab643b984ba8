// Lays out a tree of storages and streams as a compound file (MS-CFB).
//
// Streams below 4096 bytes go to the mini stream, larger ones to whole sectors; each
// chain is written contiguously. The children of every storage are sorted by the
// format's name order and linked as a balanced red-black tree (the last, incomplete
// level red, all others black). More than 109 FAT sectors are carried by DIFAT sectors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/storage/CompoundFormat.h"
#include "platform/win/WinTypes.h"

namespace kel::cfb {

// An element to write: a storage (with children) or a stream (with data).
struct Node {
  std::u16string name;  // ignored for the root, which is always "Root Entry"
  bool storage = false;
  GUID clsid{};
  uint32_t stateBits = 0;
  std::vector<uint8_t> data;
  std::vector<std::shared_ptr<Node>> children;
};

// Serialises the tree under root (a storage) into out. majorVersion 3 writes
// 512-byte sectors, 4 writes 4096-byte sectors. STG_E_INVALIDNAME for a bad name or
// two children whose names differ only in case, STG_E_INVALIDPARAMETER for a tree
// the format cannot hold (a node reached twice, a stream too large).
HRESULT Serialize(const Node& root, unsigned majorVersion, std::vector<uint8_t>& out);

}  // namespace kel::cfb
