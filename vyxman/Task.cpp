// The task view of an article.
#include "vyxman/TypedObjects.h"

namespace VyxMan {

// Forwards the task interface to the facade held by the typed view, one facade call per member.
// Text getters use GuardedText, the other plain getters GuardedValue, and the setters and Update
// GuardedCall, so a failure in the facade is met by a guard. No setter calls Update; that step is
// left to the client.
#define TASK_SITE VYX_GUARD_SITE("Task.cpp")

HRESULT CVyxTask::get_Assigned(BSTR* pVal) { return GuardedText(TASK_SITE, pVal, [&] { return m_facade.GetAssigned(); }); }
// The BSTR is converted inside the lambda, so a failure in the conversion is guarded like one in
// the facade.
HRESULT CVyxTask::put_Assigned(BSTR newVal) { return GuardedCall(TASK_SITE, [&] { m_facade.SetAssigned(FromBstr(newVal)); }); }
HRESULT CVyxTask::get_AssignedRoleID(LONG* pVal) { return GuardedValue(TASK_SITE, pVal, [&] { return m_facade.GetAssignedRoleID(); }); }
HRESULT CVyxTask::put_AssignedRoleID(LONG newVal) { return GuardedCall(TASK_SITE, [&] { m_facade.SetAssignedRoleID(newVal); }); }
HRESULT CVyxTask::get_DueDate(DATE* pVal) { return GuardedValue(TASK_SITE, pVal, [&] { return m_facade.GetDueDate(); }); }
HRESULT CVyxTask::put_DueDate(DATE newVal) { return GuardedCall(TASK_SITE, [&] { m_facade.SetDueDate(newVal); }); }
HRESULT CVyxTask::get_Priority(VyxTaskPriority* pVal) { return GuardedValue(TASK_SITE, pVal, [&] { return m_facade.GetPriority(); }); }
HRESULT CVyxTask::put_Priority(VyxTaskPriority newVal) { return GuardedCall(TASK_SITE, [&] { m_facade.SetPriority(newVal); }); }
HRESULT CVyxTask::get_Reminder(DATE* pVal) { return GuardedValue(TASK_SITE, pVal, [&] { return m_facade.GetReminder(); }); }
HRESULT CVyxTask::put_Reminder(DATE newVal) { return GuardedCall(TASK_SITE, [&] { m_facade.SetReminder(newVal); }); }
HRESULT CVyxTask::get_Response(BSTR* pVal) { return GuardedText(TASK_SITE, pVal, [&] { return m_facade.GetResponse(); }); }
HRESULT CVyxTask::put_Response(BSTR newVal) { return GuardedCall(TASK_SITE, [&] { m_facade.SetResponse(FromBstr(newVal)); }); }
HRESULT CVyxTask::get_ResponseRoleID(LONG* pVal) { return GuardedValue(TASK_SITE, pVal, [&] { return m_facade.GetResponseRoleID(); }); }
HRESULT CVyxTask::put_ResponseRoleID(LONG newVal) { return GuardedCall(TASK_SITE, [&] { m_facade.SetResponseRoleID(newVal); }); }
HRESULT CVyxTask::get_StartDate(DATE* pVal) { return GuardedValue(TASK_SITE, pVal, [&] { return m_facade.GetStartDate(); }); }
HRESULT CVyxTask::put_StartDate(DATE newVal) { return GuardedCall(TASK_SITE, [&] { m_facade.SetStartDate(newVal); }); }
HRESULT CVyxTask::get_Status(VyxTaskStatus* pVal) { return GuardedValue(TASK_SITE, pVal, [&] { return m_facade.GetStatus(); }); }
HRESULT CVyxTask::put_Status(VyxTaskStatus newVal) { return GuardedCall(TASK_SITE, [&] { m_facade.SetStatus(newVal); }); }
HRESULT CVyxTask::get_TicketNum(BSTR* pVal) { return GuardedText(TASK_SITE, pVal, [&] { return m_facade.GetTicketNum(); }); }
HRESULT CVyxTask::put_TicketNum(BSTR newVal) { return GuardedCall(TASK_SITE, [&] { m_facade.SetTicketNum(FromBstr(newVal)); }); }
// Hands out a separate article object, not a view of this task, so the client owns a reference of
// its own.
HRESULT CVyxTask::get_WorkFlowTicket(IVyxArticle** pVal) {
  return NewElementOrNone<CVyxArticle>(TASK_SITE, IID_IVyxArticle, pVal, [&](CVyxArticle& a) {
    // The new article takes the manager link of this task's owner, and must have it before the
    // lookup fills it.
    a.Bind(m_owner->Link());
    // Fills the article in place; the answer goes back to NewElementOrNone, which needs it to tell
    // a ticket from none.
    return m_facade.GetWorkFlowTicket(a.Article());
  });
}
// The client calls this after its changes, since the setters above touch the facade alone.
HRESULT CVyxTask::Update() { return GuardedCall(TASK_SITE, [&] { m_facade.Update(); }); }

}  // namespace VyxMan
