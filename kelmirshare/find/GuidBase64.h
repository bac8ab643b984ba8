// The base64 form of GUIDs, as GUID-valued properties travel in synchronised XML
// and GUIDs of categories, roles, folders and themes travel in query documents.
#pragma once

#include "platform/text/CString.h"
#include "platform/win/WinTypes.h"

namespace QelDataMan {

// The base64 text (24 characters) of the 16 bytes of a GUID given in its braced
// text form; empty for a text that is no GUID.
CString GuidStringToBase64(const CString& guidText);
// The braced 38-character text of a GUID given in base64; empty for an empty text
// and for one that does not decode to exactly 16 bytes.
CString Base64ToGuidString(const CString& base64);
// The GUID whose 16 bytes the base64 text holds: exactly 16 bytes, or with exact
// false the first 16 of more. False (guid untouched) otherwise.
bool Base64ToGuid(const CString& base64, GUID* guid, bool exact);

}  // namespace QelDataMan
