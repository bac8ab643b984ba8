// Windows and messages between real processes of the user: the directory of
// top-level windows, sending and posting, WM_COPYDATA, the accept lists, hung
// windows, dead processes and another user's process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/paths/Folders.h"
#include "platform/text/Codec.h"
#include "platform/win/RemoteDelivery.h"
#include "tests/platform/KernelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using kel::test::ChildProcess;
using Clock = std::chrono::steady_clock;

const char16_t* const kFrameClass = u"KelRemoteFrame";
constexpr UINT kAsk = 2361;        // answers the frame's number
constexpr UINT kNotice = 2342;     // listed, numeric
// The cross-process echo works only if the sender is still answering messages while it is blocked
// in its own send: the frame sends kEchoBack to it before kEcho returns.
constexpr UINT kEcho = WM_USER + 9;    // the frame asks the sender's window back before it answers
constexpr UINT kEchoBack = WM_USER + 10;
constexpr UINT kMarker = WM_USER + 77;  // listed: ends a batch
// Size limit in bytes for WM_COPYDATA to the frame class. A block of exactly 1024 bytes passes,
// one of 1025 is refused.
constexpr DWORD kCopyCap = 1024;

long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Handles are compared and passed on as 32-bit numbers: the directory test reads the top byte as
// the slot, and the raw-post role gets the decimal form as its argument.
uint32_t V(HWND h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); }

// An entry with a second value admits the message only with that value: WM_COMMAND only for
// command 33005, WM_COPYDATA only for code 13. Both the frame process and the other-user test,
// which owns a frame window itself, install this list.
void AcceptFrameMessages() {
  kel::win::SetRemoteAcceptList(kFrameClass,
                                {{kAsk}, {kNotice}, {kEcho}, {kEchoBack}, {kMarker}, {WM_CLOSE}, {WM_COMMAND, 33005},
                                 {WM_COPYDATA, 13}, {WM_USER + 5}},
                                kCopyCap);
}

// ---------------------------------------------------------------------------
// The frame process: a top-level window that logs what reaches it.

std::string g_log;  // the frame's log file
// The answer to kAsk. FrameRole takes it from its argument, so a test can tell that the reply came
// from the frame it started.
long g_number = 0;

// Opening, appending and closing for each line leaves nothing in a buffer, so the test process can
// read a line as soon as this returns. A log that can't be opened drops the line silently.
void RwAppend(const std::string& line) {
  int fd = open(g_log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string l = line + "\n";
  // One write call for text and newline together, because the tests search for whole lines ending
  // in "\n".
  ssize_t n = write(fd, l.data(), l.size());
  (void)n;
  close(fd);
}

// Logging comes before the switch, so a message counts as arrived whatever its handler then does.
// Only the messages the tests look for are logged; the window-creation traffic stays out. wParam
// is written as a signed number, so an all-ones value reads "-1", the form the accept-list test
// builds for its search.
LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg >= WM_USER || msg == WM_CLOSE || msg == WM_COMMAND || msg == WM_COPYDATA || msg == WM_SETTEXT)
    RwAppend("msg " + std::to_string(msg) + " " + std::to_string(static_cast<long long>(wParam)));
  switch (msg) {
    case kAsk: return g_number;
    // Nested send: wParam carries the asker's window, and its answer plus one becomes the answer
    // to kEcho. LocalProc returns 41, so the asker sees 42; -1 means the inner send failed or ran
    // past 5 s.
    case kEcho: {
      DWORD_PTR r = 0;
      if (!SendMessageTimeoutW(reinterpret_cast<HWND>(wParam), kEchoBack, 0, 0, SMTO_NORMAL, 5000, &r)) return -1;
      return static_cast<LRESULT>(r) + 1;
    }
    // The file is written before the answer goes out, so the sender may read it as soon as its
    // send returns. Adding 1000 keeps an empty block (answer 1000) apart from a refused send
    // (answer 0).
    case WM_COPYDATA: {
      auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      std::string bytes(static_cast<const char*>(cds->lpData), cds->cbData);
      kel::test::WriteFile(g_log + ".data", bytes);
      return static_cast<LRESULT>(cds->cbData) + 1000;
    }
    // Destroying the window does not end the message loop by itself; the quit message makes
    // GetMessageW return 0, and FrameRole then ends with exit code 0.
    case WM_CLOSE:
      DestroyWindow(hwnd);
      PostQuitMessage(0);
      return 0;
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

void RegisterFrameClass() {
  // The static initialiser runs the registration once per process, however often the function is
  // called.
  static const bool once = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = kFrameClass;
    return RegisterClassExW(&wc) != 0;
  }();
  (void)once;
}

