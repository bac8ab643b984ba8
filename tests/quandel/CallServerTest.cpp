// The manager's call server within one process: dispatch by code, answers, bad
// input, failing handlers, the worker's order and stop, the client window list, the
// working state and the view-init document.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "kelmirshare/services/QuandelClient.h"
#include "quandel/CallServer.h"
#include "quandel/ClientWindowList.h"
#include "quandel/ManagerFrame.h"
#include "quandel/ReminderThread.h"
#include "tests/quandel/CallChannelTestSupport.h"

using namespace Quandel;
using kel::test::Received;
using kel::test::RecordingWindows;
using kel::test::RunPumping;
using kel::test::TaskCall;

namespace {

// Client and server run in one process here: the wrappers from QuandelClient.h make real calls,
// and the effects are read from the recorded task calls, window messages and reminder requests.
// Work handed to the worker may finish after the call returns, so tests wait for it with the
// helpers below.
class CallServerTest : public kel::test::ManagerFrameTest {
 protected:
  void SetUp() override {
    ManagerFrameTest::SetUp();
    StartServer();
  }

  // Waits (pumping) until the frame has received n messages of this number.
  std::vector<Received> FrameGot(UINT msg, size_t n = 1) {
    // When the wait runs out, the messages that did arrive are returned and nothing fails here, so
    // callers check the size themselves.
    kel::test::PumpUntil([&] { return RecordingWindows::Get().Of(frame, msg).size() >= n; }, 3000);
    return RecordingWindows::Get().Of(frame, msg);
  }

  // n counts the recorded calls from the start of the test and not just the new ones: after three
  // earlier calls, waiting for three more means TasksAfter(6).
  std::vector<TaskCall> TasksAfter(size_t n) {
    kel::test::PumpUntil([&] { return tasks.Calls().size() >= n; }, 3000);
    return tasks.Calls();
  }

