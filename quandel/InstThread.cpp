/*
 * Runs the worker that exchanges presence states with a server, and lets other threads steer it.
 * Thread waits until an account is known, then alternates between Pass and a wait cut into slices;
 * Pass reloads the members if asked, calls Exchange, hands the outcome to Bookkeep and picks the
 * next interval. The functions in the presence namespace hold the text format and the timing rules
 * and use no thread state, so they need no lock. SetOwnState and RequestMemberReload change fields
 * under m_lock, then call Notify so that the loop need not sit out its wait.
 */
#include "quandel/InstThread.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "kelmirshare/datamanager/InstantMember.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/MSocket.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/text/Codec.h"
#include "platform/wininet/WinInet.h"
#include "quandel/CallServer.h"
#include "quandel/ManagerFrame.h"
#include "quandel/ThreadLog.h"
#include "quandel/WorkerHolder.h"
#include "stilmon/Stilmon.h"

using namespace QelDataMan;

namespace presence {

constexpr DWORD kQuietGapMs = 200;
constexpr DWORD kSocketTimeoutMs = 15000;

// As OLE dates the bounds are the first days of 1970 and 2038, both excluded. Zero fails the test,
// which lets Bookkeep use 0 for "no failure so far".
bool IsValidDate(double date) { return date > 25569.0 && date < 50406.0; }

namespace {

constexpr struct {
  long state;
  int command;
} kCommands[] = {{0, 34221}, {1, 34220}, {2, 34223}, {3, 34224}, {4, 34222}};

constexpr DWORD kIdleStep = 90000;
constexpr DWORD kLongIdleStep = 300000;
// OLE dates count in days and a day has 1440 minutes, so this is five minutes.
constexpr double kNoticeAfterDays = 5.0 / 1440.0;

// The tokens of the text, runs of blanks counting as one.
std::vector<std::string_view> Tokens(std::string_view text) {
  // The views point into the caller's text and are valid only as long as it is. Empty tokens are
  // never stored, so callers may read token[0] without a length check.
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

}  // namespace

// Account 7 in state 1 with members 12 and 30 gives "S7 1 Q12 Q30 X". The ascending order comes
// from the map; the states held in it are not sent.
std::string BuildRequest(long account, long state, const std::map<long, long>& members) {
  std::string request = "S" + std::to_string(account) + " " + std::to_string(state);
  for (const auto& member : members) request += " Q" + std::to_string(member.first);
  return request + " X";
}

bool ParseReply(std::string_view reply, std::map<long, long>& members) {
  bool changed = false;
  long current = 0;
  for (std::string_view token : Tokens(reply)) {
    if (token[0] == 'X') break;
    if (token[0] == 'S') {
      current = std::atol(std::string(token.substr(1)).c_str());
      continue;
    }
    if (current > 0 && token[0] >= '0' && token[0] <= '9') {
      const long state = token[0] - '0';
      // A missing member enters with state 0, so a first report of 0 adds the entry without
      // counting as a change. For "S12 2 S15 0 X" and an empty table, both ids are added and the
      // result is true because of 12 alone.
      auto [entry, added] = members.try_emplace(current, 0);
      if (entry->second != state) {
        entry->second = state;
        changed = true;
      }
    }
    // Forgetting the id after any token other than an "S" token limits each id to one state: in
    // "S7 2 3" the 3 is ignored.
    current = 0;
  }
  return changed;
}

// Uses the same end rule as ParseReply, so Exchange stops reading at the token where parsing would
// stop as well.
bool IsReplyComplete(std::string_view reply) {
  for (std::string_view token : Tokens(reply))
    if (token[0] == 'X') return true;
  return false;
}

DWORD NextInterval(DWORD interval, bool changed) {
  if (changed) return kFirstInterval;
  // Without changes the interval grows from 20000 to 30000, 45000 and 67500; the next value,
  // 101250, is cut to 90000.
  const DWORD next = interval * 3 / 2;
  return next > kLongestInterval ? kLongestInterval : next;
}

bool IdleStep(long& state, bool& automatic, DWORD idleMs) {
  // This test comes before the one for automatic, so a present state chosen by hand goes idle too.
  // Each call makes at most one move: after 400 seconds without input, state 1 becomes 2 now and 3
  // on the next call.
  if (state == 1 && idleMs >= kIdleStep) {
    state = 2;
    automatic = true;
    return true;
  }
  if (!automatic) return false;
  if (state == 2 && idleMs >= kLongIdleStep) {
    state = 3;
    return true;
  }
  if ((state == 2 || state == 3) && idleMs < kIdleStep) {
    state = 1;
    automatic = false;
    return true;
  }
  return false;
}

int InstStateToCommand(long state) {
  for (const auto& c : kCommands)
    if (c.state == state) return c.command;
  return -1;
}

long InstCommandToState(int command) {
  for (const auto& c : kCommands)
    if (c.command == command) return c.state;
  return -1;
}

CString HostOfAddress(const CString& address) {
  char16_t host[2048] = {};
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  // One less than the buffer, which leaves room for the terminating zero.
  parts.dwHostNameLength = 2047;
  if (address.Find(u"://") >= 0 && InternetCrackUrlW(address.GetString(), 0, ICU_DECODE, &parts)) return CString(host);
  // "host:port" names the theme server's own port; the presence server listens on
  // its fixed port of the same host.
  const int colon = address.ReverseFind(u':');
  if (colon > 0 && address.Find(u':') == colon) return address.Left(colon);
  return address;
}

}  // namespace presence

namespace {


CThreadLineLog& Log() {
  static CThreadLineLog log(u"InstThread.log");
  return log;
}

}  // namespace

InstThread* InstThread::Get() { return CWorkerHolder<InstThread>::Get(); }
void InstThread::Create() { CWorkerHolder<InstThread>::Create(); }
void InstThread::Delete() { CWorkerHolder<InstThread>::Delete(); }

InstThread::InstThread() {
  m_hooks.now = [] { return static_cast<double>(CDateTime()); };
  // The unsigned 32-bit difference stays right when the tick count wraps around to zero between
  // the two readings.
  m_hooks.idleMs = [] { return static_cast<DWORD>(::GetTickCount() - StilmonGetLastTickCount()); };
  m_hooks.online = [] { return IsWorkingOnline(); };
  m_hooks.sendToMain = [](UINT msg, WPARAM wParam) { KelmirShare::SendMessageQelShareMainWnd(msg, wParam, 0); };
  m_hooks.postCommand = [](int command) {
    if (HWND frame = GetFrameWnd()) ::PostMessageW(frame, WM_COMMAND, static_cast<WPARAM>(command), 0);
  };
}

// Stops the thread here, while the lock, the table and the hooks it works with still exist; they
// are destroyed right after this body.
InstThread::~InstThread() { Stop(); }

void InstThread::SetHooks(Hooks hooks) { m_hooks = std::move(hooks); }

double InstThread::Now() const { return m_hooks.now(); }

void InstThread::SendToMain(UINT msg, WPARAM wParam) {
  if (m_hooks.sendToMain) m_hooks.sendToMain(msg, wParam);
}

void InstThread::StartIfEnabled() {
  // Stopping waits for the thread, which takes the lock itself: never under it.
  if (ReadAppLong(u"Options", u"Instant", 0) != 0)
    CreateThread();
  else
    Cancel();
}

void InstThread::RequestMemberReload() {
  // A request without a running thread may be dropped, because Thread sets m_reload itself when it
  // starts.
  if (!IsThreadPresent(0)) return;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_reload = true;
  }
  Notify();
}

