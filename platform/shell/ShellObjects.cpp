/*
 * Implements the COM objects for shell links and internet shortcuts, the task allocator and the
 * choice of a new link's file name. PersistFileObject holds the reference count, the current file
 * and the dirty state; its Load and Save handle whole files and pass the bytes through the derived
 * class's Parse and Serialize. Those rely on the shell link format functions, or on the ini and
 * UTF-7 helpers defined here. Setters change memory and set the dirty flag; the disk changes only
 * on Save. A static object registers both classes.
 */
#include "platform/shell/ShellObjects.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/com/ComObject.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/PathText.h"
#include "platform/shell/IniText.h"
#include "platform/shell/ShellLinkFormat.h"
#include "platform/text/Codec.h"
#include "platform/time/Clock.h"

// The structured form of the id that kLinkClsid spells as file bytes in ShellLinkFormat.cpp; this
// one serves registration and GetClassID.
const CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const CLSID CLSID_InternetShortcut = {0xFBF23B40, 0xE3F0, 0x101B, {0x84, 0x88, 0x00, 0xAA, 0x00, 0x3E, 0x56, 0xF8}};
const IID IID_IMalloc = {0x00000002, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IUniformResourceLocatorW = {
    0xCABB0DA0, 0xDA57, 0x11CF, {0x99, 0x74, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x62}};

namespace {

// Copies text into a caller's buffer of cch characters (truncated, always terminated).
HRESULT CopyOut(std::u16string_view text, LPWSTR out, int cch) {
  if (!out || cch <= 0) return E_INVALIDARG;
  // One place is kept for the terminator: with cch 5, "report" becomes "repo" and the result is
  // still S_OK.
  size_t n = std::min<size_t>(text.size(), static_cast<size_t>(cch - 1));
  std::memcpy(out, text.data(), n * sizeof(WCHAR));
  out[n] = 0;
  return S_OK;
}

}  // namespace

namespace kel::shell {

// The byte-order mark alone picks the decoder; unmarked text is read as ANSI even if it happens to
// be valid UTF-8.
std::u16string IniText(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    return LeBytesToUtf16(bytes.substr(2));
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return Utf8ToUtf16(bytes.substr(3));
  return AnsiToUtf16(bytes);
}

// Returns the first match, which may be an empty value, and leaves value untouched on false. A
// section that appears twice is searched in both places, since each header line sets inSection
// afresh.
bool IniValue(std::u16string_view text, std::u16string_view section, std::u16string_view key,
              std::u16string* value) {
  std::u16string_view current;
  bool inSection = false;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(u'\n', pos);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.back() == u'\r' || line.back() == u' ' || line.back() == u'\t'))
      line.remove_suffix(1);
    while (!line.empty() && (line.front() == u' ' || line.front() == u'\t')) line.remove_prefix(1);
    if (line.empty()) continue;
    if (line[0] == u'[') {
      size_t close = line.find(u']');
      // A header without a closing bracket yields an empty name, so its keys match only a request
      // for an empty section.
      current = close == std::u16string_view::npos ? std::u16string_view() : line.substr(1, close - 1);
      inSection = CompareNoCase(current, section) == 0;
      continue;
    }
    // Splits at the first equals sign, so a=b=c gives the name a and the value b=c; a URL with a
    // query stays whole.
    size_t eq = line.find(u'=');
    if (!inSection || eq == std::u16string_view::npos) continue;
    std::u16string_view name = line.substr(0, eq);
    while (!name.empty() && (name.back() == u' ' || name.back() == u'\t')) name.remove_suffix(1);
    if (CompareNoCase(name, key) != 0) continue;
    std::u16string_view v = line.substr(eq + 1);
    while (!v.empty() && (v.front() == u' ' || v.front() == u'\t')) v.remove_prefix(1);
    *value = std::u16string(v);
    return true;
  }
  return false;
}

}  // namespace kel::shell

