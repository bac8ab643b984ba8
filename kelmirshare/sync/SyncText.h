// Text between the data store's UTF-16 and the UTF-8 of the sync messages, and the
// theme property the sync rounds keep their last error in: shared by the sync sources.
#pragma once

#include <string>

#include "platform/text/CString.h"
#include "platform/text/Codec.h"

namespace QelDataMan {

inline std::string SyncUtf8(const CString& text) { return text.ToUtf8(); }
// Up to the first NUL, as the messages' texts never hold one.
inline CString SyncWide(const std::string& utf8) { return CString(kel::Utf8ToUtf16(utf8).c_str()); }

// The theme property holding the text of the last failed sync round.
inline constexpr long kPropSyncErrorText = 0x10019;

}  // namespace QelDataMan
