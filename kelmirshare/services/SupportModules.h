// The outside online-support programs (remote support, meeting host, meeting
// participant): where they live, which version a file carries, and whether a file
// may be started.
//
// The programs are fetched from the vendor's download server, so they are kept in a
// per-user folder of their own (never the program folder), and a program is started
// only when its detached signature "<program>.sig" (Ed25519 over the file's bytes,
// made with the maker's key) verifies against the key pinned in this library.
#pragma once

#include <string>

#include "platform/text/CString.h"

namespace OnlineSupport {

enum Module { modNetViewer = 0, modOne2MeetHost = 1, modOne2MeetPart = 2, modCount = 3 };

// "NetViewer.exe", "NVone2meetMod.exe", "NVone2meetPart.exe".
const char16_t* ModuleProgramName(int module);
// The archive path on the download server with %s for the language text.
const char16_t* ModuleArchivePath(int module);
// The per-user module folder (created 0700 on first use), with a trailing separator,
// and a path inside it.
CString GetModuleFolder();
CString GetModulePath(int module);

// The file's version as its version resource records it: the UTF-16 value
// "FileVersion" split at '.' or ',' into four numbers. False when the file holds none.
bool ReadFileVersion(const CString& path, long parts[4]);
// The value of a version resource's string ("FileVersion", "LegalCopyright", ...);
// false when the file holds none.
bool ReadVersionString(const CString& path, const char16_t* key, CString& value);
// A module version as one number: a * 10000000 + b * 100000 + d (the third part is
// not used).
long ModuleVersionNumber(long a, long b, long d);

// True when the file's detached signature verifies against the pinned key.
bool IsModuleSignatureValid(const CString& programPath);
// Replaces the pinned public key (PEM text) for this process; an empty text restores
// the built-in one. For tests, which sign their own fake modules.
void SetModuleSigningKey(const std::string& publicKeyPem);

}  // namespace OnlineSupport
