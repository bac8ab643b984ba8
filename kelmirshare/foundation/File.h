// Files and paths. CFile holds one path (either separator; see Paths.h for how it maps to
// the file system) with the operations the system needs on files and folders. The free
// functions build the standard paths of the system.
//
// Failures are answers (false, 0, an empty text), never exceptions; the operations that
// touch the file system set GetLastError to a Win32 code when they fail.
#pragma once

#include "kelmirshare/foundation/DateTime.h"
#include "platform/text/CString.h"
#include "platform/win/WinTypes.h"

// Drive types (GetDriveType).
#define DRIVE_UNKNOWN 0u
#define DRIVE_NO_ROOT_DIR 1u
#define DRIVE_REMOVABLE 2u
#define DRIVE_FIXED 3u
#define DRIVE_REMOTE 4u
#define DRIVE_CDROM 5u
#define DRIVE_RAMDISK 6u

// Special folders (mySHGetFolderPath).
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_PERSONAL 0x0005
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_INTERNET_CACHE 0x0020
#define CSIDL_PROFILE 0x0028

class CFile {
 public:
  CFile(LPCWSTR path = nullptr);  // NOLINT(google-explicit-constructor)
  CFile(const CFile&) = default;
  CFile& operator=(const CFile&) = default;
  virtual ~CFile();

  const CString& GetPath() const { return m_path; }
  operator LPCWSTR() const { return m_path; }  // NOLINT(google-explicit-constructor)

  // Parts of the path; for D:\a\b\name.ext: "D:", "D:\a\b\", "name", ".ext", "name.ext",
  // and "D:\a" (the drive and the first folder below the root; empty without a folder).
  CString GetDrive() const;
  CString GetFullPath() const;
  CString GetFileName() const;
  CString GetFileExt() const;
  CString GetNameWithouPath() const;
  CString GetTopLevelFolderPath() const;

  // The path is not empty and the file or folder can be read.
  bool IsFileExists() const;
  bool IsDirectory() const;
  // No write permission; a path whose attributes cannot be read counts as read-only.
  bool IsReadOnly() const;
  bool SetReadOnly();
  bool SetNormalAtrib();
  // Takes the execute bits off a file (documents that come from elsewhere never run
  // as programs from our folders).
  bool ClearExecBits();
  // The kind of file system the path lies on (DRIVE_*), and whether that is a removable
  // medium or a CD-ROM.
  UINT GetDriveTypeW() const;
  bool IsRemoveable() const;
  bool IsEmptyDirectory() const;
  // The path lies in the user's temporary folder or the Internet cache.
  bool IsInTmpFldr() const;

  // Times as local OLE dates; 0 when the file cannot be read. The creation time is the
  // file system's birth time where it keeps one, else the last write time.
  CDateTime GetCreateTime() const;
  CDateTime GetModifyTime() const;
  CDateTime GetAccessTime() const;
  static CDateTime GetCreateTime(int fd);
  static CDateTime GetModifyTime(int fd);
  // Linux keeps no settable creation time: SetCreateTime answers false.
  bool SetCreateTime(double localDate);
  bool SetModifyTime(double localDate);

  // Size in bytes (64-bit); 0 when the status cannot be read.
  ULONGLONG GetFileSize() const;
  // "799 bytes", "1 KB" .. "1,000 KB", "1.00 MB" (numbers in the user's locale).
  static CString GetFileSizeCaption(ULONGLONG size);
  CString GetFileSizeCaption() const;
  // A number formatted for display with the user's locale: whole numbers without
  // decimals, fractional numbers with the locale's decimals.
  static CString GetNumberFormatW(LPCWSTR text);
  static CString GetNumberFormatW(int number);
  static CString GetNumberFormatW(float number);

  // Creates the destination's folder and copies the file there, replacing a file that is
  // there (also a read-only one); the copy appears whole or not at all. The path becomes
  // the destination on success.
  bool CopyFileW(LPCWSTR destination, bool useShell);
  bool CopyFilePath(LPCWSTR folder, bool useShell);
  bool CopyFilePathNewSlot(LPCWSTR folder, bool useShell);
  // Moves the file (also across file systems); fails when the new path exists.
  bool Rename(LPCWSTR newPath);
  // Moves the file or folder into the trash; true also for an empty path or a file that
  // does not exist.
  bool DeleteFileW();

  // Creates the folder and its missing parents; true when it exists afterwards.
  bool CreateDirectoryW() const;
  static bool CreateDirForNewFile(LPCWSTR path);
  static bool IsEqualDirPath(LPCWSTR a, LPCWSTR b);
  // A plain prefix test without regard to case (no separator needed after the prefix).
  static bool IsParentDir(LPCWSTR parent, LPCWSTR child);
  // A free place for a file of that name: folder\name, else folder\Slot1\name,
  // folder\Slot2\name, ... (slot folders are created on the way).
  static CString GetNewFilePos(LPCWSTR folder, LPCWSTR name);
  // The text without \ / : * ? " < > | and trimmed.
  static CString CorrectFileName(LPCWSTR text);
  // A file name made from a title: CorrectFileName without the dots and blanks it
  // starts with, so that a stored file is never hidden ("../notes" gives "notes").
  static CString FileNameFromTitle(LPCWSTR title);
  CString CorrectFileName();
  // A free name "tmp....tmp" in the folder the path names (when it is an existing folder)
  // or in the user's temporary folder; the file itself does not exist afterwards.
  CString GetTmpFileName() const;
  static CString GetDocumentTypeName(LPCWSTR path);
  CString GetDocumentTypeName() const;

 protected:
  CString m_path;
};

// The path of a special folder (CSIDL_*); false and an empty buffer (MAX_PATH characters)
// when there is none.
bool mySHGetFolderPath(int csidl, LPWSTR buffer);
CString mySHGetFolderPath(int csidl);
// The folder of the module (the shared library itself when none is given) followed by
// the name; just the folder, with its separator, when the name is empty.
CString MakeAppPath(LPCWSTR name, HINSTANCE module = nullptr);
// The "Data" folder beside the programs, and a file in it.
CString MakeDataPath(LPCWSTR name = nullptr);
// The full path of a file name (relative to folder when given, else to the current
// folder), with "." and ".." resolved; namePart receives the name. The process's current
// folder is left alone.
CString MakeFullPathName(LPCWSTR fileName, LPCWSTR folder = nullptr, CString* namePart = nullptr);
// The folder "My Kelmir" (below "DefaultDataPath" of the application key, else the
// user's profile folder) and a file in it.
CString MakeMyKelmirPath(LPCWSTR name = nullptr);
// Creates a new empty file, exclusively and readable by the user only, in the user's
// temporary folder: "Qel" + a unique part + ".tmp" + suffix, and returns its path.
// Empty when it cannot be created.
CString MakeTempFileName(LPCWSTR suffix = nullptr);
// The network (UNC) form of a path on a mapped network drive; Linux maps none, so every
// path comes back unchanged.
CString GetUNCFromLocalPath(LPCWSTR path);
