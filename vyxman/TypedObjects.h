// The typed views of an article.
#pragma once

#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/Message.h"
#include "kelmirshare/datamanager/SmartCopy.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "vyxman/ArticleObjects.h"

namespace VyxMan {

// Declares the views that show one article as a task, document, folder, mail or other typed
// object. Each view derives from CVyxTypedT, which is given the interface's default
// implementation, its IID and the data manager facade to work on; the class then overrides the
// members it supports. MakeTypedView creates a view, attaches it to its article and hands it out
// only if the article suits it. Two collections, over smart copies and SMS recipients, derive from
// CVyxCollectionOver instead.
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
  // Yields an article rather than a task, so a client that wants a typed view of it has to query
  // for one.
  HRESULT get_WorkFlowTicket(IVyxArticle** pVal) override;
  HRESULT Update() override;
};

// Of the properties overridden here only DocName, Link, Ordered and UploadIm can be set; the rest
// are read-only. There is no Update override, in contrast to CVyxTask.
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
  // Returns the document interface itself, so a client can follow the versions back by calling
  // this again on each result, without a query in between.
  HRESULT get_PrevVersion(IVyxDocument** pVal) override;
  HRESULT get_ServerDate(DATE* pVal) override;
  HRESULT get_ServerSize(LONG* pVal) override;
  HRESULT get_Size(LONG* pVal) override;
  HRESULT get_State(VyxDocState Mask, VyxDocState* pVal) override;
  HRESULT get_UploadIm(VARIANT_BOOL* pVal) override;
  HRESULT put_UploadIm(VARIANT_BOOL newVal) override;
  HRESULT Delete(VARIANT_BOOL DeleteFile) override;
  HRESULT InsertVer(LONG nDocID) override;
  // Despite its prefix nNewArtID is a pointer, and the caller supplies the LONG behind it.
  HRESULT MakeObsolete(LONG* nNewArtID) override;
  HRESULT MarkBrokenLink(VARIANT_BOOL* pBroken) override;
};

class CVyxFolder final : public CVyxTypedT<IVyxFolderNotImpl<>, &IID_IVyxFolder, QelDataMan::CFolder> {
 public:
  // For use by C++ code only, as it is no interface member. It dereferences m_owner without a
  // test, so the view must already be attached; MakeTypedView does that before handing a view out.
  CVyxArticle& Owner() { return *m_owner; }
  // Articles and Children come back as collection objects, whereas HasChildren needs only a flag,
  // so a client can ask for it without creating a collection.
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
  // Takes the earlier permissions as an enumerator besides the type, which CopyPermissions does
  // without.
  HRESULT CopyPermissionsDiff(VyxFolderCopyPermType Type, IEnumerator* OldPermissions) override;
  // The new parent is passed as a folder object here, while MoveTo identifies both parents by ID.
  HRESULT Clone(IVyxFolder* NewParent, IVyxArticle** ppArt) override;
  HRESULT Delete(VARIANT_BOOL DeleteContent) override;
  HRESULT MoveTo(LONG OldParent, LONG NewParent) override;
  HRESULT Update() override;
};

