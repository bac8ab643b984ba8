// The values of the program options sheet, page by page: how each page loads, checks
// and stores them. The sheet itself (four property pages over these values) belongs
// to the window layer; until it exists, ShowKelmirOptns describes nothing and these
// models are what the pages will be built on.
//
// The account password never reaches the registry: its digest goes to the credential
// store with the account (SetStoredAccount), as the sync engine keeps it.
#pragma once

#include "platform/text/CString.h"
#include "platform/win/WinTypes.h"

namespace QelDataMan {
class MManagerEx;
}

namespace OptionsSheet {

// What the password box shows while the stored password is unchanged.
inline constexpr char16_t kPasswordPlaceholder[] = u"????";

// Account page (dialog 311): "UserID" and the account's password digest.
struct CAccountValues {
  CString userId;    // control 1034
  CString password;  // control 1035: the placeholder or a new password

  static CAccountValues Load();
  // A changed user name needs the password again: the placeholder is emptied.
  void OnUserIdChanged();
  // Valid with the placeholder; otherwise the account is checked with the server.
  bool Check(HWND page) const;
  // Stores nothing while the placeholder shows; else the user name trimmed and in
  // lower case, and the new password's digest.
  void Save() const;
};

// The address of the account's web page on the default server.
CString AccountEditUrl(const CString& serverAddress);

// Connection page (dialog 312).
struct CConnectionValues {
  bool useKeProxy = false;     // 1150
  CString keProxy;             // 1167
  CString syncDbInstance;      // 1168
  long hours = 1;              // 1187 (1 to 24)
  bool outlookSync = false;    // 1152
  bool runOutlookSync = false; // 1153

  static CConnectionValues Load();
  // The relay address must be given when the relay is used (error 1527 otherwise).
  bool Check(bool tell = true) const;
  // Stores the values; schedules the Outlook appointment sync (task type 10) for all
  // themes when it is on, else removes it.
  void Save() const;
};

// HTTP page (dialog 1078).
struct CHttpValues {
  static constexpr char16_t kProxyPlaceholder[] = u"proxy:8080";
  bool useSSL = true;      // 1148
  bool autoHangup = false; // 1153
  int proxyType = 0;       // 0: 1296 system, 1: 1297 this proxy, 2: 1298 direct
  CString proxy;           // 1021
  int newConnection = 0;   // 0: 1294, 1: 1293, 2: 1295

  static CHttpValues Load();
  void Save() const;
  bool IsProxyEnabled() const { return proxyType == 1; }
  bool IsReuseEnabled() const { return proxyType != 2; }
};

// Documents page (dialog 314).
struct CDocumentsValues {
  bool deleteDocsAtShutDown = false;     // 1412
  bool allowEditWithoutOriginal = false; // 1413

  static CDocumentsValues Load();
  void Save() const;
};

}  // namespace OptionsSheet
