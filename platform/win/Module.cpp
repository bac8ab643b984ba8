/*
 * Maps the Windows module, string and resource calls onto the dynamic loader and onto tables that
 * libraries export as symbols. Library names go through LibraryFileName before they reach dlopen,
 * so loading and handle lookup agree on the file. Resource lookups fetch a table by symbol, reject
 * it when another module defines it or its version differs, then search its entries. What they
 * find points straight into the module's data, so it must not be used after the module is
 * unloaded. The only state is the loader's own reference counts, which a load raises and
 * FreeLibrary lowers.
 */
#include "platform/win/Module.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/paths/Folders.h"
#include "platform/text/Codec.h"
#include "platform/win/ResourceTable.h"

namespace {

bool IsFile(const std::string& path) {
  struct stat st{};
  // stat follows symbolic links, so a link to a regular file counts, while a folder of that name
  // does not.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

HMODULE Open(const std::string& path) {
  // RTLD_NOW makes a library with unresolved symbols fail here instead of at its first call;
  // RTLD_LOCAL keeps its symbols from satisfying libraries loaded later.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return static_cast<HMODULE>(h);
}

std::string Folder(const std::string& path) {
  // "/opt/app/x.so" gives "/opt/app"; a path without a slash gives an empty string, which
  // LoadLibraryBeside treats as no folder.
  size_t s = path.rfind('/');
  return s == std::string::npos ? std::string() : path.substr(0, s);
}

const ResStringTableHeader* StringTableOf(HMODULE module) {
  auto* header = static_cast<const ResStringTableHeader*>(kel::win::OwnResourceSymbol(module, RES_STRING_TABLE_SYMBOL));
  // A table of another version counts as absent, so its entries are never read with the wrong
  // layout.
  return header && header->version == kResStringTableVersion ? header : nullptr;
}

}  // namespace

namespace kel::win {

const void* OwnResourceSymbol(HMODULE module, const char* symbol) {
  if (!module) return nullptr;
  void* sym = dlsym(module, symbol);
  if (!sym) return nullptr;
  // dlsym also searches the module's dependencies: the table must be the module's own.
  link_map* lm = nullptr;
  Dl_info info{};
  if (dlinfo(module, RTLD_DI_LINKMAP, &lm) != 0 || !lm || dladdr(sym, &info) == 0 || !info.dli_fbase) return nullptr;
  Dl_info own{};
  // l_ld is the address of the module's own dynamic section, so both addresses must resolve to the
  // same load base. A different base means that dlsym found the symbol in a dependency.
  if (lm->l_ld && dladdr(lm->l_ld, &own) != 0 && own.dli_fbase != info.dli_fbase) return nullptr;
  return sym;
}

std::string LibraryFileName(std::u16string_view name) {
  std::string path = kel::Utf16ToUtf8(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  // The suffix is ASCII, four bytes in UTF-8 as well, so the cut is exact: "sub\Foo.DLL" becomes
  // "sub/Foo.so". "Foo" becomes "Foo.so", while "Foo.bin" and a path ending in a slash stay as
  // they are.
  if (kel::EndsWithNoCase(name, u".dll"))
    path.replace(path.size() - 4, 4, ".so");
  else if (!base.empty() && base.find('.') == std::string::npos)
    path += ".so";
  return path;
}

std::string ModuleFilePath(HMODULE module) {
  if (!module) module = GetModuleHandleW(nullptr);
  link_map* lm = nullptr;
  std::string p;
  // The loader reports an empty name for the main program, which leads to the /proc lookup below.
  if (module && dlinfo(module, RTLD_DI_LINKMAP, &lm) == 0 && lm && lm->l_name && *lm->l_name) p = lm->l_name;
  if (p.empty()) {  // the program itself
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink writes no terminator, so the length must come from its result.
    if (n > 0) p.assign(buf, static_cast<size_t>(n));
    return p;
  }
  // Resolves links and relative parts into a buffer that must be freed; if that fails, the
  // loader's name is kept.
  char* real = realpath(p.c_str(), nullptr);
  if (real) {
    p = real;
    free(real);
  }
  return p;
}

HMODULE LoadLibraryBeside(HMODULE module, LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string file = LibraryFileName(name);
  std::string folder = Folder(ModuleFilePath(module));
  // A name with a folder could lead out of the module's folder, and an empty folder would turn the
  // path into one at the root.
  if (file.find('/') != std::string::npos || folder.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return Open(folder + "/" + file);
}

}  // namespace kel::win

HMODULE LoadLibraryW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string file = kel::win::LibraryFileName(name);
  if (file.find('/') == std::string::npos) {
    std::string beside = kel::ProgramFolder() + "/" + file;
    // Once the file exists beside the program, its result is final: if it fails to load, the
    // loader's search is not tried.
    if (IsFile(beside)) return Open(beside);
  }
  // dlopen takes a name with a slash as a path and searches its library folders for a plain one.
  return Open(file);
}

HMODULE LoadLibraryExW(LPCWSTR name, HANDLE, DWORD) { return LoadLibraryW(name); }

BOOL FreeLibrary(HMODULE module) {
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return dlclose(module) == 0 ? TRUE : FALSE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (!module || !name) return nullptr;
  void* p = dlsym(module, name);
  if (!p) SetLastError(ERROR_PROC_NOT_FOUND);
  return p;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::u16string path = kel::Utf8ToUtf16(kel::win::ModuleFilePath(module));
  // The terminator needs room too: a path of 10 characters fits a size of 11, but with size 10
  // only 9 are copied and 10 is returned.
  if (path.size() >= size) {
    std::copy(path.begin(), path.begin() + (size - 1), buffer);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(path.begin(), path.end(), buffer);
  buffer[path.size()] = 0;
  // Clears any older error, so that a caller checking the last error doesn't take a complete path
  // for a cut one.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  void* h;
  if (!name) {
    h = dlopen(nullptr, RTLD_LAZY);
  } else {
    std::string file = kel::win::LibraryFileName(name);
    // RTLD_NOLOAD finds only a library that is already loaded, but still counts a reference, which
    // the dlclose below gives back.
    h = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!h && file.find('/') == std::string::npos)
      h = dlopen((kel::ProgramFolder() + "/" + file).c_str(), RTLD_LAZY | RTLD_NOLOAD);
  }
  if (!h) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  dlclose(h);  // still loaded: the handle stays valid, the count unchanged
  return static_cast<HMODULE>(h);
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module) {
  if (!module) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  void* h = nullptr;
  if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
    Dl_info info{};
    // Here name is a code or data address and must not be read as text.
    if (dladdr(reinterpret_cast<const void*>(name), &info) == 0 || !info.dli_fname) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    h = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    // The program itself is known by a name the loader may not match again.
    if (!h) {
      void* self = dlopen(nullptr, RTLD_LAZY);
      link_map* lm = nullptr;
      if (self && dlinfo(self, RTLD_DI_LINKMAP, &lm) == 0 && lm &&
          reinterpret_cast<void*>(lm->l_addr) == info.dli_fbase)
        h = self;
      else if (self)
        dlclose(self);
    }
  } else {
    HMODULE m = GetModuleHandleW(name);
    // GetModuleHandleW leaves no reference behind, so the module is opened again by its full path
    // to gain one.
    if (m) h = dlopen(kel::win::ModuleFilePath(m).c_str(), RTLD_LAZY | RTLD_NOLOAD);
    // The loader may not match the program by its path; a null name opens it directly.
    if (!h && !name) h = dlopen(nullptr, RTLD_LAZY);
  }
  if (!h) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  // Every successful branch above holds one reference, so dropping one restores the count.
  if (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) dlclose(h);
  *module = static_cast<HMODULE>(h);
  return TRUE;
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
  if (!buffer) return 0;
  if (!instance) instance = GetModuleHandleW(nullptr);
  const ResStringTableHeader* table = instance ? StringTableOf(instance) : nullptr;
  const ResStringEntry* hit = nullptr;
  if (table) {
    const ResStringEntry* end = table->entries + table->count;
    // The binary search relies on the table's entries being sorted by ascending id.
    const ResStringEntry* it =
        std::lower_bound(table->entries, end, id, [](const ResStringEntry& e, UINT v) { return e.id < v; });
    if (it != end && it->id == id) hit = it;
  }
  if (!hit) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    if (bufferMax > 0) buffer[0] = 0;
    return 0;
  }
  // In this mode buffer is really the address of a pointer, so nothing is copied and the returned
  // length tells where the text ends.
  if (bufferMax == 0) {
    *reinterpret_cast<const WCHAR**>(buffer) = hit->text;
    return static_cast<int>(hit->length);
  }
  // One place is kept for the terminator: a text of 10 characters with bufferMax 5 is cut to 4.
  int n = std::min(static_cast<int>(hit->length), bufferMax - 1);
  std::copy(hit->text, hit->text + n, buffer);
  buffer[n] = 0;
  return n;
}

