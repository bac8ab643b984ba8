// The free/busy grid and the busy-plan dialog: the time scale's arithmetic, the
// members' busy times as the test theme server reports them (the grid pictured against
// its golden), a selection made with the mouse and the keyboard, the reading of the
// server's answer in its edge cases, and the invitation the dialog starts.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

#include "client/BusyPlanDlg.h"
#include "client/FreeBusyScale.h"
#include "client/MessageWindows.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/foundation/DateTime.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Keyboard.h"
#include "platform/win/Message.h"
#include "tests/sync/SyncTestClient.h"
#include "tests/ui/ModalSteps.h"
#include "tests/ui/UiTestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

constexpr double kMonday = 46370;  // 2026-12-14
constexpr double kHour = CFreeBusyScale::kHour;

double At(double day, double hours) { return day + hours * kHour; }

TEST(FreeBusyScale, ColumnsHoldTheWorkingHoursOfEachDay) {
  CFreeBusyScale s;
  s.firstDay = kMonday;
  s.endDay = kMonday + 3;
  s.startHour = 8;
  s.endHour = 18;
  EXPECT_EQ(s.ColumnCount(), 31);
  EXPECT_NEAR(s.ColumnStart(10), At(kMonday + 1, 8), 1e-9) << "column 10 is 8:00 of the second day";
  EXPECT_NEAR(s.ColumnStart(30), At(kMonday + 3, 8), 1e-9) << "the last column is the end day's start hour";
  struct Case {
    const char* name;
    double time;
    int column, percent;
  } cases[] = {
      {"a day's first hour", At(kMonday, 8), 0, 0},
      {"a quarter into an hour", At(kMonday, 9.25), 1, 25},
      {"the next day", At(kMonday + 1, 13.5), 15, 50},
      {"the last shown hour ends the column before", At(kMonday + 2, 18), 29, 100},
      {"half a second before it too", At(kMonday + 2, 18) - 0.4 / 86400, 29, 100},
  };
  for (const Case& c : cases) {
    int percent = -1;
    EXPECT_EQ(s.ColumnOf(c.time, &percent), c.column) << c.name;
    EXPECT_EQ(percent, c.percent) << c.name;
  }
  // A period from 9:15 to 9:45 covers the middle half of the 9:00 cell.
  s.width = 60;
  EXPECT_EQ(s.PixelOf(At(kMonday, 9.25)), 60 + 15);
  EXPECT_EQ(s.PixelOf(At(kMonday, 9.75)), 60 + 45);
  s.scroll = 120;
  EXPECT_EQ(s.PixelOf(At(kMonday, 9.25)), 60 + 15 - 120);
  // Working time skips the nights: from a day's end the next step is the next morning.
  EXPECT_NEAR(s.FromWorkOffset(s.WorkOffset(At(kMonday, 17.5)) + 0.5 * kHour, false), At(kMonday + 1, 8), 1e-9);
  EXPECT_NEAR(s.FromWorkOffset(s.WorkOffset(At(kMonday, 17.5)) + 0.5 * kHour, true), At(kMonday, 18), 1e-9);
}

bool g_shift = false, g_ctrl = false;
bool PlanKeyDown(int key) { return (key == VK_SHIFT && g_shift) || (key == VK_CONTROL && g_ctrl); }

