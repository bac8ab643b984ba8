// The registry: the hives HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT
// of typed values, with the Win32 registry functions and their return codes.
//
// Each hive is one text file in the settings folder (registry/<hive name>.reg, in the
// layout of a registry export). Every change is a read-modify-write of that file under
// an exclusive flock on a lock file beside it, written to a temporary file, synced and
// renamed over the old one: writes of several processes never get lost, and a crash
// leaves either the old or the new file, never a torn one. Readers need no lock.
//
// As on Windows, key and value names are compared without regard to case and keep the
// case they were created with; key paths use backslashes; subkeys enumerate in name
// order, values in the order they were first set. A handle names its key by path: when
// another process deletes the key, the handle's calls answer ERROR_KEY_DELETED.
#pragma once

#include <string>
#include <string_view>

#include "platform/time/Clock.h"
#include "platform/win/WinTypes.h"

typedef HKEY* PHKEY;
typedef DWORD REGSAM;
typedef BYTE* LPBYTE;
typedef const BYTE* LPCBYTE;
typedef DWORD* LPDWORD;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000000))))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000001))))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000002))))

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_DWORD_LITTLE_ENDIAN 4u
#define REG_DWORD_BIG_ENDIAN 5u
#define REG_LINK 6u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u

#define REG_OPTION_NON_VOLATILE 0x00000000u
#define REG_CREATED_NEW_KEY 0x00000001u
#define REG_OPENED_EXISTING_KEY 0x00000002u

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
#ifndef DELETE
#define DELETE 0x00010000u
#endif
#ifndef READ_CONTROL
#define READ_CONTROL 0x00020000u
#endif
#define KEY_READ 0x00020019u
#define KEY_EXECUTE KEY_READ
#define KEY_WRITE 0x00020006u
#define KEY_ALL_ACCESS 0x000F003Fu

#ifndef ERROR_BAD_PATHNAME
#define ERROR_BAD_PATHNAME 161L
#endif
#ifndef ERROR_BADDB
#define ERROR_BADDB 1009L
#endif
#ifndef ERROR_BADKEY
#define ERROR_BADKEY 1010L
#endif
#ifndef ERROR_CANTREAD
#define ERROR_CANTREAD 1012L
#endif
#ifndef ERROR_CANTWRITE
#define ERROR_CANTWRITE 1013L
#endif
#ifndef ERROR_KEY_DELETED
#define ERROR_KEY_DELETED 1018L
#endif

// Creates the key and every missing key on its path, or opens it when it exists.
// An empty or null subkey gives a new handle to hKey itself.
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM sam,
                     const void* security, PHKEY result, LPDWORD disposition);
// Opens an existing key: ERROR_FILE_NOT_FOUND when it does not exist.
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR subKey, DWORD options, REGSAM sam, PHKEY result);
LONG RegCloseKey(HKEY hKey);
// A null or empty name is the key's default value. With data null and cbData given,
// answers the size; a buffer too small answers ERROR_MORE_DATA with the size needed.
LONG RegQueryValueExW(HKEY hKey, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD cbData);
LONG RegSetValueExW(HKEY hKey, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData);
LONG RegDeleteValueW(HKEY hKey, LPCWSTR name);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED when it has some).
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR subKey);
// Deletes the subkey with all its subkeys and values in one step; with a null subkey,
// the subkeys and values of hKey itself.
LONG RegDeleteTreeW(HKEY hKey, LPCWSTR subKey);
// cchName: in, the buffer size in characters; out, the length of the name without the
// terminating zero. ERROR_NO_MORE_ITEMS past the last one.
LONG RegEnumKeyExW(HKEY hKey, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD reserved, LPWSTR keyClass,
                   LPDWORD cchClass, FILETIME* lastWriteTime);
LONG RegEnumValueW(HKEY hKey, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD cbData);

inline LONG RegCreateKeyEx(HKEY k, LPCWSTR s, DWORD r, LPWSTR c, DWORD o, REGSAM sam, const void* sec, PHKEY res,
                           LPDWORD disp) {
  return RegCreateKeyExW(k, s, r, c, o, sam, sec, res, disp);
}
inline LONG RegOpenKeyEx(HKEY k, LPCWSTR s, DWORD o, REGSAM sam, PHKEY res) { return RegOpenKeyExW(k, s, o, sam, res); }
inline LONG RegQueryValueEx(HKEY k, LPCWSTR n, LPDWORD r, LPDWORD t, LPBYTE d, LPDWORD cb) {
  return RegQueryValueExW(k, n, r, t, d, cb);
}
inline LONG RegSetValueEx(HKEY k, LPCWSTR n, DWORD r, DWORD t, const BYTE* d, DWORD cb) {
  return RegSetValueExW(k, n, r, t, d, cb);
}
inline LONG RegDeleteValue(HKEY k, LPCWSTR n) { return RegDeleteValueW(k, n); }
inline LONG RegDeleteKey(HKEY k, LPCWSTR s) { return RegDeleteKeyW(k, s); }
inline LONG RegDeleteTree(HKEY k, LPCWSTR s) { return RegDeleteTreeW(k, s); }
inline LONG RegEnumKeyEx(HKEY k, DWORD i, LPWSTR n, LPDWORD cch, LPDWORD r, LPWSTR c, LPDWORD cc, FILETIME* t) {
  return RegEnumKeyExW(k, i, n, cch, r, c, cc, t);
}
inline LONG RegEnumValue(HKEY k, DWORD i, LPWSTR n, LPDWORD cch, LPDWORD r, LPDWORD t, LPBYTE d, LPDWORD cb) {
  return RegEnumValueW(k, i, n, cch, r, t, d, cb);
}

namespace kel {

enum class RegExportFormat {
  Unicode,  // "Windows Registry Editor Version 5.00", UTF-16LE with a byte-order mark
  Ansi,     // "REGEDIT4", Windows-1252 text
};

// Writes the key (hKey\subKey) with all its subkeys and values to a file in the layout
// of a registry export, each key under its full name ("[HKEY_CURRENT_USER\Software\...]").
// The file is replaced atomically. ERROR_FILE_NOT_FOUND when the key does not exist,
// ERROR_CANTWRITE when the file cannot be written.
LONG RegExportKey(HKEY hKey, LPCWSTR subKey, const std::string& filePath,
                  RegExportFormat format = RegExportFormat::Unicode);

// The text of a REG_SZ or REG_EXPAND_SZ value (not expanded) of hKey\subKey (null or
// empty subKey: hKey itself; null valueName: the default value), whatever its length,
// up to its first zero character. ERROR_SUCCESS; ERROR_INVALID_DATA for a value of
// another type; ERROR_MORE_DATA when the text is longer than maxChars; else the error
// of opening the key or of the query (ERROR_FILE_NOT_FOUND when either is missing).
// text is empty unless the answer is ERROR_SUCCESS.
LONG RegQueryText(HKEY hKey, LPCWSTR subKey, LPCWSTR valueName, std::u16string* text,
                  size_t maxChars = static_cast<size_t>(-1));

// Writes text as a REG_SZ value (with its terminator) of hKey\subKey, creating the key
// and every missing key on its path (null or empty subKey: hKey itself; null
// valueName: the default value). ERROR_SUCCESS or the error of creating the key or of
// setting the value.
LONG RegSetText(HKEY hKey, LPCWSTR subKey, LPCWSTR valueName, std::u16string_view text);

// The file that holds a hive (for tests and diagnostics); empty for an unknown root.
std::string RegHiveFile(HKEY root);

}  // namespace kel
