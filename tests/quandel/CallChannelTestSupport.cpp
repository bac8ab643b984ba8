/*
 * Gives the call-channel tests doubles for both ends of a call and ways to wait for them. The
 * window procedure, task manager and capture thread each append to a list under a mutex, and tests
 * read it through copies, so calls may arrive on one thread while another checks them. The fixture
 * joins these parts: SetUp makes a recording window the manager frame, StartServer runs the real
 * call server on it, and TearDown lets blocked calls go before stopping that server.
 */
#include "tests/quandel/CallChannelTestSupport.h"

#include <cstdio>
#include <cctype>
#include <cstring>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "quandel/CallServer.h"
#include "quandel/ManagerFrame.h"
#include "quandel/ReminderThread.h"

namespace kel::test {

RecordingWindows& RecordingWindows::Get() {
  static RecordingWindows windows;
  return windows;
}

HWND RecordingWindows::Create(const char16_t* className) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = className;
  RegisterClassExW(&wc);  // once per class; later registrations fail harmlessly
  return CreateWindowExW(0, className, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

LRESULT CALLBACK RecordingWindows::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  RecordingWindows& self = Get();
  // WM_COMMAND and WM_COPYDATA are named because both lie below WM_USER; other system messages go
  // to DefWindowProcW unrecorded.
  if (msg >= WM_USER || msg == WM_COMMAND || msg == WM_COPYDATA) {
    Received r{hwnd, msg, wParam, lParam, {}, 0, 0};
    if (msg == 1540 && wParam) r.text = reinterpret_cast<const char16_t*>(wParam);
    if (msg == WM_COPYDATA && lParam) {
      auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      r.dataCode = cds->dwData;
      r.dataBytes = cds->cbData;
      // The sender's buffer is valid only during the message, so the text is copied here. cbData
      // counts bytes: 10 bytes give 5 UTF-16 units.
      r.text.assign(static_cast<const char16_t*>(cds->lpData), cds->cbData / 2);
    }
    if (msg == 2337 && static_cast<LONG_PTR>(wParam) == -1 && lParam) {
      auto* hint = reinterpret_cast<MRefreshHint*>(lParam);
      r.hintAction = hint->action;
      r.hintId = hint->GetID();
      r.hintEntity = hint->entityType;
      // The receiver owns the hint, so its fields are copied out first. The recorded lParam
      // dangles from here on and must not be dereferenced.
      delete hint;
    }
    {
      std::lock_guard<std::mutex> lock(self.m_mutex);
      self.m_received.push_back(r);
    }
    if (msg == 2352) return self.openThemeAnswer.load();
    if (msg == 2361) return self.theme.load();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Empties the record, so a second call returns only what came in between; Of leaves the record as
// it is.
std::vector<Received> RecordingWindows::Take() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<Received> out;
  out.swap(m_received);
  return out;
}

std::vector<Received> RecordingWindows::Of(HWND hwnd, UINT msg) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<Received> out;
  for (const Received& r : m_received)
    if (r.hwnd == hwnd && r.msg == msg) out.push_back(r);
  return out;
}

void RecordingWindows::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_received.clear();
}

bool PumpUntil(const std::function<bool()>& done, unsigned milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    // Tested after the queue is drained and before the deadline, so done runs at least once even
    // with a time of 0.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    // The wait is capped at 10 ms because done may turn true through another thread without any
    // message waking this one.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

void RunPumping(const std::function<void()>& work) {
  std::atomic<bool> finished{false};
  std::thread t([&] {
    work();
    finished = true;
  });
  // Joining at once could deadlock: work may send a message to a window of this thread, which is
  // answered only while this thread pumps.
  PumpUntil([&] { return finished.load(); }, 60000);
  t.join();
  // Dispatches what work posted just before it finished.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

std::string ToString(const TaskCall& c) {
  char buf[200];
  // 17 significant digits keep different double intervals distinct in the text.
  std::snprintf(buf, sizeof buf, "%s %ld %ld %ld %ld %ld %.17g", c.name.c_str(), c.a, c.b, c.c, c.d, c.e, c.interval);
  return buf;
}

// Installs itself and remembers the interface it replaced, so nested instances must be destroyed
// in reverse order.
RecordingTaskManager::RecordingTaskManager() : m_previous(AutoGroom::SetLocalInterface(this)) {}
RecordingTaskManager::~RecordingTaskManager() {
  m_release = true;
  AutoGroom::SetLocalInterface(m_previous);
}

void RecordingTaskManager::Record(TaskCall c) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(c);
  }
  // Runs outside the lock, so the callback may itself use Calls or Clear.
  if (onCall) onCall(c);
}

