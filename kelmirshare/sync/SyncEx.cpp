/*
 * Runs the sync operations callers ask for over one MSyncSession and turns the internal MSyncError
 * into something they can receive. An operation goes either through Deliver, which tells the sink
 * if there is one and throws otherwise, or through RunThemeOperation, which logs in to one theme,
 * opens a session, runs a callback and throws even when a sink is set. The session's manager link
 * is shared state: apart from GetOnlineKey and FindZD, which use it as it stands, the operations
 * replace it for their own time and put the earlier one back.
 */
#include "kelmirshare/sync/SyncEx.h"

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/sync/SyncError.h"
#include "kelmirshare/sync/SyncSession.h"
#include "kelmirshare/sync/SyncTransport.h"
#include "platform/kernel/Kernel.h"

#ifndef KELMIR_DEFAULT_SERVER_HOST
#define KELMIR_DEFAULT_SERVER_HOST "themes.kelmir.invalid"
#endif

namespace QelDataMan {

namespace {

// Puts the session's data manager link back when it goes.
class LinkRestore {
 public:
  // Copies the link at construction, so this object must exist before the session is given another
  // manager.
  explicit LinkRestore(MSyncSession& session) : m_session(session), m_previous(session.Man()) {}
  ~LinkRestore() { m_session.Man() = m_previous; }
  const MPManHandler& Previous() const { return m_previous; }

 private:
  MSyncSession& m_session;
  MPManHandler m_previous;
};

// A data manager instance of the operation's own, on the default database, linked
// to the session for the operation's time; the previous link comes back after.
class OwnManager {
 public:
  // The link is saved before the database is opened, so if opening throws, the finished m_link
  // member still puts the old link back.
  explicit OwnManager(MSyncSession& session) : m_link(session) {
    m_man.OpenDefaultIfNeeded();
    session.Man().Initialize(&m_man);
  }
  MManager& Get() { return m_man; }

 private:
  // Declared first: the link is put back after the instance is gone.
  LinkRestore m_link;
  MManager m_man;
};

// Runs an operation and delivers its sync error: to the sink as syncShowError (then
// the neutral result), else as QelErrDataMan with the delivery code.
template <class R, class F>
R Deliver(MSyncSession& session, R neutral, F&& operation) {
  // Only MSyncError is caught below. A QelErrDataMan thrown inside the operation passes straight
  // to the caller, sink or not.
  session.BeginOperation();
  try {
    return operation();
  } catch (const MSyncError& error) {
    // A server error 7 arrives here as 10007, while an error raised locally keeps its own message
    // id.
    const long code = error.GetDeliveryCode();
    // The sink is tested before cancellation, so without a sink a cancelled operation still ends
    // in an exception.
    if (!session.GetNotify()) throw KelmirShare::QelErrDataMan(code, error.GetText());
    // Stopped by the user (through the sink): nothing failed that the sink must hear of.
    if (session.IsCancelled()) return neutral;
    session.Notify(syncShowError, error.GetText(), code);
    return neutral;
  }
}


// The callbacks of RunThemeOperation capture nothing, so their input travels through a void
// pointer to a struct or variable on the caller's stack. GetDocumentLinkPrav also gets its answer
// back through articleId.
struct ArticleParameter {
  long articleId;
  long flag;  // FetchMLoc: without the document; GetDocument: 1 for the link form
};

// Input and answer of RequestOutlAppnts: the callback fills result, which is read once
// RunThemeOperation has returned.
struct BusyParameter {
  double from;
  double until;
  CString members;
  CString result;
};

// Takes the place of the caller's sink while a published theme syncs the first time:
// answers every notification with continue and keeps the last error it was given.
class LastErrorSink : public ISyncNotify {
 public:
  VyxSyncNotifyReply ShowSyncInfo(const CSyncInfo& info) override {
    // A later error overwrites an earlier one. If none came, the value stays 0 and the text empty.
    if (info.GetCode() == syncShowError) {
      m_value = info.GetValue();
      m_text = info.GetText();
    }
    return syncContinue;
  }
  long Value() const { return m_value; }
  const CString& Text() const { return m_text; }

 private:
  long m_value = 0;
  CString m_text;
};

// Puts the session's sink back when it goes.
class SinkRestore {
 public:
  // Holds a bare pointer to the previous sink and does not own it, so that sink must outlive this
  // object.
  explicit SinkRestore(MSyncSession& session) : m_session(session), m_previous(session.GetNotify()) {}
  ~SinkRestore() { m_session.SetNotify(m_previous); }

