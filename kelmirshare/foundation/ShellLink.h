// Shell links: a ".lnk" file in a folder that points at a target path. Links are
// written in the shell link format (MS-SHLLINK) through the shell's link object.
#pragma once

#include "platform/shell/ShellObjects.h"
#include "platform/text/CString.h"

class CShellLink {
 public:
  // Creates the shell's link object; the object is missing when that fails.
  CShellLink();
  CShellLink(const CShellLink&) = delete;
  CShellLink& operator=(const CShellLink&) = delete;
  ~CShellLink() = default;

  // Writes a link to target into folder, under the name the shell chooses for a new
  // link to it (the target's name and ".lnk", numbered when taken), with the
  // description (null: none). False when the link object is missing, the name falls
  // outside the folder or the link cannot be saved.
  bool CreateLink(LPCWSTR target, LPCWSTR folder, LPCWSTR description);

 private:
  IShellLinkWPtr m_link;
};