class BusyPlanDlgTest : public SharedThemeTest {
 protected:
  void SetUp() override {
    SharedThemeTest::SetUp();
    jane->SyncUntilQuiet(peer);
    previousKeys = kel::win::SetKeyStateSource(&PlanKeyDown);
  }
  void TearDown() override {
    if (dlg && dlg->m_hWnd) dlg->DestroyWindow();
    dlg.reset();
    kel::win::SetKeyStateSource(previousKeys);
    MessageWindows::SetOpener(nullptr);
    CBusyPlanDlg::SetBusyTimesSource(nullptr);
  }
  // The dialog over the current theme, shown modeless, with Max among the members.
  void Open() {
    jane->man.Login(jane->themeId, false);
    dlg = std::make_unique<CBusyPlanDlg>(jane->man, nullptr);
    ASSERT_TRUE(dlg->Create(nullptr));
    ::ShowWindow(dlg->m_hWnd, SW_SHOWNORMAL);
    PumpUi();
    MRoleEx maxRole(&jane->man);
    bool found = false;
    for (MRoleEnumPtr roles = jane->man.GetRoles()->GetEnumerator(); roles->MoveNext();)
      if (roles->GetCurrent()->GetName() == CString(u"Max")) {
        maxRole = *roles->GetCurrent();
        found = true;
      }
    ASSERT_TRUE(found);
    dlg->AddRoleMember(maxRole);
    dlg->SetRequestedDays(kMonday, kMonday + 2);
  }
  HWND Grid() const { return ::GetDlgItem(dlg->m_hWnd, CFreeBusyDlg::kGrid); }
  int X(double time) const { return dlg->Scale().PixelOf(time); }
  void Mouse(UINT msg, int x, WPARAM keys) {
    ::SendMessageW(Grid(), msg, keys, MAKELPARAM(x, 60));
    PumpUi();
  }
  // The user's gesture: a click places a half hour at from, a drag of its end takes
  // it to until (both on half hours of one day).
  void SelectWithMouse(double from, double until) {
    const double hour = std::floor((from - std::floor(from)) * 24 + 1e-6);
    const bool half = (from - std::floor(from)) * 24 - hour > 0.25;
    Mouse(WM_LBUTTONDOWN, X(std::floor(from) + hour * kHour) + (half ? 30 : 5), MK_LBUTTON);
    Mouse(WM_LBUTTONUP, X(std::floor(from) + hour * kHour) + (half ? 30 : 5), 0);
    // The end is dragged inside the grid: a drag past its edge starts the auto-scroll
    // timer, which on a slow machine fires before the button is up.
    dlg->Grid().ScrollToSelection();
    PumpUi();
    const double endHour = std::floor((until - std::floor(until)) * 24 + 1e-6);
    const bool endHalf = (until - std::floor(until)) * 24 - endHour > 0.25;
    const int target = X(std::floor(until) + endHour * kHour) + (endHalf ? 30 : 5);
    Mouse(WM_LBUTTONDOWN, dlg->Grid().EndPixel(), MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, target, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, target, 0);
  }
  std::pair<double, double> Interval() {
    double start = 0, end = 0;
    dlg->GetInterval(start, end);
    return {start, end};
  }

  std::unique_ptr<CBusyPlanDlg> dlg;
  kel::win::KeyStateSource previousKeys = nullptr;
};

