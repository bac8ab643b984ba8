/*
 * Turns an XML query document into one SQL statement and fills a list with the articles or themes
 * it selects. Find parses the document and hands each top element to FindArticles or FindThemes,
 * which first reset the shared statement parts. The walk then lets filters add joins to m_from and
 * conditions to m_where, while values that are alternatives of each other wait in lists until
 * AddResultSQLWhere flushes them. A full-text search runs after the walk, and its hits narrow the
 * result. Last, the statement is put together and run into the target given to the constructor.
 */
#include "kelmirshare/find/FindXML.h"

#include <algorithm>

#include "kelmirshare/datamanager/ArtPropValues.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEnumByID.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ArticleZD.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/Statements.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/FindXMLParts.h"
#include "kelmirshare/find/QueryCodes.h"
#include "kelmirshare/find/QueryExpr.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/foundation/XMLParse.h"

namespace QelDataMan {

using XMLParse::XMLNode;

// ---------------------------------------------------------------------------
// The condition list.

void CFindXML::CSQLWhere::Reset() {
  // Two texts are kept. m_fixed holds what must be true of every row, such as join conditions;
  // m_group holds the query's own conditions with their unions. The group starts as 1=1, so that
  // each condition can be added with an operator in front, the first one too.
  m_fixed = CString();
  m_group = u"1=1";
  m_operator = CString(u" ") + u"And" + u" ";
  m_stack.clear();
}

// With the start text, a first condition gives 1=1 And (ArtType=2). The brackets keep an OR inside
// a condition from mixing with its neighbours, and an empty text is skipped because () is not
// valid SQL.
void CFindXML::CSQLWhere::AddCondition(const CString& condition) {
  if (condition.IsEmpty()) return;
  m_group += m_operator + u"(" + condition + u")";
}

// Each union starts with a term that does not change its result: true for And, false for Or. An Or
// over A and B reads (1<>1 Or (A) Or (B)), and an Or left without conditions matches nothing. The
// outer operator is put on the stack for CloseUnion.
void CFindXML::CSQLWhere::OpenUnion(const CString& name) {
  m_group += m_operator + u"(" + (name == CString(u"And") ? u"1=1" : u"1<>1");
  m_stack.push_back(m_operator);
  m_operator = CString(u" ") + name + u" ";
}

void CFindXML::CSQLWhere::CloseUnion() {
  // A close without an open union changes nothing.
  if (m_stack.empty()) return;
  m_group += u")";
  m_operator = m_stack.back();
  m_stack.pop_back();
}

// The fixed part stands outside the group's brackets, so no Or in the query can loosen a join
// condition or the theme scope.
CString CFindXML::CSQLWhere::GetWhere() const {
  const CString& fixed = m_fixed;
  if (m_group.IsEmpty()) return fixed;
  CString where = fixed;
  if (!where.IsEmpty()) where += u" AND ";
  return where + u"(" + m_group + u")";
}

// ---------------------------------------------------------------------------
// The engine.

CFindXML::CFindXML(const MManager* man, MArticleEnum* articles, long themeScope)
    : MPManHandler(man), m_themeScope(themeScope), m_articles(articles) {}
CFindXML::CFindXML(const MManager* man, MArticleEnumExtraData* articles, long themeScope)
    : MPManHandler(man), m_themeScope(themeScope), m_extraArticles(articles) {}
// An ids-only target also makes GetResultSQL select two columns in place of the whole row.
CFindXML::CFindXML(const MManager* man, MArticleEnumByID* articles, long themeScope)
    : MPManHandler(man), m_themeScope(themeScope), m_articleIDs(articles) {}
CFindXML::CFindXML(const MManager* man, MThemeEnum* themes, long themeScope)
    : MPManHandler(man), m_themeScope(themeScope), m_themes(themes) {}
CFindXML::CFindXML(const MManager* man, MArticleEnum* articles, MThemeEnum* themes, long themeScope)
    : MPManHandler(man), m_themeScope(themeScope), m_articles(articles), m_themes(themes) {}
// With no target given, FillEnum or FillEnumThemes creates a list that the engine itself owns.
CFindXML::CFindXML(const MManager* man, long themeScope) : MPManHandler(man), m_themeScope(themeScope) {}
CFindXML::~CFindXML() = default;

// The root element must be "KelmirFind". The try block covers the whole walk, so a child element
// missing deep inside a filter ends in the same error 12029 as XML that cannot be parsed.
void CFindXML::Find(const CString& xml) {
  try {
    CXMLParseString reader(xml.GetString());
    reader.parse();
    const XMLNode& root = reader.m_root.getChild(0);
    if (root.name != u"KelmirFind") ThrowDataMan(12029);
    for (const XMLNode& child : root.children) TopLevelQuery(child);
  } catch (const XMLParse::XMLError&) {
    ThrowDataMan(12029);
  }
}

// Several such elements in one document run one after another, each from a fresh statement. Other
// names are ignored.
void CFindXML::TopLevelQuery(const XMLNode& node) {
  if (node.name == u"Articles")
    FindArticles(node);
  else if (node.name == u"Themes")
    FindThemes(node);
}

// Clears everything the walk gathers, as one engine may run several queries. The join flags and
// m_propAliases must be reset together with m_from: a flag left set would skip a join that the new
// FROM text lacks. m_exec and m_nested stay, since they describe how the engine is used, not one
// statement.
void CFindXML::InitSQLParts() {
  m_kinds = 0;
  m_from = u"Article";
  m_where.Reset();
  m_order = CString();
  m_top = 0;
  m_joinedDocInfo = m_joinedModInfo = m_joinedThemes = false;
  m_propAliases.clear();
  m_zdText.Empty();
  m_zdFindType = fndText;
  m_zdIDs.clear();
  m_themeGUIDs.clear();
  m_docTypes.clear();
  m_taskStates = CString();
  m_taskPriorities = CString();
  m_categories.clear();
  m_catPaths.clear();
  m_assFrom = m_assTill = 0;
  m_catAsked = false;
  m_folderGUIDs.clear();
  m_folderNames.clear();
  m_folderIDs.clear();
  for (auto* roles : {&m_modifierRoles, &m_creatorRoles, &m_shareRoles, &m_assignedRoles, &m_responsibleRoles,
                      &m_invitedRoles})
    roles->clear();
  for (auto* accounts : {&m_modifierAccounts, &m_creatorAccounts, &m_shareAccounts, &m_assignedAccounts,
                         &m_responsibleAccounts, &m_invitedAccounts})
    accounts->Clear();
  m_joinedModifier = m_joinedCreator = m_joinedShare = false;
  m_themesQuery = false;
}

void CFindXML::FindArticles(const XMLNode& node) {
  InitSQLParts();
  if (!FindArticlesXML(node)) return;  // a combination filled the target
  // The text from QueryArtTypeToSQL continues an existing condition, so it needs something true in
  // front of it.
  m_where.AddCondition(CString(u"1=1") + QueryArtTypeToSQL(m_kinds));
  // Kept in the fixed part, so a union in the query cannot reach beyond the scope.
  m_where.AddFixed(GetThemesTypeWhere());
  // A nested engine stops here with its parts filled in; CombineStatement then asks it for the
  // statement.
  if (!m_exec) return;
  // The search must run before the statement is built, because its hits become part of the WHERE
  // text.
  InitZDIDs();
  // No hits must mean no rows. An empty IN list is not valid SQL, so a condition that is never
  // true takes its place.
  if (IsZDDataRead()) {
    // The hits narrow the statement: only their rows are read.
    m_where.AddFixed(m_zdIDs.empty() ? CString(u"1<>1")
                                     : CString(u"Article.ArtHidden=0 AND Article.ArtID IN (") +
                                           CComaSepStr::CIDsToComaSep(m_zdIDs, CString(u", ")) + u")");
  }
  FillEnum(GetResultSQL());
}

namespace {

// The filters of the walk after "Type" and the typed ones, in the order they are
// asked.
using Filter = bool (CFindXML::*)(const XMLNode&);

}  // namespace

// Offers each child to the filters in turn; the first to return true ends its round. Returns false
// only when a "Combine" among the node's own children has taken over the query, which tells
// FindArticles not to build a statement.
bool CFindXML::FindArticlesXML(const XMLNode& node) {
  static const Filter kFilters[] = {
      &CFindXML::RoleFilter,       &CFindXML::SharedTypeFilter, &CFindXML::CreatedFilter,     &CFindXML::ModifiedFilter,
      &CFindXML::SyncedFilter,     &CFindXML::ExpiredFilter,     &CFindXML::SpecArtTypeFilter,
      &CFindXML::CategoryFilter,   &CFindXML::CategoryAssignedFilter,
      &CFindXML::WithiFolderFilter, &CFindXML::WithinTheme,
      &CFindXML::Sorting,          &CFindXML::InternalQuery,     &CFindXML::RecentlyUsed,
      &CFindXML::Reference,        &CFindXML::SelectTop,         &CFindXML::IterateWhereUnion,
      &CFindXML::SyncNeed,         &CFindXML::FindArtID,
  };
  for (const XMLNode& child : node.children) {
    // Only one search text is kept: a later "Text" or "ExactText" replaces an earlier one.
    if (child.name == u"Text") {
      Zendex(CString(child.value), fndText);
      continue;
    }
    if (child.name == u"ExactText") {
      Zendex(CString(child.value), fndEqualExactly);
      continue;
    }
    // The children after it are not looked at, since the combined statement replaces the one being
    // gathered.
    if (child.name == u"Combine") {
      CombineQueries(CString(child.value));
      return false;
    }
    // Several types add up to one mask. They are read as they come, so they influence only the
    // typed filters that follow.
    if (child.name == u"Type") {
      const CString text(child.value);
      if (!SmartCopiesFilter(text)) m_kinds |= GetQueryArtTypeByXmlTag(text);
      continue;
    }
    if (TypedFilter(child)) continue;
    bool taken = false;
    for (Filter filter : kFilters)
      if ((this->*filter)(child)) {
        taken = true;
        break;
      }
    if (!taken) FindArticlesXML(child);  // a container: its children stand in its place
  }
  return true;
}

// Pending lists must be flushed on both sides of the border. With a DocType of pdf before an Or
// and one of doc inside it, the first flush puts pdf into the outer group and the second puts doc
// into the Or. Without the first, both would land inside the Or; without the second, doc would
// slip out of it.
bool CFindXML::IterateWhereUnion(const XMLNode& node) {
  if (node.name != u"And" && node.name != u"Or") return false;
  AddResultSQLWhere();
  m_where.OpenUnion(CString(node.name));
  FindArticlesXML(node);
  AddResultSQLWhere();
  m_where.CloseUnion();
  return true;
}

// Runs at each union's borders and once more for the finished statement. The document and task
// steps empty their lists, so a further call finds nothing left to add.
void CFindXML::AddResultSQLWhere() {
  AddResultSQLDocs();
  AddResultSQLTasks();
  AddResultSQLTaskPersons();
  AddResultSQLEvents();
  AddResultSQLCategories();
  AddResultSQLCatPathes();
  AddResultSQLCategoriesOnlyAssigned();
  AddResultSQLWithinFoldersGUIDs();
  AddResultSQLWithinFoldersNames();
  AddResultSQLLinkToFolderID();
  AddResultSQLModifier();
  AddResultSQLCreator();
  AddResultSQLSharedWith();
}

// A limit of zero or less means no TOP at all.
CString CFindXML::GetResultSQLTop() const { return m_top > 0 ? CString(u" TOP ") + sitoa(static_cast<int>(m_top)) : CString(); }

// Flushes what the lists still hold into m_where before reading it, so it belongs after the walk
// and changes the engine's state. The themes are added only here, once, after all unions have been
// closed.
CString CFindXML::GetResultSQL() {
  AddResultSQLWhere();
  AddResultSQLWithinThemes();
  const CString& order = m_order;
  const CString orderText = order.IsEmpty() ? CString() : CString(u" ORDER BY ") + order;
  // Only the ids (with the hidden state the full-text filter asks) when they are all
  // that is kept.
  const CString columns = m_articleIDs ? u" Article.ArtID, Article.ArtHidden" : u" Article.*";
  return CString(u"SELECT") + GetResultSQLTop() + columns + u" FROM " + m_from + u" WHERE " + m_where.GetWhere() +
         orderText;
}

// A positive scope is one theme's id. The calendar scope leaves out themes whose setting 51 is
// '1'. Any other scope gives an empty text, meaning no limit by theme.
CString CFindXML::GetThemesTypeWhere(long scope) {
  if (scope > 0) return CString(u"ArtTheme=") + sitoa(static_cast<int>(scope));
  if (scope == fxttCalendarThemes)
    return CString(u"ArtTheme NOT IN (SELECT Theme FROM Setting WHERE SetKey=") + sitoa(51) + u" AND SetData='1')";
  return CString();
}

// ---------------------------------------------------------------------------
// Combined saved queries.

void CFindXML::CombineQueries(const CString& expression) {
  // A saved query that combines queries itself could name its own combination:
  // such nesting is refused.
  if (m_nested)
    throw KelmirShare::QelErrDataMan(12029, CString(u"A combined saved query cannot itself combine saved queries."));
  CString sql;
  // Syntax errors and those raised by CombineStatement both arrive as IError and are passed on
  // with their own message.
  try {
    sql = CombineStatement(ExprQelFind::CompileQueryExpr(expression).get());
  } catch (const ExprParse::IError& e) {
    throw KelmirShare::QelErrDataMan(0, CString(e.GetMessage()));
  }
  if (!m_exec) return;
  // A search text met before "Combine" still applies. The combined statement is not narrowed by
  // the hits, so FillEnum checks its rows with IsWithinZD.
  InitZDIDs();
  FillEnum(sql);
}

// Builds the statement from the leaves up. For A AND (B OR C), the right side becomes a UNION of B
// and C, and the join keeps the rows of A whose ArtID is also found there. The plain UNION drops
// equal rows, so an article found by both B and C comes once.
CString CFindXML::CombineStatement(const ExprParse::CExprTreeItem* node) {
  if (node && node->left && node->right) {
    const CString left = CombineStatement(node->left.get());
    const CString right = CombineStatement(node->right.get());
    if (node->kind == ExprParse::ldtAND)
      return CString(u"SELECT tlbL.* FROM (") + left + u") as tlbL INNER JOIN (" + right +
             u") as tblR ON tlbL.ArtID=tblR.ArtID";
    if (node->kind == ExprParse::ldtOR) return CString(u"(") + left + u") UNION (" + right + u")";
    throw ExprParse::IError(0);
  }
  // Anything that is not a pair must be a name; an empty expression, which has no node, fails here
  // too.
  if (!node || node->kind != ExprParse::ldtName) throw ExprParse::IError(1);
  // Drops the first and last character, the marks around the name: of six characters the middle
  // four remain.
  const CString name = node->text.Mid(1, node->text.GetLength() - 2);
  const MManager* man = GetPMan();
  MRecord rec(DatabaseOf(man));
  // Saved queries are sought by exact title among the folders of the scope. The name is escaped
  // because it goes inside a quoted literal.
  const CString condition = CString(u"ArtTitle=\"") + EscapeSQLQuotes(name) + u"\"" +
                            QueryArtTypeThemeToSQL(man, queryFolders);
  if (!rec.ExecQuery(FormatStatement(14, {62L, condition})))
    throw KelmirShare::QelErrDataMan(12029, CString(u"There is no saved query named \"") + name + u"\".");
  // Property 62 of the found article holds the XML of the saved query. If several share the title,
  // the first row is used.
  const CString document = CVyxArtPropValues(man, rec.GetLong(u"ArtID")).GetValueS(62);
  // A separate engine with the same scope reads the saved document, so its joins and conditions do
  // not mix with the ones gathered here. It is marked as nested, which refuses another "Combine",
  // and it only builds its statement without running it.
  CFindXML query(man, m_themeScope);
  query.m_nested = true;
  query.NotExecQuery();
  query.Find(document);
  return query.GetResultSQL();
}

// ---------------------------------------------------------------------------
// Full text.

void CFindXML::Zendex(const CString& text, long findType) {
  // Only notes the request. The search itself waits until the walk is over, when the themes it has
  // to cover are known.
  m_zdText = text;
  m_zdFindType = findType;
}

void CFindXML::InitZDIDs() {
  if (!IsZDDataRead()) return;
  // Scope 0 spans every theme in the statement, so it searches them all too.
  if (m_themeScope == fxttAllThemes || m_themeScope == fxttCalendarThemes || m_themeScope == 0)
    InitZDIDsAllthemes();
  else
    InitZDIDs(m_themeScope);
  InitZDIDsPost();
}

// Searches one theme. The current theme is reused when it is the one asked for; otherwise the
// theme is read into a local object, which must outlive the search because the pointer refers to
// it.
void CFindXML::InitZDIDs(long themeId) {
  const MManager* man = GetPMan();
  MTheme* theme = nullptr;
  MTheme other(man);
  if (man->IsLoggedToTheme() && man->GetCurrentThemeID() == themeId) {
    theme = man->GetCurrentTheme();
  } else {
    // A theme that cannot be read adds no hits, and the search goes on with the others.
    if (!other.Read(themeId) || other.GetThemeID() <= 0) return;
    theme = &other;
  }
  // The hits' ids only: the rows the statement returns carry their hidden state,
  // which keeps hits of hidden articles out without reading each article here.
  MArticleEnumZD hits(theme, m_zdText, static_cast<VyxFindType>(m_zdFindType));
  hits.GetHitIDs(m_zdIDs);
}

// With GUIDs given, returns the ids of those that are found, in the given order; unknown ones are
// left out. With none given, returns the ids of all rows of statement 149.
std::vector<long> ThemeIdsOfScope(const MManager* man, const std::vector<CString>& themeGUIDs) {
  std::vector<long> ids;
  MRecord rec(DatabaseOf(man));
  if (!themeGUIDs.empty()) {
    for (const CString& guid : themeGUIDs)
      if (rec.ExecQuery(84, 1L, static_cast<long>(entTheme), guid)) ids.push_back(rec.GetLong(u"ModEntID"));
  } else if (rec.ExecQuery(CString(GetStatement(149)))) {
    do ids.push_back(rec.GetLong(u"ThemeID"));
    while (rec.MoveNext());
  }
  return ids;
}

void CFindXML::InitZDIDsAllthemes() {
  for (long id : ThemeIdsOfScope(GetPMan(), m_themeGUIDs)) InitZDIDs(id);
}

// IsWithinZD does a binary search, which needs ascending order. Equal ids stand side by side after
// sorting, so 3, 5, 5, 9 becomes 3, 5, 9.
void CFindXML::InitZDIDsPost() {
  // (each theme's hits come merged in ascending already: then only checked)
  if (!std::is_sorted(m_zdIDs.begin(), m_zdIDs.end())) std::sort(m_zdIDs.begin(), m_zdIDs.end());
  m_zdIDs.erase(std::unique(m_zdIDs.begin(), m_zdIDs.end()), m_zdIDs.end());
}

// Without a search text every row passes. With hits 3, 5 and 9, row 5 passes if it is not hidden,
// while row 4 does not. This needs InitZDIDsPost to have run.
bool CFindXML::IsWithinZD(long id, long hidden) const {
  if (!IsZDDataRead()) return true;
  return hidden == 0 && std::binary_search(m_zdIDs.begin(), m_zdIDs.end(), id);
}

// ---------------------------------------------------------------------------
// Filling the targets.

void CFindXML::FillEnum(const CString& sql) {
  const MManager* man = GetPMan();
  // The targets are tried in a fixed order: the list with extra data, the ids, then the plain
  // articles.
  if (m_extraArticles) {
    m_extraArticles->Initialize(man);
    m_extraArticles->FillFromSQLQuery(sql);
    return;
  }
  if (m_articleIDs) {
    // Combined queries read whole rows; either way only the ids are kept, read as
    // the rows come (no recordset holds them all first).
    std::vector<long> ids;
    MRecord rec(DatabaseOf(man));
    if (rec.ExecQueryForward(BoundSql{sql, {}})) {
      // The positions are looked up once, before the loop, so no column has to be found by name
      // for each row.
      const int idAt = rec.GetPosition(u"ArtID"), hiddenAt = rec.GetPosition(u"ArtHidden");
      do {
        const long id = rec.GetLong(idAt);
        if (IsWithinZD(id, rec.GetLong(hiddenAt))) ids.push_back(id);
      } while (rec.MoveNext());
    }
    // Done after the reading, so a query without rows still hands the target an empty list.
    m_articleIDs->Initialize(man);
    m_articleIDs->SetIDs(std::move(ids));
    return;
  }
  MArticleEnum* target = m_articles;
  if (!target) {
    if (!m_ownArticles) m_ownArticles = std::make_unique<MArticleEnum>(man);
    target = m_ownArticles.get();
  }
  target->Initialize(man);
  MRecord rec(DatabaseOf(man));
  if (!rec.ExecQuery(sql)) return;
  const VYXBIND* map = MArticleBinder::GetBindMap();
  // Each article is made in its place (an article copied carries a copy of its row
  // as read, for the next update), room for all of them made at once.
  std::vector<MArticleEx>& items = target->GetItems();
  // DAO counts only the rows already visited, so the record goes to the end to get the full count
  // for reserve. Without MoveFirst, the loop would start at the last row and read only that one.
  rec.MoveLast();
  items.reserve(items.size() + static_cast<size_t>(rec.GetCount()));
  rec.MoveFirst();
  do {
    MArticleBinder row;
    rec.BindGet(row.GetBindData(), map);
    // Rows outside the hits are skipped, so the room reserved is an upper limit.
    if (!IsWithinZD(row.ArtID, row.ArtHidden)) continue;
    items.emplace_back(row, man);
  } while (rec.MoveNext());
}

// ---------------------------------------------------------------------------
// Themes queries.

void CFindXML::FindThemes(const XMLNode& node) {
  // The reset must come first: it sets the table back to Article and clears m_themesQuery. That
  // flag makes Sorting look up its keys among the theme columns.
  InitSQLParts();
  m_from = u"Themes";
  m_themesQuery = true;
  FindThemesXML(node);
  FillEnumThemes(GetResultSQLThemes());
}

// Unlike in the articles walk, an unknown element is skipped together with its children.
void CFindXML::FindThemesXML(const XMLNode& node) {
  for (const XMLNode& child : node.children) {
    const std::u16string& name = child.name;
    if (name == u"Sort") {
      Sorting(child);
    } else if (name == u"Unread") {
      // Adds a condition only when switched on: at least one article of the theme has property
      // 131079 with the value 1. Switched off, it does not ask for themes that are fully read.
      if (ReadSwitch(child))
        m_where.AddCondition(CString(u"EXISTS (SELECT Article.ArtID FROM Article INNER JOIN ArtPropertyValue as tblAPV "
                                     u"ON Article.ArtID=tblAPV.ArtID WHERE ArtTheme=ThemeID AND PropID=") +
                             sitoa(131079) + u" AND PropValueL=1" + QueryArtTypeToSQL(0) + u")");
    } else if (name == u"Favorite") {
      m_where.AddCondition(ReadSwitch(child) ? u"IsFavorite<>0" : u"IsFavorite=0");
    } else if (name == u"RecentUsed") {
      // A limit set by an earlier "Top" is kept; otherwise the first column of statement 153
      // supplies it. A "Top" that follows replaces it either way.
      if (m_top <= 0) {
        MRecord rec(DatabaseOf(GetPMan()));
        if (rec.ExecQuery(CString(GetStatement(153)))) m_top = rec.GetLong(0);
      }
      m_order.Add(u"LastUsed DESC");
    } else if (name == u"SyncNeed") {
      // Only the lowest bit of Dirty counts: 3 MOD 2 is 1 and asks for a sync, 2 MOD 2 is 0 and
      // does not.
      m_where.AddCondition(ReadSwitch(child) ? u"Dirty MOD 2=1" : u"Dirty MOD 2<>1");
    } else if (name == u"OnHold") {
      m_where.AddCondition(CString(ReadSwitch(child) ? u"EXISTS" : u"NOT EXISTS") +
                           u" (SELECT ArtID FROM Article WHERE ArtTheme=ThemeID AND ArtShareState=-2" +
                           QueryArtTypeToSQL(0) + u")");
    } else if (name == u"LastSyncItem") {
      // The inner join keeps only themes that have a setting row, and the condition then asks for
      // setting 12 with a value that is not empty.
      m_from += u" INNER JOIN Setting AS StLSI ON Themes.ThemeID=StLSI.Theme";
      m_where.AddCondition(u"StLSI.SetKey=12 AND Len(StLSI.SetData)>0");
    } else if (name == u"Top") {
      SelectTop(child);
    } else if (name == u"And" || name == u"Or") {
      // No flush is needed around the union, because the theme filters add their conditions at
      // once.
      m_where.OpenUnion(CString(name));
      FindThemesXML(child);
      m_where.CloseUnion();
    }
  }
}

// Only reads the parts, so unlike GetResultSQL it may be called repeatedly.
CString CFindXML::GetResultSQLThemes() const {
  const CString& order = m_order;
  return CString(u"SELECT") + GetResultSQLTop() + u" Themes.* FROM " + m_from + u" WHERE " + m_where.GetWhere() +
         (order.IsEmpty() ? CString() : CString(u" ORDER BY ") + order);
}

void CFindXML::FillEnumThemes(const CString& sql) {
  const MManager* man = GetPMan();
  MThemeEnum* target = m_themes;
  if (!target) {
    if (!m_ownThemes) m_ownThemes = std::make_unique<MThemeEnum>(man);
    target = m_ownThemes.get();
  }
  target->Initialize(man);
  target->FillFromSQL(sql);
}

// ---------------------------------------------------------------------------
// The engine's own elements.

bool CFindXML::Sorting(const XMLNode& node) {
  // The child's name gives the direction and its value the key, so an "asc" element holding
  // ArtCreated sorts by MI.ModCreate ASC.
  if (node.name != u"Sort") return false;
  const XMLNode& order = node.getChild(0);  // none: 12029
  const CString key(order.value);
  if (key.IsEmpty() || (order.name != u"asc" && order.name != u"desc")) return false;
  const char16_t* direction = order.name == u"asc" ? u" ASC" : u" DESC";
  CString term;
  if (m_themesQuery) {
    term = BinderColumn(MThemeBinder::GetBindMap(), key);
  } else if (key == CString(u"ArtCreated")) {
    SQLAddModInfoTable();
    term = u"MI.ModCreate";
  } else if (key == CString(u"ArtModified")) {
    SQLAddModInfoTable();
    term = u"MI.ModUpdate";
  } else if (key == CString(u"RecentUsed")) {
    // The same alias as in RecentlyUsed, so filter and sort share one join. Being an inner join,
    // it leaves out articles that have no such date.
    AddArtPropValueSQL(u"tblArtUsed", 131088);
    term = u"tblArtUsed.PropValueD";
  } else if (key == CString(u"ArtCreator")) {
    SQLAddModInfoTable();
    term = u"MI.ModCreator";
  } else if (key == CString(u"ArtModifier")) {
    SQLAddModInfoTable();
    term = u"MI.ModUpdator";
  } else if (key == CString(u"ArtFirstFolders")) {
    // Articles of type 11 get 1 and all others 2, so they come first in ascending order and last
    // in descending order.
    term = u"iif(11=ArtType, 1, 2)";
  } else if (key == CString(u"TaskDueDate")) {
    // If the due date filter stood earlier in the document, its join is reused. The search text
    // must match what AddArtPropValueSQL writes.
    if (m_from.Find(u" AS tblTaskDueDate") >= 0) {
      term = u"tblTaskDueDate.PropValueD";
    } else {
      // The left join keeps tasks without a due date, and property 13 is picked inside the
      // subquery because a condition in WHERE would drop them again. The direction is added after
      // the last term only, so the flag stays ascending and undated tasks come last either way.
      Join(u" LEFT JOIN (SELECT * FROM ArtPropertyValue WHERE PropID=13) AS APDDS ON Article.ArtID=APDDS.ArtID");
      term = u"iif(APDDS.PropValueD IS NULL, 1, 0), APDDS.PropValueD";
    }
  } else if (key == CString(u"EventTime")) {
    AddArtPropValueSQL(u"tEWPS", 11);
    AddArtPropValueSQL(u"tEWPE", 12);
    term = u"tEWPS.PropValueD, tEWPE.PropValueD";
  } else {
    // Only a column of the article row: the key comes from stored and synchronised
    // documents and must never become SQL of its own.
    term = BinderColumn(MArticleBinder::GetBindMap(), key);
  }
  if (term.IsEmpty()) return false;
  // Several "Sort" elements become sort keys in document order.
  m_order.Add(term + direction);
  return true;
}

bool CFindXML::InternalQuery(const XMLNode& node) {
  if (node.name != u"QueryCode") return false;
  // A query code is worked out for one theme, so a scope that spans several is an error.
  if (m_themeScope <= 0) ThrowDataMan(12029);
  const CString sql = QueryCodeToSQL(GetPMan(), ReadNumber(node), queryAll, m_themeScope);
  if (sql.IsEmpty()) ThrowDataMan(12029);
  // The code is known to match nothing, so a condition that is never true replaces the subquery.
  if (sql == EmptyQueryText()) {
    m_where.AddFixed(u"1<>1");
    return true;
  }
  // The subquery takes the table's name: (SELECT ...) AS Article, so conditions on Article.ArtID
  // still fit. This relies on m_from being the bare name, so "QueryCode" has to stand before
  // elements that add joins.
  m_from = CString(u"(") + sql + u") AS " + m_from;
  return true;
}

bool CFindXML::RecentlyUsed(const XMLNode& node) {
  if (node.name != u"RecentUsed") return false;
  double from = 0, till = 0;
  if (!GetDateFilterVal(node, from, till)) return false;
  AddArtPropValueSQL(u"tblArtUsed", 131088);
  // Both bounds go into one condition joined by AND, so they stay together as one range inside an
  // Or.
  CComaSepStr cond(CString(u" AND "), false);
  if (IsDateSet(from)) cond.Add(CString(u"tblArtUsed.PropValueD") + GetDateFromSQLCondition(from));
  if (IsDateSet(till)) cond.Add(CString(u"tblArtUsed.PropValueD") + GetDateTillSQLCondition(till));
  m_where.AddCondition(cond);
  return true;
}

bool CFindXML::Reference(const XMLNode& node) {
  if (node.name != u"Reference") return false;
  m_where.AddCondition(CString(u"ArtReference=\"") + EscapeSQLQuotes(CString(node.value)) + u"\"");
  return true;
}

bool CFindXML::SelectTop(const XMLNode& node) {
  if (node.name != u"Top") return false;
  m_top = ReadNumber(node);
  return true;
}

bool CFindXML::SyncNeed(const XMLNode& node) {
  if (node.name != u"SyncNeed") return false;
  // Statement 79 is used as a subquery whose number is compared with zero. Either way, only
  // articles with a positive share state are found.
  m_where.AddCondition(CString(u"(") + GetStatement(79) + (ReadSwitch(node) ? u")>0" : u")=0") +
                       u" AND ArtShareState>0");
  return true;
}

bool CFindXML::FindArtID(const XMLNode& node) {
  if (node.name != u"ArtID") return false;
  m_where.AddCondition(CString(u"Article.ArtID=") + sitoa(static_cast<int>(ReadNumber(node))));
  return true;
}

// ---------------------------------------------------------------------------
// Joins.

void CFindXML::Join(const CString& join) { m_from = CString(u"(") + m_from + join + u")"; }

// Articles of type 2 have their ModInfo row under entity type 14, all others under type 1. Without
// that test, a row of another entity with the same id number would be joined as well. Several sort
// keys ask for this table, so the flag keeps the join single.
void CFindXML::SQLAddModInfoTable() {
  if (m_joinedModInfo) return;
  m_joinedModInfo = true;
  // Join puts brackets around the whole FROM text each time, because Jet accepts several joins
  // only when they are nested that way.
  Join(u" INNER JOIN ModInfo AS MI ON Article.ArtID=MI.ModEntID");
  // With one theme in scope, both tables are compared with its number; otherwise each row's theme
  // is compared with its article's theme.
  if (IsOneTheme())
    m_where.AddFixed(GetModInfoThemeCond(u"MI", u"Article") +
                     u" AND MI.ModType=1 AND ((ArtType=2 AND MI.ModEntType=14) OR (ArtType<>2 AND MI.ModEntType=1))");
  else
    m_where.AddFixed(
        u"MI.ModType=1 AND ((ArtType=2 AND MI.ModEntType=14 AND MI.ModThemeID=Article.ArtTheme) OR (ArtType<>2 AND "
        u"MI.ModEntType=1 AND MI.ModThemeID=Article.ArtTheme))");
}

// Asked for by each document filter that needs it; joining the same table name twice would be
// refused by the database. Articles without a DocInfo row drop out.
void CFindXML::SQLAddDocInfoTable() {
  if (m_joinedDocInfo) return;
  m_joinedDocInfo = true;
  Join(u" INNER JOIN DocInfo ON Article.ArtID=DocInfo.ArtID");
}

void CFindXML::SQLAddThemesTable() {
  if (m_joinedThemes) return;
  m_joinedThemes = true;
  Join(u" INNER JOIN Themes as Thms ON Article.ArtTheme=Thms.ThemeID");
}

// Keeps no record of the aliases it has joined, so each call for one statement needs an alias not
// used before.
void CFindXML::AddModInfoSQL(const CString& alias, long modifyType, long entityType) {
  Join(CString(u" INNER JOIN ModInfo AS ") + alias + u" ON Article.ArtID=" + alias + u".ModEntID");
  m_where.AddFixed(alias + u".ModType=" + sitoa(static_cast<int>(modifyType)) + u" AND " + alias +
                   u".ModEntType=" + sitoa(static_cast<int>(entityType)));
}

// For scope 7 and the alias MI this gives MI.ModThemeID=7 AND Article.ArtTheme=7; for a wider
// scope, the two columns are compared with each other.
CString CFindXML::GetModInfoThemeCond(const CString& alias, const CString& table) const {
  if (!IsOneTheme()) return alias + u".ModThemeID=" + table + u".ArtTheme";
  const CString n = sitoa(static_cast<int>(m_themeScope));
  return alias + u".ModThemeID=" + n + u" AND " + table + u".ArtTheme=" + n;
}

// The alias alone decides whether the join is already there, so one alias must always stand for
// the same property. The property number goes into the fixed part, since without it the join would
// bring in a row for every property of the article.
void CFindXML::AddArtPropValueSQL(const CString& alias, long propId) {
  if (std::find(m_propAliases.begin(), m_propAliases.end(), alias) != m_propAliases.end()) return;
  m_propAliases.push_back(alias);
  Join(CString(u" INNER JOIN ArtPropertyValue AS ") + alias + u" ON Article.ArtID=" + alias + u".ArtID");
  m_where.AddFixed(alias + u".PropID=" + sitoa(static_cast<int>(propId)));
}

}  // namespace QelDataMan
