#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/KelmirHelp.h"
#include "kelmirshare/foundation/Paths.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "platform/text/Codec.h"
#include "platform/shell/ShellFiles.h"
#include "platform/ui/MessageBox.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/TestSupport.h"

namespace {

class KelmirHelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteAppKey(u"Initial", u"KelmirHelpVer");
    RemoveUserHelp();
  }
  void TearDown() override {
    KelmirHelp::SetShippedHelpFolder(CString());
    DeleteAppKey(u"Initial", u"KelmirHelpVer");
    RemoveUserHelp();
  }
  // Where the help is installed for the user.
  static std::string UserHelp() { return kel::DataHomeFolder() + "/Kelmir/KelmirHelp"; }
  static void RemoveUserHelp() {
    std::error_code error;
    std::filesystem::remove_all(UserHelp(), error);
  }
  static std::string PageUrl(const char* topic) {
    std::string t = topic;
    size_t hash = t.find('#');
    std::string page = kel::ToPosixPath(KelmirHelp::GetKelmirHelpFile()) + "/" + t.substr(0, hash);
    return kel::FileUrl(kel::NormalizePath(page)) + (hash == std::string::npos ? "" : t.substr(hash));
  }
  kel::ui::RecordingMessageBoxService m_boxes;
  kel::ui::ScopedMessageBoxService m_scoped{&m_boxes};
  kel::test::RecordingLauncher m_launcher;
};

TEST_F(KelmirHelpTest, TheHelpCountsAsPresentOnlyWithItsVersion) {
  ASSERT_TRUE(CFile(kel::AppendPath(KelmirHelp::GetKelmirHelpFile(), u"index.html")).IsFileExists());
  EXPECT_EQ(KelmirHelp::GetKelmirHelpFile(), MakeAppPath(u"KelmirHelp"));
  EXPECT_FALSE(KelmirHelp::IsLocalKelmirHelpPresent());
  EXPECT_FALSE(KelmirHelp::ShowLocalKelmirHelp(nullptr, 33000, false));
  EXPECT_TRUE(m_boxes.Boxes().empty());
  EXPECT_TRUE(m_launcher.opened.empty());
  WriteAppString(u"Initial", u"KelmirHelpVer", u"5.0");
  EXPECT_TRUE(KelmirHelp::IsLocalKelmirHelpPresent());
  EXPECT_EQ(KelmirHelp::GetKelmirHelpVer(), CString(u"5.0"));
}

TEST_F(KelmirHelpTest, TheHelpTheUpdateProgramInstalledComesFirst) {
  const std::string installed = kel::DataHomeFolder() + "/Kelmir/KelmirHelp";
  kel::MakeDirs(installed + "/sub", 0755);
  // A folder without its default page is no help.
  EXPECT_EQ(KelmirHelp::GetKelmirHelpFile(), MakeAppPath(u"KelmirHelp"));
  kel::test::WriteFile(installed + "/index.html", "<p>installed</p>");
  EXPECT_EQ(KelmirHelp::GetKelmirHelpFile(), CString::FromUtf8(installed));
  WriteAppString(u"Initial", u"KelmirHelpVer", u"7");
  EXPECT_TRUE(KelmirHelp::ShowLocalKelmirHelp(nullptr, 33000, false));
  ASSERT_EQ(m_launcher.opened.size(), 1u);
  EXPECT_EQ(m_launcher.opened[0].rfind("file://" + installed + "/", 0), 0u) << m_launcher.opened[0];
  std::remove((installed + "/index.html").c_str());
}

TEST_F(KelmirHelpTest, ShowsTopicsOfTheirTablesOrTheDefaultPage) {
  WriteAppString(u"Initial", u"KelmirHelpVer", u"5.0");
  ASSERT_TRUE(KelmirHelp::ShowLocalKelmirHelp(nullptr, 33705, false));
  ASSERT_TRUE(KelmirHelp::ShowLocalKelmirHelp(nullptr, 32795, false));
  ASSERT_TRUE(KelmirHelp::ShowLocalKelmirHelp(nullptr, 33100, true));
  ASSERT_TRUE(KelmirHelp::ShowLocalKelmirHelpDlg(nullptr, 1080));
  ASSERT_TRUE(KelmirHelp::ShowLocalKelmirHelpDlg(nullptr, 99999));  // not in the table
  ASSERT_TRUE(KelmirHelp::ShowLocalKelmirHelp(nullptr, 0, false));
  EXPECT_EQ(m_launcher.opened,
            (std::vector<std::string>{PageUrl("searchinkelmir.html#searchassistant"), PageUrl("quandelager.html"),
                                      PageUrl("specialviews.html#onhold"), PageUrl("catchword.html#catchwordassign"),
                                      PageUrl("index.html"), PageUrl("index.html")}));
  // The view table and the dialog table differ for the same id.
  EXPECT_EQ(CString(KelmirHelp::FindViewTopic(372)), CString(u"catchword.html"));
  EXPECT_EQ(KelmirHelp::FindViewTopic(1080), nullptr);
  m_launcher.answer = false;
  EXPECT_FALSE(KelmirHelp::ShowLocalKelmirHelp(nullptr, 33000, false));
}

