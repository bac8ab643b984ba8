// The query engine: a "KelmirFind" document turned into one Jet statement over the
// articles (or the themes), run, narrowed by the full-text hits of its "Text" or
// "ExactText", and appended to an article enumerator (or the article cursor with
// extra columns) and a theme enumerator.
//
// An "Articles" part is walked element by element; each element goes to the first
// filter that takes it, and an element nobody takes is a container whose children
// stand in its place. Filters hand their SQL to the engine through the FROM text
// (joins wrap it in parentheses), the fixed part of the condition list (conditions
// that hold whatever "And"/"Or" group they were written in), the current group, or
// values collected until the next flush (before the statement is made and at both
// ends of each group).
//
// Text from the document reaches SQL only inside double-quoted literals escaped by
// EscapeSQLQuotes (LIKE patterns with their wildcards made literal first), as
// numbers, as dates the engine formats, or, for "Sort", as a column name of the
// table's binder map (any other key is not taken).
//
// Errors: 12029 for a document that is not well-formed, another root than
// "KelmirFind", a missing child an element needs, or a malformed filter; the data
// manager's errors (12046 no data manager, the database's own) and 12036 (full-text
// search failed) pass unchanged.
#pragma once

#include <memory>
#include <vector>

#include "kelmirshare/datamanager/PManHandler.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/text/CString.h"
#include "vyxman/VyxManagerEnums.h"

namespace XMLParse {
struct XMLNode;
}

namespace ExprParse {
struct CExprTreeItem;
}

namespace QelDataMan {

class MArticleEnum;
class MArticleEnumExtraData;
class MArticleEnumByID;
class MThemeEnum;

// A theme with the server it lives on, and an account on a server; servers are kept
// in their comparable form (no scheme).
struct CThemeServer {
  CThemeServer(long id, const CString& server);
  long m_id;
  CString m_server;
};
using CAccntServer = CThemeServer;

// The accounts of one person filter.
class CAccntServerAr : public std::vector<CAccntServer> {
 public:
  // Items "id,server", several separated by ";"; an item without a comma adds nothing.
  void Add(const CString& text);
  // Whether any account text was given (even one that named no account: then the
  // filter finds nothing); Clear forgets both.
  bool Asked() const { return m_asked; }
  void Clear() {
    clear();
    m_asked = false;
  }

 private:
  bool m_asked = false;
};

// The themes in scope with their servers, for the account conditions.
class CThemeServerAr : public std::vector<CThemeServer> {
 public:
  // The themes of the GUIDs (those without change record or row skipped), or every
  // theme when the list is empty.
  void Load(const MManager* man, const std::vector<CString>& themeGUIDs);
  // "((column=id AND Article.ArtTheme IN (ids)) OR ...)" for the accounts whose server
  // some theme uses; "(1<>1)" when none does.
  CString GetAccountFilter(const CString& column, const CAccntServerAr& accounts) const;
  bool m_loaded = false;
};

class CFindXML : public MPManHandler {
 public:
  // themeScope: a theme id; -1 all themes; -2 the calendar themes. The enumerators
  // are borrowed; nothing is read at construction.
  CFindXML(const MManager* man, MArticleEnum* articles, long themeScope);
  CFindXML(const MManager* man, MArticleEnumExtraData* articles, long themeScope);
  // The articles' ids only, in the order found: the statement reads no other column.
  CFindXML(const MManager* man, MArticleEnumByID* articles, long themeScope);
  CFindXML(const MManager* man, MThemeEnum* themes, long themeScope);
  CFindXML(const MManager* man, MArticleEnum* articles, MThemeEnum* themes, long themeScope);
  // No target: with NotExecQuery, for the statement only.
  CFindXML(const MManager* man, long themeScope);
  CFindXML(const CFindXML&) = delete;
  CFindXML& operator=(const CFindXML&) = delete;
  virtual ~CFindXML();

  // Parses the document and runs each "Articles" and "Themes" part in order.
  void Find(const CString& xml);
  // Runs one child of the root.
  void TopLevelQuery(const XMLParse::XMLNode& node);
  // The statement of the articles query read so far; flushes the collected values,
  // so it is asked once per query.
  CString GetResultSQL();
  // Articles queries build their statement but neither search nor fill.
  void NotExecQuery() { m_exec = false; }

  // The condition of a theme scope ("" for -1, 0 and other values below 0).
  static CString GetThemesTypeWhere(long scope);
  CString GetThemesTypeWhere() const { return GetThemesTypeWhere(m_themeScope); }

