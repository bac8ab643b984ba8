/*
 * Maps paths and URLs to item id lists and back, and serves folder objects that list, open and
 * name entries on disk. AppendItem writes the byte form of an item and MakePidl closes the list in
 * task memory; SplitPidl is the matching reader, so the layout must change in both at once.
 * FsFolder holds just a path: its methods turn a caller's list into a path below it through PathOf
 * and then ask the file system afresh. EnumObjects instead takes a snapshot of names, which
 * EnumItems hands out one item at a time.
 */
#include "platform/shell/ShellFolder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/paths/Folders.h"
#include "platform/paths/PathText.h"
#include "platform/registry/Registry.h"
#include "platform/shell/IniText.h"
#include "platform/shell/ShellObjects.h"
#include "platform/text/Codec.h"

// The extern declarations in the header give these constants external linkage; a const at
// namespace scope would otherwise stay local to this file.
const IID IID_IShellFolder = {0x000214E6, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IEnumIDList = {0x000214F2, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

// Kind byte, stored right after an item's size. SplitPidl refuses any other value.
constexpr BYTE kFileItem = 'F';
constexpr BYTE kUrlItem = 'U';

struct Item {
  BYTE kind;
  std::u16string name;
};

// A separator would smuggle in a second path component, and an embedded zero would cut the path
// short once it is passed on as a C string.
bool ValidName(std::u16string_view name) {
  return !name.empty() && name != u"." && name != u".." && name.find(u'/') == std::u16string_view::npos &&
         name.find(u'\0') == std::u16string_view::npos;
}

// The items of a list; false when it is malformed or a file item's name is invalid.
bool SplitPidl(LPCITEMIDLIST pidl, std::vector<Item>* items) {
  // A null list reads as an empty one, which names the folder itself. After a false return the
  // vector may still hold the items read before the bad one.
  items->clear();
  if (!pidl) return true;
  const BYTE* p = reinterpret_cast<const BYTE*>(pidl);
  // Bounds the walk: a list with no end mark within 4096 rounds counts as malformed.
  for (int guard = 0; guard < 4096; ++guard) {
    // Put together from single bytes, low byte first, because items have no alignment.
    USHORT cb = static_cast<USHORT>(p[0] | (p[1] << 8));
    if (cb == 0) return true;
    // Three bytes are size and kind, the rest UTF-16 units of two bytes each. A size of 5 holds
    // one unit; 6 would split a unit and is refused. A size of 3 passes here but fails below,
    // where both kinds need a name.
    if (cb < 3 || (cb - 3) % 2 != 0) return false;
    Item item{p[2], {}};
    item.name = kel::LeBytesToUtf16(std::string_view(reinterpret_cast<const char*>(p + 3), cb - 3u));
    if (item.kind == kFileItem ? !ValidName(item.name) : (item.kind != kUrlItem || item.name.empty())) return false;
    items->push_back(std::move(item));
    p += cb;
  }
  return false;
}

// Appends size, kind and name without an end mark, so calls can be chained before MakePidl. The
// name "a" as a file item gives size 3 + 2 = 5 and the bytes 05 00 46 61 00.
void AppendItem(std::string& bytes, BYTE kind, std::u16string_view name) {
  size_t cb = 3 + name.size() * 2;
  bytes.push_back(static_cast<char>(cb & 0xFF));
  bytes.push_back(static_cast<char>(cb >> 8));
  bytes.push_back(static_cast<char>(kind));
  bytes += kel::Utf16ToLeBytes(name);
}

// Adds the two zero bytes that end a list. Empty input therefore gives a valid empty list, which
// names the desktop. The caller owns the result; null means out of memory.
LPITEMIDLIST MakePidl(const std::string& bytes) {
  auto* p = static_cast<BYTE*>(CoTaskMemAlloc(bytes.size() + 2));
  if (!p) return nullptr;
  std::memcpy(p, bytes.data(), bytes.size());
  p[bytes.size()] = 0;
  p[bytes.size() + 1] = 0;
  return reinterpret_cast<LPITEMIDLIST>(p);
}

std::string JoinPath(const std::string& folder, const std::u16string& name) {
  // The root already ends in a separator, so it is dropped first: "/" and "a" give "/a", not
  // "//a".
  return (folder == "/" ? std::string() : folder) + "/" + kel::Utf16ToUtf8(name);
}

bool IsDirectory(const std::string& path) {
  struct stat st{};
  // stat follows symbolic links, so a link to a folder counts as a folder, while a dangling link
  // or a missing path does not.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The name an entry is shown with: shortcut files never show their extension.
std::u16string ShownName(const std::u16string& name) {
  // The name must be longer than the extension, so "a.lnk" is shown as "a" but a file called just
  // ".lnk" keeps its name.
  for (std::u16string_view ext : {u".lnk", u".url"})
    if (name.size() > ext.size() && kel::EndsWithNoCase(name, ext)) return name.substr(0, name.size() - ext.size());
  return name;
}

bool IsHidden(const std::u16string& name) {
  return name[0] == u'.' || kel::CompareNoCase(name, u"desktop.ini") == 0;
}

// On success the text belongs to whoever receives the STRRET, to be freed as task memory. On
// failure the output is left untouched.
HRESULT TaskStrRet(std::u16string_view text, STRRET* out) {
  LPOLESTR p = kel::com::TaskString(text);
  if (!p) return E_OUTOFMEMORY;
  out->uType = STRRET_WSTR;
  out->pOleStr = p;
  return S_OK;
}

// Walks a fixed list of names taken when the enumeration began, so later changes in the folder do
// not show up. m_next is the index of the next name to hand out and stays at or below the number
// of names.
class EnumItems final : public kel::com::ComObject<IEnumIDList> {
 public:
  explicit EnumItems(std::vector<std::u16string> names) : m_names(std::move(names)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IEnumIDList); }
  HRESULT Next(ULONG celt, LPITEMIDLIST* rgelt, ULONG* fetched) override {
    if (!rgelt) return E_POINTER;
    ULONG n = 0;
    // Stops at the count asked for or at the end of the names. With 2 names left and celt 5, two
    // lists are stored, the count is 2 and the answer is S_FALSE. Each list stored is the caller's
    // to free.
    while (n < celt && m_next < m_names.size()) {
      std::string bytes;
      AppendItem(bytes, kFileItem, m_names[m_next++]);
      rgelt[n] = MakePidl(bytes);
      if (!rgelt[n]) return E_OUTOFMEMORY;
      ++n;
    }
    if (fetched) *fetched = n;
    return n == celt ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG celt) override {
    // Clamped so that m_next cannot pass the end: at position 3 of 5, Skip(4) moves to 5 and
    // answers S_FALSE, because only 2 were left.
    size_t left = m_names.size() - m_next;
    m_next += std::min<size_t>(celt, left);
    return celt <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    m_next = 0;
    return S_OK;
  }

 private:
  ~EnumItems() override = default;
  std::vector<std::u16string> m_names;
  size_t m_next = 0;
};

// A folder known by its path alone. No directory handle is kept open between calls, so the folder
// may vanish in the meantime and each method has to cope with that.
class FsFolder final : public kel::com::ComObject<IShellFolder> {
 public:
  explicit FsFolder(std::string path) : m_path(std::move(path)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv, IID_IShellFolder); }

  HRESULT EnumObjects(HWND, DWORD flags, IEnumIDList** ppenum) override {
    if (!ppenum) return E_POINTER;
    *ppenum = nullptr;
    DIR* dir = opendir(m_path.c_str());
    if (!dir) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(dir);
    // readdir promises no order. The sort compares the UTF-8 bytes, so upper-case ASCII letters
    // come before lower-case ones.
    std::sort(names.begin(), names.end());
    std::vector<std::u16string> listed;
    for (const std::string& n : names) {
      std::u16string name = kel::Utf8ToUtf16(n);
      // Tested before IsDirectory, which saves a stat call for entries that are dropped anyway.
      if (IsHidden(name) && !(flags & SHCONTF_INCLUDEHIDDEN)) continue;
      bool folder = IsDirectory(JoinPath(m_path, name));
      // Each entry needs the flag of its own sort; with neither flag set the enumeration is empty
      // but still succeeds.
      if (folder ? (flags & SHCONTF_FOLDERS) : (flags & SHCONTF_NONFOLDERS)) listed.push_back(name);
    }
    *ppenum = new EnumItems(std::move(listed));
    return S_OK;
  }

  HRESULT BindToObject(PCUIDLIST_RELATIVE pidl, IBindCtx*, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    std::string path;
    // An empty or null list yields this folder's own path, so binding with it gives a second
    // object for the same folder.
    HRESULT hr = PathOf(pidl, &path);
    if (FAILED(hr)) return hr;
    if (!IsDirectory(path)) return E_FAIL;
    auto* folder = new FsFolder(path);
    hr = folder->QueryInterface(riid, ppv);
    // Drops the reference held here. After a successful query the caller's reference keeps the
    // folder alive; after a failed one this frees it.
    folder->Release();
    return hr;
  }

  HRESULT GetDisplayNameOf(PCUIDLIST_RELATIVE pidl, DWORD flags, STRRET* name) override {
    if (!name) return E_POINTER;
    std::vector<Item> items;
    if (!SplitPidl(pidl, &items)) return E_INVALIDARG;
    // Has to come before PathOf, which refuses URL items. A URL is returned whole, whatever the
    // flags say.
    if (!items.empty() && items.back().kind == kUrlItem) return TaskStrRet(items.back().name, name);
    std::string path;
    HRESULT hr = PathOf(pidl, &path);
    if (FAILED(hr)) return hr;
    if (flags & SHGDN_FORPARSING) return TaskStrRet(kel::Utf8ToUtf16(path), name);
    // An empty list asks for this folder's own name: "/home/docs" gives "docs", while the root,
    // which has no last component, gives "/".
    if (items.empty()) {
      size_t slash = path.rfind('/');
      return TaskStrRet(kel::Utf8ToUtf16(path == "/" ? path : path.substr(slash + 1)), name);
    }
    return TaskStrRet(ShownName(items.back().name), name);
  }

  HRESULT GetUIObjectOf(HWND, UINT cidl, PCUITEMID_CHILD* apidl, REFIID riid, UINT*, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Just one item and one interface are served, and *ppv is already null for this early return.
    if (cidl != 1 || !apidl || riid != IID_IShellLinkW) return E_NOINTERFACE;
    std::string path;
    HRESULT hr = PathOf(apidl[0], &path);
    if (FAILED(hr)) return hr;
    // The smart pointer releases the link on every early return below; Detach at the end passes
    // its reference to the caller.
    IShellLinkWPtr link;
    hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                          reinterpret_cast<void**>(&link));
    if (FAILED(hr)) return hr;
    std::u16string url;
    // A folder can be a link only as a channel shortcut, so its settings file decides. Other
    // entries are judged by the ".lnk" extension.
    if (IsDirectory(path)) {
      if (!kel::shell::ReadChannelShortcut(path, &url)) return E_NOINTERFACE;
      LPITEMIDLIST target = kel::shell::PidlFromUrl(url);
      hr = target ? link->SetIDList(target) : E_OUTOFMEMORY;
      // Runs whether or not SetIDList succeeded, since the list was made here; freeing null does
      // nothing.
      ILFree(target);
    } else {
      if (!kel::EndsWithNoCase(kel::Utf8ToUtf16(path), u".lnk")) return E_NOINTERFACE;
      IPersistFilePtr file;
      hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
      if (SUCCEEDED(hr)) hr = file->Load(kel::Utf8ToUtf16(path).c_str(), 0);
    }
    if (FAILED(hr)) return hr;
    *ppv = link.Detach();
    return S_OK;
  }

 private:
  ~FsFolder() override = default;

  // The path a relative list of file items names below this folder.
  HRESULT PathOf(LPCITEMIDLIST pidl, std::string* path) const {
    std::vector<Item> items;
    if (!SplitPidl(pidl, &items)) return E_INVALIDARG;
    // Starts at this folder and adds one component per item. SplitPidl has already refused "." and
    // "..", so the result cannot climb above m_path by name.
    std::string p = m_path;
    for (const Item& item : items) {
      if (item.kind != kFileItem) return E_INVALIDARG;
      p = JoinPath(p, item.name);
    }
    *path = p;
    return S_OK;
  }

  std::string m_path;
};

