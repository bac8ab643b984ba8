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

bool Base64ToGuid(const CString& base64, GUID* guid, bool exact) {
  if (base64.IsEmpty()) return false;
  // Base64 is ASCII; anything else cannot belong to it and is dropped by the decoder.
  std::string narrow;
  narrow.reserve(static_cast<size_t>(base64.GetLength()));
  for (char16_t c : base64.View()) narrow.push_back(c < 0x80 ? static_cast<char>(c) : ' ');
  std::vector<BYTE> bytes(narrow.size() * 3 / 4 + 3);
  const int count = Base64Decode(narrow.c_str(), bytes.data());
  if (exact ? count != 16 : count < 16) return false;
  // The bytes in memory order: Data1, Data2 and Data3 little-endian, then Data4.
  guid->Data1 = static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 |
                static_cast<DWORD>(bytes[2]) << 16 | static_cast<DWORD>(bytes[3]) << 24;
  guid->Data2 = static_cast<WORD>(bytes[4] | bytes[5] << 8);
  guid->Data3 = static_cast<WORD>(bytes[6] | bytes[7] << 8);
  std::memcpy(guid->Data4, bytes.data() + 8, 8);
  return true;
}

CString Base64ToGuidString(const CString& base64) {
  GUID guid;
  return Base64ToGuid(base64, &guid, true) ? StringFromGuid(guid) : CString();
}

}  // namespace QelDataMan
