#include "kelmirshare/find/SpecialViews.h"

#include <cmath>

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"

using namespace QelDataMan;

// ---------------------------------------------------------------------------
// The query builder.

CXMLQueryBuild::CXMLQueryBuild(const char16_t* section) : m_section(section) { Begin(); }

CXMLQueryBuild::CXMLQueryBuild(const CXMLQueryBuild& other) : CXMLWriteString(other), m_section(other.m_section) {}

CXMLQueryBuild::~CXMLQueryBuild() = default;

void CXMLQueryBuild::Begin() {
  OpenTag(u"KelmirFind");
  WriteElement(u"Version", u"1");
  if (m_section) OpenTag(m_section);
}

bool CXMLQueryBuild::AddArtType(long kinds) {
  static const struct {
    long bit;
    const char16_t* name;
  } kTypes[] = {
      {queryComments, u"Comment"}, {queryFolders, u"Folder"},        {queryDocuments, u"Document"},
      {queryTasks, u"Task"},       {queryEvents, u"Event"},          {queryContacts, u"Contact"},
      {queryUrls, u"Url"},         {queryEmails, u"EMail"},          {queryVOX, u"Vox"},
      {queryMembers, u"Member"},   {queryBusinessCases, u"BusProc"}, {queryBusinessTickets, u"Ticket"},
      {queryHidden, u"Hidden"},    {queryDeleted, u"Deleted"},       {queryVersions, u"Versions"},
      {queryExpired, u"Expired"},
  };
  bool written = false;
  for (const auto& type : kTypes)
    if (kinds & type.bit) {
      WriteElement(u"Type", type.name);
      written = true;
    }
  return written;
}

void CXMLQueryBuild::AddSorting(const char16_t* key, bool ascending) {
  OpenTag(u"Sort");
  WriteElement(ascending ? u"asc" : u"desc", key);
  CloseTag(u"Sort");
}

void CXMLQueryBuild::End() {
  if (m_section) CloseTag(m_section);
  CloseTag(u"KelmirFind");
}

CXMLQueryBuild::operator CString() {
  End();
  return CString(m_strXML.c_str());
}

// ---------------------------------------------------------------------------
// The special views.

namespace SpecialViewsData {

namespace {

enum : long {
  kViewNewModified = 33110,
  kViewRecentlyUsed = 33049,
  kViewUnread = 33105,
  kViewUnfiled = 33104,
};

// The views this build writes, with their place in the caption list (string 2082)
// and their folder view.
struct ViewRow {
  long command;
  size_t captionIndex;
  long folderView;
};
const ViewRow kViews[] = {
    {kViewNewModified, 0, 0},
    {kViewRecentlyUsed, 2, 0},
    {kViewUnread, 3, 0},
    {kViewUnfiled, 8, 0},
};

// Theme options of the current theme: the kinds of each view and the period of the
// new-or-modified view.
long ThemeOption(const MManager* man, long key, long def) { return man->GetThemeSettingL(key, def); }

void WriteViewElements(CXMLQueryBuild& query, long command, const MManager* man) {
  switch (command) {
    case kViewNewModified: {
      // From midnight of the day the period began, as a UTC text.
      const double days = ThemeOption(man, 36, 7);
      const double from = std::trunc(static_cast<double>(CDateTime()) + 1e-8) - days;
      query.OpenTag(u"Modified");
      query.OpenTag(u"DateRange");
      query.WriteElement(u"From", CDateTimeISO::ToUTC(from).GetString());
      query.CloseTag(u"DateRange");
      query.CloseTag(u"Modified");
      query.AddArtType(ThemeOption(man, 35, 129016));
      break;
    }
    case kViewRecentlyUsed:
      query.AddArtType(ThemeOption(man, 14, 50920));
      query.WriteElement(u"Top", static_cast<LONG>(25));
      query.AddSorting(u"RecentUsed", false);
      break;
    case kViewUnread:
      query.WriteElement(u"ArtRead", u"Unread");
      query.AddArtType(ThemeOption(man, 25, 129016));
      break;
    case kViewUnfiled:
      query.WriteElement(u"WithinFolder", u"WithinFolderUnFiled");
      query.AddArtType(ThemeOption(man, 28, 1568));
      break;
    default:
      break;
  }
}

}  // namespace

mySTL::auto_ptr<CXMLQueryByViewID> GetXMLQueryByViewID(long command, const MManagerEx* man) {
  mySTL::auto_ptr<CXMLQueryByViewID> result;
  const ViewRow* row = nullptr;
  for (const ViewRow& view : kViews)
    if (view.command == command) row = &view;
  if (!row) return result;
  if (!man) ThrowDataMan(12046);

  CXMLQueryBuild query(nullptr);
  query.OpenTag(u"Meta");
  query.WriteElement(u"MiniWndSrcViewID", static_cast<LONG>(command));
  query.CloseTag(u"Meta");
  query.OpenTag(u"Articles");
  WriteViewElements(query, command, man);
  query.CloseTag(u"Articles");

  static const CStringResArray captions(2082);
  result.Renew();
  result->m_strXMLQuery = query;
  result->m_strCaption = captions[row->captionIndex];
  result->m_nFolderView = row->folderView;
  return result;
}

}  // namespace SpecialViewsData
