// The fetch error dialog: the message split around the resource text's own brackets,
// and the dialog from template 1098 over an article of a real database.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/dialogs/FetchErrorDlg.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/ui/ModalSteps.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// The table test checks how BuildMessage cuts a formatted sentence into the text before the link,
// the link and the text after it. The fixture tests run Show on an article whose title has
// brackets of its own, and act on the dialog from a callback while Show is still waiting. Message
// boxes go to a recorder, so a box the dialog raises can be counted and read afterwards.
TEST(FetchErrorMessage, OnlyTheMemberInTheTextsOwnBracketsIsALink) {
  struct Case {
    const char16_t* format;
    const char16_t* title;
    const char16_t* member;
    const char16_t* before;
    const char16_t* link;
    const char16_t* after;
  } cases[] = {
      {u"\"%s\" is held by [%s].", u"Plan", u"Boss", u"\"Plan\" is held by ", u"Boss", u"."},
      {u"\"%s\" is held by [%s].", u"[Boss] plan", u"Ann", u"\"[Boss] plan\" is held by ", u"Ann", u"."},
      {u"\"%s\" is held by [ %s ].", u"x", u" Ann ", u"\"x\" is held by ", u"Ann", u"."},
      {u"\"%s\" is held by [%s].", u"x", u"  ", u"\"x\" is held by [  ].", u"", u""},
      {u"\"%s\" is held by %s.", u"[Boss] plan", u"Ann", u"\"[Boss] plan\" is held by Ann.", u"", u""},
      {u"[%s] from %s", u"Plan", u"Ann", u"[Plan] from Ann", u"", u""},  // the brackets hold the title
  };
  // With " Ann " in "[ %s ]" the brackets disappear and the link is trimmed to "Ann". A member of
  // blanks only gives no link: the brackets stay and the whole sentence is in before.
  for (const Case& c : cases) {
    CFetchMLErrorDlg::Message m = CFetchMLErrorDlg::BuildMessage(c.format, c.title, c.member);
    EXPECT_EQ(m.before, CString(c.before)) << CString(c.format);
    EXPECT_EQ(m.link, CString(c.link)) << CString(c.format);
    EXPECT_EQ(m.after, CString(c.after)) << CString(c.format);
  }
}

struct FetchErrorFixture : ::testing::Test {
  std::string path = NewDatabaseFile("fetcherr");
  MManagerEx man;
  // Declared after the manager, so it is released before the manager it came from.
  MArticleExPtr doc;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* previous = nullptr;
  void SetUp() override {
    previous = kel::ui::SetMessageBoxService(&boxes);
    man.Open(CString::FromUtf8(path));
    man.Login(AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team"), false);
    doc = man.GetArticles(queryTasks)->New();
    doc->SetTitleUser(u"[Boss] plan");
    doc->Update();
    doc->PutValue(CFetchMLErrorDlg::kMemberProperty, u"Nobody");
  }
  // The recorder dies with the fixture, so the earlier service must be back before then.
  void TearDown() override { kel::ui::SetMessageBoxService(previous); }
};

TEST_F(FetchErrorFixture, WithoutTheSettingTheAskingVariantOnlyInforms) {
  WriteAppLong(u"Initial", u"AllowEditWithoutOriginal", 0);
  // Both start as the opposite of what is expected, so a callback that never ran fails the test.
  bool ok = false, yes = true;
  HICON icon = nullptr;
  ModalSteps steps([&](HWND d) {
    icon = reinterpret_cast<HICON>(::SendDlgItemMessageW(d, CFetchMLErrorDlg::kIcon, STM_GETICON, 0, 0));
    ok = ::IsWindowVisible(::GetDlgItem(d, IDOK)) != FALSE;
    yes = ::IsWindowVisible(::GetDlgItem(d, 6)) != FALSE;
    ::SendMessageW(d, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(CFetchMLErrorDlg::Show(CFetchMLErrorDlg::fetAskEdit, *doc), IDOK);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(yes);
  // LoadIconW returns a shared handle for a system icon, so comparing handles is enough.
  EXPECT_EQ(icon, ::LoadIconW(nullptr, IDI_INFORMATION));
}

TEST_F(FetchErrorFixture, AMemberWhoIsNotHereIsReportedAndTheDialogStays) {
  WriteAppLong(u"Initial", u"AllowEditWithoutOriginal", 1);
  bool yes = false;
  CString shown;
  ModalSteps steps([&](HWND d) {
    yes = ::IsWindowVisible(::GetDlgItem(d, 6)) != FALSE;
    shown = kel::dialogs::ControlText(d, 1147);
    const CString title(u"Boss");
    ::SendMessageW(d, WM_RICHEDIT_LINK, reinterpret_cast<WPARAM>(title.GetString()), 0);  // not the link
    // Checked between the two link messages, so a box raised by the title's "Boss" cannot pass for
    // the one about "Nobody".
    EXPECT_TRUE(boxes.Boxes().empty());
    const CString member(u"Nobody");
    ::SendMessageW(d, WM_RICHEDIT_LINK, reinterpret_cast<WPARAM>(member.GetString()), 0);
    ::SendMessageW(d, WM_COMMAND, 7, 0);
  });
  // The 7 is sent after the link message, so getting it back shows the dialog was still open.
  EXPECT_EQ(CFetchMLErrorDlg::Show(CFetchMLErrorDlg::fetAskEdit, *doc), 7);
  EXPECT_TRUE(yes);
  EXPECT_TRUE(shown.Find(u"[Boss] plan") >= 0) << shown;
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_TRUE(CString(boxes.Boxes()[0].text.c_str()).Find(u"Nobody") >= 0);
  WriteAppLong(u"Initial", u"AllowEditWithoutOriginal", 0);
}

}  // namespace
}  // namespace kel::test
