// The once-a-day look for a newer version on the update site, and the check of an
// account's user name and password with the theme server.
//
// The version description is a small XML document (at most 4096 bytes, Windows-1252)
// whose document element holds "data", then "struct", then one element per member:
// the member's key is its attribute "name" or, in the older form, the text of its
// child "name"; its value is the text of its child "string". The answer is read to
// its end (or 4096 bytes). A newer build is offered with a question; on Yes the
// update program of the program folder is started with both versions. Outdated
// online-support
// modules (kept in the per-user module folder) are deleted so that their next use
// fetches them again; no other file is ever deleted.
#pragma once

#include "platform/text/CString.h"
#include "platform/win/WinTypes.h"

namespace KelmirSharedStaff {

// This program's version, the project's one (the package carries it too): major,
// minor and build, its third part. The check compares the offer with it and hands it
// to the update program as "%d.%02d.%d".
struct CProgramVersion {
  long major = 0;
  long minor = 0;
  long build = 0;
};
CProgramVersion GetProgramVersion();

// What a version description offers; -1 for every value it does not give.
struct CVersionOffer {
  long major = -1;
  long minor = -1;
  long build = -1;
  long helpVersion = -1;
  long modules[3] = {-1, -1, -1};  // NetViewer, NVone2meetMod, NVone2meetPart as module version numbers
};

// Reads a version description; reading stops at the first error, keeping what was read.
CVersionOffer ReadVersionDescription(const CString& xml);
// The description's address: "Options"/"VerXmlHttpPath", else "InstHttpPath" (with a
// "/" added when it ends in neither "/" nor "\") followed by "kelmir.xml".
CString GetVersionDescriptionUrl();
// Whether the automatic check is due: switched on, past the first start, online, and
// no check stored or the stored one on an earlier calendar day.
bool IsNewVerCheckDue();
// Runs CheckNewVer when the check is due.
void CheckNewVerbyTimeOut(HWND owner);
// Looks for a newer version now; false when the update site could not be reached or
// gave no answer (the caller that the user asked tells it).
bool CheckNewVer(HWND owner);

// The update program to copy and start: the program folder's "KelmirUpdate" unless a
// test named another file (an empty path restores it).
void SetUpdateProgramPath(const CString& path);

}  // namespace KelmirSharedStaff

// Checks the account with the default theme server, showing a wait box meanwhile;
// false (after telling the user why) when the server refuses it.
bool CheckOnlineUserPW(const char16_t* user, const char16_t* password, HWND owner, bool flag);
