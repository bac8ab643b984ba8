/*
 * Keeps one article row in step with what hangs on it: property values, permissions, relations,
 * change records, the document record with its file, and the search index. Values and the document
 * record load on first use. Edits to them wait in memory until UpdateModDirtyRules stores them
 * with the row, while permission rows are written at once. GrantPermission and RecalcShareState
 * raise m_shareChanged, which makes the next store of an existing article recompute its share type
 * and its file's read-only flag. Methods that both delete rows and dispose of a file commit their
 * own transaction before touching the file.
 */
#include "kelmirshare/datamanager/ArticleBase.h"

#include <optional>
#include <string>
#include <vector>

#include "Zendex/zddll/zddll.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/QueryRows.h"
#include "kelmirshare/datamanager/SmartCopy.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/datamanager/Transaction.h"
#include "kelmirshare/find/GuidBase64.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/StringRes.h"

namespace QelDataMan {

namespace {

// The prefix of an obsolete copy's title.
constexpr int kObsoleteTitleText = 12700;
// Item 2: "<sender> to <recipients>: " for a message copied as a comment.
constexpr int kMessageTextsList = 2089;

// Property 64 of an e-mail's attachments, as statement 178 asks for it.
constexpr long kAttachmentMark = propAttachment;

using ArticleRow = MRecordImpl<MArticleBinderData, 0, 1>;
using RelationRecord = MRecordImpl<MRelationBinder, entRelation, 1>;
using RelationRow = MRecordImpl<MRelationBinder, 0, 1>;
using DocInfoRow = MRecordImpl<MDocInfoBase, 0, 1>;

double Now() { return CDateTime(); }

// Without a logged-in theme the answer is false, and the short circuit keeps GetCurrentTheme from
// being asked at all.
bool IsBusinessTheme(const MManager* man) {
  return man->IsLoggedToTheme() && (man->GetCurrentTheme()->GetFlags() & gfBusinessThemeType) != 0;
}

// Every change record of an entity in the current theme, whatever its type.
void DeleteTrackingRows(const MManager* man, long entityId, VyxEntityType type) {
  // The casts to int match the %d placeholders, which matters where long is wider than int. Only
  // numbers go into the text, so nothing needs quoting.
  CString sql;
  sql.Format(u"DELETE FROM ModInfo WHERE ModThemeID=%d AND ModEntID=%d AND ModEntType=%d",
             static_cast<int>(man->GetCurrentThemeID()), static_cast<int>(entityId), static_cast<int>(type));
  MRecord(DatabaseOf(man)).Execute(sql);
}

// A role that cannot be found leaves no positive id after Initialize, and its name then comes back
// empty.
CString RoleNameOf(const MManager* man, long roleId) {
  MRoleEx role(man);
  role.Initialize(roleId);
  return role.GetRoleID() > 0 ? role.GetName() : CString();
}

}  // namespace

// Part 0 is the bare id and the other parts append their number: article 57 gives "57", "57,1" and
// "57,2". BuildSearchIndex uses them for the document file, the article's XML and the named
// properties, and RemoveSearchIndex must build the same keys to find the entries again.
CString SearchIndexKey(long articleId, int part) {
  CString key = sitoa(static_cast<int>(articleId));
  if (part > 0) key += CString(u",") + sitoa(part);
  return key;
}

// ---------------------------------------------------------------------------
// Construction.

MArticleBase::MArticleBase(const MManager* man) : MPManHandler(man), m_values(man) {}

// Only the id is set and no row is read, so the other columns keep their defaults. Values and the
// document record can still be fetched, because they are looked up by ArtID.
MArticleBase::MArticleBase(const MManager* man, long id) : MPManHandler(man), m_values(man) {
  ArtID = static_cast<LONG>(id);
}

// Copying the columns does not bring along the image of the row as it was read, which the database
// object holds for a bind buffer. TakeRowImage carries it over, so a later store can still tell
// what this object changed.
MArticleBase::MArticleBase(const MManager* man, const MArticleBinder& row)
    : MPManHandler(man), MArticleBinder(row), m_values(man) {
  TakeRowImage(row);
}

// The value set and the document record start out empty here and are fetched again on demand.
// Changes to them that the other article has not stored do not come along.
MArticleBase::MArticleBase(const MArticleBase& other)
    : MPManHandler(other), MArticleBinder(other), m_values(other.IsPManSet() ? other.GetPMan() : nullptr),
      m_shareChanged(other.m_shareChanged) {
  TakeRowImage(other);
}

MArticleBase& MArticleBase::operator=(const MArticleBase& other) {
  // AssignRow drops the document record first, so without this test assigning an article to itself
  // would lose that record's unstored changes.
  if (this == &other) return *this;
  AssignRow(other);
  TakeRowImage(other);
  return *this;
}

// The document record belongs to the row being replaced, so it goes and the next GetDocInfo reads
// the new one. The value set stays as it is; Values() binds it to the new ArtID when it is next
// used.
void MArticleBase::AssignRow(const MArticleBase& other) {
  m_docInfo.reset();
  m_shareChanged = other.m_shareChanged;
  MArticleBinder::operator=(other);
  MPManHandler::Initialize(other.IsPManSet() ? other.GetPMan() : nullptr);
}

// Only the row image is handed over. The columns and the manager are copied, and the value set and
// document record stay with the source.
MArticleBase::MArticleBase(MArticleBase&& other) noexcept
    : MPManHandler(other), MArticleBinder(other), m_values(other.IsPManSet() ? other.GetPMan() : nullptr),
      m_shareChanged(other.m_shareChanged) {
  MoveRowImage(other);
}

MArticleBase& MArticleBase::operator=(MArticleBase&& other) noexcept {
  if (this == &other) return *this;
  AssignRow(other);
  MoveRowImage(other);
  return *this;
}

// With no manager there is no database to hold an image and nothing is taken. StoreRowsAndRecords
// then compares against the stored row instead.
void MArticleBase::TakeRowImage(const MArticleBinder& source) {
  if (IsPManSet() && GetPMan()) MRecord(DatabaseOf(GetPMan())).CopyRowImage(source.GetBindData(), GetBindData());
}

// The noexcept moves rely on this one, so a missing manager or database ends it quietly.
void MArticleBase::MoveRowImage(const MArticleBinder& source) noexcept {
  if (!IsPManSet()) return;
  if (const MDatabase* db = DatabaseOf(GetPMan())) db->MoveRowImage(source.GetBindData(), GetBindData());
}

MArticleBase::~MArticleBase() = default;

// The value set and a document record already loaded keep their own manager, so both must be
// switched together with the article.
void MArticleBase::Initialize(const MManager* man) {
  MPManHandler::Initialize(man);
  m_values.Initialize(man);
  if (m_docInfo) m_docInfo->MPManHandler::Initialize(man);
}

// ---------------------------------------------------------------------------
// Property values.

CVyxArtPropValues& MArticleBase::Values() const {
  // Binding is repeated on each call because the row may have been replaced or read anew since the
  // last one, which changes ArtID without the set being told.
  m_values.Initialize(GetPMan());
  m_values.SetArticleID(ArtID, true);
  return m_values;
}

CVyxArtPropValues& MArticleBase::GetArtPropValues() const { return Values(); }

CString MArticleBase::GetValue(long propId) const { return Values().GetValueS(propId); }

void MArticleBase::NoteValueStored(long propId) { Values().NoteStored(propId); }

long MArticleBase::GetValueL(long propId, long def) const { return Values().GetValueL(propId, def); }

// The -1.0 is the default handed to the value set, so a caller can tell a missing value from a
// stored 0.0.
double MArticleBase::GetValueD(long propId) const { return Values().GetValueD(propId, -1.0); }

bool MArticleBase::GetValueB(long propId) const { return Values().GetValueL(propId, 0) != 0; }

void MArticleBase::PutValue(long propId, const CString& text) { Values().PutValue(propId, text); }

void MArticleBase::PutValue(long propId, long value) {
  Values().PutValue(propId, value);
  // SetFileReadOnlyFlag reads this property to decide whether the local file is the master copy,
  // so a change must make the next store look at the flag again. The text and double overloads do
  // not raise the mark.
  if (propId == propOrigTransfer) m_shareChanged = true;
}

void MArticleBase::PutValue(long propId, double value) { Values().PutValue(propId, value); }

// Answers one property without loading the whole set. A set already bound to this article and
// holding values is asked first, so changes not yet stored are seen; otherwise statement 48
// fetches the single value. An article without an id gets the default and costs no query.
long MArticleBase::GetValueLQuick(long propId, long def) const {
  if (m_values.GetArticleID() == ArtID && !m_values.IsEmpty()) return m_values.GetValueL(propId, def);
  if (ArtID <= 0) return def;
  MRecord rec(DatabaseOf(GetPMan()));
  return rec.ExecQuery(48, static_cast<long>(ArtID), propId) ? rec.GetLong(u"PropValueL") : def;
}

CString MArticleBase::GetValueQuick(long propId) const {
  if (m_values.GetArticleID() == ArtID && !m_values.IsEmpty()) return m_values.GetValueS(propId);
  if (ArtID <= 0) return CString();
  MRecord rec(DatabaseOf(GetPMan()));
  return rec.ExecQuery(48, static_cast<long>(ArtID), propId) ? rec.GetString(u"PropValueS") : CString();
}

// Takes the id alone, for callers that have no article object. An id of 0 or less, or no stored
// value, gives an empty string.
CString MArticleBase::GetShortcutGUID(const MManager* man, long articleId) {
  if (articleId <= 0) return CString();
  MRecord rec(DatabaseOf(man));
  return rec.ExecQuery(48, articleId, static_cast<long>(propShortcutGuid)) ? rec.GetString(u"PropValueS") : CString();
}

// Stores the values alone: the row, its share type and the document record are not touched, and
// the change record that UpdateModDirtyRules would write is left out here.
long MArticleBase::UpdateProps(apUpdateChanges* changes) { return Values().Update(ArtID, changes); }

void MArticleBase::CopyValuesFrom(const MArticleBase& source) {
  // Going through Values() binds the source's set to its article before it is copied. The copy may
  // bring the source's manager with it, so this article's own is set again right after.
  m_values = source.Values();
  m_values.Initialize(GetPMan());
}

void MArticleBase::TakeReadValues(CVyxArtPropValues&& values) {
  // Values read for another article are refused. The test for 0 is needed as well, since an
  // unbound set and an unstored article would both show 0 and pass as a match.
  if (values.GetArticleID() != ArtID || ArtID == 0) return;
  m_values = std::move(values);
  m_values.Initialize(GetPMan());
}

void MArticleBase::ImportArtPropValues(const MArticleBase& source, long group) {
  Values().Import(source.Values(), group);
}

// ---------------------------------------------------------------------------
// Sharing.

bool MArticleBase::SetSharedState(short state) {
  if (ArtShareState == state) return false;
  // The release is updated while the old state is still in place, because the test asks which
  // state is being left. Writing the new state first would make it look at the wrong one.
  if (ArtShareState == shrOnHold || ArtShareState == shrNotPublished) GetDocInfo()->UpdateRelease(false, false);
  ArtShareState = state;
  return true;
}

// Derives the type from the permission rows that grant reading, ranked global, group, mobility,
// private. With a row for the current role and one for another role the result is group in either
// order: the current role first gives mobility, which the other replaces with group; the other
// first gives group, which the current role no longer lowers.
void MArticleBase::SetShareType() {
  if (ArtShareState == shrNotPublished) {
    ArtShareType = shrPrivate;
    return;
  }
  const MManager* man = GetPMan();
  const long current = GetCurrentRoleArtTheme();
  short type = shrPrivate;
  MRecord rec(DatabaseOf(man));
  if (rec.ExecQuery(98, static_cast<long>(ArtID))) {
    do {
      const long role = rec.GetLong(u"RoleID");
      // In a do-while loop, continue jumps to the condition, so MoveNext still runs and a skipped
      // row cannot stall the loop.
      if (role == ROLE_AUTOGROOM || rec.GetLong(u"PermRead") == 0) continue;
      if (role == ROLE_EVERYONE) {
        // Nothing outranks global, so the remaining rows need not be read.
        type = shrGlobal;
        break;
      }
      if (role != current)
        type = shrGroup;
      else if (type == shrPrivate)
        type = shrMobility;
    } while (rec.MoveNext());
  }
  ArtShareType = type;
}

// The article must have its ArtID by now, because the permission rows are written under it at
// once. A shortcut gives its owner the shortcut set of rights and adds a row for ROLE_AUTOGROOM,
// which SetShareType leaves out of account.
void MArticleBase::InitShared() {
  const bool shortcut = IsShortCut();
  GrantPermission(GetCurrentRoleArtTheme(), shortcut ? prmAllShortCut : prmAll);
  if (shortcut) GrantPermission(ROLE_AUTOGROOM, prmAll);
}

// Changes the state in memory only, so the caller has to store the article afterwards. With no
// permission row left the state becomes not published, except that an orphan stays an orphan. With
// a row present, even if it gives others no rights, it becomes published unless the article is on
// hold.
void MArticleBase::RecalcShareState() {
  const MManager* man = GetPMan();
  const VyxPermissionType others = GetOthersPermission();
  bool anyRow = false;
  // Rights held by others already prove that a row exists, so the extra query runs only when there
  // are none.
  if (others == prmEmpty) {
    MRecord rec(DatabaseOf(man));
    anyRow = rec.ExecQuery(98, static_cast<long>(ArtID));
  }
  if (others == prmEmpty && !anyRow) {
    if (ArtShareState != shrOrphan) ArtShareState = shrNotPublished;
  } else if (ArtShareState != shrOnHold) {
    ArtShareState = shrPublished;
  }
  m_shareChanged = true;
  // A published article mastered at the local user gives up that role when others may write to it
  // or the theme's setting 34 is 1. An article with no theme yet is judged by the current theme's
  // setting.
  if (ArtShareState == shrPublished && ArtMasterLocation == mlcLocalUser) {
    const long theme = ArtTheme > 0 ? ArtTheme : man->GetCurrentThemeID();
    if ((others & prmWrite) || man->GetThemeSettingTL(theme, 34, 0) == 1) PutValue(propOrigTransfer, 1L);
  }
}

void MArticleBase::SetFileReadOnlyFlag() {
  if (ArtType != artDocument) return;
  const CString link = GetDocLink();
  if (link.IsEmpty()) return;
  CFile file(link);
  if (!file.IsFileExists()) return;
  // A file the user linked from elsewhere is the user's own: its rights stay as they
  // are. Only the copies kept in the theme's data folders follow the master copy.
  if (!IsInDataFolders(GetPMan(), ArtTheme, link)) return;
  // The local file is the master while the article is on hold, or while it is mastered at the
  // local user and propOrigTransfer is still 0. A published article with propOrigTransfer at 1
  // therefore gets a read-only file, even when the user holds the write right.
  const bool master = ArtShareState == shrOnHold ||
                      (ArtMasterLocation == mlcLocalUser && GetValueL(propOrigTransfer, 0) == 0);
  if (master && (GetPermission(0) & prmWrite))
    file.SetNormalAtrib();
  else
    file.SetReadOnly();
}

// ---------------------------------------------------------------------------
// Permissions.

void MArticleBase::GetPermFlowControl(long roleId, VyxPermissionType& permission, VyxFlowControlType& flow) const {
  // The shortcut test is handed over as a function because it has to read a property; it costs
  // nothing unless the callee asks. Its check of ArtID comes first, so an unstored article is not
  // looked up.
  GetArticlePermFlowControl(GetPMan(), *this, [this] { return ArtID > 0 && IsShortCut(); }, roleId, permission, flow);
}

VyxPermissionType MArticleBase::GetPermission(long roleId) const {
  VyxPermissionType permission;
  VyxFlowControlType flow;
  GetPermFlowControl(roleId, permission, flow);
  return permission;
}

VyxFlowControlType MArticleBase::GetFlowControl(long roleId) const {
  VyxPermissionType permission;
  VyxFlowControlType flow;
  GetPermFlowControl(roleId, permission, flow);
  return flow;
}

VyxPermissionType MArticleBase::GetOthersPermission(long roleId) const {
  // The qualifier is needed: inside the class the plain name would find this method and not the
  // free function.
  return QelDataMan::GetOthersPermission(GetPMan(), ArtID, roleId);
}

// An unstored article counts as belonging to the current theme, which is also the theme
// StoreRowsAndRecords gives a new row. For an article of another theme the role is looked up by
// ArtTheme.
long MArticleBase::GetCurrentRoleArtTheme() const {
  const MManager* man = GetPMan();
  if (man->IsLoggedToTheme() && (ArtID <= 0 || ArtTheme == man->GetCurrentThemeID()))
    return man->GetCurrentTheme()->GetCurrentRoleID();
  return CurrentRoleOfTheme(man, ArtTheme);
}

// Adds rights to what the role holds and never takes any away. The result is the role's whole
// stored set without prmChild, or prmEmpty when nothing was written. A role holding read and asked
// for read and write ends with both; asked for read alone, it gives prmEmpty.
VyxPermissionType MArticleBase::GrantPermission(long roleId, VyxPermissionType permission) {
  if (permission == prmEmpty || roleId < 1) return prmEmpty;
  MPermissionRecord row(GetPMan());
  if (row.GetRecord().ExecQuery(100, static_cast<long>(ArtID), roleId)) {
    row.BindGet();
    const VyxPermissionType held = row.MPermissionBinder::GetPermission();
    // When all the requested bits are there already, the row is left alone, so no needless change
    // is tracked.
    if ((held & permission) == permission) return prmEmpty;
    row.SetPermission(held | permission);
  } else {
    row.Init(ArtID, roleId);
    row.SetPermission(permission);
  }
  row.UpdateTracked();
  m_shareChanged = true;
  // The rights as they are asked for: a relation right is prmReference alone.
  return static_cast<VyxPermissionType>(row.MPermissionBinder::GetPermission() & ~static_cast<long>(prmChild));
}

// Replaces the role's rights where GrantPermission adds to them, so a smaller set here takes
// rights away. It does not raise m_shareChanged; a caller that needs the share state worked out
// again calls RecalcShareState.
void MArticleBase::WritePermission(long roleId, VyxPermissionType permission) {
  MPermissionRecord row(GetPMan());
  if (row.GetRecord().ExecQuery(100, static_cast<long>(ArtID), roleId))
    row.BindGet();
  else
    row.Init(ArtID, roleId);
  row.SetPermission(permission);
  row.UpdateTracked();
}

// Does not look for an existing row, unlike WritePermission, so it is meant for a role that has
// none on this article.
void MArticleBase::CreateNewPerm(long roleId, VyxPermissionType permission, VyxFlowControlType flow) {
  MPermissionRecord row(GetPMan());
  row.Init(ArtID, roleId);
  row.SetPermission(permission);
  row.SetFlowControl(flow);
  row.UpdateTracked();
}

void MArticleBase::RemovePermission(long roleId) {
  const MManager* man = GetPMan();
  // Role 0 selects the rows of all roles. The ids are gathered before the first deletion, so no
  // row disappears under an open cursor.
  const std::vector<long> rows = roleId == 0
                                     ? ColumnOf(man, BindStatement(98, {static_cast<long>(ArtID)}), u"PermID")
                                     : ColumnOf(man, BindStatement(100, {static_cast<long>(ArtID), roleId}), u"PermID");
  for (long id : rows) MPermissionRecord(man).Delete(id, true);
  ArtShareType = shrPrivate;
}

void MArticleBase::CopyPermissions(long sourceId, VyxPermissionType mask, VyxFlowControlType flowMask,
                                   long excludedRole) {
  const MManager* man = GetPMan();
  const bool publisher = MRoleBinder::IsPublisher(man) != 0;
  MPermissionRecord source(man);
  MRecord& rec = source.GetRecord();
  // Only a publisher may pass on the row for everyone. For others ROLE_EVERYONE goes into the
  // statement as a role to leave out; a publisher passes -1 in its place.
  if (rec.ExecQuery(99, sourceId, publisher ? -1L : static_cast<long>(ROLE_EVERYONE), excludedRole,
                    static_cast<long>(ArtID))) {
    do {
      source.BindGet();
      QelDataMan::CreateNewPerm(source, ArtID, mask, flowMask);
    } while (rec.MoveNext());
  }
  // The state must be worked out before the store: that sets m_shareChanged, and the store then
  // writes the state and the share type together.
  RecalcShareState();
  UpdateModDirtyRules();
}

// Unlike CopyPermissions, this also widens rows the article already has. Rights and flow flags are
// only added, so a role never ends with less than it had.
void MArticleBase::CopyPermissionsMerge(long sourceId, VyxPermissionType mask, VyxFlowControlType flowMask,
                                        long excludedRole) {
  const MManager* man = GetPMan();
  const bool publisher = MRoleBinder::IsPublisher(man) != 0;
  VyxPermissionType mine;
  VyxFlowControlType mineFlow;
  GetPermFlowControl(0, mine, mineFlow);

  for (const MPermissionBinder& row : RowsOf<MPermissionBinder>(man, BindStatement(98, {sourceId}))) {
    const long role = row.GetRoleID();
    if (role == excludedRole || (!publisher && role == ROLE_EVERYONE)) continue;
    // Nobody passes on more than they hold. If the source row grants read, write and delete, the
    // mask allows read and write, and the user holds read and delete, only read is left to give.
    const VyxPermissionType rights = row.GetPermission() & mask & mine;
    const VyxFlowControlType flow = row.GetFlowControl() & flowMask;
    if (rights == prmEmpty) continue;
    // A role that already has these rights is skipped before its row is looked at, so its flow
    // flags stay as they are too.
    if ((GetPermission(role) & rights) == rights) continue;
    MPermissionRecord own(man);
    if (own.GetRecord().ExecQuery(100, static_cast<long>(ArtID), role)) {
      own.BindGet();
      const VyxPermissionType held = own.MPermissionBinder::GetPermission();
      const VyxFlowControlType heldFlow = own.GetFlowControl();
      // The row itself may already hold everything asked for, and writing it again would only
      // track a change that is none.
      if ((held & rights) == rights && (heldFlow & flow) == flow) continue;
      own.SetPermission(held | rights);
      own.SetFlowControl(heldFlow | flow);
    } else {
      own.Init(ArtID, role);
      own.SetPermission(rights);
      own.SetFlowControl(flow);
    }
    own.UpdateTracked();
  }
  RecalcShareState();
  UpdateModDirtyRules();

  if (ArtType != artEmail) return;
  // The e-mail's attachments filed by this user follow it.
  const long role = GetCurrentRoleArtTheme();
  const BoundSql filed = BindStatement(117, {static_cast<long>(ArtID), role, QueryArtTypeToSQL(queryDocuments)});
  for (const MArticleBinder& row : RowsOf<MArticleBinder>(man, filed)) {
    MArticleBase attachment(man, row);
    // A missing value counts as 1, so only a document marked 0 explicitly is left out. The merge
    // then takes this e-mail as its source, so the attachment gets the rights just settled here
    // and not those of the first source.
    if (attachment.GetValueL(propAttachment, 1) != 0)
      attachment.CopyPermissionsMerge(ArtID, mask, flowMask, excludedRole);
  }
}

// ---------------------------------------------------------------------------
// Relations.

long MArticleBase::CreateRelation(const MManager* man, long artId1, long artId2, short type, const CString& data) {
  RelationRecord relation(man);
  relation.Set(artId1, artId2, type, data);
  // The update gives the new relation its RelID, so it has to come before the id is returned.
  relation.Update(mdArticle);
  return relation.RelID;
}

bool MArticleBase::HasChildren(long kinds) const {
  MRecord rec(DatabaseOf(GetPMan()));
  // The column list of statement 0 is replaced by a count, which has no column name of its own and
  // is therefore read by position.
  if (!rec.ExecQuery(0, u"Count(ArtID)", static_cast<long>(ArtID), 1L, -1L, QueryArtTypeToSQL(kinds))) return false;
  return rec.GetLong(0) > 0;
}

void MArticleBase::DeleteArtRel(bool keepDeletionRecords, bool dropTrackingRows) {
  const MManager* man = GetPMan();
  // The id is bound twice because the article can stand on either side of a relation.
  const BoundSql all = BindStatement(110, {static_cast<long>(ArtID), static_cast<long>(ArtID)});
  for (const MRelationBinder& relation : RowsOf<MRelationBinder>(man, all)) {
    // An obsolete-copy link goes without a trace whatever the flags say: its change records are
    // removed, and the row is deleted through the type without an entity, with no deletion record.
    if (relation.RelType == relObsoletedBy) {
      DeleteTrackingRows(man, relation.RelID, entRelation);
      RelationRow(man).Delete(relation.RelID, false);
      continue;
    }
    // Old change records go first. The other way round, this would also wipe the deletion record
    // that Delete may leave for the same relation.
    if (dropTrackingRows) DeleteTrackingRows(man, relation.RelID, entRelation);
    RelationRecord(man).Delete(relation.RelID, keepDeletionRecords);
  }
}

// ---------------------------------------------------------------------------
// Change marks and storing.

bool MArticleBase::IsModInfoSet(VyxModifyType modType) const {
  MModInfo mark(GetPMan());
  // A mark that was switched off after a sync still has its row, flagged as deleted, so finding
  // the row is not enough.
  return mark.Read(ArtID, ArtTheme, entArticle, modType, false) && !mark.IsSyncDeleted();
}

// Switches a mark on or off and writes only when that changes something. Switching on reuses a row
// flagged as deleted by clearing its deletion date, so a mark does not pile up rows.
void MArticleBase::SetModInfo(VyxModifyType modType, bool on) {
  const MManager* man = GetPMan();
  MModInfo mark(man);
  const bool found = mark.Read(ArtID, ArtTheme, entArticle, modType, true);
  const bool set = found && !mark.IsSyncDeleted();
  if (on == set) return;
  if (on) {
    mark.SetDirty(mdEmpty);
    mark.CleanDateDeleted();
    mark.ModUpdator = static_cast<LONG>(GetCurrentRoleArtTheme());
    mark.SetDateUpdateNow();
    mark.Store();
  } else if (!mark.IsSynced()) {
    mark.GetRecord().Delete();
  } else {
    mark.ModUpdator = static_cast<LONG>(GetCurrentRoleArtTheme());
    mark.SetDeleteNow();
    mark.Store();
  }
  // This relies on the order of the enumerators: marks above modifyDeleted call for a sync of the
  // theme. The theme is stored only when its flag was not up yet, which saves a write for each
  // further mark.
  if (modType > modifyDeleted && man->IsLoggedToTheme()) {
    MTheme* theme = man->GetCurrentTheme();
    if (!theme->IsDirty(tdySyncNeed)) {
      theme->MarkDirty(tdySyncNeed);
      theme->StoreDirty();
    }
  }
}

bool MArticleBase::SyncNeed() const {
  // The states are compared by order, so anything ranked below shrPublished never needs a sync. A
  // new state has to be placed in the enumeration with this in mind.
  if (ArtShareState < shrPublished) return false;
  MRecord rec(DatabaseOf(GetPMan()));
  const long id = ArtID;
  return rec.ExecQuery(78, static_cast<long>(mdMobilProps), id, static_cast<long>(ArtTheme), id, id);
}

void MArticleBase::ReadUnreadText() const {
  if (!m_textUnread) return;
  // A text set since the row was read is not overwritten with the stored one; then only the mark
  // is cleared. The const_cast lets a const article fill in a text that logically was part of it
  // all along.
  if (ArtText.IsEmpty() && ArtID > 0) {
    MRecord rec(DatabaseOf(GetPMan()));
    BoundSql sql;
    sql.sql = CString(u"SELECT ArtText FROM Article WHERE ArtID=?");
    sql.params.push_back(kel::dao::Value::Long(static_cast<int32_t>(ArtID)));
    // A failed read leaves the mark: storing the article reads again (or fails).
    if (rec.ExecQuery(sql)) const_cast<CString&>(ArtText) = rec.GetString(u"ArtText");
  }
  m_textUnread = false;
}

// Stores the whole article: the missing text is read, a snapshot is taken, then the row, values,
// change record and document record are written and committed. Smart copies come after the commit
// and outside the try block, so an error there does not put the article back to its earlier state.
void MArticleBase::UpdateModDirtyRules() {
  // A row written back whole needs its text: the one stored, when it was not read.
  ReadUnreadText();
  const MManager* man = GetPMan();
  // Has to be noted before the write, since inserting the row fills in ArtID and the article would
  // no longer look new.
  const bool isNew = ArtID <= 0;
  // The row, its values, its change record and its document record are stored
  // together or not at all; a failure leaves this object as it was, so that
  // storing it again stores all of it.
  const LONG idBefore = ArtID;
  const CVyxArtPropValues valuesBefore = m_values;
  // A deep copy is needed because storing alters the record behind the pointer.
  const std::unique_ptr<MDocInfoBase> docBefore = m_docInfo ? std::make_unique<MDocInfoBase>(*m_docInfo) : nullptr;
  bool syncCopies = false;
  try {
    // A new row from the server with no values and no document record to go with it
    // is one statement, whole or not at all by itself: it needs no transaction.
    std::optional<MTransaction> transaction;
    if (!isNew || !m_fromServer || m_values.HasChanges() || (m_docInfo && m_docInfo->IsChanged()))
      transaction.emplace(man);
    syncCopies = StoreRowsAndRecords(isNew);
    if (transaction) transaction->Commit();
  } catch (...) {
    // For a new article this brings back the id it had before the insert. With the new id left in
    // place, a second attempt would try to update a row that was rolled back.
    ArtID = idBefore;
    m_values = valuesBefore;
    if (docBefore) m_docInfo = std::make_unique<MDocInfoBase>(*docBefore);
    throw;
  }
  if (syncCopies) SyncSmartCopies(*this);
  // A new article holds no values but those it just stored: with none it is no
  // shortcut, and nothing is read to find that out.
  if (isNew && !m_values.IsEmpty() && IsShortCut()) CopySmartCopyAttachments(*this);
}

// Writes two columns directly and makes no change record, so this update by itself marks nothing
// for the sync.
void MArticleBase::StoreHiddenAndShareType() const {
  using kel::dao::Value;
  MRecord(DatabaseOf(GetPMan()))
      .Execute(BoundSql{u"UPDATE Article SET ArtHidden=?, ArtShareType=? WHERE ArtID=?",
                        {Value::Long(ArtHidden), Value::Long(ArtShareType), Value::Long(static_cast<int32_t>(ArtID))}});
}

// Writes only what changed and collects the kinds of change in dirty. The result tells the caller
// whether the smart copies must follow: yes when a document record was stored, or when article
// columns or global properties changed.
bool MArticleBase::StoreRowsAndRecords(bool isNew) {
  const MManager* man = GetPMan();
  ArticleRow writer(man);
  long dirty = mdEmpty;
  if (isNew) {
    ArtTheme = static_cast<LONG>(man->GetCurrentThemeID());
    writer.Update(0, this);
    m_values.Initialize(man);
    // The insert has just given the article its id. The value set must take it over, or the test
    // further down would find a set bound to another id and leave a new article's values unstored.
    m_values.SetArticleID(ArtID, false);
  } else {
    // Comes before the comparison below, so that a new share type is noticed and written with the
    // row.
    if (m_shareChanged) {
      SetShareType();
      SetFileReadOnlyFlag();
      m_shareChanged = false;
    }
    MArticleBinder stored;
    if (writer.Read(ArtID, &stored)) {
      // What changed is judged against the row as this article read it: a column
      // another process changed since is refused by the write (3197), where a
      // comparison with the stored row would take the other's value for this one's
      // and count a change that was never written.
      MArticleBinder asRead(stored);
      const MArticleBinder& base = writer.GetRecord().RowAsRead(GetBindData(), GetBindMap(), asRead.GetBindData())
                                       ? asRead
                                       : stored;
      const bool rowDirty = IsDirty(base);
      // A difference in these three columns alone gets the row written but does not count as a
      // change of the article. If only ArtHidden goes from 0 to another value, dirty stays mdEmpty
      // and no change record is made for it.
      if (rowDirty || base.ArtShareState != ArtShareState || base.ArtShareType != ArtShareType ||
          base.ArtHidden != ArtHidden) {
        writer.Update(0, this);
        if (rowDirty) dirty = mdArticle;
      }
    }
  }

  // Values changed only through a set bound to this article.
  apUpdateChanges changes = apucNone;
  if (m_values.GetArticleID() == ArtID) {
    m_values.Initialize(man);
    dirty |= m_values.Update(ArtID, &changes);
  }
  // When the unread property is all that changed and a receipt is wanted, the read mark follows
  // it: propUnread at 0 switches modifyRead on, any other value switches it off.
  if (changes == apucUnread && (GetFlowControl(0) & fcnReceipt))
    SetModInfo(modifyRead, m_values.GetValueL(propUnread, 0) == 0);

  // What came from the server gets no change record, since it would otherwise be reported back as
  // a local change. A new article with no other change is recorded as mdArticle.
  if ((dirty != mdEmpty || isNew) && !m_fromServer)
    UpdateModInfo(man, ArtID, ArtTheme, entArticle, dirty != mdEmpty ? dirty : mdArticle, modifyCreated);

  if (m_docInfo && m_docInfo->IsChanged()) {
    // Set only now because a new article has no id until its row is inserted.
    m_docInfo->SetArtID(ArtID);
    m_docInfo->Update(ArtTheme, nullptr, true);
    return true;
  }
  return (dirty & (mdArticle | mdGlobalProps)) != 0;
}

// ---------------------------------------------------------------------------
// GUIDs.

void MArticleBase::GetGuid(const CString& base64, GUID& guid) {
  // A text that does not decode gives an all-zero GUID, so no half-filled result reaches the
  // caller.
  if (!Base64ToGuid(base64, &guid, false)) guid = GUID{};
}

// Converts the list in place. A leading brace means it is already in GUID form, so calling this
// twice does no harm; only the first character is looked at, so a list must not mix the two forms.
void MArticleBase::mpBase64GuidsToStr(CString& text) {
  if (text.IsEmpty() || text[0] == u'{') return;
  std::vector<CString> entries;
  CComaSepStr::ComaSepToVStrings(text, entries, CString(u","));
  std::vector<CString> guids;
  for (CString& entry : entries) guids.push_back(Base64ToGuidString(entry.Trim()));
  text = CComaSepStr::CVStringsToComaSep(guids);
}

// Ids missing from the map are dropped without notice and the rest keep their order. With 5 and 7
// in the map, the list "5, 6, 7" gives two GUIDs.
CString MArticleBase::mpGuidsFromIds(const std::map<long, CString>& guidsById, const CString& ids) {
  std::vector<CString> entries;
  CComaSepStr::ComaSepToVStrings(ids, entries, CString(u","));
  std::vector<CString> guids;
  for (CString& entry : entries) {
    auto it = guidsById.find(MManager::TextToLong(entry.Trim()));
    if (it != guidsById.end()) guids.push_back(it->second);
  }
  return CComaSepStr::CVStringsToComaSep(guids);
}

CString MArticleBase::mpIdsFromGuids(const std::map<CString, long>& idsByGuid, const CString& guids) {
  std::vector<CString> entries;
  CComaSepStr::ComaSepToVStrings(guids, entries, CString(u","));
  std::vector<CString> ids;
  for (CString& entry : entries) {
    // The entry is used as the key after trimming, so it has to be written in the same form as the
    // map's keys. One that is not found is left out.
    auto it = idsByGuid.find(entry.Trim());
    if (it != idsByGuid.end()) ids.push_back(sitoa(static_cast<int>(it->second)));
  }
  return CComaSepStr::CVStringsToComaSep(ids);
}

// ---------------------------------------------------------------------------
// The document record.

MDocInfoBase* MArticleBase::GetDocInfo() const {
  // Loaded on first use and never null: an article without an id or a stored record gets an empty
  // one. The article owns the object, so a pointer from here must not be kept across CleanDocInfo,
  // an assignment or a deletion, which all release it.
  if (!m_docInfo) {
    const MManager* man = GetPMan();
    m_docInfo = std::make_unique<MDocInfoBase>(man);
    if (ArtID > 0) DocInfoRow(man).Read(ArtID, m_docInfo.get());
  }
  return m_docInfo.get();
}

void MArticleBase::CleanDocInfo() { m_docInfo.reset(); }

CString MArticleBase::GetDocLink() const { return GetDocInfo()->GetDocLink(); }

// The link waits in the document record and reaches the database when the article is stored.
void MArticleBase::SetDocLink(const CString& link) { GetDocInfo()->SetDocLink(link); }

// Removes the record but leaves the file, returning its link so that the caller can deal with it
// once the rows are committed. The record is read afresh, so an unstored link in memory cannot
// point the caller to another file. No record gives an empty link.
CString MArticleBase::DeleteDocInfoRows(bool keepDeletionRecords, bool dropTrackingRows) {
  const MManager* man = GetPMan();
  MDocInfoBase row(man);
  if (!DocInfoRow(man).Read(ArtID, &row)) return CString();
  // The link resolves through the article's theme while its row is still there.
  const CString link = row.GetDocLink();
  // Must come before RecordDeletion, or the deletion record for the same entity could be removed
  // with the old ones.
  if (dropTrackingRows) DeleteTrackingRows(man, ArtID, entDocument);
  DocInfoRow(man).Delete(ArtID, false);
  RecordDeletion(man, ArtID, entDocument, keepDeletionRecords);
  m_docInfo.reset();
  return link;
}

// A file that is kept gets its normal attributes back, which undoes the read-only flag
// SetFileReadOnlyFlag may have set while the article existed.
void MArticleBase::DisposeDocFile(const CString& link, bool deleteFile) const {
  if (link.IsEmpty()) return;
  CFile file(link);
  if (!file.IsFileExists()) return;
  // Only a file of the theme's data folders goes with its article; a linked file
  // elsewhere stays the user's.
  if (deleteFile && IsInDataFolders(GetPMan(), ArtTheme, link))
    file.DeleteFileW();
  else
    file.SetNormalAtrib();
}

void MArticleBase::DeleteDocInfo(bool keepDeletionRecords, bool dropTrackingRows, bool deleteFile) {
  MTransaction transaction(GetPMan());
  const CString link = DeleteDocInfoRows(keepDeletionRecords, dropTrackingRows);
  // The file is touched only after the commit. If the rows cannot be deleted, the record remains
  // and its file must still be there.
  transaction.Commit();
  DisposeDocFile(link, deleteFile);
}

// ---------------------------------------------------------------------------
// The full-text index.

void MArticleBase::BuildSearchIndex() {
  // Writes up to three entries for the article, each removed before it is added, so a text or link
  // that has become empty leaves no old entry behind. The stamp in propLastIndexed is set last,
  // once all parts have gone in.
  const MManager* man = GetPMan();
  if (ArtID <= 0 || !man->IsLoggedToTheme()) ThrowDataMan(12009);
  MTheme* theme = man->GetCurrentTheme();
  ZendexIndex* index = theme->GetZDIndexer();
  // A document file that cannot be read fails the indexing: the article's own texts
  // still go in, but it is not stamped as indexed, so it is tried again.
  bool fileFailed = false;
  try {
    const CString fileKey = SearchIndexKey(ArtID, 0);
    index->Remove(fileKey);
    const CString link = GetDocLink();
    if (!link.IsEmpty()) {
      try {
        index->Index(SEARCHTYPE_BOTH, fileKey, link);
      } catch (const ZDException&) {
        fileFailed = true;
      }
    }

    const CString xmlKey = SearchIndexKey(ArtID, 1);
    index->Remove(xmlKey);
    const CString xml = ArticleToXML(apxFullText);
    if (!xml.IsEmpty()) index->Index(DOCTYPE_HTMLSTRING, SEARCHTYPE_BOTH, xmlKey, xml);

    const CString namedKey = SearchIndexKey(ArtID, 2);
    index->Remove(namedKey);
    const CString named = GetValue(propNamedProps);
    if (!named.IsEmpty()) index->Index(DOCTYPE_HTMLSTRING, SEARCHTYPE_BOTH, namedKey, named);
  } catch (const ZDException&) {
    // The library may have emptied the index while opening it, and that has to be noted on this
    // path too before the error leaves the method.
    theme->NoteZDRebuilt();
    ThrowDataMan(12025);
  }
  // Opening may have found the index damaged and emptied it: then every article
  // is queued again, this one included until it is stamped below. Its stored stamp
  // went with the others, so the one it holds is no longer the stored one.
  if (theme->NoteZDRebuilt()) PutValue(propLastIndexed, 0.0);
  if (fileFailed) ThrowDataMan(12025);
  PutValue(propLastIndexed, Now());
  UpdateProps();
}

// Runs after the article's rows are gone, so index errors are logged and not thrown: the deletion
// can no longer be taken back. ArtID must still hold the deleted article's id, because the keys
// are built from it. Without a logged-in theme nothing is done.
void MArticleBase::RemoveSearchIndex() {
  const MManager* man = GetPMan();
  if (ArtID <= 0) ThrowDataMan(12009);
  if (!man->IsLoggedToTheme()) return;
  MTheme* theme = man->GetCurrentTheme();
  try {
    ZendexIndex* index = theme->GetZDIndexer();
    // These are the parts BuildSearchIndex writes. A further part added there needs this range
    // extended, or its entry would outlive the article.
    for (int part = 0; part <= 2; ++part) index->Remove(SearchIndexKey(ArtID, part));
  } catch (const ZDException& e) {
    // The search library's error carries only its code.
    const std::string where =
        "article: removing it from the search index (search library error " + std::to_string(e.code()) + ")";
    LogCaughtError(where.c_str());
  } catch (const QelErrDataMan&) {
    LogCaughtError("article: removing it from the search index");
  }
  theme->NoteZDRebuilt();
  theme->CloseZDIndexer();
}

// ---------------------------------------------------------------------------
// Withholding and obsolete copies.

bool MArticleBase::IsNeedMutilate() const {
  // An article that was never published, or whose creation record was never synced, is not known
  // elsewhere and can be deleted outright. Otherwise DeleteArticle strips it and keeps the row, if
  // deletion records are wanted.
  if (ArtShareState == shrNotPublished) return false;
  MModInfo record(GetPMan());
  return record.Read(ArtID, entArticle, modifyCreated, false) && record.IsSynced();
}

// Empties the article but keeps its row, hidden as deleted, so that the sync can carry the
// removal. Values, category assignments and the document record go; permissions and relations
// stay.
void MArticleBase::Mutilate(bool deleteFile) {
  const MManager* man = GetPMan();
  MTransaction transaction(man);
  const CString link = DeleteDocInfoRows(true, false);
  MRecord(DatabaseOf(man)).ExecuteStat(9, static_cast<long>(ArtID));
  // The set in memory is replaced as well, so that values read earlier are not taken for the
  // article's own after the rows are cleared.
  m_values = CVyxArtPropValues(man);
  m_values.SetArticleID(ArtID, false);
  DeleteCatAssignments(true, false);
  // The qualified name calls the row's own method, which clears the columns, and not this one.
  MArticleBinderData::Mutilate();
  ArticleRow(man).Update(0, this);
  UpdateModInfo(man, ArtID, man->GetCurrentThemeID(), entArticle, mdSyncAll, modifyCreated);
  MRecord(DatabaseOf(man)).ExecuteStat(23, static_cast<long>(hdnDeleted), static_cast<long>(ArtID));
  // The statement above changed only the stored row, so the object is brought in line by hand.
  ArtHidden = hdnDeleted;
  transaction.Commit();
  DisposeDocFile(link, deleteFile);
}

// Moves the present content to a new article, with its title marked as obsolete, and returns that
// article's id. This article keeps its own id, so whatever refers to it goes on pointing at the
// current version, while the existing file passes to the copy.
long MArticleBase::MakeObsolete() {
  const MManager* man = GetPMan();
  if (ArtID <= 0) ThrowDataMan(12009);
  const long theme = man->GetCurrentThemeID();

  MArticleBase copy(man);
  copy.Import(*this);  // with the text, read now when it was not
  copy.ArtTitle = CString(CStringResource(kObsoleteTitleText)) + ArtTitle.Get();
  copy.ArtTheme = static_cast<LONG>(theme);
  // Inserts the copy and fills in its ArtID, which the change record, the document record and the
  // relation below all need.
  ArticleRow(man).Update(0, &copy);
  UpdateModInfo(man, copy.ArtID, theme, entArticle, mdSyncAll, modifyCreated);

  MDocInfoBase* doc = GetDocInfo();
  MDocInfoBase copyDoc(man);
  copyDoc.SetArtID(copy.ArtID);
  copyDoc.SetPath(doc->GetPath());
  const CString copyLink = copyDoc.CreateDocLink();
  const CString link = doc->GetDocLink();
  // Both links are worked out before the rename, while the original's record still names the file;
  // CleanFileName changes that record further down. An empty link on either side means there is no
  // file to move.
  if (!link.IsEmpty() && !copyLink.IsEmpty()) CFile(link).Rename(copyLink);
  copyDoc.Update(theme, nullptr, false);
  doc->SetArtID(ArtID);
  doc->CleanFileName();
  doc->SetUpload(false);
  // The release is set to the server's checksum, so the record now stands for the server's version
  // and not for the file that went to the copy.
  doc->SetMD5Release(doc->GetMD5Server());
  doc->Update(theme, nullptr, false);

  if (ArtShareState == shrOnHold) {
    ArtShareState = shrPublished;
    ArticleRow(man).Update(0, this);
  }
  copy.PutValue(propLastUsed, Now());
  copy.UpdateProps();
  CreateRelation(man, ArtID, copy.ArtID, relReferedBy, CString());
  // An article mastered at the local user gives up that role here, so the next check of the file's
  // flag no longer treats the local file as the master.
  if (ArtMasterLocation == mlcLocalUser) {
    PutValue(propOrigTransfer, 1L);
    UpdateProps();
  }
  return copy.ArtID;
}

// ---------------------------------------------------------------------------
// Deletion.

void MArticleBase::DeleteCatAssignments(bool keepDeletionRecords, bool dropTrackingRows) {
  const MManager* man = GetPMan();
  // The ids are collected before any row is deleted, so the query is finished when the deletions
  // start.
  const std::vector<long> ids = ColumnOf(
      man, BindStatement(137, {u"CatAssign.*", static_cast<long>(ArtID), static_cast<long>(ctyAll),
                               static_cast<long>(ctyAll)}),
      u"CatAssID");
  for (long id : ids) {
    if (dropTrackingRows) DeleteTrackingRows(man, id, entCatAssignment);
    MCatAssignRecord(man).Delete(id, keepDeletionRecords);
  }
}

// Serves the deletion of the whole article, so the caller chooses whether deletion records are
// kept, where RemovePermission always asks for them.
void MArticleBase::DeletePermissions(bool keepDeletionRecords, bool dropTrackingRows) {
  const MManager* man = GetPMan();
  const std::vector<long> ids = ColumnOf(man, BindStatement(98, {static_cast<long>(ArtID)}), u"PermID");
  for (long id : ids) {
    if (dropTrackingRows) DeleteTrackingRows(man, id, entPermission);
    MPermissionRecord(man).Delete(id, keepDeletionRecords);
  }
}

// Dependent rows go first and the article's own row last, since finding the document link still
// needs it. There is no transaction in here: the caller has to hold one, and link must point to a
// string.
void MArticleBase::DeleteArtRows(bool keepDeletionRecords, bool dropTrackingRows, CString* link) {
  const MManager* man = GetPMan();
  MRecord rec(DatabaseOf(man));
  rec.ExecuteStat(9, static_cast<long>(ArtID));
  m_values = CVyxArtPropValues(man);
  DeleteCatAssignments(keepDeletionRecords, dropTrackingRows);
  *link = DeleteDocInfoRows(keepDeletionRecords, dropTrackingRows);
  DeleteArtRel(keepDeletionRecords, dropTrackingRows);
  DeletePermissions(keepDeletionRecords, dropTrackingRows);
  rec.ExecuteStat(92, man->GetCurrentThemeID(), static_cast<long>(ArtID));
  MModInfo::DeleteModinfo(man, ArtID, entArticle, modifyCreated);
  ArticleRow(man).Delete(ArtID, false);
}

void MArticleBase::DeleteArt(bool keepDeletionRecords, bool dropTrackingRows, bool deleteFile) {
  const MManager* man = GetPMan();
  MTransaction transaction(man);
  CString link;
  DeleteArtRows(keepDeletionRecords, dropTrackingRows, &link);
  transaction.Commit();
  // What lies outside the database follows the committed rows.
  DisposeDocFile(link, deleteFile);
  RemoveSearchIndex();
}

// Deletes an article with the comments and attachments filed only under it, in one enclosing
// transaction. A missing row ends it quietly. Lacking the delete right is an error in a business
// theme, while elsewhere the article is only hidden.
void MArticleBase::DeleteArticle(long id, const MManager* man, bool keepRecords, bool deleteFile) {
  if (id <= 0) return;
  const bool business = IsBusinessTheme(man);
  MArticleBase article(man);
  if (!ArticleRow(man).Read(id, &article)) return;
  auto mayDelete = [&](const MArticleBase& a) { return (a.GetPermission(0) & prmDelete) != 0; };
  if (business && !mayDelete(article))
    throw QelErrDataMan(12040, static_cast<const _com_error*>(nullptr), article.ArtTitle.Get().GetString());
  // A member's row stays until it has been stripped by Mutilate.
  if (article.ArtType == artMember && !article.IsMutilate()) return;

  MTransaction transaction(man);
  // Deleting a folder leaves the comments under it alone.
  if (article.ArtType != artFolder) {
    // Comments filed only under this article go with it.
    for (long comment : ColumnOf(man, BindStatement(4, {id}), u"ArtID")) {
      if (business) {
        MArticleBase c(man);
        // The recursive call would throw for a comment the user may not delete, and that would
        // fail the whole deletion. It is passed over here instead.
        if (ArticleRow(man).Read(comment, &c) && !mayDelete(c)) continue;
      }
      DeleteArticle(comment, man, keepRecords, false);
    }
  }
  if (article.ArtType == artEmail) {
    // And the attachments filed only under an e-mail, with their files.
    for (long attachment : ColumnOf(man, BindStatement(178, {id, kAttachmentMark}), u"ArtID")) {
      if (business) {
        MArticleBase a(man);
        if (ArticleRow(man).Read(attachment, &a) && !mayDelete(a)) continue;
      }
      DeleteArticle(attachment, man, keepRecords, true);
    }
    // The calls above may have changed or removed this row, so it is read again before anything is
    // decided. If it is gone, the work is done and only has to be committed.
    if (!ArticleRow(man).Read(id, &article)) {
      transaction.Commit();
      return;
    }
  }
  // Reached without the right only outside business themes. The article is hidden for this user
  // and propDeletedNoPerm notes why, while its rows stay.
  if (!mayDelete(article)) {
    article.SetHidden(hdnHidden);
    article.PutValue(propDeletedNoPerm, 1L);
    article.UpdateModDirtyRules();
    transaction.Commit();
    return;
  }
  if (keepRecords && article.IsNeedMutilate()) {
    article.Mutilate(deleteFile);
  } else {
    // Keeping deletion records also means dropping the older change records, so one flag serves
    // for both.
    article.DeleteArt(keepRecords, keepRecords, deleteFile);
  }
  transaction.Commit();
}

// ---------------------------------------------------------------------------
// Other.

bool MArticleBase::InitRoleContact(const MManager* man, long roleId) {
  // The manager is needed before the query. If no row is found it stays set, while the article's
  // columns are left as they were.
  Initialize(man);
  MRecord rec(DatabaseOf(man));
  if (!rec.ExecQuery(18, roleId)) return false;
  rec.BindGet(GetBindData(), GetBindMap());
  // Any document record held so far belonged to the previous row.
  CleanDocInfo();
  return true;
}

// Works on the target in memory and leaves storing it to the caller. Without a creation record for
// the source the sender is unknown, so the type still changes but the title stays as it was.
void ConvertMessageToComment(MArticleBase& target, const MArticleBinder& source) {
  if (target.ArtType != artVOX) return;
  target.ArtType = artComment;
  const MManager* man = target.GetPMan();
  MModInfo record(man);
  if (!record.Read(source.ArtID, source.ArtTheme, entArticle, modifyCreated, false)) return;
  const long creator = record.GetCreator();
  const CString sender = RoleNameOf(man, creator);
  std::vector<CString> names;
  for (long role : ColumnOf(man, BindStatement(98, {static_cast<long>(source.ArtID)}), u"RoleID")) {
    // Predefined roles are no real recipients, and the sender is already named in front.
    if (role <= ROLE_PREDEFINED || role == creator) continue;
    names.push_back(RoleNameOf(man, role));
  }
  CString prefix;
  prefix.Format(CStringResArray(kMessageTextsList)[2].GetString(), sender.GetString(),
                CComaSepStr::CVStringsToComaSep(names).GetString());
  target.SetTitle(prefix + source.ArtTitle.Get());
}

// Writes the participants out as text: first what the source already holds as text, then the
// titles of related contacts and members whose relation carries data. The target only gets the
// value in memory, so it still has to be stored.
void ConvertEventParticipants(MArticleBase& target, const MArticleBase& source) {
  if (target.ArtType != artEvent) return;
  const MManager* man = source.GetPMan();
  std::vector<CString> parts;
  parts.push_back(source.GetValue(propParticipants));
  MRecord rec(DatabaseOf(man));
  if (rec.ExecQuery(0, u"Article.*", static_cast<long>(source.ArtID), static_cast<long>(relReferedBy),
                    static_cast<long>(relSMS), QueryArtTypeToSQL(queryContacts | queryMembers) + u" AND Len(RelDATA)>0")) {
    do {
      parts.push_back(rec.GetString(u"ArtTitle"));
    } while (rec.MoveNext());
  }
  target.PutValue(propParticipants, CComaSepStr::CVStringsToComaSep(parts));
}

}  // namespace QelDataMan