// arg: "<log>|<number>|pump" or "...|hang" (stops looking into its queue once shown).
int FrameRole(const std::string& arg) {
  // The first and the last bar delimit the number: for "/t/log|7|hang" they sit at 6 and 8, and
  // substr(7, 1) gives "7". The log path must therefore contain no bar.
  size_t a = arg.find('|'), b = arg.rfind('|');
  g_log = arg.substr(0, a);
  g_number = std::stol(arg.substr(a + 1, b - a - 1));
  bool hang = arg.substr(b + 1) == "hang";
  // The "log " prefix separates the delivery layer's own lines from FrameProc's "msg " lines in
  // the same file. The accept-list test looks for both.
  kel::win::SetRemoteDeliveryLog([](const char* line) { RwAppend(std::string("log ") + line); });
  kel::win::SetForegroundHandler([](HWND) { RwAppend("foreground"); });
  // The list has to be in place before the window exists, since the test starts sending as soon as
  // it finds the window.
  AcceptFrameMessages();
  RegisterFrameClass();
  // A message-only window is no top-level window: nobody finds it.
  CreateWindowExW(0, kFrameClass, u"hidden", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  // StartFrame builds the same title from the same number to find this window; the two must change
  // together.
  std::u16string title = u"Remote Frame " + kel::Utf8ToUtf16(std::to_string(g_number));
  HWND hwnd = CreateWindowExW(0, kFrameClass, title.c_str(), 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd) return 10;
  // The window stays listed while its thread never looks into its queue, which is what the timeout
  // test needs. The sleep outlasts that test's waits of about 6 s.
  if (hang) {
    Sleep(60000);
    return 0;
  }
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return 0;
}
// StartFrame passes this name to ChildProcess to choose the role.
KEL_CHILD_ROLE("remote-frame", FrameRole);

// arg: "<socket>|<hwnd>|<uid>": as that user, writes a post request straight to the
// socket. 0: the connection was closed without an answer, 1: answered, 2: no
// connection, 3: the user could not be taken.
int RawPostRole(const std::string& arg) {
  // Same splitting as in FrameRole: the handle lies between the first and the last bar, the user
  // id after the last.
  size_t a = arg.find('|'), b = arg.rfind('|');
  std::string path = arg.substr(0, a);
  uint32_t hwnd = static_cast<uint32_t>(std::stoul(arg.substr(a + 1, b - a - 1)));
  uid_t uid = static_cast<uid_t>(std::stoul(arg.substr(b + 1)));
  // The group goes first: once setuid has given up root, setgid would no longer be allowed. If the
  // user is already the wanted one, nothing changes, so the comparison run needs no switch.
  if (uid != geteuid() && (setgid(uid) != 0 || setuid(uid) != 0)) return 3;
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The zeroed structure and the size less one keep the path terminated.
  strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 2;
  // The request is built by hand and not through PostMessageW, so the receiver's own checks are
  // what decide its fate.
  kel::win::Request r;
  r.kind = kel::win::kPost;
  r.hwnd = hwnd;
  r.msg = WM_USER + 5;
  r.wParam = 11;
  unsigned char head[kel::win::kRequestSize];
  kel::win::EncodeRequest(r, head);
  // MSG_NOSIGNAL turns a connection the receiver has already closed into an error return;
  // otherwise SIGPIPE would kill this process before it could report 0.
  if (send(fd, head, sizeof head, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof head)) return 0;
  unsigned char reply[kel::win::kReplySize];
  // MSG_WAITALL blocks until a whole reply is there or the peer closes. A closed connection yields
  // fewer bytes and so the result 0.
  return recv(fd, reply, sizeof reply, MSG_WAITALL) == static_cast<ssize_t>(sizeof reply) ? 1 : 0;
}
KEL_CHILD_ROLE("raw-post", RawPostRole);

// ---------------------------------------------------------------------------
// The test side.

HWND WaitForWindow(LPCWSTR cls, LPCWSTR title, HWND not_ = nullptr, unsigned ms = 15000) {
  // Polls the directory until a match appears or the time is up, then gives nullptr. Passing the
  // last match back to FindWindowExW continues behind it, so a window equal to not_ is stepped
  // over and not taken for the answer.
  auto start = Clock::now();
  while (MsSince(start) < ms) {
    for (HWND h = FindWindowExW(nullptr, nullptr, cls, title); h; h = FindWindowExW(nullptr, h, cls, title))
      if (h != not_) return h;
    Sleep(10);
  }
  return nullptr;
}

// Needed wherever the other process acts in its own time, as after a post: the file is read again
// every 10 ms until the text is in it.
bool WaitForText(const std::string& path, const std::string& needle, unsigned ms = 10000) {
  auto start = Clock::now();
  while (MsSince(start) < ms) {
    if (kel::test::ReadFile(path).find(needle) != std::string::npos) return true;
    Sleep(10);
  }
  return false;
}

// Holds what one test shares with its frame processes: a log path in a fresh directory, so no
// earlier test's lines are found, and the child objects. The children are kept by pointer, so the
// address StartFrame hands out stays valid when the vector grows.
class RemoteWindows : public ::testing::Test {
 protected:
  void SetUp() override { m_log = kel::test::NewTempDir("frame") + "/log"; }
  // Starts a frame process and waits for its window.
  HWND StartFrame(ChildProcess** child, long number, const char* mode = "pump") {
    // The child is stored before the wait, so the caller gets its pointer even when no window
    // shows up within 15 s and the returned handle is null.
    m_children.push_back(std::make_unique<ChildProcess>(
        "remote-frame", m_log + "|" + std::to_string(number) + "|" + mode));
    *child = m_children.back().get();
    std::u16string title = u"Remote Frame " + kel::Utf8ToUtf16(std::to_string(number));
    return WaitForWindow(kFrameClass, title.c_str());
  }
  std::string Log() { return kel::test::ReadFile(m_log); }

  std::string m_log;
  std::vector<std::unique_ptr<ChildProcess>> m_children;
};

std::vector<HWND> AllWindows() {
  std::vector<HWND> all;
  // The callback can't capture, so the vector travels as the LPARAM. Returning TRUE keeps the
  // enumeration going; the order of the result is the order of the directory.
  EnumWindows(
      [](HWND h, LPARAM p) {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

LRESULT CALLBACK LocalProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // FrameProc adds one to this, which gives the 42 the sending test expects.
  if (msg == kEchoBack) return 41;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND MakeLocalWindow(const char16_t* cls) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = LocalProc;
  wc.lpszClassName = cls;
  // The result is ignored on purpose: when two tests of one process use the same class name, the
  // second registration fails and the class of the first one serves.
  RegisterClassExW(&wc);
  return CreateWindowExW(0, cls, u"local", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(RemoteWindows, ATopLevelWindowOfAnotherProcessIsFoundDescribedAndBroughtForward) {
  kel::test::Watchdog dog("directory", 60);
  ChildProcess* child;
  HWND frame = StartFrame(&child, 7);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(IsWindow(frame));
  EXPECT_EQ(FindWindowW(kFrameClass, nullptr), frame);
  EXPECT_EQ(FindWindowW(nullptr, u"remote frame 7"), frame);  // titles compare without case
  EXPECT_EQ(FindWindowW(kFrameClass, u"Remote Frame 8"), nullptr);
  EXPECT_EQ(FindWindowExW(nullptr, frame, kFrameClass, nullptr), nullptr);  // the message-only one is not listed
  char16_t cls[64];
  // The count leaves out the terminator: "KelRemoteFrame" has 14 characters.
  ASSERT_EQ(GetClassNameW(frame, cls, 64), 14);
  EXPECT_EQ(std::u16string(cls), kFrameClass);
  DWORD pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(frame, &pid), 0u);
  EXPECT_EQ(pid, static_cast<DWORD>(child->Pid()));

  // A window of this process is another process's slot, and comes first: it is newer.
  HWND local = MakeLocalWindow(u"KelRemoteLocal");
  ASSERT_NE(local, nullptr);
  EXPECT_NE(V(local) >> 24, V(frame) >> 24);
  std::vector<HWND> all = AllWindows();
  // A handle that is not in the list gets the position all.size(), so the two ASSERT_LT lines
  // below are the check that both windows are listed.
  auto pos = [&](HWND h) { return std::find(all.begin(), all.end(), h) - all.begin(); };
  ASSERT_LT(pos(local), static_cast<long>(all.size()));
  ASSERT_LT(pos(frame), static_cast<long>(all.size()));
  EXPECT_LT(pos(local), pos(frame));
  // With no class and no title every window matches, so this yields the first one of the
  // directory.
  EXPECT_EQ(FindWindowExW(nullptr, nullptr, nullptr, nullptr), local);

  // Foreground is asked of the owner, which carries it out.
  EXPECT_TRUE(SetForegroundWindow(frame));
  // The handler runs in the frame process, so its line can come after the call has returned.
  EXPECT_TRUE(WaitForText(m_log, "foreground"));
  EXPECT_EQ(FindWindowExW(nullptr, nullptr, nullptr, nullptr), frame);
  DestroyWindow(local);
  EXPECT_EQ(FindWindowW(u"KelRemoteLocal", nullptr), nullptr);
}

TEST_F(RemoteWindows, SendsAreAnsweredAndCopyDataArrivesByteExact) {
  kel::test::Watchdog dog("sends", 60);
  ChildProcess* child;
  HWND frame = StartFrame(&child, 12345);
  ASSERT_NE(frame, nullptr);
  DWORD_PTR r = 0;
  // Asked through both calls, since SendMessageW hands back the answer itself and
  // SendMessageTimeoutW a success flag with the answer in r.
  ASSERT_TRUE(SendMessageTimeoutW(frame, kAsk, 0, 0, SMTO_ABORTIFHUNG, 10000, &r));
  EXPECT_EQ(r, 12345u);
  EXPECT_EQ(SendMessageW(frame, kAsk, 0, 0), 12345);

  // Every byte value, UTF-16 text with a NUL inside, nothing added.
  std::string bytes;
  // Zero bytes and bytes above 127 would show up any treatment of the block as text.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  bytes += kel::Utf16ToLeBytes(u"Gr\u00FC\u00DFe\0aus dem Fenster");
  // Padding to exactly the cap makes this the largest block that may pass; the answer is then 1024
  // + 1000 = 2024.
  bytes.resize(kCopyCap, '\x5A');
  COPYDATASTRUCT cds{13, static_cast<DWORD>(bytes.size()), bytes.data()};
  ASSERT_TRUE(SendMessageTimeoutW(frame, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 5000, &r));
  EXPECT_EQ(r, kCopyCap + 1000);
  EXPECT_EQ(kel::test::ReadFile(m_log + ".data"), bytes);
  // A null pointer with size 0 is a valid block. It also empties the data file, so the refused
  // sends below would be noticed if one of them wrote to it.
  COPYDATASTRUCT empty{13, 0, nullptr};
  ASSERT_TRUE(SendMessageTimeoutW(frame, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty), SMTO_NORMAL, 5000, &r));
  EXPECT_EQ(r, 1000u);
  EXPECT_EQ(kel::test::ReadFile(m_log + ".data"), "");

  // Above the class's cap, or with another code: refused, nothing arrives.
  std::string big(kCopyCap + 1, 'x');
  COPYDATASTRUCT tooBig{13, static_cast<DWORD>(big.size()), big.data()};
  EXPECT_FALSE(SendMessageTimeoutW(frame, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&tooBig), SMTO_NORMAL, 5000, &r));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  COPYDATASTRUCT otherCode{14, 3, bytes.data()};
  // Had this arrived, the answer would be 1003 and not 0.
  EXPECT_FALSE(SendMessageW(frame, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&otherCode)));
  // Code and size are the permitted ones here; it is the post that is refused. A post returns
  // without waiting, while lParam points at a structure the caller may drop at once.
  EXPECT_FALSE(PostMessageW(frame, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
  EXPECT_EQ(kel::test::ReadFile(m_log + ".data"), "");

  // The frame sends back to this thread's window while this thread waits for it.
  kel::win::SetRemoteAcceptList(u"KelRemoteLocal", {{kEchoBack}}, 0);
  HWND local = MakeLocalWindow(u"KelRemoteLocal");
  // This thread is blocked in SendMessageW while the frame's kEchoBack comes in, and must answer
  // it from inside that wait. Otherwise the inner send would run out after 5 s and the result
  // would be -1.
  EXPECT_EQ(SendMessageW(frame, kEcho, reinterpret_cast<WPARAM>(local), 0), 42);
  DestroyWindow(local);
}

TEST_F(RemoteWindows, OnlyListedMessagesCrossAndPointerMessagesStayInTheirProcess) {
  kel::test::Watchdog dog("accept lists", 60);
  ChildProcess* child;
  HWND frame = StartFrame(&child, 3);
  ASSERT_NE(frame, nullptr);
  char16_t text[] = u"a pointer";
  // One attempt: post picks PostMessageW over a timed send. The field arrives stands for two
  // things, that the call succeeds and that the frame logs the message.
  struct Case {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool post;
    bool arrives;
  } cases[] = {
      {kNotice, 1, 0, true, true},
      {kNotice, 2, 0, false, true},
      {WM_COMMAND, 33005, 0, true, true},
      {WM_COMMAND, 33006, 0, true, false},  // another command than the one listed
      {2337, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text), false, false},
      {2337, 4, 0, true, false},
      {2341, 0, reinterpret_cast<LPARAM>(text), false, false},
      {2343, 0, reinterpret_cast<LPARAM>(text), false, false},
      {2348, 0, reinterpret_cast<LPARAM>(text), true, false},
      {2353, 0, reinterpret_cast<LPARAM>(text), false, false},
      {2358, 0, reinterpret_cast<LPARAM>(text), false, false},
      {2363, 0, 0, true, false},
      {2367, 0, reinterpret_cast<LPARAM>(text), false, false},
      {2372, 0, reinterpret_cast<LPARAM>(text), false, false},
      {1125, 3, reinterpret_cast<LPARAM>(text), false, false},
      {1540, 0, reinterpret_cast<LPARAM>(text), false, false},
      {WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), false, false},
  };
  // Results are checked in two rounds: here what the sender is told, further down what the frame's
  // log shows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg);
    DWORD_PTR r = 0;
    BOOL ok = c.post ? PostMessageW(frame, c.msg, c.wParam, c.lParam)
                     : SendMessageTimeoutW(frame, c.msg, c.wParam, c.lParam, SMTO_NORMAL, 5000, &r);
    EXPECT_EQ(ok != FALSE, c.arrives);
    if (!c.arrives) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
  }
  // Posted messages are taken from the queue in order, so once the marker is logged the accepted
  // posts before it are logged too, and a missing line means it never arrived.
  ASSERT_TRUE(PostMessageW(frame, kMarker, 0, 0));
  ASSERT_TRUE(WaitForText(m_log, "msg " + std::to_string(kMarker)));
  std::string log = Log();
  for (const Case& c : cases) {
    // The newline closes the number, so a search for wParam 1 can't match a line with 12.
    std::string line = "msg " + std::to_string(c.msg) + " " + std::to_string(static_cast<long long>(c.wParam)) + "\n";
    EXPECT_EQ(log.find(line) != std::string::npos, c.arrives) << line;
    if (!c.arrives) {
      // The line stands in the frame's log, so the receiving process noticed the refusal too. It
      // is matched by message number alone: both 2337 cases are met by one such line.
      EXPECT_NE(log.find("log dropped message " + std::to_string(c.msg) + " "), std::string::npos);
    }
  }
}