// AllDay has a getter but no matching setter; MakeAllDay is a method without an argument. Times,
// reminders and the other writable properties come in pairs, with Update as a separate call.
class CVyxEvent final : public CVyxTypedT<IVyxEventNotImpl<>, &IID_IVyxEvent, QelDataMan::CEvent> {
 public:
  HRESULT get_AllDay(VARIANT_BOOL* pVal) override;
  // Indexed by member: each participant has an answer of its own, so the getter and setter both
  // need the MemberID.
  HRESULT get_AcceptParticipation(LONG MemberID, VyxEventAcceptParticip* pVal) override;
  HRESULT put_AcceptParticipation(LONG MemberID, VyxEventAcceptParticip newVal) override;
  HRESULT get_BusyStatus(VyxEventBusyStatus* pVal) override;
  HRESULT put_BusyStatus(VyxEventBusyStatus newVal) override;
  HRESULT get_EndTime(DATE* pVal) override;
  HRESULT put_EndTime(DATE newVal) override;
  HRESULT get_Location(BSTR* pVal) override;
  HRESULT put_Location(BSTR newVal) override;
  HRESULT get_ParticipantsEx(BSTR* pVal) override;
  HRESULT put_ParticipantsEx(BSTR newVal) override;
  HRESULT get_Private(VARIANT_BOOL* pVal) override;
  HRESULT put_Private(VARIANT_BOOL newVal) override;
  HRESULT get_Reminder(DATE* pVal) override;
  HRESULT put_Reminder(DATE newVal) override;
  HRESULT get_ReminderPeriod(DATE* pVal) override;
  HRESULT put_ReminderPeriod(DATE newVal) override;
  HRESULT get_StartTime(DATE* pVal) override;
  HRESULT put_StartTime(DATE newVal) override;
  HRESULT MakeAllDay() override;
  HRESULT Update() override;
  HRESULT get_IsMY(VARIANT_BOOL* pVal) override;
};

// The fields share one pair of accessors and are told apart by Key, so a further field needs no
// new member here. The vCard text can be set, its XML form only read.
class CVyxContact final : public CVyxTypedT<IVyxContactNotImpl<>, &IID_IVyxContact, QelDataMan::CContact> {
 public:
  HRESULT get_Role(IVyxRole** pVal) override;
  HRESULT get_Value(LONG Key, BSTR* pVal) override;
  HRESULT put_Value(LONG Key, BSTR newVal) override;
  HRESULT get_VCard(BSTR* pVal) override;
  HRESULT put_VCard(BSTR newVal) override;
  HRESULT get_VCardXML(VCardXMLType Type, BSTR* pVal) override;
};

class CVyxEmail final : public CVyxTypedT<IVyxEmailNotImpl<>, &IID_IVyxEmail, QelDataMan::CEmail> {
 public:
  // Attachments are given as an enumerator, not a collection, so this property offers a walk
  // through them but no adding or removing.
  HRESULT get_Attachments(IEnumerator** pVal) override;
  HRESULT get_Body(BSTR* pVal) override;
  HRESULT put_Body(BSTR newVal) override;
  HRESULT get_Cc(BSTR* pVal) override;
  HRESULT put_Cc(BSTR newVal) override;
  HRESULT get_ID(LONG* pVal) override;
  // The received time can be set as well as read, unlike the ID above it, which has a getter only.
  HRESULT get_ReceivedTime(DATE* pVal) override;
  HRESULT put_ReceivedTime(DATE newVal) override;
  HRESULT get_Recipient(BSTR* pVal) override;
  HRESULT put_Recipient(BSTR newVal) override;
  HRESULT get_Sender(BSTR* pVal) override;
  HRESULT put_Sender(BSTR newVal) override;
  HRESULT get_Subject(BSTR* pVal) override;
  HRESULT put_Subject(BSTR newVal) override;
  HRESULT MarkServerSend() override;
  HRESULT Update() override;
};

// Does not override Update; besides the two getters, its single action is MarkDiscTopic.
class CVyxComment final : public CVyxTypedT<IVyxCommentNotImpl<>, &IID_IVyxComment, QelDataMan::CComment> {
 public:
  HRESULT get_DiscTopic(IVyxArticle** pVal) override;
  HRESULT get_IsDiscPart(VARIANT_BOOL* pVal) override;
  HRESULT MarkDiscTopic() override;
};

