/*
 * Moves the values of the option pages between plain structs and their stores: the application
 * settings, the task periods and the stored account. Load fills a struct, and Save writes it back
 * without calling Check, so a caller has to run Check first where a page has one. Placeholder
 * texts stand for an unchanged password and for a proxy that is not set, and Save handles both
 * specially.
 */
#include "kelmirshare/services/OptionsSheet.h"

#include <cstdlib>

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "kelmirshare/services/NewVerCheck.h"
#include "kelmirshare/services/QuandelClient.h"
#include "kelmirshare/sync/SyncSession.h"

namespace OptionsSheet {

namespace {

const char16_t kOptions[] = u"Options";
const char16_t kInitial[] = u"Initial";
constexpr long kOutlookSyncTask = 10;
constexpr long kOutlookSyncRun = 10000;
constexpr int kErrRelayMissing = 1527;

// 0, 1, or 2 for any other stored value.
int ThreeWay(long value) { return value == 0 || value == 1 ? static_cast<int>(value) : 2; }

}  // namespace

// ---- account

CAccountValues CAccountValues::Load() { return {ReadAppString(kInitial, u"UserID"), CString(kPasswordPlaceholder)}; }

// Once emptied, the password no longer equals the placeholder, so Check asks the server and Save
// writes the account. A password already typed is kept.
void CAccountValues::OnUserIdChanged() {
  if (password == kPasswordPlaceholder) password.Empty();
}

bool CAccountValues::Check(HWND page) const {
  if (password == kPasswordPlaceholder) return true;
  return CheckOnlineUserPW(userId, password, page, false);
}

void CAccountValues::Save() const {
  // Without this test the digest of the placeholder text would replace the stored one. It also
  // means a changed user name is stored only after OnUserIdChanged has emptied the placeholder.
  if (password == kPasswordPlaceholder) return;
  QelDataMan::SetStoredAccount(userId, PasswordToString(password));
}

CString AccountEditUrl(const CString& serverAddress) {
  CString url = serverAddress;
  // The four-letter test also matches https, so an address that brings its own scheme keeps it;
  // the UseSSL option decides only for the others.
  if (url.Left(4).CompareNoCase(u"http") != 0)
    url = CString(ReadAppLong(kOptions, u"UseSSL", 1) != 0 ? u"https" : u"http") + u"://" + url;
  return url + u"/kelmir/themes?dia=editaccount1&auth=x";
}

// ---- connection

CConnectionValues CConnectionValues::Load() {
  CConnectionValues v;
  v.useKeProxy = ReadAppLong(kOptions, u"UseKeProxy", 0) != 0;
  v.keProxy = ReadAppString(kOptions, u"KeProxy");
  v.syncDbInstance = MRegSetting::SyncDBInstance();
  // One number holds two settings: its size is the interval in minutes, its sign tells whether the
  // sync is on. The default -60 loads as 1 hour, off; 180 loads as 3 hours, on.
  const long minutes = GetTaskPeriod(kOutlookSyncTask, -60);
  v.hours = std::labs(minutes) / 60;
  v.outlookSync = minutes > 0;
  v.runOutlookSync = GetTaskPeriod(kOutlookSyncRun, 0) != 0;
  return v;
}

bool CConnectionValues::Check(bool tell) const {
  if (!useKeProxy) return true;
  // Trimming a copy makes a relay of blanks count as missing while the member keeps the text as
  // entered.
  CString relay = keProxy;
  relay.TrimLeft();
  if (!relay.IsEmpty()) return true;
  if (tell) ShowError(kErrRelayMissing);
  return false;
}

void CConnectionValues::Save() const {
  WriteAppLong(kOptions, u"UseKeProxy", useKeProxy ? 1 : 0);
  WriteAppString(kOptions, u"SyncDbInstance", syncDbInstance);
  WriteAppString(kOptions, u"KeProxy", keProxy);
  // The hours survive switching the sync off: 3 hours are stored as -180, which Load turns back
  // into 3 and off.
  const long minutes = hours * (outlookSync ? 1 : -1) * 60;
  SetTaskPeriod(kOutlookSyncTask, minutes);
  SetTaskPeriod(kOutlookSyncRun, runOutlookSync ? 1 : 0);
  // The interval is handed over as a fraction of a day: 180 minutes give 0.125. The divisor must
  // stay a floating-point number, or whole-number division would make intervals under a day 0.
  if (minutes > 0)
    Quandel::AGAddTask(Quandel::ttSyncOutl, -1, minutes / 1440.0, static_cast<Quandel::TaskPriority>(5));
  else
    Quandel::AGRemoveTask(Quandel::ttSyncOutl, -1, -1);
}

// ---- HTTP

CHttpValues CHttpValues::Load() {
  CHttpValues v;
  v.useSSL = ReadAppLong(kOptions, u"UseSSL", 1) != 0;
  v.autoHangup = ReadAppLong(kOptions, u"AutoHangup", 0) != 0;
  // A stored value outside 0 to 2, such as 7 or -1, becomes 2; Save applies the same mapping
  // before writing.
  v.proxyType = ThreeWay(ReadAppLong(kInitial, u"HTTPProxyType", 0));
  v.proxy = GetHTTPProxy();
  if (v.proxy.IsEmpty()) v.proxy = kProxyPlaceholder;
  v.newConnection = ThreeWay(ReadAppLong(kInitial, u"HTTPNewConnection", 0));
  return v;
}

void CHttpValues::Save() const {
  WriteAppLong(kOptions, u"UseSSL", useSSL ? 1 : 0);
  WriteAppLong(kOptions, u"AutoHangup", autoHangup ? 1 : 0);
  WriteAppLong(kInitial, u"HTTPProxyType", ThreeWay(proxyType));
  // Turns the placeholder that Load put in for an empty proxy back into an empty string, so that
  // loading and saving unchanged does not store it as a real proxy.
  SetHTTPProxy(proxy.CompareNoCase(kProxyPlaceholder) == 0 ? CString() : proxy);
  WriteAppLong(kInitial, u"HTTPNewConnection", ThreeWay(newConnection));
}

// ---- documents

CDocumentsValues CDocumentsValues::Load() {
  // The values are matched to the fields by position, so their order must follow the declaration
  // in the struct.
  return {ReadAppLong(kInitial, u"DeleteDocsAtShutDown", 0) != 0,
          ReadAppLong(kInitial, u"AllowEditWithoutOriginal", 0) != 0};
}

void CDocumentsValues::Save() const {
  WriteAppLong(kInitial, u"DeleteDocsAtShutDown", deleteDocsAtShutDown ? 1 : 0);
  WriteAppLong(kInitial, u"AllowEditWithoutOriginal", allowEditWithoutOriginal ? 1 : 0);
}

}  // namespace OptionsSheet
