#include "client/VoxWnd.h"

#include <algorithm>

#include "client/ArtSendEmail.h"
#include "client/ShareCmd.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/Validators.h"
#include "kelmirshare/controls/html/HtmlEdit.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Message.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Permission.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/DefItemEvents.h"
#include "kelmirshare/services/QuandelClient.h"
#include "kelmirshare/services/ShareTool.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"

using namespace QelDataMan;

namespace {

constexpr int kSmsWord = 2090;
constexpr int kInfoUnknownName = 1042;
constexpr int kInfoBadNumber = 1553;
constexpr long kMobileProp = 9;
constexpr long kSmsSenderProp = 67;
constexpr long kLastSenderSetting = 58;
constexpr int kProgramName = 128;
// Read and reference: what a recipient role may do with the message.
constexpr VyxPermissionType kRecipientRights = static_cast<VyxPermissionType>(17);
// A message counts as sent (synchronised) once its sync date is after 1970-01-02.
constexpr double kSyncedAfter = 25570.0;

bool EndsWithNoCase(const CString& text, const CString& end) {
  return text.GetLength() >= end.GetLength() && text.Right(end.GetLength()).CompareNoCase(end) == 0;
}

long CurrentRole(MManagerEx* man) {
  MThemeExPtr theme = man ? man->GetCurrentTheme() : MThemeExPtr();
  return theme.get() ? theme->GetCurrentRoleID() : 0;
}

}  // namespace

// ---------------------------------------------------------------- the recipients

CString CVoxRecipients::SmsRoleSuffix() { return u"(+" + CStringResource(kSmsWord) + u")"; }
CString CVoxRecipients::SmsSuffix() { return u"(" + CStringResource(kSmsWord) + u")"; }

void CVoxRecipients::Clear() {
  m_ids.clear();
  m_numbers.clear();
  m_emails.clear();
}

void CVoxRecipients::SetIds(const std::vector<long>& ids) {
  Clear();
  for (long id : ids) AddId(id);
}

void CVoxRecipients::AddId(long id) {
  if (id != 0 && std::find(m_ids.begin(), m_ids.end(), id) == m_ids.end()) m_ids.push_back(id);
}

bool CVoxRecipients::HasSmsRecipients() const {
  return !m_numbers.empty() || std::any_of(m_ids.begin(), m_ids.end(), [](long id) { return id < 0; });
}

CString CVoxRecipients::EmailsText() const {
  CString text;
  for (const CString& e : m_emails) text += (text.IsEmpty() ? u"" : u";") + e;
  return text;
}

int CVoxRecipients::ResolveName(CString name) {
  bool role = true, sms = false;
  if (EndsWithNoCase(name, SmsRoleSuffix()) || EndsWithNoCase(name, u"+!")) {
    name = name.Left(name.GetLength() - (EndsWithNoCase(name, u"+!") ? 2 : SmsRoleSuffix().GetLength()));
    sms = true;
  } else if (EndsWithNoCase(name, SmsSuffix()) || EndsWithNoCase(name, u"!")) {
    name = name.Left(name.GetLength() - (EndsWithNoCase(name, u"!") ? 1 : SmsSuffix().GetLength()));
    sms = true;
    role = false;
  }
  name.Trim();
  if (name.IsEmpty()) return 0;
  if (role) {
    for (MRoleEnumPtr all = m_man->GetRoles()->GetEnumerator(); all->MoveNext();) {
      MRoleEx& r = *all->GetCurrent();
      if (r.GetName().CompareNoCase(name) != 0) continue;
      AddId(r.GetRoleID());
      if (sms)
        if (MArticleExPtr contact = r.GetContact(); contact.get()) AddId(-contact->GetID());
      return 1;
    }
    if (!sms) return 0;
  }
  // A contact by name, for an SMS to its mobile number.
  for (MArticleEnumPtr all = m_man->GetArticles(queryContacts)->GetEnumerator(); all->MoveNext();) {
    if (all->GetCurrent()->GetTitleUser().CompareNoCase(name) != 0) continue;
    AddId(-all->GetCurrent()->GetID());
    return 1;
  }
  return 0;
}

