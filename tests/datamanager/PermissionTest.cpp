// Permissions: the mapping between flag columns and rights, masks, the rights of a
// role on an article (own rows, role 1, parent, groups, creator, unshared articles),
// storing with change records, the per-article collection, copies of rows for other
// articles, version relations and refusals.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/Article.h"
#include "kelmirshare/datamanager/ArticleBase.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Permission.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/StringRes.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// One expected value per right column of a permission row; the tables below fill them in the order
// read, write, relation, delete.
struct Flags {
  short read, write, relation, del;
};

// Write, delete and reference bring the read flag with them when stored, so prmWrite ends as {1,
// 1, 0, 0} and reads back as 3. The two getters differ by 8 exactly in the cases where the
// relation flag is stored: 25 against 17, 29 against 21, 31 against 23. prmChild alone has no
// column and reads back as 0 from both.
TEST(PermissionBinder, RightsMapToTheFlagColumnsAndBack) {
  struct Case {
    long set;
    Flags stored;
    long binder;  // GetPermission of the row
    long ex;      // GetPermission of the user-level permission
  };
  const Case cases[] = {
      {prmEmpty, {0, 0, 0, 0}, 0, 0},
      {prmRead, {1, 0, 0, 0}, 1, 1},
      {prmWrite, {1, 1, 0, 0}, 3, 3},
      {prmDelete, {1, 0, 0, 1}, 5, 5},
      {prmChild, {0, 0, 0, 0}, 0, 0},  // not stored at all
      {prmReference, {1, 0, 1, 0}, 25, 17},
      {prmChild | prmReference, {1, 0, 1, 0}, 25, 17},
      {prmAllShortCut, {1, 0, 1, 1}, 29, 21},
      {prmAll, {1, 1, 1, 1}, 31, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    // No manager is passed, since setting and reading the flags works on the row in memory.
    MPermissionEx p;
    p.SetPermission(static_cast<VyxPermissionType>(c.set));
    EXPECT_EQ(p.PermRead, c.stored.read);
    EXPECT_EQ(p.PermWrite, c.stored.write);
    EXPECT_EQ(p.PermRelation, c.stored.relation);
    EXPECT_EQ(p.PermDelete, c.stored.del);
    // The qualified name calls the row's own getter; the plain call in the next check takes the
    // one of MPermissionEx, whose value lacks the 8 for a relation row.
    EXPECT_EQ(p.MPermissionBinder::GetPermission(), c.binder);
    EXPECT_EQ(p.GetPermission(), c.ex);
    EXPECT_EQ(p.IsRead(), c.stored.read == 1);
  }
}

// A mask works like an intersection with what the row already holds, taken separately for the
// rights and for the three message flags. The second argument of ApplyMask may be left out, and
// then the messages stay as they are.
TEST(PermissionBinder, MasksOnlyTakeRightsAndMessagesAway) {
  MPermissionBinder all;
  all.InitRole(101, prmAll, fcnAll);
  EXPECT_EQ(all.GetRoleID(), 101);
  EXPECT_EQ(all.GetFlowControl(), fcnAll);
  EXPECT_EQ(all.PermNotify + all.PermAlarm + all.PermReceipt, 3);

  // The mask is applied to a copy, so that `all` keeps its full set for the CopyPermission check
  // at the end.
  MPermissionBinder read = all;
  read.ApplyMask(prmRead);
  EXPECT_EQ(read.GetPermission(), prmRead);
  EXPECT_EQ(read.PermWrite + read.PermRelation + read.PermDelete, 0);
  EXPECT_EQ(read.GetFlowControl(), fcnAll) << "the permission mask leaves the messages";
  read.ApplyMask(prmAll, fcnAlarm);
  EXPECT_EQ(read.GetPermission(), prmRead) << "a mask never adds a right";
  EXPECT_EQ(read.GetFlowControl(), fcnAlarm);

  // A fresh row holds no right and no message, so even the widest mask leaves it empty.
  MPermissionBinder none;
  none.ApplyMask(prmAll, fcnAll);
  EXPECT_EQ(none.GetPermission(), prmEmpty);
  EXPECT_EQ(none.GetFlowControl(), fcnEmpty);

  // CopyPermission takes over the contents but not the key: PermID stays 9. IsSameRow holds all
  // the same, so it compares the contents and not the key.
  MPermissionBinder copy;
  copy.PermID = 9;
  copy.CopyPermission(all);
  EXPECT_EQ(copy.PermID, 9);
  EXPECT_TRUE(copy.IsSameRow(all));
}

// A theme with the user's role (its current role), a parent role of it, two groups
// (the user is a member of the first) and another member.
class PermissionTest : public ::testing::Test {
 protected:
  // The order matters: the role rows carry the theme's id, `me` needs the id of `parent`, and the
  // memberships need both of their roles. Login comes last, when the rows are stored, and the
  // assertion makes sure it chose `me`, the one role marked as the user's own. Many expectations
  // below ask for role 0 and rely on that.
  void SetUp() override {
    m = OpenManager();
    theme = AddThemeRow(m.Dao(), u"Shared");
    parent = AddRole(u"Parent", false, 0);
    me = AddRole(u"Me", true, parent);
    group = AddRole(u"Group", false, 0);
    otherGroup = AddRole(u"Other group", false, 0);
    other = AddRole(u"Other", false, 0);
    AddMember(group, me);
    AddMember(otherGroup, other);
    m->Login(theme, false);
    ASSERT_EQ(m->GetCurrentTheme()->GetCurrentRoleID(), me);
  }
  // Stores a role of the test theme and returns its new id. `mine` marks it as the user's own and
  // as personal; a parentRole of 0 means no parent.
  long AddRole(const CString& name, bool mine, long parentRole) {
    MRoleBinder row;
    row.SetTheme(theme);
    row.SetName(name);
    row.SetYours(mine);
    row.SetPersonal(mine ? rlpPersonal : rlpEmpty);
    row.SetParent(parentRole);
    MRecordImpl<MRoleBinder, 0, 1> rec(m.get());
    return rec.Update(0, &row);
  }
  // Makes `member` a member of `groupId`; the group comes first, and both ids must be those of
  // stored roles.
  void AddMember(long groupId, long member) {
    MGroupRoleBinder row;
    row.Group = static_cast<LONG>(groupId);
    row.Member = static_cast<LONG>(member);
    MRecordImpl<MGroupRoleBinder, 0, 1> rec(m.get());
    rec.Update(0, &row);
  }
  // An article of the theme, created by `creator` (its change record).
  MArticleBinderData AddArticle(short shareState, long creator) {
    MRecordImpl<MArticleBinderData, 0, 1> rec(m.get());
    rec.ArtTheme = static_cast<LONG>(theme);
    rec.ArtTitle = u"Plan";
    rec.ArtShareState = shareState;
    rec.Update(0);
    // The change record has to exist before the UPDATE below, which only alters a row already
    // there. Setting ModCreator by SQL lets a test choose any role as the creator, whoever is
    // logged in.
    UpdateModInfo(m.get(), rec.ArtID, theme, entArticle, mdArticle, modifyCreated);
    CString sql;
    sql.Format(u"UPDATE ModInfo SET ModCreator=%d WHERE ModEntType=1 AND ModEntID=%d", static_cast<int>(creator),
               static_cast<int>(rec.ArtID));
    m.Dao().Execute(sql);
    // The caller gets the row data with the new ArtID, not the record object used for storing.
    return rec;
  }
  // Stores a permission row for one role on an article and returns its PermID. It goes through
  // MPermissionEx::Update, so the row gets its change record too, and a theme must be logged in:
  // without one Update raises 12045.
  long Grant(long articleId, long role, long permission, long flow = fcnEmpty) {
    MPermissionEx p(m.get());
    p.Initialize(m.get(), articleId);
    p.InitRole(role, static_cast<VyxPermissionType>(permission), static_cast<VyxFlowControlType>(flow));
    p.Update();
    return p.GetPermID();
  }
  long Count(const CString& sql) { return QueryValue(m.Dao(), sql).Long(); }
  // Counts the change records of one entity. The type is part of the condition because an article
  // and a permission row may have the same id.
  long ChangeRecords(long entity, int type) {
    CString sql;
    sql.Format(u"SELECT Count(*) FROM ModInfo WHERE ModEntType=%d AND ModEntID=%d", type, static_cast<int>(entity));
    return Count(sql);
  }

  // The test framework builds a new fixture for every test, so each test starts with its own
  // manager and the ids SetUp stores.
  Manager m;
  long theme = 0, parent = 0, me = 0, group = 0, otherGroup = 0, other = 0;
};

// GetEffectivePermission looks at the rows alone. `other` creates every article here, yet holds
// nothing in the "no rows" case; the creator's rights come in with GetArticlePermFlowControl,
// tested further down.
TEST_F(PermissionTest, EffectiveRightsAreTheUnionOfOwnEveryoneParentAndGroupRows) {
  struct Row {
    const char* role;  // whose row
    long permission;
    long flow;
  };
  struct Case {
    const char* name;
    std::vector<Row> rows;
    long mine, mineFlow;  // rights of "me"
    long others;          // rights of "other"
  };
  // In "group read, parent write" the group's row gives 1 and the parent's gives 3, as write
  // includes read, so `me` gets 1 | 3 = 3 along with the parent's alarm. Where a row holds the
  // relation right, the result also carries prmChild, as in the row's own getter.
  const std::vector<Case> cases = {
      {"no rows", {}, prmEmpty, fcnEmpty, prmEmpty},
      {"own row", {{"me", prmDelete, fcnReceipt}}, prmRead | prmDelete, fcnReceipt, prmEmpty},
      {"group read, parent write", {{"group", prmRead, 0}, {"parent", prmWrite, fcnAlarm}}, prmRead | prmWrite,
       fcnAlarm, prmEmpty},
      {"everyone reads", {{"everyone", prmRead, fcnNothify}}, prmRead, fcnNothify, prmRead},
      {"a group of someone else", {{"otherGroup", prmAll, fcnAll}}, prmEmpty, fcnEmpty, prmAll | prmChild},
      {"another member", {{"other", prmWrite, 0}}, prmEmpty, fcnEmpty, prmRead | prmWrite},
      {"relation through the group",
       {{"group", prmReference, fcnNothify}, {"me", prmRead, fcnReceipt}},
       prmRead | prmChild | prmReference,
       fcnNothify | fcnReceipt,
       prmEmpty},
  };
  // The role ids exist only after SetUp, so the table names the roles and this map resolves them.
  // A name missing here makes at() throw instead of quietly granting to role 0.
  const std::map<std::string, long> roles = {
      {"me", me}, {"parent", parent}, {"group", group}, {"otherGroup", otherGroup}, {"other", other},
      {"everyone", ROLE_EVERYONE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets an article of its own, so rows of earlier cases can't add to the union.
    MArticleBinderData article = AddArticle(1, other);
    for (const Row& r : c.rows) Grant(article.ArtID, roles.at(r.role), r.permission, r.flow);
    // Starting from fcnAll shows that the call writes the flow even when no row matches; otherwise
    // the "no rows" case would see all messages.
    VyxFlowControlType flow = fcnAll;
    EXPECT_EQ(GetEffectivePermission(m.get(), article.ArtID, me, &flow), c.mine);
    EXPECT_EQ(flow, c.mineFlow);
    EXPECT_EQ(GetEffectivePermission(m.get(), article.ArtID, other), c.others);

    // The article object's answer for the current user of a shared article he did
    // not create is the same.
    VyxPermissionType permission;
    // Role 0 stands for the current role of the theme, here `me`. As `me` did not create this
    // shared article, neither the creator's rule nor the one for unshared articles adds anything
    // to the rows.
    GetArticlePermFlowControl(m.get(), article, false, 0, permission, flow);
    EXPECT_EQ(permission, c.mine);
    EXPECT_EQ(flow, c.mineFlow);
  }
}

// Two rules go beyond the rows: the creator holds every right whatever the share state, and the
// user's own role holds every right on an unshared article whoever created it. For a shortcut
// "every right" means prmAllShortCut, which lacks write.
TEST_F(PermissionTest, CreatorsAndTheUserOnUnsharedArticlesHoldEveryRight) {
  struct Case {
    const char* name;
    short shareState;
    const char* creator;
    bool shortcut;
    const char* role;  // whose rights: "me" (asked as role 0 and by id) or "other"
    long expected;
  };
  const Case cases[] = {
      {"creator of a shared article", 1, "me", false, "me", prmAll},
      {"creator of a shared shortcut", 1, "me", true, "me", prmAllShortCut},
      {"user on an unshared article", 0, "parent", false, "me", prmAll},
      {"user on an unshared shortcut", 0, "parent", true, "me", prmAllShortCut},
      {"user on a shared article of another", 1, "parent", false, "me", prmRead},
      {"another role on an unshared article", 0, "parent", false, "other", prmEmpty},
      {"another role that created an unshared article", 0, "other", false, "other", prmAll},
  };
  const std::map<std::string, long> roles = {{"me", me}, {"parent", parent}, {"other", other}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MArticleBinderData article = AddArticle(c.shareState, roles.at(c.creator));
    // This row gives `me` read through the group and gives `other` nothing. A result above prmRead
    // must therefore come from one of the two rules, and prmRead or prmEmpty shows that neither
    // applied.
    Grant(article.ArtID, group, prmRead);
    VyxPermissionType permission;
    VyxFlowControlType flow = fcnAll;
    if (std::string(c.role) == "me") {
      GetArticlePermFlowControl(m.get(), article, c.shortcut, 0, permission, flow);
      EXPECT_EQ(permission, c.expected);
    }
    GetArticlePermFlowControl(m.get(), article, c.shortcut, roles.at(c.role), permission, flow);
    EXPECT_EQ(permission, c.expected);
    // The group's row carries no message, and the creator's rule and the one for unshared articles
    // bring none either: they give rights without flow flags.
    EXPECT_EQ(flow, fcnEmpty);
  }

  // An article without an id gives prmAll even though it is asked as a shortcut and for a role
  // that is not the user's, so this case is decided ahead of the shortcut limit.
  MArticleBinderData unstored;
  VyxPermissionType permission;
  VyxFlowControlType flow;
  GetArticlePermFlowControl(m.get(), unstored, true, other, permission, flow);
  EXPECT_EQ(permission, prmAll) << "an article not stored yet";

  // The creator comes from the article's change record in the article's theme: with
  // the record in another theme, or with none, the rows alone count.
  MArticleBinderData moved = AddArticle(1, me);
  // With a read row of his own, the user falls back to prmRead once the creator's rule no longer
  // applies. prmAll would mean the record was still found.
  Grant(moved.ArtID, me, prmRead);
  CString sql;
  sql.Format(u"UPDATE ModInfo SET ModThemeID=ModThemeID+1000 WHERE ModEntType=1 AND ModEntID=%d",
             static_cast<int>(moved.ArtID));
  m.Dao().Execute(sql);
  GetArticlePermFlowControl(m.get(), moved, false, me, permission, flow);
  EXPECT_EQ(permission, prmRead) << "the creator's record in another theme";
  sql.Format(u"DELETE FROM ModInfo WHERE ModEntType=1 AND ModEntID=%d", static_cast<int>(moved.ArtID));
  m.Dao().Execute(sql);
  GetArticlePermFlowControl(m.get(), moved, false, me, permission, flow);
  EXPECT_EQ(permission, prmRead) << "no change record";

  // The article has to be stored before the logout, because its creation and change record belong
  // to a session with a theme.
  MArticleBinderData shared = AddArticle(1, other);
  m->Logout(false);
  // Role 0 can't be resolved without a current theme and raises 12045. A role given by id needs no
  // theme, so the next call still finds the creator.
  EXPECT_EQ(DataManErrorOf([&] { GetArticlePermFlowControl(m.get(), shared, false, 0, permission, flow); }), 12045);
  GetArticlePermFlowControl(m.get(), shared, false, other, permission, flow);
  EXPECT_EQ(permission, prmAll) << "the creator, also without a current theme";
}

// A received article's fix-up takes the current user's rights and the share type
// from one statement: the same as the rights asked alone and the share type the
// article finds by itself, whatever rows the article has.
TEST_F(PermissionTest, RightsAndShareTypeReadTogetherAreThoseReadApart) {
  struct Row {
    long role;  // 0: a row without a role
    long permission;
    long flow = fcnEmpty;
  };
  struct Case {
    const char* name;
    short shareState;
    long creator;
    std::vector<Row> rows;
  };
  // The cases vary what decides the share type: the share state, a row for everyone with or
  // without read, rows of other roles, of the automatic role or of no role, and the creator. The
  // expected values are not written down; the separate reads supply them.
  const std::vector<Case> cases = {
      {"unpublished", 0, other, {{ROLE_EVERYONE, prmRead}}},
      {"no rows", 1, other, {}},
      {"everyone without read, another role with read", 1, other, {{ROLE_EVERYONE, prmEmpty}, {other, prmRead}}},
      {"everyone reads, whatever else", 1, other, {{other, prmRead}, {me, prmAll}, {ROLE_EVERYONE, prmRead}}},
      {"only the own role", 1, other, {{me, prmAll}}},
      {"own role and another", 1, other, {{me, prmAll}, {other, prmRead}}},
      {"the automatic role does not count", 1, other, {{ROLE_AUTOGROOM, prmAll}}},
      {"the automatic role and the own role", 1, other, {{ROLE_AUTOGROOM, prmAll}, {me, prmWrite}}},
      {"own role without read", 1, other, {{me, prmEmpty}}},
      {"a group and the parent", 1, other, {{group, prmRead, fcnAlarm}, {parent, prmWrite, fcnReceipt}}},
      {"a row without a role", 1, other, {{0, prmRead}}},
      {"a row without a role beside the own", 1, other, {{me, prmRead}, {0, prmRead}}},
      {"created by the user", 1, me, {{me, prmRead}}},
      {"created by the user, shared with everyone", 1, me, {{ROLE_EVERYONE, prmRead}}},
  };
  // Each article with what it gives read alone: rights, flow, share type.
  struct Alone {
    const char* name;
    MArticleBinderData row;
    VyxPermissionType permission;
    VyxFlowControlType flow;
    short shareType;
  };
  std::vector<Alone> alone;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MArticleBinderData row = AddArticle(c.shareState, c.creator);
    for (const Row& r : c.rows) {
      // A row without a role is first stored for `other`, and its RoleID is then set to NULL by
      // SQL, so the column holds a real null and not 0.
      const long id = Grant(row.ArtID, r.role ? r.role : other, r.permission, r.flow);
      if (r.role == 0) {
        CString sql;
        sql.Format(u"UPDATE Permission SET RoleID=NULL WHERE PermID=%d", static_cast<int>(id));
        m.Dao().Execute(sql);
      }
    }
    MArticleBinder binder;
    binder.GetData() = row;
    MArticleBase article(m.get(), binder);
    // The value -1 is a marker: if the call left the share type unset, the comparison with the one
    // from SetShareType would show it.
    short shareType = -1;
    const VyxPermissionType together =
        GetCurrentPermissionAndShareType(m.get(), article, [] { return false; }, &shareType);
    VyxPermissionType permission;
    VyxFlowControlType flow;
    GetArticlePermFlowControl(m.get(), article, false, 0, permission, flow);
    EXPECT_EQ(together, permission);
    // Reset first, so that SetShareType has to work the value out again and can't pass with one
    // left on the article by the combined read.
    article.ArtShareType = -1;
    article.SetShareType();
    EXPECT_EQ(shareType, article.ArtShareType);
    // Kept for the second round, which can start only when all the articles and their rows are
    // stored.
    alone.push_back({c.name, row, permission, flow, shareType});
  }
  // Read together (the articles of a received batch), each gives what it gave alone;
  // an article the block does not hold is read alone.
  std::vector<long> ids{987654};  // no article has this id
  for (const Alone& a : alone) ids.push_back(a.row.ArtID);
  // The list starts with an id that has no article, so the block read must pass over it and still
  // return the others.
  const std::map<long, ArticleRightsRead> read = ReadCurrentRights(m.get(), ids);
  for (const Alone& a : alone) {
    SCOPED_TRACE(std::string(a.name) + ", read together");
    const auto found = read.find(a.row.ArtID);
    ASSERT_NE(found, read.end());
    MArticleBinder binder;
    binder.GetData() = a.row;
    MArticleBase article(m.get(), binder);
    // The same call as in the first round, now given the rights already read for this article as
    // its last argument. Rights and share type must come out as they did alone.
    short shareType = -1;
    EXPECT_EQ(GetCurrentPermissionAndShareType(m.get(), article, [] { return false; }, &shareType, &found->second),
              a.permission);
    EXPECT_EQ(shareType, a.shareType);
    // The flow in the block is compared only where the rows decide, that is for shared articles
    // the user did not create. For the others the full rights come from a rule that brings no
    // messages.
    if (!found->second.creatorIsRole && a.row.ArtShareState != 0) {
      EXPECT_EQ(found->second.flow, a.flow);
    }
    // This is the one case whose rows carry messages: alarm from the group and receipt from the
    // parent. Without this check the flow comparisons could all pass on empty values.
    if (std::string(a.name) == "a group and the parent") {
      EXPECT_EQ(a.flow, fcnAlarm | fcnReceipt);
    }
  }
  EXPECT_EQ(read.count(987654), 0u) << "no row for an article that is not there";
  // One entry per article, also for the one without any permission row, and none for the unknown
  // id.
  EXPECT_EQ(read.size(), alone.size());
}

// A `raised` of 0 means that no error is expected. The write row includes read, so read and write
// together pass, while delete is refused under 12040 and 12022 alike: the code is whatever the
// caller handed in.
TEST_F(PermissionTest, RefusalsRaiseTheCallersCodeWithTheTitle) {
  MArticleBinderData article = AddArticle(1, other);
  Grant(article.ArtID, me, prmWrite);
  struct Case {
    long needed;
    LONG code;
    long raised;
  };
  const Case cases[] = {
      {prmRead, 12040, 0},
      {prmRead | prmWrite, 12040, 0},
      {prmDelete, 12040, 12040},
      {prmDelete, 12022, 12022},
      {prmReference, 12022, 12022},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.needed);
    CString text;
    EXPECT_EQ(DataManErrorOf(
                  [&] {
                    CheckArticlePermission(m.get(), article, false, static_cast<VyxPermissionType>(c.needed), c.code,
                                           u"Plan");
                  },
                  &text),
              c.raised);
    // The title stands in the message between double quotes.
    if (c.raised) {
      EXPECT_GE(text.Find(u"\"Plan\""), 0) << text.ToUtf8();
    }
  }
  MArticleBinderData mine = AddArticle(1, me);
  // The creator passes without any permission row; an error here would escape and fail the test.
  CheckArticlePermission(m.get(), mine, false, prmDelete, 12040, u"Mine");
}

