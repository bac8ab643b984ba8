// What a new item is to start with: the parents under which it will appear, a
// category, and whether (and through which masks) the parents' permissions are
// copied to it. The new-item dialogs and commands collect these choices, and
// InitItem applies them once the new article has been stored.
#pragma once

#include <vector>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Permission.h"
#include "platform/text/CString.h"

namespace QelDataMan {
class CFolderP;
class MManagerEx;
}  // namespace QelDataMan

namespace NewItem {

class CNewItemInit {
 public:
  // No parents, no category, nothing copied.
  CNewItemInit();
  CNewItemInit(const std::vector<long>& parentIds);            // NOLINT(google-explicit-constructor)
  CNewItemInit(const QelDataMan::MArticleEx& parent);          // NOLINT(google-explicit-constructor)
  // No parent when the holder is empty.
  CNewItemInit(const QelDataMan::MArticleExP& parent);         // NOLINT(google-explicit-constructor)
  CNewItemInit(const QelDataMan::MArticleExPtr& parent);       // NOLINT(google-explicit-constructor)
  // The folder's article; no parent when the holder is empty, 12000 when the folder
  // facade holds no article.
  CNewItemInit(const QelDataMan::CFolderP& folder);            // NOLINT(google-explicit-constructor)
  // Takes the source's loaded parent articles over (the source loads them again when
  // it needs them).
  CNewItemInit(const CNewItemInit& other);
  // The choices only: the loaded parent articles are dropped and loaded again when
  // needed.
  CNewItemInit& operator=(const CNewItemInit& other);
  ~CNewItemInit();

  // A category id; 0 or less for none.
  void SetKeyWord(long categoryId) { m_keyword = categoryId; }
  // 0: the parents' permissions are not copied; otherwise they are, masked.
  void Set(QelDataMan::VyxPermissionType mask) { m_permMask = mask; }
  void Set(QelDataMan::VyxFlowControlType mask) { m_flowMask = mask; }
  operator QelDataMan::VyxPermissionType() const { return m_permMask; }  // NOLINT(google-explicit-constructor)
  operator QelDataMan::VyxFlowControlType() const { return m_flowMask; }  // NOLINT(google-explicit-constructor)

  const std::vector<long>& GetParentIds() const { return m_parentIds; }
  bool IsParent() const { return !m_parentIds.empty(); }
  bool IsSetCopyPerm() const { return m_permMask != QelDataMan::prmEmpty && IsParent(); }

  // Removes the first occurrence of each given id from the parents.
  void RemoveFromParents(const std::vector<long>& ids);
  void ClearParents();
  // Whether the current user may file items in every parent and relate items to it;
  // a refused parent is named in a message, and then all parents are dropped so that
  // the item is created at the top level.
  bool CheckParentPerm(const QelDataMan::MManagerEx& man);
  // The titles of the usable parents joined with ", " (empty titles left out);
  // empty when there is none or the data manager fails.
  CString GetParentTitle(const QelDataMan::MManagerEx& man);

  // Applies the choices to the new article, which is already stored: files it under
  // its parents (or at the top level of the theme), copies the parents' permissions,
  // shares it, and assigns the category. Whether anything was applied; failures of
  // the data manager end the work and are not passed on.
  bool InitItem(QelDataMan::MArticleEx& article);

 protected:
  // Loads the parents that can take the item (search folders cannot); whether there
  // is at least one.
  bool IsReadParent(const QelDataMan::MManagerEx& man);

 private:
  bool InitItemParents(QelDataMan::MArticleEx& article);
  bool InitTopLevelFolder(QelDataMan::MArticleEx& article);
  bool InitItemKeyword(QelDataMan::MArticleEx& article);

  std::vector<long> m_parentIds;
  std::vector<QelDataMan::MArticleExPtr> m_parents;  // loaded on demand
  long m_keyword = 0;
  QelDataMan::VyxPermissionType m_permMask = QelDataMan::prmEmpty;
  QelDataMan::VyxFlowControlType m_flowMask = QelDataMan::fcnEmpty;
};

// The choices of a new item made from a category alone.
class CNewItemInitKeyword : public CNewItemInit {
 public:
  explicit CNewItemInitKeyword(long categoryId);
  CNewItemInitKeyword(const CNewItemInitKeyword& other) = default;
  CNewItemInitKeyword& operator=(const CNewItemInitKeyword& other) = default;
  ~CNewItemInitKeyword() = default;
};

}  // namespace NewItem