std::string UserShellFolder(const char16_t* valueName, const std::string& fallback) {
  std::u16string text;
  if (kel::RegQueryText(HKEY_CURRENT_USER,
                        u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", valueName,
                        &text) != ERROR_SUCCESS)
    return fallback;
  std::string path = kel::ToPosixPath(text);
  // Only an absolute path is accepted from the registry; an empty or relative one gives way to the
  // fallback, just like a missing value.
  return !path.empty() && path[0] == '/' ? path : fallback;
}

}  // namespace

// Adds up item sizes until the zero size word, then counts that word's two bytes: one item of 5
// bytes gives 7. The list must be terminated, as nothing else ends the walk. Null gives 0, an
// empty list 2.
UINT ILGetSize(LPCITEMIDLIST pidl) {
  if (!pidl) return 0;
  const BYTE* p = reinterpret_cast<const BYTE*>(pidl);
  UINT size = 0;
  while (true) {
    USHORT cb = static_cast<USHORT>(p[size] | (p[size + 1] << 8));
    if (cb == 0) return size + 2;
    size += cb;
  }
}

LPITEMIDLIST ILClone(LPCITEMIDLIST pidl) {
  if (!pidl) return nullptr;
  UINT size = ILGetSize(pidl);
  auto* p = static_cast<BYTE*>(CoTaskMemAlloc(size));
  if (p) std::memcpy(p, pidl, size);
  return reinterpret_cast<LPITEMIDLIST>(p);
}

