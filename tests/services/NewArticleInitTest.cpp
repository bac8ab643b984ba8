// The new-item wizard's result applied to a new article: filing, sharing by kind,
// the custom rows, the title and the full-text task sent to the background manager
// (a call server on a frame of this test).
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/services/NewArticleInit.h"
#include "kelmirshare/services/ShareTool.h"
#include "quandel/CallServer.h"
#include "quandel/ManagerFrame.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/quandel/CallChannelTestSupport.h"

namespace {

using kel::test::Fmt;
using QelDataMan::MArticleEx;
using namespace SendToKelmirWiz;

// Applies CNewArticleInit to fresh articles and checks what it leaves in the database: folder
// links, permissions, shared state and title. Apply fills in the fields, calls Init and reads the
// article again by its id, so the checks see stored values and not those of the object passed in.
// Init also sends a full-text task through the call server, which each test starts on its own
// frame; tasks records what arrives. The frame must be set before the server starts, and the
// server must stop before the frame is destroyed.
class NewArticleInitTest : public kel::test::ManLightTestBase {
 protected:
  void SetUp() override {
    ManLightTestBase::SetUp();
    Sql(Fmt(u"UPDATE Role SET IsPersonal=1 WHERE RoleID=%d", static_cast<int>(me)));
    frame = kel::test::RecordingWindows::Get().Create(Quandel::kManagerFrameClass);
    SetFrameWnd(frame);
    // The event is created before the server starts, so the start signal cannot be missed; the
    // wait gives up after five seconds.
    CEvent started(Quandel::kCallStartEventName);
    StartCallServer();
    ASSERT_EQ(WaitForSingleObject(started, 5000), WAIT_OBJECT_0);
  }
  void TearDown() override {
    // Taken down in reverse: the task manager is released while the server still runs, and the
    // frame is unset before its window goes, so no dead handle stays registered. The base class
    // comes last, as its SetUp ran first.
    tasks.Release();
    StopCallServer();
    SetFrameWnd(nullptr);
    DestroyWindow(frame);
    ManLightTestBase::TearDown();
  }
  void SetThemeFlags(long flags) {
    Sql(Fmt(u"UPDATE Themes SET Flags=%d WHERE ThemeID=%d", static_cast<int>(flags), static_cast<int>(theme)));
    LoginTo(theme);
    // The flags were written past the manager, so it opens the database and logs in again to pick
    // them up.
    man.Logout(true);
    man.Open(CString::FromUtf8(m.path));
    man.Login(theme, false);
  }
  // A shared folder: the other role may read and write in it.
  long SharedFolder() {
    MArticleEx folder(&man, MakeArticle(QelDataMan::artFolder, u"Shared").GetID());
    ShareTool::ShareWithOneRole(folder, other, static_cast<QelDataMan::VyxPermissionType>(3));
    return folder.GetID();
  }
  // Runs Init on a new comment with the kind; the comment read again.
  MArticleEx Apply(long kind, long folder, const std::vector<CPermFlowItem>& custom = {}) {
    MArticleEx article(&man, MakeArticle(QelDataMan::artComment, u"New").GetID());
    CNewArticleInit init;
    init.SetManager(man);
    init.m_themeId = theme;
    init.m_folderId = folder;
    init.m_sharing = kind;
    init.SetCustomShared(custom);
    init.Init(article);
    return MArticleEx(&man, article.GetID());
  }
  long teamRole() { return man.GetCurrentTheme()->GetThemeRole()->GetRoleID(); }

