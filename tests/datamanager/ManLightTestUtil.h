// Tests of the light front end and of the work that runs on its own data manager
// instances: the article fixture's database becomes the default database (the one an
// instance of a front end opens by itself), and small readers of folder rows.
#pragma once

#include <filesystem>
#include <string>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "tests/datamanager/ArticleTestUtil.h"

namespace kel::test {

class ManLightTestBase : public ArticleTestBase {
 protected:
  void SetUp() override {
    ArticleTestBase::SetUp();
    // The fixture's database, closed, replaces the default one and is opened there.
    m->Logout(true);
    const std::string target = QelDataMan::MManager::GetDefKelmirMdb().ToUtf8();
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(target + suffix);
    std::filesystem::copy_file(m.path, target);
    m.path = target;
    m->Open(CString::FromUtf8(target));
    LoginTo(theme);
    man.Open(CString::FromUtf8(target));
    man.Login(theme, false);
  }
  void TearDown() override {
    man.Logout(true);
    m->Logout(true);
  }

  // Whether the folder is a top-level folder, and the folder's parent folder (0: none).
  bool IsRootFolder(long id) const {
    return Count(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID1=%d AND RelType=3", static_cast<int>(id))) > 0;
  }
  long ParentFolder(long id) const {
    return Count(Fmt(u"SELECT Max(ArtID1) FROM Relation WHERE ArtID2=%d AND RelType=1", static_cast<int>(id)));
  }
  // Whether the article is filed in the folder.
  bool IsFiledIn(long id, long folder) const {
    return Count(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID1=%d AND ArtID2=%d AND RelType=2",
                     static_cast<int>(folder), static_cast<int>(id))) > 0;
  }
  long Articles(long type) const {
    return Count(Fmt(u"SELECT Count(*) FROM Article WHERE ArtType=%d AND ArtTheme=%d", static_cast<int>(type),
                     static_cast<int>(theme)));
  }

  // A document article of the second instance linked to the path (no duplicate checks).
  long LinkDocument(const CString& path) {
    QelDataMan::MArticleExPtr doc = man.GetArticles(QelDataMan::queryDocuments)->New();
    doc->SetTitleUser(u"doc");
    doc->SetLinkUser(path);
    doc->Update();
    return doc->GetID();
  }

  // Logs both instances in again, so that they see rows changed through SQL.
  void Relog() {
    LoginTo(theme);
    man.Logout(true);
    man.Open(CString::FromUtf8(m.path));
    man.Login(theme, false);
  }

  // A second instance on the same database, logged into the fixture's theme.
  QelDataMan::MManagerEx man;
};

}  // namespace kel::test
