// The dialogs of a theme's Outlook category mapping: the settings dialog (327) lists
// the entries; the category dialog (1067) edits one (Outlook category names, or the
// kinds "all contacts / appointments / tasks", and the target folder).
//
// A row keeps its entry as the pair (folder id, type bits) in the dialog's own list;
// the row's item data is the entry's index, not "id x 16 + bits", which would overflow
// for folder ids from 2^27 on.
#pragma once

#include <vector>

#include "kelmirshare/controls/lists/ListViewCtrl.h"
#include "kelmirshare/controls/trees/FolderList.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/interchange/outlook/LocalSync.h"

class CLocalSyncCategoryDlg : public MDialogImpl<CLocalSyncCategoryDlg> {
 public:
  enum { IDD = 1067 };
  CLocalSyncCategoryDlg(QelDataMan::MManagerEx& man, const COutlookCategoryMap& entry);

  BEGIN_MSG_MAP(CLocalSyncCategoryDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    COMMAND_RANGE_HANDLER(1327, 1329, OnCheck)
  END_MSG_MAP()

  const COutlookCategoryMap& Entry() const { return m_entry; }

 protected:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  LRESULT OnCheck(WORD, WORD, HWND, BOOL&);
  long CheckedType() const;

 private:
  QelDataMan::MManagerEx& m_man;
  COutlookCategoryMap m_entry;
  WTL::CImageList m_images;
  CTreeCombo m_folders;
};

class CLocalSyncSettingsDlg : public KelmirHelp::MDialogQelHelpImpl<CLocalSyncSettingsDlg>,
                              public WTL::CDlgSizableMinLimit<CLocalSyncSettingsDlg> {
 public:
  enum { IDD = 327 };
  explicit CLocalSyncSettingsDlg(QelDataMan::MManagerEx& man) : m_man(man) {}
  virtual ~CLocalSyncSettingsDlg() = default;

  BEGIN_MSG_MAP(CLocalSyncSettingsDlg)
    CHAIN_MSG_MAP(WTL::CDlgSizableMinLimit<CLocalSyncSettingsDlg>)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    COMMAND_ID_HANDLER(1091, OnAdd)
    COMMAND_ID_HANDLER(1092, OnEdit)
    COMMAND_ID_HANDLER(1090, OnDelete)
    NOTIFY_HANDLER(1049, NM_DBLCLK, OnDoubleClick)
    CHAIN_MSG_MAP(KelmirHelp::MDialogQelHelpImpl<CLocalSyncSettingsDlg>)
  END_MSG_MAP()

  void DlgSzMinLInitResize();
  const std::vector<COutlookCategoryMap>& Entries() const { return m_entries; }
  MListViewCtrl& List() { return m_list; }

 protected:
  // Edits an entry with the category dialog; true on OK. Tests answer in its place.
  virtual bool EditEntry(COutlookCategoryMap& entry);

  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  LRESULT OnAdd(WORD, WORD, HWND, BOOL&);
  LRESULT OnEdit(WORD, WORD, HWND, BOOL&);
  LRESULT OnDelete(WORD, WORD, HWND, BOOL&);
  LRESULT OnDoubleClick(int, LPNMHDR, BOOL&);

 private:
  void FillRows();
  void FillRow(int row);

  QelDataMan::MManagerEx& m_man;
  std::vector<COutlookCategoryMap> m_entries;
  MListViewCtrl m_list;
};

namespace LocalSync {
// Shows the settings dialog of the current theme modally over the active window.
void ShowLocalSyncSettings(QelDataMan::MManagerEx& man);
}  // namespace LocalSync