void InstThread::SetOwnState(long state, bool automatic) {
  int command = -1;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Setting the present state again ends here, so a command that leads back to this method with
    // the same state cannot go round in a circle. The automatic flag then stays as it was, too.
    if (state == -1 || state == m_state) return;
    m_state = state;
    m_automatic = automatic;
    command = presence::InstStateToCommand(state);
  }
  Notify();
  if (command != -1 && m_hooks.postCommand) m_hooks.postCommand(command);
}

long InstThread::GetOwnState() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_state;
}

bool InstThread::IsOwnStateAutomatic() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_automatic;
}

long InstThread::GetAccount() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_account;
}

void InstThread::SetAccount(long account) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_account = account;
}

std::map<long, long> InstThread::Members() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_members;
}

void InstThread::SetMembers(const std::map<long, long>& members) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_members = members;
}

void InstThread::FindAccount() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  MManagerEx man;
  try {
    // The host is settled first because the search through the themes below compares against it.
    // If the read fails, the earlier host stays in place.
    MServerExPtr server = man.GetServers()->Read(man.GetDefaultServer());
    if (server.get()) m_host = presence::HostOfAddress(server->GetServer());
  } catch (const mySTL::Error&) {
    LogCaughtError("presence: reading the default server");
  }
  // A stored account takes precedence; only 0 leads to the search, which ends at the first
  // matching theme whose role yields an account other than 0.
  m_account = ReadAppLong(u"Crack", u"InstAccount", 0);
  if (m_account != 0) return;
  try {
    MThemeEnumPtr themes = man.GetThemes()->GetEnumerator();
    while (m_account == 0 && themes->MoveNext()) {
      MThemeEx* theme = themes->GetCurrent();
      if (theme->GetServer() != m_host && presence::HostOfAddress(theme->GetServer()) != m_host) continue;
      if (static_cast<long>(theme->GetType()) & static_cast<long>(stLocal)) continue;
      // The login comes before the role is asked for its account.
      man.Login(theme->GetThemeID(), false);
      m_account = theme->GetCurrentRole()->GetAccountID();
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("presence: finding the account");
  }
}

