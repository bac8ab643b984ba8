#include <gtest/gtest.h>


#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/KelmirHelp.h"
#include "kelmirshare/foundation/Paths.h"
#include "platform/paths/Folders.h"
#include "platform/shell/ShellFiles.h"
#include "platform/ui/MessageBox.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/TestSupport.h"

namespace {

class KelmirHelpTest : public ::testing::Test {
 protected:
  void SetUp() override { DeleteAppKey(u"Initial", u"KelmirHelpVer"); }
  void TearDown() override { DeleteAppKey(u"Initial", u"KelmirHelpVer"); }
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

TEST_F(KelmirHelpTest, MissingHelpIsInstalledOnlyWhenTheUserAgrees) {
  m_boxes.QueueAnswer(IDNO);
  EXPECT_FALSE(KelmirHelp::ShowLocalKelmirHelpDlg(nullptr, 320));
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  EXPECT_TRUE(m_launcher.started.empty());
  m_boxes.QueueAnswer(IDYES);
  EXPECT_TRUE(KelmirHelp::ShowLocalKelmirHelp(nullptr, 33000, true));
  ASSERT_EQ(m_launcher.started.size(), 1u);
  EXPECT_EQ(CString::FromUtf8(m_launcher.started[0].program), MakeAppPath(u"KelmirUpdate"));
  EXPECT_EQ(m_launcher.started[0].args, std::vector<std::string>{"-KelmirHelp"});
  EXPECT_FALSE(m_launcher.started[0].wait);
  // The update program cannot be started: "Yes" answers false.
  m_launcher.answer = false;
  m_boxes.QueueAnswer(IDYES);
  EXPECT_FALSE(KelmirHelp::ShowLocalKelmirHelp(nullptr, 33000, true));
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

}  // namespace
