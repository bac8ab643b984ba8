// The synchronizer object, its notification objects and the engine it forwards to.
#pragma once

#include <memory>

#include "kelmirshare/sync/SyncNotify.h"
#include "vyxman/VyxClasses.h"

namespace VyxMan {

// What the synchronizer's members forward to: the shared library's SyncEx by default;
// tests put an engine of their own in its place (SetSyncEngineFactory). The engine
// raises a sync failure while no notification sink is set, and reports it as a
// syncShowError notification (returning normally) once one is.
class ISyncEngine {
 public:
  virtual ~ISyncEngine() = default;
  virtual void SetNotify(ISyncNotify* sink) = 0;
  virtual void Initialize(const QelDataMan::MManager* man) = 0;
  virtual void SetLanguage(const CString& language) = 0;
  virtual void CheckUserPW(const CString& email, const CString& password, bool passwordIsMD5) = 0;
  virtual bool CreateAccount(const CString& email, const CString& name, const CString& password,
                             const CString& alias, bool passwordIsMD5) = 0;
  virtual void FetchMLoc(long themeId, long articleId, bool onlyToken) = 0;
  virtual void GetDocument(long articleId, long themeId) = 0;
  virtual long GetDocumentLinkPrav(long articleId, long themeId) = 0;
  virtual CString GetThemes(long serverId) = 0;
  virtual void ReleaseMLoc(long themeId, long articleId) = 0;
  virtual void RestoreArticle(long themeId, long articleId) = 0;
  virtual void SyncArticle(long themeId, long articleId) = 0;
  virtual bool SyncTheme(long themeId, long syncType) = 0;
  virtual void JoinTheme(long themeId) = 0;
  virtual void SyncOutlAppnts(bool force) = 0;
  virtual CString RequestOutlAppnts(long themeId, const CString& members, double from, double until) = 0;
};

using SyncEngineFactory = std::unique_ptr<ISyncEngine> (*)();
// The maker of the engine of every synchronizer made from now on; null restores the
// shared library's SyncEx.
void SetSyncEngineFactory(SyncEngineFactory factory);

// One notification, as the client's sink sees it.
class CVyxSyncInfo final : public CVyxObjectRoot, public ISupportErrorInfo, public IVyxSyncInfoNotImpl<> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return QueryDual<IVyxSyncInfo>(this, this, this, IID_IVyxSyncInfo, riid, ppv);
  }
  VYX_IUNKNOWN_MEMBERS
  VYX_IDISPATCH_MEMBERS(IVyxSyncInfo, IID_IVyxSyncInfo)
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_IVyxSyncInfo ? S_OK : S_FALSE; }

  void Assign(const CSyncInfo& info) { m_info = info; }
  HRESULT get_Code(VyxSyncNotifyCode* pVal) override;
  HRESULT get_Text(BSTR* pVal) override;
  HRESULT get_ThemeID(LONG* pVal) override;
  HRESULT get_Value(LONG* pVal) override;

 private:
  CSyncInfo m_info;
};

// Passes the engine's notifications to the client's sink.
class CVyxSyncNotifyBridge final : public ISyncNotify {
 public:
  CVyxSyncNotifyBridge() = default;
  CVyxSyncNotifyBridge(const CVyxSyncNotifyBridge&) = delete;
  CVyxSyncNotifyBridge& operator=(const CVyxSyncNotifyBridge&) = delete;
  ~CVyxSyncNotifyBridge() { SetSink(nullptr); }
  void SetSink(IVyxSyncNotify* sink);
  VyxSyncNotifyReply ShowSyncInfo(const CSyncInfo& info) override;

 private:
  IVyxSyncNotify* m_sink = nullptr;
};

// The synchronizer. Its interface is custom; it answers IDispatch too, over the same
// interface's type information, so that a script holding it (NewObject 5) calls the
// members by name.
class CVyxSynchronizer final : public CVyxObjectRoot,
                               public ISupportErrorInfo,
                               public IVyxSynchronizerNotImpl<>,
                               public IDispatch {
 public:
  CVyxSynchronizer();
  ~CVyxSynchronizer() override;
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  VYX_IUNKNOWN_MEMBERS
  VYX_IDISPATCH_MEMBERS(IVyxSynchronizer, IID_IVyxSynchronizer)
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
    return riid == IID_IVyxSynchronizer ? S_OK : S_FALSE;
  }
  // Binds the engine to the manager's data manager (kept alive by the link).
  void Bind(const CManagerLink& link);

  HRESULT Advise(IVyxSyncNotify* NotifyObj) override;
  HRESULT CheckUserPW(BSTR Email, BSTR Password, VARIANT_BOOL IsPasswMD5) override;
  HRESULT CreateAccount(BSTR Email, BSTR Password, BSTR Name, BSTR Alias, VARIANT_BOOL IsPasswMD5,
                        VARIANT_BOOL* bOK) override;
  HRESULT FetchMLoc(LONG ThemeID, LONG ArtID, VARIANT_BOOL OnlyToken) override;
  HRESULT GetDocument(LONG nArtID, LONG ThemeID) override;
  HRESULT GetDocumentLinkPrav(LONG nArtID, LONG ThemeID, LONG* pVal) override;
  HRESULT GetThemes(LONG Server, BSTR* pThemes) override;
  HRESULT put_Language(BSTR newVal) override;
  HRESULT ReleaseMLoc(LONG ThemeID, LONG nArtID) override;
  HRESULT RestoreArticle(LONG ThemeID, LONG nArtID) override;
  HRESULT SyncArticle(LONG ThemeID, LONG nArtID) override;
  HRESULT SyncTheme(LONG nID, SyncType SyncType, VARIANT_BOOL* pOK) override;
  HRESULT JoinTheme(LONG nID) override;
  HRESULT SyncOutlAppnts(VARIANT_BOOL IsForceSync) override;
  HRESULT RequestOutlAppnts(LONG ThemeID, BSTR Members, DATE From, DATE Until, BSTR* pVal) override;

 private:
  CManagerLink m_link;
  CVyxSyncNotifyBridge m_bridge;
  std::unique_ptr<ISyncEngine> m_engine;
};

}  // namespace VyxMan