TEST_F(BusyPlanDlgTest, TheMembersBusyTimesShowAndAMouseSelectionGivesThePeriodAsked) {
  peer.SetWorkTime("jane@example.com", {{"WorkFrom", "2026-12-14 08:00:00"}, {"WorkUntil", "2026-12-14 17:00:00"},
                                        {"WorkDays", "31"}});
  peer.SetWorkTime("max@example.com", {{"WorkFrom", "2026-12-14 09:00:00"}, {"WorkUntil", "2026-12-14 16:00:00"}});
  peer.AddBusy("max@example.com", "2026-12-15 09:15:00", "2026-12-15 09:45:00", "Dentist");
  peer.AddBusy("max@example.com", "2026-12-15 13:00:00", "2026-12-15 15:00:00", "Workshop");
  Open();
  EXPECT_FALSE(::IsWindowEnabled(Grid())) << "nothing to select before an answer";
  dlg->OnRequest();
  PumpUi();
  ASSERT_TRUE(::IsWindowEnabled(Grid()));
  const CFreeBusyScale& s = dlg->Scale();
  EXPECT_EQ(s.startHour, 8) << "the user's own working hours";
  EXPECT_EQ(s.endHour, 17);
  EXPECT_NEAR(s.firstDay, kMonday - 1, 1e-9);
  EXPECT_NEAR(s.endDay, kMonday + 3, 1e-9);
  ASSERT_EQ(dlg->Members().size(), 2u);
  const FreeBusyMember& max = dlg->Members()[1];
  std::vector<std::pair<double, double>> busy;
  for (const FreeBusyEntry& e : max.entries)
    if (e.kind == FreeBusyEntry::kBusy) busy.emplace_back(e.from, e.until);
  ASSERT_EQ(busy.size(), 2u);
  EXPECT_NEAR(busy[0].first, At(kMonday + 1, 9.25), 1e-6);
  EXPECT_NEAR(busy[1].second, At(kMonday + 1, 15), 1e-6);
  // Max starts at 9: his mornings count as outside working time.
  bool morningOff = false;
  for (const FreeBusyEntry& e : max.entries)
    morningOff = morningOff || (e.kind == FreeBusyEntry::kOffWork && std::fabs(e.from - (kMonday + 1)) < 1e-9 &&
                                std::fabs(e.until - At(kMonday + 1, 9)) < 1e-9);
  EXPECT_TRUE(morningOff);
  // The tip over the dentist names it.
  const POINT overDentist{X(At(kMonday + 1, 9.5)), 4 * CFreeBusyListCtrl::kRowHeight + 5};
  EXPECT_NE(dlg->TipAt(overDentist).Find(u"Dentist"), -1) << dlg->TipAt(overDentist).ToUtf8();

  // A click places the half hour at Tuesday 10:00, a drag of its end takes it to 12:30.
  Mouse(WM_LBUTTONDOWN, X(At(kMonday + 1, 10)) + 5, MK_LBUTTON);
  Mouse(WM_LBUTTONUP, X(At(kMonday + 1, 10)) + 5, 0);
  EXPECT_NEAR(Interval().first, At(kMonday + 1, 10), 1e-6);
  EXPECT_NEAR(Interval().second, At(kMonday + 1, 10.5), 1e-6);
  // The end is dragged inside the grid (past its edge the auto-scroll timer starts).
  dlg->Grid().ScrollToSelection();
  PumpUi();
  const int endMarker = dlg->Grid().EndPixel();
  RECT gridRect{};
  ::GetClientRect(Grid(), &gridRect);
  ASSERT_LT(X(At(kMonday + 1, 12)) + 30, gridRect.right);
  Mouse(WM_LBUTTONDOWN, endMarker, MK_LBUTTON);
  Mouse(WM_MOUSEMOVE, X(At(kMonday + 1, 12)) + 30, MK_LBUTTON);
  Mouse(WM_LBUTTONUP, X(At(kMonday + 1, 12)) + 30, 0);
  EXPECT_NEAR(Interval().first, At(kMonday + 1, 10), 1e-6) << "the period asked";
  EXPECT_NEAR(Interval().second, At(kMonday + 1, 12.5), 1e-6);
  dlg->Grid().ScrollToSelection();
  PumpUi();
  ExpectMatchesGolden(GrabWindow(Grid()), "busyplan_grid.png");

  // A press in the first (margin) day changes nothing.
  dlg->Grid().ScrollTo(0);
  const int margin = dlg->Scale().ColumnLeft(2) + 5;
  ASSERT_GE(margin, 0);
  Mouse(WM_LBUTTONDOWN, margin, MK_LBUTTON);
  Mouse(WM_LBUTTONUP, margin, 0);
  EXPECT_NEAR(Interval().first, At(kMonday + 1, 10), 1e-6);
  EXPECT_NEAR(Interval().second, At(kMonday + 1, 12.5), 1e-6);
}