// From a fresh data folder: the program's own copy is installed into the user's data
// folder when the user agrees (its pages and pictures, its version recorded), and the
// topic asked for shows from there; the update program is not needed.
TEST_F(KelmirHelpTest, MissingHelpIsInstalledFromTheProgramsOwnCopyWhenTheUserAgrees) {
  const std::string shipped = kel::ToPosixPath(MakeAppPath(u"KelmirHelp"));
  const std::string installed = UserHelp();
  ASSERT_FALSE(KelmirHelp::GetShippedHelpVer().IsEmpty()) << "the program folder has no help of its own";
  EXPECT_TRUE(KelmirHelp::IsLocalKelmirHelpAvailable());
  m_boxes.QueueAnswer(IDNO);
  EXPECT_FALSE(KelmirHelp::ShowLocalKelmirHelpDlg(nullptr, 320));
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  EXPECT_FALSE(kel::EntryExists(installed));
  m_boxes.QueueAnswer(IDYES);
  EXPECT_TRUE(KelmirHelp::ShowLocalKelmirHelp(nullptr, 33000, true));
  EXPECT_TRUE(m_launcher.started.empty());
  EXPECT_EQ(KelmirHelp::GetKelmirHelpVer(), KelmirHelp::GetShippedHelpVer());
  EXPECT_TRUE(KelmirHelp::IsLocalKelmirHelpPresent());
  for (const char* file : {"index.html", "themetop.html", "client_frame.png", "helpversion.txt"})
    EXPECT_EQ(kel::test::ReadFile(installed + "/" + file), kel::test::ReadFile(shipped + "/" + file)) << file;
  EXPECT_EQ(m_launcher.opened, std::vector<std::string>{kel::FileUrl(installed + "/themetop.html")});
  // Once present, the help shows without a question.
  m_launcher.opened.clear();
  EXPECT_TRUE(KelmirHelp::ShowLocalKelmirHelp(nullptr, 32795, false));
  EXPECT_EQ(m_launcher.opened, std::vector<std::string>{kel::FileUrl(installed + "/quandelager.html")});
  EXPECT_EQ(m_boxes.Boxes().size(), 2u);
}

// Installing again replaces the pages there whole; a data folder where the help cannot
// go is told to the user and records nothing.
TEST_F(KelmirHelpTest, InstallingReplacesTheOldPagesOrTellsWhyItCannot) {
  const std::string installed = UserHelp();
  kel::MakeDirs(installed, 0755);
  kel::test::WriteFile(installed + "/index.html", "<p>old</p>");
  kel::test::WriteFile(installed + "/gone.html", "<p>old</p>");
  ASSERT_TRUE(KelmirHelp::Install(nullptr));
  EXPECT_NE(kel::test::ReadFile(installed + "/index.html"), "<p>old</p>");
  EXPECT_FALSE(kel::EntryExists(installed + "/gone.html"));
  EXPECT_TRUE(m_boxes.Boxes().empty());

  DeleteAppKey(u"Initial", u"KelmirHelpVer");
  RemoveUserHelp();
  const std::string parent = installed.substr(0, installed.rfind('/'));
  std::error_code error;
  std::filesystem::remove_all(parent, error);
  kel::test::WriteFile(parent, "a file where the folder should be");
  EXPECT_FALSE(KelmirHelp::Install(nullptr));
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  EXPECT_NE(m_boxes.Boxes()[0].text.find(kel::Utf8ToUtf16(installed)), std::u16string::npos);
  EXPECT_TRUE(KelmirHelp::GetKelmirHelpVer().IsEmpty());
  EXPECT_TRUE(m_launcher.started.empty());
  std::remove(parent.c_str());
}

