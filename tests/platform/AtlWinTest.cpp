// The class framework over the window kernel: message maps, chaining, reflection,
// subclassing chains, contained windows, the message loop and update UI.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/atl/AtlModule.h"
#include "platform/atl/AtlWin.h"
#include "platform/wtl/AtlApp.h"
#include "platform/wtl/AtlCrack.h"
#include "platform/wtl/AtlFrame.h"
#include "platform/wtl/AtlUser.h"
#include "tests/support/RecordingMenuService.h"

namespace {

// Shared trace that handlers and window procedures append to. Tests compare it as an ordered list,
// so it proves the order of calls as well as the calls themselves.
std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

constexpr UINT kPing = WM_USER + 1;
constexpr UINT kRangeFirst = WM_USER + 10;

// A notification sent by a child to its parent.
LRESULT Notify(HWND child, UINT code) {
  // The header lives on the stack, which is enough because SendMessageW returns only after the
  // parent has finished with it.
  NMHDR hdr{child, static_cast<UINT_PTR>(GetDlgCtrlID(child)), code};
  return SendMessageW(GetParent(child), WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
}

// Not a window itself: its map runs only when Parent passes messages on through
// CHAIN_MSG_MAP_MEMBER.
class ChainedMap {
 public:
  BEGIN_MSG_MAP(ChainedMap)
    MESSAGE_HANDLER(kPing, OnPing)
  END_MSG_MAP()
  LRESULT OnPing(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
    Log().push_back("member ping");
    return 7;
  }
};

// Reached through CHAIN_MSG_MAP, which needs Parent to inherit from this class.
class BaseMap {
 public:
  BEGIN_MSG_MAP(BaseMap)
    COMMAND_ID_HANDLER(900, OnBaseCommand)
  END_MSG_MAP()
  LRESULT OnBaseCommand(WORD, WORD id, HWND, BOOL&) {
    Log().push_back("base command " + std::to_string(id));
    return 0;
  }
};

// A child control that handles its own notifications, reflected by its parent.
class Child : public CWindowImpl<Child> {
 public:
  DECLARE_WND_CLASS(u"KelAtlChild")
  BEGIN_MSG_MAP(Child)
    REFLECTED_NOTIFY_CODE_HANDLER(5, OnReflected)
    REFLECTED_COMMAND_CODE_HANDLER(3, OnReflectedCommand)
    DEFAULT_REFLECTION_HANDLER()
  END_MSG_MAP()
  LRESULT OnReflected(int id, LPNMHDR hdr, BOOL&) {
    Log().push_back("child got reflected notify " + std::to_string(id));
    // Travels back through the parent's reflection and becomes the result of the original
    // WM_NOTIFY.
    return 55;
  }
  LRESULT OnReflectedCommand(WORD code, WORD id, HWND, BOOL&) {
    Log().push_back("child got reflected command");
    return 0;
  }
};

// Its map is tried from top to bottom: own entries, then the member's map, then BaseMap, and
// reflection last. A notification that an earlier entry handles is therefore not sent back to its
// control.
class Parent : public CWindowImpl<Parent, CWindow, CFrameWinTraits>, public BaseMap {
 public:
  DECLARE_WND_CLASS(u"KelAtlParent")
  ChainedMap member;
  bool declineFirst = false;
  int finalMessages = 0;

  // WM_USER + 2 has two entries on purpose. The first declines, so the order of these two lines
  // decides what the test logs.
  BEGIN_MSG_MAP(Parent)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_USER + 2, OnDecline)
    MESSAGE_HANDLER(WM_USER + 2, OnSecond)
    MESSAGE_RANGE_HANDLER(kRangeFirst, kRangeFirst + 5, OnRange)
    COMMAND_HANDLER(100, 1, OnCommandCode)
    COMMAND_ID_HANDLER(101, OnCommandId)
    COMMAND_RANGE_HANDLER(200, 210, OnCommandRange)
    COMMAND_CODE_HANDLER(77, OnCommandCodeOnly)
    NOTIFY_HANDLER(10, 1, OnNotifyBoth)
    NOTIFY_ID_HANDLER(11, OnNotifyId)
    NOTIFY_CODE_HANDLER(2, OnNotifyCode)
    CHAIN_MSG_MAP_MEMBER(member)
    CHAIN_MSG_MAP(BaseMap)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
    Log().push_back("create");
    return 0;
  }
  LRESULT OnDecline(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    Log().push_back("first declines");
    // Clearing the flag makes the map go on to the next matching entry, and the 1 returned below
    // is dropped.
    bHandled = FALSE;
    return 1;
  }
  LRESULT OnSecond(UINT, WPARAM, LPARAM, BOOL&) {
    Log().push_back("second");
    return 2;
  }
  // Maps the offset in the range to an answer, so kRangeFirst + 3 gives 103.
  LRESULT OnRange(UINT msg, WPARAM, LPARAM, BOOL&) { return msg - kRangeFirst + 100; }
  LRESULT OnCommandCode(WORD code, WORD id, HWND, BOOL&) {
    Log().push_back("command code");
    return 0;
  }
  LRESULT OnCommandId(WORD code, WORD id, HWND, BOOL&) {
    // Logs the code because a COMMAND_ID_HANDLER entry matches whatever the code is.
    Log().push_back("command id code " + std::to_string(code));
    return 0;
  }
  LRESULT OnCommandRange(WORD, WORD id, HWND, BOOL&) {
    Log().push_back("range " + std::to_string(id));
    return 0;
  }
  LRESULT OnCommandCodeOnly(WORD, WORD id, HWND, BOOL&) {
    Log().push_back("code only " + std::to_string(id));
    return 0;
  }
  LRESULT OnNotifyBoth(int, LPNMHDR, BOOL&) { return 21; }
  LRESULT OnNotifyId(int, LPNMHDR, BOOL&) { return 22; }
  LRESULT OnNotifyCode(int, LPNMHDR, BOOL&) { return 23; }
  // Counts calls so that a test can show the window's end is reported exactly once.
  void OnFinalMessage(HWND) override { ++finalMessages; }
};

