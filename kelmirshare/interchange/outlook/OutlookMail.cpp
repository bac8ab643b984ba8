// Outlook mails into e-mail articles, with their attachments: files become document
// articles whose files lie in the theme's data folder, attached messages e-mail
// articles of their own, each related to its e-mail and marked as an attachment.
//
// Safe forms: an attachment's name becomes a file name only as a plain name inside
// the data folder (DocFileNameFromOutside, then the containment check), so a name
// such as "../../.bashrc" cannot place a file elsewhere; attached messages are
// followed at most kMaxDepth levels deep.
#include <fcntl.h>
#include <unistd.h>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/interchange/TextEscape.h"
#include "kelmirshare/interchange/outlook/OutlookWrap.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/PathText.h"

using QelDataMan::MArticleEx;

namespace OutlookWrap {

namespace {

constexpr long kPropAttachmentMark = 64;

// Writes the bytes into a new file; false when it cannot be made.
bool WriteNewFile(const CString& path, const std::string& bytes) {
  const std::string p = kel::ToPosixPath(path);
  if (p.empty()) return false;
  const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = kel::WriteAll(fd, bytes.data(), bytes.size());
  close(fd);
  if (!ok) unlink(p.c_str());
  return ok;
}

}  // namespace

CEmail& CEmail::operator=(IDispatchPtr item) {
  try {
    if (!item) return *this;
    const CString entryId = EntryIdOf(item.GetInterfacePtr());
    wMapi::GetMapiMsg msg(entryId, m_store);
    if (msg.IsNull()) return *this;
    CopyImpl(msg);
    MArticleEx& article = *GetPArt();
    article.PutValue(kPropOutlookLink, entryId);
    Update();
    CopyAttachments(msg);
  } catch (...) {
    LogCaughtError("outlook: taking an e-mail into the theme");
  }
  return *this;
}

void CEmail::Copy(const wMapi::CMapiMsg& msg) { CopyAt(msg, 0); }

void CEmail::CopyAt(const wMapi::CMapiMsg& msg, int depth) {
  try {
    CopyImpl(msg);
    Update();
    CopyAttachmentsAt(msg, depth);
  } catch (...) {
    LogCaughtError("outlook: copying an e-mail into the theme");
  }
}

void CEmail::CopyImpl(const wMapi::CMapiMsg& msg) {
  GetPArt();
  CString subject = msg.GetSubject();
  SetSubject(subject.IsEmpty() ? CString(u"Untitled") : subject);
  CString body = msg.GetBodyHtml();
  if (body.IsEmpty()) body = XmlTags::PlainTextToHtml(msg.GetBody());
  SetBody(body);
  SetSender(msg.GetFrom());
  SetCC(msg.GetCc());
  SetRecipient(msg.GetTo());
  SetReceivedTime(msg.GetDate());
}

void CEmail::CopyAttachments(const wMapi::CMapiMsg& msg) { CopyAttachmentsAt(msg, 0); }

void CEmail::CopyAttachmentsAt(const wMapi::CMapiMsg& msg, int depth) {
  wMapi::CMapiMsgAttach attachments;
  if (!msg.GetAttach(attachments) || attachments.empty()) return;
  MArticleEx& mail = *GetPArt();
  QelDataMan::MManagerEx* man = mail.GetPManEx();
  QelDataMan::CQueryPtr relationsQuery = mail.GetRelations(queryAll);
  QelDataMan::MArticleColPtr related = relationsQuery->GetCollection();
  QelDataMan::MThemeExPtr theme = man->GetCurrentTheme();
  const CString dataDir = theme->GetDataDir();

  for (const wMapi::MsgAttach& a : attachments) {
    if (!a.GetFileName().IsEmpty() && related->Find(a.GetFileName(), fndEqualExactly | fndTitle)->MoveNext())
      continue;  // imported before
    if (a.IsStream()) {
      const CString plain = QelDataMan::DocFileNameFromOutside(a.GetFileName());
      if (plain.IsEmpty()) continue;
      const CString path = CFile::GetNewFilePos(dataDir, plain);
      if (!kel::IsPathInside(dataDir, path) || !WriteNewFile(path, a.data)) continue;
      QelDataMan::MArticleExPtr doc = man->GetArticles(queryDocuments)->New();
      doc->SetTitleUser(a.GetFileName());
      doc->SetLinkUser(path);
      doc->PutValue(kPropAttachmentMark, 1L);
      doc->Update();
      related->Add(*doc);
    } else if (a.IsMessage()) {
      if (depth + 1 > kMaxDepth) continue;
      std::unique_ptr<wMapi::CMapiMsg> inner = msg.CreateMapiMsg(a.message);
      QelDataMan::MArticleExPtr attached = man->GetArticles(queryEmails)->New();
      CEmail sub(attached.get(), nullptr);
      sub.CopyAt(*inner, depth + 1);
      attached->PutValue(kPropAttachmentMark, 1L);
      attached->Update();
      related->Add(*attached);
    }
  }
}

}  // namespace OutlookWrap
