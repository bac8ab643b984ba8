/*
 * Turns a flat list of folder records into the indented entries of a combo box. Assigning a window
 * to the combo box fills it: one query loads the records, then a depth-first walk takes the
 * records of one parent in turn and descends into each before going on, so a folder's entry is
 * followed directly by those below it. The hierarchy is not stored as a tree; each step scans the
 * vector again, so the records must not be reloaded while a walk holds a pointer into them.
 */
#include "kelmirshare/controls/trees/FolderList.h"

#include <algorithm>

#include "kelmirshare/controls/graphics/ArticleIcon.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/services/ManLight.h"

using namespace QelDataMan;

namespace KelmirLoadTree {

CFolderInitData::CFolderInitData(const MArticleEx& folder)
    : m_id(folder.GetID()), m_parentId(folder.GetQueryAddValueI(u"Parent")), m_article(new MArticleEx(folder)) {}

void CFolderInitDatas::InitFoldersList() {
  clear();
  MArticleEnumPtr rows = CVyxManLight::ExecQuery(const_cast<MManagerEx&>(m_man), qcdFoldersWithParent, 0);
  for (const MArticleEx& folder : rows->GetItems()) emplace_back(folder);
}

CFolderInitDatas::const_iterator CFolderInitDatas::FindByID(long id) const {
  return std::find_if(begin(), end(), [id](const CFolderInitData& d) { return d.GetID() == id; });
}

const CFolderInitData* CFolderInitDatas::GetNextItem(long parentId, const CFolderInitData* after) const {
  // A walk passes its last result back as `after`, which must point into this vector. With records
  // whose parents are 0, 5, 0, asking for parent 0 gives the first, then the third, then null.
  const CFolderInitData* p = after ? after + 1 : data();
  for (const CFolderInitData* e = data() + size(); p < e; ++p)
    if (p->GetParentID() == parentId) return p;
  return nullptr;
}

CFolderInitData* CFolderInitDatas::GetOnlyOneSubFolder(long parentId) {
  CFolderInitData* found = nullptr;
  for (CFolderInitData& d : *this) {
    if (d.GetParentID() != parentId) continue;
    if (found) return nullptr;
    found = &d;
  }
  return found;
}

}  // namespace KelmirLoadTree

CTreeCombo::CTreeCombo(const MManagerEx& man, const WTL::CImageList& images)
    : m_man(man), m_images(images), m_folders(man) {}

CTreeCombo& CTreeCombo::operator=(HWND hwnd) {
  m_hWnd = hwnd;
  Init();
  return *this;
}

void CTreeCombo::Init() {
  SetImageList(m_images.m_hImageList);
  try {
    // Inserted before the query runs, so this entry is there even when reading the folders fails.
    InsertItem(0, u"None", -1, -1, 0);
    m_folders.InitFoldersList();
    InsertItems(0, 0);
    SetCurSel(0);
  } catch (const mySTL::Error&) {
    LogCaughtError("folder box: listing the folders");
  }
}

void CTreeCombo::InsertItems(long parentId, long indent) {
  std::vector<long> path;
  int budget = kMaxItems;
  InsertItems(parentId, indent, path, budget);
}

void CTreeCombo::InsertItems(long parentId, long indent, std::vector<long>& path, int& budget) {
  path.push_back(parentId);
  for (const KelmirLoadTree::CFolderInitData* d = m_folders.GetNextItem(parentId, nullptr); d && budget > 0;
       d = m_folders.GetNextItem(parentId, d)) {
    // Only the current path counts, so a folder with two parents is listed below both. With 3
    // below 0, 7 below 3 and 3 again below 7, the path 0, 3, 7 skips the second 3, at no cost to
    // the budget.
    if (std::find(path.begin(), path.end(), d->GetID()) != path.end()) continue;  // a cycle back up the path
    --budget;
    InsertItem(*d->GetArtPtr(), indent);
    // The budget goes down by reference, so it limits the whole fill and not one level.
    InsertItems(d->GetID(), indent + 1, path, budget);
  }
  path.pop_back();
}

int CTreeCombo::InsertItem(const MArticleEx& folder, long indent) {
  int image = -1, selected = -1;
  CArticleIcon::GetFolderIcons(const_cast<MArticleEx&>(folder), &image, &selected);
  return InsertItem(folder.GetID(), folder.GetTitleUser().GetString(), image, selected, indent);
}

int CTreeCombo::InsertItem(long data, LPCWSTR text, long image, long selImage, long indent) {
  COMBOBOXEXITEMW item{};
  item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_INDENT | CBEIF_LPARAM;
  // -1 appends at the end, so the order of the calls is the order on screen.
  item.iItem = -1;
  item.pszText = const_cast<LPWSTR>(text);
  item.iImage = static_cast<int>(image);
  item.iSelectedImage = static_cast<int>(selImage);
  item.iIndent = static_cast<int>(indent);
  item.lParam = data;
  return WTL::CComboBoxEx::InsertItem(&item);
}