  // The kind bit of a "Type" text; 0 for any other text.
  static long GetQueryArtTypeByXmlTag(const CString& text);
  // The operator of the first of "Less", "Less-Equal", "Bigger", "Equal",
  // "Bigger-Equal" that holds a non-zero number; 12029 when none does.
  static CString GetNumCompare(const XMLParse::XMLNode& node);
  // ">=#yyyy-mm-dd hh:mm:ss#" and "<#...#" of a local date.
  static CString GetDateFromSQLCondition(double date);
  static CString GetDateTillSQLCondition(double date);
  // The date value of the element's first child into the bounds (a bound the form
  // does not name keeps its value); false when the form is not recognised.
  static bool GetDateFilterValImpl(const XMLParse::XMLNode& node, double& from, double& till);
  // The same, the lower bound then lowered by 1e-8 of a day.
  static bool GetDateFilterVal(const XMLParse::XMLNode& node, double& from, double& till);

  // The WHERE clause under construction.
  class CSQLWhere {
   public:
    CSQLWhere() { Reset(); }
    void Reset();
    void AddFixed(const CString& condition) { m_fixed.Add(condition); }
    void AddCondition(const CString& condition);
    void OpenUnion(const CString& name);
    void CloseUnion();
    CString GetWhere() const;

   private:
    CComaSepStr m_fixed{CString(u" AND "), false};
    CString m_group;
    CString m_operator;
    std::vector<CString> m_stack;
  };

 protected:
  void InitSQLParts();
  void FindArticles(const XMLParse::XMLNode& node);
  bool FindArticlesXML(const XMLParse::XMLNode& node);
  bool IterateWhereUnion(const XMLParse::XMLNode& node);
  void AddResultSQLWhere();
  CString GetResultSQLTop() const;

  // Full text.
  void Zendex(const CString& text, long findType);
  bool IsZDDataRead() const { return !m_zdText.IsEmpty(); }
  void InitZDIDs();
  void InitZDIDs(long themeId);
  void InitZDIDsAllthemes();
  void InitZDIDsPost();
  // Whether a row of this id and hidden state is among the hits of a visible article
  // (always, without a text term).
  bool IsWithinZD(long id, long hidden) const;

  void FillEnum(const CString& sql);

  // Themes.
  void FindThemes(const XMLParse::XMLNode& node);
  void FindThemesXML(const XMLParse::XMLNode& node);
  CString GetResultSQLThemes() const;
  void FillEnumThemes(const CString& sql);

  // Fills the article target with the combination of saved queries the expression
  // names (code 0 with the message for a syntax error; 12029 naming a query that is
  // not saved in the current theme, or one that combines queries itself).
  void CombineQueries(const CString& expression);
  CString CombineStatement(const ExprParse::CExprTreeItem* node);

  // The engine's own elements.
  bool Sorting(const XMLParse::XMLNode& node);
  bool InternalQuery(const XMLParse::XMLNode& node);
  bool RecentlyUsed(const XMLParse::XMLNode& node);
  bool Reference(const XMLParse::XMLNode& node);
  bool SelectTop(const XMLParse::XMLNode& node);
  bool SyncNeed(const XMLParse::XMLNode& node);
  bool FindArtID(const XMLParse::XMLNode& node);

  // Type, dates and modification.
  bool SmartCopiesFilter(const CString& typeText);
  bool CreatedFilter(const XMLParse::XMLNode& node);
  bool ModifiedFilter(const XMLParse::XMLNode& node);
  bool SyncedFilter(const XMLParse::XMLNode& node);
  bool CreateModifFilter(const XMLParse::XMLNode& node, const char16_t* name, const char16_t* column);
  bool ApplyDateArtPropFilter(const XMLParse::XMLNode& node, const CString& alias, long propId);

  // Article states, shared type, expiry.
  bool SpecArtTypeFilter(const XMLParse::XMLNode& node);
  bool SharedTypeFilter(const XMLParse::XMLNode& node);
  bool ExpiredFilter(const XMLParse::XMLNode& node);

  // The typed filters: offered only while the kinds name exactly their kind.
  bool TypedFilter(const XMLParse::XMLNode& node);
  bool TaskAdditionalFilter(const XMLParse::XMLNode& node);
  bool EventAdditionalFilter(const XMLParse::XMLNode& node);
  bool EventAdditionalFilterPending(const CString& text);
  bool DocumetAdditionalFilter(const XMLParse::XMLNode& node);
  bool EMailAdditionalFilter(const XMLParse::XMLNode& node);
  bool ContactAdditionalFilter(const XMLParse::XMLNode& node);
  bool TicketAdditionalFilter(const XMLParse::XMLNode& node);
  // Categories.
  struct CFindCategory {
    long m_id = 0;                 // built-in id; 0 for "NoCategory" and own categories
    CString m_guid;                // own category: '{...}'
    std::vector<CString> m_subs;   // its descendants, '{...}'
    CString m_root;                // its topmost ancestor, '{...}'; empty without parent
  };
  bool CategoryFilter(const XMLParse::XMLNode& node);
  bool CategoryAssignedFilter(const XMLParse::XMLNode& node);
  void PrepareCategories(CFindCategory& category);
  CString AddResultSQLCategoriesGetBegSQL() const;
  CString AddResultSQLCategoriesGetAssWhere() const;
  void AddResultSQLCategories();
  void AddResultSQLCatPathes();
  CString AddResultSQLCatPathesBuildWhere() const;
  CString AddResultSQLCatPathesTheme(long themeId) const;
  void AddResultSQLCategoriesOnlyAssigned();

