// The targets of the shell's shortcut files: internet shortcuts (".url"), shell links
// (".lnk") and channel shortcuts, and the one rule by which such a target is opened.
#pragma once

#include "platform/com/ComUtil.h"
#include "platform/shell/ShellFolder.h"
#include "platform/shell/ShellObjects.h"
#include "platform/text/CString.h"

class CUrlTool {
 public:
  // Takes the shell's task allocator; a failure throws the COM error.
  CUrlTool();
  CUrlTool(const CUrlTool&) = delete;
  CUrlTool& operator=(const CUrlTool&) = delete;
  virtual ~CUrlTool() = default;

  // The URL of an internet shortcut file: only for a path whose extension is ".url"
  // (without regard to case); true when a URL was found.
  bool ResolveInternetShortcut(LPCWSTR path, CString& url);
  // The raw target path of a shell link file (at most 259 characters); true when the
  // link names one.
  bool ResolveLink(LPCWSTR path, CString& target);
  // The target of a channel shortcut entry of a folder: the display name of the link's
  // target item list; false only when the folder cannot give the entry as a link.
  static bool ResolveChannel(IShellFolder* folder, PCUITEMID_CHILD item, CString& url);
  // The text of a wide, offset or narrow STRRET (a wide one is freed); empty for any
  // other kind.
  static CString StrRetToStrW(STRRET& str, LPCITEMIDLIST pidl);

  // Opens a target read from a shortcut: http, https and mailto URLs; a file (a file
  // URL or a path) only when fileFolder is given and the file lies inside it. False for
  // anything else and when the opener cannot be started.
  static bool OpenShortcutTarget(const CString& target, LPCWSTR fileFolder = nullptr);

 protected:
  IMallocPtr m_malloc;
};