TEST_F(RemoteWindows, AHungWindowTimesOut) {
  kel::test::Watchdog dog("hung window", 60);
  ChildProcess* child;
  HWND frame = StartFrame(&child, 5, "hang");
  ASSERT_NE(frame, nullptr);
  // Taken once the window is found, as the frame stops serving its queue at about that moment; the
  // 5 s are counted from here.
  auto shown = Clock::now();
  DWORD_PTR r = 0;
  auto t = Clock::now();
  EXPECT_FALSE(SendMessageTimeoutW(frame, kAsk, 0, 0, SMTO_NORMAL, 300, &r));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  // The lower bound shows that the send really waited, with 50 ms of slack; the upper one leaves
  // room for a busy machine.
  EXPECT_GE(MsSince(t), 250);
  EXPECT_LT(MsSince(t), 3000);
  // After 5 s without a look into its queue, "abort if hung" gives up at once.
  Sleep(static_cast<DWORD>(std::max<long long>(0, 5500 - MsSince(shown))));
  t = Clock::now();
  EXPECT_FALSE(SendMessageTimeoutW(frame, kAsk, 0, 0, SMTO_ABORTIFHUNG, 10000, &r));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  // Far below the 10 s allowed, so it was the hang check that ended the send and not the timeout.
  EXPECT_LT(MsSince(t), 2000);
  EXPECT_TRUE(PostMessageW(frame, kNotice, 0, 0));  // a post only waits in the queue
}

