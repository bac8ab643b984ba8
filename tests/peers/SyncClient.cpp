// A client of the theme sync for tests that need two: one process is one client, on
// the default database of its own KELMIR_ROOT. Each run does one step and prints its
// result on standard output:
//   setup <server> <group> <login> <password>   a shared theme in a new database
//   publish                                      the theme becomes the server's group
//   invite <login>                               invites a member
//   join                                         joins the group (SyncEx::JoinTheme)
//   add <title> <text>                           a task shared with everyone
//   rename <old title> <new title>
//   category <title> <name>                      assigns a category of the theme (made when new)
//   status <title> <value>                       the task's status (a property that travels)
//   attach <name> <size> <seed>                  a shared document of size bytes in the data folder
//   edit <title> <size> <seed>                   new bytes in a document's file, to be sent
//   fetch <title>                                fetches the document as the server holds it
//   fetchall                                     every newer document is fetched (theme setting 8)
//   sync                                         one SyncEx::SyncTheme: "sent N received M errors E"
//   dump                                         per GUID: type, title, text, hidden state, the
//                                                categories' GUIDs, the travelling properties and
//                                                the MD5 of the document file
// Exit status 0 when the step worked.
#include <cstdio>
#include <fstream>
#include <set>
#include <map>
#include <string>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/foundation/MD5.h"
#include "platform/paths/PathText.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/sync/SyncEx.h"
#include "kelmirshare/sync/SyncSession.h"
#include "platform/paths/Folders.h"

using namespace QelDataMan;

