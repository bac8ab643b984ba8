// The task and event facades: read defaults, the reminder rules, whole-day events,
// participation answers kept in relations, the role-bound people of a task and the
// task's workflow ticket.
#include <gtest/gtest.h>

#include <cmath>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"
#include "tests/datamanager/ArticleTestUtil.h"
#include "tests/datamanager/FacadeTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Dates here are doubles counted in days, with the time of day as the fraction: k20240301 + 0.5 is
// noon on 1 March, and adding 9.5 / 24 gives half past nine.
constexpr double k20240301 = 45352.0;  // 2024-03-01 00:00

// The base supplies the data manager m and the role IDs me and other. ParticipationAnswers
// declares a local variable named other, which hides the role there.
class TaskEventTest : public ArticleTestBase {
 protected:
  long Store(long type, const char16_t* title) { return StoreArticle(m.get(), type, title); }
  // The role's creation record, as a synchronised role has one.
  CString TrackRole(long roleId) {
    // The returned GUID is what RoleBoundPeople expects to find in the assigned person's property,
    // so a role has to pass through here before a task can be bound to it.
    MModInfo info(m.get());
    info.Read(roleId, entRole, modifyCreated, true);
    info.Store();
    return info.GetGUIDStr();
  }
  // Reads the column straight from the database, so the test sees the stored text itself and not
  // the answer the facade makes of it.
  CString RelData(long relId) {
    return QueryValue(m.Dao(), Fmt(u"SELECT RelData FROM Relation WHERE RelID=%d", static_cast<int>(relId))).Text();
  }
};

TEST_F(TaskEventTest, NewItemsReadTheirDefaultsAndFacadesCheckTheType) {
  MArticleEx taskArt(m.get()), eventArt(m.get());
  taskArt.ArtType = artTask;
  eventArt.ArtType = artEvent;
  // The type is set before the facade is made, because a facade refuses an article of another
  // type. The facade works on the caller's article through a pointer, so the article is declared
  // first and outlives it.
  CTask task(&taskArt);
  CEvent event(&eventArt);
  EXPECT_EQ(task.GetPriority(), tskNormal);
  EXPECT_EQ(task.GetStatus(), tskNotStarted);
  // -1.0 means that no date was set. It differs from 0.0, which ReminderRules shows to be a
  // reminder that was cleared.
  EXPECT_EQ(task.GetDueDate(), -1.0);
  EXPECT_EQ(task.GetStartDate(), -1.0);
  EXPECT_EQ(task.GetReminder(), -1.0);
  EXPECT_TRUE(task.GetAssigned().IsEmpty());
  EXPECT_EQ(task.GetAssignedRoleID(), 0);
  EXPECT_EQ(event.GetStartTime(), -1.0);
  EXPECT_EQ(event.GetReminderPeriod(), -1.0);
  EXPECT_EQ(event.GetBusyStatus(), ebsBusy);
  EXPECT_FALSE(event.IsPrivate());

  // Two different failures: 12049 for an article of the wrong type, 12000 for using a facade that
  // was given no article at all, whether reading or writing.
  EXPECT_EQ(DataManErrorOf([&] { CTask().SetPArt(&eventArt); }), 12049);
  EXPECT_EQ(DataManErrorOf([&] { CEvent().SetPArt(&taskArt); }), 12049);
  EXPECT_EQ(DataManErrorOf([&] { CEvent().GetStartTime(); }), 12000);
  EXPECT_EQ(DataManErrorOf([&] { CTask().SetStatus(tskCompleted); }), 12000);
}

