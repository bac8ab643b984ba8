// The event, contact, e-mail, comment, message, discussion-topic and URL views of an
// article, and the SMS recipients of a message.
#include "vyxman/EntityObjects.h"
#include "vyxman/TypedObjects.h"

namespace VyxMan {

// Turns the COM calls on the typed views of an article into calls on the data-manager facade that
// each view keeps in m_facade. Numbers, flags and dates go through GuardedValue, texts through
// GuardedText and members without a result through GuardedCall, so the data-manager call runs
// inside Guard. Members that hand out another object give it the manager link before the data
// manager fills it, so it does not depend on the view that made it staying alive. The site macros
// supply the label that each section passes to Guard.
#define EVENT_SITE VYX_GUARD_SITE("Event.cpp")
#define CONTACT_SITE VYX_GUARD_SITE("Contact.cpp")
#define EMAIL_SITE VYX_GUARD_SITE("Email.cpp")
#define COMMENT_SITE VYX_GUARD_SITE("Comment.cpp")
#define MESSAGE_SITE VYX_GUARD_SITE("Message.cpp")
#define DISCTOPIC_SITE VYX_GUARD_SITE("DiscTopic.cpp")
#define URL_SITE VYX_GUARD_SITE("URL.cpp")

// ---- event.
HRESULT CVyxEvent::get_AllDay(VARIANT_BOOL* pVal) {
  // VariantBool is needed because VARIANT_TRUE is -1. OutValue would cast a plain C++ true to 1,
  // and a caller comparing the result with VARIANT_TRUE would then see a mismatch.
  return GuardedValue(EVENT_SITE, pVal, [&] { return VariantBool(m_facade.IsAllDay()); });
}
// The answer is kept per member, so the getter and the setter must be given the same MemberID to
// speak of the same answer.
HRESULT CVyxEvent::get_AcceptParticipation(LONG MemberID, VyxEventAcceptParticip* pVal) {
  return GuardedValue(EVENT_SITE, pVal, [&] { return m_facade.GetAcceptParticipation(MemberID); });
}
HRESULT CVyxEvent::put_AcceptParticipation(LONG MemberID, VyxEventAcceptParticip newVal) {
  return GuardedCall(EVENT_SITE, [&] { m_facade.SetAcceptParticipation(MemberID, newVal); });
}
// A null pVal gives E_POINTER before the facade is asked. If the read fails inside the guard,
// *pVal keeps its old content, so callers must look at the HRESULT before using the value.
HRESULT CVyxEvent::get_BusyStatus(VyxEventBusyStatus* pVal) {
  return GuardedValue(EVENT_SITE, pVal, [&] { return m_facade.GetBusyStatus(); });
}
HRESULT CVyxEvent::put_BusyStatus(VyxEventBusyStatus newVal) {
  return GuardedCall(EVENT_SITE, [&] { m_facade.SetBusyStatus(newVal); });
}
// DATE is the Automation date: whole days from 30 December 1899, with the time of day as the
// fraction. 2.25 is therefore 1 January 1900, 06:00. The value passes through here unconverted.
HRESULT CVyxEvent::get_EndTime(DATE* pVal) {
  return GuardedValue(EVENT_SITE, pVal, [&] { return m_facade.GetEndTime(); });
}
HRESULT CVyxEvent::put_EndTime(DATE newVal) {
  return GuardedCall(EVENT_SITE, [&] { m_facade.SetEndTime(newVal); });
}
// GuardedText sets *pVal to null before reading, so a failed read leaves null rather than a stale
// pointer. On success the caller owns the new BSTR and has to free it.
HRESULT CVyxEvent::get_Location(BSTR* pVal) {
  return GuardedText(EVENT_SITE, pVal, [&] { return m_facade.GetLocation(); });
}
// FromBstr turns a null BSTR into an empty text, so the facade cannot tell a null argument from an
// empty one.
HRESULT CVyxEvent::put_Location(BSTR newVal) {
  return GuardedCall(EVENT_SITE, [&] { m_facade.SetLocation(FromBstr(newVal)); });
}
HRESULT CVyxEvent::get_ParticipantsEx(BSTR* pVal) {
  return GuardedText(EVENT_SITE, pVal, [&] { return m_facade.GetParticipantsEx(); });
}
HRESULT CVyxEvent::put_ParticipantsEx(BSTR newVal) {
  return GuardedCall(EVENT_SITE, [&] { m_facade.SetParticipantsEx(FromBstr(newVal)); });
}
HRESULT CVyxEvent::get_Private(VARIANT_BOOL* pVal) {
  return GuardedValue(EVENT_SITE, pVal, [&] { return VariantBool(m_facade.IsPrivate()); });
}
// Compares with 0 rather than with VARIANT_TRUE, so a caller passing 1 sets the flag just as one
// passing -1 does.
HRESULT CVyxEvent::put_Private(VARIANT_BOOL newVal) {
  return GuardedCall(EVENT_SITE, [&] { m_facade.SetPrivate(newVal != 0); });
}
HRESULT CVyxEvent::get_Reminder(DATE* pVal) {
  return GuardedValue(EVENT_SITE, pVal, [&] { return m_facade.GetReminder(); });
}
HRESULT CVyxEvent::put_Reminder(DATE newVal) {
  return GuardedCall(EVENT_SITE, [&] { m_facade.SetReminder(newVal); });
}
HRESULT CVyxEvent::get_ReminderPeriod(DATE* pVal) {
  return GuardedValue(EVENT_SITE, pVal, [&] { return m_facade.GetReminderPeriod(); });
}
HRESULT CVyxEvent::put_ReminderPeriod(DATE newVal) {
  return GuardedCall(EVENT_SITE, [&] { m_facade.SetReminderPeriod(newVal); });
}
HRESULT CVyxEvent::get_StartTime(DATE* pVal) {
  return GuardedValue(EVENT_SITE, pVal, [&] { return m_facade.GetStartTime(); });
}
HRESULT CVyxEvent::put_StartTime(DATE newVal) {
  return GuardedCall(EVENT_SITE, [&] { m_facade.SetStartTime(newVal); });
}
HRESULT CVyxEvent::MakeAllDay() {
  return GuardedCall(EVENT_SITE, [&] { m_facade.MakeAllDay(); });
}
// The setters of this view do not call Update themselves; a caller who changes several properties
// calls it once, after the last of them.
HRESULT CVyxEvent::Update() {
  return GuardedCall(EVENT_SITE, [&] { m_facade.Update(); });
}
HRESULT CVyxEvent::get_IsMY(VARIANT_BOOL* pVal) {
  return GuardedValue(EVENT_SITE, pVal, [&] { return VariantBool(m_facade.IsMY()); });
}

// ---- contact.
HRESULT CVyxContact::get_Role(IVyxRole** pVal) {
  // NewElementOrNone makes the role, and the lambda binds it before GetRole fills its data. When
  // GetRole answers false, the new object is dropped and the caller gets S_OK with a null pointer,
  // so success alone does not prove that there is a role.
  return NewElementOrNone<CVyxRole>(CONTACT_SITE, IID_IVyxRole, pVal, [&](CVyxRole& role) {
    role.Bind(m_owner->Link());
    return m_facade.GetRole(role.Data());
  });
}
HRESULT CVyxContact::get_Value(LONG Key, BSTR* pVal) {
  return GuardedText(CONTACT_SITE, pVal, [&] { return m_facade.GetValue(Key); });
}
HRESULT CVyxContact::put_Value(LONG Key, BSTR newVal) {
  return GuardedCall(CONTACT_SITE, [&] { m_facade.SetValue(Key, FromBstr(newVal)); });
}
HRESULT CVyxContact::get_VCard(BSTR* pVal) {
  return GuardedText(CONTACT_SITE, pVal, [&] { return m_facade.GetVCard(); });
}
// Writes through SetUserVCard while get_VCard reads through GetVCard; do not assume that the text
// read back equals the text written.
HRESULT CVyxContact::put_VCard(BSTR newVal) {
  return GuardedCall(CONTACT_SITE, [&] { m_facade.SetUserVCard(FromBstr(newVal)); });
}
HRESULT CVyxContact::get_VCardXML(VCardXMLType Type, BSTR* pVal) {
  return GuardedText(CONTACT_SITE, pVal, [&] { return m_facade.GetVCardXML(Type); });
}

// ---- e-mail.
HRESULT CVyxEmail::get_Attachments(IEnumerator** pVal) {
  // NewEnumerator binds the enumerator to the manager, lets GetAttachments fill it and then resets
  // it, so the caller starts from the beginning whatever position the filling left. The enumerator
  // keeps its own copy of the link and may outlive the e-mail object.
  return NewEnumerator<CVyxArticleEnum>(EMAIL_SITE, m_owner->Link(), pVal,
                                        [&](QelDataMan::MArticleEnum& items) { m_facade.GetAttachments(items); });
}
HRESULT CVyxEmail::get_Body(BSTR* pVal) {
  return GuardedText(EMAIL_SITE, pVal, [&] { return m_facade.GetBody(); });
}
HRESULT CVyxEmail::put_Body(BSTR newVal) {
  return GuardedCall(EMAIL_SITE, [&] { m_facade.SetBody(FromBstr(newVal)); });
}
HRESULT CVyxEmail::get_Cc(BSTR* pVal) {
  return GuardedText(EMAIL_SITE, pVal, [&] { return m_facade.GetCC(); });
}
HRESULT CVyxEmail::put_Cc(BSTR newVal) {
  return GuardedCall(EMAIL_SITE, [&] { m_facade.SetCC(FromBstr(newVal)); });
}
// Answered from the owner's article, not from m_facade, and without Guard. GetID is evaluated
// before OutValue tests pVal, so a null pVal still gives E_POINTER, but only after the read.
HRESULT CVyxEmail::get_ID(LONG* pVal) { return OutValue(pVal, m_owner->Article().GetID()); }
HRESULT CVyxEmail::get_ReceivedTime(DATE* pVal) {
  return GuardedValue(EMAIL_SITE, pVal, [&] { return m_facade.GetReceivedTime(); });
}
HRESULT CVyxEmail::put_ReceivedTime(DATE newVal) {
  return GuardedCall(EMAIL_SITE, [&] { m_facade.SetReceivedTime(newVal); });
}
HRESULT CVyxEmail::get_Recipient(BSTR* pVal) {
  return GuardedText(EMAIL_SITE, pVal, [&] { return m_facade.GetRecipient(); });
}
HRESULT CVyxEmail::put_Recipient(BSTR newVal) {
  return GuardedCall(EMAIL_SITE, [&] { m_facade.SetRecipient(FromBstr(newVal)); });
}
HRESULT CVyxEmail::get_Sender(BSTR* pVal) {
  return GuardedText(EMAIL_SITE, pVal, [&] { return m_facade.GetSender(); });
}
HRESULT CVyxEmail::put_Sender(BSTR newVal) {
  return GuardedCall(EMAIL_SITE, [&] { m_facade.SetSender(FromBstr(newVal)); });
}
HRESULT CVyxEmail::get_Subject(BSTR* pVal) {
  return GuardedText(EMAIL_SITE, pVal, [&] { return m_facade.GetSubject(); });
}
HRESULT CVyxEmail::put_Subject(BSTR newVal) {
  return GuardedCall(EMAIL_SITE, [&] { m_facade.SetSubject(FromBstr(newVal)); });
}
HRESULT CVyxEmail::MarkServerSend() {
  return GuardedCall(EMAIL_SITE, [&] { m_facade.MarkServerSend(); });
}
HRESULT CVyxEmail::Update() {
  return GuardedCall(EMAIL_SITE, [&] { m_facade.Update(); });
}

// ---- comment.
HRESULT CVyxComment::get_DiscTopic(IVyxArticle** pVal) {
  // The topic is a full article object with its own manager link. A false answer from GetDiscTopic
  // reaches the caller as S_OK with a null pointer, not as an error.
  return NewElementOrNone<CVyxArticle>(COMMENT_SITE, IID_IVyxArticle, pVal, [&](CVyxArticle& a) {
    a.Bind(m_owner->Link());
    return m_facade.GetDiscTopic(a.Article());
  });
}
HRESULT CVyxComment::get_IsDiscPart(VARIANT_BOOL* pVal) {
  return GuardedValue(COMMENT_SITE, pVal, [&] { return VariantBool(m_facade.IsDiscPart()); });
}
HRESULT CVyxComment::MarkDiscTopic() {
  return GuardedCall(COMMENT_SITE, [&] { m_facade.MarkDiscTopic(); });
}

// ---- message.
HRESULT CVyxMessage::get_ChildID(LONG* pVal) {
  return GuardedValue(MESSAGE_SITE, pVal, [&] { return m_facade.GetChildID(); });
}
HRESULT CVyxMessage::get_EMails(BSTR* pVal) {
  return GuardedText(MESSAGE_SITE, pVal, [&] { return m_facade.GetEmails(); });
}
HRESULT CVyxMessage::put_EMails(BSTR newVal) {
  return GuardedCall(MESSAGE_SITE, [&] { m_facade.SetEmails(FromBstr(newVal)); });
}
HRESULT CVyxMessage::get_Handies(BSTR* pVal) {
  return GuardedText(MESSAGE_SITE, pVal, [&] { return m_facade.GetHandies(); });
}
HRESULT CVyxMessage::put_Handies(BSTR newVal) {
  return GuardedCall(MESSAGE_SITE, [&] { m_facade.SetHandies(FromBstr(newVal)); });
}
HRESULT CVyxMessage::get_ParentID(LONG* pVal) {
  return GuardedValue(MESSAGE_SITE, pVal, [&] { return m_facade.GetParentID(); });
}
HRESULT CVyxMessage::put_ParentID(LONG newVal) {
  return GuardedCall(MESSAGE_SITE, [&] { m_facade.SetParentID(newVal); });
}
HRESULT CVyxMessage::get_SMSRecipients(IVyxCollection** pVal) {
  // The object is requested as IID_IDispatch although pVal is an IVyxCollection**. The cast relies
  // on the interface map of the collections, where QueryDual answers IID_IDispatch with the
  // IVyxCollection pointer itself; a map returning some other IDispatch would break it.
  return GuardNewObject<CVyxSmsRecipientCol>(MESSAGE_SITE, IID_IDispatch, reinterpret_cast<void**>(pVal),
                                             [&](CVyxSmsRecipientCol& col) {
                                               // The collection passes this link on to its
                                               // enumerators. Without it, CManagerLink::Man would
                                               // give null and GetEnumerator would bind them to no
                                               // data manager.
                                               col.SetLink(m_owner->Link());
                                               m_facade.GetSMSRecipients(col.Col());
                                             });
}
HRESULT CVyxMessage::Update() {
  return GuardedCall(MESSAGE_SITE, [&] { m_facade.Update(); });
}

HRESULT CVyxSmsRecipientCol::GetEnumerator(IEnumerator** ppEnum) {
  return NewEnumerator<CVyxArticleEnum>(MESSAGE_SITE, m_link, ppEnum,
                                        [&](QelDataMan::MArticleEnum& items) { m_col.GetEnumerator(items); });
}
HRESULT CVyxSmsRecipientCol::Add(IDispatch* pObj) {
  // The argument is resolved to this server's own article class first, because m_col.Add needs the
  // article data behind the interface. If ArticleOf finds none, the call ends with E_POINTER and
  // the collection is unchanged.
  CVyxArticle* recipient = ArticleOf(pObj);
  if (!recipient) return E_POINTER;
  return GuardedCall(MESSAGE_SITE, [&] { m_col.Add(recipient->Article()); });
}
// Only the ID selects the recipient; the second argument belongs to the shared collection
// interface and is ignored here.
HRESULT CVyxSmsRecipientCol::Remove(LONG ID, short) {
  return GuardedCall(MESSAGE_SITE, [&] { m_col.Remove(ID); });
}
HRESULT CVyxSmsRecipientCol::get_ParentID(LONG* pVal) { return OutValue(pVal, m_col.GetMessageID()); }

// ---- discussion topic (counts read once per view).
HRESULT CVyxDiscTopic::get_Children(LONG* pVal) {
  // Nothing is stored at this level: each call asks m_facade, so how fresh the counts are is
  // decided behind it.
  return GuardedValue(DISCTOPIC_SITE, pVal, [&] { return m_facade.GetChildren(); });
}
HRESULT CVyxDiscTopic::get_UnRead(LONG* pVal) {
  return GuardedValue(DISCTOPIC_SITE, pVal, [&] { return m_facade.GetUnread(); });
}
HRESULT CVyxDiscTopic::get_LastChange(DATE* pVal) {
  return GuardedValue(DISCTOPIC_SITE, pVal, [&] { return m_facade.GetLastChange(); });
}

// ---- smart copies.
#define SMARTCOPY_SITE VYX_GUARD_SITE("SmartCopy.cpp")
HRESULT CVyxSmartCopy::get_Original(IVyxArticle** pVal) {
  // Follows the same pattern as the other optional objects: bound first, then filled, and S_OK
  // with null when GetOriginal answers false.
  return NewElementOrNone<CVyxArticle>(SMARTCOPY_SITE, IID_IVyxArticle, pVal, [&](CVyxArticle& a) {
    a.Bind(m_owner->Link());
    return m_facade.GetOriginal(a.Article());
  });
}
HRESULT CVyxSmartCopy::Update() {
  return GuardedCall(SMARTCOPY_SITE, [&] { m_facade.Update(); });
}
HRESULT CVyxSmartCopyCol::GetEnumerator(IEnumerator** ppEnum) {
  return NewEnumerator<CVyxArticleEnum>(SMARTCOPY_SITE, m_link, ppEnum,
                                        [&](QelDataMan::MArticleEnum& items) { m_col.GetEnumerator(items); });
}
HRESULT CVyxSmartCopyCol::New(IDispatch** ppObj) {
  // The new article is bound to the collection's link, then passed to m_col.New to be filled, so
  // the caller receives an object already tied to the manager.
  return GuardNewObject<CVyxArticle>(SMARTCOPY_SITE, IID_IDispatch, reinterpret_cast<void**>(ppObj),
                                     [&](CVyxArticle& copy) {
                                       copy.Bind(m_link);
                                       m_col.New(copy.Article());
                                     });
}
// The parent is the source article whose ID the collection holds; no guarded data-manager call is
// made for it.
HRESULT CVyxSmartCopyCol::get_ParentID(LONG* pVal) { return OutValue(pVal, m_col.GetSourceID()); }
// A member of the article itself, so it uses its own m_link where the views go through m_owner. It
// shares SMARTCOPY_SITE with the classes above and must stay below that macro's definition.
HRESULT CVyxArticle::get_Shortcuts(IVyxCollection** pVal) {
  return GuardNewObject<CVyxSmartCopyCol>(SMARTCOPY_SITE, IID_IVyxCollection, reinterpret_cast<void**>(pVal),
                                          [&](CVyxSmartCopyCol& col) {
                                            // Both GetEnumerator and New of the collection draw on
                                            // this link, so it has to be set before the collection
                                            // reaches the caller.
                                            col.SetLink(m_link);
                                            m_article.GetShortcuts(col.Col());
                                          });
}

// ---- URL.
HRESULT CVyxURL::get_URL(BSTR* pVal) {
  return GuardedText(URL_SITE, pVal, [&] { return m_facade.GetURL(); });
}
HRESULT CVyxURL::put_URL(BSTR newVal) {
  return GuardedCall(URL_SITE, [&] { m_facade.SetURL(FromBstr(newVal)); });
}
// The title itself is not returned; the caller learns from the HRESULT only whether the call went
// through.
HRESULT CVyxURL::LoadTitle() {
  // Only web addresses (http, https; redirects too) are fetched: the WinINet layer
  // refuses every other scheme.
  return GuardedCall(URL_SITE, [&] { m_facade.LoadTitle(); });
}

}  // namespace VyxMan
