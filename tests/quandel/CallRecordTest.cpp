// The call block's bytes, pinned on both sides: what the client writes for each
// call, and what the server makes of exactly those bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "kelmirshare/services/QuandelClient.h"
#include "quandel/CallServer.h"
#include "quandel/ReminderThread.h"
#include "tests/quandel/CallChannelTestSupport.h"

using namespace Quandel;
using kel::test::CaptureServer;
using kel::test::Hex;
using kel::test::ToHex;

namespace {

// One row serves both directions: ClientWritesTheGoldenBytes runs call and compares what it wrote
// with bytes, while ServerReadsTheGoldenBytes sends bytes and looks for the server text among the
// recorded effects. A change of layout is entered here once and is then checked on both sides.
struct GoldenCase {
  const char* name;
  void (*call)();
  const char* bytes;   // header and payload
  const char* server;  // what the server did with them
};

// Numbers are little-endian. In the first row 28000000 is a payload of 40 bytes and 03000000 the
// call code; then come operation 1, type 5, theme 7, item -1, argument 1, a zero word, eight bytes
// of value, priority 15 and a zero word. The add row fills the eight bytes with a double (60/1440
// = 0.0416...), the lock rows with the integers 1 to 3. The last row's payload begins with its
// text length in bytes: 4 for two UTF-16 characters.
const GoldenCase kGolden[] = {
    {"AGSyncTheme urgent", [] { AGSyncTheme(7, true); },
     "28000000 03000000 | 01000000 05000000 07000000 FFFFFFFF 01000000 00000000 0000000000000000 0F000000 00000000",
     "Exec 7 5 15 -1 1 0"},
    {"AGSyncTheme not urgent", [] { AGSyncTheme(7, false); },
     "28000000 03000000 | 01000000 05000000 07000000 FFFFFFFF 00000000 00000000 0000000000000000 0A000000 00000000",
     "Exec 7 5 10 -1 0 0"},
    {"AGAddTask with an interval in days", [] { AGAddTask(ttSyncOutl, -1, 60.0 / 1440, static_cast<TaskPriority>(5)); },
     "28000000 03000000 | 04000000 0A000000 FFFFFFFF 00000000 00000000 00000000 555555555555A53F 05000000 00000000",
     "Add -1 10 5 0 0 0.041666666666666664"},
    {"AGLockSyncTask lock", [] { AGLockSyncTask(7, true); },
     "28000000 03000000 | 02000000 05000000 07000000 00000000 00000000 00000000 0100000000000000 00000000 00000000",
     "Lock 7 5 1 0 0 0"},
    {"AGLockSyncTask unlock", [] { AGLockSyncTask(7, false); },
     "28000000 03000000 | 02000000 05000000 07000000 00000000 00000000 00000000 0200000000000000 00000000 00000000",
     "Lock 7 5 2 0 0 0"},
    {"AGRemoveLockSyncTask", [] { AGRemoveLockSyncTask(7); },
     "28000000 03000000 | 02000000 05000000 07000000 00000000 00000000 00000000 0300000000000000 00000000 00000000",
     "Lock 7 5 3 0 0 0"},
    {"AGIsThemeSyncNow also queued", [] { AGIsThemeSyncNow(7, true); },
     "28000000 03000000 | 03000000 05000000 07000000 FFFFFFFF 03000000 00000000 0000000000000000 00000000 00000000",
     "Exists 7 5 3 -1 0 0"},
    {"AGIsThemeSyncNow running only", [] { AGIsThemeSyncNow(7, false); },
     "28000000 03000000 | 03000000 05000000 07000000 FFFFFFFF 01000000 00000000 0000000000000000 00000000 00000000",
     "Exists 7 5 1 -1 0 0"},
    {"NotifyUpdate", [] { NotifyUpdate(7, 42); }, "0C000000 0A000000 | 03000000 07000000 2A000000",
     "Reminder article 7 42"},
    {"NotifyDelete", [] { NotifyDelete(7, 42); }, "0C000000 0A000000 | 02000000 07000000 2A000000",
     "Reminder remove 7 42"},
    {"ShowQelQmlFile string", [] { ShowQelQmlFile(CString(u"ab")); }, "08000000 0B000000 | 04000000 61006200",
     "Frame 1540 ab"},
};

// The call server is not started in a SetUp here, because the client tests put a CaptureServer in
// its place. Tests that need the real server call StartServer themselves.
class CallRecordTest : public kel::test::ManagerFrameTest {
 protected:
  // What the server did: task-manager calls, reminder requests, 1540 texts.
  std::vector<std::string> ServerDid() {
    // The three sources are joined by kind and not by time, so the result says nothing about the
    // order between a task call and a reminder request.
    std::vector<std::string> out;
    for (const auto& c : tasks.Calls()) out.push_back(kel::test::ToString(c));
    // A request of another kind than Remove is written as "article", the text the NotifyUpdate row
    // expects.
    for (const auto& r : ReminderThread::TakeRequests())
      out.push_back(std::string(r.kind == ReminderThread::Request::Remove ? "Reminder remove " : "Reminder article ") +
                    std::to_string(r.theme) + " " + std::to_string(r.item));
    for (const auto& m : kel::test::RecordingWindows::Get().Of(frame, 1540))
      out.push_back("Frame 1540 " + CString(m.text.c_str()).ToUtf8());
    return out;
  }
};

TEST_F(CallRecordTest, ClientWritesTheGoldenBytes) {
  for (const GoldenCase& c : kGolden) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> expected = Hex(c.bytes);
    std::vector<std::vector<BYTE>> blocks;
    {
      // The capture lives for one call, and its blocks are copied out before the scope ends. A
      // block left from an earlier row can therefore not be counted for this one.
      CaptureServer capture;
      c.call();
      blocks = capture.Blocks();
    }
    // This must be an ASSERT: the lines below index blocks[0], which does not exist if the call
    // wrote nothing.
    ASSERT_EQ(blocks.size(), 1u);
    // The block is longer than the call, with the tag and process id further back, so the
    // comparison stops at the length of the golden bytes.
    EXPECT_EQ(ToHex(blocks[0].data(), expected.size()), ToHex(expected.data(), expected.size()));
    // The request carries a tag and the caller's process id in the block's tail.
    EXPECT_NE(GetLongAt(&blocks[0][kTagOffset]), 0);
    EXPECT_EQ(GetLongAt(&blocks[0][kPidOffset]), static_cast<LONG>(getpid()));
  }
}

