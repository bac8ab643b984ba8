/*
 * Drives the window in which an internal message is written, answered and sent. The recipients
 * field and the lists in m_recipients mirror each other: text is parsed into the lists when the
 * field is left, before the dialog opens and on every check, and is then written back from the
 * result. Sending runs Validate, then Save, then a posted close, and Save relies on the lists that
 * Validate has just refreshed. m_validating keeps the focus and field handlers out while another
 * step parses, and m_readOnly closes the editing paths for a message already sent.
 */
#include "client/VoxWnd.h"

#include <algorithm>

#include "client/ArtSendEmail.h"
#include "client/ClientLog.h"
#include "client/ShareCmd.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/Validators.h"
#include "kelmirshare/controls/html/HtmlEdit.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Document.h"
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

constexpr long kMobileProp = 9;
constexpr long kSmsSenderProp = 67;
// Theme setting with the sender last typed by hand; Save writes it and FillSenders offers it.
constexpr long kLastSenderSetting = 58;
// String resource offered as the first sender, so the list has an entry even without a theme or
// mobile number.
constexpr int kProgramName = 128;
// A message counts as sent (synchronised) once its sync date is after 1970-01-02.
constexpr double kSyncedAfter = 25570.0;

}  // namespace

// ---------------------------------------------------------------- the window

CVoxWnd::CVoxWnd(long articleId, MManagerEx* man) : CFloatArticleWnd(3, articleId, man, kDialog), m_recipients(man) {}

// The edit control's window procedure points into m_completion while subclassed, so it is restored
// before that member dies; TRUE forces this even if another subclass was put on top.
CVoxWnd::~CVoxWnd() {
  if (m_completion.m_hWnd) m_completion.UnsubclassWindow(TRUE);
}

// The base call comes first because it creates the pane that holds the field. Without the field,
// or if subclassing fails, the window works on without completion.
void CVoxWnd::CreateContent() {
  CFloatArticleWnd::CreateContent();
  HWND edit = GetRecipientsEdit();
  if (!edit || !m_completion.SubclassWindow(edit)) return;
  try {
    const long mine = CurrentRole(m_man);
    for (MRoleEnumPtr roles = m_man->GetRoles()->GetEnumerator(); roles->MoveNext();) {
      const MRoleEx& role = *roles->GetCurrent();
      // Left out are the user, roles that are not personal and members hidden from sharing; the
      // mobile number of such a member's contact can still come in through the contacts loop
      // below.
      if (role.GetRoleID() == mine || !role.IsPersonal() || role.IsHideSharing()) continue;
      m_completion.AddVariant(role.GetName());
      if (MArticleExPtr card = role.GetContact(); card.get()) m_completion.AddVariant(card->GetValue(kMobileProp));
    }
    for (MArticleEnumPtr all = m_man->GetArticles(queryContacts)->GetEnumerator(); all->MoveNext();)
      m_completion.AddVariant(all->GetCurrent()->GetValue(kMobileProp));
  } catch (const mySTL::Error&) {
    // The field completes what was gathered.
    LogCaughtError("message window: gathering the names it completes");
  }
}

HWND CVoxWnd::GetRecipientsEdit() const { return Pane().m_hWnd ? Pane().GetDlgItem(kRecipients) : nullptr; }

// Read-only means sent: a new article (id 0 or below) and one whose modification info cannot be
// read both stay editable. A sync date of 25569.0 or exactly 25570.0 still counts as unsent,
// 25570.5 as sent.
bool CVoxWnd::ReadOnlyRule(MArticleEx& article) {
  // An unsent message stays editable whatever the rights; a synchronised one is sent.
  if (article.GetID() <= 0) return false;
  MModInfoEx info(m_man);
  return article.GetModifyInfo(info) && info.GetDateSync() > kSyncedAfter;
}

