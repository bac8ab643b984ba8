/*
 * Keeps the recipients of a message in three lists and converts them between typed text, the
 * stored message and a dialog. One id list serves two purposes by sign: a positive id is a role
 * that gets the message, a negative one is the article id of a contact that gets an SMS. Typed
 * numbers and e-mail addresses have lists of their own. Parse and LoadFromMessage fill the lists;
 * WriteText, ApplyPermissions and ApplySmsRecipients read them. CVoxRecipientsDlg works on the
 * caller's CVoxRecipientsEdit directly: LoadRecipients turns the lists into rows, each with id and
 * way packed into its item data, and StoreData turns the rows back.
 */
#include "client/VoxRecipients.h"

#include <algorithm>
#include <cstdlib>

#include "client/ClientLog.h"
#include "kelmirshare/controls/Validators.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Message.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"

using namespace QelDataMan;

namespace {

constexpr int kSmsWord = 2090;
constexpr int kNameTitle = 2240;
constexpr int kEmailWord = 2042;
constexpr int kReachedBy = 2254;
constexpr int kInfoUnknownName = 1042;
constexpr int kInfoBadNumber = 1553;
constexpr int kInfoBadContactNumber = 1066;
// Read and reference: what a recipient role may do with the message.
constexpr VyxPermissionType kRecipientRights = static_cast<VyxPermissionType>(17);
// The rows that make a role a recipient: read or reference.
constexpr long kRecipientMask = 0x11;
// Images of the list-view image list.
constexpr int kImageMember = 29;
constexpr int kImageContact = 7;
constexpr int kImageEmail = 3;
constexpr int kImageSms = 69;
constexpr int kImageSmsCandidate = 6;
constexpr int kTipWidth = 300;

bool EndsWithNoCase(const CString& text, const CString& end) {
  return text.GetLength() >= end.GetLength() && text.Right(end.GetLength()).CompareNoCase(end) == 0;
}

// Splits at ";" (and ",") into trimmed, non-empty chunks.
std::vector<CString> SplitList(CString text) {
  text.Replace(u',', u';');
  std::vector<CString> chunks;
  int start = 0;
  // The "<=" lets a text ending in a separator yield one last empty chunk, which is dropped like
  // the others. "a; b,,c" becomes "a; b;;c" and gives a, b and c; start then lies past the length
  // and the loop ends.
  while (start <= text.GetLength()) {
    int end = text.Find(u';', start);
    if (end < 0) end = text.GetLength();
    const CString chunk = CStringTrim(text.Mid(start, end - start));
    start = end + 1;
    if (!chunk.IsEmpty()) chunks.push_back(chunk);
  }
  return chunks;
}

template <class T>
void AddOnce(std::vector<T>& list, const T& item) {
  // The first occurrence keeps its place, so the order in which recipients were entered survives.
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

CString Joined(const std::vector<CString>& items) {
  CString text;
  for (const CString& item : items) text += (text.IsEmpty() ? u"" : u";") + item;
  return text;
}

// Callers pass the negated list entry, so a role id handed in by the same rule turns negative and
// fails here without a read.
bool ReadArticle(const MManagerEx* man, long id, MArticleEx& article) {
  return id > 0 && man->GetArticles(-1)->Read(id, article);
}

// The member article a role created (its contact); false when there is none.
bool RoleContact(const MManagerEx* man, long roleId, MArticleEx& contact) {
  MRoleEx role(man);
  role.Initialize(roleId);
  // A role whose id differs after Initialize counts as not found; WriteText, AddRecipient and
  // LoadRecipients make the same test.
  return role.GetRoleID() == roleId && role.GetContact(contact);
}

}  // namespace

long CurrentRole(MManagerEx* man) {
  // 0 stands for "no current role", both without a manager and without a current theme.
  if (!man) return 0;
  MThemeExPtr theme = man->GetCurrentTheme();
  return theme.get() ? theme->GetCurrentRoleID() : 0;
}

// ---------------------------------------------------------------- the recipients

CString CVoxRecipientsEdit::SmsRoleSuffix() { return u"(+" + CStringResource(kSmsWord) + u")"; }
// The two endings differ in the "+": "(+SMS)" asks for message and SMS, "(SMS)" for the SMS alone.
// WriteText writes them and ResolveName recognises them, so both sides must take them from here.
CString CVoxRecipientsEdit::SmsSuffix() { return u"(" + CStringResource(kSmsWord) + u")"; }

void CVoxRecipientsEdit::Clear() {
  m_ids.clear();
  m_numbers.clear();
  m_emails.clear();
}

void CVoxRecipientsEdit::SetIds(const std::vector<long>& ids) {
  // Typed numbers and addresses go as well, not just the ids.
  Clear();
  for (long id : ids) AddId(id);
}

void CVoxRecipientsEdit::SetSmsNumber(const CString& number) {
  Clear();
  const CString trimmed = CStringTrim(number);
  // The number is only trimmed here; its form is tested in CheckSmsNumbers.
  if (!trimmed.IsEmpty()) m_numbers.push_back(trimmed);
}

void CVoxRecipientsEdit::AddId(long id) {
  // Either sign is accepted: 12 for a role, -40 for an SMS to contact 40. A 0 names nobody and is
  // dropped.
  if (id != 0) AddOnce(m_ids, id);
}

bool CVoxRecipientsEdit::HasSmsRecipients() const {
  // E-mail addresses do not count; a negative id or a typed number does.
  return !m_numbers.empty() || std::any_of(m_ids.begin(), m_ids.end(), [](long id) { return id < 0; });
}

CString CVoxRecipientsEdit::NumbersText() const { return Joined(m_numbers); }
CString CVoxRecipientsEdit::EmailsText() const { return Joined(m_emails); }

// Returns the contact's article id, 0 when no contact fits, or -1 when several fit and none was
// chosen. name and suffix change only when a contact is returned. Without report there is neither
// a message nor a choice list.
long CVoxRecipientsEdit::FindContact(CString& name, CString& suffix, bool report) {
  MArticleEnumPtr found = m_man->GetArticles(queryContacts | queryMembers)->Find(name, fndSmsRecipient);
  const long count = found->GetCount();
  if (count == 0) {
    if (report) ShowInfo(kInfoUnknownName, name.GetString());
    return 0;
  }
  if (count == 1) {
    found->Reset();
    found->MoveNext();
    name = found->GetCurrent()->GetTitleUser();
    suffix = SmsSuffix();
    return found->GetCurrent()->GetID();
  }
  if (!report) return -1;
  CVoxSelectDlg select(*m_man, nullptr, found.get());
  long id = 0;
  CString text;
  if (!select.Choose(::GetActiveWindow(), id, text)) return -1;
  // The row's text names the contact with the SMS word already.
  name = text;
  suffix = CString();
  // The rows of the choice carry negated contact ids, while callers of this method expect the
  // positive article id.
  return std::labs(id);
}

int CVoxRecipientsEdit::FindRole(CString& name, long& roleId, long& contactId) {
  MRoleColPtr roles = m_man->GetRoles();
  MRoleEnumPtr found = roles->Find(name, fndVoxRecipient | fndEqualExactly);
  // A single exact hit settles the matter. With none or several, the wider search takes over, and
  // its result decides between no match (0), one match (1) and the choice list, where cancelling
  // gives -1.
  if (found->GetCount() != 1) found = roles->Find(name, fndVoxRecipient);
  const long count = found->GetCount();
  if (count == 0) return 0;
  if (count == 1) {
    found->Reset();
    found->MoveNext();
    const MRoleEx& role = *found->GetCurrent();
    roleId = role.GetRoleID();
    MArticleExPtr contact = role.GetContact();
    contactId = contact.get() ? contact->GetID() : 0;
    name = role.GetName();
    return 1;
  }
  CVoxSelectDlg select(*m_man, found.get(), nullptr);
  long id = 0;
  CString text;
  if (!select.Choose(::GetActiveWindow(), id, text)) return -1;
  // A member picked from the choice goes without its contact.
  roleId = id;
  contactId = 0;
  name = text;
  return 1;
}

// Returns 1 when the name was resolved and added, 0 when it is unknown or empty, -1 when it stayed
// undecided. For role 12 with contact 40, "Ann+!" adds 12 and -40 and the token becomes the role's
// name plus "(+SMS)"; "Ann!" looks among the contacts only. token is rewritten only on 1.
int CVoxRecipientsEdit::ResolveName(CString& token, bool report) {
  CString name = token;
  bool roleWanted = true, smsWanted = false;
  CString suffix;
  const CString roleSuffix = SmsRoleSuffix(), contactSuffix = SmsSuffix();
  // The "+" forms must be tested first: "Ann+!" also ends in "!", and the second branch would
  // leave "Ann+" as the name and drop the message to the role.
  if (EndsWithNoCase(name, roleSuffix) || EndsWithNoCase(name, u"+!")) {
    name = name.Left(name.GetLength() - (EndsWithNoCase(name, roleSuffix) ? roleSuffix.GetLength() : 2));
    smsWanted = true;
    suffix = roleSuffix;
  } else if (EndsWithNoCase(name, contactSuffix) || EndsWithNoCase(name, u"!")) {
    name = name.Left(name.GetLength() - (EndsWithNoCase(name, contactSuffix) ? contactSuffix.GetLength() : 1));
    smsWanted = true;
    roleWanted = false;
    suffix = contactSuffix;
  }
  // Removes the blank that stays in front of a cut-off ending, as in "Ann (SMS)".
  name.Trim();
  if (name.IsEmpty()) return 0;

  long roleId = 0, contactId = 0;
  if (!roleWanted) {
    const long found = FindContact(name, suffix, report);
    // 0 and -1 mean the same here as in FindContact, so they are passed straight on.
    if (found <= 0) return static_cast<int>(found);
    contactId = found;
  } else {
    const int role = FindRole(name, roleId, contactId);
    if (role < 0) return -1;
    if (role == 0) {
      // No member of that name: a contact of that name gets an SMS.
      const long found = FindContact(name, suffix, false);
      // FindContact was called without report, so an unknown name is announced here; several
      // fitting contacts come back as -1 without a question.
      if (report && found == 0) ShowInfo(kInfoUnknownName, name.GetString());
      if (found <= 0) return static_cast<int>(found);
      contactId = found;
      smsWanted = true;
      roleWanted = false;
    }
  }
  token = name;
  if (roleWanted) AddId(roleId);
  // Stored negated to mark the SMS. A member without a contact has contactId 0 and is kept as the
  // role alone.
  if (smsWanted && contactId > 0) AddId(-contactId);
  token += suffix;
  return 1;
}

// Each chunk is tried as a phone number, then as a malformed number, and last as a name or e-mail
// address. False means that at least one chunk was not accepted; the others are in the lists all
// the same. After an exception the lists may be partly filled and rewritten is not set.
bool CVoxRecipientsEdit::Parse(const CString& text, bool show, CString* rewritten) {
  Clear();
  bool accepted = true, cancelled = false;
  CString written;
  try {
    for (CString token : SplitList(text)) {
      // The checks work on copies because they may rewrite their argument; the typed form is still
      // needed when a check fails.
      CString number = token;
      if (ValidatePhone(number, nullptr, false)) {
        token = number;
        AddOnce(m_numbers, token);
      } else if (IsNotStandartPhone(token)) {
        if (show) ShowInfo(kInfoBadNumber, token.GetString());
        accepted = false;
      } else {
        CString address = token;
        const bool email = ValidateEmail(address, false);
        const int resolved = ResolveName(token, show && !cancelled && !email);
        // A name match wins over the address, so a chunk that is both ends up as that member or
        // contact. Names are looked up without messages when the chunk is a valid address, since
        // the address remains as a fallback.
        if (resolved != 1 && email) {
          AddOnce(m_emails, address);
          token = address;
        } else {
          // Once one name was left undecided, report is off for the names after it.
          if (resolved == -1) cancelled = true;
          if (resolved <= 0) accepted = false;
        }
      }
      // Rejected chunks are written back too, so nothing the user typed disappears from the text.
      written += token + u"; ";
    }
  } catch (const mySTL::Error&) {
    return false;
  }
  if (rewritten) *rewritten = written;
  return accepted;
}

CString CVoxRecipientsEdit::WriteText(bool* ok) const {
  if (ok) *ok = true;
  std::vector<CString> items;
  try {
    std::vector<long> work = m_ids;
    // Members first, each once; one whose contact gets an SMS too carries "(+SMS)".
    for (size_t i = 0; i < work.size();) {
      const long roleId = work[i];
      if (roleId <= 0) {
        ++i;
        continue;
      }
      work.erase(work.begin() + static_cast<std::ptrdiff_t>(i));
      MRoleEx role(m_man);
      role.Initialize(roleId);
      if (role.GetRoleID() != roleId) continue;
      CString item = role.GetName();
      MArticleEx contact;
      if (role.GetContact(contact)) {
        auto sms = std::find(work.begin(), work.end(), -contact.GetID());
        if (sms != work.end()) {
          // Erasing an entry before i shifts the rest down, so i has to follow. With {-40, 12} and
          // 40 as the contact of role 12, i is 1 when 12 is taken out; -40 at position 0 is below
          // that, i becomes 0, and both are written as one item with "(+SMS)".
          if (static_cast<size_t>(sms - work.begin()) < i) --i;
          work.erase(sms);
          item += SmsRoleSuffix();
        }
      }
      items.push_back(item);
    }
    // No positive id is left at this point. What remains are SMS contacts that no listed member
    // claimed; a contact that cannot be read is left out.
    for (long id : work) {
      MArticleEx contact;
      if (ReadArticle(m_man, -id, contact)) items.push_back(contact.GetTitleUser() + SmsSuffix());
    }
  } catch (const mySTL::Error&) {
    // ok tells an error apart from an empty list, as both give an empty text.
    if (ok) *ok = false;
    return CString();
  }
  for (const CString& n : m_numbers) items.push_back(n);
  for (const CString& e : m_emails) items.push_back(e);
  CString text;
  for (const CString& item : items) text += item + u"; ";
  return text;
}

void CVoxRecipientsEdit::LoadFromMessage(MArticleEx& message, long flags) {
  if (!(flags & loadKeepLists)) Clear();
  // A message without an id has no stored recipients to read.
  if (message.GetID() <= 0) return;
  try {
    MModInfoEx info(m_man);
    const long author = message.GetModifyInfo(info) ? info.GetCreator() : 0;
    const long mine = (flags & loadNotMine) ? CurrentRole(m_man) : 0;
    for (MPermissionEnumPtr rows = message.GetPermissions()->GetEnumerator(); rows->MoveNext();) {
      const MPermissionEx& row = *rows->GetCurrent();
      const long role = row.GetRoleID();
      // The author's row is left out in any case, the current role's only with loadNotMine. mine
      // is 0 without that flag, hence the test before the comparison.
      if (role == author || (mine && role == mine)) continue;
      // One of the two bits is enough: permission 16 passes, as 16 & 17 is 16, while permission 2
      // gives 0 and is passed over.
      if (static_cast<long>(row.GetPermission()) & kRecipientMask) AddId(role);
    }
    if (flags & loadRolesOnly) return;
    CMessage facade(&message);
    for (MArticleEnumPtr all = facade.GetSMSRecipients()->GetEnumerator(); all->MoveNext();)
      AddId(-all->GetCurrent()->GetID());
    // The message holds these as one text joined with ";", the form NumbersText and EmailsText
    // produce, so SplitList can take it apart again.
    m_numbers = SplitList(facade.GetHandies());
    m_emails = SplitList(facade.GetEmails());
  } catch (const mySTL::Error&) {
    LogCaughtError("recipients: reading the message's recipients");
  }
}

void CVoxRecipientsEdit::ApplyPermissions(MArticleEx& message, VyxFlowControlType flow) const {
  // Brings the permission rows in line with the positive ids. With ids {12, 15, -40} and rows for
  // 12 and 20, row 12 gets the recipient rights, row 20 is removed, 15 gets a new row and -40 is
  // left to ApplySmsRecipients.
  std::vector<long> work = m_ids;
  MPermissionColPtr rows = message.GetPermissions();
  for (MPermissionEnumPtr all = rows->GetEnumerator(); all->MoveNext();) {
    MPermissionEx& row = *all->GetCurrent();
    auto it = std::find(work.begin(), work.end(), row.GetRoleID());
    if (it == work.end()) {
      rows->Remove(row.GetPermID());
      continue;
    }
    // Taken out so that the second loop creates only missing rows. A second row for the same role
    // would no longer find its id and be removed.
    work.erase(it);
    row.SetPermission(kRecipientRights);
    row.SetFlowControl(flow);
    row.Update();
  }
  for (long id : work) {
    if (id <= 0) continue;
    MPermissionEx row(m_man);
    rows->New(row);
    row.InitRole(id, kRecipientRights, flow);
    row.Update();
  }
}

void CVoxRecipientsEdit::ApplySmsRecipients(MArticleEx& message) const {
  std::vector<long> work = m_ids;
  CMessage facade(&message);
  CMsgSMSRecipsPtr recipients = facade.GetSMSRecipients();
  std::vector<long> gone;
  for (MArticleEnumPtr all = recipients->GetEnumerator(); all->MoveNext();) {
    const long id = all->GetCurrent()->GetID();
    // The message lists contacts by positive article id, the ids here are negated, hence the sign
    // change.
    auto it = std::find(work.begin(), work.end(), -id);
    if (it == work.end())
      gone.push_back(id);
    else
      work.erase(it);
  }
  // Removed only after the walk is over, so the collection does not change under its enumerator.
  for (long id : gone) recipients->Remove(id);
  for (long id : work) {
    MArticleEx contact;
    if (id < 0 && ReadArticle(m_man, -id, contact)) recipients->Add(contact);
  }
  // Set even when the lists are empty, so numbers and addresses stored earlier are overwritten.
  facade.SetHandies(NumbersText());
  facade.SetEmails(EmailsText());
}

// Stops at the first number that fails. Contacts that cannot be read are passed over, and an
// exception gives false without a message.
bool CVoxRecipientsEdit::CheckSmsNumbers(bool show) const {
  try {
    for (long id : m_ids) {
      if (id >= 0) continue;
      MArticleEx contact;
      if (!ReadArticle(m_man, -id, contact)) continue;
      CString number = contact.GetValue(propHandy);
      const CString stored = number;
      if (!ValidatePhone(number, nullptr, false)) {
        if (show) ShowInfo(kInfoBadContactNumber, stored.GetString(), contact.GetTitleUser().GetString());
        return false;
      }
    }
    // Taken by value: ValidatePhone may change its argument, and the stored list must stay as
    // typed.
    for (CString number : m_numbers) {
      const CString typed = number;
      if (!ValidatePhone(number, nullptr, true)) {
        if (show) ShowInfo(kInfoBadNumber, typed.GetString());
        return false;
      }
    }
    return true;
  } catch (const mySTL::Error&) {
    return false;
  }
}

// ---------------------------------------------------------------- the choice

void CVoxCandidatesView::FillItems() {
  DeleteAllItems();
  try {
    if (m_roles) {
      // The enumerator may have been advanced by an earlier use, so it is set back before each
      // filling.
      m_roles->Reset();
      CRolesListView::FillItems(*m_roles);
    } else if (m_contacts) {
      m_contacts->Reset();
      while (m_contacts->MoveNext()) {
        const MArticleEx& contact = *m_contacts->GetCurrent();
        // Negated as in the recipient ids, which also keeps contact rows distinct from role rows.
        // A contact found twice is shown once.
        const long data = -contact.GetID();
        if (FindItemByData(data) >= 0) continue;
        const CString text = contact.GetTitleUser() + u" (" + CStringResource(kSmsWord) + u")";
        const int row = WTL::CListViewCtrl::InsertItem(GetItemCount(), text.GetString(), kImageSmsCandidate);
        if (row >= 0) SetItemData(row, static_cast<DWORD_PTR>(static_cast<LONG_PTR>(data)));
      }
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("recipients: filling the list of candidates");
  }
  // Selects the first row, so the dialog can be confirmed at once.
  SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// The enumerators are only borrowed. FindContact and FindRole hold them until the modal dialog has
// closed; each passes one of the two and null for the other.
CVoxSelectDlg::CVoxSelectDlg(const MManagerEx& man, MRoleEnum* roles, MArticleEnum* contacts)
    : CSelectRolesDlg(man, std::make_unique<CVoxCandidatesView>(man, roles, contacts), srtSelection) {}

bool CVoxSelectDlg::Choose(HWND owner, long& id, CString& text) {
  // id and text are written only on success; of a selection, the first entry counts.
  if (DoModal(owner) != IDOK || GetSel().empty()) return false;
  id = GetSel().front().id;
  text = GetSel().front().name;
  return true;
}

// ---------------------------------------------------------------- the ways of one recipient

LRESULT CVoxRecipientKindDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CenterWindow(GetParent());
  ::SendDlgItemMessageW(m_hWnd, kIcon, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_QUESTION)), 0);
  // The message is ticked in advance when it is allowed; e-mail and SMS have to be ticked by the
  // user. OK is enabled only while at least one box is ticked, here and again in OnBox.
  if (m_allowed & kindMessage)
    ::SendDlgItemMessageW(m_hWnd, kMessage, BM_SETCHECK, BST_CHECKED, 0);
  else
    ::EnableWindow(GetDlgItem(kMessage), FALSE);
  ::EnableWindow(GetDlgItem(kEmail), (m_allowed & kindEmail) != 0);
  ::EnableWindow(GetDlgItem(kSms), (m_allowed & kindSms) != 0);
  ::EnableWindow(GetDlgItem(IDOK), Checked() != 0);
  return TRUE;
}