class AtlWin : public ::testing::Test {
 protected:
  // The log outlives each test, so it has to be emptied before the next one.
  void SetUp() override { Log().clear(); }
};

TEST_F(AtlWin, MessageMapsDispatchByMessageCommandAndNotification) {
  Parent parent;
  ASSERT_NE(parent.Create(nullptr, nullptr, u"Frame"), nullptr);
  EXPECT_EQ(Log(), std::vector<std::string>{"create"}) << "the object sees its window's first messages";
  EXPECT_EQ(parent.GetStyle() & WS_CAPTION, static_cast<DWORD>(WS_CAPTION)) << "the traits' styles";
  CString title;
  parent.GetWindowText(title);
  EXPECT_EQ(title, CString(u"Frame"));
  Log().clear();

  // The answer 2 comes from the second handler, after the first one declined.
  EXPECT_EQ(parent.SendMessage(WM_USER + 2), 2);
  EXPECT_EQ(parent.SendMessage(kRangeFirst + 3), 103);
  EXPECT_EQ(parent.SendMessage(kRangeFirst + 6), 0) << "outside the range: default processing";
  parent.SendMessage(WM_COMMAND, MAKEWPARAM(100, 1));
  parent.SendMessage(WM_COMMAND, MAKEWPARAM(100, 0));  // wrong code: nobody
  parent.SendMessage(WM_COMMAND, MAKEWPARAM(101, 1));
  parent.SendMessage(WM_COMMAND, MAKEWPARAM(205, 0));
  // Id 300 matches no id or range entry, so the message falls through to the entry that looks at
  // code 77 alone.
  parent.SendMessage(WM_COMMAND, MAKEWPARAM(300, 77));
  parent.SendMessage(WM_COMMAND, MAKEWPARAM(900, 0));
  EXPECT_EQ(parent.SendMessage(kPing), 7);
  // The command with id 100 and code 0 leaves no line here, and the range handler does not log, so
  // eight lines remain.
  std::vector<std::string> expected = {"first declines", "second",       "command code",     "command id code 1",
                                       "range 205",      "code only 300", "base command 900", "member ping"};
  EXPECT_EQ(Log(), expected);

  // Id 10 with code 2 misses the entry for 10 and code 1 and is caught by the code-only entry,
  // giving 23. Id 12 with code 9 matches nothing and gives 0.
  struct Case {
    UINT_PTR id;
    UINT code;
    LRESULT answer;
  } cases[] = {{10, 1, 21}, {10, 2, 23}, {11, 9, 22}, {12, 2, 23}, {12, 9, 0}};
  for (const Case& c : cases) {
    // The null sender leaves reflection without a target, so an unmatched pair ends in default
    // processing.
    NMHDR hdr{nullptr, c.id, c.code};
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, c.id, reinterpret_cast<LPARAM>(&hdr)), c.answer) << c.id << "/" << c.code;
  }
  EXPECT_TRUE(parent.DestroyWindow());
  // The object lets go of its handle while the window is being destroyed, so it is already null
  // when DestroyWindow returns.
  EXPECT_EQ(parent.m_hWnd, nullptr);
  EXPECT_EQ(parent.finalMessages, 1);
}

