// The synchronizer object: coclass VyxSynchronizer, over the shared library's SyncEx.
#include <atomic>

#include "kelmirshare/sync/SyncEx.h"
#include "vyxman/Synchronizer.h"

namespace VyxMan {

namespace {
// Offers the sync engine to COM clients. CVyxSynchronizer converts the BSTR and VARIANT_BOOL
// arguments and forwards each request to the ISyncEngine chosen in its constructor, either from
// the process-wide factory or SyncEx. Notifications travel the other way: the engine calls the
// bridge, which wraps the information in a CVyxSyncInfo, shows it to the client's sink and returns
// the reply. Bind supplies the engine's data manager, and Advise connects the sink.
#define SYNC_SITE VYX_GUARD_SITE("SyncObj.cpp")

// The shared library's engine.
class CSyncExEngine final : public ISyncEngine {
 public:
  void SetNotify(ISyncNotify* sink) override { m_sync.SetNotify(sink); }
  void Initialize(const QelDataMan::MManager* man) override { m_sync.Initialize(man); }
  void SetLanguage(const CString& language) override { m_sync.SetLanguage(language); }
  void CheckUserPW(const CString& email, const CString& password, bool passwordIsMD5) override {
    m_sync.CheckUserPW(email, password, passwordIsMD5);
  }
  // The order is email, name, password, alias. All four are CStrings, so the compiler would not
  // notice a swap.
  bool CreateAccount(const CString& email, const CString& name, const CString& password, const CString& alias,
                     bool passwordIsMD5) override {
    return m_sync.CreateAccount(email, name, password, alias, passwordIsMD5);
  }
  CString GetThemes(long serverId) override { return m_sync.GetThemes(serverId); }
  void FetchMLoc(long themeId, long articleId, bool onlyToken) override {
    m_sync.FetchMLoc(themeId, articleId, onlyToken);
  }
  // The article comes before the theme here and in GetDocumentLinkPrav, the reverse of FetchMLoc
  // and SyncArticle; both are longs, so a mix-up compiles.
  void GetDocument(long articleId, long themeId) override { m_sync.GetDocument(articleId, themeId); }
  long GetDocumentLinkPrav(long articleId, long themeId) override {
    return m_sync.GetDocumentLinkPrav(articleId, themeId);
  }
  void ReleaseMLoc(long themeId, long articleId) override { m_sync.ReleaseMLoc(themeId, articleId); }
  void RestoreArticle(long themeId, long articleId) override { m_sync.RestoreArticle(themeId, articleId); }
  void SyncArticle(long themeId, long articleId) override { m_sync.SyncArticle(themeId, articleId); }
  bool SyncTheme(long themeId, long syncType) override {
    // ISyncEngine carries the kind as a plain long, so the conversion to the data manager's enum
    // happens only at this call.
    return m_sync.SyncTheme(themeId, static_cast<QelDataMan::SyncType>(syncType));
  }
  void JoinTheme(long themeId) override { m_sync.JoinTheme(themeId); }
  void SyncOutlAppnts(bool force) override { m_sync.SyncOutlAppnts(force); }
  CString RequestOutlAppnts(long themeId, const CString& members, double from, double until) override {
    return m_sync.RequestOutlAppnts(themeId, members, from, until);
  }