LPITEMIDLIST ILCombine(LPCITEMIDLIST first, LPCITEMIDLIST second) {
  if (!first) return ILClone(second);
  if (!second) return ILClone(first);
  // The first list loses its end mark so that the second follows on directly. Two lists of 7 bytes
  // give 5 + 7 = 12, with the second one's mark ending the whole.
  UINT a = ILGetSize(first) - 2, b = ILGetSize(second);
  auto* p = static_cast<BYTE*>(CoTaskMemAlloc(a + b));
  if (!p) return nullptr;
  std::memcpy(p, first, a);
  std::memcpy(p + a, second, b);
  return reinterpret_cast<LPITEMIDLIST>(p);
}

void ILFree(LPITEMIDLIST pidl) { CoTaskMemFree(pidl); }

BOOL ILIsEmpty(LPCITEMIDLIST pidl) { return !pidl || pidl->mkid.cb == 0; }

HRESULT SHGetDesktopFolder(IShellFolder** ppshf) {
  if (!ppshf) return E_POINTER;
  *ppshf = new FsFolder("/");
  return S_OK;
}

HRESULT SHGetSpecialFolderLocation(HWND, int csidl, PIDLIST_ABSOLUTE* ppidl) {
  if (!ppidl) return E_POINTER;
  *ppidl = nullptr;
  // An empty path means an unknown folder number. A known folder gets its list without any check
  // that it exists.
  std::string path = kel::shell::SpecialFolderPath(csidl);
  if (path.empty()) return E_INVALIDARG;
  *ppidl = kel::shell::PidlFromPath(path);
  return *ppidl ? S_OK : E_OUTOFMEMORY;
}