 private:
  MSyncSession& m_session;
  ISyncNotify* m_previous;
};

}  // namespace

SyncEx::SyncEx(const MManager* man) : m_session(std::make_unique<MSyncSession>(man)) {}

SyncEx::~SyncEx() = default;

void SyncEx::SetNotify(ISyncNotify* sink) { m_session->SetNotify(sink); }
void SyncEx::Initialize(const MManager* man) { m_session->Man().Initialize(man); }
void SyncEx::SetLanguage(const CString& language) { m_session->SetLanguage(language); }

CString SyncEx::GetDefaultServerHost() { return CString(KELMIR_DEFAULT_SERVER_HOST); }

// Rewrites the caller's string in place and returns a copy of the result.
CString SyncEx::GetHttpServer(CString& address) {
  MSyncSession::MakeServerUrl(address, u"/kelmir");
  return address;
}

CString SyncEx::GetHttpServer() {
  CString address;
  return GetHttpServer(address);
}

// With a sink set, a failed check reaches only the sink and the method returns normally; without
// one it throws. The 0 is there because Deliver needs a result to return.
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
  // False can be the session's own answer or the neutral result after an error already given to
  // the sink.
  return Deliver(*m_session, false,
                 [&] { return m_session->CreateServerAccount(email, name, password, alias, passwordIsMD5); });
}

CString SyncEx::GetThemes(long serverId) {
  OwnManager own(*m_session);
  MServerEx server(&own.Get());
  // An id of zero or below is refused without reading the table. The check stands outside Deliver,
  // so an unknown server throws even when a sink is set.
  if (serverId <= 0 || !MServerCol(&own.Get()).Read(serverId, server))
    throw KelmirShare::QelErrDataMan(12010, static_cast<const _com_error*>(nullptr), u"Servers",
                                     static_cast<int>(serverId));
  return Deliver(*m_session, CString(), [&] { return m_session->ListServerThemes(server); });
}

void SyncEx::InviteUser(MThemeEx& theme, const CString& logins, const CString& message, const CString& language) {
  // The theme's own manager serves here instead of a new one, so only the link has to be saved and
  // restored.
  LinkRestore link(*m_session);
  m_session->Man().Initialize(theme.GetPMan());
  Deliver(*m_session, 0, [&] {
    m_session->InviteToTheme(theme, logins, message, language);
    return 0;
  });
}

CString SyncEx::GetOnlineKey() {
  // No manager is set up here; the session works with the link given by the constructor or
  // Initialize.
  return Deliver(*m_session, CString(), [&] { return m_session->FetchOnlineKey(); });
}

void SyncEx::PublishTheme(MThemeEx& theme, const MServer& server, const CString& name) {
  LinkRestore link(*m_session);
  m_session->Man().Initialize(theme.GetPMan());
  const MManager* man = theme.GetPMan();
  Deliver(*m_session, 0, [&] {
    MTheme* current = man->GetCurrentTheme();
    // What the caller set on its copy of the theme (the title, the group flags the user
    // chose) is what the server gets.
    if (current != &theme) {
      current->SetTitle(theme.GetTitle());
      current->SetFlags(theme.GetFlags());
    }
    current->SetServer(server.GetServer());
    // A row read plainly has no password: its digest lives in the credential store.
    CString password = server.GetPassword();
    MServerEx stored(man);
    // A password supplied by the caller wins. The stored server is read only if that is empty and
    // the server has a positive id; if the read fails, the password stays empty.
    if (password.IsEmpty() && server.GetServerID() > 0 && MServerCol(man).Read(server.GetServerID(), stored))
      password = stored.GetPassword();
    current->GetServIdent().SetLoginPass(server.GetLogin(), password);
    current->SetName(name);
    m_session->CreateServerGroup();
    // Copies only the MTheme part back, and does so before the first sync, so the caller's object
    // already reflects the created group if that sync fails.
    static_cast<MTheme&>(theme) = *current;
    {
      // Declared before the SinkRestore, so the caller's sink is back in place before the recorder
      // is destroyed. An MSyncError leaving this block also unwinds it first, so Deliver reports
      // to the caller's sink and not to the recorder.
      LastErrorSink recorder;
      SinkRestore sink(*m_session);
      m_session->SetNotify(&recorder);
      m_session->SetInitialSync(true);
      // A false result becomes a QelErrDataMan, which Deliver does not catch, so a failed first
      // sync throws even if the caller has a sink.
      if (!m_session->SyncThemeLoop(-1)) throw KelmirShare::QelErrDataMan(recorder.Value(), recorder.Text());
    }
    // The current theme is asked for again after the sync, so the caller's copy takes what the
    // sync changed.
    static_cast<MTheme&>(theme) = *man->GetCurrentTheme();
    return 0;
  });
}