bool CVoxRecipients::Parse(const CString& text, bool show, CString* rewritten) {
  Clear();
  bool accepted = true;
  try {
    CString rest = text;
    rest.Replace(u',', u';');
    int start = 0;
    while (start <= rest.GetLength()) {
      int end = rest.Find(u';', start);
      if (end < 0) end = rest.GetLength();
      CString token = CStringTrim(rest.Mid(start, end - start));
      start = end + 1;
      if (token.IsEmpty()) continue;
      CString number = token;
      if (ValidatePhone(number, nullptr, false)) {
        if (std::find(m_numbers.begin(), m_numbers.end(), number) == m_numbers.end()) m_numbers.push_back(number);
        continue;
      }
      if (IsNotStandartPhone(token)) {
        if (show) ShowInfo(kInfoBadNumber, token.GetString());
        accepted = false;
        continue;
      }
      // A name wins over an address that is also a name.
      if (ResolveName(token) == 1) continue;
      CString address = token;
      if (ValidateEmail(address, false)) {
        if (std::find(m_emails.begin(), m_emails.end(), address) == m_emails.end()) m_emails.push_back(address);
        continue;
      }
      if (show) ShowInfo(kInfoUnknownName, token.GetString());
      accepted = false;
    }
  } catch (const mySTL::Error&) {
    return false;
  }
  if (rewritten) *rewritten = WriteText();
  return accepted;
}

CString CVoxRecipients::WriteText() const {
  CString text;
  auto add = [&text](const CString& item) { text += item + u"; "; };
  try {
    for (long id : m_ids) {
      if (id > 0) {
        MRoleEx role(m_man);
        role.Initialize(id);
        if (role.GetRoleID() != id) continue;
        // A role whose contact also gets an SMS is named once, with the role's suffix.
        MArticleExPtr contact = role.GetContact();
        const bool sms = contact.get() && std::find(m_ids.begin(), m_ids.end(), -contact->GetID()) != m_ids.end();
        add(role.GetName() + (sms ? u" " + SmsRoleSuffix() : CString()));
        continue;
      }
      MArticleEx contact;
      if (!m_man->GetArticles(-1)->Read(-id, contact)) continue;
      bool ofRole = false;
      for (long other : m_ids) {
        if (other <= 0) continue;
        MRoleEx role(m_man);
        role.Initialize(other);
        MArticleExPtr own = role.GetContact();
        ofRole = ofRole || (own.get() && own->GetID() == -id);
      }
      if (!ofRole) add(contact.GetTitleUser() + u" " + SmsSuffix());
    }
  } catch (const mySTL::Error&) {
  }
  for (const CString& n : m_numbers) add(n);
  for (const CString& e : m_emails) add(e);
  return text;
}

void CVoxRecipients::LoadFromMessage(MArticleEx& message, long leaveOut) {
  Clear();
  try {
    for (MPermissionEnumPtr rows = message.GetPermissions()->GetEnumerator(); rows->MoveNext();) {
      const MPermissionEx& row = *rows->GetCurrent();
      if (row.GetPermission() == kRecipientRights && row.GetRoleID() != leaveOut) AddId(row.GetRoleID());
    }
    CMessage facade(&message);
    for (MArticleEnumPtr all = facade.GetSMSRecipients()->GetEnumerator(); all->MoveNext();)
      AddId(-all->GetCurrent()->GetID());
    CString numbers = facade.GetHandies(), emails = facade.GetEmails();
    for (CString* list : {&numbers, &emails}) {
      int start = 0;
      while (start <= list->GetLength()) {
        int end = list->Find(u';', start);
        if (end < 0) end = list->GetLength();
        const CString item = CStringTrim(list->Mid(start, end - start));
        start = end + 1;
        if (!item.IsEmpty()) (list == &numbers ? m_numbers : m_emails).push_back(item);
      }
    }
  } catch (const mySTL::Error&) {
  }
}

void CVoxRecipients::ApplyPermissions(MArticleEx& message) const {
  for (long id : m_ids)
    if (id > 0) message.GrantPermission(id, kRecipientRights);
}

void CVoxRecipients::ApplySmsRecipients(MArticleEx& message) const {
  CMessage facade(&message);
  CMsgSMSRecipsPtr recipients = facade.GetSMSRecipients();
  for (long id : m_ids) {
    if (id >= 0) continue;
    MArticleEx contact;
    if (m_man->GetArticles(-1)->Read(-id, contact) && !contact.GetValue(kMobileProp).IsEmpty()) recipients->Add(contact);
  }
  CString numbers;
  for (const CString& n : m_numbers) numbers += (numbers.IsEmpty() ? u"" : u";") + n;
  facade.SetHandies(numbers);
  facade.SetEmails(EmailsText());
}

