// The synchronizer object: coclass VyxSynchronizer (custom interface, no IDispatch).
#include "vyxman/VyxClasses.h"

namespace VyxMan {

HRESULT CreateSynchronizer(REFIID riid, void** ppv) { return MakeObject<CVyxSynchronizer>(riid, ppv); }

CVyxSynchronizer::~CVyxSynchronizer() {
  if (m_sink) m_sink->Release();
}

HRESULT CVyxSynchronizer::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown || riid == IID_IVyxSynchronizer) *ppv = static_cast<IVyxSynchronizer*>(this);
  else if (riid == IID_ISupportErrorInfo) *ppv = static_cast<ISupportErrorInfo*>(this);
  else return E_NOINTERFACE;
  static_cast<IUnknown*>(*ppv)->AddRef();
  return S_OK;
}

HRESULT CVyxSynchronizer::Advise(IVyxSyncNotify* NotifyObj) {
  if (NotifyObj) NotifyObj->AddRef();
  if (m_sink) m_sink->Release();
  m_sink = NotifyObj;
  return S_OK;
}

HRESULT CVyxSynchronizer::put_Language(BSTR newVal) {
  m_language = CString(newVal ? newVal : u"");
  return S_OK;
}

}  // namespace VyxMan