bool SyncEx::SyncTheme(long themeId, SyncType type) {
  m_session->SetSyncType(type);
  OwnManager own(*m_session);
  return Deliver(*m_session, false, [&] { return m_session->SyncThemeLoop(themeId); });
}

void SyncEx::SyncArticle(long themeId, long articleId) {
  OwnManager own(*m_session);
  Deliver(*m_session, 0, [&] {
    m_session->SyncOneArticle(themeId, articleId);
    return 0;
  });
}

void SyncEx::JoinTheme(long themeId) {
  OwnManager own(*m_session);
  // Logging in comes before Deliver: a failure here goes to the caller as it is, and the theme is
  // not removed.
  own.Get().Login(themeId, false);
  Deliver(*m_session, 0, [&] {
    m_session->PrepareJoinedTheme();
    bool ok = false;
    try {
      ok = m_session->SyncThemeLoop(-1);
    } catch (...) {
      // The theme is logged out before it is removed. The rethrow then lets Deliver handle an
      // MSyncError in the usual way.
      own.Get().Logout(false);
      MThemeCol(&own.Get()).Remove(themeId, 1);
      throw;
    }
    // A sync that ends without an exception but returned false or failed to receive also removes
    // the theme; no exception is thrown from here for it.
    if (!ok || m_session->IsReceiveFailed()) {
      own.Get().Logout(false);
      MThemeCol(&own.Get()).Remove(themeId, 1);
    }
    return 0;
  });
}

void SyncEx::FindZD(const CString& text, MArticleEnum& result, long findType) {
  Deliver(*m_session, 0, [&] {
    m_session->SearchServers(text, result, findType);
    return 0;
  });
}

void SyncEx::SyncOutlAppnts(bool force) {
  OwnManager own(*m_session);
  Deliver(*m_session, 0, [&] {
    m_session->SyncBusyPlans(force);
    return 0;
  });
}

// ---- Operations on one theme ---------------------------------------------------------------

void SyncEx::RunThemeOperation(long themeId, void* parameter, ThemeOperation operation, bool forbiddenCheck) {
  MSyncSession& session = *m_session;
  LinkRestore link(session);
  // Called once outside the loop, so a retry without the relay still belongs to the same
  // operation.
  session.BeginOperation();
  // Each pass starts with a new transport, manager and login. Only the relay case below goes round
  // again; success returns and other failures throw. The callback may therefore run a second time
  // with the same parameter.
  for (;;) {
    auto transport = std::make_unique<MSyncTransport>();
    auto man = std::make_unique<MManager>();
    man->OpenDefaultIfNeeded();
    session.Man().Initialize(man.get());
    try {
      man->Login(themeId, false);
      ThemeSyncLock lock(man.get(), themeId);
      // This error and the one for setting 23 are no MSyncError, so they take the last catch and
      // reach the caller unchanged.
      if (!lock.Held()) throw KelmirShare::QelErrDataMan(12045, CString(u"The theme is being synchronised already."));
      session.SetMobility(man->GetThemeSettingL(34, 0) != 0);
      // Tested before the session begins, so a forbidden theme is refused without a conversation.
      // Fetching a location or a document asks for this check; releasing, restoring and busy
      // requests do not.
      if (forbiddenCheck && man->GetThemeSettingL(23, 0) != 0) throw KelmirShare::QelErrDataMan(12521, CStringResource(12521));
      session.BeginSession(*transport);
      operation(session, parameter);
      if (transport->IsOpen()) session.SendTerminate(0);
      // Detached while the transport still exists, so the session is not left pointing at a
      // destroyed one.
      session.SetTransport(nullptr);
      // Every change of the operation is committed by now and seen at once by other
      // connections: nothing to wait for.
      man->Logout(false);
      session.Man() = link.Previous();
      man.reset();
      transport.reset();
      return;
    } catch (const MSyncError& error) {
      session.SetTransport(nullptr);
      // All three conditions are needed: a relay that can still be given up, a fatal error, and
      // one marked as a connection failure. Other errors are not repeated.
      if (session.CanRetryWithoutRelay() && error.IsFatal() && error.IsConnection()) {
        session.GiveUpRelay();
        session.Man() = link.Previous();
        continue;
      }
      if (transport->IsOpen()) {
        try {
          // The transport was detached above and must be attached again for the farewell. A
          // failure while sending it is only logged, so the caller still gets the original error.
          session.SetTransport(transport.get());
          session.SendTerminate(0);
        } catch (...) {
          LogCaughtError("sync: telling the server the session ends after an error");
        }
        session.SetTransport(nullptr);
      }
      session.Man() = link.Previous();
      // The sink gets no syncShowError from here, unlike in Deliver; the caller gets the exception
      // with the delivery code, such as 10007 for server code 7.
      throw KelmirShare::QelErrDataMan(error.GetDeliveryCode(), error.GetText());
    } catch (...) {
      session.SetTransport(nullptr);
      session.Man() = link.Previous();
      throw;
    }
  }
}