// ---------------------------------------------------------------- the window

CVoxWnd::CVoxWnd(long articleId, MManagerEx* man) : CFloatArticleWnd(3, articleId, man, kDialog), m_recipients(man) {}

HWND CVoxWnd::GetRecipientsEdit() const { return Pane().m_hWnd ? Pane().GetDlgItem(kRecipients) : nullptr; }

bool CVoxWnd::ReadOnlyRule(MArticleEx& article) {
  // An unsent message stays editable whatever the rights; a synchronised one is sent.
  if (article.GetID() <= 0) return false;
  MModInfoEx info(m_man);
  return article.GetModifyInfo(info) && info.GetDateSync() > kSyncedAfter;
}

void CVoxWnd::LoadArticle() {
  CFloatArticleWnd::LoadArticle();
  if (MArticleEx* article = Article(); article && m_storedId > 0) m_recipients.LoadFromMessage(*article, 0);
  ShowRecipients();
  // The recipients dialog is not offered: recipients are typed (and completed by name).
  ::EnableWindow(Pane().GetDlgItem(kRecipientsButton), FALSE);
  ::EnableWindow(GetRecipientsEdit(), !m_readOnly);
  ::EnableWindow(Pane().GetDlgItem(kSend), !m_readOnly);
  FillSenders();
  if (MArticleEx* article = Article(); article && m_storedId > 0) {
    const CString sender = article->GetValue(kSmsSenderProp);
    if (!sender.IsEmpty()) ::SetDlgItemTextW(Pane().m_hWnd, kSender, sender.GetString());
  }
  ::EnableWindow(Pane().GetDlgItem(kSender), !m_readOnly);
  UpdateButtons();
  UpdateSmsControls();
  m_modified = false;
  Retitle();
}

void CVoxWnd::FillSenders() {
  HWND combo = Pane().GetDlgItem(kSender);
  if (!combo) return;
  ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  std::vector<CString> items{CStringResource(kProgramName)};
  try {
    MThemeExPtr theme = m_man ? m_man->GetCurrentTheme() : MThemeExPtr();
    if (theme.get()) {
      if (MRoleExPtr role = theme->GetCurrentRole(); role.get())
        if (MArticleExPtr contact = role->GetContact(); contact.get()) items.push_back(contact->GetValue(kMobileProp));
      items.push_back(theme->GetSetting(kLastSenderSetting));
    }
  } catch (const mySTL::Error&) {
  }
  int last = 0;
  for (const CString& item : items)
    if (!item.IsEmpty())
      last = static_cast<int>(::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.GetString())));
  ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(last), 0);
}

int CVoxWnd::GetPlainTextLength() {
  CString text = Pane().Editor().GetPlainText();
  text.Replace(u"\r\n", u" ");
  text.Replace(u'\n', u' ');
  return CStringTrim(text).GetLength();
}

void CVoxWnd::UpdateSmsControls() {
  const bool sms = m_recipients.HasSmsRecipients();
  for (int id : {static_cast<int>(kSender), static_cast<int>(kSenderLabel), static_cast<int>(kSmsCounter)})
    ::ShowWindow(Pane().GetDlgItem(id), sms ? SW_SHOW : SW_HIDE);
  CString left;
  left.Format(u"%d", kSmsLength - GetPlainTextLength());
  ::SetDlgItemTextW(Pane().m_hWnd, kSmsCounter, left.GetString());
}

LRESULT CVoxWnd::OnTextChangedVox(UINT, WPARAM, LPARAM, BOOL& handled) {
  UpdateSmsControls();
  handled = FALSE;
  return 0;
}

bool CVoxWnd::CheckSender(CString& sender) {
  CString number = sender;
  if (ValidatePhone(number, nullptr, false)) {
    sender = number;
    return true;
  }
  sender.Trim();
  if (sender.IsEmpty()) return true;
  const char16_t first = sender[0];
  return sender.GetLength() <= 8 && sender.Find(u' ') < 0 && first != u'+' && !(first >= u'0' && first <= u'9');
}

void CVoxWnd::FocusEditor() {
  if (m_closing || m_validating) return;
  HWND edit = GetRecipientsEdit();
  if (edit && (m_recipients.HasNoRecipients() || m_readOnly))
    ::SetFocus(edit);
  else
    CFloatArticleWnd::FocusEditor();
}

