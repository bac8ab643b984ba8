// The whole folder hierarchy of the current theme read at once: every folder with its
// parent in one stored query (code 45), walked in memory by parent id
// (KelmirLoadTree::CFolderInitDatas); and CTreeCombo, an extended combo box that shows
// that hierarchy as an indented list to pick a folder from (item data: the folder id,
// 0 for the first item "None").
//
// Folders can form cycles (a folder filed below one of its own sub-folders, by a sync
// or an old move): a walk never enters a folder that is already on its path from the
// top, and stops after kMaxItems entries, so it always ends.
#pragma once

#include <vector>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "platform/gdi/ImageList.h"
#include "platform/wtl/CtrlWrappers.h"

namespace QelDataMan {
class MManagerEx;
}

namespace KelmirLoadTree {

class CFolderInitData {
 public:
  CFolderInitData() = default;
  // A copy of the folder; its parent from the query column "Parent".
  explicit CFolderInitData(const QelDataMan::MArticleEx& folder);
  // Copies hand the article over; the source keeps its ids.
  CFolderInitData(const CFolderInitData& other) = default;
  CFolderInitData& operator=(const CFolderInitData& other) = default;

  long GetID() const { return m_id; }
  long GetParentID() const { return m_parentId; }
  // The folder ("This object is not initialized (auto_ptr)." without one).
  QelDataMan::MArticleEx* GetArtPtr() const { return m_article.CheckInitialized(); }
  QelDataMan::MArticleEx* operator->() const { return m_article.get(); }

 private:
  long m_id = 0;
  long m_parentId = 0;
  QelDataMan::MArticleExPtr m_article;
};

class CFolderInitDatas : public std::vector<CFolderInitData> {
 public:
  explicit CFolderInitDatas(const QelDataMan::MManagerEx& man) : m_man(man) {}
  CFolderInitDatas(const CFolderInitDatas& other) = default;

  // Reads every folder with its parent again (data manager errors reach the caller).
  void InitFoldersList();
  const_iterator FindByID(long id) const;
  // The first record after `after` (from the start when null) whose parent is the id;
  // null when there is none.
  const CFolderInitData* GetNextItem(long parentId, const CFolderInitData* after) const;
  // The single record below the parent; null for none or several.
  CFolderInitData* GetOnlyOneSubFolder(long parentId);
  const QelDataMan::MManagerEx& GetManager() const { return m_man; }

 private:
  const QelDataMan::MManagerEx& m_man;
};

}  // namespace KelmirLoadTree

class CTreeCombo : public WTL::CComboBoxEx {
 public:
  // Entries a fill makes at most (a bound for very wide or cyclic hierarchies).
  static constexpr int kMaxItems = 20000;

  CTreeCombo(const QelDataMan::MManagerEx& man, const WTL::CImageList& images);
  // Attaches the control and fills it.
  CTreeCombo& operator=(HWND hwnd);

 protected:
  void Init();
  void InsertItems(long parentId, long indent);
  int InsertItem(const QelDataMan::MArticleEx& folder, long indent);
  int InsertItem(long data, LPCWSTR text, long image, long selImage, long indent);

 private:
  void InsertItems(long parentId, long indent, std::vector<long>& path, int& budget);

  const QelDataMan::MManagerEx& m_man;
  const WTL::CImageList& m_images;
  KelmirLoadTree::CFolderInitDatas m_folders;
};
