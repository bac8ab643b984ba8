// Document transfer: the description of a document (entity 14) and its content in
// chunks of 262144 bytes, each known by its MD5 digest.
//
// Upload: a file of up to 64 MiB is read once into memory; its digests are made of
// those bytes and its chunks sent from them, so what travels is what was digested. A
// larger file is read once per chunk and each chunk digested again (the lock on it is
// advisory here, so a second read could see other bytes than the digest was made of).
// A chunk the server holds already is not sent; when the file changed while it was
// read or during the upload the row stays dirty.
//
// Download: the chunks go into a temporary file in the document's folder (checked and
// written on a worker thread while the next one is read); each chunk's size, digest
// and place in the ordered list are checked, and the whole file's size and digest at
// the end; only then does it take the document's name. Anything else counts a failed
// download and leaves no partial file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/SmartCopy.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/foundation/Base64.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/sync/SyncError.h"
#include "kelmirshare/sync/SyncRows.h"
#include "kelmirshare/sync/SyncSession.h"
#include "kelmirshare/sync/SyncText.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "platform/paths/PathText.h"
#include "platform/text/Codec.h"

namespace QelDataMan {

namespace {

constexpr long long kChunk = CMD5::kChunkSize;
// Files up to this size are read into memory once for their upload.
constexpr long long kUploadInMemory = 64LL * 1024 * 1024;
constexpr long kPropDownloadFailures = 0x1001F;
// The role of another member whose version waits on the server while this user
// holds the master location.
constexpr long kPropWaitingVersionRole = 0x10023;
constexpr long kPropDownloaded = 0x10017;
constexpr int kStrWaitingVersionNotice = 12523;  // title and text of the notice
constexpr short kRelationAttached = 2;
constexpr long kPermReadReference = prmRead | prmReference;

// A document row whose travelling name the sync may set.
class SyncDocRecord : public MDocInfoRecord {
 public:
  // The virtual base takes the manager here, in the most derived class.
  explicit SyncDocRecord(const MManager* man) : MPManHandler(man), MDocInfoRecord(man) {}
  using MDocInfoBase::ProcessPathDuringSync;
};

bool ReadExactly(int fd, char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReadAllAt(int fd, char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, buffer + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The file is still the one of that status: no write changed its size, its dates or
// its place since.
bool Unchanged(int fd, const struct stat& before) {
  struct stat now{};
  return fstat(fd, &now) == 0 && now.st_ino == before.st_ino && now.st_size == before.st_size &&
         now.st_mtim.tv_sec == before.st_mtim.tv_sec && now.st_mtim.tv_nsec == before.st_mtim.tv_nsec &&
         now.st_ctim.tv_sec == before.st_ctim.tv_sec && now.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
}

// The open file holds exactly these bytes (read again and compared).
bool HoldsExactly(int fd, const char* content, size_t size) {
  struct stat st{};
  if (fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(size)) return false;
  std::vector<char> block(65536);
  for (size_t at = 0; at < size; at += block.size()) {
    const size_t n = std::min(block.size(), size - at);
    size_t got = 0;
    while (got < n) {
      const ssize_t r = pread(fd, block.data() + got, n - got, static_cast<off_t>(at + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    if (std::memcmp(block.data(), content + at, n) != 0) return false;
  }
  return true;
}

CString DigestLetters(const void* data, size_t size) {
  unsigned char digest[16];
  md5(data, size, digest);
  return BinaryToString(digest, 16);
}

void LettersToBytes(const CString& letters, BYTE* out) {
  std::memset(out, 0, 16);
  StringToBinary(kel::Utf16ToAnsi(letters.GetString()).c_str(), out, 16);
}

}  // namespace

// ---- Upload ----------------------------------------------------------------------------------

bool MSyncSession::WriteDocument(const MModInfoBinder& row) {
  if (m_cancel) return false;
  const MManager* man = m_man.GetPMan();
  SyncDocRecord doc(man);
  if (!doc.Read(row.ModEntID)) return false;
  const CString path = doc.GetDocLink();
  if (path.IsEmpty()) return false;
  const std::string posix = kel::ToPosixPath(path);
  const int fd = open(posix.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    CString text;
    if (errno == ENOENT) {
      text.Format(12520u, path.GetString());
      Notify(syncShowWarning, text, -12520);
    } else {
      text.Format(12511u, path.GetString(), CString(std::strerror(errno)).GetString());
      Notify(syncShowWarning, text, -12511);
    }
    return false;
  }
  struct CloseFile {
    int fd;
    ~CloseFile() { close(fd); }
  } closeFile{fd};
  if (!CheckUploadConflict(row, doc) || m_cancel) return false;
  const long inform = WaitingVersionRole(row.ModEntID, doc);
  // The identity of the file as it is now: date, digest, chunk digests, size.
  struct stat status{};
  if (fstat(fd, &status) != 0) throw MSyncError(12510L, path.GetString(), std::strerror(errno));
  // The file's bytes as read once (not cleared first: every byte is read over).
  std::unique_ptr<char[]> content;
  size_t contentSize = 0;
  const bool inMemory = S_ISREG(status.st_mode) && status.st_size <= kUploadInMemory;
  if (inMemory) {
    contentSize = static_cast<size_t>(status.st_size);
    content = std::make_unique_for_overwrite<char[]>(contentSize);
    if (!ReadAllAt(fd, content.get(), contentSize))
      throw MSyncError(12510L, path.GetString(), std::strerror(errno ? errno : EIO));
    // Written to while it was read: the bytes may belong to no version of it.
    if (!Unchanged(fd, status)) return false;
    std::vector<CString> digests;
    const CString identity = CMD5::CalcIdentities(content.get(), contentSize, &digests);
    doc.SetReleaseIdentity(CFile::GetModifyTime(fd), identity, std::move(digests), status.st_size);
  } else {
    doc.UpdateRelease(true, true);
  }
  doc.Update(false, man->GetCurrentThemeID());
  const std::vector<CString> chunks = doc.GetCalculatedChunks();
  if (std::find(chunks.begin(), chunks.end(), CString()) != chunks.end()) return false;
  Notify(syncShowProgText, path, 0);
  const long syncId = row.GetSyncID();
  BYTE bytes[16];
  WriteTag(seModify, wtStart);
  WriteModifyHeader(row, entDocument);
  WriteElementLong(seDocSize, doc.DocSize);
  WriteElementLong(seNumChunks, static_cast<long>(chunks.size()));
  LettersToBytes(doc.DocIDRelease, bytes);
  WriteElementBinary16(seMD5Digest, bytes);
  WriteElementDate(seDocDate, doc.DocDate);
  WriteElementWide(seDocPath, doc.DocPath);
  for (const CString& c : chunks) {
    LettersToBytes(c, bytes);
    WriteElementBinary16(seChunkMD5, bytes);
  }
  WriteTag(seModify, wtEnd);
  // Which chunks the server holds already (a server that gives its version answers).
  std::map<CString, long> available;
  if (m_serverVersion > 0 && !chunks.empty()) {
    WriteTag(seData, wtEnd);
    WriteTag(seAvailable, wtStart);
    WriteElementLong(seCmdID, 10006);
    for (const CString& c : chunks) {
      WriteElementLong(seID, syncId);
      LettersToBytes(c, bytes);
      WriteElementBinary16(seMD5, bytes);
    }
    WriteTag(seAvailable, wtEnd);
    Exchange();
    ReadStatus(true);
    if (ReadStatus(true) == 0) {
      ReadTag(seAvailable);
      ReadLong(seCmdID);
      CString digest;
      for (;;) {
        const MSyncOpenElement* child = ReadTag(seAny);
        if (child->number == seEnd) break;
        if (child->number == seMD5) {
          digest = ReadLetters16();
          ReadTag(seEnd);
        } else if (child->number == seAvail) {
          available[digest] = std::strtol(ReadCurrentText().c_str(), nullptr, 10);
        } else {
          ReadTag(seEnd);
        }
      }
    }
    ReadReplyEnd(false);
    NewRequest();
    WriteTag(seData, wtStart);
    WriteElementLong(seCmdID, 1);
  }
  std::vector<char> buffer(inMemory ? 0 : static_cast<size_t>(kChunk));
  long long remaining = doc.DocSize;
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (m_cancel) return false;
    const size_t size = static_cast<size_t>(std::min(remaining, kChunk));
    remaining -= static_cast<long long>(size);
    const char* data = nullptr;
    if (inMemory) {
      data = content.get() + i * static_cast<size_t>(kChunk);
    } else {
      if (!ReadExactly(fd, buffer.data(), size)) throw MSyncError(12510L, path.GetString(), std::strerror(errno));
      if (DigestLetters(buffer.data(), size) != chunks[i]) return false;  // changed since its digests were made
      data = buffer.data();
    }
    const CString& digest = chunks[i];
    auto known = available.find(digest);
    if (known != available.end() && known->second != 0) continue;
    WriteTag(seChunk, wtStart);
    WriteElementLong(seID, syncId);
    WriteElementLong(seChunkNum, static_cast<long>(i + 1));
    LettersToBytes(digest, bytes);
    WriteElementBinary16(seChunkMD5, bytes);
    WriteElementLong(seChunkSize, static_cast<long>(size));
    WriteTag(seChunkData, wtStart);
    WriteBase64Lines(reinterpret_cast<const BYTE*>(data), size);
    WriteTag(seChunkData, wtEnd);
    WriteTag(seChunk, wtEnd);
    WriteTag(seData, wtEnd);
    if (m_cancel) return false;
    Exchange();
    const short code = ReadStatus(true);
    ReadReplyEnd(false);
    NewRequest();
    WriteTag(seData, wtStart);
    WriteElementLong(seCmdID, 1);
    if (code != 0) return false;
  }
  // The file must still be what was sent.
  if (inMemory ? !HoldsExactly(fd, content.get(), contentSize) : CMD5::CalcMD5Identity(fd) != doc.DocIDRelease) return false;
  if (inform != 0) NoticeWaitingVersion(row.ModEntID, inform);
  m_uploaded.push_back(row.ModEntID);
  return true;
}

long MSyncSession::WaitingVersionRole(long articleId, const MDocInfoRecord& doc) {
  const MManager* man = m_man.GetPMan();
  MArticleEx article(man);
  if (!MArticleCol(man).Read(articleId, article) || article.ArtMasterLocation != mlcLocalUser) return 0;
  const long role = article.GetValueL(kPropWaitingVersionRole, 0);
  if (role == 0 || role == man->GetCurrentTheme()->GetCurrentRoleID() || doc.DocIDServer == doc.DocIDDownload)
    return 0;
  return role;
}

void MSyncSession::NoticeWaitingVersion(long articleId, long role) {
  const MManager* man = m_man.GetPMan();
  const CStringResArray texts(kStrWaitingVersionNotice);
  MArticleEx notice(man);
  notice.ArtType = artVOX;
  notice.SetTitleUser(texts[0]);
  notice.SetTextUser(texts[1]);
  notice.ArtShareState = shrPublished;
  notice.ArtShareType = shrGroup;
  notice.Update2(autNoAutoSharing);
  notice.GrantPermission(man->GetCurrentTheme()->GetCurrentRoleID(), prmAll);
  notice.GrantPermission(role, static_cast<VyxPermissionType>(kPermReadReference));
  notice.UpdateModDirtyRules();
  MArticleBase::CreateRelation(man, notice.ArtID, articleId, kRelationAttached, CString());
  MArticleEx document(man);
  if (MArticleCol(man).Read(articleId, document)) {
    document.PutValue(kPropWaitingVersionRole, 0L);
    document.UpdateProps();
  }
}

bool MSyncSession::CheckUploadConflict(const MModInfoBinder& row, MDocInfoRecord& doc) {
  const MManager* man = m_man.GetPMan();
  const long articleId = row.ModEntID;
  MArticleEx article(man);
  if (!MArticleCol(man).Read(articleId, article)) return false;
  if (article.ArtMasterLocation == mlcLocalUser || article.IsShortCut() || doc.DocIDServer.IsEmpty()) return true;
  const CString serverVersion = doc.DocIDServer;
  MModInfo kept(man);
  const bool haveRecord = row.ModID > 0 && kept.ReadByModID(row.ModID);
  // The request begun for the document carries nothing yet: it gives way to the
  // question for the article's newest state.
  DropUnsentRequest();
  NewRequest();
  WriteQuickSetup(0);
  WriteEntityOrder(articleId);
  WriteTag(seQuickSetup, wtEnd);
  GetDataRound();
  MDocInfoRecord now(man);
  const bool moved = now.Read(articleId) && now.DocIDServer != serverVersion;
  if (moved) {
    // Another member's version reached the server: the local one stays as an
    // obsolete version, the server's comes down.
    MArticleEx current(man);
    if (MArticleCol(man).Read(articleId, current)) {
      current.MakeObsolete();
      MDocInfoRecord after(man);
      if (after.Read(articleId) && (after.GetState(33) & 0x20) && !(after.GetState(33) & 1)) {
        after.SetDocLink(CString());
        after.Update(false, man->GetCurrentThemeID());
      }
      CString text;
      text.Format(12518u, current.GetTitle().GetString());
      Notify(syncShowWarning, text, -12518);
    }
    NewRequest();
    WriteQuickSetup(0);
    WriteTag(seQuickSetup, wtEnd);
    GetDataRound();
  } else if (haveRecord) {
    // The fetch round must not count the local change as sent.
    MModInfo back(man);
    if (back.ReadByModID(row.ModID)) {
      static_cast<MModInfoBinder&>(back) = static_cast<const MModInfoBinder&>(kept);
      back.Store();
    }
  }
  NewRequest();
  WriteTag(seData, wtStart);
  WriteElementLong(seCmdID, 10004);
  if (!moved) doc.Read(articleId);
  return !moved;
}

// ---- The description received -----------------------------------------------------------------

void MSyncSession::ApplyDocument() {
  const MManager* man = m_man.GetPMan();
  const long themeId = man->GetCurrentThemeID();
  SyncDocRecord doc(man);
  long articleId = 0, tmpId = 0;
  bool existed = false;
  GUID guid{};
  long creator = 0, modifier = 0;
  double created = 0, updated = 0;
  CString path;
  bool havePath = false;
  m_chunkList.clear();
  m_chunkCount = -1;
  m_serverDocSize = -1;
  for (;;) {
    const MSyncOpenElement* child = ReadTag(seAny);
    if (child->number == seEnd) break;
    const int n = child->number;
    if (n == seMD5Digest || n == seChunkMD5) {
      const CString letters = ReadLetters16();
      ReadTag(seEnd);
      if (n == seChunkMD5) {
        m_chunkList.push_back(letters);
        continue;
      }
      if (existed && doc.DocIDServer != letters) {
        // A new version on the server.
        MArticleEx article(man);
        if (MArticleCol(man).Read(articleId, article)) {
          if (article.GetValueL(kPropDownloadFailures, 0) != 0) article.PutValue(kPropDownloadFailures, 0L);
          if (modifier != man->GetCurrentTheme()->GetCurrentRoleID() && man->GetThemeSettingL(74, 0) == 0)
            article.PutValue(propUnread, 1L);
          article.UpdateProps();
        }
      }
      doc.DocIDServer = letters;
      if (m_fullResend) doc.DocIDRelease = letters;
      continue;
    }
    const std::string text = ReadCurrentText();
    const long number = std::strtol(text.c_str(), nullptr, 10);
    // Only the dates' texts are read as dates.
    const auto date = [&] { return LocalDate(text); };
    switch (n) {
      case seID:
        articleId = LocalId(themeId, number, entArticle);
        existed = doc.Read(articleId);
        if (!existed) doc.ArtID = static_cast<LONG>(articleId);
        break;
      case seGUID: {
        BYTE bytes[24] = {};
        if (Base64Decode(text.c_str(), bytes, sizeof bytes) >= 16) std::memcpy(&guid, bytes, 16);
        break;
      }
      case seTmpID: tmpId = number; break;
      case seCreator: creator = LocalId(themeId, number, entRole); break;
      case seModifier: modifier = LocalId(themeId, number, entRole); break;
      case seCreationDate: created = date(); break;
      case seLastMod: updated = date(); break;
      case seDocDate:
        doc.DocServerDate = date();
        if (m_fullResend) doc.DocDate = doc.DocServerDate;
        break;
      case seDocPath:
        path = SyncWide(text);
        havePath = true;
        break;
      case seNumChunks: m_chunkCount = number; break;
      case seDocSize: m_serverDocSize = number; break;
      default: break;
    }
  }
  MArticleEx article(man);
  if (articleId <= 0 || !MArticleCol(man).Read(articleId, article) || article.GetData().GetTheme() != themeId) {
    AddEntityOrder(entArticle, articleId);
    return;
  }
  if (havePath) doc.ProcessPathDuringSync(path);
  doc.Update(false, themeId);
  MModInfo record(man);
  const bool hadRecord = record.Read(articleId, entDocument, modifyCreated, true);
  if (!hadRecord && !(guid == GUID{})) record.SetGUID(guid);
  record.ModCreator = static_cast<LONG>(creator);
  record.ModUpdator = static_cast<LONG>(modifier);
  record.ModCreate = created;
  record.ModUpdate = updated;
  record.ModDirty = 0;
  record.ModDirection = 1;
  record.SetJustSynced();
  record.Store();
  if (tmpId > 0) AddMapEntry(entDocument, true, tmpId, articleId);
  m_lastAppliedId = articleId;
  // Another member's version reached the server while this user holds the document
  // on hold: that member is told once this user's version is uploaded.
  if (modifier != man->GetCurrentTheme()->GetCurrentRoleID() && doc.DocIDServer != doc.DocIDDownload &&
      article.GetSharedState() == shrOnHold) {
    article.PutValue(kPropWaitingVersionRole, modifier);
    article.UpdateProps();
  }
  const short hidden = article.GetHidden();
  if ((hidden == hdnDownloading || hidden == hdnHidden) && article.GetPermission(0) != 0) {
    MRecord(DatabaseOf(man))
        .Execute(BoundSql{u"UPDATE Article SET ArtHidden=0 WHERE ArtID=?",
                          {kel::dao::Value::Long(static_cast<int32_t>(articleId))}});
  }
  MArticleEx followed(man);
  if (MArticleCol(man).Read(articleId, followed)) SyncSmartCopies(followed);
}

// ---- Download --------------------------------------------------------------------------------

void MSyncSession::DownloadDocuments(long articleId, bool themeFields) {
  if (articleId) {
    DownloadDocument(articleId, themeFields);
    return;
  }
  const MManager* man = m_man.GetPMan();
  std::vector<long> ids;
  {
    MRecord rec(DatabaseOf(man));
    CString sql;
    // Every kind and the versions of the theme's articles, none of the other hidden
    // states (hidden, deleted, expired, still downloading, withheld).
    sql = CString(u"SELECT DocInfo.ArtID FROM DocInfo INNER JOIN Article ON DocInfo.ArtID=Article.ArtID WHERE "
                  u"DocOrdered=1") +
          QueryArtTypeThemeToSQL(man->GetCurrentThemeID(), queryVersions | queryAll);
    if (rec.ExecQuery(sql)) {
      do ids.push_back(rec.GetLong(0));
      while (rec.MoveNext());
    }
  }
  for (long id : ids) {
    if (m_cancel) return;
    DownloadDocument(id, false);
  }
}

void MSyncSession::DownloadDocument(long articleId, bool themeFields) {
  const MManager* man = m_man.GetPMan();
  MDocInfoRecord doc(man);
  if (!doc.Read(articleId)) return;
  NewRequest();
  WriteQuickSetup(themeFields ? 1 : 0);
  Notify(syncShowProgText, doc.GetDocLink(), 0);
  WriteTag(seEntityOrder, wtStart);
  WriteElementLong(seEntityType, entDocument);
  WriteLong(ServerId(articleId, entDocument));
  WriteTag(seEntityOrder, wtEnd);
  WriteTag(seQuickSetup, wtEnd);
  m_chunkList.clear();
  m_chunkCount = -1;
  m_serverDocSize = -1;
  GetDataRound();
  ReceiveDocument(articleId);
}

void MSyncSession::CountDownloadFailure(long articleId) {
  const MManager* man = m_man.GetPMan();
  MArticleEx article(man);
  if (!MArticleCol(man).Read(articleId, article)) return;
  const long failures = article.GetValueL(kPropDownloadFailures, 0);
  if (failures < 3) {
    article.PutValue(kPropDownloadFailures, failures + 1);
    article.UpdateProps();
    ClearArticleChanges(man, articleId);
  } else {
    MRecord(DatabaseOf(man))
        .Execute(BoundSql{u"UPDATE DocInfo SET DocOrdered=0 WHERE ArtID=?",
                          {kel::dao::Value::Long(static_cast<int32_t>(articleId))}});
  }
}

void MSyncSession::CloseReceiving(bool keep) {
  m_chunkWriter.reset();  // before its file closes
  if (m_receiveFd >= 0) close(m_receiveFd);
  m_receiveFd = -1;
  if (!keep && !m_receivePath.empty()) unlink(m_receivePath.c_str());
  m_receivePath.clear();
}

void MSyncSession::ReceiveDocument(long articleId) {
  const MManager* man = m_man.GetPMan();
  MArticleEx article(man);
  if (!MArticleCol(man).Read(articleId, article)) return;
  if (m_chunkCount > 0 && m_chunkList.empty()) {
    CountDownloadFailure(articleId);
    CString text;
    text.Format(12514u, article.GetTitle().GetString());
    Notify(syncShowWarning, text, 12514);
    return;
  }
  if (m_chunkCount < 0 || static_cast<long>(m_chunkList.size()) != m_chunkCount) {
    CountDownloadFailure(articleId);
    throw MSyncError(12513L);
  }
  SyncDocRecord doc(man);
  if (!doc.Read(articleId)) return;
  CString link = doc.CreateDocLink();
  if (link.IsEmpty()) return;
  std::string posix = kel::ToPosixPath(link);
  if (kel::EntryExists(posix)) {
    const CString digest = CMD5::CalcMD5Identity(link.GetString());
    if (digest.IsEmpty() || doc.DocIDDownload.IsEmpty() || digest != doc.DocIDDownload) {
      // Local changes the server never saw: they stay as an obsolete version.
      article.MakeObsolete();
      CString text;
      text.Format(12515u, article.GetTitle().GetString());
      Notify(syncShowWarning, text, -12515);
      if (!doc.Read(articleId)) return;
      link = doc.CreateDocLink();
      if (link.IsEmpty()) return;
      posix = kel::ToPosixPath(link);
      if (kel::EntryExists(posix)) {
        doc.TakeNewSlot();
        link = doc.GetDocLink();
        posix = kel::ToPosixPath(link);
        if (link.IsEmpty() || kel::EntryExists(posix)) throw MSyncError(12519L, link.GetString());
      }
    } else {
      unlink(posix.c_str());
    }
  }
  kel::MakeDirs(kel::ParentFolder(posix));
  CloseReceiving(false);
  m_receiveFd = kel::CreateUniqueFile(kel::ParentFolder(posix), ".syn", ".part", 0600, &m_receivePath);
  if (m_receiveFd < 0) {
    m_receivePath.clear();
    throw MSyncError(12519L, link.GetString());
  }
  m_receiveIndex = 0;
  m_receivedBytes = 0;
  m_receiveBad = false;
  m_chunkWriter = std::make_unique<MChunkWriter>(m_receiveFd);
  try {
    if (!m_chunkList.empty()) {
      NewRequest();
      WriteQuickSetup(0);
      BYTE bytes[16];
      for (const CString& c : m_chunkList) {
        LettersToBytes(c, bytes);
        WriteElementBinary16(seChunkOrder, bytes);
      }
      WriteTag(seQuickSetup, wtEnd);
      GetDataRound();
    }
  } catch (...) {
    CloseReceiving(false);
    throw;
  }
  unsigned char whole[16];
  const bool written = m_chunkWriter->Finish(whole);
  m_chunkWriter.reset();
  const bool complete = written && !m_receiveBad && m_receiveIndex == m_chunkList.size() &&
                        (m_serverDocSize < 0 || m_receivedBytes == m_serverDocSize) &&
                        BinaryToString(whole, 16) == doc.DocIDServer;
  if (m_cancel || !complete) {
    CloseReceiving(false);
    if (!m_cancel) {
      CountDownloadFailure(articleId);
      CString text;
      text.Format(12513u);
      Notify(syncShowWarning, text, 12513);
    }
    return;
  }
  close(m_receiveFd);
  m_receiveFd = -1;
  if (rename(m_receivePath.c_str(), posix.c_str()) != 0) {
    CloseReceiving(false);
    throw MSyncError(12519L, link.GetString());
  }
  m_receivePath.clear();
  // The file carries the server's date of the version (no creation time here).
  if (doc.DocServerDate > 0) CFile(link).SetModifyTime(doc.DocServerDate);
  doc.DocDate = doc.DocServerDate;
  doc.DocOrdered = 0;
  doc.DocIDDownload = doc.DocIDServer;
  doc.DocIDRelease = doc.DocIDServer;
  doc.DocSize = static_cast<LONG>(m_receivedBytes);
  doc.Update(false, man->GetCurrentThemeID());
  MArticleEx stored(man);
  if (MArticleCol(man).Read(articleId, stored)) {
    if (stored.GetSharedState() != shrPublished) stored.SetSharedState(shrPublished);
    stored.PutValue(kPropDownloaded, 0L);
    stored.UpdateModDirtyRules();
    // The id bound: one statement translated and prepared for every document.
    MRecord(DatabaseOf(man))
        .Execute(BoundSql{u"UPDATE ModInfo SET ModDirty=0 WHERE ModType=1 AND ModEntType IN (1, 14) AND ModEntID=?",
                          {kel::dao::Value::Long(static_cast<int32_t>(articleId))}});
    stored.SetFileReadOnlyFlag();
    SyncSmartCopies(stored);
  }
  Notify(syncShowRecdDoc, CString(), 1);
}

void MSyncSession::ReceiveChunk() {
  if (m_receiveFd < 0 || !m_chunkWriter) {
    ReadTag(seEnd);
    return;
  }
  CString digest;
  long size = -1;
  std::string data;
  for (;;) {
    const MSyncOpenElement* child = ReadTag(seAny);
    if (child->number == seEnd) break;
    if (child->number == seChunkMD5) {
      digest = ReadLetters16();
      ReadTag(seEnd);
    } else if (child->number == seChunkSize) {
      size = std::strtol(ReadCurrentText().c_str(), nullptr, 10);
    } else if (child->number == seChunkData) {
      ReadBase64Data(data);
      ReadTag(seEnd);
    } else {
      ReadTag(seEnd);
    }
  }
  if (m_receiveBad) return;
  // In order, of the size announced (at most one chunk), and with the digest ordered;
  // the writer checks that the bytes have that digest while the next chunk is read.
  const bool good = m_receiveIndex < m_chunkList.size() && digest == m_chunkList[m_receiveIndex] && size >= 0 &&
                    size <= kChunk && static_cast<long>(data.size()) == size;
  if (!good) {
    m_receiveBad = true;
    return;
  }
  m_receivedBytes += static_cast<long long>(data.size());
  ++m_receiveIndex;
  m_chunkWriter->Add(std::move(data), digest);
}

}  // namespace QelDataMan
