/*
 * Maps the role and group-role tables to their binder structures, loads and saves single roles,
 * and picks the statement behind each role list. A MRoleEx is filled by key through MRoleRecord,
 * or from the first row of a theme or article query. MRoleCol hands out such roles and fills
 * enumerators by group, current user or search type. Overloads that take a manager store it before
 * loading, because the queries reach the database through it.
 */
#include "kelmirshare/datamanager/Role.h"

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/dao/JetEscape.h"

namespace QelDataMan {

// The key column has to stay first: the record template finds the row's key through entry 0 of the
// map. The map is static, so the returned pointer stays valid.
const VYXBIND* MRoleBinder::GetBindMap() {
  static const VYXBIND map[] = {
      KEL_BIND(0x30007, u"RoleID", vbtLong, MRoleBinder, RoleID),
      KEL_BIND(0x30018, u"RoleTheme", vbtLong, MRoleBinder, RoleTheme),
      KEL_BIND(0x30000, u"RoleName", vbtText, MRoleBinder, RoleName),
      KEL_BIND(0x30000, u"RoleDescription", vbtText, MRoleBinder, RoleDescription),
      KEL_BIND(0x30048, u"RoleParent", vbtLong, MRoleBinder, RoleParent),
      KEL_BIND(0x30000, u"IsPersonal", vbtShort, MRoleBinder, PersonalFlags),
      KEL_BIND(0x30010, u"IsYours", vbtShort, MRoleBinder, IsYoursFlag),
      KEL_BIND(0x30018, u"RoleFlags", vbtLong, MRoleBinder, RoleFlags),
      KEL_BIND(0x30010, u"RoleIcon", vbtLong, MRoleBinder, RoleIcon),
      KEL_BIND(0x30000, u"NotifyAddress", vbtText, MRoleBinder, NotifyAddress),
      KEL_BIND(0x30000, u"AlarmAddress", vbtText, MRoleBinder, AlarmAddress),
      KEL_BIND(0x30010, u"AccountID", vbtLong, MRoleBinder, AccountID),
      KEL_BIND_END};
  return map;
}

const VYXBIND* MGroupRoleBinder::GetBindMap() {
  static const VYXBIND map[] = {KEL_BIND(0x30007, u"GroupRoleID", vbtLong, MGroupRoleBinder, GroupRoleID),
                                KEL_BIND(0x30000, u"Group", vbtLong, MGroupRoleBinder, Group),
                                KEL_BIND(0x30000, u"Member", vbtLong, MGroupRoleBinder, Member), KEL_BIND_END};
  return map;
}

// The name needs at least one character after the marker: "!!!a" qualifies, "!!!" alone does not.
// A role without a stored id or a personal one never qualifies.
bool MRoleBinder::IsAutoSharingWrite() const {
  return RoleID >= 1 && !IsPersonal() && RoleName.GetLength() >= 4 && RoleName.Left(3) == u"!!!";
}

// RoleTheme, RoleIcon and AccountID are not compared, so a role differing only in these counts as
// unchanged, and MRoleEx::Update then saves it without a change record.
bool MRoleBinder::IsDirty(const MRoleBinder& other) const {
  return RoleName != other.RoleName || RoleDescription != other.RoleDescription || RoleParent != other.RoleParent ||
         RoleFlags != other.RoleFlags || PersonalFlags != other.PersonalFlags || IsYoursFlag != other.IsYoursFlag ||
         NotifyAddress != other.NotifyAddress || AlarmAddress != other.AlarmAddress;
}

// Fills the fields in memory only; RoleID is left alone and nothing is saved. The name comes from
// the application settings, or from string resource 2256 when that setting is empty.
void MRoleBinder::MakeDefRoleForLocalTheme(long themeId) {
  RoleTheme = static_cast<LONG>(themeId);
  IsYoursFlag = 1;
  RoleParent = 1;
  PersonalFlags = rlpPersonal;
  RoleName = ReadAppString(u"Personal", u"Name");
  if (RoleName.IsEmpty()) RoleName = CStringResource(2256);
}

// Gives 0 as well when the theme has no current role or its row cannot be read. The qualified call
// picks the binder's own test of the row just read.
int MRoleBinder::IsPublisher(const MManager* man) {
  long roleId = man->GetCurrentTheme()->GetCurrentRoleID();
  if (roleId <= 0) return 0;
  MRoleRecord role(man);
  return role.Read(roleId) && role.MRoleBinder::IsPublisher() ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The user-level role.

MRoleEx::MRoleEx(const MRoleRecord& record) : MRoleBinder(record), MPManHandler(record.GetPMan()) {}

// An id below 1 is kept as it is without a query. For a missing row RoleID becomes 0, which
// MRoleCol::Read relies on to detect the failure.
void MRoleEx::Initialize(long roleId) {
  RoleID = static_cast<LONG>(roleId);
  if (roleId <= 0) return;
  MRoleRecord record(GetPMan());
  if (!record.Read(roleId, this)) RoleID = 0;
}

void MRoleEx::Initialize(const MManager* man, long roleId) {
  MPManHandler::Initialize(man);
  Initialize(roleId);
}

// Takes the first row only. Without rows it returns false and the role keeps its earlier values.
bool MRoleEx::ReadFirst(const BoundSql& sql) {
  MRecord rec(DatabaseOf(GetPMan()));
  if (!rec.ExecQuery(sql)) return false;
  rec.BindGet(GetBindData(), GetBindMap());
  return true;
}

void MRoleEx::InitDefGroupRole() { InitDefGroupRole(GetCurrentThemeID()); }

// The result of the query is dropped: when statement 122 finds nothing, the role simply stays as
// it was.
void MRoleEx::InitDefGroupRole(long themeId) { ReadFirst(BindStatement(122, {themeId})); }

void MRoleEx::InitDefGroupRole(const MManager* man, long themeId) {
  MPManHandler::Initialize(man);
  InitDefGroupRole(themeId);
}

bool MRoleEx::InitializeMemberRole(long articleId, long articleTheme) {
  return ReadFirst(BindStatement(124, {articleTheme, articleId}));
}

bool MRoleEx::InitializeMemberRole(const MManager* man, long articleId, long articleTheme) {
  MPManHandler::Initialize(man);
  return InitializeMemberRole(articleId, articleTheme);
}

bool MRoleEx::GetContact(MArticleEx& contact) const { return contact.InitRoleContact(GetPMan(), RoleID); }

// Returns an empty pointer when the role has no contact, so callers must test it before use.
MArticleExPtr MRoleEx::GetContact() const {
  MArticleExPtr p;
  p.Renew();
  if (!GetContact(*p)) p.Free();
  return p;
}

void MRoleEx::GetGroupMembers(MRoleCol& members) const { members.InitializeThemeRoles(GetPMan(), RoleID); }

MRoleColPtr MRoleEx::GetGroupMembers() const {
  MRoleColPtr p;
  p.Renew();
  GetGroupMembers(*p.CheckInitialized());
  return p;
}

void MRoleEx::GetModifyInfo(MModInfoEx& info) const { info.Initialize(GetPMan(), RoleID, entRole); }

MModInfoExPtr MRoleEx::GetModifyInfo() const {
  MModInfoExPtr p;
  p.Renew();
  GetModifyInfo(*p.CheckInitialized());
  return p;
}

void MRoleEx::Update() {
  const MManager* man = GetPMan();
  MRoleRecord record(man);
  if (RoleID > 0) {
    MRoleBinder stored;
    // The stored row is read into a separate binder; reading it into this object would overwrite
    // the edits about to be saved.
    if (record.Read(RoleID, &stored) && !IsDirty(stored)) {
      // Only columns that are not synchronised changed: stored without a change record.
      record.Update(0, this);
      return;
    }
  } else {
    // A new role joins the manager's current theme, whatever RoleTheme held before.
    RoleTheme = static_cast<LONG>(man->GetCurrentThemeID());
  }
  MRoleRecord writer(man);
  // The 0 keeps the template from recording a change, since the next call records it. That call
  // must follow the save, because a new role gets its RoleID there.
  writer.Update(0, this);
  UpdateModInfo(man, RoleID, man->GetCurrentThemeID(), entRole, mdArticle, modifyCreated);
}

// ---------------------------------------------------------------------------
// The collection.

bool MRoleCol::Read(long roleId, MRoleEx& role) const {
  // A collection of the current user's roles does not support lookup by id and throws 12049 before
  // touching the role.
  if (m_currentUser) ThrowDataMan(12049);
  role.MPManHandler::Initialize(GetPMan());
  role.Initialize(roleId);
  if (role.GetRoleID() <= 0) ThrowDataMan(12003);
  return true;
}

MRoleExPtr MRoleCol::Read(long roleId) const {
  MRoleExPtr p;
  p.Renew();
  Read(roleId, *p.CheckInitialized());
  return p;
}

void MRoleCol::GetEnumerator(MRoleEnum& roles) const {
  const MManager* man = GetPMan();
  roles.Initialize(man);
  // A group takes precedence: with m_groupID set, the current-user choice and the current theme
  // play no part.
  if (m_groupID > 0) {
    roles.FillFromSQL(FormatStatement(125, {m_groupID}));
    return;
  }
  long theme = man->GetCurrentThemeID();
  roles.FillFromSQL(FormatStatement(m_currentUser ? 121 : 120, {theme}));
}

MRoleEnumPtr MRoleCol::GetEnumerator() const {
  MRoleEnumPtr p;
  p.Renew();
  GetEnumerator(*p.CheckInitialized());
  return p;
}

void MRoleCol::Find(const CString& text, long findType, MRoleEnum& roles) const {
  roles.Initialize(GetPMan());
  DoFind(text, findType, roles);
}

MRoleEnumPtr MRoleCol::Find(const CString& text, long findType) const {
  MRoleEnumPtr p;
  p.Renew();
  Find(text, findType, *p.CheckInitialized());
  return p;
}

void MRoleCol::DoFind(const CString& text, long findType, MRoleEnum& roles) const {
  const MManager* man = GetPMan();
  // Only the low byte selects the kind of search; the exact-match flag is tested separately on the
  // full value.
  switch (findType & 0xFF) {
    case fndName:
      roles.FillFromSQL(BindStatement(126, {text}));
      return;
    case fndRolesWithAccount: {
      // Outside a theme login, -1 stands in for the theme id in both statements.
      long theme = man->IsLoggedToTheme() ? man->GetCurrentThemeID() : -1;
      // An empty text lists by theme alone; otherwise the text is turned into a number and becomes
      // the first argument of statement 131.
      if (text.IsEmpty())
        roles.FillFromSQL(FormatStatement(130, {theme, theme}));
      else
        roles.FillFromSQL(FormatStatement(131, {MManager::TextToLong(text), theme, theme}));
      return;
    }
    case fndVoxRecipient: {
      long theme = man->GetCurrentThemeID();
      long self = man->GetCurrentTheme()->GetCurrentRoleID();
      // The pattern is a fragment of ours: the text goes into it escaped for its
      // double-quoted literal, its LIKE wildcards made literal.
      CString pattern = (findType & fndEqualExactly)
                            ? CString(u"=") + kel::dao::QuoteText(text)
                            : CString(u"LIKE ") + kel::dao::QuoteText(kel::dao::EscapeLikePattern(text) + u"*");
      // Theme, own role and pattern are passed twice because the statement takes the same three
      // values in two places.
      roles.FillFromSQL(FormatStatement(123, {theme, self, pattern, theme, self, pattern}));
      return;
    }
    default:
      throw QelErrDataMan(12014, static_cast<const _com_error*>(nullptr), static_cast<int>(findType));
  }
}

}  // namespace QelDataMan
