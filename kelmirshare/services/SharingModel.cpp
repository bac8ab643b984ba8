/*
 * Turns stored permissions into rows of check cells, and the cells back into permission and flow
 * bits. Permissions of several articles are gathered per role as flag words, AddItems makes sorted
 * rows of them, clicks move the cells on and GetSettings reads the result. Locks are worked out in
 * SetItemPerm when a row is filled and not refreshed later, so the changeable mask has to be set
 * before rows are added. CSharingModel owns that mask, which the list reads by reference.
 */
#include "kelmirshare/services/SharingModel.h"

#include <algorithm>

#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/DateTime.h"

using namespace QelDataMan;

namespace {

// The bit each basic column stands for.
const VyxPermissionType kBasicBits[4] = {prmRead, prmWrite, prmReference, prmDelete};
const long kFlowBits[3] = {fcnNothify, fcnAlarm, fcnReceipt};

}  // namespace

bool IsSupervisorName(const CString& name) { return name.CompareNoCase(u"Supervisor") == 0; }

// ---- Permision3d

void CPermListModel::Permision3d::SetPerm(const MPermissionEx& permission, long ownRoleId, long creatorRoleId) {
  MRoleExPtr role = permission.GetRole();
  if (role.get()) {
    name = role->GetName();
    personal = role->IsPersonal();
  }
  // A permission never stored has no change record: nobody created or synced it.
  long creator = 0;
  double synced = 0.0;
  try {
    MModInfoExPtr info = permission.GetModifyInfo();
    if (info.get()) {
      creator = info->GetCreator();
      synced = info->GetDateSync();
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("sharing: reading who granted a permission");
  }
  // A grant to the own role counts as one's own only while it has no valid sync date; a grant to
  // another role needs just the matching creator.
  grantedByMe = ownRoleId == creator && (ownRoleId != permission.GetRoleID() || !IsValidDate(synced));
  // Once true this stays true over further articles, and IsChngPerm then locks the role's four
  // basic cells.
  if (!creatorSynced) creatorSynced = creatorRoleId == permission.GetRoleID() && IsValidDate(synced);
  const long perm = permission.GetPermission();
  const long flow = permission.GetFlowControl();
  // The bits pile up over the articles: read set on one and not set on the next gives 1 | 2 = 3,
  // which GetCheckImg shows as mixed.
  for (int c = 0; c < 4; ++c) flags[c] |= (perm & kBasicBits[c]) ? 1 : 2;
  for (int c = 0; c < 3; ++c) flags[colNotify + c] |= (flow & kFlowBits[c]) ? 1 : 2;
}

// Counts as one more article on which none of the seven kinds is set: a word of 1 becomes 3, while
// 0 or 2 ends as 2.
void CPermListModel::Permision3d::SetNotSetFlag() {
  for (short& f : flags) f |= 2;
}

// ---- CPermListModel

CPermListModel::CPermListModel(MManagerEx& man, const VyxPermissionType& changeable)
    : m_man(man), m_changeable(changeable) {}

void CPermListModel::InitRoleOwnerID() {
  try {
    m_owner = m_man.IsLoggedToTheme() ? m_man.GetCurrentTheme()->GetCurrentRoleID() : 0;
  } catch (const mySTL::Error&) {
    m_owner = 0;
  }
}

// A word of 1 gives checked, 2 or 0 unchecked and 3 mixed; second remembers the mixed start so
// that GetNextState can lead back to it.
CPermListModel::Cell CPermListModel::GetCheckImg(short flags) {
  Cell cell;
  if ((flags & 3) == 3) {
    cell.image = imgMixed;
    cell.second = 1;
  } else {
    cell.image = (flags & 1) ? imgChecked : imgUnchecked;
  }
  return cell;
}

// A cell that started mixed goes round from mixed to unchecked to checked and back to mixed;
// others just switch between unchecked and checked.
void CPermListModel::GetNextState(Cell& cell) {
  switch (cell.image) {
    case imgUnchecked:
      cell.image = imgChecked;
      break;
    case imgMixed:
      cell.image = imgUnchecked;
      break;
    case imgChecked:
      cell.image = cell.second == 1 ? imgMixed : imgUnchecked;
      break;
    default:
      break;
  }
}

int CPermListModel::FindRow(long roleId) const {
  for (size_t i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].roleId == roleId) return static_cast<int>(i);
  return -1;
}

bool CPermListModel::IsChngPerm(long roleId, int column) const {
  if (column < colRead || column > colDelete) return true;
  const Permision3d* adding = nullptr;
  if (m_adding) {
    auto it = m_adding->find(roleId);
    if (it != m_adding->end()) adding = &it->second;
  }
  if (adding && adding->creatorSynced) return false;
  if (column != colRead) return IsChngPerm(kBasicBits[column]);
  if (!m_adding) return IsChngPerm(prmRead);
  // While AddItems runs the read cell is stricter than the mask: the supervisor's is locked, a
  // grant of one's own is free, and otherwise the role must not be the owner and delete must be
  // changeable too.
  if (!IsChngPerm(prmRead) || CSharingModel::IsSupervisorRole(m_man, roleId)) return false;
  if (adding && adding->grantedByMe) return true;
  return roleId != m_owner && IsChngPerm(prmDelete);
}