TEST_F(AtlWin, ParentsReflectNotificationsToTheControlThatSentThem) {
  Parent parent;
  parent.Create(nullptr);
  Child child;
  // The unsigned literal selects the control id form of the last parameter, which otherwise takes
  // a menu handle.
  ASSERT_NE(child.Create(parent, nullptr, nullptr, 0, 0, 42U), nullptr);
  EXPECT_EQ(child.GetDlgCtrlID(), 42);
  EXPECT_EQ(child.GetStyle() & WS_CHILD, static_cast<DWORD>(WS_CHILD));
  Log().clear();
  // No entry in the parent's maps matches id 42 with code 5, so reflection sends the message back
  // to the child, whose 55 returns through the parent to the sender.
  EXPECT_EQ(Notify(child, 5), 55) << "the parent answers with the control's answer";
  EXPECT_EQ(Log(), std::vector<std::string>{"child got reflected notify 42"});
  // Unhandled by the child: the default processing of the original message.
  EXPECT_EQ(Notify(child, 6), 0);
  Log().clear();
  // For WM_COMMAND the control is named by lParam, and that handle is where reflection sends the
  // message. Id 42 is in the low word, code 3 in the high word.
  parent.SendMessage(WM_COMMAND, MAKEWPARAM(42, 3), reinterpret_cast<LPARAM>(child.m_hWnd));
  EXPECT_EQ(Log(), std::vector<std::string>{"child got reflected command"});
  // A notification that names no control is not reflected.
  NMHDR none{nullptr, 0, 5};
  EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&none)), 0);
  parent.DestroyWindow();
  EXPECT_EQ(child.m_hWnd, nullptr) << "children die with their parent";
}

// A window that forwards its children's notifications to its own parent.
class Forwarder : public CWindowImpl<Forwarder> {
 public:
  // The map has no handlers of its own, so an answer to a notification must come from the parent
  // window.
  BEGIN_MSG_MAP(Forwarder)
    FORWARD_NOTIFICATIONS()
  END_MSG_MAP()
};

TEST_F(AtlWin, ForwardedNotificationsReachTheGrandparent) {
  Parent parent;
  parent.Create(nullptr);
  Forwarder middle;
  middle.Create(parent, nullptr, nullptr, 0, 0, 5U);
  NMHDR hdr{nullptr, 11, 1};
  // The answer 22 is that of Parent's entry for id 11, which ignores the code.
  EXPECT_EQ(middle.SendMessage(WM_NOTIFY, 11, reinterpret_cast<LPARAM>(&hdr)), 22);
  // Parent would answer 2 to this message, so 0 shows that it stayed with the middle window.
  EXPECT_EQ(middle.SendMessage(WM_USER + 2), 0) << "other messages are not forwarded";
  parent.DestroyWindow();
}

