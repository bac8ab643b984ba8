// The shell's own objects: the task allocator, shell links (".lnk" files in the
// MS-SHLLINK format, ShellLinkFormat.h) and internet shortcuts (".url" files), each
// loaded and saved through IPersistFile, and the name of a new link in a folder.
//
// The objects are made by CoCreateInstance (platform/com/ComBase.h): the shell's
// classes (CLSID_ShellLink, CLSID_InternetShortcut) join the process's table of
// in-process classes when the library loads.
#pragma once

#include "platform/com/ComBase.h"
#include "platform/com/ComUtil.h"
#include "platform/shell/ShellFolder.h"
#include "platform/win/WinTypes.h"

struct IMalloc : public IUnknown {
  virtual void* Alloc(SIZE_T cb) = 0;
  virtual void* Realloc(void* pv, SIZE_T cb) = 0;
  virtual void Free(void* pv) = 0;
  virtual SIZE_T GetSize(void* pv) = 0;
  virtual int DidAlloc(void* pv) = 0;
  virtual void HeapMinimize() = 0;

 protected:
  ~IMalloc() = default;
};
// The task allocator (the memory of CoTaskMemAlloc).
HRESULT SHGetMalloc(IMalloc** ppMalloc);

struct IPersist : public IUnknown {
  virtual HRESULT GetClassID(CLSID* pClassID) = 0;

 protected:
  ~IPersist() = default;
};

struct IPersistFile : public IPersist {
  virtual HRESULT IsDirty() = 0;
  // Reads the object from a file (either separator); E_FAIL for a file of another kind.
  virtual HRESULT Load(LPCOLESTR fileName, DWORD mode) = 0;
  // Writes the object to the file (null: the current file), replacing it whole; with
  // remember the file becomes the current one.
  virtual HRESULT Save(LPCOLESTR fileName, BOOL remember) = 0;
  virtual HRESULT SaveCompleted(LPCOLESTR fileName) = 0;
  // The current file in task memory; S_FALSE with a null name when there is none.
  virtual HRESULT GetCurFile(LPOLESTR* fileName) = 0;

 protected:
  ~IPersistFile() = default;
};

// GetPath flags and Resolve flags.
#define SLGP_SHORTPATH 0x0001
#define SLGP_UNCPRIORITY 0x0002
#define SLGP_RAWPATH 0x0004
#define SLR_NO_UI 0x0001
#define SLR_UPDATE 0x0004

#ifndef SW_SHOWNORMAL
#define SW_SHOWNORMAL 1
#endif

struct IShellLinkW : public IUnknown {
  // The target path, at most cch - 1 characters; S_FALSE with an empty text when the
  // link has no path (a link to a URL). findData is not filled and may be null.
  virtual HRESULT GetPath(LPWSTR file, int cch, void* findData, DWORD flags) = 0;
  // The target as an item id list (task memory): its path, or its URL.
  virtual HRESULT GetIDList(PIDLIST_ABSOLUTE* ppidl) = 0;
  // Sets the target from an item id list: a path, or a URL.
  virtual HRESULT SetIDList(PCIDLIST_ABSOLUTE pidl) = 0;
  virtual HRESULT GetDescription(LPWSTR name, int cch) = 0;
  virtual HRESULT SetDescription(LPCWSTR name) = 0;
  virtual HRESULT GetWorkingDirectory(LPWSTR dir, int cch) = 0;
  virtual HRESULT SetWorkingDirectory(LPCWSTR dir) = 0;
  virtual HRESULT GetArguments(LPWSTR args, int cch) = 0;
  virtual HRESULT SetArguments(LPCWSTR args) = 0;
  virtual HRESULT GetShowCmd(int* showCmd) = 0;
  virtual HRESULT SetShowCmd(int showCmd) = 0;
  virtual HRESULT GetIconLocation(LPWSTR iconPath, int cch, int* icon) = 0;
  virtual HRESULT SetIconLocation(LPCWSTR iconPath, int icon) = 0;
  // Finds the target: S_OK when the link names one. Links are never searched for or
  // repaired, and no user interface is shown, whatever the flags.
  virtual HRESULT Resolve(HWND owner, DWORD flags) = 0;
  virtual HRESULT SetPath(LPCWSTR file) = 0;

 protected:
  ~IShellLinkW() = default;
};

// An internet shortcut: "[InternetShortcut]" with "URL=" in Windows-1252, and the URL
// in UTF-7 under "[InternetShortcut.W]" when it has characters outside that code page.
// Reading takes the Unicode form when it is there. A file with a UTF-16 or UTF-8
// byte-order mark is read in that encoding.
struct IUniformResourceLocatorW : public IUnknown {
  virtual HRESULT SetURL(LPCWSTR url, DWORD flags) = 0;
  // The URL in task memory; S_FALSE with null when the shortcut has none.
  virtual HRESULT GetURL(LPWSTR* url) = 0;

 protected:
  ~IUniformResourceLocatorW() = default;
};

extern const CLSID CLSID_ShellLink;
extern const CLSID CLSID_InternetShortcut;
extern const IID IID_IMalloc;
extern const IID IID_IPersist;
extern const IID IID_IPersistFile;
extern const IID IID_IShellLinkW;
extern const IID IID_IUniformResourceLocatorW;

typedef _com_ptr_t<IMalloc> IMallocPtr;
typedef _com_ptr_t<IPersistFile> IPersistFilePtr;
typedef _com_ptr_t<IShellLinkW> IShellLinkWPtr;
typedef _com_ptr_t<IUniformResourceLocatorW> IUniformResourceLocatorWPtr;

// SHGetNewLinkInfo flags.
#define SHGNLI_NOUNIQUE 0x0004

// The name of a new link to linkTo in the folder dir: the target's file name followed
// by ".lnk", numbered " (2)", " (3)" ... when that name is taken (not with
// SHGNLI_NOUNIQUE); at most MAX_PATH characters into name. mustCopy is set FALSE.
BOOL SHGetNewLinkInfoW(LPCWSTR linkTo, LPCWSTR dir, LPWSTR name, BOOL* mustCopy, UINT flags);