  // A call with the header as given and raw payload, answered value in *answer.
  bool Raw(LONG extrasize, LONG code, const std::vector<BYTE>& payload, LONG* answer = nullptr) {
    // Header and payload are given separately, so they may contradict each other, which the
    // wrappers would not let a test do. The result says whether the call was answered, not whether
    // the server accepted it.
    bool ok = false;
    RunPumping([&] { ok = MakeCall({extrasize, code}, payload.data(), static_cast<DWORD>(payload.size()), answer); });
    return ok;
  }
};

TEST_F(CallServerTest, LockAndExistsRunAtOnceTheRestOnTheWorkerInCallOrder) {
  AGLockSyncTask(7, true);
  // Done on the server thread before the answer: recorded when the call returns.
  ASSERT_EQ(tasks.Calls().size(), 1u);
  EXPECT_EQ(kel::test::ToString(tasks.Calls()[0]), "Lock 7 5 1 0 0 0");
  EXPECT_TRUE(AGIsExistTask(ietAny, ttSync, 7, -1));    // odd theme: exists
  EXPECT_FALSE(AGIsExistTask(ietAny, ttSync, 8, -1));   // even: does not
  // The two exists queries are recorded like the lock, so the worker's calls start at index 3
  // below.
  EXPECT_EQ(tasks.Calls().size(), 3u);
  AGSyncTheme(21, true);
  AGAddTask(ttSyncOutl, 22, 0.5, tpNormal);
  AGRemoveTask(ttRebuildZD, 23, 42);
  // Three different operations are queued one after another, so an order kept merely within one
  // kind of operation would not be enough to pass.
  auto calls = TasksAfter(6);
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(kel::test::ToString(calls[3]), "Exec 21 5 15 -1 1 0");
  EXPECT_EQ(kel::test::ToString(calls[4]), "Add 22 10 10 0 0 0.5");
  EXPECT_EQ(kel::test::ToString(calls[5]), "Remove 23 4 0 42 0 0");
}

TEST_F(CallServerTest, QuickNoticesArriveInOrder) {
  NotifyUpdate(7, 1);
  NotifyDelete(7, 2);
  NotifyUpdate(7, 3);
  NotifyRead(9);
  NotifySyncNeedState(10);
  NotifyThemeUsed(11);
  // 1528 belongs to the last notice. If the order is kept, its arrival means that the earlier
  // messages are there too.
  kel::test::PumpUntil([&] { return RecordingWindows::Get().Of(frame, 1528).size() == 1; }, 3000);
  std::vector<std::string> seen;
  // Each message becomes "number wParam lParam". A wParam of -1 is printed as -1 and not as a huge
  // unsigned number, and 2337 shows its hint fields in place of lParam.
  for (const Received& r : RecordingWindows::Get().Take())
    if (r.hwnd == frame)
      seen.push_back(std::to_string(r.msg) + " " + std::to_string(r.wParam == static_cast<WPARAM>(-1) ? -1L
                                                                     : static_cast<long>(r.wParam)) +
                     " " + (r.msg == 2337 ? std::to_string(r.hintAction) + "/" + std::to_string(r.hintId) + "/" +
                                                std::to_string(r.hintEntity)
                                          : std::to_string(r.lParam)));
  EXPECT_EQ(seen, (std::vector<std::string>{"1527 7 1", "1526 7 2", "1527 7 3", "2337 -1 3/9/9", "1535 10 0",
                                            "1528 11 0"}));
  // Of the six notices, just the updates and the delete also reach the reminder thread, in the
  // same order as the frame messages.
  EXPECT_EQ(ReminderThread::TakeRequests(),
            (std::vector<ReminderThread::Request>{{ReminderThread::Request::Article, 7, 1},
                                                  {ReminderThread::Request::Remove, 7, 2},
                                                  {ReminderThread::Request::Article, 7, 3}}));
}

TEST_F(CallServerTest, FrameCodesPostTheirCommands) {
  ShowOnlineSupport();
  ShowSyncNeeded();
  auto commands = FrameGot(WM_COMMAND, 2);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].wParam, 34265u);
  EXPECT_EQ(commands[0].lParam, 0);
  EXPECT_EQ(commands[1].wParam, 34323u);
  EXPECT_EQ(commands[1].lParam, 1);
  LONG none = 0;
  // The four bytes are the little-endian theme 42, which arrives as lParam of message 2352.
  EXPECT_TRUE(Raw(4, ccShowTheme, {0x2A, 0, 0, 0}, &none));  // as ShowTheme sends it
  auto open = FrameGot(2352);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].wParam, 0u);
  EXPECT_EQ(open[0].lParam, 42);
  EXPECT_EQ(none, 0);
}

TEST_F(CallServerTest, ShowAnswersTheFrameAndShowsIt) {
  ASSERT_FALSE(IsManagerFrameVisible());
  // The frame is hidden again at the end of each round, so the second code has to show it anew.
  for (LONG code : {LONG{4}, LONG{0x10004}}) {  // an answer code written back is taken as 4
    LONG answer = 0;
    EXPECT_TRUE(Raw(0, code, {}, &answer));
    EXPECT_EQ(answer, WndToLong(frame));
    EXPECT_TRUE(IsManagerFrameVisible());
    ShowManagerFrame(false);
  }
}

TEST_F(CallServerTest, SavedQueryFileGoesToTheFrame) {
  RunPumping([] { ShowQelQmlFile(CString(u"/q/a.qelqml")); });
  auto got = RecordingWindows::Get().Of(frame, 1540);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, u"/q/a.qelqml");
  EXPECT_TRUE(IsManagerFrameVisible());
  std::vector<BYTE> block = BlockBytes();
  // Code 11 comes back with the answer mark 0x10000 added, followed by the frame's handle as the
  // value.
  EXPECT_EQ(GetLongAt(&block[4]), 0x1000B);
  EXPECT_EQ(GetLongAt(&block[8]), WndToLong(frame));
  // A NUL cuts the text.
  RecordingWindows::Get().Clear();
  // The explicit length of 5 keeps the NUL and the characters after it in the CString, so the text
  // is sent whole and the cut at "ab" happens on the way to the frame.
  const char16_t withNul[] = {u'a', u'b', 0, u'c', u'd'};
  RunPumping([&] { ShowQelQmlFile(CString(withNul, 5)); });
  got = RecordingWindows::Get().Of(frame, 1540);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, u"ab");
  // 1279 characters pass, 1280 are refused.
  RecordingWindows::Get().Clear();
  RunPumping([] { ShowQelQmlFile(CString(std::u16string(1279, u'x').c_str())); });
  RunPumping([] { ShowQelQmlFile(CString(std::u16string(1280, u'y').c_str())); });
  got = RecordingWindows::Get().Of(frame, 1540);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, std::u16string(1279, u'x'));
}