namespace {

// What the shell's file-backed objects share: one primary interface beside
// IPersistFile, reference counting, and the current file with its dirty state. Load
// and Save go through Parse and Serialize of the object.
template <class Primary>
class PersistFileObject : public Primary, public IPersistFile {
 public:
  // IUnknown is answered through Primary each time. Both bases derive from IUnknown, and COM
  // callers compare that pointer to tell whether two interfaces belong to one object.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == PrimaryIid())
      *ppv = static_cast<Primary*>(this);
    else if (riid == IID_IPersistFile || riid == IID_IPersist)
      *ppv = static_cast<IPersistFile*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetClassID(CLSID* id) override {
    if (!id) return E_POINTER;
    *id = ClassId();
    return S_OK;
  }
  HRESULT IsDirty() override { return m_dirty ? S_OK : S_FALSE; }
  HRESULT Load(LPCOLESTR fileName, DWORD) override {
    if (!fileName) return E_INVALIDARG;
    std::string bytes;
    // Both derived Parse methods change their object only on success, so a failed Load keeps the
    // old contents, file name and dirty state. A new derived class must do the same.
    if (!kel::shell::ReadSmallFile(kel::ToPosixPath(fileName), &bytes) || !Parse(bytes)) return E_FAIL;
    m_curFile = fileName;
    m_dirty = false;
    return S_OK;
  }
  HRESULT Save(LPCOLESTR fileName, BOOL remember) override {
    std::u16string target = fileName ? std::u16string(fileName) : m_curFile;
    if (target.empty()) return E_INVALIDARG;
    std::string bytes;
    if (!Serialize(&bytes) || !kel::WriteFileReplacing(kel::ToPosixPath(target), bytes, 0666))
      return E_FAIL;
    // Saving to another name without remember writes a copy: the current file and dirty state
    // stay. A null name saves in place, so it clears the dirty flag whatever remember says.
    if (remember || !fileName) {
      m_curFile = target;
      m_dirty = false;
    }
    return S_OK;
  }
  HRESULT SaveCompleted(LPCOLESTR) override { return S_OK; }
  HRESULT GetCurFile(LPOLESTR* fileName) override {
    if (!fileName) return E_POINTER;
    *fileName = m_curFile.empty() ? nullptr : kel::com::TaskString(m_curFile);
    return m_curFile.empty() ? S_FALSE : S_OK;
  }

 protected:
  // Protected, so holders of an interface end the object through Release; virtual, so the delete
  // there runs the derived destructor.
  virtual ~PersistFileObject() = default;
  virtual const IID& PrimaryIid() const = 0;
  virtual const CLSID& ClassId() const = 0;
  virtual bool Parse(const std::string& bytes) = 0;
  virtual bool Serialize(std::string* bytes) const = 0;
  // Shared by the text setters: null clears the field, and the object becomes dirty even when the
  // text is the same.
  HRESULT Set(std::u16string& field, LPCWSTR text) {
    field = text ? text : u"";
    m_dirty = true;
    return S_OK;
  }
  bool m_dirty = false;

 private:
  std::atomic<ULONG> m_refs{1};
  std::u16string m_curFile;
};

// ---- The task allocator

class TaskMalloc final : public IMalloc {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IMalloc) return E_NOINTERFACE;
    *ppv = static_cast<IMalloc*>(this);
    return S_OK;
  }
  // One object for the process, never freed.
  ULONG AddRef() override { return 2; }
  // No count is kept, so the answer is fixed and never reaches zero.
  ULONG Release() override { return 1; }
  void* Alloc(SIZE_T cb) override { return CoTaskMemAlloc(cb); }
  // std::realloc with size zero may free the block and return null; asking for one byte avoids
  // that case.
  void* Realloc(void* pv, SIZE_T cb) override { return std::realloc(pv, cb ? cb : 1); }
  void Free(void* pv) override { CoTaskMemFree(pv); }
  SIZE_T GetSize(void*) override { return static_cast<SIZE_T>(-1); }
  int DidAlloc(void*) override { return -1; }
  void HeapMinimize() override {}
};

// ---- Shell links

