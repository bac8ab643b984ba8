// The ActiveX host window of the class framework: CAxWindow names the system's host
// class "AtlAxWin71" (platform/html/HtmlView.h), which makes the browser control its
// window text names; QueryControl reaches that control.
#pragma once

#include "platform/atl/AtlWin.h"
#include "platform/html/HtmlView.h"

namespace ATL {

template <class TBase = CWindow>
class CAxWindowT : public TBase {
 public:
  CAxWindowT(HWND hWnd = nullptr) : TBase(hWnd) {}  // NOLINT(google-explicit-constructor)
  CAxWindowT& operator=(HWND hWnd) {
    this->m_hWnd = hWnd;
    return *this;
  }
  static LPCWSTR GetWndClassName() { return kel::html::kHostClass; }

  // The hosted control's interface iid; E_FAIL when the window hosts none.
  HRESULT QueryControl(REFIID iid, void** ppUnk) {
    if (!ppUnk) return E_POINTER;
    *ppUnk = nullptr;
    _com_ptr_t<IUnknown> control;
    HRESULT hr = AtlAxGetControl(this->m_hWnd, &control);
    if (FAILED(hr)) return hr;
    return control->QueryInterface(iid, ppUnk);
  }
};
typedef CAxWindowT<CWindow> CAxWindow;

}  // namespace ATL

using ATL::CAxWindow;
