// Sync-need hints. One worker asks every theme server, at growing intervals, which of
// the user's themes have changes waiting there, and starts a sync task (type 5) for
// each theme the answer names that syncs automatically, has setting 32 set, and was
// neither synced nor started here within "Options"/"InstantSyncThemeTimeout" minutes.
//
// The request proves the account password without sending it: chap = Base64 of the
// MD5 over login, the time in milliseconds and the Base64 form of the password digest.
// Every value of the query is escaped, the server's port is kept, the scheme follows
// the address (else "Options"/"UseSSL"), and the digest comes from the credential
// store (the server row's, else the account's); it is never logged.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kelmirshare/foundation/Thread.h"
#include "platform/text/CString.h"

namespace QelDataMan {
class MManagerEx;
}

struct SyncNeedServer {
  CString base;    // "http(s)://host[:port]"
  CString login;
  CString digest;  // the 32-letter form of the password's MD5
};

namespace syncneed {

inline constexpr DWORD kFirstInterval = 30000;
inline constexpr DWORD kLongestInterval = 900000;

// The key and the proof of one request.
std::string KeyText(const CString& digest);
std::string Chap(const CString& login, int64_t timeMs, const CString& digest);
// The hint address of a server at the time (milliseconds since 1970, UTC).
CString HintUrl(const SyncNeedServer& server, int64_t timeMs, const CString& instance);
// "http(s)://host[:port]" of a server address (its scheme, else https when useSsl).
CString BaseOfAddress(const CString& address, bool useSsl);
// The theme names of a whole answer ("name\r\n"... "$$$\r\n"); false for an answer
// without its closing line.
bool ParseAnswer(const std::string& body, std::vector<CString>* names);
// 30000 after a pass that started a sync; otherwise 3/2 of it, within 30000-900000.
DWORD NextInterval(DWORD interval, bool syncStarted);

}  // namespace syncneed

class SyncNeedThread : public MThreadBaseNotify {
 public:
  struct Hooks {
    std::function<double()> now;                     // OLE date, for the per-theme gate
    std::function<int64_t()> epochMs;                // the request's time
    std::function<bool()> online;
    std::function<void(long theme)> startSync;       // the sync task of a theme
    DWORD firstWaitMs = 30000;
  };

  SyncNeedThread();
  ~SyncNeedThread() override;

  static SyncNeedThread* Get();
  static void Create();
  static void Delete();

  void SetHooks(Hooks hooks);

  // One entry per server row of the database.
  void BuildServerList(QelDataMan::MManagerEx& man);
  const std::vector<SyncNeedServer>& Servers() const { return m_servers; }
  // Asks every server (when online) and sets the next interval.
  void Pass(QelDataMan::MManagerEx& man);
  // Asks one server and starts the syncs its answer calls for.
  void Query(QelDataMan::MManagerEx& man, const SyncNeedServer& server);
  DWORD GetInterval() const { return m_interval; }

 protected:
  DWORD Thread() override;

 private:
  // Whether the theme may be synced now; records the start when it may.
  bool Gate(long theme, double lastSync);

  std::vector<SyncNeedServer> m_servers;
  std::map<long, double> m_lastTriggered;
  DWORD m_interval = syncneed::kFirstInterval;
  bool m_syncStarted = false;
  Hooks m_hooks;
};
