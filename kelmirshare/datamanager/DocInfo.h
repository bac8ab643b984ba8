// Document records: the row of table DocInfo that a document article owns (at most
// one, keyed by the article id) and its behaviour.
//
// The row says where the document's file lies here (the link), under which name the
// document travels, its size and dates, the download order and upload mark, and
// three MD5 identities of the content: the server's, the last download's and the last
// release's. A link that begins with "." is relative to a theme's data folder and is
// kept in its Windows form: ".\a.txt", ".\Slot1\a.txt", ".\Sub\a.txt"; any other
// link is an absolute path. New files go to ".\" + name, or to the first numbered
// slot folder ".\Slot<n>\" where that name is free.
//
// Names from outside (the travelling name the server sends) become paths only as a
// plain file name (CFile::CorrectFileName, never empty, "." or ".."), and every
// relative link resolves only to a place inside the theme's data folder.
#pragma once

#include <vector>

#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/PManHandler.h"
#include "kelmirshare/datamanager/RecordImpl.h"
#include "platform/text/CString.h"
#include "vyxman/VyxManagerEnums.h"

// The most characters a document's link (its file's path) may have: the size of the
// column that keeps it.
inline constexpr int kMaxDocLinkChars = 255;

class MFileStream;

namespace QelDataMan {

class MRecord;

// One row of table DocInfo.
class MDocInfoBinder : public MBoundRow {
 public:
  MRowLife m_rowLife;  // first: see MBoundRow

 public:
  static const char16_t* GetTableName() { return u"DocInfo"; }
  static const VYXBIND* GetBindMap();
  MBoundRow* GetBindData() { return this; }
  const MBoundRow* GetBindData() const { return this; }

  long GetArtID() const { return ArtID; }
  void SetArtID(long id) { ArtID = static_cast<LONG>(id); }
  const CString& GetFileName() const { return DocFileName; }
  void SetFileName(const CString& link) { DocFileName = link; }
  void CleanFileName() { DocFileName.Empty(); }
  const CString& GetPath() const { return DocPath; }
  void SetPath(const CString& name) { DocPath = name; }
  double GetDate() const { return DocDate; }
  void SetDate(double date) { DocDate = date; }
  double GetServerDate() const { return DocServerDate; }
  void SetServerDate(double date) { DocServerDate = date; }
  bool IsOrdered() const { return DocOrdered != 0; }
  void SetOrdered(bool on) { DocOrdered = on ? 1 : 0; }
  bool IsUpload() const { return DocUpload != 0; }
  void SetUpload(bool on) { DocUpload = on ? 1 : 0; }
  const CString& GetMD5Server() const { return DocIDServer; }
  void SetMD5Server(const CString& id) { DocIDServer = id; }
  const CString& GetMD5Downl() const { return DocIDDownload; }
  void SetMD5Downl(const CString& id) { DocIDDownload = id; }
  const CString& GetMD5Release() const { return DocIDRelease; }
  void SetMD5Release(const CString& id) { DocIDRelease = id; }

  // Neither a link nor a name.
  bool IsEmptyFileName() const { return DocFileName.IsEmpty() && DocPath.IsEmpty(); }
  bool IsEmpty() const { return ArtID <= 0 && IsEmptyFileName(); }

  LONG ArtID = 0;
  LONG DocSize = 0;        // bytes, as last registered
  CString DocFileName;     // the link (at most kMaxDocLinkChars characters)
  CString DocPath;         // the file name the document travels under
  double DocDate = 0.0;    // modification time of the file when its identity was computed
  double DocServerDate = 0.0;
  SHORT DocOrdered = 0;    // ordered for download
  SHORT DocUpload = 1;     // marked for upload
  CString DocIDServer;
  CString DocIDDownload;
  CString DocIDRelease;
};

// The row with its behaviour, bound to a data manager (which may be set later).
class MDocInfoBase : public MDocInfoBinder, public virtual MPManHandler {
 public:
  explicit MDocInfoBase(const MManager* man = nullptr) : MPManHandler(man) {}
  MDocInfoBase(const MDocInfoBase& other) = default;
  MDocInfoBase& operator=(const MDocInfoBase& other) = default;
  virtual ~MDocInfoBase() = default;

  // Relative links are then always resolved through the article's own theme.
  void SetReadThemePathFromDba(bool on = true) { m_readThemePathFromDba = on; }
  // The next identity computation reads this open file (borrowed) instead of the
  // linked one.
  void SetRecalcMD5pFile(MFileStream* stream) { m_recalcStream = stream; }
  bool IsChanged() const { return m_changed; }
  bool IsReleaseChanged() const { return m_releaseChanged; }
  // The identities of the 262,144-byte pieces of the file, from the last computation
  // that asked for them.
  const std::vector<CString>& GetCalculatedChunks() const { return m_chunks; }
  long GetServerSize() const { return DocSize; }
  void SetOrdered(bool on) {
    MDocInfoBinder::SetOrdered(on);
    m_changed = true;
  }
  void SetUpload(bool on) {
    MDocInfoBinder::SetUpload(on);
    m_changed = true;
  }