long CVoxRecipientKindDlg::Checked() const {
  long bits = 0;
  if (::IsDlgButtonChecked(m_hWnd, kMessage) == BST_CHECKED) bits |= kindMessage;
  if (::IsDlgButtonChecked(m_hWnd, kSms) == BST_CHECKED) bits |= kindSms;
  if (::IsDlgButtonChecked(m_hWnd, kEmail) == BST_CHECKED) bits |= kindEmail;
  return bits;
}

LRESULT CVoxRecipientKindDlg::OnBox(WORD, WORD, HWND, BOOL&) {
  ::EnableWindow(GetDlgItem(IDOK), Checked() != 0);
  return 0;
}

LRESULT CVoxRecipientKindDlg::OnOK(WORD, WORD, HWND, BOOL&) {
  m_chosen = Checked();
  // With no box ticked the dialog stays open, even if the command arrives while the button is
  // disabled.
  if (m_chosen) EndDialog(IDOK);
  return 0;
}

LRESULT CVoxRecipientKindDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}

// ---------------------------------------------------------------- the recipients dialog

CVoxRecipientsDlg::CVoxRecipientsDlg(MManagerEx& man, CVoxRecipientsEdit& recipients)
    : CRecipientsBaseDlg(man, kDialog), m_edit(recipients) {}

