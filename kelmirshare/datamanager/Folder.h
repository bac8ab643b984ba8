// The typed facade of folder articles: the folder's place in the folder tree
// (Relation rows of type 1 parent to subfolder, type 3 top level, type 2 folder to a
// filed article), its subfolders and filed articles, the stored query of a search
// folder, its view kind and disk-folder monitoring flags, the stored positions of its
// items, the theme's inbox and start folder, and the operations on whole subtrees:
// passing permissions down (in full or as a difference), moving, deleting, cloning.
#pragma once

#include <set>
#include <vector>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/AutoPtr.h"
#include "kelmirshare/datamanager/ItemImpl.h"
#include "kelmirshare/datamanager/Permission.h"
#include "kelmirshare/datamanager/RelRect.h"
#include "kelmirshare/find/StoredQuery.h"
#include "platform/text/CString.h"
#include "vyxman/VyxManagerEnums.h"

namespace QelDataMan {

// Property ids of folders (longs, absent reads as 0).
enum : long {
  propFolderView = 72,               // the view kind; 1 marks a theme top page
  propFolderDiskPath = 0x1000C,      // local: the mirrored disk folder (text)
  propFolderMonitoring = 0x1000D,    // local: the disk folder is watched
  propFolderImpPresent = 0x1000E,    // local: files already there are imported
};

// The theme setting that names the theme's start folder.
constexpr long kSettingDefaultThemeTop = 24;
// The reference text that marks the theme's inbox.
constexpr const char16_t* kInboxReference = u"inbox";

constexpr VyxFolderCopyPermType operator|(VyxFolderCopyPermType a, VyxFolderCopyPermType b) {
  return static_cast<VyxFolderCopyPermType>(static_cast<long>(a) | static_cast<long>(b));
}

// How a role's permission on a folder changed.
enum VyxPermDiffKind : long {
  pdkAdded = 0,    // a row now, none before
  pdkChanged = 1,  // a row now and before, with other rights
  pdkRemoved = 2,  // a row before, none now
  pdkSame = 3,     // a row now and before, with the same rights
};

struct CPermDiff {
  long RoleID = 0;
  long Permission = 0;  // VyxPermissionType bits within prmAll
  long Kind = pdkAdded;
};

// The differences between a folder's permission rows and the rows it had before.
class CPermDiffs : public std::vector<CPermDiff> {
 public:
  // An entry for every row the folder has now (pdkAdded) and every row of `before`:
  // a role without an entry yet is pdkRemoved, else the entry becomes pdkSame or
  // pdkChanged by its rights.
  void Build(const MManager* man, long folderId, MPermissionEnum& before);
  // By role id, ascending, with currentRole last.
  void Sort(long currentRole);
  CPermDiff* Find(long roleId);
};

class CFolder : public CItemImpl {
 public:
  using CItemImpl::CItemImpl;
  CFolder() = default;
  CFolder(const CFolder&) = default;
  CFolder& operator=(const CFolder&) = default;
  // The holders delete a facade through its own type.
  virtual ~CFolder() = default;

  // ---- tree and content.
  // The folder this one lies in; 0 at the top level.
  long GetParentID() const;
  // A top-level folder of its theme.
  bool IsRoot() const;
  bool IsHasChildren() const;
  // The subfolders.
  void GetChildren(MArticleCol& children) const;
  MArticleColPtr GetChildren() const;
  // A search folder's stored query (the kinds are not used then), else the articles
  // filed in the folder of those kinds.
  void GetArticles(MArticleCol& articles, long kinds) const;
  MArticleColPtr GetArticles(long kinds) const;
  // The stored query; for a plain folder an empty query whose parent is the folder.
  void GetQuery(CQuery& query) const;
  CQueryPtr GetQuery() const;
  bool IsInbox() const;
  // Stored by Update.
  void SetInbox(bool on);
  // The stored position of an article in the folder (12009 when it is not there).
  void GetPosition(CRect& rect, long articleId) const;
  CRectPtr GetPosition(long articleId) const;

  long GetView() const;
  void SetView(long view);
  bool IsMonitoring() const;
  void SetMonitoring(bool on);
  bool IsImpPresentFiles() const;
  void SetImpPresentFiles(bool on);

  // The theme's start folder: the article named by the current theme's setting 24,
  // else (missing or deleted) the first folder marked as a top page. False when
  // there is none.
  static bool GetDefaultThemeTop(const MManager* man, MArticleBase& article);

  void Update();

  // ---- permissions.
  // A read right of the folder that its parent does not give (the parent is not
  // shared, or does not let that role read). False at the top level.
  bool IsDisconPerm() const;
  // Merges the folder's permissions into its content and/or subfolders (12009 for a
  // folder not stored).
  void CopyPermissions(VyxFolderCopyPermType type);
  // After the folder's own rows were changed: passes the difference from `before`
  // (the rows as they were) down (12009 for a folder not stored).
  void CopyPermissionsDiff(VyxFolderCopyPermType type, MPermissionEnum& before);

  // ---- structure.
  // From the parent `from` to the parent `to` (0: the top level), in one
  // transaction. 12009 for a folder not stored, 1017 when `to` is the folder or lies
  // below it, 12018 when the folder does not lie in `from`.
  void MoveTo(long from, long to);
  // Deletes the folder with its subfolders, with its filed articles when asked;
  // deleteFile goes with the folder's own deletion and its direct content.
  void Delete(bool withContent, bool deleteFile);
  // A new folder with this one's row and subfolder tree (not its filed articles),
  // filed under the parent (null: the top level).
  void Clone(MArticleEx& target, const MArticleBase* parent) const;
  MArticleExPtr Clone(const MArticleBase* parent) const;

 protected:
  void CheckItem() const override { CheckArticleType({artFolder}); }

  // The current user may delete the article.
  bool CanDelArticle(long id) const;
  // Whether `other` lies somewhere below the folder.
  bool IsChild(long folderId, long other) const;
  // 12022 for the first direct child (folders only, or every child with content)
  // that the user may not delete.
  void CheckDelTreePerm(long folderId, bool withContent) const;
  void DeleteTree(long folderId, bool withContent, bool deleteFile) const;
  void DeleteTree(MArticleEnum& children, bool withContent, bool deleteFile) const;
  void CopyPermissions(long kinds, long folderId) const;
  void CopyPermissionsDiff(long kinds, long folderId, const CPermDiffs& diffs) const;
  // Applies the differences to one article.
  void CopyPermissionsDiff(long targetId, const CPermDiffs& diffs) const;
  void CopySubFolders(long from, long to) const;

 private:
  bool IsChildImpl(long folderId, long other, std::set<long>& seen) const;
  void DeleteTreeImpl(long folderId, bool withContent, bool deleteFile, std::set<long>& seen) const;
  void DeleteTreeImpl(MArticleEnum& children, bool withContent, bool deleteFile, std::set<long>& seen) const;
  void CopyPermissionsImpl(long kinds, long folderId, std::set<long>& seen) const;
  void CopyPermissionsDiffImpl(long kinds, long folderId, const CPermDiffs& diffs, std::set<long>& seen) const;
  void CopySubFoldersImpl(long from, long to, std::set<long>& skip) const;
};

KEL_DECLARE_HOLDER(CFolderPtr, CFolder, 1);
KEL_DECLARE_HOLDER(CFolderP, CFolder, 0);

}  // namespace QelDataMan
