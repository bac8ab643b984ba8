// The classes of the server. The two creatable ones (manager, synchronizer) are made
// by the factories of the object map; all others only by the members that return them.
// Members whose classes are not built yet answer E_NOTIMPL.
#pragma once

#include <memory>

#include "platform/text/CString.h"
#include "vyxman/ErrorGuard.h"
#include "vyxman/VyxObject.h"

namespace QelDataMan {
class MManagerEx;
}

namespace VyxMan {

HRESULT CreateManager(REFIID riid, void** ppv);
HRESULT CreateSynchronizer(REFIID riid, void** ppv);

class CVyxManager final : public CVyxObjectRoot, public ISupportErrorInfo, public IVyxManagerNotImpl<> {
 public:
  CVyxManager();
  ~CVyxManager() override;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  VYX_IUNKNOWN_MEMBERS
  VYX_IDISPATCH_MEMBERS(IVyxManager, IID_IVyxManager)
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_IVyxManager ? S_OK : S_FALSE; }

  HRESULT get_CurrentTheme(IVyxTheme** pVal) override;
  HRESULT get_DataDir(BSTR* pVal) override;
  HRESULT ItemsCounter(FindXMLThemesType Theme, VyxQueryCode Code, BSTR* pCounter) override;
  HRESULT NewObject(VyxObjType Type, IDispatch** ppObj) override;

  QelDataMan::MManagerEx& Man() { return *m_man; }

 private:
  std::unique_ptr<QelDataMan::MManagerEx> m_man;
};

class CVyxSynchronizer final : public CVyxObjectRoot, public ISupportErrorInfo, public IVyxSynchronizerNotImpl<> {
 public:
  ~CVyxSynchronizer() override;
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  VYX_IUNKNOWN_MEMBERS
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
    return riid == IID_IVyxSynchronizer ? S_OK : S_FALSE;
  }
  HRESULT Advise(IVyxSyncNotify* NotifyObj) override;
  HRESULT put_Language(BSTR newVal) override;

 private:
  IVyxSyncNotify* m_sink = nullptr;
  CString m_language;
};

// A theme of the database (filled by the members that hand one out).
class CVyxTheme final : public CVyxObjectRoot, public ISupportErrorInfo, public IVyxThemeNotImpl<> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  VYX_IUNKNOWN_MEMBERS
  VYX_IDISPATCH_MEMBERS(IVyxTheme, IID_IVyxTheme)
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_IVyxTheme ? S_OK : S_FALSE; }
};

// QueryInterface of a server object: IUnknown, IDispatch and the dual interface at the
// interface's part, ISupportErrorInfo at its own.
template <class I>
HRESULT QueryDual(I* dual, ISupportErrorInfo* errorInfo, REFIID iid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == iid) *ppv = dual;
  else if (riid == IID_ISupportErrorInfo) *ppv = errorInfo;
  else return E_NOINTERFACE;
  static_cast<IUnknown*>(*ppv)->AddRef();
  return S_OK;
}

}  // namespace VyxMan