void CVoxWnd::ShowRecipients() {
  if (HWND edit = GetRecipientsEdit()) {
    m_settingTitle = true;
    ::SetWindowTextW(edit, m_recipients.WriteText().GetString());
    m_settingTitle = false;
  }
}

void CVoxWnd::SetRecipientIds(const std::vector<long>& ids) {
  m_recipients.SetIds(ids);
  ShowRecipients();
}

void CVoxWnd::SetupReply(MArticleEx& source, bool all) {
  try {
    const long user = CurrentRole(m_man);
    MModInfoEx info(m_man);
    const long author = source.GetModifyInfo(info) ? info.GetCreator() : 0;
    if (author == user) {
      // One's own message: the same people again, without the author.
      m_recipients.LoadFromMessage(source, author);
      std::vector<long> roles;
      for (long id : m_recipients.Ids())
        if (id > 0) roles.push_back(id);
      m_recipients.SetIds(roles);
    } else {
      std::vector<long> ids{author};
      if (all) {
        CVoxRecipients others(m_man);
        others.LoadFromMessage(source, author);
        for (long id : others.Ids())
          if (id > 0 && id != user) ids.push_back(id);
      }
      m_recipients.SetIds(ids);
      m_answered = std::make_unique<MArticleEx>(source);
    }
    ShowRecipients();
    // The answer keeps the source's expiry.
    const double expiry = source.GetExpiry();
    MModInfoEx updated(m_man);
    if (expiry > 1e-8 && source.GetModifyInfo(updated)) {
      const long days = static_cast<long>(expiry - updated.GetDateUpdate() + 1e-8) + 1;
      if (days > 0) SetExpiryDays(days);
    }
    Retitle();
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

void CVoxWnd::SetupForward(MArticleEx& source) {
  try {
    std::vector<long> related;
    const MArticleCol col(m_man, source.GetRelations(queryAll).get());
    for (MArticleEnumPtr all = col.GetEnumerator(); all->MoveNext();) related.push_back(all->GetCurrent()->GetID());
    AddRelatedArticles(related);
    m_settingTitle = true;
    SetTitleText(source.GetTitleUser());
    m_settingTitle = false;
    Pane().Editor().ShowText(source.GetText(), CHtmlEdit::showStream);
    m_followText = false;
    m_modified = true;
    Retitle();
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

LRESULT CVoxWnd::OnRecipientsLeft(WORD, WORD, HWND, BOOL&) {
  if (m_closing || m_validating || m_readOnly) return 0;
  m_validating = true;
  CString rewritten;
  CString typed(kel::dialogs::ControlText(Pane().m_hWnd, kRecipients));
  m_recipients.Parse(typed, false, &rewritten);
  m_validating = false;
  UpdateSmsControls();
  return 0;
}

void CVoxWnd::UpdateButtons() {
  const bool stored = m_storedId > 0;
  long author = 0;
  if (MArticleEx* article = Article(); article && stored) {
    MModInfoEx info(m_man);
    if (article->GetModifyInfo(info)) author = info.GetCreator();
  }
  const struct {
    int id;
    bool shown;
  } buttons[] = {{kSend, !m_readOnly},
                 {kSaveClose, !m_readOnly},
                 {kReply, stored && m_readOnly},
                 {kForward, stored && m_readOnly},
                 // Reply to all only to another's message: one's own is answered by Reply.
                 {kReplyAll, stored && m_readOnly && author != CurrentRole(m_man)}};
  for (const auto& b : buttons) {
    HWND button = Pane().GetDlgItem(b.id);
    ::ShowWindow(button, b.shown ? SW_SHOW : SW_HIDE);
    ::EnableWindow(button, b.shown);
  }
}

LRESULT CVoxWnd::OnAnswer(WORD, WORD id, HWND, BOOL&) {
  MArticleEx* message = Article();
  if (!message || m_storedId <= 0) return 0;
  if (id == kForward)
    VoxDefEvent::VoxOnForward(*message);
  else
    VoxDefEvent::VoxOnReplyAgain(*message, id == kReplyAll);
  return 0;
}

LRESULT CVoxWnd::OnSend(WORD, WORD, HWND, BOOL&) {
  if (!m_readOnly && Validate(kSend) && Save(kSend)) PostMessage(WM_CLOSE, 1, 0);
  return 0;
}

bool CVoxWnd::Validate(UINT command) {
  m_validating = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{m_validating};
  CString rewritten;
  if (!m_recipients.Parse(kel::dialogs::ControlText(Pane().m_hWnd, kRecipients), true, &rewritten)) {
    ::SetFocus(GetRecipientsEdit());
    return false;
  }
  ShowRecipients();
  if (m_recipients.HasNoRecipients()) {
    ShowInfo(m_hWnd, kInfoNoRecipient);
    ::SetFocus(GetRecipientsEdit());
    return false;
  }
  std::vector<long> roles;
  for (long id : m_recipients.Ids())
    if (id > 0) roles.push_back(id);
  if (!roles.empty()) {
    CShareCmd share(*m_man);
    if (std::unique_ptr<MArticleEx> denied = share.FindFirstDenied(roles, Pane().Relations().GetArticles())) {
      ShowInfo(m_hWnd, kInfoDenied, denied->GetTitleUser().GetString());
      return false;
    }
  }
  if (m_recipients.HasSmsRecipients()) {
    CString sender = kel::dialogs::ControlText(Pane().m_hWnd, kSender);
    if (!CheckSender(sender)) {
      ShowInfo(m_hWnd, kInfoBadSender);
      ::SetFocus(Pane().GetDlgItem(kSender));
      return false;
    }
    ::SetDlgItemTextW(Pane().m_hWnd, kSender, sender.GetString());
    if (GetPlainTextLength() > kSmsLength &&
        ShowQuestionBtnType(m_hWnd, MB_YESNO | MB_ICONQUESTION, kQuestionLongSms, static_cast<int>(kSmsLength)) != IDYES)
      return false;
  }
  return CFloatArticleWnd::Validate(command);
}

bool CVoxWnd::Save(UINT command) {
  const bool isNew = m_storedId <= 0;
  const bool sent = command == kSend;
  if (!CFloatArticleWnd::Save(command)) return false;
  MArticleEx* message = Article();
  if (!message) return false;
  try {
    message->SetSharedStateUser(sent ? shrPublished : shrOnHold);
    if (m_recipients.HasSmsRecipients()) {
      HWND combo = Pane().GetDlgItem(kSender);
      CString sender = kel::dialogs::ControlText(Pane().m_hWnd, kSender);
      sender.Remove(u' ');
      message->PutValue(kSmsSenderProp, sender);
      // The last typed sender is offered again; one picked from the list is not kept.
      const bool picked = ::SendMessageW(combo, CB_GETCURSEL, 0, 0) >= 0 &&
                          ::SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(kel::dialogs::ControlText(Pane().m_hWnd, kSender).GetString())) >= 0;
      if (MThemeExPtr theme = m_man->GetCurrentTheme(); theme.get())
        theme->SetSetting(kLastSenderSetting, picked ? CString() : sender);
    }
    m_recipients.ApplyPermissions(*message);
    ShareTool::InitSharedArt(*message);
    message->Update();
    m_recipients.ApplySmsRecipients(*message);
    CMessage(message).Update();
    if (!m_recipients.HasOnlyEmails()) CShareCmd(*m_man).CopyLinksPerm(*message, true, sent);
    if (m_answered) {
      CMessage(message).SetParentID(m_answered->GetID());
      SendRefreshHint(MRefreshHint::Changed, m_answered->GetID(), entArticle, m_hWnd);
    }
    SendRefreshHint(isNew ? MRefreshHint::Created : MRefreshHint::Changed, m_storedId, entArticle, m_hWnd);
    if (sent) {
      try {
        Quandel::AGSyncArticle(message->MArticleBinderData::GetTheme(), m_storedId, true);
      } catch (const mySTL::Error&) {
        // The message goes with the theme's next synchronisation.
      }
      if (!m_recipients.Emails().empty()) SendArticleByEmail(*m_man, m_storedId, m_recipients.EmailsText());
    }
    return true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

bool CVoxWnd::PreTranslateMessage(MSG* msg) {
  if (IsOwnMessage(msg) && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) && msg->wParam == 'S' &&
      (KeyState::IsCntrOnly() || KeyState::IsMenu())) {
    // Ctrl+S and Alt+S send (they do not store the message unsent).
    PostMessage(WM_COMMAND, MAKEWPARAM(kSend, BN_CLICKED), 0);
    return true;
  }
  return CFloatArticleWnd::PreTranslateMessage(msg);
}
