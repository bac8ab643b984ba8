#include "kelmirshare/datamanager/Permission.h"

#include "kelmirshare/datamanager/Article.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/QueryRows.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"

namespace QelDataMan {

namespace {

SHORT Flag(bool on) { return on ? 1 : 0; }

using PermissionRow = MRecordImpl<MPermissionBinder, 0, 1>;

}  // namespace

// ---------------------------------------------------------------------------
// The row.

const VYXBIND* MPermissionBinder::GetBindMap() {
  static const VYXBIND map[] = {
      KEL_BIND(0x30007, u"PermID", vbtLong, MPermissionBinder, PermID),
      KEL_BIND(0x30020, u"ArtID", vbtLong, MPermissionBinder, ArtID),
      KEL_BIND(0x30040, u"RoleID", vbtLong, MPermissionBinder, RoleID),
      KEL_BIND(0x30000, u"PermRead", vbtShort, MPermissionBinder, PermRead),
      KEL_BIND(0x30010, u"PermWrite", vbtShort, MPermissionBinder, PermWrite),
      KEL_BIND(0x30010, u"PermRelation", vbtShort, MPermissionBinder, PermRelation),
      KEL_BIND(0x30010, u"PermNotify", vbtShort, MPermissionBinder, PermNotify),
      KEL_BIND(0x30010, u"PermAlarm", vbtShort, MPermissionBinder, PermAlarm),
      KEL_BIND(0x30010, u"PermReceipt", vbtShort, MPermissionBinder, PermReceipt),
      KEL_BIND(0x30010, u"PermDelete", vbtShort, MPermissionBinder, PermDelete),
      KEL_BIND_END};
  return map;
}

VyxPermissionType MPermissionBinder::GetPermission() const {
  long bits = prmEmpty;
  if (PermRead) bits |= prmRead;
  if (PermWrite) bits |= prmWrite;
  if (PermDelete) bits |= prmDelete;
  if (PermRelation) bits |= prmChild | prmReference;
  return static_cast<VyxPermissionType>(bits);
}

void MPermissionBinder::SetPermission(VyxPermissionType permission) {
  PermWrite = Flag(permission & prmWrite);
  PermRelation = Flag(permission & prmReference);
  PermDelete = Flag(permission & prmDelete);
  PermRead = Flag(permission & (prmRead | prmWrite | prmDelete | prmReference));
}

VyxFlowControlType MPermissionBinder::GetFlowControl() const {
  long bits = fcnEmpty;
  if (PermNotify) bits |= fcnNothify;
  if (PermAlarm) bits |= fcnAlarm;
  if (PermReceipt) bits |= fcnReceipt;
  return static_cast<VyxFlowControlType>(bits);
}

void MPermissionBinder::SetFlowControl(VyxFlowControlType flow) {
  PermNotify = Flag(flow & fcnNothify);
  PermAlarm = Flag(flow & fcnAlarm);
  PermReceipt = Flag(flow & fcnReceipt);
}

void MPermissionBinder::ApplyMask(VyxFlowControlType mask) {
  PermNotify = Flag(PermNotify == 1 && (mask & fcnNothify));
  PermAlarm = Flag(PermAlarm == 1 && (mask & fcnAlarm));
  PermReceipt = Flag(PermReceipt == 1 && (mask & fcnReceipt));
}

void MPermissionBinder::CopyPermission(const MPermissionBinder& other) {
  LONG id = PermID;
  *this = other;
  PermID = id;
}

VyxPermissionType MPermissionBinder::BindSpecialQuery(const MRecord& rec, int first) {
  PermRead = static_cast<SHORT>(rec.GetLong(first));
  PermWrite = static_cast<SHORT>(rec.GetLong(first + 1));
  PermRelation = static_cast<SHORT>(rec.GetLong(first + 2));
  PermNotify = static_cast<SHORT>(rec.GetLong(first + 3));
  PermAlarm = static_cast<SHORT>(rec.GetLong(first + 4));
  PermReceipt = static_cast<SHORT>(rec.GetLong(first + 5));
  PermDelete = static_cast<SHORT>(rec.GetLong(first + 6));
  return GetPermission();
}

bool MPermissionBinder::IsSameRow(const MPermissionBinder& other) const {
  return ArtID == other.ArtID && RoleID == other.RoleID && PermRead == other.PermRead &&
         PermWrite == other.PermWrite && PermRelation == other.PermRelation && PermDelete == other.PermDelete &&
         PermNotify == other.PermNotify && PermAlarm == other.PermAlarm && PermReceipt == other.PermReceipt;
}

// ---------------------------------------------------------------------------
// The record.

bool MPermissionRecord::UpdateTracked(MPermissionBinder* source) {
  MPermissionBinder& row = source ? *source : *this;
  const MManager* man = GetPMan();
  const long theme = man->GetCurrentThemeID();
  PermissionRow writer(man);
  if (row.PermID > 0) {
    MPermissionBinder stored;
    if (writer.Read(row.PermID, &stored) && stored.IsSameRow(row)) return false;
  }
  writer.Update(0, &row);
  QelDataMan::UpdateModInfo(man, row.PermID, theme, entPermission, mdArticle, modifyCreated);
  return true;
}

void CreateNewPerm(MPermissionRecord& record, long articleId, VyxPermissionType mask, VyxFlowControlType flowMask) {
  record.PermID = 0;
  record.SetArtID(articleId);
  record.ApplyMask(mask, flowMask);
  record.UpdateTracked();
}

void CreateObsByRel(const MManager* man, long newerId, long olderId) {
  if (newerId == olderId) ThrowDataMan(12023);
  const long theme = man->GetCurrentThemeID();
  MRecordImpl<MRelationBinder, 0, 1> relation(man);
  relation.ArtID1 = static_cast<LONG>(newerId);
  relation.ArtID2 = static_cast<LONG>(olderId);
  relation.RelType = 4;  // relObsoletedBy
  relation.Update(0);
  UpdateModInfo(man, relation.RelID, theme, entRelation, mdArticle, modifyCreated);
}

// ---------------------------------------------------------------------------
// The user-level permission.

VyxPermissionType MPermissionEx::GetPermission() const {
  return static_cast<VyxPermissionType>(MPermissionBinder::GetPermission() & ~prmChild);
}

void MPermissionEx::GetRole(MRoleEx& role) const { role.Initialize(GetPMan(), RoleID); }

MRoleExPtr MPermissionEx::GetRole() const {
  MRoleExPtr p;
  p.Renew();
  GetRole(*p.CheckInitialized());
  return p;
}

void MPermissionEx::GetModifyInfo(MModInfoEx& info) const {
  if (PermID <= 0) ThrowDataMan(12009);
  info.Initialize(GetPMan(), PermID, entPermission);
}

MModInfoExPtr MPermissionEx::GetModifyInfo() const {
  MModInfoExPtr p;
  p.Renew();
  GetModifyInfo(*p.CheckInitialized());
  return p;
}

double MPermissionEx::GetReceiptDate() const {
  const MManager* man = GetPMan();
  MRecord rec(DatabaseOf(man));
  if (!rec.ExecQuery(93, man->GetCurrentThemeID(), static_cast<long>(ArtID), static_cast<long>(RoleID))) return 0.0;
  return rec.GetDate(u"ModUpdate");
}

void MPermissionEx::Update() {
  MPermissionRecord record(GetPMan());
  if (record.UpdateTracked(this)) GetPManNC()->UpdateThemeDirty(PermID, entPermission);
}

MPermissionEx* MPermissionEnum::FindByRoleID(long roleId) {
  for (MPermissionEx& item : m_items)
    if (item.GetRoleID() == roleId) return &item;
  return nullptr;
}

// ---------------------------------------------------------------------------
// The collection.

void MPermissionCol::New(MPermissionEx& permission) const {
  permission.MPManHandler::Initialize(GetPMan());
  permission.SetArtID(m_artID);
}

MPermissionExPtr MPermissionCol::New() const {
  MPermissionExPtr p;
  p.Renew();
  New(*p.CheckInitialized());
  return p;
}

bool MPermissionCol::Read(long permId, MPermissionEx& permission) const {
  permission.MPManHandler::Initialize(GetPMan());
  PermissionRow rec(GetPMan());
  if (rec.Read(permId, &permission)) return true;
  permission.PermID = 0;
  return false;
}

void MPermissionCol::Remove(long permId) const {
  MPermissionRecord record(GetPMan());
  record.Delete(permId, true);
}

void MPermissionCol::GetEnumerator(MPermissionEnum& permissions) const {
  permissions.Initialize(GetPMan());
  if (m_artID > 0) permissions.FillFromSQL(FormatStatement(98, {m_artID}));
}

MPermissionEnumPtr MPermissionCol::GetEnumerator() const {
  MPermissionEnumPtr p;
  p.Renew();
  GetEnumerator(*p.CheckInitialized());
  return p;
}

void MPermissionCol::Find(const CString& text, long findType, MPermissionEnum& permissions) const {
  permissions.Initialize(GetPMan());
  if (findType != fndID || m_artID <= 0) ThrowDataMan(12009);
  permissions.FillFromSQL(FormatStatement(100, {m_artID, MManager::TextToLong(text)}));
}

MPermissionEnumPtr MPermissionCol::Find(const CString& text, long findType) const {
  MPermissionEnumPtr p;
  p.Renew();
  Find(text, findType, *p.CheckInitialized());
  return p;
}

// ---------------------------------------------------------------------------
// Rights of a role on an article.

VyxPermissionType GetEffectivePermission(const MManager* man, long articleId, long roleId, VyxFlowControlType* flow) {
  MRecord rec(DatabaseOf(man));
  MPermissionBinder sum;
  VyxPermissionType permission = prmEmpty;
  if (rec.ExecQuery(102, roleId, roleId, roleId, articleId)) permission = sum.BindSpecialQuery(rec);
  if (flow) *flow = sum.GetFlowControl();
  return permission;
}

VyxPermissionType GetOthersPermission(const MManager* man, long articleId, long roleId) {
  MRecord rec(DatabaseOf(man));
  MPermissionBinder sum;
  return rec.ExecQuery(105, articleId, roleId) ? sum.BindSpecialQuery(rec) : prmEmpty;
}

void GetArticlePermFlowControl(const MManager* man, const MArticleBinderData& article, bool shortcut, long roleId,
                               VyxPermissionType& permission, VyxFlowControlType& flow) {
  GetArticlePermFlowControl(man, article, [shortcut] { return shortcut; }, roleId, permission, flow);
}

namespace {

// The creator of the article holds every right; anyone else the rights of the role,
// its parent, its groups and everyone. One statement reads both (this runs for every
// article a sync receives): the creator from the article's change record (none when
// it has none) and the column-wise maximum of the article's rows of those roles.
// The rows are found by the article alone (the unary plus keeps the role's, the
// theme's and the entity type's indexes out: each holds nearly every row), and each
// row's role is tested where it stands, with no list of the roles built for every
// call.
const char16_t* const kRightsOfRows =
    u"Max(Perm.PermRead) AS PermRead, Max(Perm.PermWrite) AS PermWrite, Max(Perm.PermRelation) AS PermRelation, "
    u"Max(Perm.PermNotify) AS PermNotify, Max(Perm.PermAlarm) AS PermAlarm, Max(Perm.PermReceipt) AS PermReceipt, "
    u"Max(Perm.PermDelete) AS PermDelete";
// The rows of the role (parameters: the role three times).
const char16_t* const kRowsOfRole =
    u"(((+Perm.RoleID=? OR +Perm.RoleID=1) AND EXISTS (SELECT * FROM Role WHERE Role.RoleID=Perm.RoleID)) OR "
    u"+Perm.RoleID=(SELECT RoleParent FROM Role WHERE RoleID=?) OR EXISTS (SELECT * FROM GroupRole WHERE Member=? "
    u"AND Group=Perm.RoleID))";
// The share type as the rows the current role's rights come from give it, of the
// article whose id is `article`: of the rows that let a role read (role 4's never
// count), the one of role 1 makes it global (3), that of another role than the current
// one (the parameter) group (2; a row without a role too), the current role's own
// mobility (1); none leaves it private.
CString SharedOf(const char16_t* article) {
  CString text;
  text.Format(u"(SELECT Max(CASE WHEN RoleID=4 THEN 0 WHEN RoleID=1 THEN 3 WHEN RoleID=? THEN 1 ELSE 2 END) FROM "
              u"Permission WHERE ArtID=%s AND +PermRead<>0) AS Shared",
              article);
  return text;
}

// What the statement's row gives from the column first on: the creator, the seven
// maxima, then (withShare) the share type.
ArticleRightsRead RightsFromRow(const MRecord& rec, int first, long roleId, bool withShare) {
  ArticleRightsRead read;
  if (withShare) {
    const long shared = rec.IsNull(first + 8) ? 0 : rec.GetLong(first + 8);
    read.shareType = shared == 3 ? shrGlobal : shared == 2 ? shrGroup : shared == 1 ? shrMobility : shrPrivate;
  }
  read.creatorIsRole = !rec.IsNull(first) && rec.GetLong(first) == roleId;
  MPermissionBinder sum;
  read.rows = sum.BindSpecialQuery(rec, first + 1);
  read.flow = sum.GetFlowControl();
  return read;
}

// The rights of a role on an article (see GetArticlePermFlowControl); with shareType
// also the share type the article's rows give when the role is the current one. With
// known, what the article's rows give the current role as read before.
void ReadArticlePermFlowControl(const MManager* man, const MArticleBinderData& article,
                                const std::function<bool()>& isShortcut, long roleId, VyxPermissionType& permission,
                                VyxFlowControlType& flow, short* shareType, const ArticleRightsRead* known = nullptr) {
  permission = prmAll;
  flow = fcnEmpty;
  if (article.ArtID <= 0) return;
  if (!man) ThrowDataMan(12046);
  const auto all = [&isShortcut] { return isShortcut() ? prmAllShortCut : prmAll; };
  if (man->IsLoggedToTheme()) {
    const long current = man->GetCurrentTheme()->GetCurrentRoleID();
    if (roleId == 0) roleId = current;
    if (roleId == current && article.ArtShareState == 0) {
      permission = all();
      if (shareType) *shareType = shrPrivate;
      return;
    }
  } else if (roleId == 0) {
    ThrowDataMan(12045);
  }
  ArticleRightsRead read;
  if (known) {
    read = *known;
  } else {
    static const CString kRights =
        CString(u"SELECT (SELECT ModCreator FROM ModInfo WHERE +ModThemeID=? AND ModType=1 AND ModEntID=? AND "
                u"+ModEntType=1) AS Creator, ") +
        kRightsOfRows;
    static const CString kRows = CString(u" FROM Permission AS Perm WHERE Perm.ArtID=? AND ") + kRowsOfRole;
    static const CString kRightsAndShared = kRights + u", " + SharedOf(u"?") + kRows;
    static const CString kRightsOnly = kRights + kRows;
    using kel::dao::Value;
    const auto id = Value::Long(static_cast<int32_t>(article.ArtID));
    const auto role = Value::Long(static_cast<int32_t>(roleId));
    const auto theme = Value::Long(static_cast<int32_t>(article.ArtTheme));
    MRecord rec(DatabaseOf(man));
    if (shareType)
      rec.ExecQuery(BoundSql{kRightsAndShared, {theme, id, role, id, id, role, role, role}});
    else
      rec.ExecQuery(BoundSql{kRightsOnly, {theme, id, id, role, role, role}});
    read = RightsFromRow(rec, 0, roleId, shareType != nullptr);
  }
  if (shareType) *shareType = read.shareType;
  if (read.creatorIsRole) {
    permission = all();
    return;
  }
  permission = read.rows;
  flow = read.flow;
}

}  // namespace

std::map<long, ArticleRightsRead> ReadCurrentRights(const MManager* man, const std::vector<long>& articleIds) {
  std::map<long, ArticleRightsRead> rights;
  if (!man || !man->IsLoggedToTheme() || articleIds.empty()) return rights;
  const long roleId = man->GetCurrentTheme()->GetCurrentRoleID();
  // The statement of one article for each of a block of them, grouped by the article:
  // its rows of the role joined to it, so one without any still has its creator and
  // its share type.
  static const CString kHead =
      CString(u"SELECT A.ArtID, (SELECT ModCreator FROM ModInfo WHERE +ModThemeID=A.ArtTheme AND ModType=1 AND "
              u"ModEntID=A.ArtID AND +ModEntType=1) AS Creator, ") +
      kRightsOfRows + u", " + SharedOf(u"A.ArtID") +
      u" FROM Article AS A LEFT JOIN Permission AS Perm ON (Perm.ArtID=A.ArtID AND " + kRowsOfRole +
      u") WHERE A.ArtID IN";
  using kel::dao::Value;
  const auto role = Value::Long(static_cast<int32_t>(roleId));
  ForIdBlocks(articleIds, kHead.GetString(), u" GROUP BY A.ArtID", [&](const BoundSql& block, const std::vector<long>&) {
    // The role's parameters stand before the ids.
    BoundSql sql{block.sql, {role, role, role, role}};
    sql.params.insert(sql.params.end(), block.params.begin(), block.params.end());
    MRecord rec(DatabaseOf(man));
    if (!rec.ExecQuery(sql)) return;
    do {
      rights[rec.GetLong(0)] = RightsFromRow(rec, 1, roleId, true);
    } while (rec.MoveNext());
  });
  return rights;
}

void GetArticlePermFlowControl(const MManager* man, const MArticleBinderData& article,
                               const std::function<bool()>& isShortcut, long roleId, VyxPermissionType& permission,
                               VyxFlowControlType& flow) {
  ReadArticlePermFlowControl(man, article, isShortcut, roleId, permission, flow, nullptr);
}

VyxPermissionType GetCurrentPermissionAndShareType(const MManager* man, const MArticleBinderData& article,
                                                   const std::function<bool()>& isShortcut, short* shareType,
                                                   const ArticleRightsRead* read) {
  VyxPermissionType permission;
  VyxFlowControlType flow;
  ReadArticlePermFlowControl(man, article, isShortcut, 0, permission, flow, shareType, read);
  return permission;
}

void CheckArticlePermission(const MManager* man, const MArticleBinderData& article, bool shortcut,
                            VyxPermissionType needed, LONG refusal, const CString& title) {
  VyxPermissionType permission;
  VyxFlowControlType flow;
  GetArticlePermFlowControl(man, article, shortcut, 0, permission, flow);
  if ((permission & needed) != needed)
    throw QelErrDataMan(refusal, static_cast<const _com_error*>(nullptr), title.GetString());
}

}  // namespace QelDataMan
