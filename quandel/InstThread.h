// Presence of team members. While "Options"/"Instant" is set, one worker thread tells
// the presence server (the host of the default theme server, TCP port 12221) the
// user's own state and learns the states of the followed members: one ANSI line per
// connection, "S<account> <state>", " Q<id>" per member in ascending order, " X"; the
// answer is "S<id> <digit>" pairs, optionally ended by "X". The own state moves
// between present (1), idle (2) and long idle (3) with the time since the last input
// unless the user chose it. Changes of member states reach the main window as 1530,
// five minutes of failed exchanges as the notice 1531 (text), withdrawn with 1531 (0)
// after the next completed exchange.
//
// The lock guards the member table, the own state and the account. Messages to the
// main window are sent after the lock is released, and the thread is stopped outside
// it, so a window that takes the lock while it handles 1530 never waits on the thread.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "kelmirshare/foundation/Thread.h"
#include "platform/text/CString.h"

namespace presence {

inline constexpr int kPort = 12221;
inline constexpr UINT kMsgStatesChanged = 1530;
inline constexpr UINT kMsgServerNotice = 1531;
inline constexpr DWORD kFirstInterval = 20000;
inline constexpr DWORD kLongestInterval = 90000;
inline constexpr int kReplyLimit = 5120;

// "S<account> <state>", then " Q<id>" for every member in ascending order, then " X".
std::string BuildRequest(long account, long state, const std::map<long, long>& members);
// Reads "S<id> <digit>" pairs into the table (a missing id is added); true when a
// state changed. Only a digit token right after an "S" token with an id above 0
// counts, and only its first character; a token beginning with "X" ends the text.
bool ParseReply(std::string_view reply, std::map<long, long>& members);
// Whether the text read so far is a whole answer: it holds a token beginning with "X".
bool IsReplyComplete(std::string_view reply);
// 20000 after a change; otherwise 3/2 of the interval, at most 90000.
DWORD NextInterval(DWORD interval, bool changed);
// The own state after idleMs without input: 1 → 2 at 90 s, automatic 2 → 3 at 300 s,
// automatic 2 or 3 → 1 once input is back; states chosen by hand never move. True
// when it changed.
bool IdleStep(long& state, bool& automatic, DWORD idleMs);
// The command that selects a state (34220-34224) and back; -1 for unknown values.
int InstStateToCommand(long state);
long InstCommandToState(int command);
// The host of a server address: the host name of a URL, else the text without a
// trailing ":port".
CString HostOfAddress(const CString& address);

}  // namespace presence

class InstThread : public MThreadBaseNotify {
 public:
  // What the thread reaches outside; tests put their own in place.
  struct Hooks {
    std::function<double()> now;                    // the clock (OLE date)
    std::function<DWORD()> idleMs;                  // time since the last input
    std::function<bool()> online;                   // the manager works online
    std::function<void(UINT, WPARAM)> sendToMain;   // 1530 and 1531 to the main window
    std::function<void(int)> postCommand;           // the own state's command to the frame
    int port = presence::kPort;
    DWORD accountWaitMs = 15000;
  };

  InstThread();
  ~InstThread() override;

  // The manager's one instance (null before Create and after Delete).
  static InstThread* Get();
  static void Create();
  static void Delete();

  void SetHooks(Hooks hooks);

  // Starts (or restarts) the thread while "Options"/"Instant" is set, else cancels it.
  void StartIfEnabled();
  // The members are read again from the database before the next exchange.
  void RequestMemberReload();
  // A new own state (nothing for -1 or the present state): sent at the next exchange,
  // which follows at once; the frame hears the state's command.
  void SetOwnState(long state, bool automatic);
  long GetOwnState() const;
  bool IsOwnStateAutomatic() const;
  long GetAccount() const;
  void SetAccount(long account);
  // A copy of the member table, taken under the lock.
  std::map<long, long> Members() const;
  void SetMembers(const std::map<long, long>& members);
  std::recursive_mutex& Lock() const { return m_lock; }
  DWORD GetInterval() const { return m_interval; }
  const CString& GetHost() const { return m_host; }
  void SetHost(const CString& host) { m_host = host; }

  enum class ExchangeResult { Changed, Unchanged, Failed };
  // One connection: request, answer, table; logged as one line of "InstThread.log".
  ExchangeResult Exchange();
  // After an exchange: the failure time and the server notice.
  void Bookkeep(bool failed);
  // One pass of the thread's loop without its wait: the members when asked, the
  // exchange when online, the next interval.
  void Pass();
  // The idle step before each slice of the wait.
  void IdleStep();
  // The host of the default server, and the account: "Crack"/"InstAccount", else the
  // user's account in the first theme on that host.
  void FindAccount();
  // Adds every instant member of the database not yet in the table (state 0).
  void FillMembers();

 protected:
  DWORD Thread() override;

 private:
  double Now() const;
  void SendToMain(UINT msg, WPARAM wParam);

  mutable std::recursive_mutex m_lock;
  std::map<long, long> m_members;
  long m_account = 0;
  long m_state = 1;
  bool m_automatic = false;
  DWORD m_interval = presence::kFirstInterval;
  CString m_host;
  bool m_reload = true;
  double m_firstFailure = 0;
  bool m_noticeShown = false;
  CString m_notice;
  Hooks m_hooks;
};