// ParentID can be written but ChildID only read. The address and phone lists are plain texts,
// while the SMS recipients form a collection.
class CVyxMessage final : public CVyxTypedT<IVyxMessageNotImpl<>, &IID_IVyxMessage, QelDataMan::CMessage> {
 public:
  HRESULT get_ChildID(LONG* pVal) override;
  HRESULT get_EMails(BSTR* pVal) override;
  HRESULT put_EMails(BSTR newVal) override;
  HRESULT get_Handies(BSTR* pVal) override;
  HRESULT put_Handies(BSTR newVal) override;
  HRESULT get_ParentID(LONG* pVal) override;
  HRESULT put_ParentID(LONG newVal) override;
  HRESULT get_SMSRecipients(IVyxCollection** pVal) override;
  HRESULT Update() override;
};

// Purely a reading view: three getters and no setter or action. Children is a LONG here, whereas
// the folder's property of that name returns a collection.
class CVyxDiscTopic final
    : public CVyxTypedT<IVyxDiscTopicNotImpl<>, &IID_IVyxDiscTopic, QelDataMan::CDiscuss> {
 public:
  HRESULT get_Children(LONG* pVal) override;
  HRESULT get_UnRead(LONG* pVal) override;
  HRESULT get_LastChange(DATE* pVal) override;
};

class CVyxURL final : public CVyxTypedT<IVyxURLNotImpl<>, &IID_IVyxURL, QelDataMan::CURL> {
 public:
  HRESULT get_URL(BSTR* pVal) override;
  HRESULT put_URL(BSTR newVal) override;
  HRESULT LoadTitle() override;
};

// Leads from the copy to its original through a full article object, which the client must release
// like any other.
class CVyxSmartCopy final
    : public CVyxTypedT<IVyxSmartCopyNotImpl<>, &IID_IVyxSmartCopy, QelDataMan::CSmartCopyEx> {
 public:
  HRESULT get_Original(IVyxArticle** pVal) override;
  HRESULT Update() override;
};

// The smart copies of an article.
class CVyxSmartCopyCol final : public CVyxCollectionOver<QelDataMan::CSmartCopyCol> {
 public:
  HRESULT GetEnumerator(IEnumerator** ppEnum) override;
  // New is overridden but Add and Remove are not, so for those two this collection keeps the
  // behaviour of its base.
  HRESULT New(IDispatch** ppObj) override;
  HRESULT get_ParentID(LONG* pVal) override;
};

// The SMS recipients of a message.
class CVyxSmsRecipientCol final : public CVyxCollectionOver<QelDataMan::CMsgSMSRecips> {
 public:
  HRESULT GetEnumerator(IEnumerator** ppEnum) override;
  // The reverse of the smart copies: recipients are added from an existing object and removed by
  // ID, and New stays with the base.
  HRESULT Add(IDispatch* pObj) override;
  HRESULT Remove(LONG ID, short DeleteFlag) override;
  HRESULT get_ParentID(LONG* pVal) override;
};

// Makes the typed view T of the article for QueryInterface (E_OUTOFMEMORY; a type
// the view refuses: 0x80040000 | 12049 with error information).
template <class T>
HRESULT MakeTypedView(CVyxArticle* owner, void** ppv) {
  // Declared outside the try block because the pointer is needed after it.
  T* view = nullptr;
  try {
    view = new T();
  } catch (...) {
    // Whatever the construction throws is reported as E_OUTOFMEMORY. No view exists at this point,
    // so there is nothing to release.
    return E_OUTOFMEMORY;
  }
  // Holds this function's own reference while the view is attached and handed out. The release at
  // the end gives it back: after a failure that ends the view, after a success the client's
  // reference from HandOut keeps it alive.
  view->InternalAddRef();
  // Attach refuses an unsuitable article by throwing, and the guard turns that into the HRESULT.
  // With the code named above, 12049 is 0x2F11, so the client sees 0x80042F11.
  HRESULT hr = Guard(VYX_GUARD_SITE("Article.cpp"), [&] {
    view->Attach(owner);
    return S_OK;
  });
  // The only place where ppv is written. After a failure it still holds what the caller put there,
  // so the caller has to null it first.
  if (SUCCEEDED(hr)) view->HandOut(ppv);
  view->InternalRelease();
  return hr;
}

}  // namespace VyxMan
