// Choosing roles (231): CSelectRolesDlg over a roles list, in selection mode (the
// highlighted rows are the answer) or check-box mode (checked rows, two links to check
// or clear all), optionally allowing an empty answer. SelectAccounts is the find
// dialog's account picker over the same dialog: member accounts of chosen themes, the
// value written "account,server;account,server".
//
// Rows of the account picker carry their entry's position + 1, so that "check all"
// (which leaves rows with data 0 or less alone) reaches the first account too; an
// empty answer allowed in selection mode still returns the selected rows.
#pragma once

#include <memory>
#include <vector>

#include "kelmirshare/controls/lists/RolesListView.h"
#include "kelmirshare/dialogs/DialogBase.h"

class CSelectRolesDlg : public MDialogImpl<CSelectRolesDlg>, public WTL::CDlgSizableMinLimit<CSelectRolesDlg> {
 public:
  enum Type : long { srtSelection = 1, srtCheckBoxes = 2, srtEmptyAllowed = 4 };
  enum : int { kList = 1008, kCheckAll = 1199, kClearAll = 1200 };

  struct CSelectItem {
    CSelectItem(long i, const CString& n) : id(i), name(n) {}
    long id;
    CString name;
  };
  struct CSelect : std::vector<CSelectItem> {
    void GetIDs(std::vector<long>& ids) const {
      ids.clear();
      for (const CSelectItem& item : *this) ids.push_back(item.id);
    }
  };

  CSelectRolesDlg(const QelDataMan::MManagerEx& man, long type, CRolesListView::Type listType)
      : m_type(type), m_list(std::make_unique<CRolesListView>(man, listType)) {}
  CSelectRolesDlg(const QelDataMan::MManagerEx&, std::unique_ptr<CRolesListView> list, long type)
      : m_type(type), m_list(std::move(list)) {}
  ~CSelectRolesDlg() override;

  UINT IDD = 231;

  void InitSelection(const std::vector<long>& ids) { m_initial = ids; }
  void InitSelection(const CSelect& select) { select.GetIDs(m_initial); }
  const CSelect& GetSel() const { return m_answer; }
  void GetSelIDs(std::vector<long>& ids) const { m_answer.GetIDs(ids); }

  BEGIN_MSG_MAP(CSelectRolesDlg)
    CHAIN_MSG_MAP(WTL::CDlgSizableMinLimit<CSelectRolesDlg>)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    COMMAND_HANDLER(kCheckAll, 0, OnCheckAll)
    COMMAND_HANDLER(kClearAll, 0, OnClearAll)
    NOTIFY_CODE_HANDLER(NM_DBLCLK, OnDblClk)
    NOTIFY_HANDLER(kList, LVN_ITEMCHANGED, OnItemChanged)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

  void DlgSzMinLInitResize();
  virtual void EndDialog(int result) { MDialogImpl<CSelectRolesDlg>::EndDialog(result); }

 protected:
  virtual bool GetSelect();
  virtual void InitSelectionImpl(const std::vector<long>& ids);
  void EnableDisOk();
  CRolesListView& List() { return *m_list; }

  long m_type;
  std::unique_ptr<CRolesListView> m_list;
  std::vector<long> m_initial;
  CSelect m_answer;

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  LRESULT OnCheckAll(WORD, WORD, HWND, BOOL&);
  LRESULT OnClearAll(WORD, WORD, HWND, BOOL&);
  LRESULT OnDblClk(int, LPNMHDR, BOOL&);
  LRESULT OnItemChanged(int, LPNMHDR, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
};

// One account the picker offers.
struct CAccountEntry {
  long account;
  CString name;
  CString server;  // without its web scheme
};

// The accounts of the themes named by their GUIDs (all themes for none), as the
// picker lists them: one entry per account and server, in the order found.
std::vector<CAccountEntry> CollectAccounts(const QelDataMan::MManagerEx& man, const CString& themeGUIDs);
// The row text of an entry: its name, or name(server) when another entry has the same
// name (without regard to case).
CString AccountRowText(const std::vector<CAccountEntry>& entries, size_t index);

// Runs the account picker; the new value on OK, else the current value.
CString SelectAccounts(const QelDataMan::MManagerEx& man, const CString& themeGUIDs, const CString& value);
