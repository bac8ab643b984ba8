// The local help: topics of the help pages for a view or command id and for a dialog
// id, shown in the user's browser, and the installation of the help by the update
// program when it is missing.
//
// The help is a folder of HTML pages with its default page "index.html"; a topic is a
// page of it, with an anchor after '#'. The pages the update program installed lie in
// the user's data folder ("Kelmir/KelmirHelp" of the freedesktop data home) and come
// first; else the pages of the program folder's "KelmirHelp" serve. It is present when
// the registry value "KelmirHelpVer" of section "Initial" (written by its installer)
// is not empty and the default page exists.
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
// Starts the update program of the program folder with "-KelmirHelp" and returns at
// once; false when it is not there or cannot be started.
bool Install(HWND parent);
// Shows the topic of a view or command id. When the help is missing: false without
// offerInstall; with it, question 2243, and on Yes the installation (the answer is
// whether it started).
bool ShowLocalKelmirHelp(HWND parent, UINT id, bool offerInstall);
// The same with the dialog topics, always offering installation.
bool ShowLocalKelmirHelpDlg(HWND parent, UINT dialogId);

// The topic of an id ("page.html#anchor"), or null when the table has none.
LPCWSTR FindViewTopic(UINT id);
LPCWSTR FindDialogTopic(UINT id);

}  // namespace KelmirHelp
