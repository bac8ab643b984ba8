// The data manager as front ends see it: the data manager with the operations that
// span several record classes. Log-in shortcuts, the collections and enumerators of
// themes, roles, servers, categories, instant members and articles, find requests,
// item counters, the default server, the data folder, logging out with compaction of
// the database file, reading an article by GUID and importing an article from another
// theme. CVyxManThemeLoger logs a facade into a theme for the life of a block.
#pragma once

#include <functional>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEnumByID.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/AutoPtr.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/InstantMember.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/FindXML.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/find/StoredQuery.h"
#include "platform/text/CString.h"
#include "vyxman/VyxManagerEnums.h"

namespace QelDataMan {

// The steps of replacing the database file by its compacted copy, as a test hook
// sees them.
enum class CompactStep {
  Compact,     // the engine writes the compacted copy
  Backup,      // the database file gets its backup name as well
  Replace,     // the compacted copy takes the database file's name
  DropBackup,  // the backup name is removed
  Restore,     // rolling back: the backup takes the database file's name again
};

class MManagerEx : public MManager {
 public:
  MManagerEx() = default;
  ~MManagerEx() override = default;

  // ---- log-in and log-out.
  // Theme id -2 only loads the database engine. With storeLastUsed the theme passed
  // (not the one resolved for 0) is stamped as last used.
  void Login(long themeId, bool storeLastUsed);
  // LogoutType bits: the database is closed for any of 1, 2, 4; 1 and 2 compact its
  // file (1 only when it was made more than 3 days ago); 4 unloads the engine.
  void Logout(long type = ltNormal);
  // Opens the file and logs into its first theme by name (not stored as last used).
  void Open(const char16_t* path);
  using MManager::GetCurrentTheme;
  // False without a current theme; otherwise the current theme's row bound to this
  // facade.
  bool GetCurrentTheme(MThemeEx& theme) const;
  MThemeExPtr GetCurrentTheme();
  // The current role may administer categories: always in a local theme.
  bool IsCurrRoleCatAdim() const;

  // ---- collections and enumerators (the default database opened when needed).
  void GetThemes(MThemeCol& themes) const;
  MThemeColPtr GetThemes() const;
  void GetRoles(MRoleCol& roles) const;
  MRoleColPtr GetRoles() const;
  void GetServers(MServerCol& servers) const;
  MServerColPtr GetServers() const;
  void GetInstMembers(MInstMemberCol& members) const;
  MInstMemberColPtr GetInstMembers() const;
  void GetCategories(long catType, MCategoryCol& categories) const;
  MCategoryColPtr GetCategories(long catType) const;
  void GetArticles(long kinds, MArticleCol& articles) const;
  MArticleColPtr GetArticles(long kinds) const;
  // The themes named by the theme shortcuts filed in the folder, by name.
  MThemeEnumPtr FindThemesViaShortCut(long folderId) const;
  // The folders of the theme that a theme shortcut of that theme with the reference
  // is filed in; an empty holder for a theme id of 0 or below.
  MArticleEnumPtr FindPimFolders(long themeId, const CString& reference) const;

  // ---- find requests ("KelmirFind" documents) in the current theme.
  void FindXML(const CString& xml, MArticleEnum& articles) const;
  void FindXML(const CString& xml, MArticleEnumExtraData& articles) const;
  // The found articles' ids, their articles read as the enumerator comes to them.
  void FindXML(const CString& xml, MArticleEnumByID& articles) const;
  void FindXML(const CString& xml, MArticleEnum& articles, MThemeEnum& themes) const;
  // In all themes.
  void FindXML(const CString& xml, MThemeEnum& themes) const;
  // In the given scope (FindXMLThemesType).
  void FindXMLThemes(long scope, const CString& xml, MArticleEnum& articles) const;
  void FindXMLThemes(long scope, const CString& xml, MThemeEnum& themes) const;
  void FindXMLThemes(long scope, const CString& xml, MArticleEnum& articles, MThemeEnum& themes) const;
  MArticleEnumPtr FindXMLArtRes(const CString& xml) const;
  MThemeEnumPtr FindXMLThemeRes(const CString& xml) const;
  MArticleEnumExtraDataPtr FindXMLArtExtraRes(const CString& xml) const;
  MArticleEnumPtr FindXMLThemesArtRes(long scope, const CString& xml) const;
  MThemeEnumPtr FindXMLThemesThemeRes(long scope, const CString& xml) const;

