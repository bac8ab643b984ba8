/*
 * Maps view commands to icons, captions, folder views and query documents, and writes those
 * documents. Two fixed tables drive it: a command is looked up to a row index, and that index also
 * selects the caption from a string resource. GetXMLQueryByViewID stores the command in the
 * document's "Meta" element, and GetXMLQueryViewIDByXML reads it back from a search folder to find
 * the view again. The builder opens its root on construction and closes it when converted to text,
 * so everything must be written in between.
 */
#include "kelmirshare/find/SpecialViews.h"

#include <cmath>

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"

using namespace QelDataMan;

// ---------------------------------------------------------------------------
// The query builder.

CXMLQueryBuild::CXMLQueryBuild(const char16_t* section) : m_section(section) { Begin(); }

// Begin is not run here: the start of the document comes with the copied base. The section name is
// copied as a pointer, so its characters must outlive both builders.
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
  // Hidden states are written as "Type" elements too, beside the article kinds. A bit with no row
  // in the table is skipped without notice, so the result is false when none of the bits has one.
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

// The flag has the opposite sense to AddSorting: true means descending here and ascending there. A
// writer of its own keeps the element free of the document's root and version.
CString CXMLQueryBuild::SortSubQuery(const char16_t* key, bool descending) {
  XMLWrite::CXMLWriteString sort;
  sort.OpenTag(u"Sort");
  sort.WriteElement(descending ? u"desc" : u"asc", key);
  sort.CloseTag(u"Sort");
  return CString(sort.m_strXML.c_str());
}

// Closes in the reverse order of Begin; elements the caller opened must be closed before this.
void CXMLQueryBuild::End() {
  if (m_section) CloseTag(m_section);
  CloseTag(u"KelmirFind");
}

// Converting appends the closing tags to the builder's own text, so a second conversion would
// append them again.
CXMLQueryBuild::operator CString() {
  End();
  return CString(m_strXML.c_str());
}

// ---------------------------------------------------------------------------
// The special views.

