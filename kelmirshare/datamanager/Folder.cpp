/*
 * Works on the folder tree and on what is filed in it: finding parents and content, passing
 * permissions down, moving, deleting and copying. A subfolder hangs on a relParentOf relation with
 * its parent in ArtID1, while a top folder has a relRoot relation with itself in ArtID1. The
 * recursive walks share a set of visited ids, so a cycle in the tree ends a walk instead of
 * repeating it for ever. Permissions travel either as a merge of all that a folder grants now, or
 * as the differences from an earlier state. Checks for rights and for a legal target run before a
 * delete or a move changes the first row.
 */
#include "kelmirshare/datamanager/Folder.h"

#include <algorithm>

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/QueryRows.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/datamanager/Transaction.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/foundation/StringRes.h"

namespace QelDataMan {

namespace {

using ArticleRow = MRecordImpl<MArticleBinderData, 0, 1>;

// "Copy of ": the title of a copy placed beside a folder of the same title.
constexpr int kCopyOfText = 2219;

using RelationRecord = MRecordImpl<MRelationBinder, entRelation, 1>;

// Every permission bit a folder passes on (read, write, delete, reference).
constexpr long kPassedRights = prmAll;

// The visible subfolders of a folder, read before any of them is changed; none for a
// folder not stored.
std::vector<MArticleEx> SubfoldersOf(const MManager* man, long folderId) {
  std::vector<MArticleEx> folders;
  if (folderId <= 0) return folders;
  MArticleEnum rows(man);
  MArticleCol(man, queryFolders, folderId).GetEnumerator(rows);
  folders.swap(rows.GetItems());
  return folders;
}

// The articles of the kinds filed in the folder by the current role (statement 117).
std::vector<MArticleBinder> FiledByMe(const MManager* man, long folderId, long kinds) {
  const long role = man->GetCurrentTheme()->GetCurrentRoleID();
  return RowsOf<MArticleBinder>(man, BindStatement(117, {folderId, role, QueryArtTypeToSQL(kinds)}));
}

// The e-mail's attachments among its filed documents: property 64 not 0, an absent
// one read as `absent`.
std::vector<long> AttachmentsOf(const MManager* man, long emailId, long absent) {
  std::vector<long> ids;
  for (const MArticleBinder& row : FiledByMe(man, emailId, queryDocuments)) {
    MArticleBase attachment(man, row);
    // The value of absent decides about documents without the property: 0 leaves them out, -1
    // counts them in.
    if (attachment.GetValueL(propAttachment, absent) != 0) ids.push_back(row.ArtID);
  }
  return ids;
}

// Marks the id as walked; false when it was walked already (a cycle in the tree).
bool FirstVisit(std::set<long>& seen, long id) { return seen.insert(id).second; }

}  // namespace

// ---------------------------------------------------------------------------
// The theme's start folder.

bool CFolder::GetDefaultThemeTop(const MManager* man, MArticleBase& article) {
  article.Initialize(man);
  article.CleanDocInfo();
  const long id = man->GetThemeSettingL(kSettingDefaultThemeTop, 0);
  // The setting can still name a folder that has since gone, so the row must be found and must not
  // be marked deleted before it is accepted.
  if (ArticleRow(man).Read(id, &article) && article.ArtHidden != hdnDeleted) return true;
  // The folder named by the setting, then the folders marked as top pages.
  MArticleCol tops(man);
  tops.Initialize(man, 0, 0, qcdThemeTops);
  MArticleEnum rows(man);
  tops.GetEnumerator(rows);
  if (rows.GetItems().empty()) return false;
  // Several folders can carry the top mark; the first in the collection's order is taken.
  article = rows.GetItems().front();
  return true;
}

// ---------------------------------------------------------------------------
// Tree and content.

long CFolder::GetParentID() const {
  MRecord rec(DatabaseOf(GetPMan()));
  // Statement 114 searches by the second article of a relation, which is the child's place, so
  // ArtID1 of the row is the parent. A top folder has no such row and gives 0.
  if (!rec.ExecQuery(114, GetEntID(), static_cast<long>(relParentOf))) return 0;
  return rec.GetLong(u"ArtID1");
}

bool CFolder::IsRoot() const {
  MRecord rec(DatabaseOf(GetPMan()));
  // Statement 113 searches by the first article, where a relRoot relation keeps the folder itself.
  return rec.ExecQuery(113, GetEntID(), static_cast<long>(relRoot));
}

bool CFolder::IsHasChildren() const { return GetPArt()->HasChildren(queryAll); }

void CFolder::GetChildren(MArticleCol& children) const {
  children.Initialize(GetPMan(), queryFolders, GetEntID(), qcdUndefined);
}

MArticleColPtr CFolder::GetChildren() const {
  MArticleColPtr p(new MArticleCol(GetPMan()));
  GetChildren(*p);
  return p;
}

void CFolder::GetArticles(MArticleCol& articles, long kinds) const {
  const MManager* man = GetPMan();
  const long id = GetEntID();
  CQuery query(man);
  // A search folder lists what its stored query finds.
  if (!query.ReadQuery(id)) query.Initialize(man, id, kinds);
  articles.Initialize(man, &query);
}

MArticleColPtr CFolder::GetArticles(long kinds) const {
  MArticleColPtr p(new MArticleCol(GetPMan()));
  GetArticles(*p, kinds);
  return p;
}

void CFolder::GetQuery(CQuery& query) const {
  const long id = GetEntID();
  // Sets the manager link alone. The qualified name is needed to reach the base's Initialize past
  // the one of CQuery that takes a folder and kinds.
  query.MPManHandler::Initialize(GetPMan());
  if (!query.ReadQuery(id)) query.SetParentID(id);
}

CQueryPtr CFolder::GetQuery() const {
  CQueryPtr p(new CQuery(GetPMan()));
  GetQuery(*p);
  return p;
}

bool CFolder::IsInbox() const { return GetPArt()->ArtReference.Get() == kInboxReference; }

// The mark takes up the whole reference field: setting it replaces other text there, and clearing
// it leaves the field empty.
void CFolder::SetInbox(bool on) { GetPArt()->ArtReference = on ? CString(kInboxReference) : CString(); }

void CFolder::GetPosition(CRect& rect, long articleId) const { rect.Initialize(GetPMan(), GetEntID(), articleId); }

CRectPtr CFolder::GetPosition(long articleId) const {
  CRectPtr p(new CRect(GetPMan()));
  GetPosition(*p, articleId);
  return p;
}

long CFolder::GetView() const { return GetPArt()->GetValueL(propFolderView, 0); }
void CFolder::SetView(long view) { GetPArt()->PutValue(propFolderView, view); }
bool CFolder::IsMonitoring() const { return GetPArt()->GetValueL(propFolderMonitoring, 0) != 0; }
void CFolder::SetMonitoring(bool on) { GetPArt()->PutValue(propFolderMonitoring, on ? 1L : 0L); }
bool CFolder::IsImpPresentFiles() const { return GetPArt()->GetValueL(propFolderImpPresent, 0) != 0; }
void CFolder::SetImpPresentFiles(bool on) { GetPArt()->PutValue(propFolderImpPresent, on ? 1L : 0L); }

void CFolder::Update() { GetPArt()->Update(); }

bool CFolder::IsChild(long folderId, long other) const {
  std::set<long> seen;
  return IsChildImpl(folderId, other, seen);
}

bool CFolder::IsChildImpl(long folderId, long other, std::set<long>& seen) const {
  // A folder met before has had its branch searched or is being searched now, so false here loses
  // no match; it only stops the recursion in a cycle.
  if (!FirstVisit(seen, folderId)) return false;
  const MManager* man = GetPMan();
  const BoundSql sql =
      BindStatement(8, {CString(u"1=1") + QueryArtTypeToSQL(queryFolders), folderId, static_cast<long>(relParentOf)});
  // Direct children are compared before their own branches are entered, so the search ends at the
  // first match at whatever depth it lies.
  for (long child : ColumnOf(man, sql, u"ArtID"))
    if (child == other || IsChildImpl(child, other, seen)) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Permissions.

bool CFolder::IsDisconPerm() const {
  const long parentId = GetParentID();
  // A folder without a parent has nothing to be cut off from.
  if (parentId == 0) return false;
  const MManager* man = GetPMan();
  MArticleEx parent(man, parentId);
  for (const MPermissionBinder& row : RowsOf<MPermissionBinder>(man, BindStatement(98, {GetEntID()}))) {
    if (!row.IsRead()) continue;
    // One role that may read this folder but not its parent is enough. If role 7 reads the folder
    // and the parent grants read to role 5 only, the answer is true. An unpublished parent is
    // taken as readable by no other role, whatever its rows say.
    if (parent.ArtShareState == shrNotPublished || !(parent.GetPermission(row.GetRoleID()) & prmRead)) return true;
  }
  return false;
}

void CFolder::CopyPermissions(VyxFolderCopyPermType type) {
  const long id = GetEntID();
  if (id <= 0) ThrowDataMan(12009);
  CopyPermissions(type, id);
}

void CFolder::CopyPermissions(long kinds, long folderId) const {
  std::set<long> seen;
  CopyPermissionsImpl(kinds, folderId, seen);
}

void CFolder::CopyPermissionsImpl(long kinds, long folderId, std::set<long>& seen) const {
  if (!FirstVisit(seen, folderId)) return;
  const MManager* man = GetPMan();
  // The source is the folder of the current recursion level, not the folder where the walk began.
  const auto passOn = [&](MArticleEx& target) {
    target.CopyPermissions(folderId, acpMerge, static_cast<VyxPermissionType>(kPassedRights), fcnAll);
  };
  if (kinds & fcpSubfolders) {
    for (MArticleEx& sub : SubfoldersOf(man, folderId)) {
      // The subfolder gets its rights before the walk goes into it, because on the next level it
      // is the source. In the reverse order, the rights of the top folder would stop after one
      // level.
      passOn(sub);
      CopyPermissionsImpl(kinds, sub.ArtID, seen);
    }
  }
  // Without fcpSubfolders the walk stays on one level, so this covers the content of the start
  // folder only.
  if (!(kinds & fcpContent)) return;
  for (const MArticleBinder& row : FiledByMe(man, folderId, queryAllTypes)) {
    if (row.ArtType == artVOX) continue;
    MArticleEx item(row, man);
    passOn(item);
    if (row.ArtType != artEmail) continue;
    for (long id : AttachmentsOf(man, row.ArtID, 0)) {
      // The id comes from an earlier read, so the article is loaded again and passed over when
      // there is no row for it.
      MArticleEx attachment(man, id);
      if (attachment.ArtID > 0) passOn(attachment);
    }
  }
}

// Compares the folder's stored permission rows with the earlier ones. Every present role first
// enters as added, and the second loop corrects the kind where the role was there before. If role
// 5 had read and now has read and write, it ends as changed with the new rights; if role 8 is only
// in the earlier rows, it is appended as removed with its old rights. Only the bits in
// kPassedRights are compared.
void CPermDiffs::Build(const MManager* man, long folderId, MPermissionEnum& before) {
  clear();
  for (const MPermissionBinder& row : RowsOf<MPermissionBinder>(man, BindStatement(98, {folderId})))
    push_back({row.GetRoleID(), row.GetPermission() & kPassedRights, pdkAdded});
  for (const MPermissionEx& row : before.GetItems()) {
    const long rights = row.GetPermission();
    if (CPermDiff* entry = Find(row.GetRoleID()))
      entry->Kind = (rights & kPassedRights) == entry->Permission ? pdkSame : pdkChanged;
    else
      push_back({row.GetRoleID(), rights & kPassedRights, pdkRemoved});
  }
}

// Puts the current role behind all others and orders the rest by id: with current role 4, roles 4,
// 9 and 2 become 2, 9, 4. The rows of the others are thus already written when CopyPermissionsDiff
// comes to its test for the user's own row.
void CPermDiffs::Sort(long currentRole) {
  std::stable_sort(begin(), end(), [currentRole](const CPermDiff& a, const CPermDiff& b) {
    const bool aLast = a.RoleID == currentRole;
    const bool bLast = b.RoleID == currentRole;
    if (aLast != bLast) return bLast;
    return a.RoleID < b.RoleID;
  });
}

CPermDiff* CPermDiffs::Find(long roleId) {
  for (CPermDiff& entry : *this)
    if (entry.RoleID == roleId) return &entry;
  return nullptr;
}

void CFolder::CopyPermissionsDiff(VyxFolderCopyPermType type, MPermissionEnum& before) {
  const long id = GetEntID();
  if (id <= 0) ThrowDataMan(12009);
  const MManager* man = GetPMan();
  CPermDiffs diffs;
  // The caller must have taken the earlier rows before changing the folder, and must have stored
  // the change by now, because the new side is read from the database here.
  diffs.Build(man, id, before);
  diffs.Sort(man->GetCurrentTheme()->GetCurrentRoleID());
  CopyPermissionsDiff(type, id, diffs);
}

void CFolder::CopyPermissionsDiff(long kinds, long folderId, const CPermDiffs& diffs) const {
  std::set<long> seen;
  CopyPermissionsDiffImpl(kinds, folderId, diffs, seen);
}

void CFolder::CopyPermissionsDiffImpl(long kinds, long folderId, const CPermDiffs& diffs,
                                      std::set<long>& seen) const {
  if (!FirstVisit(seen, folderId)) return;
  const MManager* man = GetPMan();
  if (kinds & fcpSubfolders) {
    for (const MArticleEx& sub : SubfoldersOf(man, folderId)) {
      // Unlike the full merge, each target gets the same differences, worked out once at the start
      // folder. The order of parent and child therefore does not matter.
      CopyPermissionsDiff(sub.ArtID, diffs);
      CopyPermissionsDiffImpl(kinds, sub.ArtID, diffs, seen);
    }
  }
  if (!(kinds & fcpContent)) return;
  for (const MArticleBinder& row : FiledByMe(man, folderId, queryAllTypes)) {
    if (row.ArtType == artVOX) continue;
    CopyPermissionsDiff(row.ArtID, diffs);
    if (row.ArtType != artEmail) continue;
    // Here an attachment without the property counts as one.
    for (long id : AttachmentsOf(man, row.ArtID, -1)) CopyPermissionsDiff(id, diffs);
  }
}

void CFolder::CopyPermissionsDiff(long targetId, const CPermDiffs& diffs) const {
  const MManager* man = GetPMan();
  if (targetId <= 0) return;
  MArticleEx target(man, targetId);
  if (target.ArtID <= 0) return;
  const long currentRole = man->GetCurrentTheme()->GetCurrentRoleID();
  // Read once before the loop, so rows written on the way cannot widen or narrow the limit for
  // later entries.
  const long mine = target.GetPermission(0);

  for (const CPermDiff& entry : diffs) {
    // The user passes on, or takes away, no more than they hold on the target. If the entry says
    // read and write and the user has read only, just read is handled; with nothing in common the
    // entry is skipped.
    const long rights = entry.Permission & mine;
    if (rights == prmEmpty) continue;
    // The user's own row is not touched while others hold rights on the target.
    if (entry.RoleID == currentRole && target.GetOthersPermission() != prmEmpty) continue;
    MPermissionRecord row(man);
    const bool found = row.GetRecord().ExecQuery(100, targetId, entry.RoleID);
    if (found) row.BindGet();
    if (entry.Kind != pdkRemoved) {
      if (found) {
        // Bits are only added here. A right that the folder took from a role it still lists stays
        // on the target, because such an entry is of kind changed, not removed.
        row.SetPermission(static_cast<VyxPermissionType>(row.MPermissionBinder::GetPermission() | rights));
      } else {
        row.Init(targetId, entry.RoleID);
        row.SetPermission(static_cast<VyxPermissionType>(rights));
      }
      row.UpdateTracked();
      continue;
    }
    if (!found) continue;
    const long held = row.MPermissionBinder::GetPermission() & kPassedRights;
    // What the role holds on the target beyond the removed rights. A row with read, write and
    // delete, from which read and write are taken, leaves delete and is stored as delete with
    // read. A row with just read and write leaves nothing and may be deleted.
    const long beyond = held & ~rights;
    if (beyond == prmEmpty) {
      // A row that holds only what the folder gave goes when this user made it;
      // another user's row stays as it is.
      MModInfo created(man);
      if (created.Read(row.PermID, entPermission, modifyCreated, false) && created.GetCreator() == currentRole)
        MPermissionRecord(man).Delete(row.PermID, true);
      continue;
    }
    // The row keeps what the folder did not give, and read.
    row.SetPermission(static_cast<VyxPermissionType>(beyond | prmRead));
    row.UpdateTracked();
  }
  // Done once, after the loop, because the share state depends on the complete set of permission
  // rows.
  target.RecalcShareState();
  target.UpdateModDirtyRules();
}

// ---------------------------------------------------------------------------
// Moving.

void CFolder::MoveTo(long from, long to) {
  if (from == to) return;
  const long id = GetEntID();
  if (id <= 0) ThrowDataMan(12009);
  const MManager* man = GetPMan();
  // A folder put into itself or into its own branch would lose its way to the top and form a
  // cycle. The test is left out for 0, which stands for the top level and is no folder.
  if (to != 0 && (to == id || IsChild(id, to)))
    throw KelmirShare::QelErrDataManBuildMsg(1017, GetPArt()->GetTitleUser().GetString());

  RelationRecord old(man);
  MRecord& rec = old.GetRecord();
  // A value of from below 1 means the folder stands at the top, so its relRoot relation is looked
  // up; otherwise the relation must join exactly this parent and this folder. If the caller's idea
  // of the old place is out of date, 12018 is raised before anything is changed.
  const bool found = from < 1 ? rec.ExecQuery(109, id, static_cast<long>(relRoot))
                              : rec.ExecQuery(108, from, id, static_cast<long>(relParentOf));
  if (!found)
    throw QelErrDataMan(12018, static_cast<const _com_error*>(nullptr), static_cast<int>(from), static_cast<int>(id),
                        static_cast<int>(relParentOf));
  old.BindGet();

  // The new relation depends on both ends. Moving folder 12 from 5 to 9 turns (5, 12) into (9, 12)
  // with the same type; moving it to the top gives (12, 0) as relRoot; moving it from the top into
  // 9 gives (9, 12) as relParentOf.
  MRelationBinder moved;
  if (to == 0)
    moved.Set(id, 0, relRoot, CString());
  else if (from >= 1)
    moved.Set(to, old.ArtID2, old.RelType, CString());
  else
    moved.Set(to, id, relParentOf, CString());

  // The folder is in its old place or its new one, never in both or none.
  MTransaction transaction(man);
  RelationRecord(man).Delete(old.RelID, true);
  MArticleBase::CreateRelation(man, moved.ArtID1, moved.ArtID2, moved.RelType, moved.RelData);
  transaction.Commit();
}

// ---------------------------------------------------------------------------
// Deleting.

bool CFolder::CanDelArticle(long id) const {
  MArticleEx article(GetPMan(), id);
  return (article.GetPermission(0) & prmDelete) != 0;
}

void CFolder::Delete(bool withContent, bool deleteFile) {
  const long id = GetEntID();
  if (id <= 0) ThrowDataMan(12009);
  if (!CanDelArticle(id))
    throw QelErrDataMan(12022, static_cast<const _com_error*>(nullptr), GetPArt()->GetTitleUser().GetString());
  // Runs before the first deletion, so that a refusal for one of the direct children leaves the
  // whole tree as it was.
  CheckDelTreePerm(id, withContent);
  DeleteTree(id, withContent, deleteFile);
}

void CFolder::CheckDelTreePerm(long folderId, bool withContent) const {
  const MManager* man = GetPMan();
  MArticleEnum children(man);
  MArticleCol(man, withContent ? queryAll : queryFolders, folderId).GetEnumerator(children);
  for (const MArticleEx& child : children.GetItems()) {
    // When the content is to stay, only folders need the delete right, so the type is tested once
    // more for each child.
    if (!withContent && child.ArtType != artFolder) continue;
    if (!(child.GetPermission(0) & prmDelete))
      throw QelErrDataMan(12022, static_cast<const _com_error*>(nullptr), child.ArtTitle.Get().GetString());
  }
}

void CFolder::DeleteTree(long folderId, bool withContent, bool deleteFile) const {
  std::set<long> seen;
  DeleteTreeImpl(folderId, withContent, deleteFile, seen);
}

void CFolder::DeleteTree(MArticleEnum& children, bool withContent, bool deleteFile) const {
  std::set<long> seen;
  DeleteTreeImpl(children, withContent, deleteFile, seen);
}

void CFolder::DeleteTreeImpl(MArticleEnum& children, bool withContent, bool deleteFile, std::set<long>& seen) const {
  const MManager* man = GetPMan();
  // The list was read in full beforehand, so deleting its articles does not disturb the loop.
  for (const MArticleEx& child : children.GetItems()) {
    if (child.ArtType == artFolder)
      DeleteTreeImpl(child.ArtID, withContent, false, seen);
    else if (withContent)
      MArticleBase::DeleteArticle(child.ArtID, man, true, deleteFile);
  }
}

void CFolder::DeleteTreeImpl(long folderId, bool withContent, bool deleteFile, std::set<long>& seen) const {
  if (!FirstVisit(seen, folderId)) return;
  const MManager* man = GetPMan();
  // Content goes first, then the subfolders, and the folder itself last, because both lists are
  // found through the folder's id. Without withContent the filed articles are not deleted, only
  // the folders.
  if (withContent) {
    MArticleEnum content(man);
    // Members are taken out of the kinds, so they are not deleted along with the folder.
    MArticleCol(man, queryAllTypes & ~queryMembers, folderId).GetEnumerator(content);
    DeleteTreeImpl(content, withContent, deleteFile, seen);
  }
  MArticleEnum subfolders(man);
  MArticleCol(man, queryFolders, folderId).GetEnumerator(subfolders);
  DeleteTreeImpl(subfolders, withContent, deleteFile, seen);
  MArticleBase::DeleteArticle(folderId, man, true, deleteFile);
}

// ---------------------------------------------------------------------------
// Copying.

void CFolder::CopySubFolders(long from, long to) const {
  std::set<long> skip;
  CopySubFoldersImpl(from, to, skip);
}

void CFolder::CopySubFoldersImpl(long from, long to, std::set<long>& skip) const {
  // The copies made on the way are never copied again: a copy placed inside the
  // tree it copies would else be walked for ever.
  if (!FirstVisit(skip, from)) return;
  // The target is marked as well. When folder 3 is copied into folder 10, which lies inside 3, the
  // list of 3's subfolders contains 10, and this mark makes the loop pass over it.
  skip.insert(to);
  const MManager* man = GetPMan();
  const MArticleCol place(man, queryFolders, to);
  for (const MArticleEx& sub : SubfoldersOf(man, from)) {
    if (skip.count(sub.ArtID)) continue;
    MArticleEx copy(man);
    copy.Import(sub);
    copy.InitLocalNew(queryFolders, man->GetCurrentThemeID());
    // The copy has to be stored before the next steps: its ArtID goes into the skip set, into the
    // relation to its new parent and into the recursion as the next target.
    copy.Update();
    skip.insert(copy.ArtID);
    place.Add(copy);
    // Only the folders are rebuilt on each level; the articles filed in them are not copied.
    CopySubFoldersImpl(sub.ArtID, copy.ArtID, skip);
  }
}

void CFolder::Clone(MArticleEx& target, const MArticleBase* parent) const {
  const MManager* man = GetPMan();
  const MArticleEx* source = GetPArt();
  // Whatever the caller's article held is dropped first, so nothing of it can mix with the
  // imported values.
  target = MArticleEx(man);
  target.CleanDocInfo();
  target.Import(*source);
  target.InitLocalNew(queryFolders, man->GetCurrentThemeID());

  // A folder of that title at the target level: the copy is called "Copy of ...".
  const long parentId = parent ? parent->ArtID : 0;
  const CString title = target.GetTitleUser();
  // The title becomes part of the SQL text, so its quotes must be escaped or a title containing
  // one would end the literal early.
  const CString sameTitle = CString(u" AND ArtTitle=\"") + EscapeSQLQuotes(title) + u"\"";
  MRecord rec(DatabaseOf(man));
  // Under a parent, the title is looked for among the articles related to it; at the top level,
  // among those of the target's theme. Titles elsewhere in the tree do not count as a clash.
  const bool clash =
      parent ? rec.ExecQuery(BindStatement(0, {u"ArtID", parentId, static_cast<long>(relParentOf),
                                               static_cast<long>(relSMS), sameTitle}))
             : rec.ExecQuery(BindStatement(2, {sameTitle + u" AND ArtTheme=" + sitoa(static_cast<int>(target.ArtTheme))}));
  if (clash) target.SetTitleUser(CString(CStringResource(kCopyOfText)) + title);

  target.Update();
  // Filing needs the id that the Update above has given; a parentId of 0 files the copy at the top
  // level.
  MArticleCol(man, queryFolders, parentId).Add(target);
  // The first Update ran before the copy was filed, so a copy that is published at this point is
  // stored again.
  if (target.ArtShareState != shrNotPublished) target.Update();
  // Comes last because the copied subfolders are hung below the id of the stored target.
  CopySubFolders(source->ArtID, target.ArtID);
}

MArticleExPtr CFolder::Clone(const MArticleBase* parent) const {
  MArticleExPtr p(new MArticleEx(GetPMan()));
  Clone(*p, parent);
  return p;
}

}  // namespace QelDataMan