// A program folder without a help of its own (or without its version) leaves the
// installation to the update program, which fetches it from the update site.
TEST_F(KelmirHelpTest, WithoutItsOwnCopyTheUpdateProgramInstallsTheHelp) {
  const std::string other = kel::test::NewTempDir("nohelp");
  for (bool withPage : {false, true}) {
    SCOPED_TRACE(withPage ? "a default page without a version" : "an empty folder");
    if (withPage) kel::test::WriteFile(other + "/index.html", "<p>no version</p>");
    KelmirHelp::SetShippedHelpFolder(CString::FromUtf8(other));
    m_launcher.started.clear();
    m_boxes.Clear();
    EXPECT_TRUE(KelmirHelp::GetShippedHelpVer().IsEmpty());
    EXPECT_FALSE(KelmirHelp::IsLocalKelmirHelpAvailable());
    m_boxes.QueueAnswer(IDYES);
    EXPECT_TRUE(KelmirHelp::ShowLocalKelmirHelp(nullptr, 33000, true));
    ASSERT_EQ(m_launcher.started.size(), 1u);
    EXPECT_EQ(CString::FromUtf8(m_launcher.started[0].program), MakeAppPath(u"KelmirUpdate"));
    EXPECT_EQ(m_launcher.started[0].args, std::vector<std::string>{"-KelmirHelp"});
    EXPECT_FALSE(m_launcher.started[0].wait);
    EXPECT_TRUE(m_launcher.opened.empty());
    EXPECT_FALSE(kel::EntryExists(UserHelp()));
  }
  // The update program cannot be started: "Yes" answers false.
  m_launcher.answer = false;
  m_boxes.QueueAnswer(IDYES);
  EXPECT_FALSE(KelmirHelp::ShowLocalKelmirHelp(nullptr, 33000, true));
}

// Every shipped page has its title and links only to pages and pictures of the help
// itself, or to the web.
TEST(KelmirHelpPages, EveryPageHasATitleAndItsLinksAndPicturesAreShipped) {
  const std::string folder = kel::ToPosixPath(MakeAppPath(u"KelmirHelp"));
  int pages = 0;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".html") continue;
    ++pages;
    const std::string name = entry.path().filename().string();
    const std::string page = kel::test::ReadFile(entry.path().string());
    const size_t title = page.find("<title>");
    ASSERT_NE(title, std::string::npos) << name;
    EXPECT_NE(page.find(" - Kelmir Help</title>", title), std::string::npos) << name;
    for (const char* attribute : {"href=\"", "src=\""}) {
      for (size_t at = page.find(attribute); at != std::string::npos; at = page.find(attribute, at + 1)) {
        const size_t start = at + std::strlen(attribute);
        std::string target = page.substr(start, page.find('"', start) - start);
        if (target.rfind("https://", 0) == 0) continue;
        target = target.substr(0, target.find('#'));
        if (target.empty()) continue;
        EXPECT_TRUE(kel::EntryExists(folder + "/" + target)) << name << " -> " << target;
      }
    }
  }
  EXPECT_GT(pages, 0);
}

TEST(KelmirHelpPages, EveryTopicHasItsPageAndAnchor) {
  std::vector<UINT> ids;
  for (UINT id = 1; id < 40000; ++id)
    if (KelmirHelp::FindViewTopic(id) || KelmirHelp::FindDialogTopic(id)) ids.push_back(id);
  EXPECT_EQ(ids.size(), 18u + 37u - 1u);  // 372 stands in both tables; 32795 and 33100 twice in one
  std::string folder = kel::ToPosixPath(KelmirHelp::GetKelmirHelpFile());
  for (UINT id : ids) {
    for (LPCWSTR topic : {KelmirHelp::FindViewTopic(id), KelmirHelp::FindDialogTopic(id)}) {
      if (!topic) continue;
      std::string t = CString(topic).ToUtf8();
      size_t hash = t.find('#');
      std::string page = kel::test::ReadFile(folder + "/" + t.substr(0, hash));
      ASSERT_FALSE(page.empty()) << t;
      if (hash != std::string::npos) {
        EXPECT_NE(page.find("id=\"" + t.substr(hash + 1) + "\""), std::string::npos) << t;
      }
    }
  }
}

// The Help of the program's options sheet (its account, connection, HTTP and documents
// pages) opens the page about those options, each at its own part; it opened the page
// titled "Theme options", which tells of a theme's settings.
TEST(KelmirHelpPages, TheOptionsPagesOpenTheOptionsPage) {
  const std::string folder = kel::ToPosixPath(KelmirHelp::GetKelmirHelpFile());
  for (UINT page : {311u, 312u, 1078u, 314u}) {
    LPCWSTR topic = KelmirHelp::FindDialogTopic(page);
    ASSERT_NE(topic, nullptr) << page;
    const std::string t = CString(topic).ToUtf8();
    const std::string text = kel::test::ReadFile(folder + "/" + t.substr(0, t.find('#')));
    EXPECT_NE(text.find("<title>Options - Kelmir Help</title>"), std::string::npos) << page << ": " << t;
    EXPECT_NE(t.find('#'), std::string::npos) << page << ": the page's own part";
  }
}

}  // namespace