TEST_F(BusyPlanDlgTest, KeysMoveAndResizeTheSelectionByHalfHoursOverWorkingTime) {
  CBusyPlanDlg::SetBusyTimesSource([](long, const CString&, double, double) {
    return CString(u"<BusyPlan></BusyPlan>");
  });
  Open();
  dlg->OnRequest();
  PumpUi();
  auto key = [&](int vk, bool shift, bool ctrl) {
    g_shift = shift;
    g_ctrl = ctrl;
    ::SendMessageW(Grid(), WM_KEYDOWN, static_cast<WPARAM>(vk), 0);
    PumpUi();
    g_shift = g_ctrl = false;
  };
  dlg->Grid().SetSelection(At(kMonday + 1, 10), At(kMonday + 1, 11));
  struct Step {
    const char* name;
    int vk;
    bool shift, ctrl;
    double start, end;
  } steps[] = {
      {"Shift+Right grows the end", VK_RIGHT, true, false, 10, 11.5},
      {"then Shift+Left shrinks from the end", VK_LEFT, true, false, 10, 11},
      {"Ctrl+Right moves both", VK_RIGHT, false, true, 10.5, 11.5},
      {"Ctrl+Left moves them back", VK_LEFT, false, true, 10, 11},
  };
  for (const Step& s : steps) {
    key(s.vk, s.shift, s.ctrl);
    EXPECT_NEAR(dlg->Grid().GetStart(), At(kMonday + 1, s.start), 1e-6) << s.name;
    EXPECT_NEAR(dlg->Grid().GetEnd(), At(kMonday + 1, s.end), 1e-6) << s.name;
  }
  // A step over the day's end hour continues the next morning (working hours 8-18).
  dlg->Grid().SetSelection(At(kMonday + 1, 17), At(kMonday + 1, 18));
  key(VK_RIGHT, false, true);
  EXPECT_NEAR(dlg->Grid().GetStart(), At(kMonday + 1, 17.5), 1e-6);
  EXPECT_NEAR(dlg->Grid().GetEnd(), At(kMonday + 2, 8.5), 1e-6);
  // Plain Left and Right scroll by whole columns.
  const int before = dlg->Scale().scroll;
  key(VK_RIGHT, false, false);
  EXPECT_EQ(dlg->Scale().scroll % dlg->Scale().width, 0);
  EXPECT_NE(dlg->Scale().scroll, before);
}

