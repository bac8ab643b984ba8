// Global memory blocks (GlobalAlloc and its family) and streams over them
// (CreateStreamOnHGlobal), as data transfer and the HTML view hand text around.
//
// A fixed block's handle is its memory; a movable block's handle names it and
// GlobalLock gives its memory, which stays in place while it is locked. Blocks are
// memory of this process only; GMEM_SHARE is accepted and means nothing more.
#pragma once

#include "platform/storage/Storage.h"
#include "platform/win/WinTypes.h"

typedef HANDLE HGLOBAL;

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GMEM_SHARE 0x2000u
#define GMEM_DDESHARE GMEM_SHARE
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// A new block of bytes (may be 0); null with ERROR_NOT_ENOUGH_MEMORY on failure.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's memory; a movable block counts its locks. Null for an unknown handle.
LPVOID GlobalLock(HGLOBAL block);
// Drops one lock: nonzero while the block stays locked; 0 with ERROR_SUCCESS once
// it is unlocked (or for a fixed block), 0 with ERROR_NOT_LOCKED when it was not.
BOOL GlobalUnlock(HGLOBAL block);
// Frees the block (also a locked one): null on success, the handle on failure.
HGLOBAL GlobalFree(HGLOBAL block);
// The block's size in bytes; 0 for an unknown handle.
SIZE_T GlobalSize(HGLOBAL block);
// Resizes an unlocked movable block (or a fixed one in place when it shrinks); new
// bytes are zero with GMEM_ZEROINIT. Null on failure, the block unchanged.
HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags);

#ifndef ERROR_NOT_LOCKED
#define ERROR_NOT_LOCKED 158L
#endif

// A stream over a block (a new movable block of 0 bytes when block is null): it
// reads and writes the block's bytes from position 0, its size is the block's size,
// and writing past the end grows the block. With deleteOnRelease the block is freed
// when the last stream over it (clones included) is released.
HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, IStream** stream);
// The block under a stream made by CreateStreamOnHGlobal; E_INVALIDARG for any other.
HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* block);