TEST_F(CallRecordTest, ServerReadsTheGoldenBytes) {
  StartServer();
  for (const GoldenCase& c : kGolden) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> bytes = Hex(c.bytes);
    // The header is decoded from the golden bytes and the payload starts 8 bytes in. The call is
    // thus built without the client wrappers, and the server is tested against the pinned bytes
    // even if a wrapper changes.
    CallInitParam init = DecodeHeader(bytes.data());
    bool ok = false;
    kel::test::RunPumping([&] { ok = MakeCall(init, bytes.data() + 8, static_cast<DWORD>(bytes.size() - 8)); });
    EXPECT_TRUE(ok);
    std::vector<std::string> did;
    // The answer can come before the worker has done the task, so the effects are polled. Each
    // poll appends to did, and the first one that finds something ends the wait; Contains then
    // tolerates further or repeated lines.
    kel::test::PumpUntil([&] {
      auto more = ServerDid();
      did.insert(did.end(), more.begin(), more.end());
      return !did.empty();
    }, 3000);
    EXPECT_THAT(did, ::testing::Contains(std::string(c.server)));
    // Without this, the next row's first poll would find this row's records and stop waiting
    // before the server had acted on the new bytes.
    tasks.Clear();
    kel::test::RecordingWindows::Get().Clear();
  }
}