namespace kel::shell {

// The registry is read again on each call, so a changed setting takes effect at once.
std::string SpecialFolderPath(int csidl) {
  switch (csidl) {
    case CSIDL_DESKTOP: return "/";
    case CSIDL_PERSONAL: return UserShellFolder(u"Personal", UserDataFolder() + "/Documents");
    case CSIDL_FAVORITES: return UserShellFolder(u"Favorites", UserDataFolder() + "/Favorites");
    case CSIDL_TEMPLATES: return UserShellFolder(u"Templates", UserDataFolder() + "/Templates");
    case CSIDL_WINDOWS: return DataHomeFolder();
    default: return std::string();
  }
}

LPITEMIDLIST PidlFromPath(const std::string& posixPath) {
  std::vector<std::string> parts;
  size_t pos = 0;
  // Using <= lets the last component be handled even without a trailing slash; pos then becomes
  // size + 1 and ends the loop.
  while (pos <= posixPath.size()) {
    size_t end = posixPath.find('/', pos);
    if (end == std::string::npos) end = posixPath.size();
    std::string part = posixPath.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    // Resolved here because SplitPidl would refuse the item. "/a/./b/../c" becomes the items a and
    // c, and ".." at the root stays at the root.
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string bytes;
  for (const std::string& part : parts) AppendItem(bytes, kFileItem, Utf8ToUtf16(part));
  return MakePidl(bytes);
}

LPITEMIDLIST PidlFromUrl(std::u16string_view url) {
  if (url.empty()) return nullptr;
  std::string bytes;
  AppendItem(bytes, kUrlItem, url);
  return MakePidl(bytes);
}

bool DescribePidl(LPCITEMIDLIST pidl, std::string* posixPath, std::u16string* url) {
  std::vector<Item> items;
  if (!SplitPidl(pidl, &items)) return false;
  // Cleared only once the list has proved well formed, so a malformed one leaves both outputs as
  // they were. Afterwards at most one of them is filled, which tells the caller what the list
  // names.
  posixPath->clear();
  url->clear();
  if (!items.empty() && items.back().kind == kUrlItem) {
    // A URL stands alone; one placed below a folder names nothing.
    if (items.size() != 1) return false;
    *url = items[0].name;
    return true;
  }
  std::string p = "/";
  for (const Item& item : items) p = JoinPath(p, item.name);
  *posixPath = p;
  return true;
}

bool ReadChannelShortcut(const std::string& folderPath, std::u16string* url) {
  std::string bytes;
  // Two spellings are tried because file names may be case-sensitive. The second is read only when
  // the first cannot be.
  if (!ReadSmallFile(folderPath + "/desktop.ini", &bytes) && !ReadSmallFile(folderPath + "/Desktop.ini", &bytes))
    return false;
  std::u16string value;
  if (!IniValue(IniText(bytes), u"Channel", u"CDFURL", &value) || value.empty()) return false;
  *url = value;
  return true;
}

}  // namespace kel::shell