void RecordingTaskManager::BlockUntilReleased() {
  // Counted before the wait and never reduced, so a test can watch it to learn that a call has
  // arrived here.
  ++blocked;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!m_release && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void RecordingTaskManager::ExecTask(long theme, long type, long priority, long item, long argument) {
  // Recorded before the throw or block, so the call shows up even if it never returns normally.
  Record({"Exec", theme, type, priority, item, argument, 0.0});
  if (theme == 13) throw std::runtime_error("task manager failed");
  if (theme == 100) BlockUntilReleased();
}

void RecordingTaskManager::AddTask(long theme, long type, double interval, long priority) {
  Record({"Add", theme, type, priority, 0, 0, interval});
}

void RecordingTaskManager::RemoveTask(long theme, long type, long item) { Record({"Remove", theme, type, 0, item, 0, 0.0}); }

void RecordingTaskManager::LockTasks(long theme, long type, long operation) {
  Record({"Lock", theme, type, operation, 0, 0, 0.0});
}

bool RecordingTaskManager::IsExistTask(long selector, long type, long theme, long item) {
  // The record puts theme first and selector third, unlike the parameter order: a query for theme
  // 666 reads "Exists 666 ...".
  Record({"Exists", theme, type, selector, item, 0, 0.0});
  if (theme == 13) throw std::runtime_error("task manager failed");
  if (theme == 666) BlockUntilReleased();
  if (theme % 1000 == 501) std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // beyond the answer wait
  // Theme 1501 sleeps above, then still answers true because it is odd. Comparing with 0 rather
  // than 1 also covers negative odd themes, whose remainder is -1.
  return theme % 2 != 0;
}

std::vector<TaskCall> RecordingTaskManager::Calls() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls;
}

void RecordingTaskManager::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.clear();
}

CaptureServer::CaptureServer() { m_thread = std::thread([this] { Run(); }); }

// The order matters: Release ends a held call early, the stop event then ends the loop, and only
// then can join return.
CaptureServer::~CaptureServer() {
  Release();
  m_stop.SetEvent();
  m_thread.join();
}

void CaptureServer::Run() {
  // The stop event comes first because the wait reports the lowest signalled index, so stopping
  // wins over a pending call.
  const HANDLE handles[2] = {m_stop, m_call};
  Quandel::CQuandelCallData data;
  for (;;) {
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
    Quandel::CQuandelCallData::CBufRet view = data.GetWriteBuff();
    const BYTE* p = static_cast<const BYTE*>(static_cast<void*>(view));
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_blocks.emplace_back(p, p + Quandel::kCallBlockSize);
      if (m_holdNext) {
        m_holdNext = false;
        m_holding = true;
        ++m_held;
        // The wait gives up the mutex, so Holding, Held, Blocks and Release work while a call is
        // held.
        m_released.wait_for(lock, m_holdLimit, [this] { return m_release; });
        m_holding = false;
      }
    }
    DWORD tag = view.LoadTag();
    // Only a non-zero tag with no bits outside kTagMask is marked answered, and before the event
    // is set, so a woken caller can find the mark. The event is set in either case.
    if (tag && !(tag & ~Quandel::kTagMask)) view.ExchangeTag(tag, tag | Quandel::kTagAnswered);
    m_answer.SetEvent();
  }
}

void CaptureServer::HoldNext(std::chrono::milliseconds limit) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_holdNext = true;
  // Cancels an earlier Release, which therefore has no effect on the call to be held; call Release
  // after HoldNext.
  m_release = false;
  m_holdLimit = limit;
}

bool CaptureServer::Holding() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_holding;
}

int CaptureServer::Held() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_held;
}

void CaptureServer::Release() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the mutex so the server thread cannot miss the change between testing the flag and
    // going to sleep.
    m_release = true;
  }
  m_released.notify_all();
}

std::vector<std::vector<BYTE>> CaptureServer::Blocks() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_blocks;
}

void ManagerFrameTest::SetUp() {
  RecordingWindows::Get().Clear();
  frame = RecordingWindows::Get().Create(Quandel::kManagerFrameClass);
  ASSERT_TRUE(frame);
  SetFrameWnd(frame);
  // Static because its address is handed over, so it stays valid after this fixture object is
  // gone.
  static HWND mainWnd = nullptr;
  mainWnd = frame;
  KelmirShare::InitKelmirShareMainWnd(&mainWnd);
  ReminderThread::TakeRequests();
}

void ManagerFrameTest::TearDown() {
  tasks.Release();
  if (serverRunning) StopCallServer();
  SetFrameWnd(nullptr);
  DestroyWindow(frame);
  RecordingWindows::Get().Clear();
}

void ManagerFrameTest::QuietClientStart() {
  WriteAppLong(u"Initial", u"FirstStart", 0);
  WriteAppLong(u"Tip", u"StartUp", 1);
  WriteAppLong(u"Options", u"ShowStartThemeWizard", 0);
  WriteAppLong(u"Initial", u"CheckNewVer", 0);
}

void ManagerFrameTest::StartServer() {
  ::CEvent started(Quandel::kCallStartEventName);
  StartCallServer();
  // Set before the assertion, so TearDown stops the server even when the start event times out.
  serverRunning = true;
  ASSERT_EQ(WaitForSingleObject(started, 5000), WAIT_OBJECT_0);
}

std::vector<BYTE> ManagerFrameTest::BlockBytes() {
  Quandel::CQuandelCallDataRead reader;
  Quandel::CQuandelCallDataRead::CBufRet view = reader.GetData();
  const BYTE* p = static_cast<const BYTE*>(static_cast<void*>(view));
  return std::vector<BYTE>(p, p + Quandel::kCallBlockSize);
}

std::vector<BYTE> Hex(const std::string& text) {
  std::vector<BYTE> out;
  std::string digits;
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
  // Digits are paired after everything else is dropped, so "0D 0|A" gives 0D 0A. An unpaired last
  // digit is ignored: "ABC" gives only AB.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<BYTE>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

std::string ToHex(const BYTE* p, size_t n) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < n; ++i) {
    // Two upper-case digits per byte, so 10 becomes "0A" and the text has exactly 2 * n
    // characters.
    std::snprintf(buf, sizeof buf, "%02X", p[i]);
    out += buf;
  }
  return out;
}

}  // namespace kel::test