namespace SpecialViewsData {

namespace {

struct ViewRow {
  long id;  // VyxQueryCode for the special views, VyxQueryArtType bits for the item types
  long command;
  long icon;
  long folderView;
};
// The row order is fixed by the caption resource 2082, which is read with the same index. Adding
// or moving a row means changing the resource and GetSpecialViewsCount as well.
const ViewRow kSpecial[] = {
    {27, 33110, 6, 0}, {25, 33109, 76, 0}, {10, 33049, 31, 0}, {8, 33105, 32, 0},  {3, 33100, 5, 0},
    {4, 33101, 21, 7}, {39, 33220, 39, 13}, {5, 33102, 23, 0}, {2, 33104, 87, 0},
};
// Tied in the same way to resource 2083 and GetItemTypeViewsCount. An id may combine bits, as 8448
// = 8192 + 256 does.
const ViewRow kItemTypes[] = {
    {8448, 33204, 40, 6}, {32, 33205, 8, 7},   {128, 33201, 1, 5}, {1024, 33203, 3, 8},  {64, 33200, 0, 4},
    {512, 33202, 4, 3},   {16, 33207, 2, 9},   {8, 33206, 17, 10}, {4096, 33209, 26, 11}, {16384, 33221, 38, 12},
};

// The member pointer selects the column to compare, so one search serves lookups by id and by
// command in both tables.
template <size_t N>
long IndexOf(const ViewRow (&rows)[N], long ViewRow::*column, long value) {
  for (size_t i = 0; i < N; ++i)
    if (rows[i].*column == value) return static_cast<long>(i);
  return -1;
}

// Theme options of the current theme: the kinds of each view and the period of the
// new-or-modified view.
long ThemeOption(const MManager* man, long key, long def) { return man->GetThemeSettingL(key, def); }

void WriteViewElements(CXMLQueryBuild& query, long command, const MManager* man) {
  switch (command) {
    case 33110: {
      // From midnight of the day the period began, as a UTC text.
      const double days = ThemeOption(man, 36, 7);
      // Dates count in days, so truncating drops the time of day. At 45000.75 with a period of 7
      // the result is 45000 - 7 = 44993. The added 1e-8 day, under a millisecond, keeps a midnight
      // stored slightly too low from falling to the day before.
      const double from = std::trunc(static_cast<double>(CDateTime()) + 1e-8) - days;
      query.OpenTag(u"Modified");
      query.OpenTag(u"DateRange");
      query.WriteElement(u"From", CDateTimeISO::ToUTC(from).GetString());
      query.CloseTag(u"DateRange");
      query.CloseTag(u"Modified");
      query.AddArtType(ThemeOption(man, 35, 129016));
      break;
    }
    case 33109: query.WriteElement(u"ArtMarked", u"Marked"); break;
    case 33049:
      query.AddArtType(ThemeOption(man, 14, 50920));
      // "Top" and the descending sort belong together: they ask for the 25 most recently used
      // articles, not just any 25.
      query.WriteElement(u"Top", static_cast<LONG>(25));
      query.AddSorting(u"RecentUsed", false);
      break;
    case 33105:
      query.WriteElement(u"ArtRead", u"Unread");
      query.AddArtType(ThemeOption(man, 25, 129016));
      break;
    case 33100: query.WriteElement(u"OnHold", u"OnHold"); break;
    case 33101:
      query.WriteElement(u"Original", u"Original");
      query.AddArtType(queryDocuments);
      break;
    case 33220:
      query.WriteElement(u"TicketStatus", u"Opened");
      query.AddArtType(queryBusinessTickets);
      break;
    case 33102: query.WriteElement(u"SyncNeed", static_cast<LONG>(1)); break;
    case 33104:
      query.WriteElement(u"WithinFolder", u"WithinFolderUnFiled");
      query.AddArtType(ThemeOption(man, 28, 1568));
      break;
    default: {
      // The item-type views differ only in their kinds, so the table supplies them and no case is
      // needed. A command found in neither place writes nothing.
      const long index = IndexOf(kItemTypes, &ViewRow::command, command);
      if (index >= 0) query.AddArtType(kItemTypes[index].id);
      break;
    }
  }
}

}  // namespace

long GetSpecialViewsCount() { return 9; }
long GetSpecialViewsIDs(long index) { return kSpecial[index].id; }
long GetSpecialViewsCommand(long index) { return kSpecial[index].command; }
long GetSpecialViewsIco(long index) { return kSpecial[index].icon; }
CString GetSpecialViewsCaption(long index) {
  static const CStringResArray captions(2082);
  return captions[static_cast<size_t>(index)];
}
long GetItemTypeViewsCount() { return 10; }
long GetItemTypeViewsIDs(long index) { return kItemTypes[index].id; }
long GetItemTypeViewsCommand(long index) { return kItemTypes[index].command; }
long GetItemTypeViewsIco(long index) { return kItemTypes[index].icon; }
CString GetItemTypeViewsCaption(long index) {
  static const CStringResArray captions(2083);
  return captions[static_cast<size_t>(index)];
}
// Index 0 is a valid row, so callers must test for a negative result, not for zero.
long GetSpecialViewsIdxByCommand(long command) { return IndexOf(kSpecial, &ViewRow::command, command); }
long GetItemTypeViewsIdxByCommand(long command) { return IndexOf(kItemTypes, &ViewRow::command, command); }
long GetSpecialViewsIdxByIDs(long id) { return IndexOf(kSpecial, &ViewRow::id, id); }
long GetItemTypeViewsIdxByIDs(long id) { return IndexOf(kItemTypes, &ViewRow::id, id); }

// Several commands have icon 0, so only -1 means that the command is not listed.
long GetViewIco(long command) {
  static const struct {
    long command, icon;
  } kIcons[] = {{33208, 16}, {33199, 25}, {33001, 28}, {33107, 33}, {33108, 34}, {33103, 24}, {33212, 0},
                {33213, 0},  {33214, 0},  {33215, 0},  {33216, 0},  {33217, 0},  {33222, 39}, {34237, 67},
                {33000, 27}, {32795, 10}};
  for (const auto& i : kIcons)
    if (i.command == command) return i.icon;
  return -1;
}

// Accepts fewer bits than QueryArtTypeToArtType: queryVOX, for one, gives -1 here.
// GetQueryTypeByArtType searches the same nine bits, so the two functions invert each other.
long GetArtTypeByQueryType(long bit) {
  switch (bit) {
    case queryComments: case queryFolders: case queryDocuments: case queryTasks: case queryEvents:
    case queryContacts: case queryUrls: case queryEmails: case queryMembers:
      return QueryArtTypeToArtType(bit);
    default: return -1;
  }
}

long GetQueryTypeByArtType(long type) {
  for (long bit : {queryDocuments, queryUrls, queryComments, queryEmails, queryFolders, queryEvents, queryContacts,
                   queryMembers, queryTasks})
    if (QueryArtTypeToArtType(bit) == type) return bit;
  return -1;
}

mySTL::auto_ptr<CXMLQueryByViewID> GetXMLQueryByViewID(long command, const MManagerEx* man) {
  mySTL::auto_ptr<CXMLQueryByViewID> result;
  const long special = GetSpecialViewsIdxByCommand(command);
  const long itemType = GetItemTypeViewsIdxByCommand(command);
  // Tested before the manager, so an unknown command gives an empty holder even when man is null.
  if (special < 0 && itemType < 0) return result;
  if (!man) ThrowDataMan(12046);

  // A null section leaves the root open for "Meta", which has to stand beside "Articles" and not
  // inside it. Both are therefore opened and closed by hand.
  CXMLQueryBuild query(nullptr);
  query.OpenTag(u"Meta");
  query.WriteElement(u"MiniWndSrcViewID", static_cast<LONG>(command));
  query.CloseTag(u"Meta");
  query.OpenTag(u"Articles");
  WriteViewElements(query, command, man);
  query.CloseTag(u"Articles");

  result.Renew();
  // This assignment runs the conversion that closes the root; nothing may be added to the query
  // after it.
  result->m_strXMLQuery = query;
  result->m_strCaption = special >= 0 ? GetSpecialViewsCaption(special) : GetItemTypeViewsCaption(itemType);
  result->m_nFolderView = special >= 0 ? kSpecial[special].folderView : kItemTypes[itemType].folderView;
  return result;
}

// Only an XMLError is turned into 32782; exceptions of other types from loading the folder's query
// reach the caller.
long GetXMLQueryViewIDByXML(const MArticleExP& article) {
  constexpr long kNoView = 32782;
  if (!article.get() || article->ArtType != artFolder) return kNoView;
  try {
    CFolder folder;
    folder.SetPArt(article.get());
    const CString xml = folder.GetQuery()->GetXMLQuery();
    if (xml.IsEmpty()) return kNoView;
    CXMLParseString reader(xml.GetString());
    reader.parse();
    const XMLParse::XMLNode& root = reader.m_root.getChild(0);
    // Folders can hold other XML, so the root name is checked before "Meta" is looked up.
    if (root.name != u"KelmirFind") return kNoView;
    LONG view = 0;
    root.getChild(u"Meta").getChild(u"MiniWndSrcViewID") >> view;
    return view;
  } catch (const XMLParse::XMLError&) {
    return kNoView;
  }
}

}  // namespace SpecialViewsData
