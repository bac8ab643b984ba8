// What the tests of pasting put on the clipboard: a small picture, a text, files, a
// web link.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/Clipboard.h"
#include "platform/gdi/Gdi.h"
#include "platform/ole/DropFiles.h"
#include "platform/win/GlobalMemory.h"

namespace kel::test {

// A 2 by 2 picture of 24 bits on the clipboard, alone.
inline void PutPicture() {
  const size_t size = sizeof(BITMAPINFOHEADER) + 2 * 8;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  auto* bytes = static_cast<BYTE*>(GlobalLock(block));
  std::fill(bytes, bytes + size, BYTE{0x80});
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(bytes);
  *header = BITMAPINFOHEADER{};
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = 2;
  header->biHeight = 2;
  header->biPlanes = 1;
  header->biBitCount = 24;
  header->biCompression = BI_RGB;
  GlobalUnlock(block);
  if (!OpenClipboard(nullptr)) return;
  EmptyClipboard();
  SetClipboardData(CF_DIB, block);
  CloseClipboard();
}

// The text on the clipboard, alone.
inline void PutText(const std::u16string& text) {
  if (!OpenClipboard(nullptr)) return;
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  std::memcpy(GlobalLock(block), text.c_str(), (text.size() + 1) * sizeof(char16_t));
  GlobalUnlock(block);
  SetClipboardData(CF_UNICODETEXT, block);
  CloseClipboard();
}


// A block of bytes on the clipboard in the format, alone.
inline void PutBytes(UINT format, const void* bytes, size_t size) {
  if (!OpenClipboard(nullptr)) return;
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  std::memcpy(GlobalLock(block), bytes, size);
  GlobalUnlock(block);
  SetClipboardData(format, block);
  CloseClipboard();
}

// Files on the clipboard (as a file manager copies them), alone.
inline void PutFiles(const std::vector<std::u16string>& paths) {
  const std::string block = kel::ole::MakeDropFiles(paths);
  PutBytes(CF_HDROP, block.data(), block.size());
}

// A web link on the clipboard (as a browser copies one), alone.
inline void PutLink(const std::u16string& url) {
  PutBytes(RegisterClipboardFormatW(u"UniformResourceLocatorW"), url.c_str(), (url.size() + 1) * sizeof(char16_t));
}

}  // namespace kel::test
