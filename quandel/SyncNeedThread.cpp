/*
 * Polls the theme servers in the background and starts syncs for the themes they name. Thread
 * builds the server list once, then alternates between sleeping and Pass; Pass runs Query per
 * server, which builds the address, reads the answer and lets Gate decide on each theme. Gate sets
 * m_syncStarted, from which Pass derives the next interval. The clock, the online check and the
 * task start go through m_hooks, so they can be replaced.
 */
#include "quandel/SyncNeedThread.h"

#include <chrono>
#include <memory>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/Base64.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/HttpRec.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/sync/SyncSession.h"
#include "platform/text/Codec.h"
#include "platform/wininet/WinInet.h"
#include "quandel/CallServer.h"
#include "quandel/ThreadLog.h"
#include "quandel/tasks/TasksManager.h"
#include "quandel/WorkerHolder.h"

using namespace QelDataMan;

namespace syncneed {

constexpr int kRequestTimeoutMs = 10000;

namespace {
constexpr char kClosing[] = "$$$\r\n";
}  // namespace

// The digest's letters are turned back into its 16 bytes, and those bytes are encoded, not the
// letters.
std::string KeyText(const CString& digest) {
  BYTE bytes[16] = {};
  StringToBinary(kel::Utf16ToAnsi(digest.GetString()).c_str(), bytes, 16);
  return Base64Encode(bytes, 16);
}

// The three parts are joined without separators, and the time must be the very number sent as
// "time" in the address, since the proof covers it. HintUrl passes the same timeMs to both.
std::string Chap(const CString& login, int64_t timeMs, const CString& digest) {
  const std::string text = kel::Utf16ToAnsi(login.GetString()) + std::to_string(timeMs) + KeyText(digest);
  unsigned char out[16];
  md5(text.data(), text.size(), out);
  return Base64Encode(out, 16);
}

CString HintUrl(const SyncNeedServer& server, int64_t timeMs, const CString& instance) {
  const CString chap = CString::FromUtf8(Chap(server.login, timeMs, server.digest));
  CString url;
  // The proof is Base64, which may contain "+", "/" and "=", so it needs escaping like the other
  // values.
  url.Format(u"%s/kelmir/themes/?login=%s&time=%I64d&chap=%s&dia=hints&inst=%s", server.base.GetString(),
             URLEscape(server.login.GetString()).GetString(), static_cast<long long>(timeMs),
             URLEscape(chap.GetString()).GetString(), URLEscape(instance.GetString()).GetString());
  return url;
}

CString BaseOfAddress(const CString& address, bool useSsl) {
  CString text = address;
  text.Trim();
  if (text.Find(u"://") >= 0) {
    char16_t host[2048] = {};
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    // The length is one less than the buffer, leaving room for the closing zero.
    parts.lpszHostName = host;
    parts.dwHostNameLength = 2047;
    if (InternetCrackUrlW(text.GetString(), 0, ICU_DECODE, &parts)) {
      const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
      CString base;
      const bool defaultPort = parts.nPort == (secure ? 443 : 80);
      if (defaultPort)
        base.Format(u"%s://%s", secure ? u"https" : u"http", host);
      else
        base.Format(u"%s://%s:%d", secure ? u"https" : u"http", host, static_cast<int>(parts.nPort));
      return base;
    }
  }
  while (!text.IsEmpty() && text[text.GetLength() - 1] == u'/') text = text.Left(text.GetLength() - 1);
  return CString(useSsl ? u"https://" : u"http://") + text;
}

bool ParseAnswer(const std::string& body, std::vector<CString>* names) {
  const size_t closing = sizeof kClosing - 1;
  // The closing line has 5 bytes, so at least 6 are asked for: an answer of "$$$\r\n" alone names
  // no theme and counts as no data. The size test also keeps the subtraction from wrapping below
  // zero.
  if (body.size() < 6 || body.compare(body.size() - closing, closing, kClosing) != 0) return false;
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find("\r\n", start);
    if (end == std::string::npos) end = body.size();
    const std::string line = body.substr(start, end - start);
    if (!line.empty() && line != "$$$") names->push_back(CString(kel::AnsiToUtf16(line).c_str()));
    start = end + 2;
  }
  return true;
}

// Without syncs the waits grow 30000, 45000, 67500, 101250 and so on; after 768865 the result
// would be 1153297 and is cut to 900000.
DWORD NextInterval(DWORD interval, bool syncStarted) {
  if (syncStarted) return kFirstInterval;
  DWORD next = interval * 3 / 2;
  if (next < kFirstInterval) next = kFirstInterval;
  if (next > kLongestInterval) next = kLongestInterval;
  return next;
}

}  // namespace syncneed

namespace {


CThreadLineLog& Log() {
  static CThreadLineLog log(u"SyncNeedThread.log");
  return log;
}

}  // namespace

SyncNeedThread* SyncNeedThread::Get() { return CWorkerHolder<SyncNeedThread>::Get(); }
void SyncNeedThread::Create() { CWorkerHolder<SyncNeedThread>::Create(); }
void SyncNeedThread::Delete() { CWorkerHolder<SyncNeedThread>::Delete(); }

SyncNeedThread::SyncNeedThread() {
  m_hooks.now = [] { return static_cast<double>(CDateTime()); };
  // Whole seconds times 1000, so the time sent ends in 000.
  m_hooks.epochMs = [] {
    return static_cast<int64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() *
        1000);
  };
  m_hooks.online = [] { return IsWorkingOnline(); };
  m_hooks.startSync = [](long theme) { AutoGroom::ExecTask(theme, 5, -1, 0); };
}

