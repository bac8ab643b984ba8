// The local help: topics of the help pages for a view or command id and for a dialog
// id, shown in the user's browser, and the installation of the help by the update
// program when it is missing.
//
// The help is a folder of HTML pages with its default page "index.html" and its help
// version in "helpversion.txt"; a topic is a page of it, with an anchor after '#',
// shown in the help window. The program ships its own copy in the program folder's
// "KelmirHelp"; installing the help copies it into the user's data folder
// ("Kelmir/KelmirHelp" of the freedesktop data home), whose pages then come first.
// Without a copy of its own the update program fetches the help from the update site.
// It is present when the registry value "KelmirHelpVer" of section "Initial" (written
// by its installer) is not empty and the default page exists.
#pragma once

#include "platform/text/CString.h"
#include "platform/win/WinTypes.h"

namespace KelmirHelp {

// The help folder: the user's installed help when it holds its default page, else the
// program folder's "KelmirHelp".
CString GetKelmirHelpFile();
// "Initial"/"KelmirHelpVer", empty when absent.
CString GetKelmirHelpVer();
bool IsLocalKelmirHelpPresent();
// Whether the local help is present or the program's own copy can install it.
bool IsLocalKelmirHelpAvailable();
// The help version of the program's own copy, empty without one (no default page or
// no version).
CString GetShippedHelpVer();
// Installs the program's own copy of the help and records its version (false, and
// the user told, when it cannot be copied); without a copy, InstallFromSite.
bool Install(HWND parent);
// Starts the update program of the program folder with "-KelmirHelp", which fetches
// the help from the update site, and returns at once; false when it is not there or
// cannot be started.
bool InstallFromSite(HWND parent);
// Installs the help (Install) and, once it is present, shows its default page.
bool InstallAndShow(HWND parent);
// Shows the topic of a view or command id (0: the default page). When the help is missing: false without
// offerInstall; with it, question 2243, and on Yes the installation (the answer is
// whether it started).
bool ShowLocalKelmirHelp(HWND parent, UINT id, bool offerInstall);
// The same with the dialog topics, always offering installation.
bool ShowLocalKelmirHelpDlg(HWND parent, UINT dialogId);

// The program's own copy: the program folder's "KelmirHelp" unless a test named another
// folder (an empty path restores it).
void SetShippedHelpFolder(const CString& folder);

// The topic of an id ("page.html#anchor"), or null when the table has none.
LPCWSTR FindViewTopic(UINT id);
LPCWSTR FindDialogTopic(UINT id);

}  // namespace KelmirHelp
