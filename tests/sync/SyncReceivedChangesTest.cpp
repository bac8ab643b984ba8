// What a member receives from the server, applied and committed: a deleted article's
// file goes only with the commit that deletes the article, change records the server
// names by their server id are found through it, the rights fixed up are each
// article's own, and a title's line breaks arrive as they were written.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kelmirshare/datamanager/ArticleBase.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/MDatabase.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/GuidBase64.h"
#include "platform/dao/Dao.h"
#include "platform/paths/PathText.h"
#include "tests/sync/SyncTestClient.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Refuses the commit of the transaction that deletes an article of the client's
// database (marks it deleted, or removes its row), once: SQLite turns that commit into
// a rollback, as when the disk fills at the commit.
class RefuseCommitOfADeletion {
 public:
  explicit RefuseCommitOfADeletion(SyncTestClient& client)
      : m_db(DatabaseOf(&client.man)->GetDatabase()->Handle()) {
    s_deleting = false;
    s_refused = 0;
    sqlite3_create_function(m_db, "kel_test_deleting", 0, SQLITE_UTF8, nullptr,
                            [](sqlite3_context* context, int, sqlite3_value**) {
                              s_deleting = true;
                              sqlite3_result_null(context);
                            },
                            nullptr, nullptr);
    Exec(Fmt(u"CREATE TEMP TRIGGER kel_test_hidden AFTER UPDATE OF ArtHidden ON main.Article WHEN NEW.ArtHidden IN "
             u"(%d, %d) AND OLD.ArtHidden NOT IN (%d, %d) BEGIN SELECT kel_test_deleting(); END",
             hdnDeleted, hdnDelNoPerm, hdnDeleted, hdnDelNoPerm));
    Exec(u"CREATE TEMP TRIGGER kel_test_row AFTER DELETE ON main.Article BEGIN SELECT kel_test_deleting(); END");
    sqlite3_commit_hook(
        m_db,
        [](void*) {
          if (!s_deleting || s_refused > 0) return 0;
          s_deleting = false;
          ++s_refused;
          return 1;
        },
        nullptr);
    sqlite3_rollback_hook(m_db, [](void*) { s_deleting = false; }, nullptr);
  }
  ~RefuseCommitOfADeletion() {
    sqlite3_commit_hook(m_db, nullptr, nullptr);
    sqlite3_rollback_hook(m_db, nullptr, nullptr);
    Exec(u"DROP TRIGGER temp.kel_test_hidden");
    Exec(u"DROP TRIGGER temp.kel_test_row");
  }
  int Refused() const { return s_refused; }