// Just the role passed in is left out. The group's row counts although `me` is a member of it, and
// the result is read from `other` joined with read and delete from the group.
TEST_F(PermissionTest, OthersPermissionIsTheUnionOfEveryOtherRole) {
  MArticleBinderData article = AddArticle(1, me);
  EXPECT_EQ(GetOthersPermission(m.get(), article.ArtID, me), prmEmpty);
  Grant(article.ArtID, me, prmAll);
  EXPECT_EQ(GetOthersPermission(m.get(), article.ArtID, me), prmEmpty);
  Grant(article.ArtID, other, prmRead);
  Grant(article.ArtID, group, prmDelete);
  EXPECT_EQ(GetOthersPermission(m.get(), article.ArtID, me), prmRead | prmDelete);
}

TEST_F(PermissionTest, StoringWritesOneChangeRecordAndMarksTheThemeForSync) {
  MArticleBinderData article = AddArticle(1, me);
  MPermissionCol col;
  col.Initialize(m.get(), article.ArtID);
  // New hands out a permission already tied to the collection's article but not yet stored. Until
  // Update has given it an id, asking for its change record raises 12009.
  MPermissionExPtr p = col.New();
  EXPECT_EQ(p->GetArtID(), article.ArtID);
  EXPECT_EQ(DataManErrorOf([&] { p->GetModifyInfo(); }), 12009) << "not stored yet";
  p->InitRole(other, prmWrite, fcnReceipt);
  p->Update();
  const long id = p->GetPermID();
  ASSERT_GT(id, 0);
  EXPECT_EQ(ChangeRecords(id, entPermission), 1);
  EXPECT_TRUE(m->GetCurrentTheme()->IsDirty(tdySyncNeed));
  EXPECT_EQ(p->GetModifyInfo()->GetDirty(), mdSyncAll);

  // Unchanged: nothing written, nothing recorded.
  m.Dao().Execute(u"UPDATE ModInfo SET ModDirty=0");
  // Both marks are cleared in the database behind the objects' back. ReadCurrThemeData is then
  // needed, as the theme in memory would otherwise still show the earlier mark and the check after
  // the idle Update would fail.
  m.Dao().Execute(u"UPDATE Themes SET Dirty=0");
  m->ReadCurrThemeData();
  p->Update();
  EXPECT_EQ(p->GetModifyInfo()->GetDirty(), 0);
  EXPECT_FALSE(m->GetCurrentTheme()->IsDirty(tdySyncNeed));

  // A real change reuses the existing change record, so the count stays 1, and marks it with
  // mdArticle, where the first storing had set mdSyncAll.
  p->SetPermission(prmRead);
  p->Update();
  EXPECT_EQ(ChangeRecords(id, entPermission), 1);
  EXPECT_EQ(p->GetModifyInfo()->GetDirty(), mdArticle);
  EXPECT_TRUE(m->GetCurrentTheme()->IsDirty(tdySyncNeed));

  MPermissionEx read(m.get());
  ASSERT_TRUE(col.Read(id, read));
  EXPECT_EQ(read.GetPermission(), prmRead);
  // The receipt flag set by InitRole survives, because SetPermission changes the rights and not
  // the messages.
  EXPECT_EQ(read.GetFlowControl(), fcnReceipt);
  EXPECT_EQ(read.GetRole()->GetName(), CString(u"Other"));
  EXPECT_FALSE(col.Read(0, read));
  // A failed read also empties the object passed in: it held the row read above, and its PermID is
  // 0 afterwards.
  EXPECT_FALSE(col.Read(id + 100, read));
  EXPECT_EQ(read.GetPermID(), 0);
  // GetRole answers with an empty role whose id is 0 instead of a null pointer, so callers have to
  // test the id.
  MPermissionEx gone(m.get());
  gone.SetRoleID(3);
  EXPECT_EQ(gone.GetRole()->GetRoleID(), 0) << "a role that does not exist";

  // Without a current theme nothing is written.
  m->Logout(false);
  MPermissionEx orphan(m.get());
  orphan.Initialize(m.get(), article.ArtID);
  orphan.InitRole(group, prmRead);
  EXPECT_EQ(DataManErrorOf([&] { orphan.Update(); }), 12045);
  // The one row left is the one stored earlier; the refused Update added nothing.
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Permission"), 1);
}

