// Small companions of the shell for the interface layers: an owning icon holder and a
// cycling index (namespace KelmirIcon), the system image list with a per-extension
// icon cache (CShellImageList), and the two ways the system hands work to the
// desktop: opening a file or URL with the user's program and starting a program of
// the program folder.
//
// Nothing here throws: shell failures are false, -1, null or empty answers.
#pragma once

#include <functional>

#include <map>
#include <vector>

#include "platform/shell/ShellInfo.h"
#include "platform/text/CString.h"
#include "platform/win/WinTypes.h"

namespace KelmirIcon {

// One owned icon handle (null when none).
class CIcon {
 public:
  // Takes ownership of the handle (null allowed).
  CIcon(HICON icon = nullptr);  // NOLINT(google-explicit-constructor)
  // Holds a copy (CopyIcon) of the other's icon.
  CIcon(const CIcon& other);
  virtual ~CIcon();

  // Destroys the held icon and takes ownership of the new one.
  CIcon& operator=(HICON icon);
  // Destroys the held icon and holds a copy of the other's.
  CIcon& operator=(const CIcon& other);

  // Destroys the held icon; the handle becomes null when that succeeds.
  void Delete();
  // Holds the small icon of an icon location "file,index": split at a double quote
  // directly followed by a comma, else at the first comma (no comma: index 0); the
  // index is the decimal number after the comma; double quotes around the file are
  // removed. Destroys the held icon first; true when an icon is held afterwards.
  bool ExtractIconW(LPCWSTR location);

  HICON GetHandle() const { return m_hIcon; }
  operator HICON() const { return m_hIcon; }  // NOLINT(google-explicit-constructor)
  bool IsNull() const { return m_hIcon == nullptr; }

 private:
  HICON m_hIcon;
};

// An index that cycles from first to last: first, first+1, ..., last, first, ...
class CRotateIndex {
 public:
  CRotateIndex() { Clear(); }
  void Clear() { m_first = m_current = m_last = -1; }
  bool IsEmpty() const { return m_first == -1 || m_last == -1; }
  // False, changing nothing, when both equal the stored ones; otherwise stores them,
  // starts at first and answers true.
  bool Init(int first, int last);
  // The current index, then advances (back to first after last).
  int GetNext();
  void GoFisrt() { m_current = m_first; }
  int GetFirst() const { return m_first; }
  int GetLast() const { return m_last; }

 private:
  int m_first;
  int m_current;
  int m_last;
};

}  // namespace KelmirIcon

// The system image list (small or large icons) and the index of each file extension's
// icon in it, cached per extension (compared with regard to case). Files are never
// opened: all files of one extension share one icon.
class CShellImageList {
 public:
  explicit CShellImageList(UINT sizeFlag = SHGFI_SMALLICON) : m_flags(sizeFlag) {}
  CShellImageList(const CShellImageList&) = default;
  CShellImageList& operator=(const CShellImageList&) = default;
  virtual ~CShellImageList() = default;

  // Takes the system image list once (not owned, never destroyed).
  void Init();
  // A new icon of the image (the caller owns it); null for an index not in the list.
  HICON GetIcon(int index, UINT flags) const;
  operator HIMAGELIST();  // NOLINT(google-explicit-constructor)
  // The index of the icon of the path's extension (with its dot); -1 when the shell
  // has none (nothing is cached then).
  int GetAssociatedICO(LPCWSTR path);

 private:
  UINT m_flags;
  HIMAGELIST m_hImageList = nullptr;
  std::map<CString, int> m_cache;
};

namespace kel {

// Opens a file (a path of the system, either separator) or a URL with the user's
// program for it and returns without waiting; true when the opener was started.
bool ShellOpen(const CString& fileOrUrl);

// Starts the program of that name in the program folder (MakeAppPath) with the
// arguments; with wait, waits for its end and gives its exit code. False when the
// program is not there or cannot be started.
bool StartAppProgram(LPCWSTR name, const std::vector<CString>& args, bool wait = false, int* exitCode = nullptr);
// The same without waiting, but onEnd hears the program's exit code once it has ended
// (on a thread of its own).
bool StartAppProgramWatched(LPCWSTR name, const std::vector<CString>& args, std::function<void(int exitCode)> onEnd);

}  // namespace kel