int CVoxRecipientsDlg::GetDefListType() const {
  try {
    return static_cast<int>(m_man.GetPropL(kListTypeProp, 0));
  } catch (const mySTL::Error&) {
    // 0 makes FillList show members and contacts together, so an unreadable setting hides nobody.
    return 0;
  }
}

void CVoxRecipientsDlg::StoreDefListType(int type) const {
  try {
    m_man.PutProp(kListTypeProp, type);
  } catch (const mySTL::Error&) {
    LogCaughtError("recipients: storing the kind of list shown");
  }
}

void CVoxRecipientsDlg::InitListColumns() {
  // Without this style a list view draws images in its first column only, and the icons for e-mail
  // and SMS would not appear.
  for (MListViewCtrl* list : {&m_candidates, &m_recipients})
    list->SetExtendedListViewStyle(LVS_EX_SUBITEMIMAGES, LVS_EX_SUBITEMIMAGES);
  const CString title = CStringResource(kNameTitle);
  auto add = [](MListViewCtrl& list, int index, const CString& text, int width) {
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_LEFT;
    column.cx = width;
    column.pszText = const_cast<LPWSTR>(static_cast<LPCWSTR>(text));
    list.InsertColumn(index, &column);
    // The image columns keep their width; the name takes the rest.
    if (index > 0) list.SetNotFitColumn(index);
  };
  // The name column starts at width 1 and is widened by FitColumns. The candidates have one image
  // column each for e-mail and SMS; the chosen rows have a single one, since each row stands for
  // one way.
  add(m_candidates, 0, title, 1);
  add(m_candidates, 1, CString(), 20);
  add(m_candidates, 2, CString(), 20);
  add(m_recipients, 0, title, 1);
  add(m_recipients, 1, CString(), 20);
  m_candidates.FitColumns();
  m_recipients.FitColumns();
}