// The first article goes out of scope before the second is read by its ID, so the values compared
// at the end come from the database and not from memory.
TEST_F(TaskEventTest, ValuesSurviveStoring) {
  long id = 0;
  {
    MArticleEx art(m.get());
    art.ArtType = artTask;
    art.SetTitleUser(u"Report");
    CTask task(&art);
    task.SetDueDate(k20240301 + 0.5);
    task.SetStatus(tskWaiting);
    task.SetPriority(tskHigh);
    task.SetTicketNum(u"T-17");
    task.SetResponse(u"Ann \"A\" Lee");
    task.Update();
    id = art.ArtID;
  }
  MArticleEx art(m.get(), id);
  CTask task(&art);
  EXPECT_DOUBLE_EQ(task.GetDueDate(), k20240301 + 0.5);
  EXPECT_EQ(task.GetStatus(), tskWaiting);
  EXPECT_EQ(task.GetPriority(), tskHigh);
  EXPECT_EQ(task.GetTicketNum(), CString(u"T-17"));
  EXPECT_EQ(task.GetResponse(), CString(u"Ann \"A\" Lee"));
}

TEST_F(TaskEventTest, ReminderRules) {
  MArticleEx taskArt(m.get()), eventArt(m.get());
  taskArt.ArtType = artTask;
  eventArt.ArtType = artEvent;
  CTask task(&taskArt);
  // The same call has two results. Without a reminder, 0.0 writes nothing and the value still
  // reads as -1.0; after a real date was set, 0.0 is stored as the cleared value.
  task.SetReminder(0.0);
  EXPECT_EQ(task.GetReminder(), -1.0) << "a task without a reminder stays without one";
  task.SetReminder(k20240301);
  task.SetReminder(0.0);
  EXPECT_EQ(task.GetReminder(), 0.0) << "an existing reminder is cleared";

  CEvent event(&eventArt);
  event.SetReminder(0.0);
  EXPECT_EQ(event.GetReminder(), 0.0) << "the event's reminder is always written";

  // Private and busy status write nothing when nothing changes.
  event.SetPrivate(false);
  // The second argument is returned when the property is absent. No setter here writes -5, so
  // reading -5 proves that nothing was written, while 0 proves that a value was stored.
  EXPECT_EQ(eventArt.GetValueL(propEventPrivate, -5), -5);
  event.SetPrivate(true);
  EXPECT_TRUE(event.IsPrivate());
  event.SetPrivate(false);
  EXPECT_EQ(eventArt.GetValueL(propEventPrivate, -5), 0);
  event.SetBusyStatus(ebsBusy);
  EXPECT_EQ(eventArt.GetValueL(propEventBusyStatus, -5), 0) << "a new event writes its status";

  const long id = Store(artEvent, u"Stored");
  MArticleEx stored(m.get(), id);
  CEvent storedEvent(&stored);
  // The stored article has no status property and therefore already reads as busy, so setting busy
  // is no change and is skipped. Tentative differs and is written.
  storedEvent.SetBusyStatus(ebsBusy);
  EXPECT_EQ(stored.GetValueL(propEventBusyStatus, -5), -5) << "a stored event with that status is not written";
  storedEvent.SetBusyStatus(ebsTentative);
  EXPECT_EQ(storedEvent.GetBusyStatus(), ebsTentative);
}

TEST_F(TaskEventTest, WholeDays) {
  // The first row already runs from midnight to midnight, yet MakeAllDay still moves its end from
  // day 1 to day 2. The second grows from 09:30-11:00 to the whole of 1 March. The last starts
  // 1e-9 of a day, under a tenth of a millisecond, before 2 March; it counts as that midnight, and
  // its end moves from 3 to 4 March.
  struct Case {
    double start, end;
    bool allDay;
    double madeStart, madeEnd;
  } cases[] = {
      {k20240301, k20240301 + 1, true, k20240301, k20240301 + 2},                    // moves one more day
      {k20240301 + 9.5 / 24, k20240301 + 11.0 / 24, false, k20240301, k20240301 + 1},  // 09:30-11:00
      {k20240301, k20240301 + 0.5, false, k20240301, k20240301 + 1},
      {k20240301 + 1 - 1e-9, k20240301 + 2, true, k20240301 + 1, k20240301 + 3},  // just below midnight
  };
  for (const Case& c : cases) {
    MArticleEx art(m.get());
    art.ArtType = artEvent;
    CEvent event(&art);
    event.SetStartTime(c.start);
    event.SetEndTime(c.end);
    EXPECT_EQ(event.IsAllDay(), c.allDay) << c.start << " " << c.end;
    event.MakeAllDay();
    EXPECT_DOUBLE_EQ(event.GetStartTime(), c.madeStart) << c.start;
    EXPECT_DOUBLE_EQ(event.GetEndTime(), c.madeEnd) << c.end;
    EXPECT_TRUE(event.IsAllDay());
  }
}