TEST_F(PermissionTest, TheCollectionListsFindsAndRemovesTheRowsOfItsArticle) {
  MArticleBinderData article = AddArticle(1, me);
  MArticleBinderData second = AddArticle(1, me);
  const long mine = Grant(article.ArtID, me, prmAll);
  const long theirs = Grant(article.ArtID, other, prmRead);
  // The same role also has a row on a second article. If the collection did not filter by article,
  // the counts below would be too high.
  Grant(second.ArtID, other, prmRead);

  // A collection without an article lists nothing, but searching in it raises 12009.
  MPermissionCol col(m.get());
  EXPECT_EQ(col.GetEnumerator()->GetCount(), 0) << "no article";
  EXPECT_EQ(DataManErrorOf([&] { col.Find(sitoa(other), fndID); }), 12009);
  col.Initialize(m.get(), article.ArtID);
  MPermissionEnumPtr all = col.GetEnumerator();
  EXPECT_EQ(all->GetCount(), 2);
  ASSERT_NE(all->FindByRoleID(other), nullptr);
  EXPECT_EQ(all->FindByRoleID(other)->GetPermID(), theirs);
  EXPECT_EQ(all->FindByRoleID(group), nullptr);

  // With fndID the text searched for is the role's id, not the PermID. A role without a row gives
  // an empty result, while searching by name is refused with 12009.
  MPermissionEnumPtr found = col.Find(sitoa(other), fndID);
  ASSERT_EQ(found->GetCount(), 1);
  ASSERT_TRUE(found->MoveNext());
  EXPECT_EQ(found->GetCurrent()->GetPermID(), theirs);
  EXPECT_EQ(col.Find(sitoa(group), fndID)->GetCount(), 0);
  EXPECT_EQ(DataManErrorOf([&] { col.Find(sitoa(other), fndName); }), 12009);

  // A row never synchronised leaves no record; a synchronised one a deletion record.
  m.Dao().Execute(CString(u"UPDATE ModInfo SET ModSync=45000 WHERE ModEntType=7 AND ModEntID=") + sitoa(mine));
  col.Remove(theirs);
  col.Remove(mine);
  EXPECT_EQ(col.GetEnumerator()->GetCount(), 0);
  EXPECT_EQ(ChangeRecords(theirs, entPermission), 0);
  // The record made when the row was stored is kept after the removal and now stands for the
  // deletion, marked for synchronising; the permission row itself is gone.
  MModInfo deleted(m.get());
  ASSERT_TRUE(deleted.Read(mine, entPermission, modifyCreated, false));
  EXPECT_TRUE(deleted.IsSyncDeleted());
  EXPECT_EQ(deleted.GetDirty(), mdSyncAll);
}