void CVoxRecipientsDlg::AddCandidate(long id, const CString& text, int image, const MArticleEx* contact) {
  const bool email = id < 0 && contact && !contact->GetValue(propEMail).IsEmpty();
  const bool sms = contact && !contact->GetValue(propHandy).IsEmpty();
  // A contact without address and mobile number cannot be reached and gets no row. A member gets
  // one in any case, since the message itself reaches the role; the e-mail image is shown for
  // contacts only.
  if (id < 0 && !email && !sms) return;
  const int row = m_candidates.InsertItem(m_candidates.GetItemCount(), text, image);
  if (row < 0) return;
  m_candidates.SetItemData(row, static_cast<DWORD_PTR>(static_cast<LONG_PTR>(id)));
  if (email) m_candidates.SetItemImage(row, 1, kImageEmail);
  if (sms) m_candidates.SetItemImage(row, 2, kImageSms);
}

void CVoxRecipientsDlg::FillList(long type) {
  // 1 lists members only, 2 contacts only, 0 both.
  if (type != 2) {
    const long mine = CurrentRole(&m_man);
    for (MRoleEnumPtr roles = m_man.GetRoles()->GetEnumerator(); roles->MoveNext();) {
      const MRoleEx& role = *roles->GetCurrent();
      // Leaves out the user's own role, roles that are not personal and those hidden from sharing.
      if (role.GetRoleID() == mine || !role.IsPersonal() || role.IsHideSharing()) continue;
      MArticleEx contact;
      const bool hasContact = role.GetContact(contact);
      AddCandidate(role.GetRoleID(), role.GetName(), kImageMember, hasContact ? &contact : nullptr);
    }
  }
  if (type != 1) {
    for (MArticleEnumPtr all = m_man.GetArticles(queryContacts)->GetEnumerator(); all->MoveNext();) {
      const MArticleEx& contact = *all->GetCurrent();
      AddCandidate(-contact.GetID(), contact.GetTitleUser(), kImageContact, &contact);
    }
  }
}