class ShellLink final : public PersistFileObject<IShellLinkW> {
 public:
  // IShellLinkW
  HRESULT GetPath(LPWSTR file, int cch, void*, DWORD) override {
    HRESULT hr = CopyOut(m_data.targetPath, file, cch);
    if (FAILED(hr)) return hr;
    return m_data.targetPath.empty() ? S_FALSE : S_OK;
  }
  HRESULT GetIDList(PIDLIST_ABSOLUTE* ppidl) override {
    if (!ppidl) return E_POINTER;
    *ppidl = nullptr;
    if (!m_url.empty()) {
      *ppidl = kel::shell::PidlFromUrl(m_url);
    } else {
      std::string path = kel::ToPosixPath(m_data.targetPath);
      // Only an absolute path becomes an id list; an empty or relative one gives S_FALSE with a
      // null list.
      if (path.empty() || path[0] != '/') return S_FALSE;
      *ppidl = kel::shell::PidlFromPath(path);
    }
    return *ppidl ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT SetIDList(PCIDLIST_ABSOLUTE pidl) override {
    std::string path;
    std::u16string url;
    if (!kel::shell::DescribePidl(pidl, &path, &url)) return E_INVALIDARG;
    // Keeps the rule that m_url and targetPath are never both filled; SetPath and Parse keep it by
    // clearing m_url.
    m_url = url;
    m_data.targetPath = url.empty() ? kel::Utf8ToUtf16(path) : std::u16string();
    m_dirty = true;
    return S_OK;
  }
  HRESULT GetDescription(LPWSTR name, int cch) override { return CopyOut(m_data.description, name, cch); }
  HRESULT SetDescription(LPCWSTR name) override { return Set(m_data.description, name); }
  HRESULT GetWorkingDirectory(LPWSTR dir, int cch) override { return CopyOut(m_data.workingDir, dir, cch); }
  HRESULT SetWorkingDirectory(LPCWSTR dir) override { return Set(m_data.workingDir, dir); }
  HRESULT GetArguments(LPWSTR args, int cch) override { return CopyOut(m_data.arguments, args, cch); }
  HRESULT SetArguments(LPCWSTR args) override { return Set(m_data.arguments, args); }
  HRESULT GetShowCmd(int* showCmd) override {
    if (!showCmd) return E_POINTER;
    *showCmd = static_cast<int>(m_data.showCommand);
    return S_OK;
  }
  HRESULT SetShowCmd(int showCmd) override {
    m_data.showCommand = static_cast<uint32_t>(showCmd);
    m_dirty = true;
    return S_OK;
  }
  HRESULT GetIconLocation(LPWSTR iconPath, int cch, int* icon) override {
    if (icon) *icon = m_data.iconIndex;
    return CopyOut(m_data.iconLocation, iconPath, cch);
  }
  HRESULT SetIconLocation(LPCWSTR iconPath, int icon) override {
    m_data.iconIndex = icon;
    return Set(m_data.iconLocation, iconPath);
  }
  // Looks only at the stored fields, not at the disk, so a link to a deleted file still gives
  // S_OK.
  HRESULT Resolve(HWND, DWORD) override { return m_data.targetPath.empty() && m_url.empty() ? E_FAIL : S_OK; }
  HRESULT SetPath(LPCWSTR file) override {
    m_url.clear();
    return Set(m_data.targetPath, file);
  }

  // PersistFileObject
  const IID& PrimaryIid() const override { return IID_IShellLinkW; }
  const CLSID& ClassId() const override { return CLSID_ShellLink; }
  bool Parse(const std::string& bytes) override {
    kel::shell::ShellLinkData data;
    if (!kel::shell::ParseShellLink(bytes, &data)) return false;
    m_data = std::move(data);
    m_url.clear();
    return true;
  }
  bool Serialize(std::string* bytes) const override {
    // A link to a URL has no form in a link file here.
    if (!m_url.empty()) return false;
    // Works on a copy: the target's present attributes go into the file while m_data keeps its
    // own. When stat fails, for example because the target is gone, the values in m_data are
    // written again.
    kel::shell::ShellLinkData data = m_data;
    struct stat st{};
    std::string targetPath = kel::ToPosixPath(data.targetPath);
    if (!targetPath.empty() && stat(targetPath.c_str(), &st) == 0) {
      data.fileAttributes = S_ISDIR(st.st_mode) ? 0x10 : 0x20;  // directory, archive
      // Keeps the low 32 bits, the width of the field: a size of 5 GiB is stored as 1 GiB.
      data.fileSize = static_cast<uint32_t>(st.st_size);
      auto ft = [](const struct timespec& ts) {
        FILETIME f = kel::UnixMicrosToFileTime(static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000);
        return static_cast<uint64_t>(f.dwLowDateTime) | (static_cast<uint64_t>(f.dwHighDateTime) << 32);
      };
      data.writeTime = ft(st.st_mtim);
      data.accessTime = ft(st.st_atim);
      data.creationTime = ft(st.st_ctim);
    }
    *bytes = kel::shell::SerializeShellLink(data);
    return true;
  }

 private:
  ~ShellLink() override = default;
  kel::shell::ShellLinkData m_data;
  std::u16string m_url;  // the target when it is a URL (a channel)
};

// ---- Internet shortcuts

bool IsDirectUtf7(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
         std::u16string_view(u"'(),-./:? !\"#$%&*;<=>@[]^_`{|}~").find(c) != std::u16string_view::npos;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string EncodeUtf7(std::u16string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == u'+') {
      out += "+-";
      ++i;
    } else if (IsDirectUtf7(s[i]) && s[i] < 0x80) {
      out.push_back(static_cast<char>(s[i++]));
    } else {
      out.push_back('+');
      uint32_t bits = 0;
      int count = 0;
      // Packs 16-bit units into 6-bit digits. U+00E9 gives the digits 0 and 14, then its last 4
      // bits padded with two zeros to 36: +AOk-. At most 4 bits wait between units, so 20 are live
      // at once and 32 bits are enough.
      while (i < s.size() && !(IsDirectUtf7(s[i]) && s[i] < 0x80) && s[i] != u'+') {
        bits = (bits << 16) | s[i++];
        count += 16;
        while (count >= 6) {
          count -= 6;
          out.push_back(kBase64[(bits >> count) & 0x3F]);
        }
      }
      if (count > 0) out.push_back(kBase64[(bits << (6 - count)) & 0x3F]);
      // The hyphen is written after each run; without it a following letter or digit would be
      // decoded as part of the run.
      out.push_back('-');
    }
  }
  return out;
}