void SyncEx::FetchMLoc(long themeId, long articleId, bool onlyToken) {
  ArticleParameter parameter{articleId, onlyToken ? 1L : 0L};
  RunThemeOperation(
      themeId, &parameter,
      [](MSyncSession& session, void* p) {
        const auto* parameter = static_cast<ArticleParameter*>(p);
        session.FetchMasterLocation(parameter->articleId, parameter->flag != 0);
      },
      true);
}

void SyncEx::GetDocument(long articleId, long themeId) {
  ArticleParameter parameter{articleId, 0};
  RunThemeOperation(
      themeId, &parameter,
      [](MSyncSession& session, void* p) {
        session.DownloadDocument(static_cast<ArticleParameter*>(p)->articleId, true);
      },
      true);
}

long SyncEx::GetDocumentLinkPrav(long articleId, long themeId) {
  ArticleParameter parameter{articleId, 1};
  RunThemeOperation(
      themeId, &parameter,
      [](MSyncSession& session, void* p) {
        auto* parameter = static_cast<ArticleParameter*>(p);
        const MManager* man = session.Man().GetPMan();
        // The server's version lands in a new file; the local one stays as the
        // obsolete version, whose id is the answer.
        MDocInfoRecord doc(man);
        CString previous;
        // Without a document record there is no link to clear; previous stays empty and restore
        // does nothing.
        if (doc.Read(parameter->articleId)) {
          previous = doc.GetDocLink();
          doc.SetDocLink(CString());
          doc.Update(false, man->GetCurrentThemeID());
        }
        auto restore = [&] {
          if (previous.IsEmpty()) return;
          // Reads the record afresh, because the download may have changed it since doc was read.
          MDocInfoRecord back(man);
          if (!back.Read(parameter->articleId)) return;
          back.SetDocLink(previous);
          back.Update(false, man->GetCurrentThemeID());
        };
        try {
          session.DownloadDocument(parameter->articleId, true);
          MArticleEx article(man);
          // Stays 0 if the article cannot be read after the download, and 0 is then what the
          // method returns.
          long obsolete = 0;
          if (MArticleCol(man).Read(parameter->articleId, article)) obsolete = article.MakeObsolete();
          restore();
          // Must follow restore, which still finds the record by the original id in this same
          // field.
          parameter->articleId = obsolete;
        } catch (...) {
          try {
            // A failure to restore is logged and swallowed, so that the rethrow below carries the
            // download's own error.
            restore();
          } catch (...) {
            LogCaughtError("sync: restoring a document's link after a failed download");
          }
          throw;
        }
      },
      true);
  return parameter.articleId;
}

void SyncEx::ReleaseMLoc(long themeId, long articleId) {
  RunThemeOperation(
      themeId, &articleId,
      [](MSyncSession& session, void* p) { session.ReleaseMasterLocation(*static_cast<long*>(p)); }, false);
}

void SyncEx::RestoreArticle(long themeId, long articleId) {
  RunThemeOperation(
      themeId, &articleId,
      [](MSyncSession& session, void* parameter) { session.RestoreOneArticle(*static_cast<long*>(parameter)); },
      false);
}

CString SyncEx::RequestOutlAppnts(long themeId, const CString& members, double from, double until) {
  BusyParameter parameter{from, until, members, CString()};
  RunThemeOperation(
      themeId, &parameter,
      [](MSyncSession& session, void* p) {
        auto* parameter = static_cast<BusyParameter*>(p);
        parameter->result = session.RequestBusyPlans(parameter->from, parameter->until, parameter->members);
      },
      false);
  return parameter.result;
}

}  // namespace QelDataMan
