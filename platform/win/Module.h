// Modules (shared libraries) as the Windows module functions see them, over dlopen.
//
// Naming rule: backslashes are path separators; a name ending in ".dll" (any case)
// names the ".so" of the same base name in the same folder ("SarvineRes.dll" ->
// "SarvineRes.so", no "lib" prefix added); a name without extension gets ".so".
// A plain name (no folder) is looked for in the program folder first, then by the
// loader's own search. A module handle is the loader's handle of the library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win/WinTypes.h"

typedef void* FARPROC;
struct ResDialogEntry;

// Reasons a library's entry point is called with.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

// Loads (or counts another reference to) a library; null with ERROR_MOD_NOT_FOUND.
HMODULE LoadLibraryW(LPCWSTR name);
// As LoadLibraryW; the flags are accepted and change nothing (a library is always
// mapped with its code).
HMODULE LoadLibraryExW(LPCWSTR name, HANDLE reserved, DWORD flags);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// The full path of the module (null: the program); the number of characters
// copied, or size with a cut, terminated text and ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
// An already loaded module by name (null: the program), without a new reference.
HMODULE GetModuleHandleW(LPCWSTR name);
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, name is an address inside the module.
// A reference is counted unless UNCHANGED_REFCOUNT is given.
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module);

// The string of id from a module's string table (see ResourceTable.h). Copies at
// most bufferMax - 1 characters and a terminator and returns the number copied;
// with bufferMax 0, stores a read-only pointer to the text into *(const WCHAR**)
// buffer and returns its length. 0 when the module has no such string.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);

// Resources other than strings, menus and accelerators (ResourceTable.h): bitmaps
// and icons (PNG), animations (type "GIF"), HTML pages, dialog templates. A name or
// type is a number (MAKEINTRESOURCEW, or text "#<n>") or a text compared without
// case. A resource handle points into the module's table and lives as long as the
// module; LoadResource gives the bytes, which are read-only.
KELMIR_DECLARE_HANDLE(HRSRC);
typedef HANDLE HGLOBAL;
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_HTML MAKEINTRESOURCEW(23)

// Null with ERROR_RESOURCE_NAME_NOT_FOUND when the module holds no such resource.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);  // nothing to free: resources live with their module
inline HRSRC FindResource(HMODULE module, LPCWSTR name, LPCWSTR type) { return FindResourceW(module, name, type); }

namespace kel::win {

// The file name a library name maps to by the naming rule above (UTF-8).
std::string LibraryFileName(std::u16string_view name);
// Loads the library of the given plain name from the folder of module, and from
// nowhere else.
HMODULE LoadLibraryBeside(HMODULE module, LPCWSTR name);
// The module's full path (UTF-8), "" when unknown.
std::string ModuleFilePath(HMODULE module);
// The address of a resource table symbol (ResourceTable.h) defined by the module
// itself, never by one of its dependencies; null when it has none.
const void* OwnResourceSymbol(HMODULE module, const char* symbol);
// The module's table of the given kind when it defines one of this version.
template <typename Header>
const Header* OwnResourceTable(HMODULE module, const char* symbol, uint32_t version) {
  auto* header = static_cast<const Header*>(OwnResourceSymbol(module, symbol));
  return header && header->version == version ? header : nullptr;
}
// The template of dialog id in the module, or null.
const ResDialogEntry* FindDialogTemplate(HMODULE module, LPCWSTR name);

}  // namespace kel::win