 private:
  void Exec(const CString& sql) {
    ASSERT_EQ(sqlite3_exec(m_db, sql.ToUtf8().c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(m_db);
  }
  sqlite3* m_db;
  static inline bool s_deleting = false;
  static inline int s_refused = 0;
};

class ReceivedChangesTest : public SharedThemeTest {
 protected:
  long IdOf(SyncTestClient& c, const char16_t* title) {
    return c.Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtTitle='", c.themeId) + title + u"'");
  }
};

// An article deleted by a sync loses its file (one inside the theme's data folder) only
// once its deletion is committed: when the commit of the reply that deletes it is
// refused, the article and its file both stay, and the next sync deletes both. Each
// way an article is deleted: another member deletes it, the server deletes it, its
// last permissions are withdrawn.
TEST_F(ReceivedChangesTest, ADeletedArticlesFileGoesOnlyWithTheCommitOfItsDeletion) {
  enum Way { kMemberDeletes, kServerDeletes, kRightsWithdrawn };
  const std::string folder = max->DataFolder();
  ASSERT_FALSE(folder.empty());
  for (Way way : {kMemberDeletes, kServerDeletes, kRightsWithdrawn}) {
    const std::u16string title = way == kMemberDeletes    ? u"Deleted by Jane"
                                 : way == kServerDeletes ? u"Deleted by the server"
                                                         : u"Rights withdrawn";
    SCOPED_TRACE(CString(title.c_str()).ToUtf8());
    const long janes = jane->AddArticle(CString(title.c_str()), u"text");
    jane->SyncUntilQuiet(peer);
    max->SyncUntilQuiet(peer);
    const long id = IdOf(*max, title.c_str());
    ASSERT_GT(id, 0);
    const std::string file = folder + "/" + std::to_string(id) + ".txt";
    std::ofstream(file) << "Max's copy";
    max->Sql(Fmt(u"INSERT INTO DocInfo (ArtID, DocFileName) VALUES (%d, '", id) + CString::FromUtf8(file) + u"')");

    const long serverId = ServerIdOf(CString(title.c_str()).ToUtf8());
    ASSERT_GT(serverId, 0);
    if (way == kMemberDeletes) {
      MArticleBase::DeleteArticle(janes, &jane->man, true, false);
      jane->SyncUntilQuiet(peer);
    } else if (way == kServerDeletes) {
      peer.DeleteEntity(group, entArticle, serverId);
    } else {
      for (const ThemeServerEntity& e : peer.Entities(group))
        if (e.type == entPermission && !e.deleted && e.Column("ArtID") == std::to_string(serverId))
          peer.DeleteEntity(group, entPermission, e.id);
    }
    {
      RefuseCommitOfADeletion refuse(*max);
      RecordingSink sink;
      max->Sync(&sink);
      ASSERT_EQ(refuse.Refused(), 1) << "the commit of the deletion was refused";
      EXPECT_FALSE(sink.Of(syncShowError).empty()) << "and the sync says so";
    }
    EXPECT_EQ(max->Scalar(Fmt(u"SELECT ArtHidden FROM Article WHERE ArtID=%d", id)), hdnNon)
        << "the deletion was rolled back";
    EXPECT_TRUE(std::filesystem::exists(file)) << "the article keeps its file";

    max->SyncUntilQuiet(peer);
    const long hidden = max->Scalar(Fmt(u"SELECT ArtHidden FROM Article WHERE ArtID=%d", id));
    EXPECT_TRUE(hidden == -1 || hidden == hdnDeleted || hidden == hdnDelNoPerm) << hidden;
    EXPECT_FALSE(std::filesystem::exists(file)) << "deleted with the article";
  }
}

// A change record the server names by its server id: the record whose ModSyncID holds
// that id, its own ModID being another, takes the server's change and then its
// deletion; the record whose own ModID is that number is left as it was.
TEST_F(ReceivedChangesTest, AChangeRecordNamedByItsServerIdIsTheOneChangedAndDeleted) {
  jane->AddArticle(u"Read", u"text");
  jane->AddArticle(u"Other", u"text");
  jane->SyncUntilQuiet(peer);
  max->SyncUntilQuiet(peer);
  const long article = IdOf(*max, u"Read"), other = IdOf(*max, u"Other");
  ASSERT_GT(article, 0);
  ASSERT_GT(other, 0);
  ThemeServerEntity record;
  record.type = entModInfo;
  record.columns = {{"ModEntityID", std::to_string(ServerIdOf("Read"))},
                    {"ModEntityType", std::to_string(entArticle)},
                    {"ModType", std::to_string(modifyRead)},
                    {"ModDate", "2026-11-02 10:00:00"}};
  record.id = peer.PutEntity(group, record);
  max->SyncUntilQuiet(peer);
  const CString readRecords =
      Fmt(u"SELECT ModID FROM ModInfo WHERE ModThemeID=%d AND ModType=%d AND ModEntID=", max->themeId, modifyRead);
  const long wireId = max->Scalar(readRecords + Fmt(u"%d", article));
  ASSERT_GT(wireId, 0);
  ASSERT_EQ(peer.ClientId(group, "max@example.com", entModInfo, record.id), wireId);
  // The record gets another id of its own and keeps the one the server knows it by as
  // its server id; a record of another article, synchronised, takes that number.
  const long own = wireId + 1000;
  max->Sql(Fmt(u"UPDATE ModInfo SET ModID=%d, ModSyncID=%d WHERE ModID=%d", own, wireId, wireId));
  max->Sql(Fmt(u"INSERT INTO ModInfo (ModID, ModThemeID, ModType, ModEntID, ModEntType, ModCreator, ModUpdator, "
               u"ModDirty, ModUpdate, ModSync, ModDirection) VALUES (%d, %d, %d, %d, %d, 0, 0, 0, 40000, 40000, 1)",
               wireId, max->themeId, modifyRead, other, entArticle));
  const CString decoyAsItWas = Fmt(u"SELECT Count(*) FROM ModInfo WHERE ModID=%d AND ModEntID=%d AND ModUpdate=40000",
                                   wireId, other);
  ASSERT_EQ(max->Scalar(decoyAsItWas), 1);

  record.columns["ModDate"] = "2026-12-03 10:00:00";
  peer.PutEntity(group, record);
  max->SyncUntilQuiet(peer);
  EXPECT_EQ(max->Scalar(Fmt(u"SELECT Count(*) FROM ModInfo WHERE ModID=%d AND ModEntID=%d AND ModUpdate>46350", own,
                            article)),
            1)
      << "the server's change reached the record it names";
  EXPECT_EQ(max->Scalar(decoyAsItWas), 1) << "the record whose own id is that number is as it was";

  peer.DeleteEntity(group, entModInfo, record.id);
  max->SyncUntilQuiet(peer);
  EXPECT_EQ(max->Scalar(Fmt(u"SELECT Count(*) FROM ModInfo WHERE ModID=%d", own)), 0) << "deleted";
  EXPECT_EQ(max->Scalar(decoyAsItWas), 1) << "still there";
}

// Articles received in one reply whose rights differ are each shown or kept hidden by
// their own rights (the fix-ups read the rights of all of them together): the ones
// another member shared with everyone show at Max, the one shared with Jane's role
// alone, between them, stays hidden for want of rights.
TEST_F(ReceivedChangesTest, ArticlesReceivedTogetherAreShownEachByItsOwnRights) {
  jane->AddArticle(u"Template", u"text");
  jane->SyncUntilQuiet(peer);
  max->SyncUntilQuiet(peer);
  // The server's copies of the template's article and permission, as another member
  // would have sent them.
  ThemeServerEntity article, permission;
  for (const ThemeServerEntity& e : peer.Entities(group)) {
    if (e.type == entArticle && e.Column("ArtTitle") == "Template") article = e;
    if (e.type == entPermission && e.Column("ArtID") == std::to_string(ServerIdOf("Template"))) permission = e;
  }
  ASSERT_GT(article.id, 0);
  ASSERT_GT(permission.id, 0);
  ASSERT_EQ(permission.Column("RoleID"), std::to_string(ROLE_EVERYONE));
  const long janesRole = article.creator;
  ASSERT_GE(janesRole, 100);
  const struct {
    const char* title;
    long role;
  } sent[] = {{"For everyone", ROLE_EVERYONE}, {"For Jane alone", janesRole}, {"For everyone too", ROLE_EVERYONE}};
  unsigned char seed = 1;
  for (const auto& a : sent) {
    ThemeServerEntity e = article;
    e.id = 0;
    e.guid = GuidToBase64(GUID{0x5eed0000u + seed++, 1, 2, {1, 2, 3, 4, 5, 6, 7, seed}}).ToUtf8();
    e.columns["ArtTitle"] = a.title;
    const long id = peer.PutEntity(group, e);
    ThemeServerEntity p = permission;
    p.id = 0;
    p.guid = GuidToBase64(GUID{0x9e000000u + seed++, 1, 2, {1, 2, 3, 4, 5, 6, 7, seed}}).ToUtf8();
    p.columns["ArtID"] = std::to_string(id);
    p.columns["RoleID"] = std::to_string(a.role);
    peer.PutEntity(group, p);
  }
  max->SyncUntilQuiet(peer);
  auto hidden = [&](const char16_t* title) {
    return max->Scalar(Fmt(u"SELECT ArtHidden FROM Article WHERE ArtTheme=%d AND ArtTitle='", max->themeId) + title +
                       u"'");
  };
  EXPECT_EQ(hidden(u"For everyone"), hdnNon);
  EXPECT_EQ(hidden(u"For Jane alone"), hdnDownloading) << "Max may not read it";
  EXPECT_EQ(hidden(u"For everyone too"), hdnNon);
}

// A title holding a line break of CR and LF reaches the other member as it was
// written: the message carries the text as it is, and the server keeps it so.
TEST_F(ReceivedChangesTest, ATitlesLineBreakArrivesAsItWasWritten) {
  const CString title(u"Two\r\nlines");
  const long janes = jane->AddArticle(title, u"text");
  MArticleEx written(&jane->man);
  ASSERT_TRUE(MArticleCol(&jane->man).Read(janes, written));
  ASSERT_EQ(written.GetTitle(), title);
  jane->SyncUntilQuiet(peer);
  EXPECT_GT(ServerIdOf("Two\r\nlines"), 0) << "the server holds the title as sent";
  max->SyncUntilQuiet(peer);
  const long id = max->Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtTitle LIKE 'Two*'", max->themeId));
  ASSERT_GT(id, 0);
  MArticleEx received(&max->man);
  ASSERT_TRUE(MArticleCol(&max->man).Read(id, received));
  EXPECT_EQ(received.GetTitle(), title);
}

}  // namespace
}  // namespace kel::test