TEST_F(CallServerTest, UnknownCodesAreAnsweredByTheEventOnly) {
  // 0x2000C has 12 in its low half, so it stays unknown even when the high bits are dropped, as
  // they are for 0x10004 in the Show test.
  for (LONG code : {LONG{0}, LONG{12}, LONG{0xFFF}, LONG{0x2000C}}) {
    SCOPED_TRACE(code);
    // Starting from -1 makes the check meaningful: MakeCall has to write the 0 itself.
    LONG answer = -1;
    EXPECT_TRUE(Raw(0, code, {}, &answer));
    EXPECT_EQ(answer, 0);
  }
  EXPECT_TRUE(tasks.Calls().empty());
  EXPECT_TRUE(RecordingWindows::Get().Take().empty());
}

TEST_F(CallServerTest, BadPayloadsAreDroppedAndAnswered) {
  struct Case {
    const char* name;
    LONG extrasize, code;
    std::vector<BYTE> payload;
  };
  // The record has the right size and a valid operation, so the cases made from it are refused for
  // their length alone. 39 and 41 bytes both fail, which means the size must match exactly.
  std::vector<BYTE> record(40, 0);
  record[0] = 3;  // exists
  // The length word 0x0A00 is 2560 and agrees with the 2564 bytes of payload. It is refused for
  // being two bytes above the longest text that passes, 2558 bytes.
  std::vector<BYTE> longString = {0x00, 0x0A, 0, 0};  // 2560 bytes
  longString.resize(2564, 'x');
  const Case cases[] = {
      {"record one byte short", 39, ccAutogroom, std::vector<BYTE>(record.begin(), record.end() - 1)},
      {"record one byte long", 41, ccAutogroom, [&] { auto r = record; r.push_back(0); return r; }()},
      {"long of eight bytes", 8, ccRegWnd, std::vector<BYTE>(8, 1)},
      {"notice of four bytes", 4, ccNotifyChanged, {3, 0, 0, 0}},
      {"string without length", 2, ccShowQelQmlFile, {0, 0}},
      {"string of 2560 bytes", 2564, ccShowQelQmlFile, longString},
      {"string longer than its payload", 8, ccShowQelQmlFile, {0x10, 0, 0, 0, 'a', 0, 'b', 0}},
      {"long with an extrasize beyond the block", 0x7FFFFFFF, ccSetState, {1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LONG answer = -1;
    // A dropped call still counts as answered, so the client goes on at once and does not sit out
    // its wait.
    EXPECT_TRUE(Raw(c.extrasize, c.code, c.payload, &answer));
    EXPECT_EQ(answer, 0);
  }
  EXPECT_TRUE(tasks.Calls().empty());
  EXPECT_TRUE(RecordingWindows::Get().Of(frame, 1540).empty());
  // The server still serves.
  SetWorkingState(kwsOnline);
  EXPECT_EQ(GetState(), kwsOnline);
}

TEST_F(CallServerTest, AFailingHandlerDoesNotEndTheServer) {
  // Theme 13 makes the task manager throw: on the server thread (exists) and on
  // the worker (execute).
  EXPECT_FALSE(AGIsExistTask(ietAny, ttSync, 13, -1));
  AGSyncTheme(13, true);
  AGSyncTheme(15, true);
  // The task manager records a call before it throws, so the failed exists and the failed execute
  // count as the first two and theme 15 is the third.
  auto calls = TasksAfter(3);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(kel::test::ToString(calls[2]), "Exec 15 5 15 -1 1 0");
  EXPECT_TRUE(AGIsExistTask(ietAny, ttSync, 15, -1));
}

TEST_F(CallServerTest, StopEndsAfterTheCurrentWorkerItem) {
  AGSyncTheme(100, true);  // blocks the worker until released
  AGSyncTheme(101, true);
  AGSyncTheme(102, true);
  // The worker must already be inside item 100. If the stop came earlier, that item could be
  // dropped as well and no call would be recorded.
  ASSERT_TRUE(kel::test::PumpUntil([&] { return tasks.blocked.load() == 1; }, 3000));
  // StopCallServer waits for the running item, so the release has to come from another thread
  // while this one is inside the stop. Releasing before the stop could let item 101 start.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tasks.Release();
  });
  StopCallServer();
  // Tells the fixture that the server is already stopped.
  serverRunning = false;
  release.join();
  auto calls = tasks.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a, 100);
  // After the stop no call is answered.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(GetState(), kwsNone);
  // With nobody to answer, the client gives up after about three seconds and reports kwsNone.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
  // A new start serves again, without the items dropped at the stop.
  StartServer();
  SetWorkingState(kwsOffline);
  EXPECT_EQ(GetState(), kwsOffline);
  // Still just theme 100: items 101 and 102 were not carried over into the new run.
  EXPECT_EQ(tasks.Calls().size(), 1u);
}

