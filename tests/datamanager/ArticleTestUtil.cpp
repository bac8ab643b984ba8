/*
 * Prepares the database, themes, roles and login that article tests share, and gives them short
 * ways to build articles and inspect the tables. SetUp must run first, because the other helpers
 * use the manager, role IDs and data folder it fills in. Articles and roles are written through
 * the data classes, while permissions, tracking records and relations are mostly read or changed
 * with direct SQL.
 */
#include "tests/datamanager/ArticleTestUtil.h"

#include <cstdarg>
#include <sqlite3.h>

#include <filesystem>

#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "tests/support/TestSupport.h"

namespace kel::test {

using namespace QelDataMan;

// Nothing checks the arguments against the format, so callers cast long IDs to int for %d; a long
// can be wider than an int.
CString Fmt(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  CString text;
  text.FormatV(format, args);
  va_end(args);
  return text;
}

void ArticleTestBase::SetUp() {
  m = OpenManager(facade_);
  // The order is fixed: AddTheme fills in me and group, AddRole needs group as the parent, and the
  // login must find the user's role already stored.
  theme = AddTheme(u"Work", stGlobal, 0, &me, &group);
  other = AddRole(theme, u"Other", false, group);
  LoginTo(theme);
  ASSERT_EQ(m->GetCurrentTheme()->GetCurrentRoleID(), me);
}

long ArticleTestBase::AddTheme(const CString& name, long type, long flags, long* myRole, long* team) {
  const std::string folder = NewTempDir("theme");
  std::filesystem::create_directories(folder + "/System");  // the full-text index
  // Only the first theme's folder is kept, so MakeFile goes on writing there when a test adds more
  // themes.
  if (dataDir.empty()) dataDir = folder;
  MTheme row(m.get());
  row.SetName(name);
  row.SetType(type);
  row.SetFlags(flags);
  row.SetDataDir(CString::FromUtf8(folder));
  row.Update();
  const long id = row.GetThemeID();
  // The theme's group (its default group role) holds the user's own role.
  const long teamRole = AddRole(id, u"Team", false);
  // The team role comes first because its ID is the parent here; the membership is a separate row
  // that needs both IDs.
  const long role = AddRole(id, u"Me", true, teamRole);
  AddMember(teamRole, role);
  if (myRole) *myRole = role;
  if (team) *team = teamRole;
  return id;
}

long ArticleTestBase::AddRole(long themeId, const CString& name, bool mine, long parentRole) {
  MRoleBinder row;
  row.SetTheme(themeId);
  row.SetName(name);
  row.SetYours(mine);
  row.SetPersonal(mine ? rlpPersonal : rlpEmpty);
  row.SetParent(parentRole);
  MRecordImpl<MRoleBinder, 0, 1> rec(m.get());
  return rec.Update(0, &row);
}

void ArticleTestBase::AddMember(long groupId, long member) {
  MGroupRoleBinder row;
  row.Group = static_cast<LONG>(groupId);
  row.Member = static_cast<LONG>(member);
  MRecordImpl<MGroupRoleBinder, 0, 1> rec(m.get());
  rec.Update(0, &row);
}

void ArticleTestBase::LoginTo(long themeId) {
  m->Logout(false);
  m->Login(themeId, false);
}

MArticleEx ArticleTestBase::MakeArticle(long type, const CString& title, short shareState, const CString& text) const {
  MArticleEx a(m.get());
  a.ArtType = static_cast<LONG>(type);
  a.SetTitleUser(title);
  a.SetTextUser(text);
  a.ArtShareState = shareState;
  a.Update2(autNoAutoSharing);
  return a;
}

// Creator and permissions both change: other replaces me as creator, and a single row granting me
// only reading replaces all the article's permissions.
void ArticleTestBase::MakeReadOnlyForMe(long articleId) const {
  SetCreator(articleId, other);
  Sql(Fmt(u"DELETE FROM Permission WHERE ArtID=%d", static_cast<int>(articleId)));
  Sql(Fmt(u"INSERT INTO Permission (ArtID, RoleID, PermRead, PermWrite, PermRelation, PermDelete) "
          u"VALUES (%d, %d, 1, 0, 0, 0)",
          static_cast<int>(articleId), static_cast<int>(me)));
}

long ArticleTestBase::Count(const CString& sql) const { return QueryValue(m.Dao(), sql).Long(); }

// Returns -99 if there is no tracking record, which keeps that case apart from 0 (clean) and -1 (a
// new record).
long ArticleTestBase::Dirty(long entityId, int entType) const {
  auto v = QueryValue(m.Dao(), Fmt(u"SELECT ModDirty FROM ModInfo WHERE ModType=1 AND ModEntType=%d AND ModEntID=%d",
                                   entType, static_cast<int>(entityId)));
  return v.IsNull() ? -99 : v.Long();
}

long ArticleTestBase::TrackingRows(long entityId, int entType) const {
  return Count(Fmt(u"SELECT Count(*) FROM ModInfo WHERE ModEntType=%d AND ModEntID=%d", entType,
                   static_cast<int>(entityId)));
}

// This only updates, so without an existing tracking record it changes nothing and reports
// nothing.
void ArticleTestBase::SetDirty(long entityId, int entType, long dirty) const {
  Sql(Fmt(u"UPDATE ModInfo SET ModDirty=%d WHERE ModType=1 AND ModEntType=%d AND ModEntID=%d", static_cast<int>(dirty),
          entType, static_cast<int>(entityId)));
}

void ArticleTestBase::MarkSynced(long entityId, int entType) const {
  Sql(Fmt(u"UPDATE ModInfo SET ModSync=39239 WHERE ModType=1 AND ModEntType=%d AND ModEntID=%d", entType,
          static_cast<int>(entityId)));
}

void ArticleTestBase::SetCreator(long articleId, long role) const {
  Sql(Fmt(u"UPDATE ModInfo SET ModCreator=%d, ModUpdator=%d WHERE ModType=1 AND ModEntType=1 AND ModEntID=%d",
          static_cast<int>(role), static_cast<int>(role), static_cast<int>(articleId)));
}

void ArticleTestBase::Sql(const CString& sql) const { m.Dao().Execute(sql); }

void ArticleTestBase::Trigger(const char* sql) const {
  // A fatal assertion leaves only this function; the calling test continues unless it checks for
  // the failure.
  ASSERT_EQ(sqlite3_exec(m.Dao().Handle(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
}

long ArticleTestBase::Relations(long id1, long id2, int type) const {
  // An id2 of 0 must become IS NULL, since a comparison with = never matches Null in SQL. The
  // inner Fmt result lives until the full expression ends, so its pointer stays valid for the
  // outer call.
  return Count(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID1=%d AND %s AND RelType=%d", static_cast<int>(id1),
                   id2 ? Fmt(u"ArtID2=%d", static_cast<int>(id2)).GetString() : u"ArtID2 IS NULL", type));
}

long ArticleTestBase::PermissionOf(long articleId, long role) const {
  auto v = QueryValue(m.Dao(), Fmt(u"SELECT PermID FROM Permission WHERE ArtID=%d AND RoleID=%d",
                                   static_cast<int>(articleId), static_cast<int>(role)));
  // -1 means the role has no permission row for the article, as opposed to a row that grants
  // nothing.
  if (v.IsNull()) return -1;
  MPermissionEx p(m.get());
  MPermissionCol(m.get()).Read(v.Long(), p);
  return p.GetPermission();
}

std::string ArticleTestBase::MakeFile(const std::string& name, const std::string& text) const {
  const std::string path = dataDir + "/" + name;
  WriteFile(path, text);
  return path;
}

}  // namespace kel::test