TEST_F(CallRecordTest, AnswerToGetStateIsPinned) {
  StartServer();
  SetWorkingState(kwsOnline);
  EXPECT_EQ(GetState(), kwsOnline);
  std::vector<BYTE> block = BlockBytes();
  // The answer is written over the request: 4 bytes of payload, code 8 with 0x10000 added as the
  // mark of an answer, and the value 2 for kwsOnline.
  EXPECT_EQ(ToHex(block.data(), 12), "040000000800010002000000");
  SetWorkingState(kwsOffline);
  EXPECT_EQ(GetState(), kwsOffline);
  EXPECT_FALSE(StateIsWorkOnline());
}

// Every execute wrapper: operation, type, theme, item, argument, priority.
TEST_F(CallRecordTest, ExecuteWrappersUseTheirTypesAndPriorities) {
  struct Case {
    const char* name;
    void (*call)();
    std::vector<LONG> fields;  // operation, type, theme, item, argument, priority
  };
  // The expected priority is 15 for urgent calls and 10 for the other execute calls, while the
  // remove call leaves it 0. Wrappers that take just a theme send item 0 here, unlike AGSyncTheme,
  // which sends -1. Type 99 shows that a type is passed on unchecked.
  const Case cases[] = {
      {"AGSyncArticle urgent", [] { AGSyncArticle(7, 42, true); }, {1, 5, 7, 42, 1, 15}},
      {"AGSyncArticle", [] { AGSyncArticle(7, 42, false); }, {1, 5, 7, 42, 0, 10}},
      {"AGSyncThemeGetAll", [] { AGSyncThemeGetAll(7); }, {1, 25, 7, 0, 1, 10}},
      {"AGLocalSync", [] { AGLocalSync(7); }, {1, 16, 7, 0, 0, 10}},
      {"AGMarkDiscTopic", [] { AGMarkDiscTopic(7); }, {1, 12, 7, 0, 0, 10}},
      {"AGMarkBrokenLinks", [] { AGMarkBrokenLinks(7); }, {1, 13, 7, 0, 0, 10}},
      {"AGExportFolders", [] { AGExportFolders(7); }, {1, 3, 7, 0, 0, 10}},
      {"AGSyncOutl", [] { AGSyncOutl(7); }, {1, 10, 7, 0, 0, 10}},
      {"AGReleaseML", [] { AGReleaseML(7, 42); }, {1, 6, 7, 42, 0, 10}},
      {"AGFetchML", [] { AGFetchML(7, 42); }, {1, 7, 7, 42, 0, 10}},
      {"AGUpdateURL", [] { AGUpdateURL(7, 42); }, {1, 1, 7, 42, 0, 10}},
      {"AGRebuildZD", [] { AGRebuildZD(7, 42); }, {1, 4, 7, 42, 0, 10}},
      {"AGRestoreArticle", [] { AGRestoreArticle(7, 42); }, {1, 19, 7, 42, 0, 10}},
      {"AGExecTask with priority", [] { AGExecTask(ttSync, tpUrgent, 7, 42, 3); }, {1, 5, 7, 42, 3, 15}},
      {"AGExecTask", [] { AGExecTask(static_cast<TaskType>(99), 7, 42, 3); }, {1, 99, 7, 42, 3, 10}},
      {"AGRemoveTask", [] { AGRemoveTask(ttRebuildZD, 7, 42); }, {5, 4, 7, 42, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<BYTE>> blocks;
    {
      CaptureServer capture;
      c.call();
      blocks = capture.Blocks();
    }
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(DecodeHeader(blocks[0].data()).extrasize, 40);
    CallAutogroomInitParam r = DecodeAutogroom(&blocks[0][8]);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::vector<LONG>{r.operation, r.taskType, r.themeId, r.itemId, r.argument, r.priority}), c.fields);
  }
}

TEST_F(CallRecordTest, FindProblematicItemsMakesThreeCalls) {
  std::vector<std::vector<BYTE>> blocks;
  {
    CaptureServer capture;
    AGFindProblematicItems(7);
    blocks = capture.Blocks();
  }
  ASSERT_EQ(blocks.size(), 3u);
  std::vector<LONG> types;
  for (auto& b : blocks) types.push_back(DecodeAutogroom(&b[8]).taskType);
  EXPECT_EQ(types, (std::vector<LONG>{22, 23, 24}));
  // The three calls follow each other quickly from one process, so the process id cannot tell them
  // apart; the tag has to change from call to call.
  EXPECT_NE(GetLongAt(&blocks[0][kTagOffset]), GetLongAt(&blocks[1][kTagOffset]));
}

