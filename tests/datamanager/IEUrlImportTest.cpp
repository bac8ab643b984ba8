#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/IEUrlImport.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/paths/Folders.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QelDataMan;
using kel::test::Fmt;
using Event = kel::ui::RecordingMessageBoxService::UiEvent;

constexpr char16_t kShellFolders[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

std::string Shortcut(const std::string& url) { return "[InternetShortcut]\r\nURL=" + url + "\r\n"; }

class IEUrlImportTest : public kel::test::ManLightTestBase {
 protected:
  void SetUp() override {
    ManLightTestBase::SetUp();
    m_fav = kel::test::NewTempDir("fav") + "/Favorites";
    SetFavoritesFolder(m_fav);
    kel::MakeDirs(m_fav);
  }
  // The user's favorites folder, as the shell folders of the registry name it.
  static void SetFavoritesFolder(const std::string& path) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), 0);
    const std::u16string value = CString::FromUtf8(path).Str();
    RegSetValueExW(h, u"Favorites", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * 2));
    RegCloseKey(h);
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, kShellFolders);
    ManLightTestBase::TearDown();
  }

  // Two shortcuts at the top (one with an upper-case extension), a folder holding a
  // shortcut, the same URL again in other letter case, and a nested folder.
  void MakeFavorites() {
    kel::MakeDirs(m_fav + "/News/Daily");
    kel::test::WriteFile(m_fav + "/Search.url", Shortcut("https://search.example/"));
    kel::test::WriteFile(m_fav + "/Shop.URL", Shortcut("https://shop.example/"));
    kel::test::WriteFile(m_fav + "/News/Paper.url", Shortcut("https://paper.example/"));
    kel::test::WriteFile(m_fav + "/News/Paper again.url", Shortcut("https://PAPER.example/"));
    kel::test::WriteFile(m_fav + "/News/Daily/Sport.url", Shortcut("https://sport.example/"));
  }

  // Runs an import on its progress thread, as the client's command does.
  long Import() {
    CIEUrlImport import(man);
    EXPECT_TRUE(import.Run());
    return import.GetFolderID();
  }

  // The theme's folder articles below a folder by title, and URL articles in a folder
  // by URL.
  long Child(long parent, const char16_t* title) const {
    return Count(Fmt(u"SELECT Max(Article.ArtID) FROM Relation INNER JOIN Article ON Relation.ArtID2=Article.ArtID "
                     u"WHERE RelType=1 AND ArtID1=%d AND ArtTitle=\"%s\"",
                     static_cast<int>(parent), title));
  }
  std::vector<std::u16string> UrlsIn(long folder) const {
    MArticleCol urls(m.get(), queryUrls, folder);
    MArticleEnumPtr all = urls.GetEnumerator();
    std::vector<std::u16string> result;
    while (all->MoveNext()) result.push_back(CURL(all->GetCurrent()).GetURL().Str());
    std::sort(result.begin(), result.end());
    return result;
  }
  long Folders() const { return Articles(artFolder); }

  std::string m_fav;
};

class RecordingImport : public IEUrlImportTest {
 protected:
  kel::ui::RecordingMessageBoxService recorder;
  kel::ui::ScopedMessageBoxService useRecorder{&recorder};
};