std::u16string DecodeUtf7(std::string_view s) {
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '+') {
      out.push_back(static_cast<unsigned char>(s[i++]));
      continue;
    }
    ++i;
    if (i < s.size() && s[i] == '-') {
      out.push_back(u'+');
      ++i;
      continue;
    }
    uint32_t bits = 0;
    int count = 0;
    while (i < s.size()) {
      const char* p = std::strchr(kBase64, s[i]);
      // strchr also finds the terminating zero of kBase64, so the second test is what stops the
      // run at a zero byte.
      if (!p || !*p) break;
      bits = (bits << 6) | static_cast<uint32_t>(p - kBase64);
      count += 6;
      if (count >= 16) {
        count -= 16;
        out.push_back(static_cast<char16_t>((bits >> count) & 0xFFFF));
      }
      ++i;
    }
    // Leftover bits are dropped as padding: +AOk- brings 18 bits, one unit 0x00E9 and two spare.
    // Only a hyphen is swallowed; another character that ends the run is read as text.
    if (i < s.size() && s[i] == '-') ++i;
  }
  return out;
}

// The URL of an internet shortcut file's text; false when it has none. The Unicode
// form is UTF-7, whose bytes are ASCII.
bool ParseInternetShortcut(std::u16string_view text, std::u16string* url) {
  std::u16string wide;
  if (kel::shell::IniValue(text, u"InternetShortcut.W", u"URL", &wide) && !wide.empty()) {
    std::string ascii;
    bool isAscii = true;
    for (char16_t c : wide) {
      // A value with characters beyond ASCII is not UTF-7 and is taken as it stands; the narrowed
      // copy in ascii is then unused.
      if (c >= 0x80) isAscii = false;
      ascii.push_back(static_cast<char>(c));
    }
    *url = isAscii ? DecodeUtf7(ascii) : wide;
    return true;
  }
  return kel::shell::IniValue(text, u"InternetShortcut", u"URL", url);
}