// Subclassing chains.
LRESULT CALLBACK BaseProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The last link of the chains built below: "base" in the log means the message passed through
  // the procedures above it.
  if (msg == kPing) Log().push_back("base");
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND MakePlainWindow() {
  // Registered on the first call only, since a second registration under the same name would fail.
  // Tests that superclass KelAtlPlain call this function first for that reason.
  static const ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = BaseProc;
    wc.lpszClassName = u"KelAtlPlain";
    return RegisterClassExW(&wc);
  }();
  EXPECT_NE(atom, 0);
  return CreateWindowExW(0, u"KelAtlPlain", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

// Logs its name and passes the ping on, so the log shows the order in which stacked subclasses are
// called.
class Hook : public CWindowImpl<Hook> {
 public:
  explicit Hook(std::string name) : name_(std::move(name)) {}
  BEGIN_MSG_MAP(Hook)
    MESSAGE_HANDLER(kPing, OnPing)
  END_MSG_MAP()
  LRESULT OnPing(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    Log().push_back(name_);
    bHandled = FALSE;  // on to the previous procedure
    return 0;
  }
  // Logged as well, to show in which order stacked objects let go of a dying window.
  void OnFinalMessage(HWND hWnd) override { Log().push_back(name_ + " final"); }

 private:
  std::string name_;
};

// A plain procedure has no object to keep its predecessor in, so it is held here. It must be set
// before a message reaches RawSubclass, which calls it unconditionally.
WNDPROC g_rawPrevious = nullptr;
LRESULT CALLBACK RawSubclass(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kPing) Log().push_back("raw");
  return CallWindowProcW(g_rawPrevious, hwnd, msg, wParam, lParam);
}

TEST_F(AtlWin, SubclassesChainAndUnsubclassOnlyFromTheTop) {
  HWND hwnd = MakePlainWindow();
  Hook a("a"), b("b");
  ASSERT_TRUE(a.SubclassWindow(hwnd));
  // The object already holds a window, so a second attach is refused and the first one stays in
  // place.
  EXPECT_FALSE(a.SubclassWindow(hwnd)) << "one window per object";
  // A plain subclass between the two objects.
  g_rawPrevious = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RawSubclass)));
  ASSERT_TRUE(b.SubclassWindow(hwnd));
  SendMessageW(hwnd, kPing, 0, 0);
  // The last procedure installed is called first, and each one passes the ping down to the one it
  // replaced.
  EXPECT_EQ(Log(), (std::vector<std::string>{"b", "raw", "a", "base"}));

  // Restoring a's predecessor now would drop both RawSubclass and b from the chain, so the call
  // refuses and a stays attached.
  EXPECT_EQ(a.UnsubclassWindow(), nullptr) << "a is not the current procedure";
  EXPECT_EQ(a.m_hWnd, hwnd);
  EXPECT_EQ(b.UnsubclassWindow(), hwnd);
  EXPECT_EQ(b.m_hWnd, nullptr);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(RawSubclass));
  // Taking the plain subclass out by hand makes a's procedure the current one again, which the
  // next call needs in order to succeed.
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_rawPrevious));
  EXPECT_EQ(a.UnsubclassWindow(), hwnd);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(BaseProc));
  Log().clear();
  SendMessageW(hwnd, kPing, 0, 0);
  EXPECT_EQ(Log(), std::vector<std::string>{"base"});

  // The window dies with both objects attached.
  ASSERT_TRUE(a.SubclassWindow(hwnd));
  ASSERT_TRUE(b.SubclassWindow(hwnd));
  Log().clear();
  DestroyWindow(hwnd);
  // a's procedure, called by b's, finishes first.
  EXPECT_EQ(Log(), (std::vector<std::string>{"a final", "b final"}));
  EXPECT_EQ(a.m_hWnd, nullptr);
  EXPECT_EQ(b.m_hWnd, nullptr);

  // Forced: the window's procedure goes back to what it was before a, cutting b out.
  hwnd = MakePlainWindow();
  ASSERT_TRUE(a.SubclassWindow(hwnd));
  ASSERT_TRUE(b.SubclassWindow(hwnd));
  // TRUE skips the check that a's procedure is the current one.
  EXPECT_EQ(a.UnsubclassWindow(TRUE), hwnd);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(BaseProc));
  // BaseProc is current now, so the unforced call refuses, though b still holds the window. The
  // forced call below then detaches it.
  EXPECT_EQ(b.UnsubclassWindow(), nullptr);
  EXPECT_EQ(b.UnsubclassWindow(TRUE), hwnd);
  DestroyWindow(hwnd);
}

