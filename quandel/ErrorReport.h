// The error report for support: one report file (Versions, Logs, the settings export,
// the error description, the theme's sync traces, the database, a picture of the
// screen), zipped and mailed to the support address. Four kinds: the plain report, one
// with a description, one with a theme's sync traces, and one that adds the database.
//
// The settings export never carries secrets: the account's password digest
// ("Serial"), every value whose name speaks of a password, a secret or a credential,
// and the user part of a proxy address ("user:password@host:port" keeps
// "host:port") are left out. The report is mailed to the maker, so nothing in it may
// let the reader sign in as the user.
#pragma once

#include <functional>
#include <string>

#include "platform/text/CString.h"

struct CMapiSendMailApp;
namespace QelDataMan {
class MThemeEx;
}

namespace errreport {
// The text of a REGEDIT4 export with the secret values taken out (see above).
std::string RedactSettingsExport(const std::string& exported);
// Exports the user's settings key without secrets into the file; false when the key
// cannot be exported or the file cannot be written.
bool ExportUserSettings(const CString& path);
// Zips the file into "<file>.zip" (one deflated entry named after the file); the
// archive's path, or empty when it could not be made whole.
CString ZipFile(const CString& path);
// How the finished mail leaves; tests put a recorder here (null: CMapiSendMailApp::Send).
void SetMailer(std::function<bool(const CMapiSendMailApp& mail, const CString& name)> mailer);
// Sends a mail to support the way the reports go (through the mailer when one is set).
bool MailToSupport(const CMapiSendMailApp& mail, const CString& name);
// The support address ("Options"/"SupportMail").
CString SupportAddress();
}  // namespace errreport

void SendErrorReport();
void SendErrorReport(const CString& description);
void SendSyncErrorReport(const CString& description, QelDataMan::MThemeEx& theme);
void SendThemeInfoReport(QelDataMan::MThemeEx& theme);