  HWND frame = nullptr;
  kel::test::RecordingTaskManager tasks;
};

TEST_F(NewArticleInitTest, EachSharingKindGivesItsPermissions) {
  struct Case {
    long kind;
    long role;  // the role that must hold read and reference afterwards (0: none checked)
    short state;
  } cases[] = {
      {skPrivate, 0, 0},
      {skGroup, -10, 1},   // the theme's role
      {skGlobal, QelDataMan::ROLE_EVERYONE, 1},
      {skMobility, -12, 1},  // the user's own role
      {skUndecided, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    MArticleEx article = Apply(c.kind, 0);
    EXPECT_EQ(article.GetSharedState(), c.state);
    // -10 and -12 are markers in the table for two roles whose ids are known only at run time;
    // other values are used as they are.
    const long role = c.role == -10 ? teamRole() : c.role == -12 ? me : c.role;
    if (role) {
      // Both bits of 17 (16 and 1) must be set, while further rights are allowed: 19 would pass,
      // but 3 leaves only 1 and fails.
      EXPECT_EQ(PermissionOf(article.GetID(), role) & 17, 17);
    }
  }
}

TEST_F(NewArticleInitTest, LikeTheFolderInheritsWithTheFlagAndCopiesWithoutIt) {
  const long folder = SharedFolder();
  MArticleEx copied = Apply(skLikeFolder, folder);  // no gfInherit: shared like the folder
  EXPECT_TRUE(IsFiledIn(copied.GetID(), folder));
  // The copied permission must equal the folder's 3 exactly; for the inherited one below only the
  // read bit is checked.
  EXPECT_EQ(PermissionOf(copied.GetID(), other), 3);

  SetThemeFlags(0x100000);  // gfInherit
  MArticleEx inherited = Apply(skLikeFolder, folder);
  EXPECT_TRUE(IsFiledIn(inherited.GetID(), folder));
  EXPECT_EQ(PermissionOf(inherited.GetID(), other) & 1, 1);

  MArticleEx privateOne = Apply(skPrivate, folder);  // filed without inheritance
  EXPECT_TRUE(IsFiledIn(privateOne.GetID(), folder));
  // The theme still has the inherit flag here, so -1 shows that skPrivate keeps the folder's
  // rights away from the article even though it is filed there.
  EXPECT_EQ(PermissionOf(privateOne.GetID(), other), -1);
}

TEST_F(NewArticleInitTest, ACustomListGivesOneRowPerRoleAndPublishes) {
  // Two roles with different rights show that each entry is applied to its own role and does not
  // spill over to the other.
  MArticleEx article = Apply(skCustom, 0,
                             {{other, QelDataMan::prmRead, static_cast<QelDataMan::VyxFlowControlType>(1)},
                              {teamRole(), static_cast<QelDataMan::VyxPermissionType>(3),
                               static_cast<QelDataMan::VyxFlowControlType>(0)}});
  EXPECT_EQ(article.GetSharedState(), QelDataMan::shrPublished);
  EXPECT_EQ(PermissionOf(article.GetID(), other), QelDataMan::prmRead);
  EXPECT_EQ(PermissionOf(article.GetID(), teamRole()), 3);
  MArticleEx none = Apply(skCustom, 0);  // an empty list changes nothing
  // The state stays at 0, so choosing skCustom does not publish by itself; it takes at least one
  // entry.
  EXPECT_EQ(none.GetSharedState(), 0);
}

TEST_F(NewArticleInitTest, TitleAndTheFullTextTaskAndTopFolders) {
  MArticleEx article(&man, MakeArticle(QelDataMan::artComment, u"Old").GetID());
  CNewArticleInit init;
  init.SetManager(man);
  init.m_themeId = theme;
  init.m_title = u"Given";
  init.Init(article);
  EXPECT_EQ(MArticleEx(&man, article.GetID()).GetTitle(), CString(u"Given"));
  // The task arrives through the call server and not as part of Init, so messages are pumped until
  // it is there or five seconds have passed.
  kel::test::PumpUntil([&] { return !tasks.Calls().empty(); }, 5000);
  ASSERT_EQ(tasks.Calls().size(), 1u);
  EXPECT_EQ(kel::test::ToString(tasks.Calls()[0]),
            kel::test::ToString({"Exec", theme, 4, 10, article.GetID(), 0, 0.0}));

  MArticleEx folder(&man, MakeArticle(QelDataMan::artFolder, u"Top").GetID());
  CNewArticleInit top;
  top.SetManager(man);
  // No folder was set on this object, so Init places the new folder at the top level.
  top.Init(folder);
  EXPECT_TRUE(IsRootFolder(folder.GetID()));
}

}  // namespace