TEST_F(TaskEventTest, ReminderPeriodSetsTheReminder) {
  MArticleEx art(m.get());
  art.ArtType = artEvent;
  CEvent event(&art);
  const double now = CDateTime();
  // Tomorrow at ten, less a period of 0.25 days, gives four in the morning tomorrow. That is still
  // ahead of the present whatever time the test runs.
  const double tomorrow = std::floor(now) + 1.0 + 10.0 / 24;
  event.SetStartTime(tomorrow);
  event.SetReminderPeriod(0.25);
  EXPECT_DOUBLE_EQ(event.GetReminderPeriod(), 0.25);
  EXPECT_DOUBLE_EQ(event.GetReminder(), tomorrow - 0.25);

  // A period of -1.0 means no reminder period, and setting it clears the reminder that the former
  // period had produced.
  event.SetReminderPeriod(-1.0);
  EXPECT_EQ(event.GetReminder(), 0.0);

  // Six hours before yesterday's start lies in the past, so the reminder becomes the present
  // moment instead. The clock runs on during the test, hence the range from now to after, with one
  // second (1 / 86400 of a day) of slack on both sides.
  event.SetStartTime(std::floor(now) - 1.0 + 10.0 / 24);  // yesterday
  event.SetReminderPeriod(0.25);
  const double after = CDateTime();
  EXPECT_GE(event.GetReminder(), now - 1.0 / 86400);
  EXPECT_LE(event.GetReminder(), after + 1.0 / 86400);
}

TEST_F(TaskEventTest, ParticipationAnswers) {
  const long eventId = Store(artEvent, u"Meeting");
  const long accepted = Store(artMember, u"Ann Lee");
  const long pending = Store(artMember, u"Bob Roe");
  const long stranger = Store(artMember, u"Cy Poe");
  const long commenter = Store(artContact, u"Di Fox");
  // The relation's text carries the answer: "Participant;1" is accepted, "Participant;0" declined
  // and plain "Participant" not answered yet. A relation with another text, like the commenter's,
  // makes nobody a participant.
  MArticleBase::CreateRelation(m.get(), eventId, accepted, relReferedBy, u"Participant;1");
  const long pendingRel = MArticleBase::CreateRelation(m.get(), eventId, pending, relReferedBy, u"Participant");
  MArticleBase::CreateRelation(m.get(), eventId, commenter, relReferedBy, u"Other");

  MArticleEx art(m.get(), eventId);
  CEvent event(&art);
  EXPECT_EQ(event.GetAcceptParticipation(accepted), apAccepted);
  EXPECT_EQ(event.GetAcceptParticipation(pending), apUndef);
  EXPECT_EQ(event.GetAcceptParticipation(stranger), apNotParticipant);
  EXPECT_EQ(event.GetAcceptParticipation(commenter), apNotParticipant);
  EXPECT_TRUE(event.IsMY());

  // The dirty bits are cleared first, so the mdArticle bit found afterwards must come from
  // SetAcceptParticipation.
  SetDirty(pendingRel, entRelation, 0);
  event.SetAcceptParticipation(pending, apDecline);
  EXPECT_EQ(RelData(pendingRel), CString(u"Participant;0"));
  EXPECT_EQ(event.GetAcceptParticipation(pending), apDecline);
  EXPECT_EQ(Dirty(pendingRel, entRelation) & mdArticle, mdArticle) << "the change is tracked";
  event.SetAcceptParticipation(pending, apUndef);
  EXPECT_EQ(RelData(pendingRel), CString(u"Participant"));

  event.SetAcceptParticipation(stranger, apAccepted);  // no row: no change, no error
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID2=%d", static_cast<int>(stranger))), 0);

  MArticleEx fresh(m.get());
  fresh.ArtType = artEvent;
  CEvent freshEvent(&fresh);
  // An event that is not stored has no relations. Reading an answer therefore gives
  // apNotParticipant, while writing one fails with 12009.
  EXPECT_EQ(freshEvent.GetAcceptParticipation(accepted), apNotParticipant);
  EXPECT_EQ(DataManErrorOf([&] { freshEvent.SetAcceptParticipation(accepted, apAccepted); }), 12009);
  EXPECT_FALSE(freshEvent.IsMY());

  // Only participants count for IsMY.
  const long other = Store(artEvent, u"Talk");
  MArticleBase::CreateRelation(m.get(), other, commenter, relReferedBy, u"Other");
  MArticleEx otherArt(m.get(), other);
  EXPECT_FALSE(CEvent(&otherArt).IsMY());
}