void CVoxRecipientsDlg::FillListSort() {
  // By name, the rows' data and images going with them.
  m_candidates.SortItemsEx(
      [](LPARAM lhs, LPARAM rhs, LPARAM self) -> int {
        // SortItemsEx hands over row numbers, not item data, so the texts can be read from the
        // list, which comes in as the third argument.
        const MListViewCtrl& list = *reinterpret_cast<const MListViewCtrl*>(self);
        return CContact::CompareSortImpl(list.GetItemText(static_cast<int>(lhs), 0),
                                         list.GetItemText(static_cast<int>(rhs), 0));
      },
      reinterpret_cast<LPARAM>(&m_candidates));
}

int CVoxRecipientsDlg::AddChosen(long id, const CString& name, int way) {
  // Packs id and way into one number, so the way must be a single digit. Role 12 with way 2 gives
  // 122, contact -40 with way 2 gives -402. Dividing by 10 rounds towards zero and returns 12 and
  // -40; the last digit of the absolute value returns the way.
  const long data = id > 0 ? id * 10 + way : -(way + std::labs(id) * 10);
  const long found = m_recipients.FindItemByData(data);
  // The same person by the same way is already listed: that row is returned for selecting. Another
  // way makes a row of its own.
  if (found >= 0) return static_cast<int>(found);
  const int row = m_recipients.InsertItem(m_recipients.GetItemCount(), name, id > 0 ? kImageMember : kImageContact);
  if (row < 0) return row;
  m_recipients.SetItemData(row, static_cast<DWORD_PTR>(static_cast<LONG_PTR>(data)));
  if (way == wayEmail) m_recipients.SetItemImage(row, 1, kImageEmail);
  if (way == waySms) m_recipients.SetItemImage(row, 1, kImageSms);
  return row;
}

