// The shell's name space over the file system: item id lists, the desktop folder and
// folder objects (IShellFolder) that list, bind and name the entries of a folder, and
// the special folders of the user.
//
// The desktop is the root folder "/"; an absolute item id list names a path from it,
// one item per path component. An item is either a file-system entry (its name) or a
// URL (the target of an internet or channel shortcut). Names in items are single path
// components: an item holding a separator, "." or ".." is refused, so a folder binds
// and names only its own entries.
//
// Lists are handed out in task memory (CoTaskMemAlloc, the shell allocator's memory)
// and freed with ILFree or the allocator.
#pragma once

#include <string>

#include "platform/com/ComBase.h"
#include "platform/com/ComUtil.h"
#include "platform/win/WinTypes.h"

#pragma pack(push, 1)
struct SHITEMID {
  USHORT cb;  // size of the item including cb; 0 ends a list
  BYTE abID[1];
};
struct ITEMIDLIST {
  SHITEMID mkid;
};
#pragma pack(pop)
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;
typedef ITEMIDLIST* PIDLIST_ABSOLUTE;
typedef const ITEMIDLIST* PCIDLIST_ABSOLUTE;
typedef ITEMIDLIST* PITEMID_CHILD;
typedef const ITEMIDLIST* PCUITEMID_CHILD;
typedef const ITEMIDLIST* PCUIDLIST_RELATIVE;

// Sizes of item id lists (with the terminating zero), copying, joining and freeing.
UINT ILGetSize(LPCITEMIDLIST pidl);
LPITEMIDLIST ILClone(LPCITEMIDLIST pidl);
LPITEMIDLIST ILCombine(LPCITEMIDLIST first, LPCITEMIDLIST second);
void ILFree(LPITEMIDLIST pidl);
BOOL ILIsEmpty(LPCITEMIDLIST pidl);

// Display names as the shell hands them out.
#define STRRET_WSTR 0x0000
#define STRRET_OFFSET 0x0001
#define STRRET_CSTR 0x0002
struct STRRET {
  UINT uType;
  union {
    LPWSTR pOleStr;  // task memory
    UINT uOffset;    // of an ANSI text inside the item id list
    char cStr[MAX_PATH];
  };
};

// GetDisplayNameOf flags.
#define SHGDN_NORMAL 0x0000
#define SHGDN_INFOLDER 0x0001
#define SHGDN_FOREDITING 0x1000
#define SHGDN_FORADDRESSBAR 0x4000
#define SHGDN_FORPARSING 0x8000

// EnumObjects flags.
#define SHCONTF_FOLDERS 0x0020
#define SHCONTF_NONFOLDERS 0x0040
#define SHCONTF_INCLUDEHIDDEN 0x0080

// Attributes (SHGetFileInfo's SHGFI_ATTRIBUTES).
#define SFGAO_LINK 0x00010000u
#define SFGAO_READONLY 0x00040000u
#define SFGAO_FILESYSTEM 0x40000000u
#define SFGAO_FOLDER 0x20000000u

// Special folders.
#define CSIDL_DESKTOP 0x0000
#ifndef CSIDL_PERSONAL
#define CSIDL_PERSONAL 0x0005
#endif
#define CSIDL_FAVORITES 0x0006
#define CSIDL_TEMPLATES 0x0015
#define CSIDL_WINDOWS 0x0024

struct IBindCtx;

struct IEnumIDList : public IUnknown {
  // Up to celt items (relative lists of one item, task memory); S_FALSE when fewer
  // than asked for were left.
  virtual HRESULT Next(ULONG celt, LPITEMIDLIST* rgelt, ULONG* pceltFetched) = 0;
  virtual HRESULT Skip(ULONG celt) = 0;
  virtual HRESULT Reset() = 0;

 protected:
  ~IEnumIDList() = default;
};

struct IShellFolder : public IUnknown {
  // The entries of the folder, folders and others as the flags ask, sorted by name;
  // names starting with '.' and the folder's settings file "desktop.ini" are hidden
  // entries, listed only with SHCONTF_INCLUDEHIDDEN.
  virtual HRESULT EnumObjects(HWND owner, DWORD flags, IEnumIDList** ppenum) = 0;
  // The folder that a relative list names below this one (IID_IShellFolder only).
  virtual HRESULT BindToObject(PCUIDLIST_RELATIVE pidl, IBindCtx* pbc, REFIID riid, void** ppv) = 0;
  // SHGDN_FORPARSING: the full path (a URL item: the URL); otherwise the name of the
  // last item as it is shown: without the extension for shortcut files (".lnk",
  // ".url"), whose extension is never shown.
  virtual HRESULT GetDisplayNameOf(PCUIDLIST_RELATIVE pidl, DWORD flags, STRRET* name) = 0;
  // IID_IShellLinkW for one item: a shell link file loaded, or a channel shortcut
  // folder as a link to its channel's URL. E_NOINTERFACE for other entries.
  virtual HRESULT GetUIObjectOf(HWND owner, UINT cidl, PCUITEMID_CHILD* apidl, REFIID riid, UINT* rgfReserved,
                                void** ppv) = 0;

 protected:
  ~IShellFolder() = default;
};

extern const IID IID_IShellFolder;
extern const IID IID_IEnumIDList;
typedef _com_ptr_t<IShellFolder> IShellFolderPtr;
typedef _com_ptr_t<IEnumIDList> IEnumIDListPtr;

HRESULT SHGetDesktopFolder(IShellFolder** ppshf);
// The absolute item id list of a special folder. The folder need not exist; binding
// to a missing one fails.
HRESULT SHGetSpecialFolderLocation(HWND owner, int csidl, PIDLIST_ABSOLUTE* ppidl);

namespace kel::shell {

// The user's special folders (POSIX paths). The documents, favorites and templates
// folders are the values "Personal", "Favorites" and "Templates" of
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders
// when they are set (either separator), else UserDataFolder()/Documents,
// UserDataFolder()/Favorites and UserDataFolder()/Templates. The Windows folder is DataHomeFolder() (its "ShellNew"
// subfolder holds the templates of the machine). The desktop is "/". "" for others.
std::string SpecialFolderPath(int csidl);

// Item id lists from a POSIX path (absolute, from the desktop) and of a URL (one item).
LPITEMIDLIST PidlFromPath(const std::string& posixPath);
LPITEMIDLIST PidlFromUrl(std::u16string_view url);

// The URL of a channel shortcut: a folder whose "desktop.ini" holds CDFURL in its
// [Channel] section. False for anything else.
bool ReadChannelShortcut(const std::string& folderPath, std::u16string* url);

}  // namespace kel::shell

namespace kel::shell {
// What an absolute item id list names: a path (POSIX) or a URL. False for a list
// that is malformed or holds an invalid name.
bool DescribePidl(LPCITEMIDLIST pidl, std::string* posixPath, std::u16string* url);
}  // namespace kel::shell
