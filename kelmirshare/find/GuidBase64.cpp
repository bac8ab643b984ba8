#include "kelmirshare/find/GuidBase64.h"

#include <cstring>
#include <vector>

#include "kelmirshare/foundation/Base64.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/com/ComBase.h"

namespace QelDataMan {

CString GuidStringToBase64(const CString& guidText) {
  GUID guid;
  if (!kel::com::ParseGuid(guidText.View(), &guid)) return CString();
  return GuidToBase64(guid);
}

CString Base64ToGuidString(const CString& base64) {
  if (base64.IsEmpty()) return CString();
  // Base64 is ASCII; anything else cannot belong to it and is dropped by the decoder.
  std::string narrow;
  narrow.reserve(static_cast<size_t>(base64.GetLength()));
  for (char16_t c : base64.View()) narrow.push_back(c < 0x80 ? static_cast<char>(c) : ' ');
  std::vector<BYTE> bytes(narrow.size() * 3 / 4 + 3);
  if (Base64Decode(narrow.c_str(), bytes.data()) != 16) return CString();
  // The bytes in memory order: Data1, Data2 and Data3 little-endian, then Data4.
  GUID guid;
  guid.Data1 = static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 | static_cast<DWORD>(bytes[2]) << 16 |
               static_cast<DWORD>(bytes[3]) << 24;
  guid.Data2 = static_cast<WORD>(bytes[4] | bytes[5] << 8);
  guid.Data3 = static_cast<WORD>(bytes[6] | bytes[7] << 8);
  std::memcpy(guid.Data4, bytes.data() + 8, 8);
  return StringFromGuid(guid);
}

}  // namespace QelDataMan
