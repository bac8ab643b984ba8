// The typed views of an article.
#pragma once

#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/Folder.h"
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

class CVyxDocument final : public CVyxTypedT<IVyxDocumentNotImpl<>, &IID_IVyxDocument, QelDataMan::CDocument> {
 public:
  HRESULT get_Changed(VARIANT_BOOL* pVal) override;
  HRESULT get_CreateDate(DATE* pVal) override;
  HRESULT get_Date(DATE* pVal) override;
  HRESULT get_DocName(BSTR* pVal) override;
  HRESULT put_DocName(BSTR newVal) override;
  HRESULT get_ID(LONG* pVal) override;
  HRESULT get_Link(BSTR* pVal) override;
  HRESULT put_Link(BSTR newVal) override;
  HRESULT get_MasterLoc(VARIANT_BOOL* pVal) override;
  HRESULT get_MD5Server(BSTR* pVal) override;
  HRESULT get_MD5Downl(BSTR* pVal) override;
  HRESULT get_MD5Release(BSTR* pVal) override;
  HRESULT get_ModifyInfo(IVyxModifyInfo** pVal) override;
  HRESULT get_Ordered(VARIANT_BOOL* pVal) override;
  HRESULT put_Ordered(VARIANT_BOOL newVal) override;
  HRESULT get_PrevVersion(IVyxDocument** pVal) override;
  HRESULT get_ServerDate(DATE* pVal) override;
  HRESULT get_ServerSize(LONG* pVal) override;
  HRESULT get_Size(LONG* pVal) override;
  HRESULT get_State(VyxDocState Mask, VyxDocState* pVal) override;
  HRESULT get_UploadIm(VARIANT_BOOL* pVal) override;
  HRESULT put_UploadIm(VARIANT_BOOL newVal) override;
  HRESULT Delete(VARIANT_BOOL DeleteFile) override;
  HRESULT InsertVer(LONG nDocID) override;
  HRESULT MakeObsolete(LONG* nNewArtID) override;
  HRESULT MarkBrokenLink(VARIANT_BOOL* pBroken) override;
};

class CVyxFolder final : public CVyxTypedT<IVyxFolderNotImpl<>, &IID_IVyxFolder, QelDataMan::CFolder> {
 public:
  CVyxArticle& Owner() { return *m_owner; }
  HRESULT get_Articles(VyxQueryArtType ArtType, IVyxCollection** pVal) override;
  HRESULT get_Children(IVyxCollection** pVal) override;
  HRESULT get_HasChildren(VARIANT_BOOL* pVal) override;
  HRESULT get_ID(LONG* pVal) override;
  HRESULT put_ImpPresentFiles(VARIANT_BOOL newVal) override;
  HRESULT get_ImpPresentFiles(VARIANT_BOOL* pVal) override;
  HRESULT get_IsDisconPerm(VARIANT_BOOL* pVal) override;
  HRESULT get_IsRoot(VARIANT_BOOL* pVal) override;
  HRESULT put_Monitoring(VARIANT_BOOL newVal) override;
  HRESULT get_Monitoring(VARIANT_BOOL* pVal) override;
  HRESULT get_ParentID(LONG* pVal) override;
  HRESULT get_Position(LONG ArtID, IVyxRect** pVal) override;
  HRESULT get_Query(IVyxQuery** pVal) override;
  HRESULT get_View(LONG* pVal) override;
  HRESULT put_View(LONG newVal) override;
  HRESULT CopyPermissions(VyxFolderCopyPermType Type) override;
  HRESULT CopyPermissionsDiff(VyxFolderCopyPermType Type, IEnumerator* OldPermissions) override;
  HRESULT Clone(IVyxFolder* NewParent, IVyxArticle** ppArt) override;
  HRESULT Delete(VARIANT_BOOL DeleteContent) override;
  HRESULT MoveTo(LONG OldParent, LONG NewParent) override;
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
