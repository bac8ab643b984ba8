// The article layer end to end, without any front end: a new database, a theme of
// the user's, and for every article type an article with typed values that is filed,
// read back by id, by kind and by parent, changed (each change marking its own
// synchronisation group) and deleted with its rows and change records.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"
#include "tests/datamanager/ArticleTestUtil.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

long Number(MManager& man, const CString& sql) { return QueryValue(*man.GetDatabase()->GetDatabase(), sql).Long(); }

long DirtyOf(MManager& man, long id) {
  return Number(man, Fmt(u"SELECT ModDirty FROM ModInfo WHERE ModType=1 AND ModEntType=1 AND ModEntID=%d",
                         static_cast<int>(id)));
}

void CleanDirty(MManager& man, long id) {
  man.GetDatabase()->GetDatabase()->Execute(
      Fmt(u"UPDATE ModInfo SET ModDirty=0 WHERE ModType=1 AND ModEntType=1 AND ModEntID=%d", static_cast<int>(id)));
}

bool Contains(MArticleEnum& e, long id) { return e.IsIDWithin(id); }

TEST(ArticleSlice, EveryArticleTypeIsStoredFiledReadChangedAndDeleted) {
  // A new database and a theme of the user's, with the user's role in it.
  const CString path = CString::FromUtf8(NewTempDir("slice") + "/Kelmir.mdb");
  MManager::CreateKelmirMdb(path);
  MManager man;
  man.Open(path);
  MTheme theme(&man);
  theme.SetName(u"Slice");
  const std::string data = NewTempDir("slicedata");
  std::filesystem::create_directories(data + "/System");  // the theme's full-text index
  theme.SetDataDir(CString::FromUtf8(data));
  theme.Update();
  MRoleBinder role;
  role.MakeDefRoleForLocalTheme(theme.GetThemeID());
  const long me = MRecordImpl<MRoleBinder, 0, 1>(&man).Update(0, &role);
  man.Login(theme.GetThemeID(), false);
  ASSERT_EQ(man.GetCurrentTheme()->GetCurrentRoleID(), me);

  MArticleEx inbox(&man);
  MArticleCol(&man, queryFolders, 0).New(inbox);
  inbox.SetTitleUser(u"Inbox");
  inbox.Update();
  MArticleCol(&man, queryFolders, 0).Add(inbox);

  struct Kind {
    long type;
    long kindBit;  // 0: no kind of its own (read with queryAll)
  };
  const Kind kinds[] = {{artDocument, queryDocuments},     {artURL, queryUrls},          {artComment, queryComments},
                        {artEmail, queryEmails},           {artNews, 0},                 {artFolder, queryFolders},
                        {artEvent, queryEvents},           {artContact, queryContacts},  {artMember, queryMembers},
                        {artTask, queryTasks},             {artVOX, queryVOX},           {artBusinessTicket, queryBusinessTickets},
                        {artBusinessCase, queryBusinessCases}, {artThemeShortcut, queryThemeShortCuts}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.type);
    const long kind = k.kindBit ? k.kindBit : queryAll;
    // Created through the collection of its kind, with values of every type.
    MArticleEx article(&man);
    MArticleCol(&man, kind, inbox.ArtID).New(article);
    article.ArtType = static_cast<LONG>(k.type);
    article.SetTitleUser(CString(u"Article ") + sitoa(static_cast<int>(k.type)));
    article.SetTextUser(u"Some text");
    article.PutValue(0x10, 7);                                   // a long
    article.PutValue(0xB, static_cast<double>(CDateTime()));     // a date
    article.PutValue(0x14, CString(u"a text value"));            // a text
    article.PutValue(0x20006, 1);                                // a mobility value
    if (k.type == artThemeShortcut) article.PutValue(propShortcutGuid, CString(u"{00000000-0000-0000-0000-00000000001C}"));
    article.Update();
    const long id = article.ArtID;
    ASSERT_GT(id, 0);
    EXPECT_EQ(DirtyOf(man, id), -1) << "a new tracking record";

    // Filed into the inbox (a folder as a sub-folder).
    MArticleCol(&man, k.type == artFolder ? queryFolders : kind, inbox.ArtID).Add(article);

    // Read back by id, by kind and by parent.
    MArticleExPtr byId = MArticleCol(&man).Read(id);
    ASSERT_NE(byId.get(), nullptr);
    EXPECT_EQ(byId->ArtType, k.type);
    EXPECT_EQ(byId->ArtTitle.Get(), article.ArtTitle.Get());
    EXPECT_EQ(byId->GetValueL(0x10, 0), 7);
    EXPECT_EQ(byId->GetValue(0x14), CString(u"a text value"));
    EXPECT_GT(byId->GetValueD(0xB), 40000.0);
    MArticleEnumPtr byKind = MArticleCol(&man, kind, 0).GetEnumerator();
    EXPECT_TRUE(Contains(*byKind, id));
    MArticleEnumPtr byParent = MArticleCol(&man, queryAll, inbox.ArtID).GetEnumerator();
    EXPECT_TRUE(Contains(*byParent, id));

    // Each change marks its own group.
    struct Change {
      void (*apply)(MArticleEx&);
      long dirty;
    };
    const Change changes[] = {
        {[](MArticleEx& a) { a.SetTitleUser(a.ArtTitle.Get() + u" (changed)"); }, mdArticle},
        {[](MArticleEx& a) { a.PutValue(0x10, 8); }, mdGlobalProps},
        {[](MArticleEx& a) { a.PutValue(0x20006, 0); }, mdMobilProps},
        {[](MArticleEx& a) { a.PutValue(0x10016, CString(u"local")); }, mdEmpty},
    };
    for (const Change& c : changes) {
      CleanDirty(man, id);
      c.apply(*byId);
      byId->Update();
      EXPECT_EQ(DirtyOf(man, id), c.dirty);
    }

    // Deleted with its rows and its change records.
    const long relId = Number(man, Fmt(u"SELECT RelID FROM Relation WHERE ArtID2=%d", static_cast<int>(id)));
    ASSERT_GT(relId, 0);
    // A member stands for a person of the theme: it goes only once it is withheld.
    if (k.type == artMember) {
      MArticleBase::DeleteArticle(id, &man, false, true);
      ASSERT_NE(MArticleCol(&man).Read(id).get(), nullptr);
      byId->Mutilate(false);
    }
    MArticleBase::DeleteArticle(id, &man, false, true);
    EXPECT_EQ(MArticleCol(&man).Read(id).get(), nullptr);
    for (const char16_t* table : {u"ArtPropertyValue", u"Permission", u"DocInfo"})
      EXPECT_EQ(Number(man, Fmt(u"SELECT Count(*) FROM %s WHERE ArtID=%d", table, static_cast<int>(id))), 0);
    EXPECT_EQ(Number(man, Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID1=%d OR ArtID2=%d", static_cast<int>(id),
                              static_cast<int>(id))),
              0);
    EXPECT_EQ(Number(man, Fmt(u"SELECT Count(*) FROM ModInfo WHERE ModEntType=1 AND ModEntID=%d", static_cast<int>(id))),
              0);
    EXPECT_EQ(
        Number(man, Fmt(u"SELECT Count(*) FROM ModInfo WHERE ModEntType=2 AND ModEntID=%d", static_cast<int>(relId))),
        0);
  }
  EXPECT_EQ(Number(man, u"SELECT Count(*) FROM Article"), 1) << "only the inbox is left";
  man.Logout(true);
}

}  // namespace
}  // namespace kel::test