TEST_F(RemoteWindows, AWindowWhoseProcessDiedIsNoWindow) {
  kel::test::Watchdog dog("dead process", 60);
  ChildProcess* child;
  HWND frame = StartFrame(&child, 1);
  ASSERT_NE(frame, nullptr);
  child->Kill();
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_EQ(FindWindowW(kFrameClass, nullptr), nullptr);
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(frame, &pid), 0u);
  DWORD_PTR r = 0;
  EXPECT_FALSE(SendMessageTimeoutW(frame, kAsk, 0, 0, SMTO_NORMAL, 1000, &r));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(PostMessageW(frame, kNotice, 0, 0));
  // The next process may take the same slot: its windows are others all the same.
  ChildProcess* next;
  // Same class and same title as the dead frame, so only the handle can tell the two apart.
  HWND again = StartFrame(&next, 1);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, frame);
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_TRUE(IsWindow(again));
  EXPECT_TRUE(SendMessageTimeoutW(again, kAsk, 0, 0, SMTO_NORMAL, 5000, &r));
  // The old handle must not reach the new process, even though a frame that would answer kAsk is
  // running again.
  EXPECT_FALSE(SendMessageTimeoutW(frame, kAsk, 0, 0, SMTO_NORMAL, 1000, &r));
}

// Guards g_seen between the log handler, which may run on another thread, and the test. The
// clear() in the test needs no lock because it comes before the handler is installed.
std::mutex g_seenMutex;
std::vector<std::string> g_seen;

