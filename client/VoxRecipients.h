// The recipients of an internal message and the dialogs that pick them.
//
// CVoxRecipientsEdit reads the text of the message window's recipients field (1124)
// into lists and writes it back from them: role ids (above 0) of the members the
// message goes to, the negated article ids of contacts that get it as an SMS, typed
// mobile numbers and e-mail addresses. Tokens are separated by ";" or ","; a name may
// end with "(+SMS)" (short "+!": the role and an SMS to its contact) or "(SMS)" (short
// "!": an SMS to the contact of that name only); the words come from string 2090 and
// are written back in their long form, right after the name. A name is looked up as a
// member of the theme (not the user) exactly, then as the beginning of members'
// names; several matches are offered in a choice (CVoxSelectDlg); a name that is no
// member stands for a contact with a mobile number. A token that is a name and also
// an e-mail address is the name.
//
// CVoxRecipientsDlg (template 280) lists the members and the contacts that have an
// e-mail address or a mobile number (list type in database property 57: 0 both,
// 1 members, 2 contacts) and the chosen recipients, each with the way it is reached
// (message, e-mail, SMS); CVoxRecipientKindDlg (386) asks for the ways when a
// candidate offers several.
#pragma once

#include <vector>

#include "kelmirshare/controls/lists/RolesListView.h"
#include "kelmirshare/datamanager/Permission.h"
#include "kelmirshare/dialogs/RecipientsDlg.h"
#include "kelmirshare/dialogs/SelectRolesDlg.h"
#include "platform/text/CString.h"

namespace QelDataMan {
class MManagerEx;
class MArticleEx;
class MArticleEnum;
class MRoleEnum;
}  // namespace QelDataMan

// The role the user works as in the current theme; 0 without a manager or theme.
long CurrentRole(QelDataMan::MManagerEx* man);

class CVoxRecipientsEdit {
 public:
  // The flags of LoadFromMessage.
  enum LoadFlags : long { loadRolesOnly = 1, loadKeepLists = 2, loadNotMine = 4 };

  explicit CVoxRecipientsEdit(QelDataMan::MManagerEx* man) : m_man(man) {}

  void Clear();
  void SetIds(const std::vector<long>& ids);
  // The one recipient: a mobile number.
  void SetSmsNumber(const CString& number);
  // Reads the text into the lists. Unknown names and incomplete national numbers are
  // refused (info 1042 or 1553 when show is set; none after a cancelled choice); a
  // typed number is kept in its normalised form. The text as read, each token
  // followed by "; ", goes to *rewritten (unknown tokens stay in it to be mended).
  bool Parse(const CString& text, bool show, CString* rewritten);
  // The lists as text, each item followed by "; ": members (with "(+SMS)" when their
  // contact gets an SMS too), contacts with "(SMS)", numbers, addresses. An error of
  // the data manager gives an empty text and *ok false (the field is left as it is).
  CString WriteText(bool* ok = nullptr) const;
  // The recipients of a stored message: its rows of read or reference other than the
  // author's (and the user's with loadNotMine); with loadRolesOnly nothing else, else
  // also its SMS contacts, numbers and addresses. Without loadKeepLists the lists are
  // emptied first.
  void LoadFromMessage(QelDataMan::MArticleEx& message, long flags);
  // The message's permission rows made the recipient members' (read and reference,
  // the flow control given): rows of other roles go, missing rows are added.
  void ApplyPermissions(QelDataMan::MArticleEx& message, QelDataMan::VyxFlowControlType flow) const;
  // The message's SMS contacts made the listed ones; its numbers and addresses stored.
  void ApplySmsRecipients(QelDataMan::MArticleEx& message) const;
  // Whether every SMS contact's mobile number and every typed number can be sent to
  // (info 1066 or 1553 for the first that cannot, when show is set).
  bool CheckSmsNumbers(bool show) const;

  bool HasNoRecipients() const { return m_ids.empty() && m_numbers.empty() && m_emails.empty(); }
  bool HasOnlyEmails() const { return m_ids.empty() && m_numbers.empty() && !m_emails.empty(); }
  bool HasSmsRecipients() const;

