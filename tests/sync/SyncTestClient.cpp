/*
 * Plays one member of a shared theme for the sync tests, and sets up two such members against one
 * theme server. The constructor creates the theme only locally; Publish or Join then connects it
 * with the server's group, and after that Sync exchanges changes. Articles are stored and shared
 * through the data manager, while the query helpers read the member's database directly to see
 * what arrived.
 */
#include "tests/sync/SyncTestClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/sync/SyncTransport.h"
#include "platform/paths/PathText.h"
#include "tests/support/TestSupport.h"

namespace kel::test {

using namespace QelDataMan;

// An empty folder means the default database, with the theme's data in a folder named after the
// group beside it. Otherwise a new database is created in the given folder, which lets two members
// live in one process without sharing records.
SyncTestClient::SyncTestClient(const std::string& folder, const std::string& group, const std::string& server,
                               const char16_t* login, const char16_t* password) {
  std::string data;
  if (folder.empty()) {
    man.OpenDefaultIfNeeded();
    data = kel::ToPosixPath(MManager::GetDefKelmirMdb());
    data = data.substr(0, data.rfind('/')) + "/" + group;
  } else {
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/Kelmir.mdb";
    MManager::CreateKelmirMdb(CString::FromUtf8(path));
    man.Open(CString::FromUtf8(path).GetString());
    data = folder + "/data";
  }
  MThemeEx theme(&man);
  theme.SetName(CString::FromUtf8(group));
  theme.SetTitle(u"Shared");
  theme.SetServer(CString::FromUtf8(server));
  theme.SetLoginPass(login, password);
  theme.SetDataDir(CString::FromUtf8(data));
  theme.SetType(stGlobal);
  theme.Update();
  // Storing the theme has made it the current one, so its ID comes from the manager.
  themeId = man.GetCurrentThemeID();
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(kel::ToPosixPath(theme.GetThemeSysDir()));
}

// The first update stores the article so that the permission has a record to refer to; the second
// one stores the share type set after the grant.
long SyncTestClient::StoreShared(MArticleEx& a) {
  a.ArtShareState = shrPublished;
  a.Update2(autNoAutoSharing);
  a.GrantPermission(ROLE_EVERYONE, static_cast<VyxPermissionType>(prmRead | prmWrite));
  a.SetShareType();
  a.Update();
  return a.ArtID;
}

long SyncTestClient::AddShared(long type, const CString& title, const CString& text) {
  MArticleEx a(&man);
  a.ArtType = type;
  a.SetTitleUser(title);
  a.SetTextUser(text);
  return StoreShared(a);
}

long SyncTestClient::AddArticle(const CString& title, const CString& text) { return AddShared(artTask, title, text); }

long SyncTestClient::AddMessage(const CString& title, const CString& text) { return AddShared(artVOX, title, text); }

long SyncTestClient::AddDocument(const std::string& name, const std::string& bytes) {
  const std::string path = DataFolder() + "/" + name;
  // The file is written first, so that it exists when the article linking to it is stored.
  WriteBytes(path, bytes);
  MArticleEx a(&man);
  a.ArtType = artDocument;
  a.SetTitleUser(CString::FromUtf8(name));
  a.SetLinkUser(CString::FromUtf8(path));
  return StoreShared(a);
}

// A failed read is reported and leaves only this method; the calling test runs on.
void SyncTestClient::Rename(long id, const CString& title) {
  MArticleEx a(&man);
  ASSERT_TRUE(MArticleCol(&man).Read(id, a));
  a.SetTitleUser(title);
  a.Update();
}

// Marks the document's record as changed by this member's own role, so that the next sync treats
// it as a local change.
void SyncTestClient::MarkDocumentChanged(long id) {
  man.Login(themeId, false);
  const long role = static_cast<const MManager&>(man).GetCurrentTheme()->GetCurrentRoleID();
  Sql(Fmt(u"UPDATE ModInfo SET ModDirty=-1, ModUpdator=%d WHERE ModType=1 AND ModEntType=14 AND ModEntID=%d", role,
          id));
}

bool SyncTestClient::Publish() {
  MSyncSession session(&man);
  session.BeginOperation();
  session.CreateServerGroup();
  session.SetInitialSync(true);
  return session.SyncThemeLoop(-1);
}

bool SyncTestClient::Join() {
  MSyncSession session(&man);
  session.BeginOperation();
  session.PrepareJoinedTheme();
  return session.SyncThemeLoop(-1);
}

// Quiet means a sync in which nothing was sent and nothing received. An error note or a failed
// sync is reported as a test failure, and the limit of five rounds keeps two members that never
// settle from looping forever.
void SyncTestClient::SyncUntilQuiet(ThemeServer&) {
  for (int i = 0; i < 5; ++i) {
    RecordingSink sink;
    const bool ok = Sync(&sink);
    for (const Noted& n : sink.Of(syncShowError)) ADD_FAILURE() << CString(n.text.c_str()).ToUtf8() << " " << n.value;
    ASSERT_TRUE(ok);
    if (sink.Of(syncShowSentEnt).empty() && sink.Of(syncShowRecdEnt).empty()) return;
  }
  ADD_FAILURE() << "still exchanging after five syncs";
}

bool SyncTestClient::Sync(RecordingSink* sink) {
  MSyncSession session(&man);
  session.SetNotify(sink);
  session.BeginOperation();
  return session.SyncThemeLoop(-1);
}

// Returns -1 when the query yields no row, which keeps that case apart from a count of 0.
long SyncTestClient::Scalar(const CString& sql) {
  MRecord rec(DatabaseOf(&man));
  return rec.ExecQuery(sql) ? rec.GetLong(0) : -1;
}

void SyncTestClient::Sql(const CString& sql) { MRecord(DatabaseOf(&man)).Execute(sql); }

// Keyed by GUID because record IDs are local to each database, so the maps of two members can be
// compared directly.
std::map<std::string, std::string> SyncTestClient::TitlesByGuid() {
  std::map<std::string, std::string> out;
  MRecord rec(DatabaseOf(&man));
  if (rec.ExecQuery(Fmt(u"SELECT GUID, ArtTitle FROM ModInfo INNER JOIN Article ON ModEntID=ArtID WHERE "
                        u"ModType=1 AND ModEntType=1 AND ArtTheme=%d AND ModThemeID=%d AND ArtType=%d",
                        themeId, themeId, static_cast<long>(artTask)))) {
    do out[rec.GetGUIDString(u"GUID").ToUtf8()] = rec.GetString(u"ArtTitle").ToUtf8();
    while (rec.MoveNext());
  }
  return out;
}

std::map<std::string, long> SyncTestClient::HiddenByGuid() {
  std::map<std::string, long> out;
  MRecord rec(DatabaseOf(&man));
  if (rec.ExecQuery(Fmt(u"SELECT GUID, ArtHidden FROM ModInfo INNER JOIN Article ON ModEntID=ArtID WHERE "
                        u"ModType=1 AND ModEntType=1 AND ArtTheme=%d AND ModThemeID=%d AND ArtType=%d",
                        themeId, themeId, static_cast<long>(artTask)))) {
    do out[rec.GetGUIDString(u"GUID").ToUtf8()] = rec.GetLong(u"ArtHidden");
    while (rec.MoveNext());
  }
  return out;
}

std::string SyncTestClient::DataFolder() {
  MThemeEx theme(&man);
  if (!MThemeCol(&man).Read(themeId, theme)) return {};
  return kel::ToPosixPath(theme.GetDataDir());
}

std::string SyncTestClient::LinkOf(long articleId) {
  MDocInfoRecord doc(&man);
  if (!doc.Read(articleId)) return {};
  return kel::ToPosixPath(doc.GetDocLink());
}

// The order matters: Jane's publishing creates the group, then Max is made a member of it on the
// peer, and only then can he join. Jane uses the default database and Max one in a new folder.
void SharedThemeTest::SetUp() {
  static int round = 0;
  peer.AddAccount("jane@example.com", "secret", "Jane");
  peer.AddAccount("max@example.com", "other", "Max");
  group = "shared" + std::to_string(++round);
  jane = std::make_unique<SyncTestClient>("", group, peer.HostPort(), u"jane@example.com", u"secret");
  ASSERT_TRUE(jane->Publish());
  peer.AddGroup(group, "Shared", {"max@example.com"});
  max = std::make_unique<SyncTestClient>(NewTempDir("max"), group, peer.HostPort(), u"max@example.com", u"other");
  ASSERT_TRUE(max->Join());
}

// Returns 0 when no undeleted article has the title; among several, the first one counts.
long SharedThemeTest::ServerIdOf(const std::string& title) {
  for (const ThemeServerEntity& e : peer.Entities(group))
    if (e.type == entArticle && !e.deleted && e.Column("ArtTitle") == title) return e.id;
  return 0;
}

// Repeatable bytes that differ by seed: seed 0 gives 0, 131, 6, 137, since 262 wraps to 6.
std::string Content(size_t size, char seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + seed) & 0xFF);
  return s;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  const bool existed = std::filesystem::exists(path);
  const auto before = existed ? std::filesystem::last_write_time(path) : std::filesystem::file_time_type();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  // Two quick writes could leave the same time stamp and hide the change, so an overwritten file
  // is dated five seconds after its previous time.
  if (existed) std::filesystem::last_write_time(path, before + std::chrono::seconds(5));
}

}  // namespace kel::test
