// The roles list (see RolesListView.h).
#include "kelmirshare/controls/lists/RolesListView.h"

#include <algorithm>

#include "kelmirshare/datamanager/ArticleBase.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/foundation/StringRes.h"

using namespace QelDataMan;

namespace {
constexpr long kEveryone = 1;
constexpr long kAutoGroom = 4;
constexpr int kIconHandy = 6;
}  // namespace

CRolesListView::CRolesListView(const MManagerEx& man, Type type)
    : m_man(man), m_title(CStringResource(2033)), m_type(type) {}

CRolesListView::CRolesListView(const MManagerEx& man, LPCWSTR title, Type type)
    : m_man(man), m_title(title ? title : u""), m_type(type) {}

CRolesListView::CRolesListView(const CRolesListView& other)
    : ATL::CWindowImpl<CRolesListView, MListViewCtrl, ATL::CControlWinTraits>(),
      m_man(other.m_man),
      m_title(other.m_title),
      m_images(other.m_images),
      m_toolTips(other.m_toolTips),
      m_type(other.m_type),
      m_sortFirst(other.m_sortFirst) {}

CRolesListView& CRolesListView::operator=(HWND hwnd) {
  m_hWnd = hwnd;
  Init();
  return *this;
}

int CRolesListView::SubclassWindow(HWND hwnd) {
  if (!ATL::CWindowImpl<CRolesListView, MListViewCtrl, ATL::CControlWinTraits>::SubclassWindow(hwnd)) return 0;
  Init();
  return 1;
}

void CRolesListView::Init() {
  SetExtendedListViewStyle(LVS_EX_INFOTIP | LVS_EX_FULLROWSELECT, LVS_EX_INFOTIP | LVS_EX_FULLROWSELECT);
  m_images = KelmirGUIPrimitives::CreateImlFromBitmap(230, 16, 16, 0x808000);
  SetImageList(m_images, LVSIL_SMALL);
  LVCOLUMNW column{};
  column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
  column.fmt = LVCFMT_IMAGE;
  column.cx = 1;
  column.pszText = const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(m_title.GetString()));
  column.iSubItem = 0;
  InsertColumn(0, &column);
  FillItems();
  FitColumns();
}

MRoleEnumPtr CRolesListView::GetEnum() const { return m_man.GetRoles()->GetEnumerator(); }

void CRolesListView::FillItemsImpl() {
  MRoleEnumPtr roles = GetEnum();
  FillItems(*roles);
}

