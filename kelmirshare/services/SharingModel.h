// The sharing dialog's model: the permission list (one row per granted role, seven
// three-state check cells: read, write, reference, delete, notify, alarm, receipt)
// and the dialog's rules for adding, removing and reading roles. The dialog that
// shows it (roles list beside the permission list) belongs to the window layer and is
// built on this model; the model writes nothing to the database, its owner applies
// the result (CPermFlowItem rows).
#pragma once

#include <map>
#include <vector>

#include "kelmirshare/datamanager/Permission.h"
#include "platform/text/CString.h"

namespace QelDataMan {
class MManagerEx;
class MPermissionEx;
}  // namespace QelDataMan

// One row of the result.
struct CPermFlowItem {
  long roleId = 0;
  QelDataMan::VyxPermissionType perm = QelDataMan::prmEmpty;
  QelDataMan::VyxFlowControlType flow = static_cast<QelDataMan::VyxFlowControlType>(0);
  bool operator==(const CPermFlowItem&) const = default;
};

// The role named "Supervisor" without regard to case: its rows stay locked and it is
// never added from the roles list.
bool IsSupervisorName(const CString& name);

class CPermListModel {
 public:
  enum Column { colRead = 0, colWrite, colReference, colDelete, colNotify, colAlarm, colReceipt, colCount };
  // Images of a cell.
  enum Image { imgNone = -1, imgUnchecked = 0, imgChecked = 1, imgMixed = 4 };

  struct Cell {
    int image = imgNone;
    int second = 0;  // 1: the cell started mixed
    bool locked = false;
  };
  struct Row {
    long roleId = 0;
    CString name;
    bool personal = false;
    Cell cells[colCount];
  };

  // One role's permissions over several articles before it becomes a row: per kind
  // bit 0 "set on one article", bit 1 "not set on one article".
  struct Permision3d {
    CString name;
    bool personal = true;
    bool grantedByMe = true;
    bool creatorSynced = false;
    short flags[colCount] = {};
    void SetPerm(const QelDataMan::MPermissionEx& permission, long ownRoleId, long creatorRoleId);
    void SetNotSetFlag();
  };
  using Permisions3d = std::map<long, Permision3d>;

  // The changeable mask is the dialog's (borrowed).
  CPermListModel(QelDataMan::MManagerEx& man, const QelDataMan::VyxPermissionType& changeable);

  void InitRoleOwnerID();
  long GetRoleOwnerID() const { return m_owner; }
  QelDataMan::MManagerEx& Manager() const { return m_man; }

  // Values: flag words (1 set, 2 not set, 3 mixed); -1 for no cell.
  int AddItem(long roleId, short read, short write, short reference, short del, short notify, short alarm,
              short receipt);
  int AddItem(const CString& name, bool personal, long roleId, short read, short write, short reference, short del,
              short notify, short alarm, short receipt);
  void AddItem(long roleId, const Permision3d& permission);
  // Rows for every role of the map (ascending id), then sorted.
  void AddItems(const Permisions3d& permissions);
  void SetItemPerm(int row, short read, short write, short reference, short del, short notify, short alarm,
                   short receipt);

  bool RemoveItem(int row);
  void RemoveEmpty();
  bool IsExistsSet(int row) const;
  bool IsGrantWrite(long roleId) const;
  void GetItemSettings(int row, long& perm, long& flow) const;
  void GetSettings(std::vector<CPermFlowItem>& settings) const;
  // A click on a cell: the next state unless the cell is locked or absent.
  void Click(int row, int column);
  static void GetNextState(Cell& cell);
  static Cell GetCheckImg(short flags);

  bool IsChngPerm(QelDataMan::VyxPermissionType bits) const { return (m_changeable & bits) == bits; }
  bool IsChngPerm(long roleId, int column) const;

  int GetCount() const { return static_cast<int>(m_rows.size()); }
  const Row& GetRow(int row) const { return m_rows.at(static_cast<size_t>(row)); }
  int FindRow(long roleId) const;

 private:
  void Sort();

  QelDataMan::MManagerEx& m_man;
  const QelDataMan::VyxPermissionType& m_changeable;
  long m_owner = 0;
  std::vector<Row> m_rows;
  const Permisions3d* m_adding = nullptr;  // while AddItems runs
};

// The sharing dialog's rules over the permission list and the roles not yet granted.
class CSharingModel {
 public:
  explicit CSharingModel(QelDataMan::MManagerEx& man);

  CPermListModel& List() { return m_list; }
  void SetChangeable(QelDataMan::VyxPermissionType mask) { m_changeable = mask; }
  void SetOwnRoleOnly(bool on) { m_ownRoleOnly = on; }
  void SetDefPermNewItem(QelDataMan::VyxPermissionType perm) { m_defPerm = perm; }
  bool IsChngPerm(QelDataMan::VyxPermissionType bits) const { return (m_changeable & bits) == bits; }
  // The roles offered for adding (the roles list).
  void SetAvailableRoles(const std::vector<long>& roleIds) { m_available = roleIds; }
  const std::vector<long>& AvailableRoles() const { return m_available; }

  // Adds the selected roles (supervisor roles and, with own-role-only, any but the
  // owner role are skipped); the first added row, -1 for none. The first roles of an
  // empty list bring the owner role with them.
  int OnAdd(const std::vector<long>& selectedRoleIds);
  int OnAdd(long roleId);
  // Removes the rows; the roles that went back to the roles list.
  std::vector<long> OnDel(const std::vector<int>& rows);
  void GetSettings(std::vector<CPermFlowItem>& settings) const { m_list.GetSettings(settings); }
  // The first rows of a new item by the theme's kind.
  void InitDefSharingByThemeType();
  static bool IsSupervisorRole(QelDataMan::MManagerEx& man, long roleId);

 private:
  QelDataMan::MManagerEx& m_man;
  QelDataMan::VyxPermissionType m_changeable = static_cast<QelDataMan::VyxPermissionType>(23);
  CPermListModel m_list;
  bool m_ownRoleOnly = false;
  QelDataMan::VyxPermissionType m_defPerm = static_cast<QelDataMan::VyxPermissionType>(17);
  std::vector<long> m_available;
};
