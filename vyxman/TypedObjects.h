// The typed views of an article.
#pragma once

#include "kelmirshare/datamanager/TaskEvent.h"
#include "vyxman/ArticleObjects.h"

namespace VyxMan {

class CVyxTask final : public CVyxTypedT<IVyxTaskNotImpl<>, &IID_IVyxTask, QelDataMan::CTask> {
 public:
  HRESULT get_Assigned(BSTR* pVal) override;
  HRESULT put_Assigned(BSTR newVal) override;
  HRESULT get_AssignedRoleID(LONG* pVal) override;
  HRESULT put_AssignedRoleID(LONG newVal) override;
  HRESULT get_DueDate(DATE* pVal) override;
  HRESULT put_DueDate(DATE newVal) override;
  HRESULT get_Priority(VyxTaskPriority* pVal) override;
  HRESULT put_Priority(VyxTaskPriority newVal) override;
  HRESULT get_Reminder(DATE* pVal) override;
  HRESULT put_Reminder(DATE newVal) override;
  HRESULT get_Response(BSTR* pVal) override;
  HRESULT put_Response(BSTR newVal) override;
  HRESULT get_ResponseRoleID(LONG* pVal) override;
  HRESULT put_ResponseRoleID(LONG newVal) override;
  HRESULT get_StartDate(DATE* pVal) override;
  HRESULT put_StartDate(DATE newVal) override;
  HRESULT get_Status(VyxTaskStatus* pVal) override;
  HRESULT put_Status(VyxTaskStatus newVal) override;
  HRESULT get_TicketNum(BSTR* pVal) override;
  HRESULT put_TicketNum(BSTR newVal) override;
  HRESULT get_WorkFlowTicket(IVyxArticle** pVal) override;
  HRESULT Update() override;
};

// Makes the typed view T of the article for QueryInterface (E_OUTOFMEMORY; a type
// the view refuses: 0x80040000 | 12049 with error information).
template <class T>
HRESULT MakeTypedView(CVyxArticle* owner, void** ppv) {
  T* view = nullptr;
  try {
    view = new T();
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  view->InternalAddRef();
  HRESULT hr = Guard(VYX_GUARD_SITE("Article.cpp"), [&] {
    view->Attach(owner);
    return S_OK;
  });
  if (SUCCEEDED(hr)) hr = view->QueryInterface(T::InterfaceId(), ppv);
  view->InternalRelease();
  return hr;
}

}  // namespace VyxMan