// The order matters: the lists are loaded before they are shown, and the senders are filled before
// the stored one is put in, since filling resets the combo box. A new message skips the loading
// and shows what the lists already hold.
void CVoxWnd::LoadArticle() {
  CFloatArticleWnd::LoadArticle();
  if (MArticleEx* article = Article(); article && m_storedId > 0) m_recipients.LoadFromMessage(*article, 0);
  ShowRecipients();
  ::EnableWindow(Pane().GetDlgItem(kRecipientsButton), !m_readOnly);
  ::EnableWindow(GetRecipientsEdit(), !m_readOnly);
  FillSenders();
  if (MArticleEx* article = Article(); article && m_storedId > 0) {
    const CString sender = article->GetValue(kSmsSenderProp);
    if (!sender.IsEmpty()) ::SetDlgItemTextW(Pane().m_hWnd, kSender, sender.GetString());
  }
  ::EnableWindow(Pane().GetDlgItem(kSender), !m_readOnly);
  UpdateSmsControls();
  // Cleared only after the fields are filled, so that loading does not count as an edit.
  m_modified = false;
  Retitle();
  // The pane gave the keyboard to its first control, the recipients button.
  FocusEditor();
}

// Offers the program name, the user's own mobile number and the last typed sender, in that order,
// and selects the last one that is not empty. With an own number but no typed sender, the own
// number is selected. An error while reading keeps the entries gathered so far.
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
    LogCaughtError("message window: listing the senders");
  }
  int last = 0;
  for (const CString& item : items)
    if (!item.IsEmpty())
      last = static_cast<int>(::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.GetString())));
  ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(last), 0);
}

// Length of the text as an SMS would carry it: a line break counts as one character and blanks at
// both ends as none. The pair is replaced before the single "\n", so "ab\r\ncd" gives 5; the other
// order would leave the "\r" and give 6.
int CVoxWnd::GetPlainTextLength() {
  CString text = Pane().Editor().GetPlainText();
  text.Replace(u"\r\n", u" ");
  text.Replace(u'\n', u' ');
  return CStringTrim(text).GetLength();
}

// Depends on the lists, not on the field's text, so it has to run after each parse or change of
// recipients. The counter goes below zero for a text that is too long; Validate asks about that
// when an SMS is due.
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
  // Lets the message go on to the other handlers, which also have to learn of the changed text.
  handled = FALSE;
  return 0;
}

// Accepts a phone number, an empty sender or a short name, and changes the caller's string to the
// form to use. The number is tried on a copy, so a failed try leaves the text as typed. A name has
// at most 8 characters, no blank and no leading "+" or digit: "Office" passes, "My shop" does not.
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

// Without recipients the keyboard goes to their field, otherwise to the text. Nothing moves while
// the window closes or validates, as those steps control the focus themselves.
void CVoxWnd::FocusEditor() {
  if (m_closing || m_validating) return;
  HWND edit = GetRecipientsEdit();
  if (edit && (m_recipients.HasNoRecipients() || m_readOnly))
    ::SetFocus(edit);
  else
    CFloatArticleWnd::FocusEditor();
}

// When the lists cannot be turned into text, the field keeps what it shows instead of being
// emptied.
void CVoxWnd::ShowRecipients() {
  bool ok = true;
  const CString text = m_recipients.WriteText(&ok);
  if (HWND edit = GetRecipientsEdit(); edit && ok) ShowRecipientsText(text);
}

void CVoxWnd::ShowRecipientsText(const CString& text) {
  HWND edit = GetRecipientsEdit();
  // Setting an equal text would still put the caret back to the start and raise a change
  // notification.
  if (!edit || kel::dialogs::ControlText(Pane().m_hWnd, kRecipients) == text) return;
  // The edit control sends its change notification before SetWindowTextW returns, so the flag
  // needs to be up only for that call.
  m_settingTitle = true;
  ::SetWindowTextW(edit, text.GetString());
  m_settingTitle = false;
}

void CVoxWnd::SetSmsNumber(const CString& number) {
  m_recipients.SetSmsNumber(number);
  ShowRecipients();
  UpdateSmsControls();
  FocusEditor();
}

