// The browser favorites of the user: a folder of internet shortcuts (".url"), shell
// links and subfolders, walked through the shell's folder objects. The favorites
// folder is the shell's special folder CSIDL_FAVORITES (UserDataFolder()/Favorites,
// or the "Favorites" value of the user's shell folders in the registry).
//
// The importer of favorites walks it like this: Init gives the favorites folder;
// EnumObjects of a folder gives its entries (SHCONTF_FOLDERS | SHCONTF_NONFOLDERS);
// for each, GetName is its title, IsFolder tells folders from shortcuts, BindFolder
// opens a subfolder to walk, GetURL gives a shortcut's URL or target path. Entries that
// lie outside the favorites folder (through a symbolic link) are neither folders nor
// shortcuts and bind to nothing.
#pragma once

#include "kelmirshare/foundation/UrlTool.h"
#include "platform/text/CString.h"

class CIEFavorites : public CUrlTool {
 public:
  CIEFavorites() = default;
  CIEFavorites(const CIEFavorites&) = delete;
  CIEFavorites& operator=(const CIEFavorites&) = delete;
  ~CIEFavorites() override;

  // Opens the favorites folder (bound through the desktop folder) and returns it; the
  // object keeps it. Failures throw the COM error.
  IShellFolder* Init();
  // The favorites folder's path once Init succeeded.
  const CString& GetFolderPath() const { return m_folderPath; }

  // The default value (at most 256 characters) of a key under HKEY_CLASSES_ROOT, else
  // the fallback.
  static CString InitShortCutName(LPCWSTR classKey, LPCWSTR fallback);
  // Whether a type name is the internet-shortcut or the channel-shortcut type name
  // (without regard to case).
  static bool IsIntShortCutTag(LPCWSTR typeName);
  static bool IsChanShortcutTag(LPCWSTR typeName);

  // The entry's name as it is shown, and its full file path.
  static CString GetName(IShellFolder* folder, PCUITEMID_CHILD item);
  static CString GetFileName(IShellFolder* folder, PCUITEMID_CHILD item);

  // Writes the entry's type name; true for a folder that is not a channel shortcut.
  bool IsFolder(IShellFolder* folder, PCUITEMID_CHILD item, CString& typeName);
  // The URL of a channel or internet shortcut, the target path of any other entry;
  // empty when there is none.
  CString GetURL(IShellFolder* folder, PCUITEMID_CHILD item, const CString& typeName);
  // The subfolder an entry names, or null when it cannot be bound.
  IShellFolderPtr BindFolder(IShellFolder* folder, PCUITEMID_CHILD item);

  // The shell's type names of internet and channel shortcuts: the default values of
  // the class keys "InternetShortcut" and "ChannelShortcut", else "Internet Shortcut"
  // and "Channel Shortcut". Set once when the library is loaded.
  static CString m_IntShortCutTag;
  static CString m_ChanShortcutTag;

 protected:
  // Whether an entry lies inside the favorites folder.
  bool IsInside(IShellFolder* folder, PCUITEMID_CHILD item, CString* path);

  PIDLIST_ABSOLUTE m_pidlFavorites = nullptr;
  IShellFolderPtr m_folder;
  CString m_folderPath;
};
