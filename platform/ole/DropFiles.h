// The file list of a CF_HDROP block (a DROPFILES header, then the paths one after
// the other, each ending in a zero, the list ending in another), as shells and drag
// sources put it. Blocks come from other processes: they are read only inside their
// size.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kel::ole {

// The paths of the block (wide or Windows-1252 narrow); none when the header is short
// or points outside the block. A path cut off by the block's end is left out.
std::vector<std::u16string> ReadDropFiles(const unsigned char* block, size_t size);
// A wide block of the paths (the DROPFILES header of 20 bytes first).
std::string MakeDropFiles(const std::vector<std::u16string>& paths);

}  // namespace kel::ole
