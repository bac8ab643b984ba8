// Whether a file on disk is already the document of an article (the Explorer
// extension and the Office add-in mark such files), and the removal of the local
// copies of shared documents when the client ends, for themes whose setting asks for
// it. The removal deletes files only inside the theme's own data folder: a document
// linked to a file elsewhere is the user's own file and stays.
#pragma once

#include <vector>

#include "kelmirshare/services/ProgressThread.h"
#include "platform/text/CString.h"

namespace QelDataMan {
class MArticleEx;
class MManagerEx;
}

namespace Quandel {
// Bits of IsDocumentInKelmir; each one set must hold.
enum IsDocumentInKelmirType : long {
  idkAny = 0,
  idkWritable = 1,     // the user may write the document
  idkPublished = 2,    // published or on hold
  idkPrivateType = 4,  // sharing type private
};
}  // namespace Quandel

namespace DocumentInKelmir {

// The theme of the first document whose file is the path and that passes the mode's
// bits; 0 when there is none or on any error.
long IsDocumentInKelmir(QelDataMan::MManagerEx& man, const CString& path, Quandel::IsDocumentInKelmirType mode);
// Whether the user's role in the document's theme may write the document.
bool IsWritableForUser(QelDataMan::MManagerEx& man, const QelDataMan::MArticleEx& doc);
// The themes of every document whose file is the path, in the order found.
std::vector<long> FindDocumentThemes(QelDataMan::MManagerEx& man, const CString& path);

}  // namespace DocumentInKelmir

namespace DeleteDocAtShutDown {

// Adds the manager's current theme (once) when it is shared and "Initial"/
// "DeleteDocsAtShutDown" or the theme's setting 75 asks for the clean-up.
void AddTheme(QelDataMan::MManagerEx& man, long themeId);
// The themes waiting for the clean-up.
std::vector<long> GetThemes();
void ClearThemes();
// Runs the clean-up behind the progress window; the messages collected are shown in
// one information box and returned (one a line).
CString Execute();

// The clean-up of one theme on the front end (logged in there); its messages. The
// progress thread, when given, is asked whether to stop and shows the theme in its
// title (string 2297) and each document's title as its text.
void CleanTheme(CVyxManLight& light, long themeId, std::vector<CString>& messages, CProgressThread* progress);

}  // namespace DeleteDocAtShutDown