TEST_F(RecordingImport, CopiesTheTreeIntoTheFavoritesFolderAndReusesItNextTime) {
  MakeFavorites();
  const long foldersBefore = Folders();
  const long favorites = Import();
  ASSERT_GT(favorites, 0);
  EXPECT_TRUE(recorder.Boxes().empty());

  // The receiving folder: a new top-level folder, the theme's special article 1.
  MArticleEx folder(m.get(), favorites);
  EXPECT_EQ(folder.GetTitle(), CStringResource(CIEUrlImport::kFavoritesFolderTitle));
  EXPECT_TRUE(IsRootFolder(favorites));
  MThemeEx current(*m->GetCurrentTheme());
  MArticleExPtr special = current.GetSpecialArt(CIEUrlImport::kFavoritesSpecialArt);
  ASSERT_NE(special, 0);
  EXPECT_EQ(special->ArtID, favorites);

  const long news = Child(favorites, u"News");
  const long daily = Child(news, u"Daily");
  ASSERT_GT(news, 0);
  ASSERT_GT(daily, 0);
  EXPECT_EQ(Folders(), foldersBefore + 3);
  EXPECT_EQ(UrlsIn(favorites), (std::vector<std::u16string>{u"https://search.example/", u"https://shop.example/"}));
  // The same URL again in the folder is the same article (whichever came first).
  ASSERT_EQ(UrlsIn(news).size(), 1u);
  EXPECT_EQ(CString(UrlsIn(news)[0]).CompareNoCase(u"https://paper.example/"), 0);
  EXPECT_EQ(UrlsIn(daily), std::vector<std::u16string>{u"https://sport.example/"});
  const long urls = Articles(artURL);
  EXPECT_EQ(urls, 4);

  // Every entry was shown as the progress text.
  std::vector<std::u16string> shown;
  for (const Event& e : recorder.UiEvents())
    if (e.kind == Event::kText && e.control == CProgressThread::kTextControl) shown.push_back(e.text);
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"Daily", u"News", u"Paper", u"Paper again", u"Search", u"Shop",
                                                u"Sport"}));
  for (const Event& e : recorder.UiEvents()) {
    if (e.kind == Event::kCreate) { EXPECT_EQ(e.created.templateId, CProgressThread::IDD); }
  }

  // A second import finds everything in place.
  EXPECT_EQ(Import(), favorites);
  EXPECT_EQ(Folders(), foldersBefore + 3);
  EXPECT_EQ(Articles(artURL), urls);
  EXPECT_EQ(Child(favorites, u"News"), news);
}

// Without favorites (an empty folder, or none at all) nothing is made in the theme,
// not even the receiving folder, and no error is shown: the import only reports that
// it found none, which its caller tells the user.
TEST_F(RecordingImport, NoFavoritesMakesNothingAndIsReportedAsSuch) {
  struct Case {
    const char* name;
    std::string folder;
  } cases[] = {{"an empty folder", m_fav}, {"no folder", m_fav + "/gone"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFavoritesFolder(c.folder);
    const long folders = Folders();
    CIEUrlImport import(man);
    EXPECT_TRUE(import.Run());
    EXPECT_TRUE(import.FoundNoFavorites());
    EXPECT_EQ(import.GetFolderID(), 0);
    EXPECT_EQ(Folders(), folders);
    EXPECT_EQ(Articles(artURL), 0);
    MThemeEx current(*m->GetCurrentTheme());
    EXPECT_EQ(current.GetSpecialArt(CIEUrlImport::kFavoritesSpecialArt), 0);
    EXPECT_TRUE(recorder.Boxes().empty());
  }
  // Favorites that come later are imported as usual.
  SetFavoritesFolder(m_fav);
  MakeFavorites();
  CIEUrlImport import(man);
  EXPECT_TRUE(import.Run());
  EXPECT_FALSE(import.FoundNoFavorites());
  EXPECT_GT(import.GetFolderID(), 0);
}

// Holds the worker at its first progress text until the test's other thread has
// cancelled the import.
class CancellingRecorder : public kel::ui::RecordingMessageBoxService {
 public:
  bool SetDialogText(HWND dialog, int control, const std::u16string& text) override {
    bool ok = RecordingMessageBoxService::SetDialogText(dialog, control, text);
    if (control == CProgressThread::kTextControl) {
      std::unique_lock<std::mutex> lock(m);
      if (!shown) {
        shown = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(10), [this] { return cancelled; });
      }
    }
    return ok;
  }
  std::mutex m;
  std::condition_variable changed;
  bool shown = false;
  bool cancelled = false;
};

TEST_F(IEUrlImportTest, CancelFromAnotherThreadEndsTheImport) {
  MakeFavorites();
  CancellingRecorder recorder;
  kel::ui::ScopedMessageBoxService use(&recorder);
  const long folders = Folders();
  CIEUrlImport import(man);
  std::thread canceller([&] {
    std::unique_lock<std::mutex> lock(recorder.m);
    recorder.changed.wait_for(lock, std::chrono::seconds(10), [&] { return recorder.shown; });
    import.Cancel();
    recorder.cancelled = true;
    recorder.changed.notify_all();
  });
  EXPECT_TRUE(import.Run());
  canceller.join();
  EXPECT_TRUE(recorder.shown);
  // At most the entry shown before the cancel was added.
  EXPECT_LE(Folders() + Articles(artURL), folders + 1 + 1);
  EXPECT_GT(import.GetFolderID(), 0);
}

}  // namespace