namespace {

class CountingSink : public ISyncNotify {
 public:
  VyxSyncNotifyReply ShowSyncInfo(const CSyncInfo& info) override {
    if (info.GetCode() == syncShowSentEnt || info.GetCode() == syncShowSentDoc) ++sent;
    if (info.GetCode() == syncShowRecdEnt || info.GetCode() == syncShowRecdDoc) ++received;
    if (info.GetCode() == syncShowError) {
      ++errors;
      std::fprintf(stderr, "%s (%ld)\n", info.GetText().ToUtf8().c_str(), info.GetValue());
    }
    return syncContinue;
  }
  long sent = 0, received = 0, errors = 0;
};

long ThemeId(MManager& man) {
  MRecord rec(DatabaseOf(&man));
  return rec.ExecQuery(CString(u"SELECT Max(ThemeID) FROM Themes WHERE Server<>''")) ? rec.GetLong(0) : 0;
}

long ArticleByTitle(MManager& man, long themeId, const std::string& title) {
  MRecord rec(DatabaseOf(&man));
  BoundSql sql{CString(u"SELECT ArtID FROM Article WHERE ArtTheme=? AND ArtTitle=?"),
               {kel::dao::Value::Long(themeId), kel::dao::Value::Text(CString::FromUtf8(title))}};
  return rec.ExecQuery(sql) ? rec.GetLong(0) : 0;
}

// The categories' GUIDs (sorted), the travelling properties and the document's MD5
// of an article, as a dump shows them.
std::string Extras(MManager& man, long themeId, long articleId) {
  std::set<std::string> categories;
  {
    MRecord rec(DatabaseOf(&man));
    CString sql;
    sql.Format(u"SELECT GUID FROM ModInfo INNER JOIN CatAssign ON ModEntID=CatID WHERE ModType=1 AND ModEntType=4 AND "
               u"ModThemeID=%d AND ArtID=%d",
               static_cast<int>(themeId), static_cast<int>(articleId));
    if (rec.ExecQuery(sql)) {
      do categories.insert(rec.GetGUIDString(u"GUID").ToUtf8());
      while (rec.MoveNext());
    }
  }
  std::string out;
  for (const std::string& c : categories) out += c + ",";
  MArticleEx a(&man);
  if (!MArticleCol(&man).Read(articleId, a)) return out;
  // No travelling property: nothing, however the set writes it.
  std::string props = a.SyncPropsToXML(mdGlobalProps).ToUtf8();
  if (props == "<Properties></Properties>") props.clear();
  out += "\t" + props;
  const CString link = a.GetDocLink();
  if (!link.IsEmpty()) out += "\t" + CMD5::CalcMD5Identity(link.GetString()).ToUtf8();
  return out;
}

int Run(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string command = argv[1];
  MManagerEx man;
  man.OpenDefaultIfNeeded();
  if (command == "setup" && argc == 6) {
    WriteAppLong(u"Options", u"UseSSL", 0);
    MThemeEx theme(&man);
    theme.SetName(CString::FromUtf8(argv[3]));
    theme.SetTitle(u"Shared");
    theme.SetServer(CString::FromUtf8(argv[2]));
    theme.SetLoginPass(CString::FromUtf8(argv[4]), CString::FromUtf8(argv[5]));
    theme.SetDataDir(CString::FromUtf8(kel::UserDataFolder() + "/theme"));
    theme.SetType(stGlobal);
    theme.Update();
    kel::MakeDirs(kel::UserDataFolder() + "/theme");
    std::printf("%ld\n", static_cast<long>(man.GetCurrentThemeID()));
    return 0;
  }
  const long themeId = ThemeId(man);
  if (themeId <= 0) return 3;
  if (command == "join") {
    CountingSink sink;
    SyncEx sync;
    sync.SetNotify(&sink);
    sync.JoinTheme(themeId);
    std::printf("errors %ld\n", sink.errors);
    return sink.errors ? 1 : 0;
  }
  if (command == "sync") {
    CountingSink sink;
    SyncEx sync;
    sync.SetNotify(&sink);
    const bool ok = sync.SyncTheme(themeId, stStanard);
    std::printf("sent %ld received %ld errors %ld\n", sink.sent, sink.received, sink.errors);
    return ok ? 0 : 1;
  }
  man.Login(themeId, false);
  if (command == "publish") {
    CountingSink sink;
    MSyncSession session(&man);
    session.SetNotify(&sink);
    session.BeginOperation();
    session.CreateServerGroup();
    session.SetInitialSync(true);
    return session.SyncThemeLoop(-1) ? 0 : 1;
  }
  if (command == "invite" && argc == 3) {
    MSyncSession session(&man);
    session.BeginOperation();
    session.InviteToTheme(*static_cast<const MManager&>(man).GetCurrentTheme(), CString::FromUtf8(argv[2]),
                          CString(u"Join us"), CString(u"en"));
    return 0;
  }
  if (command == "add" && argc == 4) {
    MArticleEx a(&man);
    a.ArtType = artTask;
    a.SetTitleUser(CString::FromUtf8(argv[2]));
    a.SetTextUser(CString::FromUtf8(argv[3]));
    a.ArtShareState = shrPublished;
    a.Update2(autNoAutoSharing);
    a.GrantPermission(ROLE_EVERYONE, static_cast<VyxPermissionType>(prmRead | prmWrite));
    a.SetShareType();
    a.Update();
    std::printf("%ld\n", static_cast<long>(a.ArtID));
    return 0;
  }
  if (command == "rename" && argc == 4) {
    MArticleEx a(&man);
    if (!MArticleCol(&man).Read(ArticleByTitle(man, themeId, argv[2]), a)) return 4;
    a.SetTitleUser(CString::FromUtf8(argv[3]));
    a.Update();
    return 0;
  }
  if (command == "category" && argc == 4) {
    const long article = ArticleByTitle(man, themeId, argv[2]);
    if (article <= 0) return 4;
    long category = 0;
    {
      MRecord rec(DatabaseOf(&man));
      BoundSql sql{CString(u"SELECT CatID FROM Category WHERE CatTheme=? AND CatName=?"),
                   {kel::dao::Value::Long(themeId), kel::dao::Value::Text(CString::FromUtf8(argv[3]))}};
      if (rec.ExecQuery(sql)) category = rec.GetLong(0);
    }
    if (category <= 0) {
      MCategoryEx made(&man);
      made.SetName(CString::FromUtf8(argv[3]));
      made.SetType(ctyGeneric);
      made.Update();
      category = made.CatID;
    }
    MCategoryCol assigned(&man);
    assigned.Initialize(&man, article);
    assigned.Add(category);
    return 0;
  }
  if (command == "status" && argc == 4) {
    MArticleEx a(&man);
    if (!MArticleCol(&man).Read(ArticleByTitle(man, themeId, argv[2]), a)) return 4;
    a.PutValue(16, std::atol(argv[3]));
    a.Update();  // stores the value and marks what travels
    return 0;
  }
  if (command == "attach" && argc == 5) {
    const std::string path = kel::UserDataFolder() + "/theme/" + argv[2];
    const size_t size = std::strtoul(argv[3], nullptr, 10);
    const int seed = std::atoi(argv[4]);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed)) & 0xFF);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    MArticleEx a(&man);
    a.ArtType = artDocument;
    a.SetTitleUser(CString::FromUtf8(argv[2]));
    a.SetLinkUser(CString::FromUtf8(path));
    a.ArtShareState = shrPublished;
    a.Update2(autNoAutoSharing);
    a.GrantPermission(ROLE_EVERYONE, static_cast<VyxPermissionType>(prmRead | prmWrite));
    a.SetShareType();
    a.Update();
    std::printf("%ld\n", static_cast<long>(a.ArtID));
    return 0;
  }
  if (command == "edit" && argc == 5) {
    // The member's own edit of a document's file, released for the next sync.
    const long article = ArticleByTitle(man, themeId, argv[2]);
    MArticleEx a(&man);
    if (!MArticleCol(&man).Read(article, a)) return 4;
    const size_t size = std::strtoul(argv[3], nullptr, 10);
    const int seed = std::atoi(argv[4]);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed)) & 0xFF);
    std::ofstream(kel::ToPosixPath(a.GetDocLink()), std::ios::binary | std::ios::trunc) << bytes;
    CString sql;
    sql.Format(u"UPDATE ModInfo SET ModDirty=-1, ModUpdator=%d WHERE ModType=1 AND ModEntType=14 AND ModEntID=%d",
               static_cast<int>(static_cast<const MManager&>(man).GetCurrentTheme()->GetCurrentRoleID()),
               static_cast<int>(article));
    MRecord(DatabaseOf(&man)).Execute(sql);
    return 0;
  }
  if (command == "fetch" && argc == 3) {
    // The document as the server holds it now (the fetch a user asks for).
    const long article = ArticleByTitle(man, themeId, argv[2]);
    if (article <= 0) return 4;
    man.Logout(false);
    SyncEx sync;
    sync.GetDocument(article, themeId);
    return 0;
  }
  if (command == "fetchall") {
    man.PutThemeSetting(8, 1L);
    return 0;
  }
  if (command == "title") {
    MThemeEx theme(&man);
    if (!MThemeCol(&man).Read(themeId, theme)) return 1;
    std::printf("%s\n", theme.GetTitle().ToUtf8().c_str());
    return 0;
  }
  if (command == "roles") {
    // The theme's roles (id, name, parent, personal bits, own, account) and then the
    // group memberships ("group <group> <member>"), as stored.
    MRecord rec(DatabaseOf(&man));
    CString sql;
    sql.Format(u"SELECT RoleID, RoleName, RoleParent, IsPersonal, IsYours, AccountID FROM Role WHERE RoleTheme=%d "
               u"ORDER BY RoleID",
               static_cast<int>(themeId));
    if (rec.ExecQuery(sql)) {
      do
        std::printf("%ld\t%s\t%ld\t%ld\t%ld\t%ld\n", rec.GetLong(0), rec.GetString(u"RoleName").ToUtf8().c_str(),
                    rec.GetLong(2), rec.GetLong(3), rec.GetLong(4), rec.GetLong(5));
      while (rec.MoveNext());
    }
    MRecord groups(DatabaseOf(&man));
    if (groups.ExecQuery(CString(u"SELECT [Group], Member FROM GroupRole ORDER BY GroupRoleID"))) {
      do std::printf("group %ld %ld\n", groups.GetLong(0), groups.GetLong(1));
      while (groups.MoveNext());
    }
    return 0;
  }
  if (command == "dump") {
    std::map<std::string, std::string> lines;
    MRecord rec(DatabaseOf(&man));
    CString sql;
    sql.Format(u"SELECT GUID, ArtID, ArtType, ArtTitle, ArtText, ArtHidden FROM ModInfo INNER JOIN Article ON "
               u"ModEntID=ArtID WHERE ModType=1 AND ModEntType=1 AND ArtTheme=%d AND ModThemeID=%d AND ArtShareState>0",
               static_cast<int>(themeId), static_cast<int>(themeId));
    if (rec.ExecQuery(sql)) {
      do {
        lines[rec.GetGUIDString(u"GUID").ToUtf8()] = std::to_string(rec.GetLong(u"ArtType")) + "\t" +
                                                      rec.GetString(u"ArtTitle").ToUtf8() + "\t" +
                                                      rec.GetString(u"ArtText").ToUtf8() + "\t" +
                                                      std::to_string(rec.GetLong(u"ArtHidden")) + "\t" +
                                                      Extras(man, themeId, rec.GetLong(u"ArtID"));
      } while (rec.MoveNext());
    }
    for (const auto& [guid, line] : lines) std::printf("%s\t%s\n", guid.c_str(), line.c_str());
    return 0;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const KelmirShare::QelErrDataMan& e) {
    std::fprintf(stderr, "%s (%ld)\n", e.GetText().ToUtf8().c_str(), static_cast<long>(e.GetCode()));
  } catch (const mySTL::Error& e) {
    std::fprintf(stderr, "%s (%ld)\n", e.GetText().ToUtf8().c_str(), static_cast<long>(e.GetCode()));
  }
  return 1;
}