  // ---- counters.
  // The articles of the kinds in the current theme (all themes without one).
  long GetItemsCounter(long kinds) const;
  // Query codes 3 (on hold), 8 (unread), 43 (problem items): for scope -1 the list
  // "theme id,count,theme id,count,..."; for a theme id its count.
  CString GetItemsCounter(long scope, VyxQueryCode code) const;
  // Query code 49: the articles whose master copy waits to be released.
  long GetItemsCounter(VyxQueryCode code, long kinds) const;

  // ---- settings and properties.
  long GetDefaultServer() const;
  void SetDefaultServer(long serverId) const;
  // The HTTP address of the default theme server, as the sync engine completes it.
  CString GetServer();
  // The current theme's start folder (CFolder::GetDefaultThemeTop), bound to this
  // facade; false, or an empty holder, when there is none.
  bool GetDefaultThemeTop(MArticleEx& article) const;
  MArticleExPtr GetDefaultThemeTop() const;
  // Makes the article the current theme's start folder (theme setting 24).
  void SetDefaultThemeTop(const MArticleEx& article) const;
  // Removes every busy plan row.
  void CleanBusyPlan() const;
  void ImportCategories(long sourceTheme, long targetTheme) const;

  // ---- files and folders.
  // The folder of the default database file, with its separator.
  static CString GetDataDir();
  // Moves the database to the data folder given (its "My Kelmir" folder): the file is
  // copied there and becomes the default database; the old file stays. 12037 when
  // the folder cannot be created, 12024 without the creation mutex, 12011 when the
  // database is in use by another program or cannot be copied (the old folder is
  // kept then).
  void SetDataDir(const CString& folder);
  // When the open database file was made (local OLE date); compaction resets it. 0
  // without an open database.
  double GetDbaCreateTime() const;
  // The same for a database file.
  static double GetDbaCreateTime(const CString& path);
  // The MD5 identity of the file; 12028 when it cannot be computed.
  static CString CalcFileMD5(const CString& path);

  // ---- articles.
  // The article whose creation record carries the GUID: in any theme (scope 0), in
  // that theme (above 0), in the current theme (below 0).
  bool ReadArtGUID(const CString& guid, long scope, MArticleEx& article) const;
  MArticleExPtr ReadArtGUID(const CString& guid, long scope) const;
  // Copies the article (of any theme) into the current theme with the
  // ImportArticleType options: folders with their sub-folders and what they hold,
  // e-mails with their attachments, documents with their records. 12045 without a
  // current theme.
  MArticleExPtr ImportArticle(long articleId, long flags);

  // Tests: a hook asked before each step of replacing the database file by its
  // compacted copy; answering false makes that step fail. Null removes it.
  static void SetCompactStepHook(std::function<bool(CompactStep)> hook);

 private:
  void LogoutCompact(const CString& path);

  long GetItemsCounter(const BoundSql& sql) const;
  CString GetItemsCounter(const BoundSql& sql, long scope) const;

  MArticleExPtr ImportArticle(long articleId);
  void ImportArticleSubFolders(long sourceId, long targetId);
  void ImportArticleEMail(long sourceId, long targetId);
  void ImportArticleLinkedComments(long sourceId, long targetId);
  // Imports the articles of the rows and files each copy under the new parent.
  void ImportRelated(const BoundSql& sql, long targetId, short relationType);

  long m_importFlags = 0;
};

KEL_DECLARE_HOLDER(MManagerExPtr, MManagerEx, 1);

// Logs the facade into a theme for the life of the object, and out again (Logout(0))
// when it goes, also when the block is left by an exception.
class CVyxManThemeLoger {
 public:
  CVyxManThemeLoger(MManagerEx* man, long themeId);
  ~CVyxManThemeLoger();
  CVyxManThemeLoger(const CVyxManThemeLoger&) = delete;
  CVyxManThemeLoger& operator=(const CVyxManThemeLoger&) = delete;

 private:
  MManagerEx* m_pMan;
};

}  // namespace QelDataMan