TEST_F(AtlWin, AnObjectGoingAwayLeavesItsWindowWorking) {
  HWND hwnd = MakePlainWindow();
  {
    Hook a("a");
    a.SubclassWindow(hwnd);
    {
      // Destroyed at the end of this block while on top of the chain. The ping that follows logs
      // only "a" and "base", so its destructor took it out.
      Hook b("b");
      b.SubclassWindow(hwnd);
    }
    Log().clear();
    SendMessageW(hwnd, kPing, 0, 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"a", "base"}));
    {
      Hook c("c");
      c.SubclassWindow(hwnd);
      // a goes first while c sits on top of it: c's calls into a's procedure end.
      Hook* pa = &a;
      // Ends a's life early, while c's saved predecessor is still a's procedure.
      pa->~Hook();
      // Rebuilds an object in the same storage, because the enclosing block will run the
      // destructor of a again. The new one has no window attached.
      new (pa) Hook("a2");
      Log().clear();
      SendMessageW(hwnd, kPing, 0, 0);
      // "base" is absent because the chain now stops where a used to be.
      EXPECT_EQ(Log(), std::vector<std::string>{"c"});
    }
  }
  DestroyWindow(hwnd);
}

// Superclassing: unhandled messages reach the original class's procedure.
class Super : public CWindowImpl<Super> {
 public:
  // Registers a new class built on KelAtlPlain and keeps the original procedure for messages the
  // map does not handle.
  DECLARE_WND_SUPERCLASS(u"KelAtlSuper", u"KelAtlPlain")
  BEGIN_MSG_MAP(Super)
    MESSAGE_HANDLER(WM_USER + 3, OnOwn)
  END_MSG_MAP()
  LRESULT OnOwn(UINT, WPARAM, LPARAM, BOOL&) { return 3; }
};

// A wrapper of a system-like class: CWindowImpl over it superclasses that class.
class PlainWrapper : public CWindow {
 public:
  // CWindowImpl takes the class name from its base, so this makes OverWrapper build on KelAtlPlain
  // without the superclass macro.
  static LPCWSTR GetWndClassName() { return u"KelAtlPlain"; }
};
class OverWrapper : public CWindowImpl<OverWrapper, PlainWrapper> {
 public:
  DECLARE_WND_CLASS(u"KelAtlOverWrapper")
  BEGIN_MSG_MAP(OverWrapper)
  END_MSG_MAP()
};

TEST_F(AtlWin, SuperclassesPassUnhandledMessagesToTheOriginalClass) {
  MakePlainWindow();  // registers the class
  Super s;
  // Superclassing looks the original class up by name, so this would fail if no plain window had
  // been made first.
  ASSERT_NE(s.Create(nullptr), nullptr);
  EXPECT_EQ(s.SendMessage(WM_USER + 3), 3);
  s.SendMessage(kPing);
  EXPECT_EQ(Log(), std::vector<std::string>{"base"});
  char16_t name[32];
  GetClassNameW(s, name, 32);
  // The window reports the new class name, although its unhandled messages end in BaseProc.
  EXPECT_EQ(std::u16string(name), u"KelAtlSuper");
  s.DestroyWindow();

  Log().clear();
  OverWrapper w;
  ASSERT_NE(w.Create(nullptr), nullptr);
  w.SendMessage(kPing);
  EXPECT_EQ(Log(), std::vector<std::string>{"base"});
  w.DestroyWindow();
}