TEST_F(CallServerTest, SetStatePostsToTheFrameAndEveryListedClient) {
  HWND client = RecordingWindows::Get().Create(u"QEL_MainFrame");
  RegKelmirWnd(client);
  RegKelmirWnd(client);
  // The list is changed after the call returns, so the test waits until the client is listed
  // before it changes the state.
  kel::test::PumpUntil([&] { return GetClientWindowList().GetWindows().size() >= 1; }, 3000);
  StateSetOnline(false);
  FrameGot(2370);
  kel::test::PumpUntil([&] { return RecordingWindows::Get().Of(client, 2370).size() == 1; }, 3000);
  // Exactly one message each: the double registration must not double the post.
  EXPECT_EQ(RecordingWindows::Get().Of(frame, 2370).size(), 1u);
  EXPECT_EQ(RecordingWindows::Get().Of(client, 2370).size(), 1u);
  EXPECT_EQ(GetWorkingState(), kwsOffline);
  // Registered twice, listed once; unregistering removes it, an unlisted one is nothing.
  auto listed = GetClientWindowList().GetWindows();
  EXPECT_EQ(std::count(listed.begin(), listed.end(), client), 1);
  UnRegKelmirWnd(client);
  UnRegKelmirWnd(client);
  kel::test::PumpUntil([&] { return GetClientWindowList().GetWindows().empty(); }, 3000);
  EXPECT_TRUE(GetClientWindowList().GetWindows().empty());
  DestroyWindow(client);
}

TEST(WorkingStateTest, ToggleTwiceRestoresAndBitOneMeansOnline) {
  SetWorkingState(kwsOnline);
  ToggleWorkOnline();
  EXPECT_EQ(GetWorkingState(), kwsOffline);
  EXPECT_FALSE(IsWorkingOnline());
  ToggleWorkOnline();
  EXPECT_EQ(GetWorkingState(), kwsOnline);
  // 3 has both the offline bit 1 and the online bit 2 set, and the online bit decides.
  SetWorkingState(3);
  EXPECT_TRUE(IsWorkingOnline());
  SetWorkingState(kwsOffline);
  ToggleWorkOnline();
  ToggleWorkOnline();
  EXPECT_EQ(GetWorkingState(), kwsOffline);
}

TEST(ClientWindowListTest, AClientFrameThatExistedBeforeIsToldWithoutRegistering) {
  HWND early = RecordingWindows::Get().Create(u"QEL_MainFrame");
  // The window is created before the list, which finds it by itself. The exact comparison below
  // holds as long as no other QEL_MainFrame window is left over, which is why tests destroy
  // theirs.
  ClientWindowList list;
  EXPECT_EQ(list.GetWindows(), std::vector<HWND>{early});
  list.SendToAll(2342, 5, 7);
  list.PostToAll(2370, 0, 0);
  kel::test::PumpUntil([&] { return RecordingWindows::Get().Of(early, 2370).size() == 1; }, 3000);
  auto sent = RecordingWindows::Get().Of(early, 2342);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].wParam, 5u);
  EXPECT_EQ(sent[0].lParam, 7);
  EXPECT_EQ(RecordingWindows::Get().Of(early, 2370).size(), 1u);
  DestroyWindow(early);
  RecordingWindows::Get().Clear();
}

