/*
 * Gives task and event articles typed getters and setters over the numbered properties of the
 * article that GetPArt returns. A few setters add rules of their own: they skip writes that would
 * change nothing, or derive one value from another, as the reminder is derived from the period.
 * Roles are not stored by number but by the GUID of their creation record, which is translated on
 * each read and write. Participation is kept outside the properties, in the RelData text of the
 * relation between event and member, so those methods query the database by the event's ArtID and
 * need an event that has one.
 */
#include "kelmirshare/datamanager/TaskEvent.h"

#include <cmath>
#include <cstdlib>

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/RecordImpl.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Statements.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"

namespace QelDataMan {

namespace {

// Dates are doubles counted in days, so this tolerance is a little under one millisecond. It
// absorbs rounding in times that were computed.
constexpr double kDateEps = 1e-8;
constexpr const char16_t* kParticipant = u"Participant";
constexpr int kParticipantLen = 11;

// Adding the tolerance before rounding down keeps a midnight that came out slightly low on its own
// day: 44999.999999999 gives 45000, not 44999.
double DayOf(double date) { return std::floor(date + kDateEps); }
// The difference can be slightly negative, because DayOf may round up to the next day; that counts
// as midnight too.
bool IsMidnight(double date) { return date - DayOf(date) < kDateEps; }

// The answer coded in a relation's data; apNotParticipant for data of another kind.
VyxEventAcceptParticip AnswerOf(const CString& data) {
  // Accepted forms are "Participant" alone, which means no answer yet, and "Participant" followed
  // by a separator and a number. SetAcceptParticipation writes this format, so both must change
  // together.
  if (data.GetLength() < kParticipantLen || data.Left(kParticipantLen).CompareNoCase(kParticipant) != 0)
    return apNotParticipant;
  // Skips the word and one separator character, whatever it is: "Participant;1" leaves "1". A text
  // that ends at the separator leaves nothing and reads as apUndef.
  CString rest = data.GetLength() > kParticipantLen + 1 ? data.Mid(kParticipantLen + 1) : CString();
  if (rest.IsEmpty()) return apUndef;
  // Only the number 1 is an acceptance. Text without a leading number converts to 0 and so reads
  // as declined.
  return std::strtol(rest.Trim().ToUtf8().c_str(), nullptr, 10) == 1 ? apAccepted : apDecline;
}

// The relation of type 2 from the event to the member that marks a participant: its
// id and data; 0 when there is none.
long ParticipantRelation(const MManager* man, long eventId, long memberId, CString& data) {
  // The data argument is filled only when a relation is found; on a return of 0 it keeps what the
  // caller had in it.
  MRecord rec(DatabaseOf(man));
  if (!rec.ExecQuery(BindStatement(118, {eventId, memberId, kParticipant}))) return 0;
  data = rec.GetString(u"RelData");
  return rec.GetLong(u"RelID");
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared reminder.

double CReminderItem::GetReminder() const { return GetPArt()->GetValueD(propReminder); }

void CReminderItem::Update() { GetPArt()->Update(); }

// ---------------------------------------------------------------------------
// Task.

double CTask::GetDueDate() const { return GetPArt()->GetValueD(propTaskDue); }
void CTask::SetDueDate(double date) { GetPArt()->PutValue(propTaskDue, date); }
double CTask::GetStartDate() const { return GetPArt()->GetValueD(propTaskStart); }
void CTask::SetStartDate(double date) { GetPArt()->PutValue(propTaskStart, date); }

// The enum's numbers are the stored form, so renumbering its members would change the meaning of
// tasks already saved. A task without the property reads as tskNotStarted.
VyxTaskStatus CTask::GetStatus() const {
  return static_cast<VyxTaskStatus>(GetPArt()->GetValueL(propTaskStatus, tskNotStarted));
}
void CTask::SetStatus(VyxTaskStatus status) { GetPArt()->PutValue(propTaskStatus, static_cast<long>(status)); }

VyxTaskPriority CTask::GetPriority() const {
  return static_cast<VyxTaskPriority>(GetPArt()->GetValueL(propTaskPriority, tskNormal));
}
void CTask::SetPriority(VyxTaskPriority priority) {
  GetPArt()->PutValue(propTaskPriority, static_cast<long>(priority));
}

CString CTask::GetResponse() const { return GetPArt()->GetValue(propTaskResponse); }
void CTask::SetResponse(const CString& text) { GetPArt()->PutValue(propTaskResponse, text); }
CString CTask::GetAssigned() const { return GetPArt()->GetValue(propTaskAssigned); }
void CTask::SetAssigned(const CString& text) { GetPArt()->PutValue(propTaskAssigned, text); }
CString CTask::GetTicketNum() const { return GetPArt()->GetValue(propTaskTicketNum); }
void CTask::SetTicketNum(const CString& text) { GetPArt()->PutValue(propTaskTicketNum, text); }

void CTask::SetReminder(double date) {
  // A reminder that reads exactly -1.0 means none is set. Passing 0 is then dropped, while 0
  // passed over an existing reminder such as 45000.5 is written and clears it.
  if (date < kDateEps && GetReminder() == -1.0) return;
  GetPArt()->PutValue(propReminder, date);
}

// Goes from the stored GUID back to the role through its creation record. An empty property and a
// GUID without such a record both give 0, so a caller cannot tell them apart.
long CTask::GetRoleGuidProp(long guidProp) const {
  const MArticleEx* art = GetPArt();
  CString guid = art->GetValue(guidProp);
  if (guid.IsEmpty()) return 0;
  MModInfo info(art->GetPMan());
  if (!info.Read(guid, entRole, modifyCreated)) return 0;
  return info.GetEntID();
}

void CTask::PutRoleGuidProp(long roleId, long guidProp, long nameProp) {
  MArticleEx* art = GetPArt();
  if (roleId == 0) {
    art->PutValue(guidProp, CString());
    return;
  }
  const MManager* man = art->GetPMan();
  MModInfo info(man);
  // The record is looked up before either property is touched, so the exception leaves GUID and
  // name as they were, still matching each other.
  if (!info.Read(roleId, entRole, modifyCreated, false))
    throw KelmirShare::QelErrDataMan(12010, static_cast<const _com_error*>(nullptr), u"ModInfo",
                                     static_cast<int>(roleId));
  MRoleEx role(man);
  role.Initialize(roleId);
  art->PutValue(guidProp, StringFromGuid(info.GetGUID()));
  art->PutValue(nameProp, role.GetName());
}

bool CTask::GetWorkFlowTicket(MArticleEx& ticket) const {
  const MArticleEx* art = GetPArt();
  const MManager* man = art->GetPMan();
  MRecord rec(DatabaseOf(man));
  // The 1 is the relation type. The empty text has to be passed as well, since BuildStatement
  // raises 12000 when arguments and placeholders differ in number.
  if (!rec.ExecQuery(BindStatement(19, {static_cast<long>(art->ArtID), 1L, CString()}))) return false;
  MArticleBinder row;
  rec.BindGet(row.GetData().GetBindData(), MArticleBinderData::GetBindMap());
  // Assigned only after a row was found, so the caller's ticket is unchanged when the method
  // returns false.
  ticket = MArticleEx(row, man);
  return true;
}

MArticleExPtr CTask::GetWorkFlowTicket() const {
  MArticleExPtr ticket(new MArticleEx(GetPArt()->GetPMan()));
  if (!GetWorkFlowTicket(*ticket)) ticket.Free();
  return ticket;
}

// ---------------------------------------------------------------------------
// Event.

double CEvent::GetStartTime() const { return GetPArt()->GetValueD(propEventStart); }
void CEvent::SetStartTime(double date) { GetPArt()->PutValue(propEventStart, date); }
double CEvent::GetEndTime() const { return GetPArt()->GetValueD(propEventEnd); }
void CEvent::SetEndTime(double date) { GetPArt()->PutValue(propEventEnd, date); }
CString CEvent::GetLocation() const { return GetPArt()->GetValue(propEventLocation); }
void CEvent::SetLocation(const CString& text) { GetPArt()->PutValue(propEventLocation, text); }
CString CEvent::GetParticipantsEx() const { return GetPArt()->GetValue(propEventParticipants); }
void CEvent::SetParticipantsEx(const CString& text) { GetPArt()->PutValue(propEventParticipants, text); }

bool CEvent::IsPrivate() const { return GetPArt()->GetValueL(propEventPrivate, 0) != 0; }

void CEvent::SetPrivate(bool on) {
  MArticleEx* art = GetPArt();
  // Only a needless false is skipped; true is written each time, even on an event that is already
  // private.
  if (!on && art->GetValueL(propEventPrivate, 0) == 0) return;
  art->PutValue(propEventPrivate, on ? 1L : 0L);
}

VyxEventBusyStatus CEvent::GetBusyStatus() const {
  return static_cast<VyxEventBusyStatus>(GetPArt()->GetValueL(propEventBusyStatus, ebsBusy));
}

void CEvent::SetBusyStatus(VyxEventBusyStatus status) {
  MArticleEx* art = GetPArt();
  // The id test matters because a missing property reads as ebsBusy. Without it, setting ebsBusy
  // on a new event would look like no change and the status would never be written.
  if (art->ArtID > 0 && GetBusyStatus() == status) return;
  art->PutValue(propEventBusyStatus, static_cast<long>(status));
}

void CEvent::SetReminder(double date) { GetPArt()->PutValue(propReminder, date); }

double CEvent::GetReminderPeriod() const { return GetPArt()->GetValueD(propReminderPeriod); }

void CEvent::SetReminderPeriod(double period) {
  GetPArt()->PutValue(propReminderPeriod, period);
  if (std::fabs(period + 1.0) < kDateEps) {
    SetReminder(0.0);
    return;
  }
  // The start is read from the article here, so set it before the period; SetStartTime does not
  // move the reminder. With start 45000.5 and period 0.25 the reminder becomes 45000.25, also when
  // the event began earlier today. Only a start on a previous day gives the current time.
  const double start = GetStartTime();
  const double now = CDateTime();
  if (DayOf(start) >= DayOf(now))
    SetReminder(start - period);
  else
    SetReminder(now);
}

bool CEvent::IsAllDay() const { return IsMidnight(GetEndTime()) && IsMidnight(GetStartTime()); }

void CEvent::MakeAllDay() {
  // An event from 45000.4 to 45000.75 becomes 45000 to 45001. An end already on midnight also
  // moves on by one day, so this is meant for events that are not yet whole-day.
  SetEndTime(DayOf(GetEndTime()) + 1.0);
  SetStartTime(DayOf(GetStartTime()));
}

bool CEvent::IsMY() const {
  const MArticleEx* art = GetPArt();
  const MManager* man = art->GetPMan();
  CString condition = QueryArtTypeToSQL(queryContacts | queryMembers);
  // The trailing wildcard matches participants with and without an answer. The condition is handed
  // over as an SQL fragment, which BuildStatement copies unescaped outside quotes, so build it
  // from constants only.
  condition += CString(u" AND RelData LIKE \"") + kParticipant + u"*\"";
  MRecord rec(DatabaseOf(man));
  return rec.ExecQuery(BindStatement(117, {static_cast<long>(art->ArtID), art->GetCurrentRoleArtTheme(), condition}));
}

VyxEventAcceptParticip CEvent::GetAcceptParticipation(long memberId) const {
  const MArticleEx* art = GetPArt();
  if (art->ArtID <= 0) return apNotParticipant;
  CString data;
  if (!ParticipantRelation(art->GetPMan(), art->ArtID, memberId, data)) return apNotParticipant;
  return AnswerOf(data);
}

void CEvent::SetAcceptParticipation(long memberId, VyxEventAcceptParticip answer) {
  const MArticleEx* art = GetPArt();
  if (art->ArtID <= 0) ThrowDataMan(12009);
  const MManager* man = art->GetPMan();
  CString stored;
  const long relId = ParticipantRelation(man, art->ArtID, memberId, stored);
  if (!relId) return;
  CString data(kParticipant);
  if (answer == apAccepted)
    data += u";1";
  else if (answer == apDecline)
    data += u";0";
  // An unchanged answer causes no write. Any answer other than accepted or declined leaves the
  // bare word, which takes back an earlier answer but keeps the member a participant.
  if (data.CompareNoCase(stored) == 0) return;
  MRecordImpl<MRelationBinder, entRelation, 1> relation(man);
  if (!relation.Read(relId)) return;
  relation.SetRelData(data);
  relation.Update(mdArticle);
}

}  // namespace QelDataMan