TEST_F(PermissionTest, TheReceiptDateIsTheReadMarkOfTheRole) {
  MArticleBinderData article = AddArticle(1, me);
  MPermissionCol col(m.get());
  col.Initialize(m.get(), article.ArtID);
  MPermissionEx p(m.get());
  ASSERT_TRUE(col.Read(Grant(article.ArtID, other, prmRead, fcnReceipt), p));
  EXPECT_EQ(p.GetReceiptDate(), 0.0);
  CString sql;
  // The read mark is a change record of the article, found by its type 4 and by the role in
  // ModUpdator. The same `p` gave 0.0 before this insert and gives the date after it, so the date
  // is looked up on each call and not kept in the object.
  sql.Format(u"INSERT INTO ModInfo (ModThemeID, ModType, ModEntType, ModEntID, ModUpdator, ModUpdate) "
             u"VALUES (%d, 4, 1, %d, %d, 45123.5)",
             static_cast<int>(theme), static_cast<int>(article.ArtID), static_cast<int>(other));
  m.Dao().Execute(sql);
  EXPECT_DOUBLE_EQ(p.GetReceiptDate(), 45123.5);
}

TEST_F(PermissionTest, NewRowsCopiedFromAnotherArticleAreMaskedAndTracked) {
  MArticleBinderData source = AddArticle(1, me);
  MArticleBinderData target = AddArticle(1, me);
  Grant(source.ArtID, other, prmAll, fcnAll);
  Grant(source.ArtID, group, prmWrite, fcnNothify);
  Grant(source.ArtID, ROLE_EVERYONE, prmRead);

  // The rows are walked on the record's own recordset while the copies are stored.
  MPermissionRecord rec(m.get());
  // ExecQuery also moves to the first row, which is why the loop below binds before it calls
  // MoveNext. The assertion guards that first BindGet against an empty result.
  ASSERT_TRUE(rec.GetRecord().ExecQuery(98, static_cast<long>(source.ArtID)));
  int copied = 0;
  do {
    rec.BindGet();
    // The copy keeps the role but takes the rights and messages through the two masks. The row of
    // `other` with prmAll and fcnAll becomes read and write with fcnNothify; the one for everyone
    // stays at read, as a mask adds nothing.
    CreateNewPerm(rec, target.ArtID, prmRead | prmWrite, fcnNothify);
    ++copied;
  } while (rec.GetRecord().MoveNext());
  EXPECT_EQ(copied, 3);

  MPermissionCol col;
  col.Initialize(m.get(), target.ArtID);
  MPermissionEnumPtr rows = col.GetEnumerator();
  ASSERT_EQ(rows->GetCount(), 3);
  EXPECT_EQ(rows->FindByRoleID(other)->GetPermission(), prmRead | prmWrite);
  EXPECT_EQ(rows->FindByRoleID(other)->GetFlowControl(), fcnNothify);
  EXPECT_EQ(rows->FindByRoleID(group)->GetPermission(), prmRead | prmWrite);
  EXPECT_EQ(rows->FindByRoleID(ROLE_EVERYONE)->GetPermission(), prmRead);
  // A copied row gets a change record of its own, just like one stored through MPermissionEx.
  EXPECT_EQ(ChangeRecords(rows->FindByRoleID(group)->GetPermID(), entPermission), 1);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Permission"), 6) << "the source keeps its rows";
}

TEST_F(PermissionTest, AVersionRelationLinksTheNewerToTheOlderDocument) {
  // A document can't be a version of itself: equal ids raise 12023 before anything is stored.
  EXPECT_EQ(DataManErrorOf([&] { CreateObsByRel(m.get(), 5, 5); }), 12023);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Relation"), 0);
  // The newer document comes first and lands in ArtID1, the older in ArtID2. No articles with
  // these ids are stored in this test, so the call does not require them.
  CreateObsByRel(m.get(), 7, 5);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Relation WHERE ArtID1=7 AND ArtID2=5 AND RelType=4"), 1);
  // Count serves here to fetch a single value: the table holds one row, so the query yields its
  // RelID.
  const long rel = Count(u"SELECT RelID FROM Relation");
  MModInfo info(m.get());
  // The relation gets its change record in the current theme, with the current role as its
  // creator.
  ASSERT_TRUE(info.Read(rel, entRelation, modifyCreated, false));
  EXPECT_EQ(info.GetThemeID(), theme);
  EXPECT_EQ(info.GetCreator(), me);
}

}  // namespace
}  // namespace kel::test