void CVoxRecipientsDlg::AddRecipient(int row, int way) {
  const long id = static_cast<long>(static_cast<LONG_PTR>(m_candidates.GetItemData(row)));
  CString name;
  MArticleEx holder;
  bool hasHolder = false;
  if (id < 0) {
    hasHolder = ReadArticle(&m_man, -id, holder);
    if (!hasHolder) return;
    name = holder.GetTitleUser();
    // A contact has no role to receive the message, so a plain add becomes e-mail when there is an
    // address, otherwise SMS.
    if (way == wayMessage) way = holder.GetValue(propEMail).IsEmpty() ? waySms : wayEmail;
  } else {
    MRoleEx role(&m_man);
    role.Initialize(id);
    if (role.GetRoleID() != id) return;
    name = role.GetName();
    hasHolder = role.GetContact(holder);
  }
  const bool hasMobile = hasHolder && !holder.GetValue(propHandy).IsEmpty();
  const bool hasEmail = hasHolder && !holder.GetValue(propEMail).IsEmpty();
  auto select = [this](int chosen) {
    if (chosen >= 0) m_recipients.SelectItem(chosen);
  };
  // A negative way leaves the choice open. With exactly one possible kind it is taken without
  // asking: a member without a mobile number gets the message straight away, one with a number
  // brings up the dialog.
  if (way < 0) {
    long allowed = (id > 0 ? long{CVoxRecipientKindDlg::kindMessage} : 0L) |
                   (hasMobile ? long{CVoxRecipientKindDlg::kindSms} : 0L) |
                   (id < 0 && hasEmail ? long{CVoxRecipientKindDlg::kindEmail} : 0L);
    long chosen = allowed;
    if (allowed != CVoxRecipientKindDlg::kindMessage && allowed != CVoxRecipientKindDlg::kindSms &&
        allowed != CVoxRecipientKindDlg::kindEmail) {
      CVoxRecipientKindDlg ask(allowed);
      if (ask.DoModal(::GetActiveWindow()) != IDOK) return;
      chosen = ask.GetChosen();
    }
    // Several kinds may be ticked; each adds its own row, and the last one added ends up selected.
    if (chosen & CVoxRecipientKindDlg::kindMessage) select(AddChosen(id, name, wayMessage));
    if (chosen & CVoxRecipientKindDlg::kindEmail) select(AddChosen(id, name, wayEmail));
    if (chosen & CVoxRecipientKindDlg::kindSms) select(AddChosen(id, name, waySms));
    return;
  }
  if ((way == wayEmail && !hasEmail) || (way == waySms && !hasMobile)) return;
  if (way == wayMessage && id < 0) return;
  select(AddChosen(id, name, way));
}

