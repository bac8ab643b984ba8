// The query engine's category filters: categories by built-in name or by GUID (with
// every sub-category, grouped by their root), "NoCategory", category paths resolved
// in every theme of the scope, and the period of the assignment.
#include <algorithm>
#include <map>
#include <set>

#include "kelmirshare/datamanager/Enumerators.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/Statements.h"
#include "kelmirshare/find/FindXML.h"
#include "kelmirshare/find/FindXMLParts.h"
#include "kelmirshare/find/GuidBase64.h"
#include "kelmirshare/foundation/XMLParse.h"

namespace QelDataMan {

using XMLParse::XMLNode;

// Only collects the values; the SQL is made later by AddResultSQLCategories and
// AddResultSQLCatPathes. False means that the node is no category filter.
bool CFindXML::CategoryFilter(const XMLNode& node) {
  const CString text(node.value);
  if (node.name == u"CategoryPath") {
    m_catPaths.push_back(text);
    return true;
  }
  if (node.name != u"Category") return false;
  static const struct {
    const char16_t* name;
    long id;
  } kBuiltIn[] = {{u"NoCategory", 0}, {u"Draft", 4},        {u"Release candidate", 5}, {u"Final", 6},
                  {u"Approved", 7},   {u"Obsolete", 8},     {u"Confidential", 9}};
  // The entry takes one of three shapes, which AddResultSQLCategories tells apart by m_guid and
  // m_id: "Final" gives id 6 and no GUID, "NoCategory" gives id 0 and no GUID, and a text outside
  // the table is read as a Base64 GUID and stored in quoted form.
  CFindCategory category;
  bool builtIn = false;
  for (const auto& b : kBuiltIn)
    if (text == CString(b.name)) {
      category.m_id = b.id;
      builtIn = true;
    }
  if (!builtIn) category.m_guid = QuotedGuid(Base64ToGuidString(text));
  m_categories.push_back(category);
  return true;
}

// The period is kept in m_assFrom and m_assTill until the category conditions are built. A node
// whose date form cannot be read gives false.
bool CFindXML::CategoryAssignedFilter(const XMLNode& node) {
  if (node.name != u"CategoryAss") return false;
  return GetDateFilterVal(node, m_assFrom, m_assTill);
}

// Fills m_subs and m_root of a category given by GUID. The GUID must already be set and quoted,
// because it goes into the statements as it is and is compared with quoted GUIDs.
void CFindXML::PrepareCategories(CFindCategory& category) {
  MRecord rec(DatabaseOf(GetPMan()));
  // Downwards: every descendant once, whatever loops the tree holds.
  std::set<CString> known{category.m_guid};
  // Each round asks with all GUIDs known so far and the loop ends when a round brings nothing new.
  // For A over B over C, with direct children returned, round one finds B, round two finds C and
  // round three ends the walk.
  for (bool added = true; added;) {
    added = false;
    std::vector<CString> keys = category.m_subs;
    keys.push_back(category.m_guid);
    if (!rec.ExecQuery(FormatStatement(140, {CComaSepStr::CVStringsToComaSep(keys)}))) break;
    do {
      const CString guid = QuotedGuid(rec.GetGUIDString(u"GUID"));
      if (known.insert(guid).second) {
        category.m_subs.push_back(guid);
        added = true;
      }
    } while (rec.MoveNext());
  }
  // Upwards to the root; a parent met again (a cycle) ends the walk.
  std::set<CString> seen{category.m_guid};
  CString key = category.m_guid;
  // When there is no parent at all, m_root is not set here and AddResultSQLCategories groups the
  // category under its own GUID. Otherwise the last parent reached is the root: for C under B
  // under A, m_root is first B, then A.
  while (rec.ExecQuery(FormatStatement(141, {key}))) {
    const CString parent = QuotedGuid(rec.GetGUIDString(u"GUID"));
    if (!seen.insert(parent).second) break;
    category.m_root = key = parent;
  }
}

// The text ends inside its WHERE clause, so callers can append further AND conditions and the
// closing parenthesis. MICA is joined only when a period is set, which is exactly when
// AddResultSQLCategoriesGetAssWhere returns conditions that name it.
CString CFindXML::AddResultSQLCategoriesGetBegSQL() const {
  if (IsDateSet(m_assFrom) || IsDateSet(m_assTill))
    return u"SELECT CatAssID FROM CatAssign AS CA INNER JOIN ModInfo AS MICA ON CA.CatAssID=MICA.ModEntID WHERE "
           u"CA.ArtID=Article.ArtID AND MICA.ModType=1 AND MICA.ModEntType=5";
  return u"SELECT CatAssID FROM CatAssign AS CA WHERE CA.ArtID=Article.ArtID";
}

CString CFindXML::AddResultSQLCategoriesGetAssWhere() const {
  CString where;
  if (IsDateSet(m_assFrom)) where += CString(u" AND MICA.ModCreate") + GetDateFromSQLCondition(m_assFrom);
  if (IsDateSet(m_assTill)) where += CString(u" AND MICA.ModCreate") + GetDateTillSQLCondition(m_assTill);
  return where;
}

// Builds one condition of alternatives. Own categories under the same root replace each other,
// while different roots must all be met: with A1 and A2 under A and B1 under B, an article needs
// A1 or A2, and also B1. The built-in ids and "NoCategory" are further alternatives beside that
// whole group.
void CFindXML::AddResultSQLCategories() {
  if (m_categories.empty()) return;
  const CString begin = AddResultSQLCategoriesGetBegSQL();
  const CString period = AddResultSQLCategoriesGetAssWhere();
  const bool withPeriod = !period.IsEmpty();
  CComaSepStr alternatives(CString(u" OR "), false);
  std::vector<long> builtIn;
  // Own categories grouped by their root, groups in the order of their first entry.
  std::vector<std::pair<CString, std::vector<CString>>> groups;
  for (CFindCategory& c : m_categories) {
    if (!c.m_guid.IsEmpty()) {
      // Has to come before the grouping, which reads the root and the sub-categories found here.
      PrepareCategories(c);
      const CString key = c.m_root.IsEmpty() ? c.m_guid : c.m_root;
      auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
      if (it == groups.end()) it = groups.insert(groups.end(), {key, {}});
      it->second.insert(it->second.end(), c.m_subs.begin(), c.m_subs.end());
      it->second.push_back(c.m_guid);
    } else if (c.m_id == 0) {
      // Only ids above 1000 count as a category here, so an article that carries just the built-in
      // category 4 still passes as having none.
      alternatives.Add(CString(u"NOT EXISTS (") + begin + period + u" AND CA.CatID>1000)");
    } else {
      builtIn.push_back(c.m_id);
    }
  }
  if (!builtIn.empty())
    alternatives.Add(CString(u"EXISTS (") + begin + period + u" AND CA.CatID IN (" +
                     CComaSepStr::CIDsToComaSep(builtIn, CString(u", ")) + u"))");
  if (!groups.empty()) {
    CComaSepStr all(CString(u" AND "), false);
    for (const auto& g : groups)
      all.Add(CString(u"EXISTS (SELECT CatAssID FROM (CatAssign AS CA INNER JOIN ModInfo as MIC ON CA.CatID=MIC.ModEntID) ") +
              (withPeriod ? u" INNER JOIN ModInfo AS MICA ON CA.CatAssID=MICA.ModEntID " : u"") +
              u"WHERE MIC.ModType=1 AND MIC.ModEntType=4 AND CA.ArtID=Article.ArtID AND MIC.GUID IN (" +
              CComaSepStr::CVStringsToComaSep(g.second) + u")" +
              (withPeriod ? CString(u" AND CA.ArtID=Article.ArtID AND MICA.ModType=1 AND MICA.ModEntType=5") + period
                          : CString()) +
              u")");
    alternatives.Add(all);
  }
  m_where.AddCondition(alternatives);
  m_categories.clear();
  // Tells AddResultSQLCategoriesOnlyAssigned that the period already went into this condition.
  m_catAsked = true;
}

// Gives the condition for one theme, or an empty text when the theme cannot satisfy the paths. The
// theme's categories are read once, and the paths are then matched in memory.
CString CFindXML::AddResultSQLCatPathesTheme(long themeId) const {
  struct Row {
    long id, parent;
    CString name;
  };
  std::vector<Row> rows;
  MRecord rec(DatabaseOf(GetPMan()));
  if (rec.ExecQuery(134, 0L, 0L, themeId)) do
      rows.push_back({rec.GetLong(u"CatID"), rec.GetLong(u"CatParent"), rec.GetString(u"CatName")});
    while (rec.MoveNext());
  std::map<long, std::vector<long>> byRoot;  // ordered by root id
  for (const CString& path : m_catPaths) {
    std::vector<CString> names;
    CComaSepStr::ComaSepToVStrings(path, names, CString(u"->"));
    // The walk starts at parent 0, the top level, and goes down one name at a time, ignoring case.
    // root keeps the first category met, found the last one.
    long parent = 0, root = 0, found = 0;
    for (const CString& name : names) {
      found = 0;
      for (const Row& r : rows)
        if (r.parent == parent && r.name.CompareNoCase(name.GetString()) == 0) {
          found = r.id;
          break;
        }
      if (!found) return CString();  // one path that does not resolve: the theme gives nothing
      if (!root) root = found;
      parent = found;
    }
    // A path without any name leaves found at 0 and is treated like one that does not resolve.
    if (!found) return CString();
    // For a path "A->B" with A as 1, B as 2 and a child 7 under B, the entry for root 1 becomes 2
    // and 7. Paths under the same root share one list and so are alternatives; each root adds an
    // EXISTS of its own, and all of these must hold.
    std::vector<long>& ids = byRoot[root];
    ids.push_back(found);
    for (const Row& r : rows)
      if (r.parent == found) ids.push_back(r.id);
  }
  // The ids were resolved among this theme's categories, so the condition is tied to the theme.
  CString condition = CString(u"ArtTheme=") + sitoa(static_cast<int>(themeId));
  for (const auto& [root, ids] : byRoot)
    condition += CString(u" AND EXISTS (SELECT CatAssID FROM CatAssign AS CA WHERE CA.ArtID=Article.ArtID AND  (CA.CatID IN (") +
                 CComaSepStr::CIDsToComaSep(ids, CString(u", ")) + u")))";
  return condition;
}

CString CFindXML::AddResultSQLCatPathesBuildWhere() const {
  std::vector<long> themes = ThemeIdsOfScope(GetPMan(), m_themeGUIDs);
  // Sorting brings equal ids together for unique, so that a theme listed twice is resolved and
  // added once.
  std::sort(themes.begin(), themes.end());
  themes.erase(std::unique(themes.begin(), themes.end()), themes.end());
  CComaSepStr parts(CString(u" OR "), false);
  for (long id : themes) {
    const CString condition = AddResultSQLCatPathesTheme(id);
    if (!condition.IsEmpty()) parts.Add(CString(u"(") + condition + u")");
  }
  const CString& text = parts;
  // If no theme resolves the paths, the condition is false and the query finds nothing; leaving it
  // out would return articles regardless of the paths.
  return text.IsEmpty() ? CString(u"1<>1") : CString(u"(") + text + u")";
}

void CFindXML::AddResultSQLCatPathes() {
  if (m_catPaths.empty()) return;
  m_where.AddCondition(AddResultSQLCatPathesBuildWhere());
  m_catPaths.clear();
  m_catAsked = true;
}

// Must run after the two category steps above: it reads the flag they set and then clears the
// dates that AddResultSQLCategories needs.
void CFindXML::AddResultSQLCategoriesOnlyAssigned() {
  const bool period = IsDateSet(m_assFrom) || IsDateSet(m_assTill);
  // Without a category condition the period stands alone and asks for some assignment, made within
  // it, to a category with an id above 1000.
  if (period && !m_catAsked)
    m_where.AddCondition(CString(u"EXISTS (") + AddResultSQLCategoriesGetBegSQL() + u" AND CA.CatID>1000" +
                         AddResultSQLCategoriesGetAssWhere() + u")");
  // Dates and flag are reset together, so that a following query does not inherit them.
  if (period) m_assFrom = m_assTill = 0;
  m_catAsked = false;
}

}  // namespace QelDataMan