 private:
  QelDataMan::SyncEx m_sync;
};

std::unique_ptr<ISyncEngine> MakeSyncExEngine() { return std::make_unique<CSyncExEngine>(); }

// Shared by all threads that create synchronizers, hence atomic. Null selects SyncEx.
std::atomic<SyncEngineFactory> g_engineFactory{nullptr};
}  // namespace

// Synchronizers that already exist keep the engine they were built with, because the factory is
// read only in the constructor.
void SetSyncEngineFactory(SyncEngineFactory factory) { g_engineFactory = factory; }

// The new object has an engine but no data manager yet; Bind has to supply one.
HRESULT CreateSynchronizer(REFIID riid, void** ppv) { return MakeObject<CVyxSynchronizer>(riid, ppv); }

// ---- one notification.
HRESULT CVyxSyncInfo::get_Code(VyxSyncNotifyCode* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_info.GetCode();
  return S_OK;
}
HRESULT CVyxSyncInfo::get_Text(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = NewBstr(m_info.GetText());
  return S_OK;
}
HRESULT CVyxSyncInfo::get_ThemeID(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_info.GetThemeID();
  return S_OK;
}
HRESULT CVyxSyncInfo::get_Value(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_info.GetValue();
  return S_OK;
}

// ---- the bridge.
void CVyxSyncNotifyBridge::SetSink(IVyxSyncNotify* sink) {
  // AddRef comes before Release so that setting the same sink again is harmless: a count of 1 goes
  // to 2 and back to 1, where the reverse order would reach 0 and destroy the sink.
  if (sink) sink->AddRef();
  if (m_sink) m_sink->Release();
  m_sink = sink;
}

// Called by the engine during its work. Without a sink, or when anything throws, the answer is to
// continue, so only an explicit syncUserAbort from the client stops a sync.
VyxSyncNotifyReply CVyxSyncNotifyBridge::ShowSyncInfo(const CSyncInfo& info) {
  if (!m_sink) return syncContinue;
  try {
    CVyxSyncInfo* made = new CVyxSyncInfo();
    // Holds a reference for the length of the call, so a sink that adds and releases its own
    // cannot destroy the object early. A sink that keeps its reference keeps the object beyond the
    // release below.
    made->InternalAddRef();
    made->Assign(info);
    VyxSyncNotifyReply reply = syncContinue;
    m_sink->ShowSyncInfo(made, &reply);  // a failed call leaves the reply at continue
    made->InternalRelease();
    // Reduces the client's answer to two values: any number other than syncUserAbort reaches the
    // engine as syncContinue.
    return reply == syncUserAbort ? syncUserAbort : syncContinue;
  } catch (...) {
    return syncContinue;
  }
}

// ---- the synchronizer.
CVyxSynchronizer::CVyxSynchronizer() {
  // Loaded once into a local, so the null test and the call use the same pointer even if another
  // thread changes the factory in between.
  const SyncEngineFactory factory = g_engineFactory.load();
  m_engine = factory ? factory() : MakeSyncExEngine();
}

CVyxSynchronizer::~CVyxSynchronizer() {
  m_engine.reset();  // before the bridge it may point to
}

HRESULT CVyxSynchronizer::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // This request gets the implementation's CVyxObjectRoot pointer instead of a client interface,
  // so it is counted here and returned before the IUnknown cast below.
  if (riid == IID_IVyxImplementation) {
    InternalAddRef();
    *ppv = static_cast<CVyxObjectRoot*>(this);
    return S_OK;
  }
  // IUnknown and IVyxSynchronizer share one pointer, which keeps the object's COM identity the
  // same on every query. IDispatch is a separate base with its own table.
  if (riid == IID_IUnknown || riid == IID_IVyxSynchronizer) *ppv = static_cast<IVyxSynchronizer*>(this);
  else if (riid == IID_IDispatch) *ppv = static_cast<IDispatch*>(this);
  else if (riid == IID_ISupportErrorInfo) *ppv = static_cast<ISupportErrorInfo*>(this);
  else return E_NOINTERFACE;
  static_cast<IUnknown*>(*ppv)->AddRef();
  return S_OK;
}

void CVyxSynchronizer::Bind(const CManagerLink& link) {
  // The link is stored first because it keeps the data manager alive for as long as the engine may
  // use it.
  m_link = link;
  m_engine->Initialize(link.Man());
}

// Changes how failures arrive: once the bridge is set, the engine reports them as syncShowError
// notifications and returns normally. A null NotifyObj releases the old sink but leaves the bridge
// connected.
HRESULT CVyxSynchronizer::Advise(IVyxSyncNotify* NotifyObj) {
  m_bridge.SetSink(NotifyObj);
  m_engine->SetNotify(&m_bridge);
  return S_OK;
}

HRESULT CVyxSynchronizer::put_Language(BSTR newVal) {
  m_engine->SetLanguage(FromBstr(newVal));
  return S_OK;
}

// Has no result value. S_OK means that the engine call returned; with a sink advised, a failure
// may have arrived as a notification instead.
HRESULT CVyxSynchronizer::CheckUserPW(BSTR Email, BSTR Password, VARIANT_BOOL IsPasswMD5) {
  return Guard(SYNC_SITE, [&] {
    m_engine->CheckUserPW(FromBstr(Email), FromBstr(Password), IsPasswMD5 == VARIANT_TRUE);
    return S_OK;
  });
}