int CPermListModel::AddItem(long roleId, short read, short write, short reference, short del, short notify,
                            short alarm, short receipt) {
  MRoleEx role(&m_man);
  try {
    role.Initialize(&m_man, roleId);
    if (role.GetRoleID() == 0) return -1;
  } catch (const mySTL::Error&) {
    return -1;
  }
  // A kind outside the mask goes in as 0, so its cell shows unchecked and SetItemPerm locks it.
  auto masked = [this](short value, VyxPermissionType bit) { return IsChngPerm(bit) ? value : short{0}; };
  return AddItem(role.GetName(), role.IsPersonal(), roleId, masked(read, prmRead), masked(write, prmWrite),
                 masked(reference, prmReference), masked(del, prmDelete), notify, alarm, receipt);
}

int CPermListModel::AddItem(const CString& name, bool personal, long roleId, short read, short write, short reference,
                            short del, short notify, short alarm, short receipt) {
  // A role already listed is filled again in its own row, which keeps role ids unique in the list.
  int row = FindRow(roleId);
  if (row < 0) {
    m_rows.push_back(Row{});
    row = static_cast<int>(m_rows.size()) - 1;
  }
  Row& r = m_rows[static_cast<size_t>(row)];
  r.roleId = roleId;
  r.name = name;
  r.personal = personal;
  // Group roles have no flow-control cells.
  if (!personal) notify = alarm = receipt = -1;
  SetItemPerm(row, read, write, reference, del, notify, alarm, receipt);
  return row;
}

void CPermListModel::AddItem(long roleId, const Permision3d& permission) {
  const short* f = permission.flags;
  AddItem(roleId, f[colRead], f[colWrite], f[colReference], f[colDelete], f[colNotify], f[colAlarm], f[colReceipt]);
}

void CPermListModel::AddItems(const Permisions3d& permissions) {
  // IsChngPerm looks into the map through this pointer, which is borrowed and so cleared right
  // after the loop. Sorting then moves rows, so an index taken earlier may name another role.
  m_adding = &permissions;
  for (const auto& [roleId, permission] : permissions) AddItem(roleId, permission);
  m_adding = nullptr;
  Sort();
}

void CPermListModel::SetItemPerm(int row, short read, short write, short reference, short del, short notify,
                                 short alarm, short receipt) {
  Row& r = m_rows.at(static_cast<size_t>(row));
  const bool supervisor = IsSupervisorName(r.name);
  const short basic[4] = {read, write, reference, del};
  for (int c = colRead; c <= colDelete; ++c) {
    r.cells[c] = GetCheckImg(basic[c]);
    r.cells[c].locked = (c != colRead && supervisor) || !IsChngPerm(r.roleId, c);
  }
  const short flow[3] = {notify, alarm, receipt};
  for (int c = 0; c < 3; ++c) {
    // -1 has to be caught before GetCheckImg, because its two low bits are both set and would show
    // as mixed.
    if (flow[c] == -1) {
      r.cells[colNotify + c] = Cell{};
      continue;
    }
    r.cells[colNotify + c] = GetCheckImg(flow[c]);
    r.cells[colNotify + c].locked = supervisor;
  }
}

bool CPermListModel::RemoveItem(int row) {
  if (row < 0 || row >= GetCount()) return false;
  const Row& r = m_rows[static_cast<size_t>(row)];
  // Taking the row out would also take away a permission the user may not change, so a locked cell
  // that is checked or mixed refuses it; a locked unchecked cell does not.
  for (int c : {colRead, colWrite, colReference})
    if (r.cells[c].image != imgUnchecked && r.cells[c].locked) return false;
  m_rows.erase(m_rows.begin() + row);
  return true;
}

void CPermListModel::RemoveEmpty() {
  m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(),
                              [](const Row& r) {
                                return std::all_of(std::begin(r.cells), std::end(r.cells), [](const Cell& c) {
                                  return c.image == imgUnchecked || c.image == imgNone;
                                });
                              }),
               m_rows.end());
}

bool CPermListModel::IsExistsSet(int row) const {
  const Row& r = GetRow(row);
  return std::any_of(std::begin(r.cells), std::end(r.cells), [](const Cell& c) { return c.image == imgChecked; });
}

bool CPermListModel::IsGrantWrite(long roleId) const {
  return std::any_of(m_rows.begin(), m_rows.end(),
                     [&](const Row& r) { return r.roleId != roleId && r.cells[colWrite].image == imgChecked; });
}

// perm and flow come in with values to build on: a checked cell sets its bit, an unchecked one
// clears it, and a mixed or absent one leaves the bit as it was.
void CPermListModel::GetItemSettings(int row, long& perm, long& flow) const {
  const Row& r = GetRow(row);
  auto apply = [](const Cell& cell, long bit, long& value) {
    if (cell.image == imgChecked) value |= bit;
    if (cell.image == imgUnchecked) value &= ~bit;
  };
  apply(r.cells[colRead], prmRead, perm);
  apply(r.cells[colWrite], prmWrite, perm);
  if (perm & prmWrite) perm |= prmRead;  // writing implies reading
  apply(r.cells[colReference], prmReference, perm);
  apply(r.cells[colDelete], prmDelete, perm);
  for (int c = 0; c < 3; ++c) apply(r.cells[colNotify + c], kFlowBits[c], flow);
}