namespace {

// A resource name or type: a number, or upper-case text.
struct ResKey {
  // Zero marks a key that is compared by name.
  uint32_t id = 0;
  std::u16string name;
};

ResKey KeyOf(LPCWSTR p) {
  ResKey k;
  if (IS_INTRESOURCE(p)) {
    k.id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
    return k;
  }
  std::u16string s(p);
  // At most five digits follow the "#", so the value cannot overflow. "#101" becomes the number
  // 101, while "#0" and "#70000" fall outside 1 to 65535 and stay text.
  if (s.size() > 1 && s[0] == u'#' && s.size() <= 6 &&
      std::all_of(s.begin() + 1, s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
    uint32_t v = 0;
    for (size_t i = 1; i < s.size(); ++i) v = v * 10 + static_cast<uint32_t>(s[i] - u'0');
    if (v > 0 && v <= 0xFFFF) {
      k.id = v;
      return k;
    }
  }
  // Only ASCII letters are folded, and only in the key, so a table name matches only if it is
  // stored in upper case.
  for (char16_t& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  k.name = std::move(s);
  return k;
}

bool Matches(const ResKey& key, uint32_t id, const char16_t* name) {
  // A numeric key ignores the entry's name, and a text key never matches an entry without one.
  return key.id ? id == key.id : (name && key.name == name);
}

}  // namespace

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (!module) module = GetModuleHandleW(nullptr);
  auto* table = kel::win::OwnResourceTable<ResDataTableHeader>(module, RES_DATA_TABLE_SYMBOL, kResDataTableVersion);
  if (table && name && type) {
    ResKey n = KeyOf(name), t = KeyOf(type);
    // Keys may be numbers or text, so the entries are scanned in order and the first match wins.
    for (uint32_t i = 0; i < table->count; ++i) {
      const ResDataEntry& e = table->entries[i];
      if (Matches(t, e.type, e.typeName) && Matches(n, e.id, e.name))
        return reinterpret_cast<HRSRC>(const_cast<ResDataEntry*>(&e));
    }
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  if (!resource) return nullptr;
  // The handle is the entry's own address, so the module isn't needed; the cast drops const only
  // to fit the handle type.
  return const_cast<unsigned char*>(reinterpret_cast<const ResDataEntry*>(resource)->data);
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
  return resource ? reinterpret_cast<const ResDataEntry*>(resource)->size : 0;
}

BOOL FreeResource(HGLOBAL) { return FALSE; }

namespace kel::win {

const ResDialogEntry* FindDialogTemplate(HMODULE module, LPCWSTR name) {
  if (!module) module = GetModuleHandleW(nullptr);
  auto* table = OwnResourceTable<ResDialogTableHeader>(module, RES_DIALOG_TABLE_SYMBOL, kResDialogTableVersion);
  ResKey key = name ? KeyOf(name) : ResKey{};
  // Dialogs are found by number only: a null or text name leaves the id at 0 and ends as not
  // found.
  if (table && key.id) {
    const ResDialogEntry* end = table->entries + table->count;
    const ResDialogEntry* it =
        std::lower_bound(table->entries, end, key.id, [](const ResDialogEntry& e, uint32_t v) { return e.id < v; });
    if (it != end && it->id == key.id) return it;
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

}  // namespace kel::win