void CRolesListView::FillItems() {
  DeleteAllItems();
  try {
    MThemeEx theme;
    MRoleEx themeRole(&m_man);
    if (m_man.GetCurrentTheme(theme)) theme.GetThemeRole(themeRole);
    FillItemsImpl();
    if (themeRole.GetRoleID() > 0) m_sortFirst.push_back(themeRole.GetRoleID());
    m_sortFirst.push_back(kEveryone);
  } catch (const mySTL::Error&) {
    LogCaughtError("roles list: filling the rows");
    // The refill keeps what was added.
  }
  FillItemsSort();
  SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void CRolesListView::FillItems(MRoleEnum& roles) {
  long mine = -1;
  if (m_type & typeNoMine) {
    MThemeEx theme;
    if (m_man.GetCurrentTheme(theme)) mine = theme.GetCurrentRoleID();
  }
  roles.Reset();
  while (roles.MoveNext()) {
    const MRoleEx& role = *roles.GetCurrent();
    const long id = role.GetRoleID();
    if (id == kAutoGroom || role.IsHideSharing()) continue;
    if ((m_type & typePersonal) && !role.IsPersonal()) continue;
    if ((m_type & typeNoEveryone) && id == kEveryone) continue;
    if ((m_type & typeHandy) && role.IsPersonal()) AddHandyItem(role.GetContact());
    if ((m_type & typeNoMine) && id == mine) continue;
    if ((m_type & typeAccount) && role.GetAccountID() <= 0) continue;
    AddItem(role);
  }
}

void CRolesListView::FillItemsSort() { SortItemsEx(&CRolesListView::stCompareSort, reinterpret_cast<LPARAM>(this)); }

int CRolesListView::AddItem(const MRoleEx& role) {
  if (!IsShowRole(role)) return -1;
  const long data = GetItemIdent(role);
  long found = FindItemByData(data);
  if (found >= 0) return static_cast<int>(found);
  int row = WTL::CListViewCtrl::InsertItem(GetItemCount(), role.GetName().GetString(), static_cast<int>(GetRoleIcon(role)));
  if (row < 0) return row;
  SetItemData(row, static_cast<DWORD_PTR>(data));
  m_toolTips[data] = GetRoleToolTip(role);
  return row;
}

int CRolesListView::AddItem(long roleId) {
  try {
    MRoleEx role(&m_man);
    role.Initialize(roleId);
    if (role.GetRoleID() <= 0) return -1;
    return AddItem(role);
  } catch (const mySTL::Error&) {
    return -1;
  }
}

void CRolesListView::AddHandyItem(const MArticleEx& contact) {
  if (contact.GetValueQuick(propHandy).IsEmpty()) return;
  const long data = -contact.GetID();
  if (FindItemByData(data) >= 0) return;
  CString text = contact.GetTitleUser() + u" (" + CStringResource(2090) + u")";
  int row = WTL::CListViewCtrl::InsertItem(GetItemCount(), text.GetString(), kIconHandy);
  if (row >= 0) SetItemData(row, static_cast<DWORD_PTR>(data));
}

void CRolesListView::AddHandyItem(const MArticleExPtr& contact) {
  if (contact.get()) AddHandyItem(*contact);
}

CString CRolesListView::GetRoleToolTip(const MRoleEx& role) {
  try {
    CComaSepStr members(CString(u", "), false);
    MRoleEnumPtr group = role.GetGroupMembers()->GetEnumerator();
    group->Reset();
    while (group->MoveNext()) {
      const MRoleEx& member = *group->GetCurrent();
      if (member.GetAccountID() > 0 && !member.GetName().IsEmpty()) members.Add(member.GetName());
    }
    CString text = role.GetDescription();
    CString joined = members;
    if (!joined.IsEmpty()) text += CString(u": ") + joined;
    return text;
  } catch (const mySTL::Error&) {
    return CString();
  }
}

// By the sort-first list alone: 0 when neither row is on it.
int CRolesListView::CompareSortSortOrder(int lhs, int rhs) const {
  auto position = [this](int row) {
    const long data = static_cast<long>(GetItemData(row));
    auto it = std::find(m_sortFirst.begin(), m_sortFirst.end(), data);
    return it == m_sortFirst.end() ? -1 : static_cast<int>(it - m_sortFirst.begin());
  };
  const int p = position(lhs), q = position(rhs);
  if (p >= 0 && q >= 0) return p < q ? -1 : 1;
  if (p >= 0) return -1;
  if (q >= 0) return 1;
  return 0;
}

// Rows of the sort-first list come first, in its order; the others by their texts,
// case ignored.
int CRolesListView::CompareSort(int lhs, int rhs) const {
  if (int order = CompareSortSortOrder(lhs, rhs)) return order;
  return GetItemText(lhs, 0).CompareNoCase(GetItemText(rhs, 0).GetString());
}

int CALLBACK CRolesListView::stCompareSort(LPARAM lhs, LPARAM rhs, LPARAM list) {
  return reinterpret_cast<const CRolesListView*>(list)->CompareSort(static_cast<int>(lhs), static_cast<int>(rhs));
}

LRESULT CRolesListView::OnGetInfoTip(int, LPNMHDR hdr, BOOL&) {
  auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(hdr);
  if (!tip->pszText || tip->cchTextMax <= 0) return 0;
  const long data = static_cast<long>(GetItemData(tip->iItem));
  auto it = m_toolTips.find(data);
  const CString text = it == m_toolTips.end() ? CString() : it->second;
  const int n = std::min(text.GetLength(), tip->cchTextMax - 1);
  for (int i = 0; i < n; ++i) tip->pszText[i] = text.GetString()[i];
  tip->pszText[n] = 0;
  return 0;
}

long GetRoleIcon(const MRoleEx& role) {
  if (role.GetRoleID() == kEveryone) return 5;
  return 2 + (role.GetPersonal() & rlpPersonal);
}

long GetRoleIcon(const MManagerEx& man, long roleId) {
  try {
    MRoleEx role(&man);
    role.Initialize(roleId);
    if (role.GetRoleID() <= 0) return -1;
    return GetRoleIcon(role);
  } catch (...) {
    return -1;
  }
}