void CVoxRecipientsDlg::AddImpl(int row, int column) {
  try {
    // The column is used as the way, so the way constants must agree with the columns AddCandidate
    // fills: e-mail in 1, SMS in 2.
    AddRecipient(row, column);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

void CVoxRecipientsDlg::LoadRecipients() {
  try {
    for (long id : m_edit.Ids()) {
      if (id > 0) {
        MRoleEx role(&m_man);
        role.Initialize(id);
        if (role.GetRoleID() == id) AddChosen(id, role.GetName(), wayMessage);
        continue;
      }
      MArticleEx contact;
      if (!ReadArticle(&m_man, -id, contact)) continue;
      // A member's own contact stands for the member.
      long chosenId = id;
      MModInfoEx info(&m_man);
      if (contact.GetModifyInfo(info) && info.GetCreator() > 0) {
        MArticleEx own;
        // The creator alone proves nothing, since members may create contacts for other people
        // too. Only when role 12 has contact 40 as its own does the entry -40 become a row of role
        // 12.
        if (RoleContact(&m_man, info.GetCreator(), own) && own.GetID() == contact.GetID()) chosenId = info.GetCreator();
      }
      AddChosen(chosenId, contact.GetTitleUser(), waySms);
    }
    // Typed addresses and numbers: the contact or member that has them, else the text.
    struct Typed {
      const std::vector<CString>* items;
      long findType;
      int way;
      int image;
      // Marks a row that has nothing but its text; StoreData recognises it by this value.
      long rowData;
    } typed[] = {{&m_edit.Emails(), fndEqualExactly | fndEMail, wayEmail, kImageEmail, kRowAddress},
                 {&m_edit.Numbers(), fndEqualExactly | fndHandy, waySms, kImageSms, kRowNumber}};
    for (const Typed& t : typed) {
      for (const CString& item : *t.items) {
        MArticleEnumPtr found = m_man.GetArticles(queryContacts | queryMembers)->Find(item, t.findType);
        // The first hit is taken when several have the same address or number. StoreData later
        // saves a matched number as the contact's negative id, no longer as a typed number.
        if (found->MoveNext()) {
          const MArticleEx& holder = *found->GetCurrent();
          long chosenId = -holder.GetID();
          // A member article leads to its role through its creator; any other article stays a
          // contact with a negated id.
          if (holder.GetType() == artMember) {
            MArticleEx member(holder);
            MModInfoEx info(&m_man);
            if (member.GetModifyInfo(info) && info.GetCreator() > 0) chosenId = info.GetCreator();
          }
          AddChosen(chosenId, holder.GetTitleUser(), t.way);
          continue;
        }
        const int row = m_recipients.InsertItem(m_recipients.GetItemCount(), item, t.image);
        if (row >= 0) m_recipients.SetItemData(row, static_cast<DWORD_PTR>(t.rowData));
      }
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("recipients: filling the chosen recipients");
  }
}

// Rebuilds the caller's lists from the rows, so it has to run after LoadRecipients has shown them;
// otherwise the Clear would lose them.
void CVoxRecipientsDlg::StoreData() {
  m_edit.Clear();
  CFirstCaughtError failed;
  const int n = m_recipients.GetItemCount();
  for (int row = 0; row < n; ++row) {
    const long data = static_cast<long>(static_cast<LONG_PTR>(m_recipients.GetItemData(row)));
    // The two marks are tested before the unpacking below, as they are not made of an id and a
    // way.
    if (data == kRowAddress) {
      AddOnce(m_edit.Emails(), m_recipients.GetItemText(row, 0));
      continue;
    }
    if (data == kRowNumber) {
      AddOnce(m_edit.Numbers(), m_recipients.GetItemText(row, 0));
      continue;
    }
    try {
      const long id = data / 10;
      const int way = static_cast<int>(std::labs(data) % 10);
      if (id > 0 && way == wayMessage) {
        AddOnce(m_edit.Ids(), id);
        continue;
      }
      MArticleEx holder;
      // SMS and e-mail need the contact behind the row: read directly for a contact, through the
      // role for a member. A row without one is passed over.
      const bool hasHolder = id <= 0 ? ReadArticle(&m_man, -id, holder) : RoleContact(&m_man, id, holder);
      if (!hasHolder) continue;
      // Reverses the change made in LoadRecipients: the SMS row of role 12 goes back to -40, the
      // negated id of its contact.
      if (way == waySms) AddOnce(m_edit.Ids(), -holder.GetID());
      if (way == wayEmail) {
        const CString address = holder.GetValue(propEMail);
        if (!address.IsEmpty()) AddOnce(m_edit.Emails(), address);
      }
    } catch (const mySTL::Error&) {
      // The row is passed over; the user learns once that chosen recipients are left out.
      failed.Show();
    }
  }
}

CString CVoxRecipientsDlg::CandidateTip(int row, int column) const {
  if (row < 0 || row >= m_candidates.GetItemCount() || column < 0 || column > 2) return CString();
  // An image column without an image offers no such way, so it gets no tip.
  if (column > 0 && m_candidates.GetSubItemImage(row, column) < 0) return CString();
  const long id = static_cast<long>(static_cast<LONG_PTR>(m_candidates.GetItemData(row)));
  CString text;
  try {
    if (id < 0) {
      MArticleEx contact;
      if (!ReadArticle(&m_man, -id, contact)) return CString();
      text = contact.GetTitleUser();
      const CString plain = CStringTrim(contact.GetTextTransformed(tetPlainText));
      if (!plain.IsEmpty()) text += u"\n" + plain;
    } else {
      MRoleEx role(&m_man);
      role.Initialize(id);
      text = role.GetDescription();
    }
  } catch (const mySTL::Error&) {
    return CString();
  }
  const int word = column == 1 ? kEmailWord : column == 2 ? kSmsWord : 0;
  // Over an image column, a line naming the way goes above the description; over the name the
  // description stands alone.
  if (word) text = CStringResource(word) + u" - " + CStringResource(kReachedBy) + u"\n" + text;
  return text;
}

LRESULT CVoxRecipientsDlg::OnInfoTip(int, LPNMHDR hdr, BOOL&) {
  auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(hdr);
  if (!tip->pszText || tip->cchTextMax <= 0) return 0;
  const CString text = CandidateTip(tip->iItem, tip->iSubItem);
  // Cuts the text to the control's buffer and leaves room for the terminating zero: with
  // cchTextMax 260, a text of 300 characters keeps 259.
  const int n = std::min(text.GetLength(), tip->cchTextMax - 1);
  for (int i = 0; i < n; ++i) tip->pszText[i] = text.GetString()[i];
  tip->pszText[n] = 0;
  // A tooltip breaks lines, at "\n" as well, only once a maximum width is set.
  if (auto tips = reinterpret_cast<HWND>(m_candidates.SendMessage(LVM_GETTOOLTIPS))) ::SendMessageW(tips, TTM_SETMAXTIPWIDTH, 0, kTipWidth);
  return 0;
}