  std::vector<long>& Ids() { return m_ids; }
  const std::vector<long>& Ids() const { return m_ids; }
  std::vector<CString>& Numbers() { return m_numbers; }
  const std::vector<CString>& Numbers() const { return m_numbers; }
  std::vector<CString>& Emails() { return m_emails; }
  const std::vector<CString>& Emails() const { return m_emails; }
  CString NumbersText() const;
  CString EmailsText() const;

  // "(+SMS)" and "(SMS)" in the words of string 2090.
  static CString SmsRoleSuffix();
  static CString SmsSuffix();

 private:
  // 1 resolved (the token rewritten, the ids added), 0 unknown, -1 several and none
  // chosen.
  int ResolveName(CString& token, bool report);
  // The contact id of the contacts with a mobile number and that name (the name and
  // suffix rewritten), 0 for none, -1 for several and none chosen.
  long FindContact(CString& name, CString& suffix, bool report);
  // 1 a member (its role id and contact id, the name rewritten), 0 none, -1 several
  // and none chosen.
  int FindRole(CString& name, long& roleId, long& contactId);
  void AddId(long id);

  QelDataMan::MManagerEx* m_man;
  std::vector<long> m_ids;
  std::vector<CString> m_numbers;
  std::vector<CString> m_emails;
};

// The choice among several members or several contacts of one name.
class CVoxCandidatesView : public CRolesListView {
 public:
  CVoxCandidatesView(const QelDataMan::MManagerEx& man, QelDataMan::MRoleEnum* roles,
                     QelDataMan::MArticleEnum* contacts)
      : CRolesListView(man, typePersonal), m_roles(roles), m_contacts(contacts) {}
  void FillItems() override;

 private:
  QelDataMan::MRoleEnum* m_roles;
  QelDataMan::MArticleEnum* m_contacts;
};

class CVoxSelectDlg : public CSelectRolesDlg {
 public:
  CVoxSelectDlg(const QelDataMan::MManagerEx& man, QelDataMan::MRoleEnum* roles, QelDataMan::MArticleEnum* contacts);
  // Runs the choice; true with the first chosen row's item data and text.
  bool Choose(HWND owner, long& id, CString& text);
};

class CVoxRecipientKindDlg : public MDialogImpl<CVoxRecipientKindDlg> {
 public:
  enum : int { kMessage = 1340, kEmail = 1341, kSms = 1342, kIcon = 1061 };
  // The ways as bits: 1 message, 2 SMS, 4 e-mail.
  enum Kind : long { kindMessage = 1, kindSms = 2, kindEmail = 4 };
  explicit CVoxRecipientKindDlg(long allowed) : m_allowed(allowed) {}
  UINT IDD = 386;
  long GetChosen() const { return m_chosen; }

  BEGIN_MSG_MAP(CVoxRecipientKindDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    COMMAND_RANGE_HANDLER(kMessage, kSms, OnBox)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  LRESULT OnBox(WORD, WORD, HWND, BOOL&);
  long Checked() const;

  long m_allowed;
  long m_chosen = 0;
};

class CVoxRecipientsDlg : public CRecipientsBaseDlg {
 public:
  enum : int {
    kDialog = 280,
    kListTypeProp = 57,
    kRowAddress = 4,
    kRowNumber = 5,
  };
  // The ways a chosen recipient is reached (the item data's last digit).
  enum Way : int { wayMessage = 0, wayEmail = 1, waySms = 2 };

  // Works on the message window's lists, which OK rewrites.
  CVoxRecipientsDlg(QelDataMan::MManagerEx& man, CVoxRecipientsEdit& recipients);

  BEGIN_MSG_MAP(CVoxRecipientsDlg)
    NOTIFY_HANDLER(kCandidates, LVN_GETINFOTIPW, OnInfoTip)
    CHAIN_MSG_MAP(CRecipientsBaseDlg)
  END_MSG_MAP()

  // The tool tip of a candidate's cell (empty for a cell without one).
  CString CandidateTip(int row, int column) const;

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
  void AddCandidate(long id, const CString& text, int image, const QelDataMan::MArticleEx* contact);
  // The row of the chosen recipient (an existing one when it is there already).
  int AddChosen(long id, const CString& name, int way);
  void AddRecipient(int row, int way);
  LRESULT OnInfoTip(int, LPNMHDR, BOOL&);

  CVoxRecipientsEdit& m_edit;
};