void CVoxWnd::SetRecipientIds(const std::vector<long>& ids) {
  m_recipients.SetIds(ids);
  ShowRecipients();
}

// Takes ownership of an article that is not stored until Save calls StoreCarried; if the window
// closes without saving, it is dropped with the window.
void CVoxWnd::CarryNewArticle(std::unique_ptr<MArticleEx> article) { m_carried = std::move(article); }

// Stores the carried article and relates it to the message. Once it has an id, a later Save
// returns at the first line, so it is not related twice.
void CVoxWnd::StoreCarried(MArticleEx& message) {
  if (!m_carried || m_carried->GetID() > 0) return;
  // A carried article with a blank title takes the message's title, which must therefore be set by
  // now.
  if (CStringTrim(m_carried->GetTitleUser()).IsEmpty()) m_carried->SetTitleUser(message.GetTitleUser());
  // The relation and the refresh hint below need the id that storing gives.
  m_carried->Update();
  CQueryPtr relations = message.GetRelations(queryAll);
  MArticleCol(m_man, relations.get()).Add(*m_carried, MArticleCol::addRelationOnly);
  SendRefreshHint(MRefreshHint::Created, m_carried->GetID(), entArticle, m_hWnd);
}

void CVoxWnd::SetupReply(MArticleEx& source, bool all) {
  try {
    const long user = CurrentRole(m_man);
    MModInfoEx info(m_man);
    const long author = source.GetModifyInfo(info) ? info.GetCreator() : 0;
    if (author == user) {
      // One's own message: the same members again (the author is left out).
      m_recipients.LoadFromMessage(source, CVoxRecipientsEdit::loadRolesOnly);
    } else {
      // LoadFromMessage leaves the author out, so the author is set here first; loadKeepLists then
      // adds the others without emptying the list.
      m_recipients.SetIds({author});
      // To all: the source's other members too, but not the user.
      if (all)
        m_recipients.LoadFromMessage(source, CVoxRecipientsEdit::loadRolesOnly | CVoxRecipientsEdit::loadKeepLists |
                                                 CVoxRecipientsEdit::loadNotMine);
      // Save uses this copy to make the source the parent of the answer. It stays empty for one's
      // own message, so writing again to the same members does not continue the thread.
      m_answered = std::make_unique<MArticleEx>(source);
    }
    ShowRecipients();
    // The answer keeps the source's expiry.
    const double expiry = source.GetExpiry();
    MModInfoEx updated(m_man);
    // An expiry of practically zero means that the source has none.
    if (expiry > 1e-8 && source.GetModifyInfo(updated)) {
      // Counts started days from the source's last update: 6.75 days give 6 + 1 = 7, exactly 7
      // give 8. The small addend keeps a rounding error such as 6.999999999 from losing a day. A
      // result of 0 or less sets no expiry.
      const long days = static_cast<long>(expiry - updated.GetDateUpdate() + 1e-8) + 1;
      if (days > 0) SetExpiryDays(days);
    }
    Retitle();
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

// Copies the source's related articles, title and text but no recipients, and leaves m_answered
// alone, so a forwarded message starts without a parent.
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
    // The copied content is not stored yet, so the window counts as changed although nothing was
    // typed.
    m_modified = true;
    Retitle();
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

// Parses silently, since a message box while the focus moves would be in the way: an unknown name
// just stays in the field and is reported by the check command or on sending. The flag prevents a
// second run if parsing itself moves the focus, for instance through a choice.
LRESULT CVoxWnd::OnRecipientsLeft(WORD, WORD, HWND, BOOL&) {
  if (m_closing || m_validating || m_readOnly) return 0;
  m_validating = true;
  CString rewritten;
  CString typed(kel::dialogs::ControlText(Pane().m_hWnd, kRecipients));
  m_recipients.Parse(typed, false, &rewritten);
  ShowRecipientsText(rewritten);
  m_validating = false;
  UpdateSmsControls();
  return 0;
}

LRESULT CVoxWnd::OnRecipientsButton(WORD, WORD, HWND, BOOL&) {
  if (m_readOnly || !m_man) return 0;
  // What is typed counts: the dialog starts from it.
  m_validating = true;
  // The rewritten text is not shown here: after a cancel the field keeps what was typed. After OK
  // it is written from the lists, so tokens that could not be resolved disappear from it.
  CString rewritten;
  m_recipients.Parse(kel::dialogs::ControlText(Pane().m_hWnd, kRecipients), false, &rewritten);
  m_validating = false;
  CVoxRecipientsDlg dialog(*m_man, m_recipients);
  if (dialog.DoModal(m_hWnd) == IDOK) {
    ShowRecipients();
    m_modified = true;
    Retitle();
    UpdateSmsControls();
  }
  FocusEditor();
  return 0;
}

void CVoxWnd::UpdateNavigation() {
  SetCommandState(kPrevious, false, false);
  SetCommandState(kNext, false, false);
  // An id of 0 stands for no neighbour. If reading the thread fails, an id read before the error
  // still counts and the other command stays off.
  long parent = 0, child = 0;
  if (MArticleEx* message = Article(); message && m_storedId > 0) {
    try {
      CMessage facade(message);
      parent = facade.GetParentID();
      child = facade.GetChildID();
    } catch (const mySTL::Error&) {
      LogCaughtError("message window: reading the message's thread");
    }
  }
  SetCommandState(kParentMessage, true, parent > 0);
  SetCommandState(kChildMessage, true, child > 0);
}

// The neighbour's id is read again at the click instead of being kept from UpdateNavigation.
LRESULT CVoxWnd::OnNeighbourMessage(WORD, WORD id, HWND, BOOL&) {
  MArticleEx* message = Article();
  if (!message || m_storedId <= 0 || !IsCommandEnabled(id)) return 0;
  try {
    CMessage facade(message);
    const long neighbour = id == kParentMessage ? facade.GetParentID() : facade.GetChildID();
    if (neighbour > 0) ShowArticle(neighbour);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  return 0;
}

LRESULT CVoxWnd::OnCheckRecipients(WORD, WORD, HWND, BOOL&) {
  if (m_readOnly) return 0;
  // The base version is called because the window's own would put the keyboard back into the
  // recipients field while there are none.
  CFloatArticleWnd::FocusEditor();
  CString rewritten;
  m_recipients.Parse(kel::dialogs::ControlText(Pane().m_hWnd, kRecipients), true, &rewritten);
  ShowRecipientsText(rewritten);
  UpdateSmsControls();
  return 0;
}

void CVoxWnd::UpdateToolbar() {
  CFloatArticleWnd::UpdateToolbar();
  const bool stored = m_storedId > 0;
  // Stays 0 for a new message or when the info cannot be read.
  long author = 0;
  if (MArticleEx* article = Article(); article && stored) {
    MModInfoEx info(m_man);
    if (article->GetModifyInfo(info)) author = info.GetCreator();
  }
  // Send: a drop-down (with a read receipt) named by its text.
  if (m_toolbar.m_hWnd && m_toolbar.CommandToIndex(kSend) >= 0) {
    TBBUTTONINFOW info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_STYLE;
    info.fsStyle = static_cast<BYTE>(BTNS_DROPDOWN | BTNS_AUTOSIZE);
    m_toolbar.SetButtonInfo(kSend, &info);
    SetButtonText(kSend, CStringResArray(kSend, true)[1]);
  }
  SetCommandState(kSend, !m_readOnly, true);
  SetCommandState(kSendWithReceipt, !m_readOnly, true);
  SetCommandState(kSaveClose, !m_readOnly, true);
  SetCommandState(kReply, true, stored);
  SetCommandState(kForward, stored, true);
  SetCommandState(kPrint, stored, true);
  // Reply to all only to another's message: one's own is answered by Reply.
  SetCommandState(kReplyAll, stored && author != CurrentRole(m_man), true);
}

UINT CVoxWnd::GetDropDownMenu(UINT button) const {
  return button == kSend ? static_cast<UINT>(kSendMenu) : CFloatArticleWnd::GetDropDownMenu(button);
}

LRESULT CVoxWnd::OnAnswer(WORD, WORD id, HWND, BOOL&) {
  MArticleEx* message = Article();
  if (!message || m_storedId <= 0 || !IsCommandEnabled(id)) return 0;
  if (id == kForward)
    VoxDefEvent::VoxOnForward(*message);
  else
    VoxDefEvent::VoxOnReplyAgain(*message, id == kReplyAll);
  return 0;
}

// Save runs only after all checks have passed, and a failure of either leaves the window open with
// its content. The close is posted, so the window goes only after this handler has returned.
LRESULT CVoxWnd::OnSend(WORD, WORD id, HWND, BOOL&) {
  if (!m_readOnly && Validate(id) && Save(id)) PostMessage(WM_CLOSE, 1, 0);
  return 0;
}

// Checks recipients, numbers, rights, files and the SMS sender in turn and stops at the first
// failure. The base class's checks come last, when the lists and the sender field hold their final
// form.
bool CVoxWnd::Validate(UINT command) {
  m_validating = true;
  // Lowers the flag on each of the many ways out; left up, it would block FocusEditor and
  // OnRecipientsLeft for good.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{m_validating};
  // Takes the focus out of the recipients field while m_validating is up, so that OnRecipientsLeft
  // does not parse the same text first.
  CFloatArticleWnd::FocusEditor();
  CString rewritten;
  const bool parsed = m_recipients.Parse(kel::dialogs::ControlText(Pane().m_hWnd, kRecipients), true, &rewritten);
  ShowRecipientsText(rewritten);
  if (!parsed) {
    ::SetFocus(GetRecipientsEdit());
    return false;
  }
  if (m_recipients.HasNoRecipients()) {
    ShowInfo(m_hWnd, kInfoNoRecipient);
    ::SetFocus(GetRecipientsEdit());
    return false;
  }
  if (!m_recipients.CheckSmsNumbers(true)) return false;
  const std::vector<long> related = Pane().Relations().GetArticles();
  // Rights are checked for members only: of the ids 12 and -40 just 12 is passed on, as -40 is a
  // contact reached by SMS.
  std::vector<long> roles;
  for (long id : m_recipients.Ids())
    if (id > 0) roles.push_back(id);
  if (!roles.empty()) {
    CShareCmd share(*m_man);
    if (std::unique_ptr<MArticleEx> denied = share.FindFirstDenied(roles, related)) {
      ShowInfo(m_hWnd, kInfoDenied, denied->GetTitleUser().GetString());
      return false;
    }
  }
  // The copies mailed to the addresses carry the related documents' files.
  if ((command == kSend || command == kSendWithReceipt) && !m_recipients.Emails().empty()) {
    // Stops at the first related document whose file does not exist. Articles of other types, and
    // those that cannot be read, are passed over. Storing without sending skips this, as nothing
    // is mailed then.
    for (long id : related) {
      MArticleEx document;
      try {
        if (!m_man->GetArticles(-1)->Read(id, document) || document.GetType() != artDocument) continue;
        if (CDocument(&document).GetState(dcsExists) & dcsExists) continue;
      } catch (const mySTL::Error&) {
        continue;
      }
      ShowInfo(m_hWnd, kInfoMissingDocument, document.GetTitleUser().GetString());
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
    // A text over the limit is not refused: the user may confirm it.
    if (GetPlainTextLength() > kSmsLength &&
        ShowQuestionBtnType(m_hWnd, MB_YESNO | MB_ICONQUESTION, kQuestionLongSms, static_cast<int>(kSmsLength)) != IDYES)
      return false;
  }
  return CFloatArticleWnd::Validate(command);
}

// The base class stores the message first, and the steps after it add state, permissions, SMS
// contacts and thread. An error in those returns false and keeps the window open although the
// message exists by then; saving again goes on with the stored one.
bool CVoxWnd::Save(UINT command) {
  // Read before the base call, which gives a new message its id; afterwards the hint could not
  // tell created from changed.
  const bool isNew = m_storedId <= 0;
  const bool sent = command == kSend || command == kSendWithReceipt;
  if (!CFloatArticleWnd::Save(command)) return false;
  MArticleEx* message = Article();
  if (!message) return false;
  try {
    message->SetSharedStateUser(sent ? shrPublished : shrOnHold);
    if (m_recipients.HasSmsRecipients()) {
      HWND combo = Pane().GetDlgItem(kSender);
      CString sender = kel::dialogs::ControlText(Pane().m_hWnd, kSender);
      // Blanks allowed in the field are not stored: "+49 170 5" becomes "+491705".
      sender.Remove(u' ');
      message->PutValue(kSmsSenderProp, sender);
      // The last typed sender is offered again; one picked from the list is not kept.
      const bool picked = ::SendMessageW(combo, CB_GETCURSEL, 0, 0) >= 0 &&
                          ::SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(kel::dialogs::ControlText(Pane().m_hWnd, kSender).GetString())) >= 0;
      // Picking from the list also wipes an older typed sender, as the setting is overwritten with
      // an empty text, which FillSenders then skips.
      if (MThemeExPtr theme = m_man->GetCurrentTheme(); theme.get())
        theme->SetSetting(kLastSenderSetting, picked ? CString() : sender);
    }
    // Before the permissions are copied to the related articles: the recipients read
    // the carried article too.
    StoreCarried(*message);
    m_recipients.ApplyPermissions(*message, command == kSendWithReceipt ? fcnReceipt : static_cast<VyxFlowControlType>(0));
    ShareTool::InitSharedArt(*message);
    message->Update();
    m_recipients.ApplySmsRecipients(*message);
    CMessage(message).Update();
    // Runs after the message's own permissions are set, since those are what is carried over to
    // the related articles. With e-mail addresses alone there is no member to give rights to.
    if (!m_recipients.HasOnlyEmails()) CShareCmd(*m_man).CopyLinksPerm(*message, true, sent);
    if (m_answered) {
      CMessage(message).SetParentID(m_answered->GetID());
      // The answered message has gained a child, so views showing it have to refresh as well.
      SendRefreshHint(MRefreshHint::Changed, m_answered->GetID(), entArticle, m_hWnd);
    }
    SendRefreshHint(isNew ? MRefreshHint::Created : MRefreshHint::Changed, m_storedId, entArticle, m_hWnd);
    // The message is stored by now, so a failed request to synchronise is only logged, and the
    // e-mail copies still go out.
    if (sent) {
      try {
        Quandel::AGSyncArticle(message->MArticleBinderData::GetTheme(), m_storedId, true);
      } catch (const mySTL::Error&) {
        // The message goes with the theme's next synchronisation.
        LogCaughtError("message window: asking to send the message now");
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
  // The completion list takes its keys (Tab, Enter, Esc) while it shows.
  if (m_completion.m_hWnd && msg->hwnd == m_completion.m_hWnd && m_completion.PreTranslateMessageImpl(msg)) return true;
  // The command is posted as if the button were pressed, so it passes through OnSend and its
  // read-only test. Alt+S arrives as WM_SYSKEYDOWN, hence the two message types.
  if (IsOwnMessage(msg) && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) && msg->wParam == 'S' &&
      (KeyState::IsCntrOnly() || KeyState::IsMenu())) {
    // Ctrl+S and Alt+S send (they do not store the message unsent).
    PostMessage(WM_COMMAND, MAKEWPARAM(kSend, BN_CLICKED), 0);
    return true;
  }
  return CFloatArticleWnd::PreTranslateMessage(msg);
}