// The interface takes the password before the name while the engine wants the name first, so the
// two change places in the call.
HRESULT CVyxSynchronizer::CreateAccount(BSTR Email, BSTR Password, BSTR Name, BSTR Alias, VARIANT_BOOL IsPasswMD5,
                                        VARIANT_BOOL* bOK) {
  if (!bOK) return E_POINTER;
  return Guard(SYNC_SITE, [&] {
    *bOK = VariantBool(m_engine->CreateAccount(FromBstr(Email), FromBstr(Name), FromBstr(Password), FromBstr(Alias),
                                               IsPasswMD5 == VARIANT_TRUE));
    return S_OK;
  });
}

HRESULT CVyxSynchronizer::FetchMLoc(LONG ThemeID, LONG ArtID, VARIANT_BOOL OnlyToken) {
  return Guard(SYNC_SITE, [&] {
    // Any nonzero value counts as true here, so 1 works as well as VARIANT_TRUE, which is -1.
    m_engine->FetchMLoc(ThemeID, ArtID, OnlyToken != 0);
    return S_OK;
  });
}

HRESULT CVyxSynchronizer::GetDocument(LONG nArtID, LONG ThemeID) {
  return Guard(SYNC_SITE, [&] {
    m_engine->GetDocument(nArtID, ThemeID);
    return S_OK;
  });
}

HRESULT CVyxSynchronizer::GetDocumentLinkPrav(LONG nArtID, LONG ThemeID, LONG* pVal) {
  if (!pVal) return E_POINTER;
  return Guard(SYNC_SITE, [&] {
    *pVal = m_engine->GetDocumentLinkPrav(nArtID, ThemeID);
    return S_OK;
  });
}

// The out text is cleared before the guarded call, so a failure leaves null and not a stray
// pointer that the client might free.
HRESULT CVyxSynchronizer::GetThemes(LONG Server, BSTR* pThemes) {
  if (!pThemes) return E_POINTER;
  *pThemes = nullptr;
  return Guard(SYNC_SITE, [&] {
    *pThemes = NewBstr(m_engine->GetThemes(Server));
    return S_OK;
  });
}

HRESULT CVyxSynchronizer::ReleaseMLoc(LONG ThemeID, LONG nArtID) {
  return Guard(SYNC_SITE, [&] {
    m_engine->ReleaseMLoc(ThemeID, nArtID);
    return S_OK;
  });
}

HRESULT CVyxSynchronizer::RestoreArticle(LONG ThemeID, LONG nArtID) {
  return Guard(SYNC_SITE, [&] {
    m_engine->RestoreArticle(ThemeID, nArtID);
    return S_OK;
  });
}

HRESULT CVyxSynchronizer::SyncArticle(LONG ThemeID, LONG nArtID) {
  return Guard(SYNC_SITE, [&] {
    m_engine->SyncArticle(ThemeID, nArtID);
    return S_OK;
  });
}

// The engine's yes or no goes to *pOK and is separate from the HRESULT: S_OK with VARIANT_FALSE is
// a possible outcome.
HRESULT CVyxSynchronizer::SyncTheme(LONG nID, SyncType SyncType, VARIANT_BOOL* pOK) {
  if (!pOK) return E_POINTER;
  return Guard(SYNC_SITE, [&] {
    *pOK = VariantBool(m_engine->SyncTheme(nID, SyncType));
    return S_OK;
  });
}

HRESULT CVyxSynchronizer::JoinTheme(LONG nID) {
  return Guard(SYNC_SITE, [&] {
    m_engine->JoinTheme(nID);
    return S_OK;
  });
}

HRESULT CVyxSynchronizer::SyncOutlAppnts(VARIANT_BOOL IsForceSync) {
  return Guard(SYNC_SITE, [&] {
    // Only VARIANT_TRUE, -1, forces the sync; a caller passing 1 gets the unforced one.
    m_engine->SyncOutlAppnts(IsForceSync == VARIANT_TRUE);
    return S_OK;
  });
}

// From and Until pass unchanged because a DATE is a double counting days, with the time of day as
// the fraction: 1.5 is noon on day 1.
HRESULT CVyxSynchronizer::RequestOutlAppnts(LONG ThemeID, BSTR Members, DATE From, DATE Until, BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  return Guard(SYNC_SITE, [&] {
    *pVal = NewBstr(m_engine->RequestOutlAppnts(ThemeID, FromBstr(Members), From, Until));
    return S_OK;
  });
}

}  // namespace VyxMan
