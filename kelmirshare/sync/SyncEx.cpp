#include "kelmirshare/sync/SyncEx.h"

#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/sync/SyncError.h"
#include "kelmirshare/sync/SyncSession.h"

#ifndef KELMIR_DEFAULT_SERVER_HOST
#define KELMIR_DEFAULT_SERVER_HOST "themes.kelmir.invalid"
#endif

namespace QelDataMan {

namespace {

// The server operations that are not built yet.
[[noreturn]] void ThrowNoServerSync(const char16_t* what) {
  CString text(what);
  text += u" is not available: this installation has no server synchronisation.";
  throw KelmirShare::QelErrDataMan(12049, text);
}

// A data manager instance of the operation's own, on the default database, linked
// to the session for the operation's time; the previous link comes back after.
class OwnManager {
 public:
  explicit OwnManager(MSyncSession& session) : m_session(session), m_previous(session.Man()) {
    m_man.OpenDefaultIfNeeded();
    m_session.Man().Initialize(&m_man);
  }
  ~OwnManager() { m_session.Man() = m_previous; }
  MManager& Get() { return m_man; }

 private:
  MSyncSession& m_session;
  MPManHandler m_previous;
  MManager m_man;
};

// Runs an operation and delivers its sync error: to the sink as syncShowError (then
// the neutral result), else as QelErrDataMan with the delivery code.
template <class R, class F>
R Deliver(MSyncSession& session, R neutral, F&& operation) {
  try {
    return operation();
  } catch (const MSyncError& error) {
    const long code = error.GetDeliveryCode();
    if (!session.GetNotify()) throw KelmirShare::QelErrDataMan(code, error.GetText());
    session.Notify(syncShowError, error.GetText(), code);
    return neutral;
  }
}

}  // namespace

SyncEx::SyncEx(const MManager* man) : m_session(std::make_unique<MSyncSession>(man)) {}

SyncEx::~SyncEx() = default;

void SyncEx::SetNotify(ISyncNotify* sink) { m_session->SetNotify(sink); }
void SyncEx::Initialize(const MManager* man) { m_session->Man().Initialize(man); }
void SyncEx::SetLanguage(const CString& language) { m_session->SetLanguage(language); }

CString SyncEx::GetDefaultServerHost() { return CString(KELMIR_DEFAULT_SERVER_HOST); }

CString SyncEx::GetHttpServer(CString& address) {
  MSyncSession::MakeServerUrl(address, u"/kelmir");
  return address;
}

CString SyncEx::GetHttpServer() {
  CString address;
  return GetHttpServer(address);
}

void SyncEx::CheckUserPW(const CString& email, const CString& password, bool passwordIsMD5) {
  OwnManager own(*m_session);
  Deliver(*m_session, 0, [&] {
    m_session->CheckServerLogin(email, password, passwordIsMD5);
    return 0;
  });
}

bool SyncEx::CreateAccount(const CString& email, const CString& name, const CString& password, const CString& alias,
                           bool passwordIsMD5) {
  OwnManager own(*m_session);
  return Deliver(*m_session, false,
                 [&] { return m_session->CreateServerAccount(email, name, password, alias, passwordIsMD5); });
}

CString SyncEx::GetThemes(long serverId) {
  OwnManager own(*m_session);
  MServerEx server(&own.Get());
  if (serverId <= 0 || !MServerCol(&own.Get()).Read(serverId, server))
    throw KelmirShare::QelErrDataMan(12010, static_cast<const _com_error*>(nullptr), u"Servers",
                                     static_cast<int>(serverId));
  return Deliver(*m_session, CString(), [&] { return m_session->ListServerThemes(server); });
}

void SyncEx::InviteUser(MThemeEx& theme, const CString& logins, const CString& message, const CString& language) {
  const MPManHandler previous = m_session->Man();
  m_session->Man().Initialize(theme.GetPMan());
  try {
    Deliver(*m_session, 0, [&] {
      m_session->InviteToTheme(theme, logins, message, language);
      return 0;
    });
  } catch (...) {
    m_session->Man() = previous;
    throw;
  }
  m_session->Man() = previous;
}

CString SyncEx::GetOnlineKey() {
  return Deliver(*m_session, CString(), [&] { return m_session->FetchOnlineKey(); });
}

void SyncEx::PublishTheme(MThemeEx&, const MServer&, const CString&) { ThrowNoServerSync(u"Publishing a theme"); }

void SyncEx::FindZD(const CString&, MArticleEnum&, long) { ThrowNoServerSync(u"Searching on the theme server"); }

}  // namespace QelDataMan