TEST(ClientWindowListTest, SendToAllDropsADeadWindowAndKeepsAHungOne) {
  ClientWindowList list;
  // The list starts with the client windows it finds, so they are removed to leave just the three
  // added below.
  for (HWND w : list.GetWindows()) list.Remove(w);
  HWND dead = RecordingWindows::Get().Create(u"QEL_MainFrame");
  HWND live = RecordingWindows::Get().Create(u"QEL_MainFrame");
  // A window whose thread does not answer for a second.
  std::atomic<HWND> hung{nullptr};
  std::atomic<bool> quit{false};
  // A window belongs to the thread that created it. This thread sleeps and handles no messages, so
  // a message sent to its window gets no reply; it also has to destroy the window itself.
  std::thread owner([&] {
    hung = RecordingWindows::Get().Create(u"QEL_MainFrame");
    while (!quit) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    DestroyWindow(hung);
  });
  while (!hung) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  list.Add(dead);
  list.Add(hung);
  list.Add(live);
  // Destroyed after being added, so the list holds a handle that is no longer valid. Dead and hung
  // windows both stand before the live one, which must still be reached.
  DestroyWindow(dead);
  auto start = std::chrono::steady_clock::now();
  list.SendToAll(2342, 1, 2);
  auto took = std::chrono::steady_clock::now() - start;
  // The send waits about half a second for the hung window and then moves on. The upper bound
  // shows that the wait is limited.
  EXPECT_GE(took, std::chrono::milliseconds(450));
  EXPECT_LT(took, std::chrono::milliseconds(3000));
  EXPECT_EQ(list.GetWindows(), (std::vector<HWND>{hung.load(), live}));
  EXPECT_EQ(RecordingWindows::Get().Of(live, 2342).size(), 1u);
  // The owner's loop ends on this flag; without it the join would never return.
  quit = true;
  owner.join();
  DestroyWindow(live);
  RecordingWindows::Get().Clear();
}

// The frame without the call server: SendViewInitToClient talks to the windows directly.
class ViewInitTest : public kel::test::ManagerFrameTest {};

TEST_F(ViewInitTest, DocumentGoesByCopyDataWithoutTerminator) {
  HWND client = RecordingWindows::Get().Create(u"QEL_MainFrame");
  // This is what the frame answers to message 2352, which asks it to open a theme: the handle of
  // the client window that will get the document.
  RecordingWindows::Get().openThemeAnswer = WndToLong(client);
  const std::u16string doc = u"<KelmirViewInit theme=\"7\">\u00e9</KelmirViewInit>";
  EXPECT_EQ(SendViewInitToClient(7, CString(doc.c_str())), client);
  auto open = RecordingWindows::Get().Of(frame, 2352);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].lParam, 7);
  auto data = RecordingWindows::Get().Of(client, WM_COPYDATA);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].dataCode, 13u);
  // Two bytes per character and none for a terminator, so the receiver has to take the length from
  // the message.
  EXPECT_EQ(data[0].dataBytes, doc.size() * 2);
  EXPECT_EQ(data[0].text, doc);
  EXPECT_EQ(data[0].wParam, reinterpret_cast<WPARAM>(frame));
  // An empty document opens the client and sends nothing.
  RecordingWindows::Get().Clear();
  EXPECT_EQ(SendViewInitToClient(7, CString()), client);
  EXPECT_EQ(RecordingWindows::Get().Of(frame, 2352).size(), 1u);
  EXPECT_TRUE(RecordingWindows::Get().Of(client, WM_COPYDATA).empty());
  // No client: nothing sent, null.
  RecordingWindows::Get().openThemeAnswer = 0;
  // The frame's answer 0 means that no client window could be had, and the function returns null
  // before sending.
  EXPECT_EQ(SendViewInitToClient(8, CString(u"<x/>")), nullptr);
  EXPECT_TRUE(RecordingWindows::Get().Of(client, WM_COPYDATA).empty());
  DestroyWindow(client);
}

}  // namespace
