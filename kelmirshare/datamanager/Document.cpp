/*
 * Puts a document article's file data and its version chain behind one object. Names, dates, sizes
 * and identities come through Doc() from the DocInfo row the article holds, and the setters change
 * that row without storing it. Versions are relations from a newer article to an older one;
 * lookups follow them one step at a time, and inserting or deleting a version rewires them.
 */
#include "kelmirshare/datamanager/Document.h"

#include <dirent.h>

#include <set>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Permission.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/Paths.h"

namespace QelDataMan {

namespace {

using RelationRecord = MRecordImpl<MRelationBinder, entRelation, 1>;

// The first row of a version-relation query on the article: its other end, or 0.
long VersionNeighbour(const MManager* man, QueryConst statement, long id, const char16_t* column) {
  MRecord rec(DatabaseOf(man));
  if (!rec.ExecQuery(statement, id, static_cast<long>(relObsoletedBy))) return 0;
  return rec.GetLong(column);
}

}  // namespace

// A relation row holds the newer article in ArtID1 and the older in ArtID2: when 30 replaces 20,
// this gives 20 for 30, and GetNextVer gives 30 for 20. A row that names the article itself counts
// as no previous version.
long GetPrevVer(const MManager* man, long id) {
  const long prev = VersionNeighbour(man, 113, id, u"ArtID2");
  return prev == id ? 0 : prev;
}

long GetNextVer(const MManager* man, long id) { return VersionNeighbour(man, 114, id, u"ArtID1"); }

// ---------------------------------------------------------------------------
// The document record.

MDocInfoBase& CDocument::Doc() const { return *GetPArt()->GetDocInfo(); }

VyxMasterLocation CDocument::GetMasterLoc() const {
  return static_cast<VyxMasterLocation>(GetPArt()->ArtMasterLocation);
}

const CString& CDocument::GetDocName() const { return Doc().GetPath(); }
CString CDocument::GetLink() const { return Doc().GetDocLink(); }
double CDocument::GetServerDate() const { return Doc().GetServerDate(); }
long CDocument::GetServerSize() const { return Doc().GetServerSize(); }
const CString& CDocument::GetMD5Server() const { return Doc().GetMD5Server(); }
const CString& CDocument::GetMD5Downl() const { return Doc().GetMD5Downl(); }
const CString& CDocument::GetMD5Release() const { return Doc().GetMD5Release(); }
bool CDocument::IsOrdered() const { return Doc().IsOrdered(); }
bool CDocument::IsUploadIm() const { return Doc().IsUpload(); }
// Compares content, not the row's unsaved mark; the file is hashed only when its modification time
// has moved away from DocDate.
bool CDocument::IsChanged() const { return Doc().IsReleaseChng(); }
VyxDocState CDocument::GetState(long asked) const { return Doc().GetState(asked); }
void CDocument::SetOrdered(bool on) { Doc().SetOrdered(on); }
void CDocument::SetUpload(bool on) { Doc().SetUpload(on); }
void CDocument::SetLink(const CString& path) { Doc().SetDocLink(path); }

void CDocument::SetDocName(const CString& name) {
  MDocInfoBase& doc = Doc();
  // The name must be in place first, since a new link is built from it. An existing link is kept
  // and its file is not renamed; without one, "a.txt" gets a free place in the data folder, in a
  // numbered slot folder if need be.
  doc.SetPath(name);
  doc.CreateDocLink();
}

// Decides which side GetDate and GetSize report: an article on hold, not published or still due to
// synchronise shows its local values.
bool CDocument::ServerValuesCurrent() const {
  const MArticleEx* art = GetPArt();
  const short shared = art->ArtShareState;
  return shared != shrOnHold && shared != shrNotPublished && !art->SyncNeed();
}

double CDocument::GetDate() const { return ServerValuesCurrent() ? Doc().GetServerDate() : Doc().GetDate(); }

long CDocument::GetSize() const { return ServerValuesCurrent() ? Doc().GetServerSize() : Doc().GetSize(); }

double CDocument::GetCreateDate() const {
  MModInfo info(GetPMan());
  if (!info.Read(GetEntID(), entDocument, modifyCreated, false)) return 0.0;
  return info.GetDateCreate();
}

bool CDocument::GetModifyInfo(MModInfoEx& info) const {
  return info.Initialize(GetPMan(), GetEntID(), entDocument);
}

MModInfoExPtr CDocument::GetModifyInfo() const {
  MModInfoExPtr p;
  p.Renew();
  GetModifyInfo(*p);
  return p;
}

// ---------------------------------------------------------------------------
// Versions and links.

long CDocument::MakeObsolete() { return GetPArt()->MakeObsolete(); }

long CDocument::FindPrevVer() const { return GetPrevVer(GetPMan(), GetEntID()); }
long CDocument::FindNextVer() const { return GetNextVer(GetPMan(), GetEntID()); }

bool CDocument::CheckNetworkDriveAvailable(const CString& drive) {
  // A network share counts as connected while its folder can be listed.
  const std::string path = kel::ToPosixPath(drive);
  if (path.empty()) return false;
  DIR* dir = opendir(path.c_str());
  if (!dir) return false;
  closedir(dir);
  return true;
}

bool CDocument::MarkBrokenLink() {
  MArticleEx* art = GetPArt();
  bool broken = false;
  const long state = Doc().GetState(dcsExists | dcsWasExists);
  // Broken means that a link is recorded but no file is there; a document without a link is not
  // broken.
  if (!(state & dcsExists) && (state & dcsWasExists)) {
    broken = true;
    const CFile link(GetLink());
    const UINT type = link.GetDriveTypeW();
    if (type == DRIVE_REMOTE || type == DRIVE_NO_ROOT_DIR) {
      CString drive = link.GetDrive();
      if (drive.IsEmpty()) drive = link.GetTopLevelFolderPath();
      // An unreachable share says nothing about the file itself, so the link is not called broken,
      // and a mark set earlier is cleared below.
      if (!CheckNetworkDriveAvailable(drive)) broken = false;
    }
  }
  if ((art->GetValueL(propBrokenLink, 0) != 0) != broken) {
    art->PutValue(propBrokenLink, broken ? 1L : 0L);
    art->UpdateProps();
  }
  return broken;
}

bool CDocument::GetPrevVersion(MArticleEx& article) const {
  const long prev = FindPrevVer();
  if (prev == 0) return false;
  article.Initialize(GetPMan());
  MArticleRecord(GetPMan()).Read(prev, &article);
  return true;
}

MArticleExPtr CDocument::GetPrevVersion() const {
  MArticleExPtr p;
  p.Renew();
  if (!GetPrevVersion(*p)) p.Free();
  return p;
}

void CDocument::InsertVer(long id) {
  const MManager* man = GetPMan();
  const long self = GetEntID();
  // Linking to no article would leave a version row without its older end.
  if (id <= 0) ThrowDataMan(12009);
  const long theme = man->GetCurrentThemeID();

  // Hide the given version and every one before it. The walk stops at an article
  // already seen, so a chain that loops back cannot keep it going.
  long oldest = 0;
  std::set<long> seen;
  for (long cur = id; cur != 0 && seen.insert(cur).second; cur = GetPrevVer(man, cur)) {
    MArticleRecord row(man);
    if (!row.Read(cur)) {
      row.ArtID = 0;
      row.ArtTheme = static_cast<LONG>(theme);
    }
    row.ArtHidden = hdnVersion;
    row.Update(mdArticle);
    oldest = cur;
  }

  // Looked up before self gets its new relation, which could otherwise be found instead. Say 30
  // follows 20, and 25, which follows 24, is inserted: the walk hides 25 and 24 and leaves oldest
  // at 24, then 30 is linked to 25 and 24 to 20, and the direct relation from 30 to 20 goes.
  const long prev = FindPrevVer();
  CreateObsByRel(man, self, id);
  if (prev == 0) return;
  CreateObsByRel(man, oldest, prev);
  RelationRecord old(man);
  if (old.GetRecord().ExecQuery(108, self, prev, static_cast<long>(relObsoletedBy)))
    old.Delete(0, true);
}

void CDocument::Delete(bool deleteFile) {
  MArticleEx* art = GetPArt();
  const MManager* man = GetPMan();
  if (art->ArtHidden & 3) {
    // The neighbours are joined while this article's relations can still be looked up: removing 25
    // from the chain 30, 25, 20 links 30 to 20. At either end of a chain one neighbour is 0 and
    // nothing needs joining.
    const long prev = FindPrevVer();
    const long next = FindNextVer();
    if (prev != 0 && next != 0) CreateObsByRel(man, next, prev);
  }
  // Only a file inside the theme's data folders is the document's own; a link to a
  // file elsewhere (the user's own file, or a path a script named) is left alone. The
  // file goes only once the article is gone, so a refused deletion keeps both.
  CString file;
  if (deleteFile) {
    // Resolved before the deletion, because the path comes from the article's own row. An empty
    // link fails the folder test, so no file is deleted.
    const CString link = GetLink();
    if (IsInDataFolders(man, art->ArtTheme, link)) file = link;
  }
  MArticleBase::DeleteArticle(GetEntID(), man, true, false);
  if (!file.IsEmpty()) CFile(file).DeleteFileW();
}

}  // namespace QelDataMan