// Zooming keeps the selection in the middle and every scroll position on a column; a
// start typed before the shown hours widens the grid's hours to hold it.
TEST_F(BusyPlanDlgTest, ZoomKeepsTheSelectionCentredAndATypedEarlyStartWidensTheHours) {
  CBusyPlanDlg::SetBusyTimesSource([](long, const CString&, double, double) {
    return CString(u"<BusyPlan></BusyPlan>");
  });
  Open();
  dlg->OnRequest();
  PumpUi();
  SelectWithMouse(At(kMonday + 1, 10), At(kMonday + 1, 12));
  RECT client{};
  ::GetClientRect(Grid(), &client);
  HWND combo = ::GetDlgItem(dlg->m_hWnd, CFreeBusyDlg::kScaleCombo);
  for (int at : {0, 3, 6, 4}) {
    SCOPED_TRACE(CFreeBusyDlg::kZoomPercent[at]);
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    ::SendMessageW(dlg->m_hWnd, WM_COMMAND, MAKEWPARAM(CFreeBusyDlg::kScaleCombo, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(combo));
    PumpUi();
    const CFreeBusyScale& s = dlg->Scale();
    EXPECT_EQ(s.width, CFreeBusyDlg::kZoomWidth[at]);
    EXPECT_EQ(s.scroll % s.width, 0);
    const int middle = (dlg->Grid().StartPixel() + dlg->Grid().EndPixel()) / 2;
    if (dlg->Grid().EndPixel() - dlg->Grid().StartPixel() < client.right)
      EXPECT_LE(std::abs(middle - client.right / 2), s.width) << "centred";
    else
      EXPECT_EQ(dlg->Grid().StartPixel(), s.width) << "its start a column from the left";
  }
  // The keyboard is on the grid after a press, and stays there.
  Mouse(WM_LBUTTONDOWN, X(At(kMonday + 1, 10)) + 5, MK_LBUTTON);
  Mouse(WM_LBUTTONUP, X(At(kMonday + 1, 10)) + 5, 0);
  EXPECT_EQ(::GetFocus(), Grid());
  // 6:00 typed as the start: the grid shows from 6 o'clock.
  HWND startTime = ::GetDlgItem(dlg->m_hWnd, CFreeBusyDlg::kSelStartTime);
  ::SetWindowTextW(startTime, u"6:00");
  ::SendMessageW(dlg->m_hWnd, WM_COMMAND, MAKEWPARAM(CFreeBusyDlg::kSelStartTime, CBN_KILLFOCUS),
                 reinterpret_cast<LPARAM>(startTime));
  PumpUi();
  EXPECT_EQ(dlg->Scale().startHour, 6);
  EXPECT_NEAR(dlg->Grid().GetStart(), At(kMonday + 1, 6), 1e-6);
}

// The members are chosen in the roles dialog: the user's own role stays first; the
// same choice as before (less the user) changes nothing, another rebuilds the list.
TEST_F(BusyPlanDlgTest, ChoosingMembersKeepsTheUserFirstAndTheSameChoiceChangesNothing) {
  Open();
  const long own = dlg->GetMemberIDs().at(0), maxId = dlg->GetMemberIDs().at(1);
  // The roles offered are the members with an account: Max's, as the server gives
  // every member's role.
  // Back to the user alone, as the dialog opens.
  dlg->ResetMembers();
  ASSERT_EQ(dlg->GetMemberIDs(), (std::vector<long>{own}));
  auto choose = [&](const std::vector<long>& roles, int button) {
    ModalSteps steps([&](HWND d) {
      HWND list = ::GetDlgItem(d, 1008);
      const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        LVITEMW it{};
        it.mask = LVIF_PARAM;
        it.iItem = i;
        ::SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
        const bool on = std::find(roles.begin(), roles.end(), static_cast<long>(it.lParam)) != roles.end();
        LVITEMW state{};
        state.stateMask = LVIS_STATEIMAGEMASK;
        state.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
        ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&state));
      }
      ::SendMessageW(d, WM_COMMAND, button, 0);
      // A choice the dialog refused: it must not stay open.
      if (::IsWindow(d) && ::IsWindowVisible(d)) {
        ADD_FAILURE() << "the roles dialog refused the choice";
        ::SendMessageW(d, WM_COMMAND, IDCANCEL, 0);
      }
    });
    ::SendMessageW(dlg->m_hWnd, WM_COMMAND, MAKEWPARAM(CBusyPlanDlg::kChooseMembers, BN_CLICKED), 0);
    EXPECT_TRUE(steps.Ran());
  };
  struct Step {
    const char* name;
    std::vector<long> chosen;
    int button;
    std::vector<long> members;
  } steps[] = {
      {"Max chosen: the user first, then Max", {maxId}, IDOK, {own, maxId}},
      {"the same choice: nothing changes", {maxId}, IDOK, {own, maxId}},
      {"cancelled: nothing changes", {}, IDCANCEL, {own, maxId}},
      {"the own role is never offered: still the same choice", {own, maxId}, IDOK, {own, maxId}},
  };
  for (const Step& s : steps) {
    choose(s.chosen, s.button);
    EXPECT_EQ(dlg->GetMemberIDs(), s.members) << s.name;
  }
}

