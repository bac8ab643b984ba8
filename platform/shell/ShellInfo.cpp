/*
 * Answers queries about a file's type name, attributes and icon, and keeps the tables behind icon
 * handles and the system image list. SHGetFileInfoW settles what an entry is, from the given
 * attributes or from disk, and derives the rest from that and the name. Icon names become an image
 * index through IndexOfImage, and NewIcon turns an identity into a handle. Handles live under
 * g_iconLock and images under g_listLock; no function holds both, so the locks need no order
 * between them.
 */
#include "platform/shell/ShellInfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/paths/PathText.h"
#include "platform/registry/Registry.h"
#include "platform/shell/ShellFiles.h"
#include "platform/shell/ShellFolder.h"
#include "platform/text/Codec.h"

namespace {

// ---- Icon handles

std::mutex g_iconLock;
// Maps handle numbers to identities; call it with g_iconLock held. The map is never deleted, so it
// can still be used while static objects are destroyed at exit.
std::unordered_map<uintptr_t, kel::shell::IconSource>& Icons() {
  static auto* icons = new std::unordered_map<uintptr_t, kel::shell::IconSource>();
  return *icons;
}
uintptr_t g_nextIcon = 0x1000;

HICON NewIcon(kel::shell::IconSource source) {
  std::lock_guard<std::mutex> guard(g_iconLock);
  // The counter moves forward for each icon, so a new icon does not take over the number of one
  // just destroyed. The handle is a key and must not be dereferenced.
  uintptr_t id = (g_nextIcon += 4);
  Icons()[id] = std::move(source);
  return reinterpret_cast<HICON>(id);
}

// ---- The system image list: two handles (small and large) over one list of kinds.

struct ImageListHandles {
  int small = 0;
  int large = 0;
};
ImageListHandles g_lists;
HIMAGELIST SmallList() { return reinterpret_cast<HIMAGELIST>(&g_lists.small); }
HIMAGELIST LargeList() { return reinterpret_cast<HIMAGELIST>(&g_lists.large); }

std::mutex g_listLock;
// Images gives the names at an index and ImageIndex the index of the names. Both change together
// under g_listLock, and entries are never removed, so an index once handed out stays valid.
std::vector<std::vector<std::string>>& Images() {
  static auto* images = new std::vector<std::vector<std::string>>();
  return *images;
}
std::map<std::vector<std::string>, int>& ImageIndex() {
  static auto* index = new std::map<std::vector<std::string>, int>();
  return *index;
}

// Equal name lists share an index. If {"folder"} is asked for first it gets 0, the next new list
// gets 1, and {"folder"} still answers 0 later.
int IndexOfImage(const std::vector<std::string>& names) {
  std::lock_guard<std::mutex> guard(g_listLock);
  auto it = ImageIndex().find(names);
  if (it != ImageIndex().end()) return it->second;
  int index = static_cast<int>(Images().size());
  Images().push_back(names);
  ImageIndex()[names] = index;
  return index;
}

// Atomic because it is raised without a lock. Calls that fail are counted too.
std::atomic<unsigned> g_fileInfoQueries{0};

// "type:value" lines of a file of the shared MIME database.
std::string MimeTableValue(const char* table, const std::string& type) {
  std::ifstream f(std::string("/usr/share/mime/") + table);
  std::string line;
  // The colon must follow the type directly; otherwise "text/x-c" would match a line for
  // "text/x-c++src". A table that cannot be opened yields no lines and so an empty answer.
  while (std::getline(f, line))
    if (line.size() > type.size() && line.compare(0, type.size(), type) == 0 && line[type.size()] == ':')
      return line.substr(type.size() + 1);
  return std::string();
}

// The freedesktop icon names of a file kind, most specific first.
std::vector<std::string> IconNamesOf(const std::u16string& name, bool folder) {
  if (folder) return {"folder"};
  std::string type = kel::MimeTypeOfName(name);
  if (type.empty()) return {"application-x-generic"};
  std::string icon = MimeTableValue("icons", type);
  // Without a table entry the name is built from the type: "image/png" gives "image-png", and
  // below, the generic name "image-x-generic".
  if (icon.empty()) {
    icon = type;
    for (char& c : icon)
      if (c == '/') c = '-';
  }
  std::string generic = MimeTableValue("generic-icons", type);
  if (generic.empty()) generic = type.substr(0, type.find('/')) + "-x-generic";
  // A repeated name is dropped, as it would offer the icon theme nothing new.
  if (generic == icon) return {icon};
  return {icon, generic};
}

// The default value of a key under HKEY_CLASSES_ROOT; "" when missing.
std::u16string ClassesRootDefault(const std::u16string& key) {
  std::u16string text;
  // A null value name reads the key's default value. The empty key is skipped because it would
  // mean HKEY_CLASSES_ROOT itself; names without an extension arrive here that way.
  if (!key.empty()) kel::RegQueryText(HKEY_CLASSES_ROOT, key.c_str(), nullptr, &text);
  return text;
}

// Keeps the dot, as the registry's extension keys do: "a.tar.gz" gives ".gz". Expects a bare file
// name, since a dot in a folder's name would be found as well.
std::u16string ExtensionOf(const std::u16string& name) {
  size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? std::u16string() : name.substr(dot);
}

std::u16string TypeNameOf(const std::u16string& name, bool folder, bool channel) {
  auto classOr = [](const char16_t* cls, const char16_t* fallback) {
    std::u16string n = ClassesRootDefault(cls);
    return n.empty() ? std::u16string(fallback) : n;
  };
  // Tested before the folder case, because a channel shortcut is a folder too.
  if (channel) return classOr(u"ChannelShortcut", u"Channel Shortcut");
  if (folder) return classOr(u"Folder", u"File Folder");
  std::u16string ext = ExtensionOf(name);
  // Two lookups in a row: the extension's key names a class, and the class's key holds the
  // readable name, as in ".txt" to "txtfile" to "Text Document". If either is missing the result
  // is empty and the fallbacks below apply.
  std::u16string cls = ClassesRootDefault(ext);
  std::u16string typeName = ClassesRootDefault(cls);
  if (!typeName.empty()) return typeName;
  if (kel::CompareNoCase(ext, u".url") == 0) return classOr(u"InternetShortcut", u"Internet Shortcut");
  if (kel::CompareNoCase(ext, u".lnk") == 0) return classOr(u"lnkfile", u"Shortcut");
  return kel::FileTypeName(name);
}

void CopyText(std::u16string_view text, WCHAR* out, size_t cch) {
  // cch counts the terminating zero and must be at least 1. A buffer of 80 takes 79 units, and
  // longer text is cut.
  size_t n = std::min(text.size(), cch - 1);
  std::memcpy(out, text.data(), n * sizeof(WCHAR));
  out[n] = 0;
}

}  // namespace

DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, SHFILEINFOW* psfi, UINT cbFileInfo, UINT flags) {
  ++g_fileInfoQueries;
  if (!path) return 0;
  std::u16string full(path);
  while (full.size() > 1 && (full.back() == u'/' || full.back() == u'\\')) full.pop_back();
  // Trailing separators are gone by now, so "/a/docs/" gives "docs" and not an empty name.
  size_t slash = full.find_last_of(u"/\\");
  std::u16string name = slash == std::u16string::npos ? full : full.substr(slash + 1);
  bool folder = false, channel = false, readOnly = false;
  // Here the disk is not touched, so channel stays false: recognising a channel means reading the
  // folder's settings file.
  if (flags & SHGFI_USEFILEATTRIBUTES) {
    folder = (fileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    readOnly = (fileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  } else {
    std::string posix = kel::ToPosixPath(full);
    struct stat st{};
    if (posix.empty() || stat(posix.c_str(), &st) != 0) return 0;
    folder = S_ISDIR(st.st_mode);
    // Read-only means that this process may not write to the entry, which also covers a file owned
    // by someone else or on a read-only file system.
    readOnly = access(posix.c_str(), W_OK) != 0;
    std::u16string url;
    channel = folder && kel::shell::ReadChannelShortcut(posix, &url);
  }
  // A missing or too small structure is not filled, but the return value is still worked out.
  if (psfi && cbFileInfo >= sizeof(SHFILEINFOW)) {
    if (flags & SHGFI_TYPENAME) CopyText(TypeNameOf(name, folder, channel), psfi->szTypeName, 80);
    if (flags & SHGFI_DISPLAYNAME) {
      std::u16string shown = name;
      std::u16string ext = ExtensionOf(name);
      // Folders keep their full name, even one that ends in ".lnk".
      if (!folder && (kel::CompareNoCase(ext, u".url") == 0 || kel::CompareNoCase(ext, u".lnk") == 0))
        shown = name.substr(0, name.size() - ext.size());
      CopyText(shown, psfi->szDisplayName, MAX_PATH);
    }
    if (flags & SHGFI_ATTRIBUTES) {
      std::u16string ext = ExtensionOf(name);
      DWORD a = SFGAO_FILESYSTEM;
      if (folder) a |= SFGAO_FOLDER;
      if (readOnly) a |= SFGAO_READONLY;
      if (channel || (!folder && (kel::CompareNoCase(ext, u".url") == 0 || kel::CompareNoCase(ext, u".lnk") == 0)))
        a |= SFGAO_LINK;
      psfi->dwAttributes = a;
    }
  }
  if (flags & (SHGFI_SYSICONINDEX | SHGFI_ICON)) {
    // A channel folder is passed as a non-folder, so its name picks the icon instead of the plain
    // folder icon.
    std::vector<std::string> names = IconNamesOf(name, folder && !channel);
    int index = IndexOfImage(names);
    if (psfi && cbFileInfo >= sizeof(SHFILEINFOW)) {
      psfi->iIcon = index;
      // Each such call makes a new handle, which the caller must release with DestroyIcon; iIcon
      // is just a number and needs no release.
      if (flags & SHGFI_ICON) {
        kel::shell::IconSource source;
        source.themeNames = names;
        psfi->hIcon = NewIcon(std::move(source));
      }
    }
    if (flags & SHGFI_SYSICONINDEX)
      return reinterpret_cast<DWORD_PTR>((flags & SHGFI_SMALLICON) ? SmallList() : LargeList());
  }
  return 1;
}

// Until SetImageListHooks fills it, both functions are null, and foreign lists answer with no icon
// and a count of 0.
static kel::shell::ImageListHooks g_listHooks;

HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags) {
  if (list != SmallList() && list != LargeList())
    return g_listHooks.getIcon ? g_listHooks.getIcon(list, index, flags) : nullptr;
  kel::shell::IconSource source;
  {
    // The names are copied out inside this block so that g_listLock is released before NewIcon
    // takes g_iconLock.
    std::lock_guard<std::mutex> guard(g_listLock);
    if (index < 0 || index >= static_cast<int>(Images().size())) return nullptr;
    source.themeNames = Images()[index];
  }
  return NewIcon(std::move(source));
}

int ImageList_GetImageCount(HIMAGELIST list) {
  if (list != SmallList() && list != LargeList())
    return g_listHooks.getImageCount ? g_listHooks.getImageCount(list) : 0;
  std::lock_guard<std::mutex> guard(g_listLock);
  return static_cast<int>(Images().size());
}

UINT ExtractIconExW(LPCWSTR file, int index, HICON* large, HICON* small, UINT icons) {
  if (!file) return 0;
  std::string posix = kel::ToPosixPath(file);
  struct stat st{};
  if (posix.empty() || stat(posix.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  // This asks for a count rather than icons, so no handle is made.
  if (index == -1 && !large && !small) return 1;
  UINT made = 0;
  for (HICON* out : {large, small}) {
    // Any nonzero icons value gives one handle per output passed: with both outputs and icons 5
    // the answer is 2. The index is stored unchecked, as the file's contents are not read here.
    if (!out || icons == 0) continue;
    kel::shell::IconSource source;
    source.file = file;
    source.index = index;
    *out = NewIcon(std::move(source));
    ++made;
  }
  return made;
}

HICON CopyIcon(HICON icon) {
  kel::shell::IconSource source;
  // GetIconSource copies the identity and lets go of the lock before NewIcon takes it again; the
  // mutex is not recursive.
  if (!kel::shell::GetIconSource(icon, &source)) return nullptr;
  source.shared = false;  // a copy is the caller's own
  return NewIcon(std::move(source));
}

BOOL DestroyIcon(HICON icon) {
  std::lock_guard<std::mutex> guard(g_iconLock);
  auto it = Icons().find(reinterpret_cast<uintptr_t>(icon));
  if (it == Icons().end()) return FALSE;
  // A shared icon stays in the table, yet the call reports success. Destroying an owned handle a
  // second time returns FALSE.
  if (!it->second.shared) Icons().erase(it);
  return TRUE;
}

namespace kel::shell {

HICON CreateIconFromSource(IconSource source) { return NewIcon(std::move(source)); }
void SetImageListHooks(const ImageListHooks& hooks) { g_listHooks = hooks; }
bool IsSystemImageList(HIMAGELIST list) { return list && (list == SmallList() || list == LargeList()); }
// Null is ruled out first; a list kept by the window layer also gives 0.
int SystemImageListIconSize(HIMAGELIST list) { return !list ? 0 : list == SmallList() ? 16 : list == LargeList() ? 32 : 0; }

// Hands out a copy made under the lock, which stays usable after the handle is destroyed. On false
// the output is unchanged.
bool GetIconSource(HICON icon, IconSource* source) {
  std::lock_guard<std::mutex> guard(g_iconLock);
  auto it = Icons().find(reinterpret_cast<uintptr_t>(icon));
  if (it == Icons().end()) return false;
  *source = it->second;
  return true;
}

// Shared icons are counted as well, and DestroyIcon does not lower the count for them.
size_t LiveIconCount() {
  std::lock_guard<std::mutex> guard(g_iconLock);
  return Icons().size();
}

unsigned FileInfoQueryCount() { return g_fileInfoQueries.load(); }

}  // namespace kel::shell