  // Persons: roles by GUID or "CurrentUser", accounts by "id,server".
  bool RoleFilter(const XMLParse::XMLNode& node);
  static CString GetRoleFilterVal(const CString& text);
  static CString GetRoleFilterValSubWhere(const CString& column, const std::vector<CString>& values);
  static bool IsSetCurrentUserRoleFilter(const std::vector<CString>& values);
  CString GetAccountFilter(const CString& column, const CAccntServerAr& accounts);
  void AddResultSQLModifier();
  void AddResultSQLCreator();
  void AddResultSQLSharedWith();
  void AddResultSQLTaskPersons();
  void AddResultSQLEvents();
  // Joins a person family's aliases; a second time in one statement would name them
  // twice: 12029.
  void JoinOnce(bool& joined, const CString& join);

  // Folders and the theme scope by GUID.
  bool WithiFolderFilter(const XMLParse::XMLNode& node);
  bool WithinTheme(const XMLParse::XMLNode& node);

  // The flush steps of the collected values.
  void AddResultSQLDocs();
  void AddResultSQLTasks();
  void AddResultSQLWithinFoldersGUIDsUnFiled();
  void AddResultSQLWithinFoldersGUIDs();
  void AddResultSQLWithinFoldersNames();
  void AddResultSQLLinkToFolderID();
  // Once per statement, after the last flush.
  void AddResultSQLWithinThemes();

  // Joins.
  void SQLAddModInfoTable();
  void SQLAddDocInfoTable();
  void SQLAddThemesTable();
  void AddModInfoSQL(const CString& alias, long modifyType, long entityType);
  CString GetModInfoThemeCond(const CString& alias, const CString& table) const;
  void AddArtPropValueSQL(const CString& alias, long propId);
  // Wraps the FROM text: "(" + FROM + join + ")".
  void Join(const CString& join);

  bool IsOneTheme() const { return m_themeScope > 0; }

  long m_themeScope;
  MArticleEnum* m_articles = nullptr;
  MArticleEnumExtraData* m_extraArticles = nullptr;
  MArticleEnumByID* m_articleIDs = nullptr;
  MThemeEnum* m_themes = nullptr;
  std::unique_ptr<MArticleEnum> m_ownArticles;
  std::unique_ptr<MThemeEnum> m_ownThemes;

  std::vector<long> m_zdIDs;
  CString m_from{u"Article"};
  CSQLWhere m_where;
  CComaSepStr m_order{CString(u", "), false};
  long m_top = 0;
  bool m_joinedDocInfo = false;
  bool m_joinedModInfo = false;
  bool m_joinedThemes = false;
  std::vector<CString> m_propAliases;
  long m_kinds = 0;
  CString m_zdText;
  long m_zdFindType = 512;
  std::vector<CString> m_themeGUIDs;
  // Collected until the next flush.
  std::vector<CString> m_docTypes;  // SQL literals of file extensions
  CComaSepStr m_taskStates{CString(u", "), false};
  CComaSepStr m_taskPriorities{CString(u", "), false};
  std::vector<CString> m_folderGUIDs;  // '{...}' literals and the filed/unfiled markers
  std::vector<CFindCategory> m_categories;
  std::vector<CString> m_catPaths;
  double m_assFrom = 0, m_assTill = 0;  // the assignment period
  bool m_catAsked = false;              // a category condition was made in this flush
  std::vector<CString> m_folderNames;  // double-quoted literals
  std::vector<long> m_folderIDs;
  std::vector<CString> m_modifierRoles, m_creatorRoles, m_shareRoles;
  CAccntServerAr m_modifierAccounts, m_creatorAccounts, m_shareAccounts;
  std::vector<CString> m_assignedRoles, m_responsibleRoles, m_invitedRoles;
  CAccntServerAr m_assignedAccounts, m_responsibleAccounts, m_invitedAccounts;
  bool m_joinedModifier = false, m_joinedCreator = false, m_joinedShare = false;
  CThemeServerAr m_themeServers;  // loaded on first need, kept for the engine's life
  bool m_exec = true;
  bool m_themesQuery = false;
  bool m_nested = false;  // the engine of a saved query inside a combination
};

}  // namespace QelDataMan
