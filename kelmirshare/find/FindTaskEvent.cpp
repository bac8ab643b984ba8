// The query engine's typed filters of tasks (state, priority, start, due and reminder
// dates) and events (start, end and reminder dates, the period, the location, pending
// answers).
#include "kelmirshare/find/FindXML.h"
#include "kelmirshare/find/FindXMLParts.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/foundation/XMLParse.h"

namespace QelDataMan {

using XMLParse::XMLNode;

namespace {

// The value of a text in a table; -1 for any other text.
template <size_t N>
int ValueOf(const char16_t* const (&texts)[N], const std::u16string& text) {
  // The position is the result, so the order of a table decides which number reaches the SQL.
  for (size_t i = 0; i < N; ++i)
    if (text == texts[i]) return static_cast<int>(i);
  return -1;
}

// The positions are the values compared with the stored property: "InProgress" is 1 and "Waiting"
// is 3, and among the priorities "High" is 2. Inserting or moving an entry changes what existing
// data means.
const char16_t* const kTaskStates[] = {u"NotStarted", u"InProgress", u"Completed", u"Waiting", u"Deferred", u"WontDo"};
const char16_t* const kTaskPriorities[] = {u"Low", u"Normal", u"High"};

}  // namespace

// Dates become conditions at once. States, priorities and persons are only collected, so that
// several elements of one sort can be merged into one condition when AddResultSQLWhere runs.
bool CFindXML::TaskAdditionalFilter(const XMLNode& node) {
  if (node.name == u"TaskState" || node.name == u"TaskPriority") {
    const bool state = node.name == u"TaskState";
    const int value = state ? ValueOf(kTaskStates, node.value) : ValueOf(kTaskPriorities, node.value);
    // An unknown text is refused before it reaches the list; otherwise -1 would be searched for as
    // a value.
    if (value < 0) return false;
    (state ? m_taskStates : m_taskPriorities).Add(sitoa(value));
    return true;
  }
  // Each date has an alias of its own, so one statement can join ArtPropertyValue several times,
  // once for each property. Sorting looks for the alias tblTaskDueDate to reuse this join.
  if (node.name == u"TaskStartDate") return ApplyDateArtPropFilter(node, u"tblTaskStartDate", 14);
  if (node.name == u"TaskDueDate") return ApplyDateArtPropFilter(node, u"tblTaskDueDate", 13);
  if (node.name == u"TaskReminder") return ApplyDateArtPropFilter(node, u"tblTaskReminder", 0x20009);
  // Roles go through GetRoleFilterVal first, while account ids are kept as written. Nothing is
  // added to the statement yet.
  if (node.name == u"TaskAssignedTo") m_assignedRoles.push_back(GetRoleFilterVal(CString(node.value)));
  else if (node.name == u"TaskResponsible") m_responsibleRoles.push_back(GetRoleFilterVal(CString(node.value)));
  else if (node.name == u"TaskAssignedToAccID") m_assignedAccounts.Add(CString(node.value));
  else if (node.name == u"TaskResponsibleAccID") m_responsibleAccounts.Add(CString(node.value));
  else return false;
  return true;
}

// Turns the collected numbers into IN lists. "InProgress" and "Waiting" together ask for property
// 16 with the value 1 or 3, so a task in either state is found, while a state and a priority
// remain two separate conditions.
void CFindXML::AddResultSQLTasks() {
  const CString& states = m_taskStates;
  if (!states.IsEmpty()) {
    AddArtPropValueSQL(u"tblTS", 16);
    m_where.AddCondition(CString(u"tblTS.PropValueL IN (") + states + u")");
    // Emptied so that a later flush, after a union, does not repeat the condition there.
    m_taskStates = CString();
  }
  const CString& priorities = m_taskPriorities;
  if (!priorities.IsEmpty()) {
    AddArtPropValueSQL(u"tblTP", 17);
    m_where.AddCondition(CString(u"tblTP.PropValueL IN (") + priorities + u")");
    m_taskPriorities = CString();
  }
}

// Works as TaskAdditionalFilter does: dates, period, location and pending answers add their
// conditions at once, while invited roles and accounts wait in lists.
bool CFindXML::EventAdditionalFilter(const XMLNode& node) {
  if (node.name == u"EventStartDate") return ApplyDateArtPropFilter(node, u"tblEventStartDate", 11);
  if (node.name == u"EventEndDate") return ApplyDateArtPropFilter(node, u"tblEventEndDate", 12);
  if (node.name == u"EventReminder") return ApplyDateArtPropFilter(node, u"tblEventReminder", 0x20009);
  if (node.name == u"EventWithinPeriod" || node.name == u"EventWithinPeriodStrictOrEq") {
    double from = 0, till = 0;
    // A period needs both ends. With one missing, the element is refused before any join is made.
    if (!GetDateFilterVal(node, from, till) || !IsDateSet(from) || !IsDateSet(till)) return false;
    // Sorting uses the same two aliases with the same properties for "EventTime", so a query that
    // filters by period and sorts by time joins each only once.
    AddArtPropValueSQL(u"tEWPS", 11);
    AddArtPropValueSQL(u"tEWPE", 12);
    const CString f = CDateText(from), t = CDateText(till);
    // Take a period from the 10th to the 20th. The plain form finds events that start or end on
    // the 10th or later but before the 20th. The strict form leaves out the 10th too, so an event
    // that ends just as the period begins is not found; its third part brings back the event that
    // runs exactly from the 10th to the 20th. The brackets look uneven because AddCondition puts
    // one more pair around the whole text.
    if (node.name == u"EventWithinPeriod")
      m_where.AddCondition(CString(u"(tEWPS.PropValueD>=#") + f + u"# AND tEWPS.PropValueD<#" + t +
                           u"#)OR ( tEWPE.PropValueD>=#" + f + u"# AND tEWPE.PropValueD<#" + t + u"#)");
    else
      m_where.AddCondition(CString(u"(tEWPS.PropValueD>#") + f + u"# AND tEWPS.PropValueD<#" + t +
                           u"#)OR (tEWPE.PropValueD>#" + f + u"# AND tEWPE.PropValueD<#" + t +
                           u"#)OR (tEWPS.PropValueD=#" + f + u"# AND tEWPE.PropValueD=#" + t + u"#)");
    return true;
  }
  if (node.name == u"EventLocation") {
    // The location is the text value of property 60.
    AddArtPropValueSQL(u"tblEventLocation", 60);
    m_where.AddCondition(CString(u"tblEventLocation.PropValueS LIKE ") + ContainsPattern(CString(node.value)));
    return true;
  }
  if (node.name == u"EventPending") return EventAdditionalFilterPending(CString(node.value));
  if (node.name == u"EventInvited") m_invitedRoles.push_back(GetRoleFilterVal(CString(node.value)));
  else if (node.name == u"EventInvitedAccID") m_invitedAccounts.Add(CString(node.value));
  else return false;
  return true;
}

// Both texts test the relations from the event to articles of type 14 and differ in whose relation
// counts. Any other text is refused.
bool CFindXML::EventAdditionalFilterPending(const CString& text) {
  if (text == CString(u"EventPending_NoAnswerNo")) {
    // One such relation is enough, whoever it belongs to. Its data must be exactly "Participant"
    // or "Participant;0"; anything else after the word does not match.
    m_where.AddCondition(
        u"EXISTS( SELECT RelID FROM Relation INNER JOIN Article as tblArtMem ON Relation.ArtID2=tblArtMem.ArtID WHERE "
        u"Relation.ArtID1=Article.ArtID AND tblArtMem.ArtType=14 AND (RelData=\"Participant\" OR "
        u"RelData=\"Participant;0\"))");
    return true;
  }
  if (text == CString(u"EventPending_NoMyAnswer")) {
    // Here the related article must also lead back to the user: its ModInfo row names as creator a
    // role that is marked IsYours and IsPersonal and belongs to the article's own theme. Only the
    // bare "Participant" counts.
    m_where.AddCondition(
        u"EXISTS( SELECT RelID FROM Relation INNER JOIN (Role INNER JOIN (Article as tblMem INNER JOIN ModInfo as tblMI "
        u"ON tblMem.ArtID=tblMI.ModEntID)  ON Role.RoleTheme=tblMem.ArtTheme)  ON tblMem.ArtID=Relation.ArtID2 WHERE "
        u"Relation.ArtID1=Article.ArtID AND IsYours=1 AND IsPersonal=1 AND tblMem.ArtType=14 AND tblMI.ModType=1 AND "
        u"tblMI.ModEntType=1 AND tblMI.ModCreator=Role.RoleID AND RelData=\"Participant\")");
    return true;
  }
  return false;
}

}  // namespace QelDataMan
