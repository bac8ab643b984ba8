// Picking recipients: CRecipientsBaseDlg is the two-list dialog (candidates with a
// search field and a list-type choice on the left, the chosen recipients on the
// right); derived dialogs say what the candidates are and what OK does with the
// recipients. CEmailRecipsDlg (280) picks e-mail addresses of contacts and members
// from their vCards and gives them back as one text joined by ", ".
//
// A row text is "Name (address)" or the address alone; the address is what follows
// the last "(", so a name that holds brackets itself ("Smith (Sales) (s@x)") still
// gives the address.
#pragma once

#include <vector>

#include "kelmirshare/controls/lists/ListViewCtrl.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/foundation/StringRes.h"

namespace QelDataMan {
class MManagerEx;
}

class CRecipientsBaseDlg : public MDialogImpl<CRecipientsBaseDlg> {
 public:
  enum : int {
    kCandidates = 1049,
    kRecipients = 1050,
    kSearch = 1021,
    kType = 1323,
    kAdd = 1010,
    kRemove = 1014,
    kAddAll = 1199,
    kRemoveAll = 1200,
    kTop = 1354,
    kSearchTimer = 1,
    kSearchDelay = 500,
  };
  CRecipientsBaseDlg(QelDataMan::MManagerEx& man, UINT resourceId) : IDD(resourceId), m_man(man) {}
  ~CRecipientsBaseDlg() override = default;
  void SetComboTypeRes(int id) { m_comboRes = id; }

  UINT IDD;

  BEGIN_MSG_MAP(CRecipientsBaseDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    COMMAND_HANDLER(kSearch, EN_CHANGE, OnSearchChange)
    COMMAND_HANDLER(kType, CBN_SELCHANGE, OnTypeChange)
    COMMAND_ID_HANDLER(kAdd, OnAddButton)
    COMMAND_ID_HANDLER(kRemove, OnRemoveButton)
    COMMAND_ID_HANDLER(kAddAll, OnAddAll)
    COMMAND_ID_HANDLER(kRemoveAll, OnRemoveAll)
    COMMAND_ID_HANDLER(IDOK, OnClose)
    COMMAND_ID_HANDLER(IDCANCEL, OnClose)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  END_MSG_MAP()

 protected:
  virtual void FillList(long type) = 0;
  virtual void InitListColumns() = 0;
  virtual void StoreData() = 0;
  virtual void LoadRecipients() = 0;
  virtual int GetDefListType() const { return 0; }
  virtual void StoreDefListType(int) const {}
  // Sorts the candidates by the text of their first column (surname first).
  virtual void FillListSort();
  virtual void AddImpl(int row, int column) = 0;

  // Sorts the candidate rows by a key made from each row's text.
  void SortCandidates(CString (*key)(const CString& text));
  void FillList();
  void Add(int column);
  void RemoveRecipient();
  void AddPostProcess();
  void RemoveRecipientPostProcess();
  void EnableOk();
  void EnableAddRemove();
  void MakeSearch();
  long CurrentListType() const;

  QelDataMan::MManagerEx& m_man;
  MListViewCtrl m_candidates;
  MListViewCtrl m_recipients;
  int m_comboRes = 2242;

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSearchChange(WORD, WORD, HWND, BOOL&);
  LRESULT OnTypeChange(WORD, WORD, HWND, BOOL&);
  LRESULT OnAddButton(WORD, WORD, HWND, BOOL&);
  LRESULT OnRemoveButton(WORD, WORD, HWND, BOOL&);
  LRESULT OnAddAll(WORD, WORD, HWND, BOOL&);
  LRESULT OnRemoveAll(WORD, WORD, HWND, BOOL&);
  LRESULT OnClose(WORD, WORD, HWND, BOOL&);
  LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);

  // The candidates list takes Enter (and the arrows) from the dialog manager.
  class CWantsReturn : public ATL::CWindowImpl<CWantsReturn> {
   public:
    BEGIN_MSG_MAP(CWantsReturn)
      MESSAGE_HANDLER(WM_GETDLGCODE, OnGetDlgCode)
    END_MSG_MAP()
    LRESULT OnGetDlgCode(UINT, WPARAM, LPARAM, BOOL&);
  };
  // Down in the search field moves on to the candidates.
  class CSearchEdit : public ATL::CWindowImpl<CSearchEdit> {
   public:
    HWND m_dialog = nullptr;
    BEGIN_MSG_MAP(CSearchEdit)
      MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
    END_MSG_MAP()
    LRESULT OnKeyDown(UINT, WPARAM, LPARAM, BOOL&);
  };

  CWantsReturn m_candidatesHook;
  CSearchEdit m_search;
  CUILayout m_layout;
  UINT_PTR m_searchTimer = 0;
};

class CEmailRecipsDlg : public CRecipientsBaseDlg {
 public:
  // recipients: addresses separated by commas, semicolons or blanks.
  CEmailRecipsDlg(QelDataMan::MManagerEx& man, const CString& recipients);

  CString GetEmails() const { return m_emails; }

  // The candidate rows of the list type (see the dialog); with second, first gets each
  // address once and second the row text at the same place.
  static void GetAllEmails(const QelDataMan::MManagerEx& man, long type, std::vector<CString>& first,
                           std::vector<CString>* second = nullptr);
  // The address in a row text: what follows the last "(", without the closing ")".
  static CString GetEmailFromText(const CString& text);
  // The name part of a row text: what stands before the last " (".
  static CString GetNameFromText(const CString& text);

 protected:
  void FillList(long type) override;
  void InitListColumns() override;
  void StoreData() override;
  void LoadRecipients() override;
  int GetDefListType() const override;
  void StoreDefListType(int type) const override;
  void FillListSort() override;
  void AddImpl(int row, int column) override;

 private:
  CComaSepStr m_emails{CString(u", "), false};
};