  // The link as a full path: a relative link inside the data folder of the current
  // theme (of the article's own theme with the mark above, or without a current
  // theme); an empty text for no link, or for a relative link that would lead out of
  // the data folder.
  CString GetDocLink() const;
  CString GetDocLinkReadDefThemeLoc() const;
  // Links the file: a path inside the current theme's data folder is kept relative
  // (".\" + its path below the folder), any other as its full path. The file name
  // becomes the travelling name. An empty path removes the link.
  void SetDocLink(const CString& path);
  void CleanDocLink() { SetDocLink(CString()); }
  void Import(const MDocInfoBase& other) { SetDocLink(other.GetDocLink()); }
  // The link, taking a new slot first when there is none.
  CString CreateDocLink();
  // A link given by a caller outside the system (a script): a relative name is taken
  // inside the current theme's data folder, a full path only when it lies inside it;
  // empty when it would lie outside (or there is no data folder).
  CString LinkInsideDataFolder(const CString& text) const;
  // A free link for the travelling name in the current theme's data folder (".\" +
  // name, else ".\Slot<n>\" + name), its folder created. A name that is no plain
  // file name leaves the link as it was.
  void TakeNewSlot();

  // The size of the linked file, else DocSize.
  long GetSize() const;
  // The identity of the linked file; empty when it cannot be read.
  CString CalcLocalMD5() const;
  // The identity of the linked file when it changed since DocDate, else DocIDRelease.
  CString GetLocalMD5() const;
  CString GetLocalMD5ReadDefThemeLoc() const;
  // The file exists and its modification time differs from DocDate.
  bool IsReleaseDateChng(const CString& path) const;
  bool IsReleaseDateChng() const { return IsReleaseDateChng(GetDocLink()); }
  bool IsReleaseChng() const;
  bool IsDownloadChng() const;
  VyxDocState GetState(long asked) const;

  // Recomputes date, identity and size of the file (with force, or when its date
  // changed), and with chunks its chunk digests; false when nothing new was found.
  bool UpdateRelease(bool force, bool chunks);
  // Takes date, identity, chunk digests and size of the file as the caller found them
  // (from its own reading of the file), as UpdateRelease would.
  void SetReleaseIdentity(double date, const CString& identity, std::vector<CString> chunks, long long size);

  // Stores the row on the recordset (edited when it exists, else added) and clears
  // the changed mark. With changeReport a changed release is recorded for the
  // document (entity type 14) in the theme (0: the current one).
  void Update(MRecord* rec, bool changeReport, long themeId);
  // Stores other (or this one when null) through a recordset of its own.
  void Update(long themeId, MDocInfoBase* other, bool changeReport);

  // Gives this document the content of the source's file: copied over this
  // document's file, or into a new slot when this one has no link.
  void CopyDoc(const MDocInfoBase& source);

 protected:
  // A new travelling name from the server: the name is taken (as a plain file name)
  // and a file inside the data folder is renamed after it, in its folder or, when
  // that fails, at a free place of the data folder. A name that is no plain file name
  // is refused.
  void ProcessPathDuringSync(const CString& newPath);

  // Reads date, identity (and chunks) of the stream or the linked file and takes
  // them as the release; false when the file cannot be opened or read.
  bool RecalcRelease(bool chunks);
  // The data folder of the current theme (of the article's own theme with
  // fromArticle or without a current theme); empty when there is none.
  CString DataFolder(bool fromArticle) const;
  CString ResolveLink(bool fromArticle) const;

  bool m_changed = false;
  bool m_releaseChanged = false;
  bool m_readThemePathFromDba = false;
  MFileStream* m_recalcStream = nullptr;
  std::vector<CString> m_chunks;
};

// The row as a record with a recordset of its own: reads the row of an article id
// (false for an id below 1; false and ArtID 0 without a row) and stores it.
class MDocInfoRecord : public MRecordImpl<MDocInfoBase, entDocument, 1> {
 public:
  explicit MDocInfoRecord(const MManager* man = nullptr)
      : MPManHandler(man), MRecordImpl<MDocInfoBase, entDocument, 1>(man) {}
  MDocInfoRecord(const MManager* man, long articleId)
      : MPManHandler(man), MRecordImpl<MDocInfoBase, entDocument, 1>(man, articleId) {}

  // Stores the row on the record's recordset (MDocInfoBase::Update).
  void Update(bool changeReport, long themeId) { MDocInfoBase::Update(&GetRecord(), changeReport, themeId); }
  using MDocInfoBase::Update;
};

// Whether the path lies inside the data folder of the theme or of the current theme:
// only such a file is an article's own, to be deleted with it.
bool IsInDataFolders(const MManager* man, long themeId, const CString& path);

// A travelling name as a plain file name: CFile::CorrectFileName of it without control
// characters, shortened when it is too long for the stored link or the file system
// (its start, "~", eight hexadecimal digits made from the whole name, its extension),
// or an empty text when nothing usable is left ("", "." or "..").
CString DocFileNameFromOutside(const CString& name);

// The link a file inside a data folder is stored under: ".\" and its path below the
// folder, as SetDocLink writes it; false when the path does not lie inside the folder.
bool DocLinkInsideFolder(const CString& folder, const CString& path, CString* link);

}  // namespace QelDataMan
