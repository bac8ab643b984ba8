// The members pane's window: members from the database grouped by the presence
// thread's states, a state change moving a member, the server notice in place of the
// controls, the own state chosen in its box, and a member removed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelmirshare/datamanager/InstantMember.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"
#include "quandel/InstThread.h"
#include "quandel/MembersPane.h"

namespace {

using namespace QelDataMan;

// SetUp fills the database, the presence states and the option before it creates the pane, because
// the first test reads the rows straight after it, with no state message sent. The members have
// the ids 7, 9 and 12, and the states given to them are 1, 0 and 3.
class MembersPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    man.OpenDefaultIfNeeded();
    for (auto [account, name] : {std::pair<long, const char16_t*>{7, u"Ann"}, {9, u"Bob"}, {12, u"Cleo"}}) {
      MInstantMemberEx member(&man);
      MInstMemberCol(&man).New(member);
      member.SetAccountID(account);
      member.SetName(name);
      member.Update();
    }
    InstThread::Create();
    InstThread::Get()->SetMembers({{7, 1}, {9, 0}, {12, 3}});
    WriteAppLong(u"Options", u"Instant", 1);
    parent = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 220, 300, nullptr, nullptr, nullptr, nullptr);
    pane = std::make_unique<CMembersPane>(man);
    ASSERT_NE(pane->Create(parent), nullptr);
  }
  void TearDown() override {
    // TearDown also runs when the last assertion in SetUp failed, and then the pane may have no
    // window to destroy.
    if (pane->m_hWnd && IsWindow(pane->m_hWnd)) pane->DestroyWindow();
    pane.reset();
    DestroyWindow(parent);
    InstThread::Delete();
    // The option is stored outside the fixture, so it is set to 0 for the tests that follow.
    WriteAppLong(u"Options", u"Instant", 0);
  }
  // Group headings are list items too, so their texts and the members' names come back in one
  // sequence; column 1 holds both.
  std::vector<std::u16string> Rows() {
    HWND list = GetDlgItem(pane->m_hWnd, CMembersPane::kList);
    WTL::CListViewCtrl view(list);
    std::vector<std::u16string> out;
    for (int i = 0; i < view.GetItemCount(); ++i) {
      CString text;
      view.GetItemText(i, 1, text);
      out.emplace_back(text.GetString());
    }
    return out;
  }
  // Reads the style bit, since IsWindowVisible would also ask the parent, which is created without
  // WS_VISIBLE.
  bool Visible(int id) { return (GetWindowLongW(GetDlgItem(pane->m_hWnd, id), GWL_STYLE) & WS_VISIBLE) != 0; }

  MManagerEx man;
  HWND parent = nullptr;
  std::unique_ptr<CMembersPane> pane;
};

TEST_F(MembersPaneTest, MembersAreGroupedByStateAndMoveWhenTheirStateChanges) {
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"Online (1)", u"Ann", u"Away for long (1)", u"Offline (1)"}));
  // Only Ann's state differs, 2 in place of 1, and she moves from Online to Away.
  InstThread::Get()->SetMembers({{7, 2}, {9, 0}, {12, 3}});
  SendMessageW(pane->m_hWnd, CMembersPane::kMsgStatesChanged, 0, 0);
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"Away (1)", u"Ann", u"Away for long (1)", u"Offline (1)"}));
  // Row 3 is the heading Offline (1), after Away, Ann and Away for long; until it is toggled Bob
  // has no row.
  pane->ToggleRow(3);
  EXPECT_EQ(Rows().back(), u"Bob") << "the offline group opened";
}

TEST_F(MembersPaneTest, TheServerNoticeTakesThePlaceOfTheControlsUntilWithdrawn) {
  EXPECT_TRUE(Visible(CMembersPane::kList));
  EXPECT_FALSE(Visible(CMembersPane::kSwitchOn));
  SendMessageW(pane->m_hWnd, CMembersPane::kMsgServerNotice, reinterpret_cast<WPARAM>(u"Unreachable"), 0);
  EXPECT_TRUE(Visible(CMembersPane::kNotice));
  EXPECT_FALSE(Visible(CMembersPane::kList));
  SendMessageW(pane->m_hWnd, CMembersPane::kMsgServerNotice, 0, 0);
  EXPECT_FALSE(Visible(CMembersPane::kNotice));
  EXPECT_TRUE(Visible(CMembersPane::kList));
  WriteAppLong(u"Options", u"Instant", 0);
  pane->ShowMode();
  EXPECT_TRUE(Visible(CMembersPane::kSwitchOn)) << "presence off: only the link that switches it on";
  EXPECT_FALSE(Visible(CMembersPane::kList));
}

TEST_F(MembersPaneTest, TheStateBoxSetsTheOwnStateAndRemoveTakesTheMember) {
  HWND box = GetDlgItem(pane->m_hWnd, CMembersPane::kState);
  SendMessageW(box, CB_SETCURSEL, 2, 0);  // do not disturb
  // CB_SETCURSEL sends no CBN_SELCHANGE, so the test sends the notification itself. Index 2 in the
  // box gives state 4.
  SendMessageW(pane->m_hWnd, WM_COMMAND, MAKEWPARAM(CMembersPane::kState, CBN_SELCHANGE), reinterpret_cast<LPARAM>(box));
  EXPECT_EQ(InstThread::Get()->GetOwnState(), 4);
  EXPECT_FALSE(InstThread::Get()->IsOwnStateAutomatic());
  WTL::CListViewCtrl(GetDlgItem(pane->m_hWnd, CMembersPane::kList)).SelectItem(1);  // Ann
  SendMessageW(pane->m_hWnd, WM_COMMAND, 32798, 0);
  // Ann was the only member in her group, so its heading goes with her.
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"Away for long (1)", u"Offline (1)"}));
  MInstantMemberEx gone(&man);
  EXPECT_FALSE(MInstMemberCol(&man).Read(7, gone));
}

}  // namespace