// Here the test process is the receiver and the children are the senders. The same raw request is
// sent twice, once as user 65534 and once as the current user, so the user is the one difference
// between refusal and delivery.
TEST_F(RemoteWindows, AnotherUsersProcessCannotDeliver) {
  if (geteuid() != 0) GTEST_SKIP() << "a process of another user needs root to start it (setuid)";
  kel::test::Watchdog dog("another user", 60);
  g_seen.clear();
  kel::win::SetRemoteDeliveryLog([](const char* line) {
    std::lock_guard<std::mutex> lock(g_seenMutex);
    g_seen.push_back(line);
  });
  // The list contains WM_USER + 5, the message RawPostRole sends, so it can't be the list that
  // turns the stranger away.
  AcceptFrameMessages();
  RegisterFrameClass();
  g_number = 1;
  HWND frame = CreateWindowExW(0, kFrameClass, u"mine", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(frame, nullptr);
  std::string socket = kel::win::ReceiverSocketPath(kel::win::OwnSlot(), kel::win::OwnGeneration());
  // Let the other user reach the socket, so that only the peer check stands in its way.
  std::string root = std::getenv("KELMIR_ROOT");
  std::string run = kel::RuntimeFolder();
  // 0711 lets other users pass through a directory without listing it; connecting also needs write
  // permission on the socket, hence 0666 there.
  ASSERT_EQ(chmod(root.c_str(), 0711), 0);
  ASSERT_EQ(chmod(run.c_str(), 0711), 0);
  ASSERT_EQ(chmod(socket.c_str(), 0666), 0);
  std::string arg = socket + "|" + std::to_string(V(frame)) + "|";
  ChildProcess stranger("raw-post", arg + "65534");
  int strangerResult = stranger.Wait();
  ChildProcess same("raw-post", arg + std::to_string(geteuid()));
  int sameResult = same.Wait();
  // The modes go back before the results are checked, so a wrong result doesn't leave the
  // directories open.
  chmod(socket.c_str(), 0600);
  chmod(run.c_str(), 0700);
  chmod(root.c_str(), 0700);
  EXPECT_EQ(strangerResult, 0);  // connected, and closed without an answer
  EXPECT_EQ(sameResult, 1);      // the same request of the same user is answered
  MSG m;
  // Nothing has pumped messages in this test, so the accepted post is still queued. Taking it out
  // with PM_REMOVE lets the second look prove that the stranger's copy is not behind it.
  ASSERT_TRUE(PeekMessageW(&m, frame, WM_USER + 5, WM_USER + 5, PM_REMOVE));
  EXPECT_EQ(m.wParam, 11u);
  EXPECT_FALSE(PeekMessageW(&m, frame, WM_USER + 5, WM_USER + 5, PM_REMOVE));  // only one arrived
  {
    std::lock_guard<std::mutex> lock(g_seenMutex);
    // Exactly one line: the stranger's refusal is logged, the accepted request is not.
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_NE(g_seen[0].find("refused a window message connection from user 65534"), std::string::npos);
  }
  // Detached so that deliveries in later tests no longer add to g_seen.
  kel::win::SetRemoteDeliveryLog(nullptr);
  DestroyWindow(frame);
}

}  // namespace

KEL_CHILD_DISPATCH();
