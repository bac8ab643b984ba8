// The query engine's filters of the article kind ("Type"), of the modification dates
// ("Created", "Modified", "Synced"), the date values they read and the numeric
// comparison of the document filters.
#include <cmath>

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/find/FindXML.h"
#include "kelmirshare/find/FindXMLParts.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/XMLParse.h"

namespace QelDataMan {

using XMLParse::XMLNode;

long ReadNumber(const XMLNode& node) {
  LONG value = 0;
  node >> value;
  return value;
}

// Returns the map's own spelling, not the caller's, so "propid" comes back as "PropID" from a map
// that has that column. A null map or an unknown name gives an empty text; the loop relies on a
// last entry with a null column.
CString BinderColumn(const VYXBIND* map, const CString& name) {
  for (; map && map->column; ++map)
    if (name.CompareNoCase(map->column) == 0) return CString(map->column);
  return CString();
}

// The comparison is exact: "EMail" gives its bit, while "Email" gives 0, the answer for a text
// that is no article kind.
long CFindXML::GetQueryArtTypeByXmlTag(const CString& text) {
  static const struct {
    const char16_t* text;
    long bit;
  } kTypes[] = {
      {u"Vox", queryVOX},         {u"BusProc", queryBusinessCases}, {u"Comment", queryComments},
      {u"Contact", queryContacts}, {u"Document", queryDocuments},    {u"EMail", queryEmails},
      {u"Event", queryEvents},     {u"Folder", queryFolders},        {u"Member", queryMembers},
      {u"Task", queryTasks},       {u"Ticket", queryBusinessTickets}, {u"Url", queryUrls},
      {u"ThemeShortCut", queryThemeShortCuts}, {u"Hidden", queryHidden}, {u"Deleted", queryDeleted},
      {u"Versions", queryVersions}, {u"Expired", queryExpired},
  };
  for (const auto& type : kTypes)
    if (text == CString(type.text)) return type.bit;
  return 0;
}

// Handles a "Type" value that has no bit in the table above, because it depends on a property:
// property 90 is brought in as tblSmCopy and must hold a text. The alias has to be added before
// the condition can name it.
bool CFindXML::SmartCopiesFilter(const CString& typeText) {
  if (typeText != CString(u"SmartCopies")) return false;
  AddArtPropValueSQL(u"tblSmCopy", 90);
  m_where.AddCondition(u"Len(tblSmCopy.PropValueS)>0");
  return true;
}

// ---------------------------------------------------------------------------
// Date values.

namespace {

constexpr double kSecond = 1.0 / 86400.0;

// Cuts the time off the current moment. The added 1e-8 of a day, about 0.86 milliseconds, keeps a
// value that rounding left just under midnight from falling back to the previous day.
double Today() { return std::trunc(static_cast<double>(CDateTime()) + 1e-8); }

// The "From" (and "Till") of a "DateRange": UTC ISO texts.
bool ReadDateRange(const XMLNode& range, double& from, double& till) {
  const XMLNode& first = range.getChild(0);
  if (first.name != u"From") return false;
  const double start = CDateTimeISO::ToLocal(first.value.c_str());
  // from is written only once the start has proved readable, so a failed call leaves the caller's
  // dates as they were.
  if (!IsDateSet(start)) return false;
  from = start;
  if (range.hasChild(u"Till")) till = CDateTimeISO::ToLocal(range.getChild(u"Till").value.c_str());
  return true;
}

// "From" and "Till" of an "AdaptDateRange": day offsets from today.
bool ReadAdaptDateRange(const XMLNode& range, double& from, double& till) {
  const XMLNode& first = range.getChild(0);
  if (first.name != u"From") return false;
  const double today = Today();
  // With today as day 45000, offsets of -2 and 0 give 44998 as the start and 45001 less one second
  // as the end, so that the day named by "Till" is covered too.
  from = today + ReadNumber(first);
  if (range.hasChild(u"Till")) till = today + ReadNumber(range.getChild(u"Till")) + 1 - kSecond;
  return true;
}

}  // namespace

// Only the first child decides the form. A side that the form does not have is not written, so a
// caller that starts with both dates at 0 can tell an open side by IsDateSet.
bool CFindXML::GetDateFilterValImpl(const XMLNode& node, double& from, double& till) {
  if (node.getChildCount() < 1) return false;
  const XMLNode& form = node.getChild(0);
  const std::u16string& name = form.name;
  if (name == u"DateRange") return ReadDateRange(form, from, till);
  if (name == u"AdaptDateRange") return ReadAdaptDateRange(form, from, till);
  static const struct {
    const char16_t* name;
    bool setFrom;
    double from;  // days from today
    bool setTill;
    double till;  // days from today, less one second
  } kForms[] = {
      {u"Today", true, 0, true, 1},       {u"LastWeek", true, -6, true, 1},    {u"LastMonth", true, -29, true, 1},
      {u"NextWeek", true, 0, true, 7},    {u"NextMonth", true, 0, true, 30},   {u"TodayFuture", true, 0, false, 0},
      {u"TodayPast", false, 0, true, 1},  {u"YesterdayFuture", true, -1, false, 0},
  };
  for (const auto& f : kForms)
    if (name == f.name) {
      const double today = Today();
      // With today as day 45000, "LastWeek" runs from 44994 to 45001 less one second, seven days
      // including today. "NextWeek" runs from 45000 to 45007 less one second, and
      // "YesterdayFuture" sets only the start, 44999.
      if (f.setFrom) from = today + f.from;
      if (f.setTill) till = today + f.till - kSecond;
      return true;
    }
  return false;
}

bool CFindXML::GetDateFilterVal(const XMLNode& node, double& from, double& till) {
  if (!GetDateFilterValImpl(node, from, till)) return false;
  // The lower bound moves back by 1e-8 of a day, about 0.86 milliseconds, for all forms alike, as
  // slack for rounding in the day fraction of a double.
  from -= 1e-8;
  return true;
}

CString CDateText(double date) { return CDateTimeISO(date).FormatISO(); }

// The start belongs to the period and the end does not, since the counterpart below compares with
// "<". The date is written as a literal between number signs.
CString CFindXML::GetDateFromSQLCondition(double date) { return CString(u">=#") + CDateText(date) + u"#"; }

CString CFindXML::GetDateTillSQLCondition(double date) { return CString(u"<#") + CDateText(date) + u"#"; }

// A child counts only when its number is not 0, and the order of the table decides between
// several: "Less" 0 with "Equal" 1 gives "=", "Less" 1 with "Equal" 1 gives "<". Without a usable
// child the call throws, so a caller never gets an empty operator.
CString CFindXML::GetNumCompare(const XMLNode& node) {
  static const struct {
    const char16_t* name;
    const char16_t* op;
  } kOps[] = {{u"Less", u"<"}, {u"Less-Equal", u"<="}, {u"Bigger", u">"}, {u"Equal", u"="}, {u"Bigger-Equal", u">="}};
  for (const auto& op : kOps)
    if (node.hasChild(op.name) && ReadNumber(node.getChild(op.name)) != 0) return CString(op.op);
  ThrowDataMan(12029);
}

// ---------------------------------------------------------------------------
// Modification dates.

bool CFindXML::CreatedFilter(const XMLNode& node) { return CreateModifFilter(node, u"Created", u"ModCreate"); }
bool CFindXML::ModifiedFilter(const XMLNode& node) { return CreateModifFilter(node, u"Modified", u"ModUpdate"); }
bool CFindXML::SyncedFilter(const XMLNode& node) { return CreateModifFilter(node, u"Synced", u"ModSync"); }

// False covers both a node of another name and a date that cannot be read. The dates are read
// before the table is joined, so in both cases the query stays unchanged.
bool CFindXML::CreateModifFilter(const XMLNode& node, const char16_t* name, const char16_t* column) {
  if (node.name != name) return false;
  double from = 0, till = 0;
  if (!GetDateFilterVal(node, from, till)) return false;
  SQLAddModInfoTable();
  const bool modified = node.name == u"Modified";
  const auto condition = [&](const CString& compare) {
    CString text = CString(u"MI.") + column + compare;
    // A document matches by the date of its file too.
    if (modified)
      text += CString(u" OR (ArtType=2 AND (SELECT DocDate FROM DocInfo WHERE DocInfo.ArtID=Article.ArtID)") + compare +
              u")";
    m_where.AddCondition(text);
  };
  // An open side adds no condition: "TodayFuture" has no end and is filtered by its start alone.
  if (IsDateSet(from)) condition(GetDateFromSQLCondition(from));
  if (IsDateSet(till)) condition(GetDateTillSQLCondition(till));
  return true;
}

// Does for a date property what CreateModifFilter does for the modification columns. alias names
// the joined property value, so it has to be unique within the query; both bounds go into a single
// condition on it.
bool CFindXML::ApplyDateArtPropFilter(const XMLNode& node, const CString& alias, long propId) {
  double from = 0, till = 0;
  if (!GetDateFilterVal(node, from, till)) return false;
  AddArtPropValueSQL(alias, propId);
  CComaSepStr cond(CString(u" AND "), false);
  if (IsDateSet(from)) cond.Add(alias + u".PropValueD" + GetDateFromSQLCondition(from));
  if (IsDateSet(till)) cond.Add(alias + u".PropValueD" + GetDateTillSQLCondition(till));
  m_where.AddCondition(cond);
  return true;
}

}  // namespace QelDataMan