void InstThread::FillMembers() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  MManagerEx man;
  MInstMemberEnumPtr members = man.GetInstMembers()->GetEnumerator();
  while (members->MoveNext()) m_members.try_emplace(members->GetCurrent()->GetAccountID(), 0);
  m_reload = false;
}

InstThread::ExchangeResult InstThread::Exchange() {
  std::string host;
  std::string request;
  {
    // Host and request are copied out under the lock and the connection runs without it. A slow
    // server can hold a read for up to 15 seconds, and other threads can still read the table
    // meanwhile.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    host = kel::Utf16ToAnsi(m_host.GetString());
    request = presence::BuildRequest(m_account, m_state, m_members);
  }
  Log().Write(u"ExchData", CThreadLineLog::kStamp);
  MSocket socket;
  if (!socket.IsOpen()) return ExchangeResult::Failed;
  socket.SetTimeOut(presence::kSocketTimeoutMs);
  Log().Write(CString(u"Connect:") + CString::FromUtf8(host));
  if (!socket.Connect(host.c_str(), m_hooks.port)) return ExchangeResult::Failed;
  Log().Write(CString(u"send:") + CString::FromUtf8(request));
  if (!socket.Send(request.data(), static_cast<int>(request.size()))) return ExchangeResult::Failed;
  Log().Write(u"Recv");
  // The answer may come in pieces: read until it is whole, the server closes, the
  // buffer is full, or nothing more comes for a short while.
  std::string reply;
  char buffer[presence::kReplyLimit];
  int received = socket.Recv(buffer, presence::kReplyLimit);
  // A connection that was made but brought no data counts as Unchanged and not as Failed, so
  // Bookkeep treats it like a success and clears the failure time.
  if (received < 1) {
    Log().Write(u"error");
    Log().Write(u"done", CThreadLineLog::kEndLine);
    return ExchangeResult::Unchanged;
  }
  reply.assign(buffer, static_cast<size_t>(received));
  // The long timeout covers the wait for the first bytes; from here on a gap of 200 ms ends the
  // reading, so an answer without a closing "X" does not cost the full 15 seconds.
  socket.SetTimeOut(presence::kQuietGapMs);
  while (reply.size() < static_cast<size_t>(presence::kReplyLimit) && !presence::IsReplyComplete(reply)) {
    // Asks only for the space that remains, so the reply cannot grow beyond kReplyLimit.
    received = socket.Recv(buffer, presence::kReplyLimit - static_cast<int>(reply.size()));
    if (received < 1) break;
    reply.append(buffer, static_cast<size_t>(received));
  }
  Log().Write(CString::FromUtf8(std::to_string(reply.size())));
  Log().Write(CString(kel::AnsiToUtf16(reply).c_str()));
  bool changed = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    changed = presence::ParseReply(reply, m_members);
  }
  Log().Write(u"done", CThreadLineLog::kEndLine);
  return changed ? ExchangeResult::Changed : ExchangeResult::Unchanged;
}