void CPermListModel::GetSettings(std::vector<CPermFlowItem>& settings) const {
  settings.clear();
  for (int row = 0; row < GetCount(); ++row) {
    long perm = 0, flow = 0;  // a mixed cell leaves its bit not set
    GetItemSettings(row, perm, flow);
    settings.push_back({m_rows[static_cast<size_t>(row)].roleId, static_cast<VyxPermissionType>(perm),
                        static_cast<VyxFlowControlType>(flow)});
  }
}

void CPermListModel::Click(int row, int column) {
  if (row < 0 || row >= GetCount() || column < colRead || column >= colCount) return;
  Cell& cell = m_rows[static_cast<size_t>(row)].cells[column];
  if (cell.image == imgNone || cell.locked) return;
  GetNextState(cell);
}

void CPermListModel::Sort() {
  std::stable_sort(m_rows.begin(), m_rows.end(), [](const Row& a, const Row& b) {
    if (a.personal != b.personal) return !a.personal;
    if (!a.personal) return a.name.CompareNoCase(b.name) < 0;
    return CContact::CompareSortImpl(a.name, b.name) < 0;
  });
}

// ---- CSharingModel

CSharingModel::CSharingModel(MManagerEx& man) : m_man(man), m_list(man, m_changeable) { m_list.InitRoleOwnerID(); }

bool CSharingModel::IsSupervisorRole(MManagerEx& man, long roleId) {
  try {
    MRoleEx role(&man);
    role.Initialize(&man, roleId);
    return role.GetRoleID() != 0 && IsSupervisorName(role.GetName());
  } catch (const mySTL::Error&) {
    return false;
  }
}

int CSharingModel::OnAdd(long roleId) {
  const bool owner = roleId == m_list.GetRoleOwnerID();
  // The owner role starts with all four basic kinds, another role with read and reference as far
  // as the default permission has them. With only the read bit in the default, another role gets
  // 1, 2, 2, 2 and no flow kind.
  const short read = owner || (m_defPerm & prmRead) ? 1 : 2;
  const short reference = owner || (m_defPerm & prmReference) ? 1 : 2;
  const short writeDelete = owner ? 1 : 2;
  const int row = m_list.AddItem(roleId, read, writeDelete, reference, writeDelete, 2, 2, 2);
  if (row >= 0) m_available.erase(std::remove(m_available.begin(), m_available.end(), roleId), m_available.end());
  return row;
}

int CSharingModel::OnAdd(const std::vector<long>& selectedRoleIds) {
  const bool wasEmpty = m_list.GetCount() == 0;
  const long owner = m_list.GetRoleOwnerID();
  long first = 0;
  bool ownerAdded = false;
  for (long roleId : selectedRoleIds) {
    if (m_ownRoleOnly && roleId != owner) continue;
    if (IsSupervisorRole(m_man, roleId)) continue;
    if (OnAdd(roleId) < 0) continue;
    if (!first) first = roleId;
    ownerAdded = ownerAdded || roleId == owner;
  }
  if (!first) return -1;
  // The owner comes along once, after the chosen roles: with owner 3 and role 7 chosen for an
  // empty list, the rows are 7 and 3 and the result is row 0.
  if (wasEmpty && !ownerAdded && owner != 0) OnAdd(owner);
  return m_list.FindRow(first);
}

std::vector<long> CSharingModel::OnDel(const std::vector<int>& rows) {
  std::vector<long> back;
  std::vector<int> sorted(rows);
  std::sort(sorted.rbegin(), sorted.rend());  // later rows first, so indexes stay valid
  for (int row : sorted) {
    if (row < 0 || row >= m_list.GetCount()) continue;
    // Read before RemoveItem, which erases the row. A row it refuses stays in the list and is not
    // returned.
    const long roleId = m_list.GetRow(row).roleId;
    if (m_list.RemoveItem(row)) {
      back.push_back(roleId);
      m_available.push_back(roleId);
    }
  }
  return back;
}

void CSharingModel::InitDefSharingByThemeType() {
  try {
    MThemeExPtr theme = m_man.GetCurrentTheme();
    const long flags = theme->GetFlags();
    // A mobility theme without the business flag starts with the owner alone; an inheriting theme
    // that can be shared adds the theme role. Other themes start with no rows.
    if ((flags & gfMobilityThemeType) && !(flags & gfBusinessThemeType)) {
      OnAdd(m_list.GetRoleOwnerID());
    } else if ((flags & gfInherit) && theme->IsPossibleShare()) {
      OnAdd(m_list.GetRoleOwnerID());
      OnAdd(theme->GetCurrentThemeRoleID());
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("sharing: the theme's default sharing");
  }
}