// Contained windows: a container's alternate map handles its child's messages.
class Container : public CWindowImpl<Container> {
 public:
  // Created by the container as a superclass of KelAtlPlain. Its messages go to map 1 of the owner
  // given here.
  CContainedWindow edit{u"KelAtlPlain", this, 1};
  // Has no class name, as it is attached to an existing window with SubclassWindow. Its messages
  // go to map 2.
  CContainedWindow plain{this, 2};
  // kPing appears in three sections, and the map id picks the one to search: the container's own
  // messages use the first, the contained windows use 1 and 2.
  BEGIN_MSG_MAP(Container)
    MESSAGE_HANDLER(kPing, OnOwnPing)
  ALT_MSG_MAP(1)
    MESSAGE_HANDLER(kPing, OnEditPing)
  ALT_MSG_MAP(2)
    MESSAGE_HANDLER(kPing, OnPlainPing)
  END_MSG_MAP()
  LRESULT OnOwnPing(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnEditPing(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    Log().push_back("container saw the edit's ping");
    // Declining sends the ping on to the control's original procedure, which is why "base" follows
    // in the log.
    bHandled = FALSE;
    return 0;
  }
  // Leaves the message handled, so the window's own procedure does not see it and 22 is the
  // answer.
  LRESULT OnPlainPing(UINT, WPARAM, LPARAM, BOOL&) { return 22; }
};

TEST_F(AtlWin, ContainedWindowsRouteToTheirAlternateMap) {
  MakePlainWindow();
  Container c;
  c.Create(nullptr);
  ASSERT_NE(c.edit.Create(c, nullptr, nullptr, WS_CHILD, 0, 7U), nullptr);
  c.edit.SendMessage(kPing);
  EXPECT_EQ(Log(), (std::vector<std::string>{"container saw the edit's ping", "base"}));
  char16_t name[32];
  GetClassNameW(c.edit, name, 32);
  // The contained window registers its superclass under the original name with an "ATL:" prefix.
  EXPECT_EQ(std::u16string(name), u"ATL:KelAtlPlain");

  HWND other = MakePlainWindow();
  ASSERT_TRUE(c.plain.SubclassWindow(other));
  EXPECT_EQ(SendMessageW(other, kPing, 0, 0), 22);
  EXPECT_EQ(c.plain.UnsubclassWindow(), other);
  // Once detached, the ping goes straight to BaseProc and gets the default answer 0.
  EXPECT_EQ(SendMessageW(other, kPing, 0, 0), 0);
  DestroyWindow(other);
  EXPECT_EQ(c.SendMessage(kPing), 1);
  c.DestroyWindow();
  EXPECT_EQ(c.edit.m_hWnd, nullptr);
}

// Crackers.
class Cracked : public CWindowImpl<Cracked> {
 public:
  POINT menuAt{};
  // The extended map is what gives handlers SetMsgHandled, since their unpacked signatures have no
  // bHandled parameter.
  BEGIN_MSG_MAP_EX(Cracked)
    MSG_WM_CONTEXTMENU(OnContextMenu)
    COMMAND_ID_HANDLER_EX(5, OnFive)
    MSG_WM_SIZE(OnSize)
  END_MSG_MAP()
  void OnContextMenu(CWindow wnd, POINT pt) { menuAt = pt; }
  void OnFive(UINT code, int id, CWindow) {
    Log().push_back("five");
    // Marks the command as not handled, so processing goes on after this entry.
    SetMsgHandled(FALSE);
  }
  void OnSize(UINT type, SIZE size) { Log().push_back(std::to_string(size.cx) + "x" + std::to_string(size.cy)); }
};

TEST_F(AtlWin, CrackersUnpackTheParameters) {
  Cracked w;
  w.Create(nullptr);
  Log().clear();  // creation sends its own WM_SIZE
  // The coordinates are 16-bit words, and -5 is stored as 0xFFFB. They must be read as signed, or
  // x would come out as 65531.
  w.SendMessage(WM_CONTEXTMENU, 0, MAKELPARAM(-5, 30));
  EXPECT_EQ(w.menuAt.x, -5);
  EXPECT_EQ(w.menuAt.y, 30);
  w.SendMessage(WM_COMMAND, MAKEWPARAM(5, 0));
  w.SendMessage(WM_SIZE, 0, MAKELPARAM(640, 480));
  EXPECT_EQ(Log(), (std::vector<std::string>{"five", "640x480"}));
  w.DestroyWindow();
}

// The message loop.
struct Filter : CMessageFilter {
  std::string name;
  UINT eat;  // the message it handles
  // Must be set whenever removeOther is, because it is used without a check.
  CMessageLoop* loop = nullptr;
  CMessageFilter* removeOther = nullptr;
  Filter(std::string n, UINT e) : name(std::move(n)), eat(e) {}
  BOOL PreTranslateMessage(MSG* pMsg) override {
    // Lets system messages such as WM_TIMER through unlogged, so the expected logs hold only the
    // posted test messages.
    if (pMsg->message < WM_USER) return FALSE;
    Log().push_back(name + " " + std::to_string(pMsg->message - WM_USER));
    // Changes the filter list while the loop is walking it, which is the case the second run
    // tests.
    if (removeOther) loop->RemoveMessageFilter(removeOther);
    // A TRUE result ends the message's journey: the remaining filters are not asked and it is not
    // dispatched.
    return pMsg->message == eat;
  }
};

struct Idle : CIdleHandler {
  // Tested only with a lower bound, as the number of idle calls depends on timing.
  int calls = 0;
  BOOL OnIdle() override {
    ++calls;
    Log().push_back("idle");
    return FALSE;
  }
};

class Target : public CWindowImpl<Target> {
 public:
  BEGIN_MSG_MAP(Target)
    MESSAGE_RANGE_HANDLER(WM_USER, WM_USER + 100, OnUser)
  END_MSG_MAP()
  LRESULT OnUser(UINT msg, WPARAM, LPARAM, BOOL&) {
    Log().push_back("dispatched " + std::to_string(msg - WM_USER));
    // Ends a running loop from inside a dispatched message, and 17 becomes the result of Run.
    if (msg == WM_USER + 9) PostQuitMessage(17);
    return 0;
  }
};

TEST_F(AtlWin, TheLoopOffersMessagesToFiltersLastFirstAndRunsIdleHandlers) {
  Target target;
  target.Create(nullptr);
  CMessageLoop loop;
  Filter first("first", WM_USER + 1), second("second", WM_USER + 2);
  Idle idle;
  EXPECT_TRUE(loop.AddMessageFilter(&first));
  EXPECT_TRUE(loop.AddMessageFilter(&second));
  // The same filter is refused twice; a second entry would make it see each message two times.
  EXPECT_FALSE(loop.AddMessageFilter(&second));
  EXPECT_TRUE(loop.AddIdleHandler(&idle));

  CAppModule module;
  EXPECT_TRUE(module.AddMessageLoop(&loop));
  // The module keeps one loop per thread, so this thread cannot add another until the first is
  // removed.
  EXPECT_FALSE(module.AddMessageLoop(&loop));
  EXPECT_EQ(module.GetMessageLoop(), &loop);

  // All four are queued before Run starts, which makes the order of the log predictable.
  target.PostMessage(WM_USER + 1);
  target.PostMessage(WM_USER + 2);
  target.PostMessage(WM_USER + 3);
  target.PostMessage(WM_USER + 9);
  EXPECT_EQ(loop.Run(), 17);
  std::vector<std::string> got = Log();
  // The queue was full from the start: no idle call before the first message.
  std::vector<std::string> want = {"second 1",     "first 1",  "second 2",     "second 3", "first 3",
                                   "dispatched 3", "second 9", "first 9",      "dispatched 9"};
  // Message 1 passes second and is eaten by first; message 2 is eaten by second before first sees
  // it; message 3 passes both and is dispatched.
  EXPECT_EQ(got, want);

  // Idle handlers run once the queue is empty, filters removed while running stop.
  Log().clear();
  second.loop = &loop;
  // second is asked before first, so it removes first before that filter's turn, and "first 4"
  // does not appear.
  second.removeOther = &first;
  target.PostMessage(WM_USER + 4);
  target.PostMessage(WM_USER + 9);
  // Quit is reported only once no posted messages remain, so messages 4 and 9 are still processed.
  PostQuitMessage(0);
  loop.Run();
  EXPECT_EQ(Log(), (std::vector<std::string>{"second 4", "dispatched 4", "second 9", "dispatched 9"}));
  EXPECT_EQ(loop.m_aMsgFilter.size(), 1u);

  Log().clear();
  // The timer keeps messages coming, so the loop does not depend on the single posted one.
  target.SetTimer(1, 10);
  target.PostMessage(WM_USER + 5);
  // Drain: idle runs when nothing is queued, then the posted quit ends the loop.
  struct Quitter : CIdleHandler {
    BOOL OnIdle() override {
      // Posted from idle processing, so the result 3 from Run proves that the handler was called.
      PostQuitMessage(3);
      return FALSE;
    }
  } quitter;
  loop.AddIdleHandler(&quitter);
  EXPECT_EQ(loop.Run(), 3);
  EXPECT_GE(idle.calls, 1);
  // The loop keeps a plain pointer to the handler, so it is taken out while quitter is still
  // alive.
  EXPECT_TRUE(loop.RemoveIdleHandler(&quitter));
  EXPECT_FALSE(loop.RemoveIdleHandler(&quitter));
  EXPECT_TRUE(module.RemoveMessageLoop());
  EXPECT_EQ(module.GetMessageLoop(), nullptr);
  target.KillTimer(1);
  target.DestroyWindow();
}

// Update UI.
class Frame : public CWindowImpl<Frame>, public CUpdateUI<Frame> {
 public:
  // Lists the commands whose state is tracked and where each is shown: 101 in popups and menu
  // bars, 102 only in popups, 1 only in menu bars.
  BEGIN_UPDATE_UI_MAP(Frame)
    UPDATE_ELEMENT(101, UPDUI_MENUPOPUP | UPDUI_MENUBAR)
    UPDATE_ELEMENT(102, UPDUI_MENUPOPUP)
    UPDATE_ELEMENT(1, UPDUI_MENUBAR)
  END_UPDATE_UI_MAP()
  BEGIN_MSG_MAP(Frame)
    CHAIN_MSG_MAP(CUpdateUI<Frame>)
    COMMAND_ID_HANDLER(101, OnCommand)
  END_MSG_MAP()
  LRESULT OnCommand(WORD, WORD, HWND, BOOL&) {
    // CUpdateUI's map is chained ahead of this handler, so it can set up an opening popup or
    // swallow a blocked accelerator first.
    Log().push_back("command 101");
    return 0;
  }
};

TEST_F(AtlWin, UpdateUIShowsStatesInPopupsAndMenuBars) {
  // Declared first, so it is destroyed after the frame and menus that use it.
  kel::test::RecordingMenuService service;
  Frame frame;
  frame.Create(nullptr);
  CMenu popup;
  popup.CreatePopupMenu();
  popup.AppendMenu(MF_STRING, 101, u"&Open");
  popup.AppendMenu(MF_STRING, 102, u"&Save");
  // These calls only record the state; the popup's items are changed when it opens.
  frame.UIEnable(101, FALSE);
  frame.UISetCheck(102, 1);
  frame.UISetText(102, u"&Save all");
  // Id 555 is not in the map, so there is no state to change.
  EXPECT_FALSE(frame.UIEnable(555, FALSE));
  EXPECT_EQ(frame.UIGetState(101), static_cast<DWORD>(UPDUI_DISABLED));

  // Scripts the menu's answer: the service will pick 101 when the popup is shown.
  service.Answer(101);
  EXPECT_EQ(popup.TrackPopupMenu(TPM_RETURNCMD, 0, 0, frame), 0) << "101 was disabled when the popup opened";
  const auto& items = service.shown.at(0).items;
  EXPECT_TRUE(items[0].grayed);
  EXPECT_TRUE(items[1].checked);
  EXPECT_EQ(items[1].text, u"&Save all");

  // Menu bars change only when asked.
  CMenu bar;
  bar.CreateMenu();
  // A handle without ownership: once appended, the submenu belongs to the bar and is destroyed
  // with it.
  CMenuHandle file;
  file.CreatePopupMenu();
  file.AppendMenu(MF_STRING, 1, u"&New");
  file.AppendMenu(MF_STRING, 101, u"&Open");
  bar.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(file.m_hMenu), u"&File");
  frame.SetMenu(bar);
  frame.UIAddMenuBar(frame);
  frame.UIEnable(1, FALSE);
  // The state was recorded, but the bar still shows the item enabled until UIUpdateMenuBar runs.
  EXPECT_EQ(bar.GetMenuState(1, MF_BYCOMMAND), 0u);
  frame.UIUpdateMenuBar();
  EXPECT_EQ(bar.GetMenuState(1, MF_BYCOMMAND), static_cast<UINT>(MFS_GRAYED));
  // Still disabled from the popup part above, so the same update grays it here too.
  EXPECT_EQ(bar.GetMenuState(101, MF_BYCOMMAND), static_cast<UINT>(MFS_GRAYED));

  // Accelerators of disabled commands are swallowed when asked; menu commands pass.
  frame.m_bBlockAccelerators = true;
  // High word 1 marks an accelerator and 0 a menu choice. Command 101 is disabled, so the first
  // message is swallowed and only the second reaches OnCommand.
  frame.SendMessage(WM_COMMAND, MAKEWPARAM(101, 1));
  frame.SendMessage(WM_COMMAND, MAKEWPARAM(101, 0));
  EXPECT_EQ(Log(), std::vector<std::string>{"command 101"});
  // A window destroys the menu attached to it, and bar owns this one, so it is detached first to
  // avoid destroying it twice.
  frame.SetMenu(nullptr);
  frame.DestroyWindow();
}

}  // namespace
