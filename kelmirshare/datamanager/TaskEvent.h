// The typed facades of task and event articles: plain property accessors with their
// read defaults, the reminder rules, whole-day events, the participation answers of
// members (kept in the RelData of the event's relations) and the role-bound people of
// a task.
#pragma once

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ItemImpl.h"
#include "platform/text/CString.h"
#include "vyxman/VyxManagerEnums.h"

namespace QelDataMan {

// Property ids of tasks and events.
enum : long {
  propEventStart = 11,
  propEventEnd = 12,
  propTaskDue = 13,
  propTaskStart = 14,
  propTaskResponse = 15,
  propTaskStatus = 16,
  propTaskPriority = 17,
  propTaskTicketNum = 34,
  propTaskAssigned = 58,
  propEventLocation = 60,
  propEventParticipants = 61,
  propEventPrivate = 71,
  propEventBusyStatus = 73,
};

// The reminder both facades share.
class CReminderItem : public CItemImpl {
 public:
  using CItemImpl::CItemImpl;
  double GetReminder() const;
  void Update();
};

class CTask : public CReminderItem {
 public:
  using CReminderItem::CReminderItem;

  double GetDueDate() const;
  void SetDueDate(double date);
  double GetStartDate() const;
  void SetStartDate(double date);
  VyxTaskStatus GetStatus() const;
  void SetStatus(VyxTaskStatus status);
  VyxTaskPriority GetPriority() const;
  void SetPriority(VyxTaskPriority priority);
  CString GetResponse() const;
  void SetResponse(const CString& text);
  CString GetAssigned() const;
  void SetAssigned(const CString& text);
  CString GetTicketNum() const;
  void SetTicketNum(const CString& text);
  // A value below 1e-8 is not written while the task has no reminder.
  void SetReminder(double date);

  // The roles behind the people: stored as the GUID of the role's creation record
  // (the role's name as the text). Role 0 clears the GUID and keeps the text; a role
  // without a creation record raises 12010 and writes nothing.
  long GetAssignedRoleID() const { return GetRoleGuidProp(propAssignedGuid); }
  long GetResponseRoleID() const { return GetRoleGuidProp(propResponsibleGuid); }
  void SetAssignedRoleID(long roleId) { PutRoleGuidProp(roleId, propAssignedGuid, propTaskAssigned); }
  void SetResponseRoleID(long roleId) { PutRoleGuidProp(roleId, propResponsibleGuid, propTaskResponse); }

  // The parent (relation type 1) of the task: the business ticket whose workflow it
  // belongs to.
  bool GetWorkFlowTicket(MArticleEx& ticket) const;
  MArticleExPtr GetWorkFlowTicket() const;

 protected:
  void CheckItem() const override { CheckArticleType({artTask}); }
  long GetRoleGuidProp(long guidProp) const;
  void PutRoleGuidProp(long roleId, long guidProp, long nameProp);
};

class CEvent : public CReminderItem {
 public:
  using CReminderItem::CReminderItem;

  double GetStartTime() const;
  void SetStartTime(double date);
  double GetEndTime() const;
  void SetEndTime(double date);
  CString GetLocation() const;
  void SetLocation(const CString& text);
  void SetLocation(const char16_t* text) { SetLocation(CString(text ? text : u"")); }
  CString GetParticipantsEx() const;
  void SetParticipantsEx(const CString& text);
  bool IsPrivate() const;
  // Setting false on an event that is not private writes nothing.
  void SetPrivate(bool on);
  VyxEventBusyStatus GetBusyStatus() const;
  // A stored event whose status is already the given one is not written.
  void SetBusyStatus(VyxEventBusyStatus status);
  // Always written.
  void SetReminder(double date);
  double GetReminderPeriod() const;
  // Also sets the reminder: start minus the period (now for an event that started on
  // an earlier day); a period of -1 sets the reminder to 0.
  void SetReminderPeriod(double period);

  // Both the start and the end lie on midnight.
  bool IsAllDay() const;
  // From the start's midnight to the midnight after the end's day.
  void MakeAllDay();

  // The current role linked at least one visible contact or member as a participant.
  bool IsMY() const;
  VyxEventAcceptParticip GetAcceptParticipation(long memberId) const;
  // 12009 for an event without id; nothing for a member that is no participant.
  void SetAcceptParticipation(long memberId, VyxEventAcceptParticip answer);

 protected:
  void CheckItem() const override { CheckArticleType({artEvent}); }
};

}  // namespace QelDataMan
