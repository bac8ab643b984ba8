// The user-level article: MArticleBase with what a user's action needs on top. Its
// Update is the one place where storing an article takes the automatic sharing
// decision for a new article and marks the theme as needing synchronisation. Also
// the user setters (title, text, link, named properties), permission shortcuts,
// the collections that hang off an article, and the article enumerators and holders.
#pragma once

#include <vector>

#include "kelmirshare/datamanager/ArticleBase.h"
#include "kelmirshare/datamanager/AutoPtr.h"
#include "kelmirshare/datamanager/Enumerators.h"
#include "platform/text/CString.h"
#include "vyxman/VyxManagerEnums.h"

namespace QelDataMan {

class CQuery;
class CQueryPtr;
class CSmartCopyCol;
class CSmartCopyColPtr;
class MCategoryCol;
class MCategoryColPtr;
class MManagerEx;
class MModInfoEx;
class MModInfoExPtr;
class MPermissionCol;
class MPermissionColPtr;
class MThemeEx;
class MThemeExPtr;

class MArticleEx : public MArticleBase {
 public:
  using BinderType = MArticleBinder;

  explicit MArticleEx(const MManager* man = nullptr);
  // Bound and read by id (id 0 when there is no such row).
  MArticleEx(const MManager* man, long id);
  // The source's row and values.
  MArticleEx(const MManager* man, const MArticleBase& source);
  // A row read by a query.
  MArticleEx(const MArticleBinder& row, const MManager* man);
  explicit MArticleEx(const MArticleRecord& record);
  MArticleEx(const MArticleEx& other);
  MArticleEx& operator=(const MArticleEx& other);
  // The row image and a pending sharing decision move along: the source is left
  // without either, so its destruction decides nothing.
  MArticleEx(MArticleEx&& other) noexcept;
  MArticleEx& operator=(MArticleEx&& other) noexcept;
  // Takes a pending sharing decision (ignoring its failures): a new article stored
  // but never filed is shared as an unfiled item.
  ~MArticleEx() override;

  // ---- storing.
  void Update2(ArticleUpdateType type);
  void Update() { Update2(autDefault); }
  // The sharing of a new item in the current theme: at once in a mobility theme,
  // else (a theme passing permissions on) when it is filed or dropped.
  void AutoShareNewItem();
  // Shares the article now with rows for the user (and the default group or
  // everyone), publishes and stores it.
  void AutoShareNewItem(VyxSharedType type);
  void ApplyAutoShareNewUnfiled();
  void SetAutoShareNewUnfiled(bool on) { m_autoShareNewUnfiled = on; }
  bool IsAutoShareNewUnfiled() const { return m_autoShareNewUnfiled; }

  // ---- user setters (Update stores them).
  void SetTitleUser(const CString& title);
  void SetTitleUser(const char16_t* title) { SetTitleUser(CString(title ? title : u"")); }
  void SetTextUser(const CString& text);
  // The whole text goes into property 26; continuation values (35 on) left by another
  // installation are cleared, or reading would append them to the new text.
  void SetNamedProps(const CString& text);
  // An empty link also publishes an on-hold document and clears its pending
  // document transfer at once.
  void SetLinkUser(const CString& link);
  void SetUsedNow();
  void SetSharedStateUser(VyxSharedState state);
  // Another link is set and the document record written at once.
  void MoveLink(const CString& link);

  // ---- readers.
  // The data manager as the front ends' facade (12046 when it is none).
  MManagerEx* GetPManEx();
  const MManagerEx* GetPManEx() const;
  // The text (HTML) in another form; empty for an unknown form.
  CString GetTextTransformed(TextTransforming form) const;
  // The share type without its mark of 256.
  VyxSharedType GetSharedType() const { return static_cast<VyxSharedType>(ArtShareType & 0xFF); }
  // Property 26 followed by 35, 36, ... up to the first empty one.
  CString GetNamedProps() const;
  bool IsDiscTopic() const;
  // Read only for a read-only database; role 0: the user's role in the article's theme.
  VyxPermissionType GetUserPermission(long roleId) const;
  void GetTheme(MThemeEx& theme) const;
  MThemeExPtr GetThemeEx() const;
  bool GetModifyInfo(MModInfoEx& info) const;
  MModInfoExPtr GetModifyInfo() const;
  bool GetCategoryAssMI(long categoryId, MModInfoEx& info) const;

  // ---- collections hanging off the article.
  void GetCategories(long catType, MCategoryCol& categories) const;
  MCategoryColPtr GetCategories(long catType) const;
  // The articles filed in or attached to this one.
  void GetRelations(long kinds, CQuery& query) const;
  CQueryPtr GetRelations(long kinds) const;
  // Also asks for the share recalculation at the next store.
  void GetPermissions(MPermissionCol& permissions);
  MPermissionColPtr GetPermissions();
  // The smart copies of this article (12009 when it was never stored).
  void GetShortcuts(CSmartCopyCol& shortcuts) const;
  CSmartCopyColPtr GetShortcuts() const;

  // ---- permissions.
  using MArticleBase::RemovePermission;
  void GrantPermission(long roleId, VyxPermissionType permission);
  // Takes the bits from the role's row; a row left without rights is deleted.
  void RemovePermission(long roleId, VyxPermissionType permission);
  void RemoveFullPermission(long roleId);
  // False in a local theme; in a business theme the "Supervisor" role keeps its rows.
  bool CopyPermissions(long sourceId, VyxArticleCopyPermType type, VyxPermissionType permission,
                       VyxFlowControlType flow);

 private:
  // The document record when the article has one (stored or set).
  const MDocInfoBase* ExistingDocInfo() const;
  void MarkThemeSyncNeed();

  bool m_autoShareNewUnfiled = false;
};

// The articles of a query, held by value.
class MArticleEnum : public IEnumeratorImpl<MArticleEx> {
 public:
  explicit MArticleEnum(const MManager* man = nullptr) : IEnumeratorImpl<MArticleEx>(man) {}
  // One article per row with the long value of each extra column in its query
  // values; in count mode the number of rows only.
  void FillFromSQLExtra(const BoundSql& sql, const std::vector<CString>& longColumns);
};

class MArticleEnumAdd : public IEnumeratorImpl<MArticleEx> {
 public:
  MArticleEnumAdd() = default;
  void Add(const MArticleEx& article) { push_back(article); }
};

KEL_DECLARE_HOLDER(MArticleExPtr, MArticleEx, 1);
KEL_DECLARE_HOLDER(MArticleExP, MArticleEx, 0);
KEL_DECLARE_HOLDER(MArticleEnumPtr, MArticleEnum, 1);

}  // namespace QelDataMan
