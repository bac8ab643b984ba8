#include "kelmirshare/datamanager/DocInfo.h"

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <utility>

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/FileStream.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/foundation/Paths.h"
#include "platform/paths/FileIO.h"

namespace QelDataMan {

namespace {

constexpr const char16_t* kSlotPrefix = u".\\Slot";
// Two dates closer than this are the same modification time.
constexpr double kSameDate = 1e-8;

bool IsRelativeLink(const CString& link) { return !link.IsEmpty() && link[0] == u'.'; }

// Any entry holds a place, also one we may not read.
bool PathTaken(const CString& path) { return kel::EntryExists(kel::ToPosixPath(path)); }

bool FileExists(const CString& path) { return !path.IsEmpty() && CFile(path).IsFileExists(); }

// The identity of a file, read under a shared lock; empty when it cannot be read.
CString IdentityOfFile(const CString& path) {
  MFileStream file;
  if (!file.OpenRead(path, true)) return CString();
  return CMD5::CalcMD5Identity(file.GetHandle());
}

// The rest of path below folder (".\" form: backslashes, the file name as written),
// when path lies inside folder. The folders are compared as the file system resolves
// them; the file name is kept as given.
bool RelativeInside(const CString& folder, const CString& path, CString* rest) {
  if (!kel::IsPathInside(folder, path)) return false;
  CFile file(path);
  std::string f, parent;
  if (!kel::CanonicalPath(kel::ToPosixPath(folder), &f) ||
      !kel::CanonicalPath(kel::ToPosixPath(file.GetFullPath()), &parent))
    return false;
  std::string below;
  const std::string prefix = f == "/" ? f : f + "/";
  if (parent != f) {
    if (parent.compare(0, prefix.size(), prefix) != 0) return false;
    below = parent.substr(prefix.size()) + "/";
  }
  CString text = kel::FromPosixPath(below) + file.GetNameWithouPath();
  text.Replace(u'/', u'\\');
  *rest = text;
  return true;
}

}  // namespace

bool DocLinkInsideFolder(const CString& folder, const CString& path, CString* link) {
  CString rest;
  if (!RelativeInside(folder, path, &rest)) return false;
  *link = CString(u".\\") + rest;
  return true;
}

namespace {

// A travelling name fits when its folder link (".\\Slot<n>\\" + name) fits the link
// column and the name a file system name, with room for a download's mark.
constexpr int kMaxNameChars = 160;
constexpr size_t kMaxNameBytes = 200;
constexpr int kMaxExtensionChars = 16;

bool NameFits(const CString& name) {
  return name.GetLength() <= kMaxNameChars && name.ToUtf8().size() <= kMaxNameBytes;
}

// The name shortened to fit: its start, "~" and a mark of the whole name (so that long
// names that differ only in their ends stay apart), and its extension.
CString ShortenedName(const CString& name) {
  uint32_t mark = 2166136261u;  // FNV-1a of the whole name's UTF-8
  for (const unsigned char c : name.ToUtf8()) mark = (mark ^ c) * 16777619u;
  CString tail;
  tail.Format(u"~%08X", static_cast<unsigned>(mark));
  const int dot = name.ReverseFind(u'.');
  if (dot > 0 && name.GetLength() - dot <= kMaxExtensionChars) tail += name.Mid(dot);
  CString head = dot > 0 && name.GetLength() - dot <= kMaxExtensionChars ? name.Left(dot) : name;
  while (!head.IsEmpty() && !NameFits(head + tail)) {
    int cut = head.GetLength() - 1;
    // Never half of a surrogate pair.
    if (cut > 0 && head[cut] >= 0xDC00 && head[cut] <= 0xDFFF) --cut;
    head.Truncate(cut);
  }
  head.TrimRight();
  return head + tail;
}

}  // namespace

CString DocFileNameFromOutside(const CString& name) {
  CString plain = CFile::CorrectFileName(name);
  // Control characters name no file either.
  CString visible;
  for (int i = 0; i < plain.GetLength(); ++i)
    if (plain[i] >= 0x20 && plain[i] != 0x7F) visible += plain[i];
  visible.Trim();
  if (visible.IsEmpty() || visible == u"." || visible == u"..") return CString();
  return NameFits(visible) ? visible : ShortenedName(visible);
}

// ---------------------------------------------------------------------------
// The row.

const VYXBIND* MDocInfoBinder::GetBindMap() {
  static const VYXBIND map[] = {
      KEL_BIND(0x30001, u"ArtID", vbtLong, MDocInfoBinder, ArtID),
      KEL_BIND(0x30000, u"DocSize", vbtLong, MDocInfoBinder, DocSize),
      KEL_BIND(0x30000, u"DocDate", vbtDate, MDocInfoBinder, DocDate),
      KEL_BIND(0x30000, u"DocPath", vbtText, MDocInfoBinder, DocPath),
      KEL_BIND(0x30010, u"DocServerDate", vbtDate, MDocInfoBinder, DocServerDate),
      KEL_BIND(0x30010, u"DocFileName", vbtText, MDocInfoBinder, DocFileName),
      KEL_BIND(0x30010, u"DocOrdered", vbtShort, MDocInfoBinder, DocOrdered),
      KEL_BIND(0x30010, u"DocUpload", vbtShort, MDocInfoBinder, DocUpload),
      KEL_BIND(0x30018, u"DocIDServer", vbtText, MDocInfoBinder, DocIDServer),
      KEL_BIND(0x30018, u"DocIDDownload", vbtText, MDocInfoBinder, DocIDDownload),
      KEL_BIND(0x30018, u"DocIDRelease", vbtText, MDocInfoBinder, DocIDRelease),
      KEL_BIND_END};
  return map;
}

// ---------------------------------------------------------------------------
// Links.

namespace {

// The data folder of a theme row as a full path; empty without one.
CString DataFolderOfTheme(const MManager* man, long themeId) {
  MRecordImpl<MThemeBinder, 0, 1> row(man);
  if (!row.Read(themeId)) return CString();
  return MakeFullPathName(MTheme(row, man).GetDataDir());
}

}  // namespace

bool IsInDataFolders(const MManager* man, long themeId, const CString& path) {
  if (path.IsEmpty()) return false;
  const CString own = themeId > 0 ? DataFolderOfTheme(man, themeId) : CString();
  if (!own.IsEmpty() && kel::IsPathInside(own, path)) return true;
  if (!man->IsLoggedToTheme()) return false;
  const CString current = MakeFullPathName(man->GetCurrentTheme()->GetDataDir());
  return !current.IsEmpty() && kel::IsPathInside(current, path);
}

CString MDocInfoBase::DataFolder(bool fromArticle) const {
  const MManager* man = GetPMan();
  if (!fromArticle && man->IsLoggedToTheme()) return MakeFullPathName(man->GetCurrentTheme()->GetDataDir());
  long themeId = 0;
  if (ArtID > 0) {
    MRecord rec(DatabaseOf(man));
    CString sql;
    sql.Format(u"SELECT ArtTheme FROM Article WHERE ArtID=%d", static_cast<int>(ArtID));
    if (rec.ExecQuery(sql)) themeId = rec.GetLong(u"ArtTheme");
  }
  if (themeId > 0) return DataFolderOfTheme(man, themeId);
  // An article not stored yet belongs to the current theme.
  if (man->IsLoggedToTheme()) return MakeFullPathName(man->GetCurrentTheme()->GetDataDir());
  return CString();
}

CString MDocInfoBase::ResolveLink(bool fromArticle) const {
  if (!IsRelativeLink(DocFileName)) return DocFileName;
  CString folder = DataFolder(fromArticle);
  if (folder.IsEmpty()) return CString();
  return kel::MakePathInside(folder, DocFileName);
}

CString MDocInfoBase::GetDocLink() const {
  return ResolveLink(m_readThemePathFromDba || !GetPMan()->IsLoggedToTheme());
}

CString MDocInfoBase::LinkInsideDataFolder(const CString& text) const {
  const CString folder = DataFolder(false);
  if (text.IsEmpty() || folder.IsEmpty()) return CString();
  if (kel::IsPathSeparator(text[0]) || kel::HasDriveLetter(text.View()))
    return kel::IsPathInside(folder, text) ? text : CString();
  return kel::MakePathInside(folder, text);
}

CString MDocInfoBase::GetDocLinkReadDefThemeLoc() const { return ResolveLink(true); }

void MDocInfoBase::SetDocLink(const CString& path) {
  const CString current = GetDocLink();
  if (current == path) return;
  if (!path.IsEmpty()) {
    CString folder = DataFolder(false);
    CString name;
    CString full = MakeFullPathName(path, folder.IsEmpty() ? nullptr : folder.GetString(), &name);
    if (full == current) return;
    CString rest;
    if (!folder.IsEmpty() && RelativeInside(folder, full, &rest))
      DocFileName = CString(u".\\") + rest;
    else
      DocFileName = full;
    if (!name.IsEmpty() && name.CompareNoCase(DocPath) != 0) {
      DocPath = name;
      m_releaseChanged = true;
    }
  } else {
    DocFileName.Empty();
    DocIDRelease.Empty();
    DocDate = 0.0;
  }
  m_changed = true;
  if (IsReleaseDateChng()) RecalcRelease(false);
}

CString MDocInfoBase::CreateDocLink() {
  if (DocFileName.IsEmpty()) TakeNewSlot();
  return GetDocLink();
}

void MDocInfoBase::TakeNewSlot() {
  CString name = DocFileNameFromOutside(DocPath);
  // A name that gives no file name ("." or nothing, as a server may send it) still
  // needs a file the document can point at: the document's number names it.
  if (name.IsEmpty() && ArtID > 0) name.Format(u"Document %d", static_cast<int>(ArtID));
  if (name.IsEmpty()) return;
  MRecord rec(DatabaseOf(GetPMan()));
  long n = -1;
  if (rec.ExecQuery(62, kSlotPrefix, kSlotPrefix, name, kSlotPrefix, kSlotPrefix, name) && !rec.IsNull(0))
    n = rec.GetLong(0);
  for (;;) {
    CString candidate;
    if (n == -1)
      candidate = CString(u".\\") + name;
    else
      candidate.Format(u".\\Slot%I64d\\%s", static_cast<long long>(n) + 1, name.GetString());
    ++n;
    DocFileName = candidate;
    CString link = GetDocLink();
    if (link.IsEmpty() || !PathTaken(link)) break;
  }
  CString link = GetDocLink();
  if (!link.IsEmpty()) CFile::CreateDirForNewFile(link);
}

// ---------------------------------------------------------------------------
// Sizes, dates and identities.

long MDocInfoBase::GetSize() const {
  CString link = GetDocLink();
  if (FileExists(link)) return static_cast<long>(CFile(link).GetFileSize());
  return DocSize;
}

CString MDocInfoBase::CalcLocalMD5() const { return IdentityOfFile(GetDocLink()); }

namespace {

// The identity of the file at link when its date moved away from the recorded one,
// else the recorded release identity.
CString LocalMD5Of(const MDocInfoBinder& row, const CString& link) {
  double date = CFile(link).GetModifyTime();
  if (std::fabs(date - row.DocDate) >= kSameDate) return IdentityOfFile(link);
  return row.DocIDRelease;
}

}  // namespace

CString MDocInfoBase::GetLocalMD5() const { return LocalMD5Of(*this, GetDocLink()); }

CString MDocInfoBase::GetLocalMD5ReadDefThemeLoc() const { return LocalMD5Of(*this, GetDocLinkReadDefThemeLoc()); }

bool MDocInfoBase::IsReleaseDateChng(const CString& path) const {
  if (!FileExists(path)) return false;
  return std::fabs(static_cast<double>(CFile(path).GetModifyTime()) - DocDate) >= kSameDate;
}

bool MDocInfoBase::IsReleaseChng() const {
  CString local = GetLocalMD5();
  return !local.IsEmpty() && local != DocIDRelease;
}

bool MDocInfoBase::IsDownloadChng() const {
  CString local = GetLocalMD5();
  return !local.IsEmpty() && local != DocIDDownload;
}

VyxDocState MDocInfoBase::GetState(long asked) const {
  const CString link = (asked & dcsDiffTheme) ? GetDocLinkReadDefThemeLoc() : GetDocLink();
  long state = dcsEmpty;
  if (FileExists(link)) {
    if (asked & dcsExists) state |= dcsExists;
    if ((asked & dcsServerChanged) && DocIDServer != DocIDDownload) state |= dcsServerChanged;
    if (asked & (dcsReleaseChanged | dcsDownloadChanged)) {
      // The identity of the file this state is about.
      CString local = LocalMD5Of(*this, link);
      if ((asked & dcsReleaseChanged) && !local.IsEmpty() && local != DocIDRelease) state |= dcsReleaseChanged;
      if ((asked & dcsDownloadChanged) && !local.IsEmpty() && local != DocIDDownload) state |= dcsDownloadChanged;
    }
  }
  if ((asked & dcsCanDownload) && !DocIDServer.IsEmpty()) state |= dcsCanDownload;
  if ((asked & dcsWasExists) && !DocFileName.IsEmpty()) state |= dcsWasExists;
  return static_cast<VyxDocState>(state);
}

bool MDocInfoBase::UpdateRelease(bool force, bool chunks) {
  if (!force && !IsReleaseDateChng()) return false;
  return RecalcRelease(chunks);
}

bool MDocInfoBase::RecalcRelease(bool chunks) {
  MFileStream own;
  MFileStream* stream = m_recalcStream;
  m_recalcStream = nullptr;
  if (!stream) {
    if (!own.OpenRead(GetDocLink(), true)) return false;
    stream = &own;
  }
  const int fd = stream->GetHandle();
  const double date = CFile::GetModifyTime(fd);
  std::vector<CString> pieces;
  const CString identity = chunks ? CMD5::CalcIdentities(fd, &pieces) : CMD5::CalcMD5Identity(fd);
  if (identity.IsEmpty()) {
    DocDate = date;
    m_chunks = std::move(pieces);
    return false;
  }
  SetReleaseIdentity(date, identity, std::move(pieces), GetSize());
  return true;
}

void MDocInfoBase::SetReleaseIdentity(double date, const CString& identity, std::vector<CString> chunks,
                                      long long size) {
  DocDate = date;
  m_chunks = std::move(chunks);
  m_releaseChanged = DocIDRelease.IsEmpty() ? DocIDServer != identity : DocIDRelease != identity;
  DocIDRelease = identity;
  if (DocIDDownload.IsEmpty()) DocIDDownload = DocIDServer;
  // The column holds 32 bits: a larger file is registered with the largest size it
  // can hold rather than a wrapped one.
  DocSize = static_cast<LONG>(size > INT_MAX ? INT_MAX : size);
  m_changed = true;
}

// ---------------------------------------------------------------------------
// Storing.

void MDocInfoBase::Update(MRecord* rec, bool changeReport, long themeId) {
  const MManager* man = GetPMan();
  const bool report = changeReport && m_releaseChanged;
  // The theme is settled before anything is written (12045 without one).
  const long reportTheme = report ? (themeId != 0 ? themeId : man->GetCurrentThemeID()) : 0;
  const bool existed = rec->ExecQuery(55, static_cast<long>(ArtID));
  if (existed)
    rec->Edit();
  else
    rec->AddNew();
  rec->BindPut(MDocInfoBinder::GetBindData(), GetBindMap());
  rec->Update();
  m_changed = false;
  if (report) UpdateModInfo(man, ArtID, reportTheme, entDocument, existed ? mdArticle : mdEmpty, modifyCreated);
}

void MDocInfoBase::Update(long themeId, MDocInfoBase* other, bool changeReport) {
  MDocInfoBase* target = other ? other : this;
  if (!target->IsPManSet()) target->MPManHandler::Initialize(GetPMan());
  MRecord rec(DatabaseOf(GetPMan()));
  target->Update(&rec, changeReport, themeId);
}

// ---------------------------------------------------------------------------
// Copies and renames.

void MDocInfoBase::CopyDoc(const MDocInfoBase& source) {
  if (source.IsEmptyFileName()) return;
  if (IsEmptyFileName()) {
    SetDocLink(CFile(source.GetDocLinkReadDefThemeLoc()).GetNameWithouPath());
    TakeNewSlot();
  } else {
    if (source.GetLocalMD5() == GetLocalMD5ReadDefThemeLoc()) return;
    if (GetDocLink().IsEmpty()) CreateDocLink();
  }
  const CString target = GetDocLink();
  if (target.IsEmpty()) return;
  // A failed copy leaves the link as it is.
  CFile copy(source.GetDocLink());
  if (copy.CopyFileW(target, false)) copy.ClearExecBits();  // now the copy's path
  // The release data are those of the copy.
  if (IsReleaseDateChng()) RecalcRelease(false);
}

void MDocInfoBase::ProcessPathDuringSync(const CString& newPath) {
  const CString name = DocFileNameFromOutside(newPath);
  if (name.IsEmpty()) return;
  const bool renamed = name.CompareNoCase(DocPath) != 0;
  DocPath = name;
  if (!renamed || DocFileName.IsEmpty()) return;
  const CString link = GetDocLink();
  if (!FileExists(link)) return;
  // Only files of the data folder follow the server's name, and only to places in it.
  const CString folder = DataFolder(false);
  if (folder.IsEmpty() || !kel::IsPathInside(folder, link)) return;
  CFile file(link);
  CString target = kel::AppendPath(file.GetFullPath(), name);
  bool moved = kel::IsPathInside(folder, target) && file.Rename(target);
  if (!moved) {
    target = CFile::GetNewFilePos(folder, name);
    moved = kel::IsPathInside(folder, target) && file.Rename(target);
  }
  if (moved) SetDocLink(target);
}

}  // namespace QelDataMan
