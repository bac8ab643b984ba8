/*
 * Offers a list of document kinds and creates a new file of a chosen kind. Both accessors go
 * through Load, which reads the extension keys of a classes root into m_items, tries the machine's
 * classes when the first root gives no item, falls back to the desktop's kinds, and sorts the
 * result. An item joins the list from the registry after ReadName, ReadIcon and ReadTemplate have
 * succeeded in turn. CreateFileW later works from the item alone: fileName leads to a template
 * copy, otherwise data supplies the bytes.
 */
#include "kelmirshare/foundation/ShellNewMenu.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/Paths.h"
#include "platform/paths/FileIO.h"
#include "kelmirshare/interchange/outlook/OfficePresent.h"
#include "platform/shell/ShellFiles.h"
#include "platform/shell/ShellFolder.h"
#include "platform/shell/ShellInfo.h"
#include "platform/text/Codec.h"

namespace {

constexpr int kMessageFileExists = 1032;
constexpr DWORD kMaxTextChars = 260;

// Creates dst (which must not exist) with the bytes of src; nothing is left behind when
// it fails.
bool CopyToNewFile(const CString& src, const CString& dst) {
  std::string from = kel::ToPosixPath(src), to = kel::ToPosixPath(dst);
  if (from.empty() || to.empty()) return false;
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // O_EXCL makes the open fail when the name is already taken, so the unlink below can only remove
  // a file that this call created.
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = kel::CopyAll(in, out);
  close(in);
  // The close comes first in the expression so that it runs even after a failed copy; a late write
  // error reported by it also counts as failure.
  ok = close(out) == 0 && ok;
  if (!ok) unlink(to.c_str());
  return ok;
}

// A desktop kind of new file: its type name as the MIME database gives it (its first
// letter in capitals) unless given, and the icon the desktop shows for its files.
CShellNewMenu::CItem DesktopKind(const CString& extension, const CString& typeName, const CString& fileName) {
  CShellNewMenu::CItem item;
  item.extension = extension;
  // For ".txt" the sample is "new.txt". No such file has to exist, because SHGFI_USEFILEATTRIBUTES
  // makes the icon lookup go by the name alone.
  const CString sample = CString(u"new") + extension;
  item.typeName = typeName.IsEmpty() ? CString(kel::FileTypeName(sample.GetString()).c_str()) : typeName;
  if (!item.typeName.IsEmpty() && item.typeName[0] >= u'a' && item.typeName[0] <= u'z')
    item.typeName.SetAt(0, static_cast<char16_t>(item.typeName[0] - u'a' + u'A'));
  item.fileName = fileName;
  SHFILEINFOW info{};
  if (SHGetFileInfoW(sample.GetString(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                     SHGFI_USEFILEATTRIBUTES | SHGFI_ICON | SHGFI_SMALLICON))
    item.icon = info.hIcon;
  return item;
}

bool ContainsNoCase(const CString& text, const char16_t* part) {
  CString upper = text;
  CString p = part;
  return upper.MakeUpper().Find(p.MakeUpper()) >= 0;
}

// The order of the list: an item goes before another when the other is a Word type and
// it is not; else when the other is an Excel type and it is not; among the rest in
// descending order of the type name.
bool GoesBefore(const CShellNewMenu::CItem& a, const CShellNewMenu::CItem& b) {
  // Example: "Bitmap", "Microsoft Word Document", "Text" and "Microsoft Excel Worksheet" end up as
  // Text, Bitmap, Excel, Word.
  bool aWord = ContainsNoCase(a.typeName, u"Microsoft Word"), bWord = ContainsNoCase(b.typeName, u"Microsoft Word");
  if (aWord != bWord) return bWord;
  // Two Word types must compare as equal both ways, as the sort needs a consistent order; being
  // stable, it then keeps them in loading order. The Excel test below works alike.
  if (aWord) return false;
  bool aExcel = ContainsNoCase(a.typeName, u"Microsoft Excel"),
       bExcel = ContainsNoCase(b.typeName, u"Microsoft Excel");
  if (aExcel != bExcel) return bExcel;
  if (aExcel) return false;
  return a.typeName.CompareNoCase(b.typeName) > 0;
}

}  // namespace

// ---- CItem

CString CShellNewMenu::CItem::GetDefFName() const { return typeName + extension; }

// Without replace, an item with ".txt" turns "notes.v2" into "notes.v2.txt", and leaves
// "notes.txt" alone.
CString CShellNewMenu::CItem::SetExtension(const CString& path, bool replace) const {
  CFile file(path);
  if (replace) return file.GetFullPath() + file.GetFileName() + extension;
  if (file.GetFileExt() == extension) return path;
  return path + extension;
}

// The caller's path is changed before anything can fail, so it carries the extension even when the
// answer is false. Only the existing-file case shows a message here.
bool CShellNewMenu::CItem::CreateFileW(CString& path) const {
  path = SetExtension(path, false);
  // This test serves the message; a file that appears after it is still not overwritten, since the
  // opens below are exclusive.
  if (CFile(path).IsFileExists()) {
    ShowInfo(kMessageFileExists);
    return false;
  }
  if (!fileName.IsEmpty()) {
    std::string windows = kel::shell::SpecialFolderPath(CSIDL_WINDOWS);
    if (windows.empty()) return false;
    // The template's name comes from the registry: it must name a file inside the
    // template folder.
    CString fromWindows = kel::MakePathInside(kel::FromPosixPath(windows + "/ShellNew"), fileName);
    bool copied = !fromWindows.IsEmpty() && CopyToNewFile(fromWindows, path);
    if (!copied) {
      // The templates folder is tried after any failure with the Windows folder, be it a rejected
      // name, an absent template or a failed copy.
      CString fromTemplates =
          kel::MakePathInside(kel::FromPosixPath(kel::shell::SpecialFolderPath(CSIDL_TEMPLATES)), fileName);
      copied = !fromTemplates.IsEmpty() && CopyToNewFile(fromTemplates, path);
    }
    if (!copied) return false;
    CFile created(path);
    created.SetModifyTime(created.GetCreateTime());
    return true;
  }
  std::string target = kel::ToPosixPath(path);
  if (target.empty()) return false;
  int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // With empty data nothing is written and the new file stays empty, which is how "NullFile" items
  // and the blank desktop kinds are made.
  bool ok = kel::WriteAll(fd, data.data(), data.size());
  ok = close(fd) == 0 && ok;
  return ok;
}

// ---- MRegKey

CShellNewMenu::MRegKey::MRegKey(MRegKey& other) : m_hKey(other.m_hKey) { other.m_hKey = nullptr; }

CShellNewMenu::MRegKey& CShellNewMenu::MRegKey::operator=(MRegKey& other) {
  // Without this test a self-assignment would close the key and then lose it.
  if (this != &other) {
    Close();
    m_hKey = other.m_hKey;
    other.m_hKey = nullptr;
  }
  return *this;
}

CShellNewMenu::MRegKey::~MRegKey() { Close(); }

void CShellNewMenu::MRegKey::Close() {
  if (m_hKey) RegCloseKey(m_hKey);
  m_hKey = nullptr;
}

LONG CShellNewMenu::MRegKey::Open(HKEY key, LPCWSTR subKey, REGSAM access) {
  // The new key is opened into a local first, so a failure leaves the held key untouched, and the
  // held key may itself serve as the parent.
  HKEY opened = nullptr;
  LONG rc = RegOpenKeyExW(key, subKey, 0, access, &opened);
  if (rc != ERROR_SUCCESS) return rc;
  Close();
  m_hKey = opened;
  return ERROR_SUCCESS;
}

LONG CShellNewMenu::MRegKey::QueryValue(CString& out, LPCWSTR name) const {
  out.Empty();
  if (!m_hKey) return ERROR_INVALID_HANDLE;
  // A text fits in kMaxTextChars characters with its terminator.
  std::u16string text;
  LONG rc = kel::RegQueryText(m_hKey, nullptr, name, &text, kMaxTextChars - 1);
  if (rc == ERROR_SUCCESS) out = CString(text);
  return rc;
}

// ---- The list

CShellNewMenu::operator const std::vector<CItem>&() {
  Load();
  return m_items;
}

// A null extension is compared as an empty one. Several items can share an extension, such as a
// user's "Letter.odt" and the blank ".odt" kind; the first in sorted order is returned.
const CShellNewMenu::CItem* CShellNewMenu::FindByExt(LPCWSTR extension) {
  Load();
  for (const CItem& item : m_items)
    if (item.extension.CompareNoCase(extension ? extension : u"") == 0) return &item;
  return nullptr;
}

void CShellNewMenu::Load() {
  // A filled list is the mark that loading is done. LoadDesktopKinds adds at least the ".txt"
  // kind, so the list is not empty after a completed load.
  if (!m_items.empty()) return;
  try {
    Load(HKEY_CLASSES_ROOT);
    if (m_items.empty()) {
      MRegKey classes;
      if (classes.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes") == ERROR_SUCCESS) Load(classes);
    }
  } catch (...) {
    LogCaughtError("new file menu: loading the entries");
    // A failing entry ends the loading; what was read stays.
  }
  if (m_items.empty()) LoadDesktopKinds();
  std::stable_sort(m_items.begin(), m_items.end(), GoesBefore);
}

void CShellNewMenu::Load(HKEY root) {
  for (DWORD index = 0;; ++index) {
    char16_t name[MAX_PATH] = {};
    // The call overwrites cch with the length of the name it found, so the capacity has to be set
    // anew on each pass.
    DWORD cch = MAX_PATH - 1;
    if (RegEnumKeyExW(root, index, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (name[0] != u'.') continue;
    MRegKey extKey;
    if (extKey.Open(root, name) != ERROR_SUCCESS) continue;
    CString className;
    if (extKey.QueryValue(className, nullptr) != ERROR_SUCCESS) continue;
    const CString extension(name);
    // For ".doc" with the class "Word.Document.8" this tries ".doc\Word.Document.8\ShellNew", then
    // ".doc\ShellNew". The second also gets its turn when the first opens but a reader rejects the
    // item; the break keeps it to one item per extension key.
    for (const CString& templatePath : {extension + u"\\" + className + u"\\ShellNew", extension + u"\\ShellNew"}) {
      MRegKey templateKey;
      if (templateKey.Open(root, templatePath) != ERROR_SUCCESS) continue;
      CItem item;
      item.extension = extension;
      item.className = className;
      if (ReadName(root, extKey, item) && ReadIcon(root, extKey, item) && ReadTemplate(templateKey, item)) {
        m_items.push_back(std::move(item));
        break;
      }
    }
  }
}

bool CShellNewMenu::ReadName(HKEY root, const MRegKey& extKey, CItem& item) {
  CString className;
  if (extKey.QueryValue(className, nullptr) != ERROR_SUCCESS) return false;
  MRegKey classKey;
  if (classKey.Open(root, className) != ERROR_SUCCESS) return false;
  // The result can be ignored because QueryValue empties the text on failure, which the next line
  // turns into false.
  classKey.QueryValue(item.typeName, nullptr);
  return !item.typeName.IsEmpty();
}

// Needs item.className, which Load has set. Once the class has a readable DefaultIcon location,
// the outcome of that extraction is final; PerceivedType is consulted only when there is no such
// location.
bool CShellNewMenu::ReadIcon(HKEY root, const MRegKey& extKey, CItem& item) {
  CString location;
  MRegKey iconKey;
  if (iconKey.Open(root, item.className + u"\\DefaultIcon") == ERROR_SUCCESS &&
      iconKey.QueryValue(location, nullptr) == ERROR_SUCCESS)
    return item.icon.ExtractIconW(location);
  CString perceived;
  if (extKey.QueryValue(perceived, u"PerceivedType") != ERROR_SUCCESS) return false;
  if (iconKey.Open(root, CString(u"SystemFileAssociations\\") + perceived + u"\\DefaultIcon") != ERROR_SUCCESS ||
      iconKey.QueryValue(location, nullptr) != ERROR_SUCCESS)
    return false;
  return item.icon.ExtractIconW(location);
}

// The first value found decides, in the order NullFile, Data, Command, FileName. A key with both
// "NullFile" and "FileName" therefore gives an empty file, not a copy.
bool CShellNewMenu::ReadTemplate(const MRegKey& templateKey, CItem& item) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(templateKey, u"NullFile", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) return true;
  if (RegQueryValueExW(templateKey, u"Data", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::string bytes(size, '\0');
    // The first query gave only type and size; this one fetches the bytes, and is skipped for a
    // value of size zero.
    if (size && RegQueryValueExW(templateKey, u"Data", nullptr, &type, reinterpret_cast<LPBYTE>(bytes.data()),
                                 &size) != ERROR_SUCCESS)
      return false;
    bytes.resize(size);
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
      // A text value: its characters up to the first zero, in the ANSI code page.
      item.data = kel::Utf16ToAnsi(kel::LeBytesToUtf16(bytes, true));
    } else {
      // Any other value is the file's bytes as they stand.
      item.data = std::move(bytes);
    }
    return true;
  }
  if (templateKey.QueryValue(item.command, u"Command") == ERROR_SUCCESS) return true;
  return templateKey.QueryValue(item.fileName, u"FileName") == ERROR_SUCCESS;
}

void CShellNewMenu::LoadDesktopKinds() {
  // The user's templates, as the file managers offer them: "Letter.odt" is "Letter".
  const std::string templates = kel::shell::SpecialFolderPath(CSIDL_TEMPLATES);
  // With an error code the directory calls report failures instead of throwing: an unreadable
  // folder merely ends the listing, and the files found so far are kept.
  std::error_code error;
  std::vector<std::filesystem::path> files;
  if (!templates.empty())
    for (std::filesystem::directory_iterator it(templates, error), end; !error && it != end; it.increment(error))
      if (it->is_regular_file(error) && it->path().filename().string()[0] != '.') files.push_back(it->path());
  // A directory lists its files in no particular order; sorting makes the result repeatable where
  // type names compare equal later.
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& file : files) {
    const CString extension = CString::FromUtf8(file.extension().string());
    if (extension.GetLength() < 2) continue;  // a new file needs the extension of its kind
    // The name without extension stands as the type name, and the full file name makes CreateFileW
    // copy the template.
    m_items.push_back(DesktopKind(extension, CString::FromUtf8(file.stem().string()),
                                  CString::FromUtf8(file.filename().string())));
  }
  // The blank kinds: an empty file of each.
  m_items.push_back(DesktopKind(u".txt", CString(), CString()));
  for (MOffice::OfficeDocKind kind : {MOffice::odkText, MOffice::odkSpreadsheet, MOffice::odkPresentation})
    if (MOffice::CLibreOfficePresent(kind).IsPresent())
      m_items.push_back(DesktopKind(MOffice::OfficeOwnExtension(kind), CString(), CString()));
}