class InternetShortcut final : public PersistFileObject<IUniformResourceLocatorW> {
 public:
  HRESULT SetURL(LPCWSTR url, DWORD) override { return Set(m_url, url); }
  HRESULT GetURL(LPWSTR* url) override {
    if (!url) return E_POINTER;
    *url = m_url.empty() ? nullptr : kel::com::TaskString(m_url);
    return m_url.empty() ? S_FALSE : S_OK;
  }

  const IID& PrimaryIid() const override { return IID_IUniformResourceLocatorW; }
  const CLSID& ClassId() const override { return CLSID_InternetShortcut; }
  bool Parse(const std::string& bytes) override {
    std::u16string url;
    if (!ParseInternetShortcut(kel::shell::IniText(bytes), &url)) return false;
    m_url = url;
    return true;
  }
  bool Serialize(std::string* bytes) const override {
    std::string ansi = kel::Utf16ToAnsi(m_url);
    *bytes = "[InternetShortcut]\r\nURL=" + ansi + "\r\n";
    // The round trip through the code page decides: if the text comes back different, the exact
    // URL is added in UTF-7 beside the plain one.
    if (kel::AnsiToUtf16(ansi) != m_url) *bytes += "[InternetShortcut.W]\r\nURL=" + EncodeUtf7(m_url) + "\r\n";
    return true;
  }

 private:
  ~InternetShortcut() override = default;
  std::u16string m_url;
};

TaskMalloc g_malloc;

}  // namespace

HRESULT SHGetMalloc(IMalloc** ppMalloc) {
  if (!ppMalloc) return E_INVALIDARG;
  *ppMalloc = &g_malloc;
  return S_OK;
}

BOOL SHGetNewLinkInfoW(LPCWSTR linkTo, LPCWSTR dir, LPWSTR name, BOOL* mustCopy, UINT flags) {
  // Set before the argument checks, so it is FALSE on failing returns too.
  if (mustCopy) *mustCopy = FALSE;
  if (!linkTo || !dir || !name) return FALSE;
  std::u16string target(linkTo);
  while (target.size() > 1 && (target.back() == u'/' || target.back() == u'\\')) target.pop_back();
  size_t slash = target.find_last_of(u"/\\");
  std::u16string base = slash == std::u16string::npos ? target : target.substr(slash + 1);
  if (base.empty() || base == u"." || base == u"..") return FALSE;
  std::u16string folder(dir);
  if (folder.empty()) return FALSE;
  // The added separator is a backslash only when dir has backslashes and no slash; otherwise it is
  // a slash.
  if (folder.back() != u'/' && folder.back() != u'\\')
    folder += (folder.find(u'\\') != std::u16string::npos && folder.find(u'/') == std::u16string::npos) ? u'\\' : u'/';
  std::u16string candidate;
  // For notes.txt the candidates are notes.txt.lnk, notes.txt (2).lnk and so on up to 9999.
  for (int n = 1; n < 10000; ++n) {
    candidate = folder + base + (n == 1 ? u"" : u" (" + kel::Utf8ToUtf16(std::to_string(n)) + u")") + u".lnk";
    if (flags & SHGNLI_NOUNIQUE) break;
    struct stat st{};
    std::string posix = kel::ToPosixPath(candidate);
    if (posix.empty()) return FALSE;
    // lstat does not follow links, so a dangling symbolic link still counts as taken. A failing
    // call counts as a free name, also when the folder is missing. Nothing is created, so the name
    // is not reserved for the caller.
    if (lstat(posix.c_str(), &st) != 0) break;
    if (n == 9999) return FALSE;
  }
  // CopyOut would cut a long name and still succeed, so a name that does not fit with its
  // terminator is refused first.
  if (candidate.size() >= MAX_PATH) return FALSE;
  return SUCCEEDED(CopyOut(candidate, name, MAX_PATH)) ? TRUE : FALSE;
}

namespace {

// The shell's classes join the process's table of in-process classes when the
// library loads.
struct ShellClasses {
  ShellClasses() {
    // Runs during static initialization; the class ids are defined earlier in this same source, so
    // they are initialized before it.
    kel::com::RegisterClassFactory(CLSID_ShellLink, &kel::com::CreateObject<ShellLink>);
    kel::com::RegisterClassFactory(CLSID_InternetShortcut, &kel::com::CreateObject<InternetShortcut>);
  }
} g_shellClasses;

}  // namespace