// Stopping has to happen here: once the base destructor runs, the members and the Thread override
// that the worker uses are gone.
SyncNeedThread::~SyncNeedThread() { Stop(); }

// The worker reads m_hooks without a lock, so set them before it runs. Fill in each function:
// calling an empty std::function throws.
void SyncNeedThread::SetHooks(Hooks hooks) { m_hooks = std::move(hooks); }

void SyncNeedThread::BuildServerList(MManagerEx& man) {
  m_servers.clear();
  const bool useSsl = ReadAppLong(u"Options", u"UseSSL", 1) != 0;
  try {
    MServerEnumPtr servers = man.GetServers()->GetEnumerator();
    while (servers->MoveNext()) {
      // Read by id: the row with its digest from the credential store.
      MServerExPtr read = man.GetServers()->Read(servers->GetCurrent()->GetServerID());
      if (!read.get()) continue;
      const MServerEx& row = *read;
      SyncNeedServer server;
      server.base = syncneed::BaseOfAddress(row.GetServer(), useSsl);
      // The row's login and password count only as a pair. A row with login "ann" but no password
      // uses "ann" with the stored account's digest.
      if (!row.GetLogin().IsEmpty() && !row.GetPassword().IsEmpty()) {
        server.login = row.GetLogin();
        server.digest = row.GetPassword();
      } else {
        server.login = row.GetLogin().IsEmpty() ? GetStoredAccountLogin() : row.GetLogin();
        server.digest = GetStoredAccountPassword();
      }
      m_servers.push_back(server);
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("sync need: listing the servers");
  }
}

// OLE dates count days, so minutes are divided by 1440: 5 minutes are about 0.00347. The start is
// recorded only when both tests pass, so a refused hint does not lengthen the wait. The record
// also covers a started sync that has not yet changed the theme's last sync date.
bool SyncNeedThread::Gate(long theme, double lastSync) {
  const double minutes = static_cast<double>(ReadAppLong(u"Options", u"InstantSyncThemeTimeout", 5)) / 1440.0;
  const double now = m_hooks.now();
  auto it = m_lastTriggered.find(theme);
  if (it != m_lastTriggered.end() && now - it->second < minutes) return false;
  if (now - lastSync < minutes) return false;
  m_lastTriggered[theme] = now;
  m_syncStarted = true;
  return true;
}

void SyncNeedThread::Query(MManagerEx& man, const SyncNeedServer& server) {
  if (IsCanceled()) return;
  const CString url = syncneed::HintUrl(server, m_hooks.epochMs(), MRegSetting::SyncDBInstance());
  // The proof stays out of the log.
  const int chapAt = url.Find(u"&chap=");
  const int chapEnd = url.Find(u"&dia=");
  // The 6 keeps "&chap=" itself, so the logged address shows an empty proof followed by "&dia=".
  Log().Write(chapAt >= 0 && chapEnd > chapAt ? url.Left(chapAt + 6) + url.Mid(chapEnd) : url, CThreadLineLog::kStamp);
  Log().Write(u"open");
  CHttpRec request(nullptr, syncneed::kRequestTimeoutMs);
  if (!request.Open(url.GetString())) {
    Log().Write(u"failed", CThreadLineLog::kEndLine);
    return;
  }
  if (IsCanceled()) return;
  Log().Write(u"RecvAll");
  const std::string body = request.RecvAll();
  Log().Write(CString(kel::AnsiToUtf16(body).c_str()));
  if (IsCanceled()) return;
  std::vector<CString> names;
  if (!syncneed::ParseAnswer(body, &names)) {
    Log().Write(u"done(no data)", CThreadLineLog::kEndLine);
    return;
  }
  try {
    for (const CString& name : names) {
      MThemeEnumPtr found = man.GetThemes()->Find(name, 7);
      // A name unknown here is passed over; of several matches only the first is looked at.
      if (!found->MoveNext()) continue;
      MThemeEx* theme = found->GetCurrent();
      if (theme->GetSettingL(19) <= 0 || theme->GetSettingL(32) == 0) continue;
      if (!Gate(theme->GetThemeID(), theme->GetLastSyncDate())) continue;
      CString entry;
      entry.Format(u"Sync:%d", static_cast<int>(theme->GetThemeID()));
      Log().Write(entry);
      m_hooks.startSync(theme->GetThemeID());
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("sync need: starting the sync of themes");
  }
  Log().Write(u"done", CThreadLineLog::kEndLine);
}

void SyncNeedThread::Pass(MManagerEx& man) {
  // Cleared for the whole pass: one sync started for any server brings the interval back to 30000.
  // An offline pass lengthens it like one without hints.
  m_syncStarted = false;
  if (m_hooks.online()) {
    for (const SyncNeedServer& server : m_servers) {
      if (IsCanceled()) break;
      Query(man, server);
    }
  }
  m_interval = syncneed::NextInterval(m_interval, m_syncStarted);
}

DWORD SyncNeedThread::Thread() {
  // Declared before the data manager so that COM is closed after the manager is destroyed.
  CCoInitialize com;
  if (Sleep(m_hooks.firstWaitMs) && IsCanceled()) return 0;
  if (IsCanceled()) return 0;
  MManagerEx man;
  try {
    BuildServerList(man);
    while (!IsCanceled()) {
      Sleep(m_interval);
      if (IsCanceled()) break;
      Pass(man);
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("sync need: its run");
  }
  // Has its own try so that the logout is attempted even after an error ended the loop.
  try {
    man.Logout(4);
  } catch (const mySTL::Error&) {
    LogCaughtError("sync need: closing the data manager");
  }
  return 0;
}