// A drag past the grid's edge scrolls it a column per tick of the dialog's timer, and
// the dragged edge follows into the newly shown hours.
TEST_F(BusyPlanDlgTest, ADragPastTheEdgeScrollsColumnByColumn) {
  CBusyPlanDlg::SetBusyTimesSource([](long, const CString&, double, double) {
    return CString(u"<BusyPlan></BusyPlan>");
  });
  Open();
  dlg->OnRequest();
  PumpUi();
  SelectWithMouse(At(kMonday + 1, 10), At(kMonday + 1, 11));
  dlg->Grid().ScrollToSelection();
  RECT client{};
  ::GetClientRect(Grid(), &client);
  ASSERT_LT(dlg->Grid().EndPixel(), client.right) << "the selection shows";
  Mouse(WM_LBUTTONDOWN, dlg->Grid().EndPixel(), MK_LBUTTON);
  Mouse(WM_MOUSEMOVE, client.right + 20, MK_LBUTTON);
  // The test gives the ticks: the real timer, which may have fired already while the
  // move was handled on a busy machine, fires no more.
  ::KillTimer(dlg->m_hWnd, CFreeBusyListCtrl::kScrollRightTimer);
  const int before = dlg->Scale().scroll;
  for (int tick = 1; tick <= 3; ++tick) {
    ::SendMessageW(dlg->m_hWnd, WM_TIMER, CFreeBusyListCtrl::kScrollRightTimer, 0);
    EXPECT_EQ(dlg->Scale().scroll, before + tick * dlg->Scale().width) << tick;
  }
  Mouse(WM_LBUTTONUP, client.right + 20, 0);
  EXPECT_GT(dlg->Grid().GetEnd(), At(kMonday + 1, 11)) << "the end followed the drag";
  EXPECT_NEAR(Interval().first, At(kMonday + 1, 10), 1e-6);
}