void InstThread::Bookkeep(bool failed) {
  const double now = Now();
  if (!failed)
    m_firstFailure = 0;
  else if (!presence::IsValidDate(m_firstFailure))
    m_firstFailure = now;
  // The first failure only records the time, and later failures keep it. With failures at 10:00,
  // 10:02 and 10:06, the notice goes out at 10:06, and m_noticeShown keeps further failures from
  // sending it again.
  if (presence::IsValidDate(m_firstFailure) && now - m_firstFailure >= presence::kNoticeAfterDays) {
    if (!m_noticeShown) {
      // The text lives in a member because the message carries only a pointer to its characters; a
      // local string would be gone once this method returns.
      m_notice.Format(CStringResource(1578).GetString(), m_host.GetString(), m_hooks.port);
      m_noticeShown = true;
      SendToMain(presence::kMsgServerNotice, reinterpret_cast<WPARAM>(m_notice.GetString()));
    }
  } else if (m_noticeShown) {
    m_noticeShown = false;
    SendToMain(presence::kMsgServerNotice, 0);
  }
}

void InstThread::Pass() {
  bool reload = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    reload = m_reload;
  }
  if (reload) FillMembers();
  if (!m_hooks.online()) {
    // Working offline is neither a success nor a failure: Bookkeep is not called, so a running
    // failure time and a shown notice stay as they are.
    m_interval = presence::kLongestInterval;
    return;
  }
  const ExchangeResult result = Exchange();
  Bookkeep(result == ExchangeResult::Failed);
  const bool changed = result == ExchangeResult::Changed;
  // Sent with the lock released: the window may take it to read the table.
  if (changed && !IsCanceled()) SendToMain(presence::kMsgStatesChanged, 0);
  m_interval = presence::NextInterval(m_interval, changed);
}

void InstThread::IdleStep() {
  long state = 0;
  bool automatic = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    state = m_state;
    automatic = m_automatic;
  }
  // The step works on copies, and SetOwnState takes over the result only if there was a move. It
  // also wakes the loop, so the new state goes out without waiting for the rest of the interval.
  if (presence::IdleStep(state, automatic, m_hooks.idleMs())) SetOwnState(state, automatic);
}

DWORD InstThread::Thread() {
  m_firstFailure = 0;
  m_noticeShown = false;
  StilmonInit();
  CCoInitialize com;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Makes the first Pass of every run read the members, also after a restart of the same object.
    m_reload = true;
  }
  while (GetAccount() == 0) {
    // The wait comes before the search, so even the first lookup starts only after accountWaitMs.
    // Cancelling is tested on both sides of FindAccount, which may take a while.
    Sleep(m_hooks.accountWaitMs);
    if (IsCanceled()) return 0;
    FindAccount();
    if (IsCanceled()) return 0;
  }
  try {
    while (!IsCanceled()) {
      Pass();
      // The slices let the idle time be checked about every five seconds: 67500 ms gives thirteen
      // full slices and one of 2500. The counter is signed because the last subtraction can take
      // it below zero, which ends the loop.
      for (long remaining = static_cast<long>(m_interval); remaining > 0 && !IsCanceled(); remaining -= 5000) {
        IdleStep();
        if (Sleep(static_cast<DWORD>(remaining < 5000 ? remaining : 5000))) break;
      }
    }
  } catch (const mySTL::Error&) {
    return 0;  // the members could not be read: the thread ends quietly
  }
  StilmonTerm();
  return 0;
}
