// One member of a shared theme for the sync tests: a database with the theme, the
// member's login on the test theme server, and the steps a user takes (a shared task,
// a shared document, a rename) and the syncs the tests run.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/sync/SyncSession.h"
#include "platform/text/CString.h"
#include "tests/peers/themeserver/ThemeServer.h"
#include "tests/sync/SyncTestUtil.h"

namespace kel::test {

template <class... Ids>
CString Fmt(const char16_t* format, Ids... ids) {
  CString text;
  text.Format(format, static_cast<int>(ids)...);
  return text;
}

class SyncTestClient {
 public:
  // The theme in a new database in folder (its data folder "data" beside it); with an
  // empty folder in the default database of this process, the one SyncEx works on.
  SyncTestClient(const std::string& folder, const std::string& group, const std::string& server,
                 const char16_t* login, const char16_t* password);

  // A task shared with everyone, as a user makes one.
  long AddArticle(const CString& title, const CString& text);
  // An internal message shared with everyone.
  long AddMessage(const CString& title, const CString& text);
  // A shared document with a file of the theme's data folder.
  long AddDocument(const std::string& name, const std::string& bytes);
  void Rename(long id, const CString& title);
  // The document's file was changed by this member: its change record waits to be sent.
  void MarkDocumentChanged(long id);
  // The theme becomes the server's group (this client its creator), then syncs.
  bool Publish();
  // The theme as a member who joins the group readies it: its own local role goes,
  // the server hands out the member's role.
  bool Join();
  // Syncs until a sync neither sends nor receives anything (at most five).
  void SyncUntilQuiet(ThemeServer& peer);
  // Work between a session start and its Terminate, as a per-theme operation runs it.
  template <class F>
  void InOperation(F&& work, RecordingSink* sink = nullptr) {
    man.Login(themeId, false);
    QelDataMan::MSyncSession session(&man);
    session.BeginOperation();
    session.SetNotify(sink);
    QelDataMan::MSyncTransport transport;
    session.BeginSession(transport);
    work(session);
    session.SendTerminate(0);
    session.SetTransport(nullptr);
  }
  // The one sync of the theme, with a sink.
  bool Sync(RecordingSink* sink = nullptr);
  long Scalar(const CString& sql);
  void Sql(const CString& sql);
  // Title by the GUID of the article's change record ("" when none).
  std::map<std::string, std::string> TitlesByGuid();
  // ArtHidden of the tasks by the GUID of their change records.
  std::map<std::string, long> HiddenByGuid();
  long Setting(long key) { return man.GetThemeSettingL(key, -99); }
  // The theme's data folder and a document's file (POSIX paths).
  std::string DataFolder();
  std::string LinkOf(long articleId);

  QelDataMan::MManagerEx man;
  long themeId = 0;

 private:
  // Stores a new article shared with everyone (read and write).
  long StoreShared(QelDataMan::MArticleEx& article);
  long AddShared(long type, const CString& title, const CString& text);
};

// Two members of one shared theme on a test theme server: Jane in the default database
// of this process (where SyncEx and the front ends work) publishes it, Max joins it
// from a database of his own.
class SharedThemeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // The server's id of the article with the title (0: none).
  long ServerIdOf(const std::string& title);

  ScopedAppLong plainHttp{u"Options", u"UseSSL", 0};
  ThemeServer peer;
  std::string group;
  std::unique_ptr<SyncTestClient> jane, max;
};

// Bytes as files hold them: a document of size bytes, different per seed.
std::string Content(size_t size, char seed);
std::string FileBytes(const std::string& path);
// Writes the file; a file that existed becomes newer by whole seconds, as dates travel.
void WriteBytes(const std::string& path, const std::string& bytes);

}  // namespace kel::test