TEST_F(TaskEventTest, RoleBoundPeople) {
  const CString guid = TrackRole(other);
  MArticleEx art(m.get());
  art.ArtType = artTask;
  CTask task(&art);
  task.SetAssignedRoleID(other);
  // The property keeps the role's GUID and the name is kept as text beside it. Clearing the role
  // empties the GUID, so the role ID reads 0 although the name remains.
  EXPECT_EQ(art.GetValue(propAssignedGuid), guid);
  EXPECT_EQ(task.GetAssigned(), CString(u"Other"));
  EXPECT_EQ(task.GetAssignedRoleID(), other);
  EXPECT_EQ(task.GetResponseRoleID(), 0);

  task.SetAssignedRoleID(0);
  EXPECT_TRUE(art.GetValue(propAssignedGuid).IsEmpty());
  EXPECT_EQ(task.GetAssigned(), CString(u"Other")) << "the text stays";
  EXPECT_EQ(task.GetAssignedRoleID(), 0);

  task.SetResponse(u"Someone");
  // The role's record is looked up before anything is changed: after the failure the old text is
  // still there and no GUID was written. Once TrackRole has made the record, the same call
  // succeeds.
  EXPECT_EQ(DataManErrorOf([&] { task.SetResponseRoleID(me); }), 12010) << "no creation record";
  EXPECT_EQ(task.GetResponse(), CString(u"Someone"));
  EXPECT_TRUE(art.GetValue(propResponsibleGuid).IsEmpty());
  TrackRole(me);
  task.SetResponseRoleID(me);
  EXPECT_EQ(task.GetResponseRoleID(), me);
  EXPECT_EQ(task.GetResponse(), CString(u"Me"));
}

TEST_F(TaskEventTest, WorkFlowTicketIsTheParent) {
  const long ticket = Store(artBusinessTicket, u"Ticket 9");
  const long taskId = Store(artTask, u"Step");
  MArticleEx art(m.get(), taskId);
  CTask task(&art);
  EXPECT_EQ(task.GetWorkFlowTicket().get(), nullptr);
  // The direction matters: the ticket is the first article of the relation and the task the
  // second. Before this row exists the task answers with a null pointer.
  MArticleBase::CreateRelation(m.get(), ticket, taskId, relParentOf, u"");
  MArticleExPtr found = task.GetWorkFlowTicket();
  ASSERT_NE(found.get(), nullptr);
  EXPECT_EQ(found->ArtID, ticket);
  EXPECT_EQ(found->GetTitleUser(), CString(u"Ticket 9"));
  EXPECT_EQ(found->GetPMan(), m.get());
}

}  // namespace
}  // namespace kel::test