TEST_F(CallRecordTest, LongAndEmptyCallsCarryTheirCodes) {
  HWND wnd = kel::test::RecordingWindows::Get().Create(u"QEL_MainFrame");
  struct Case {
    const char* name;
    // These calls need std::function instead of a plain function pointer, because two of the
    // lambdas capture the window.
    std::function<void()> call;
    std::vector<LONG> words;  // extrasize, code[, value]
  };
  const Case cases[] = {
      {"RegKelmirWnd", [wnd] { RegKelmirWnd(wnd); }, {4, 1, WndToLong(wnd)}},
      {"UnRegKelmirWnd", [wnd] { UnRegKelmirWnd(wnd); }, {4, 2, WndToLong(wnd)}},
      {"Show", [] { Show(); }, {0, 4}},
      {"ShowOnlineSupport", [] { ShowOnlineSupport(); }, {0, 5}},
      {"ShowSyncNeeded", [] { ShowSyncNeeded(); }, {0, 6}},
      {"GetState", [] { GetState(); }, {0, 8}},
      {"StateSetOnline", [] { StateSetOnline(true); }, {4, 9, 2}},
      {"StateSetOffline", [] { StateSetOnline(false); }, {4, 9, 1}},
      {"NotifyRead", [] { NotifyRead(7); }, {12, 10, 1, 7, 0}},
      {"NotifySyncNeedState", [] { NotifySyncNeedState(7); }, {12, 10, 4, 7, 0}},
      {"NotifyThemeUsed", [] { NotifyThemeUsed(7); }, {12, 10, 5, 7, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<BYTE>> blocks;
    {
      CaptureServer capture;
      c.call();
      blocks = capture.Blocks();
    }
    ASSERT_EQ(blocks.size(), 1u);
    std::vector<LONG> words;
    // Word i lies at byte 4 * i, so words 0 and 1 are the header and the payload starts at word 2.
    // NotifyRead gives 12, 10, then kind 1, theme 7 and item 0.
    for (size_t i = 0; i < c.words.size(); ++i) words.push_back(GetLongAt(&blocks[0][4 * i]));
    EXPECT_EQ(words, c.words);
  }
  DestroyWindow(wnd);
}

// A manager that answers by the event only gives no answer value.
TEST_F(CallRecordTest, AnAnswerWithoutValueReadsAsZero) {
  CaptureServer capture;
  // The three wrappers turn the missing value into "no state", "not online" and "no such task", so
  // a caller cannot tell this from a real answer of that kind.
  EXPECT_EQ(GetState(), kwsNone);
  EXPECT_FALSE(StateIsWorkOnline());
  EXPECT_FALSE(AGIsExistTask(ietAny, ttSync, 7, -1));
}

TEST_F(CallRecordTest, StringsUpTo1279CharactersPass) {
  std::vector<std::vector<BYTE>> blocks;
  {
    CaptureServer capture;
    ShowQelQmlFile(CString(std::u16string(1279, u'x').c_str()));
    ShowQelQmlFile(CString(std::u16string(1280, u'y').c_str()));  // refused before anything is written
    blocks = capture.Blocks();
  }
  // One block for two calls shows that the longer text wrote nothing. The text that passed has
  // 1279 * 2 = 2558 bytes, plus 4 for its length word; its last character starts at byte 1278 * 2
  // = 2556 of the text, which itself starts at byte 12.
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(GetLongAt(&blocks[0][0]), 2558 + 4);
  EXPECT_EQ(GetLongAt(&blocks[0][8]), 2558);
  EXPECT_EQ(blocks[0][12 + 2556], 'x');
}

}  // namespace