TEST_F(BusyPlanDlgTest, TheServersAnswerIsReadInItsEdgeCases) {
  long own = 0, maxId = 0;
  CString answer;
  CBusyPlanDlg::SetBusyTimesSource([&](long, const CString& members, double, double) {
    EXPECT_EQ(members, CString::FromUtf8(std::to_string(own) + ", " + std::to_string(maxId)));
    return answer;
  });
  Open();
  own = dlg->GetMemberIDs().at(0);
  maxId = dlg->GetMemberIDs().at(1);
  auto member = [&](long id, const std::string& inner) {
    return "<Member><ID>" + std::to_string(id) + "</ID>" + inner + "</Member>";
  };
  auto offWork = [&](size_t index) {
    std::vector<std::pair<double, double>> out;
    for (const FreeBusyEntry& e : dlg->Members()[index].entries)
      if (e.kind == FreeBusyEntry::kOffWork && std::floor(e.from) == kMonday + 1) out.emplace_back(e.from, e.until);
    return out;
  };
  struct Case {
    const char* name;
    std::string maxPart;
    bool noInfo;
    double workStart, workEnd;  // Max's working hours on Tuesday (-1: none read)
  } cases[] = {
      {"no working time: no information, busy periods ignored",
       "<Busy><BusyFrom>2026-12-15 10:00:00</BusyFrom><BusyUntil>2026-12-15 11:00:00</BusyUntil></Busy>", true, -1, -1},
      {"WorkFrom only: until 17", "<WorkFrom>2026-12-14 10:00:00</WorkFrom>", false, 10, 17},
      {"an empty WorkFrom keeps 8", "<WorkFrom></WorkFrom><WorkUntil>2026-12-14 15:00:00</WorkUntil>", false, 8, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer = CString::FromUtf8("<BusyPlan>" + member(own, "<WorkFrom>2026-12-14 08:00:00</WorkFrom>") +
                               member(maxId, c.maxPart) + "<Other/></BusyPlan>");
    dlg->OnRequest();
    const std::vector<FreeBusyEntry>& entries = dlg->Members()[1].entries;
    bool noInfo = false, busy = false;
    for (const FreeBusyEntry& e : entries) {
      noInfo = noInfo || e.kind == FreeBusyEntry::kNoInfo;
      busy = busy || e.kind == FreeBusyEntry::kBusy;
    }
    EXPECT_EQ(noInfo, c.noInfo);
    EXPECT_FALSE(busy && c.noInfo);
    if (c.workStart >= 0) {
      EXPECT_EQ(offWork(1), (std::vector<std::pair<double, double>>{{kMonday + 1, At(kMonday + 1, c.workStart)},
                                                                      {At(kMonday + 1, c.workEnd), kMonday + 2}}));
    }
  }
  // Without WorkDays, Monday to Friday: the weekend (none in this range) would be off;
  // the user's own hours from 8 to 17 are the grid's.
  EXPECT_EQ(dlg->Scale().startHour, 8);
  EXPECT_EQ(dlg->Scale().endHour, 17);
  // A malformed answer, or a member without its id: information 1540 and nothing
  // selectable; the earlier times stay when the text itself cannot be read.
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService use(&boxes);
  const size_t entries = dlg->Members()[1].entries.size();
  ASSERT_GT(entries, 0u);
  struct Bad {
    const char* name;
    const char16_t* text;
    bool keepsEntries;
  } bad[] = {{"tags that do not match", u"<BusyPlan><Member><ID>1</ID></Busy></BusyPlan>", true},
             {"a member without its id", u"<BusyPlan><Member><WorkFrom></WorkFrom></Member></BusyPlan>", false}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    dlg->EnableSelection(true);
    const size_t shown = boxes.Boxes().size();
    answer = b.text;
    dlg->OnRequest();
    EXPECT_FALSE(::IsWindowEnabled(Grid()));
    EXPECT_EQ(dlg->Members()[1].entries.size() == entries, b.keepsEntries);
    ASSERT_EQ(boxes.Boxes().size(), shown + 1);
    EXPECT_NE(boxes.Boxes().back().text.find(u"could not be read"), std::u16string::npos);
  }
}

TEST_F(BusyPlanDlgTest, TheInvitationCarriesTheSelectedSlotAndTheMembersAndIsGreyedWithoutAMessageWindow) {
  CBusyPlanDlg::SetBusyTimesSource([](long, const CString&, double, double) {
    return CString(u"<BusyPlan></BusyPlan>");
  });
  Open();
  dlg->OnRequest();
  PumpUi();
  EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dlg->m_hWnd, IDOK))) << "no message window to invite with";
  std::vector<std::tuple<double, double, std::vector<long>>> invitations;
  auto opener = [&](const std::vector<long>& roles, const std::vector<long>& articles,
                    std::unique_ptr<MArticleEx> event, MArticleEx* article) {
    EXPECT_EQ(article, nullptr);
    EXPECT_TRUE(articles.empty());
    QelDataMan::CEvent facade(event.get());
    invitations.emplace_back(facade.GetStartTime(), facade.GetEndTime(), roles);
    return true;
  };
  // A theme that allows no messages: the window manager cannot open one.
  MessageWindows::SetOpener(opener, [] { return false; });
  dlg->OnRequest();
  PumpUi();
  EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dlg->m_hWnd, IDOK))) << "no message can be written in this theme";
  MessageWindows::SetOpener(opener);
  dlg->OnRequest();
  PumpUi();
  ASSERT_TRUE(::IsWindowEnabled(::GetDlgItem(dlg->m_hWnd, IDOK)));
  SelectWithMouse(At(kMonday + 1, 14), At(kMonday + 1, 15.5));
  for (int i = 0; i < 2; ++i) ::SendMessageW(dlg->m_hWnd, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(::IsWindow(dlg->m_hWnd)) << "the dialog stays open";
  ASSERT_EQ(invitations.size(), 2u) << "OK can be pressed again";
  EXPECT_NEAR(std::get<0>(invitations[0]), At(kMonday + 1, 14), 1e-6);
  EXPECT_NEAR(std::get<1>(invitations[0]), At(kMonday + 1, 15.5), 1e-6);
  EXPECT_EQ(std::get<2>(invitations[0]), dlg->GetMemberIDs());
  // A new range makes the shown times stale: OK is greyed until the next answer.
  NMDATETIMECHANGE change{};
  change.nmhdr = NMHDR{::GetDlgItem(dlg->m_hWnd, CBusyPlanDlg::kRangeLast), CBusyPlanDlg::kRangeLast,
                       static_cast<UINT>(DTN_DATETIMECHANGE)};
  ::SendMessageW(dlg->m_hWnd, WM_NOTIFY, CBusyPlanDlg::kRangeLast, reinterpret_cast<LPARAM>(&change));
  EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dlg->m_hWnd, IDOK)));
}

}  // namespace
}  // namespace kel::test
