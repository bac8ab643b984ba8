/*
 * Carries one e-mail between its article, the controls of its dialog and the store. The
 * constructor loads the article and settles whether it may be edited; once the dialog exists,
 * Exchange fills the controls, and SavePage checks the fields, has Exchange write them back into
 * the article and then stores it. The Init methods prepare a new e-mail by setting a pending body,
 * and for an answer the article's fields too, then call Reshow, so the same filling code serves
 * them. m_isNew and m_readOnly steer the filling and must be settled before it.
 */
#include "client/EmailPage.h"

#include "client/ClientLog.h"
#include "client/ShareCmd.h"
#include "kelmirshare/controls/Validators.h"
#include "kelmirshare/controls/html/HtmlEdit.h"
#include "kelmirshare/interchange/outlook/OfficePresent.h"
#include "platform/shell/ShellRun.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/dialogs/RecipientsDlg.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/interchange/TextEscape.h"
#include "kelmirshare/services/DefItemEvents.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "kelmirshare/services/ShareTool.h"
#include "platform/win/controls/BasicControls.h"

using namespace QelDataMan;

namespace {
// The first is read from the user's own contact, the second from the e-mail whose body is shown.
constexpr long kEmailAddressProp = 5;
constexpr long kCharsetProp = 74;
// An entity counts as synchronised once its sync date is after 1970-01-02.
constexpr double kSyncedAfter = 25570.0;
}  // namespace

CEmailPage::CEmailPage(MManagerEx* man, long articleId)
    : CFloatPage(man, kDialog, queryEmails, u"emails"), m_editor(std::make_unique<CHtmlEditDlgItem>()) {
  m_editor->SetType(CHtmlEdit::typeWholeDocument);
  // UpdateReadOnly judges the loaded article, so Load has to come first.
  Load(articleId);
  UpdateReadOnly();
}

// The window goes here, while m_editor still exists; members are destroyed after this body and the
// base class later still.
CEmailPage::~CEmailPage() {
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

// Can only tighten the rule: a page already read-only returns early, and a new e-mail stays as it
// is.
void CEmailPage::UpdateReadOnly() {
  if (m_isNew || !m_article) return;
  if (m_readOnly) return;  // no write right
  try {
    MModInfoEx info(m_man);
    // Without modification info the date is not looked at and the e-mail counts as not
    // synchronised. A date of 25569 (1970-01-01) fails the test, 25570.5 passes it.
    const bool synced = m_article->GetModifyInfo(info) && info.GetDateSync() > kSyncedAfter;
    m_readOnly = synced || m_article->GetArtRef() != kEmailSentMark;
  } catch (const mySTL::Error&) {
    // When the state can't be read, the e-mail is treated as one that must not be changed.
    m_readOnly = true;
  }
}

LRESULT CEmailPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  // The related list and the editor get their windows before the layout is set up, because both
  // are anchored below by window handle.
  m_relations.CreateAt(m_hWnd, kRelationsPlace, kRelationsAfter);
  m_editor->Init(m_hWnd);
  m_layout.Initialize(m_hWnd);
  for (int id : {static_cast<int>(kSender), static_cast<int>(kTo), static_cast<int>(kSubject), static_cast<int>(kCc)})
    m_layout.AnchorControl(CUILayout::TOP_LEFT, CUILayout::TOP_RIGHT, id);
  for (int id : {static_cast<int>(kReceivedLabel), static_cast<int>(kReceived)})
    m_layout.AnchorControl(CUILayout::TOP_RIGHT, CUILayout::TOP_RIGHT, id);
  for (int id : {static_cast<int>(kOk), static_cast<int>(kCancel)})
    m_layout.AnchorControl(CUILayout::BOTTOM_RIGHT, CUILayout::BOTTOM_RIGHT, id);
  for (int id : {static_cast<int>(kPrint), static_cast<int>(kCategories), static_cast<int>(kShare),
                 static_cast<int>(kOutlookItem), static_cast<int>(kOpenMht), static_cast<int>(kReply),
                 static_cast<int>(kReplyAll), static_cast<int>(kForward), static_cast<int>(kRelationsAfter)})
    m_layout.AnchorControl(CUILayout::BOTTOM_LEFT, CUILayout::BOTTOM_LEFT, id);
  // The editor is tied to opposite corners, so it takes up the window's growth in both directions,
  // while the address fields only widen and the buttons keep their size.
  m_layout.AnchorControl(CUILayout::TOP_LEFT, CUILayout::BOTTOM_RIGHT, m_editor->m_hWnd);
  if (m_relations.GetHwnd())
    m_layout.AnchorControl(CUILayout::BOTTOM_LEFT, CUILayout::BOTTOM_RIGHT, m_relations.GetHwnd());
  // Filling waits until here because it writes to the editor and the related list created above.
  if (m_article) Refill();
  ::EnableWindow(GetDlgItem(kChooseTo), !m_readOnly);
  ::EnableWindow(GetDlgItem(kChooseCc), !m_readOnly);
  return FALSE;  // the window places the keyboard once shown (see CEventPage)
}


// A missing theme, role or contact, or an error, gives an empty sender instead of stopping the
// page; Validate then refuses to save while that field is blank.
CString CEmailPage::OwnSender(MManagerEx& man) {
  try {
    MThemeExPtr theme = man.GetCurrentTheme();
    MRoleExPtr role = theme.get() ? theme->GetCurrentRole() : MRoleExPtr();
    MArticleExPtr contact = role.get() ? role->GetContact() : MArticleExPtr();
    if (!contact.get()) return CString();
    CString sender = u"\"" + contact->GetTitleUser() + u"\"";
    const CString address = contact->GetValue(kEmailAddressProp);
    if (!address.IsEmpty()) sender += u" <" + address + u">";
    return sender;
  } catch (const mySTL::Error&) {
    return CString();
  }
}

namespace {
// Built at the first call and shared by the presence test, the program search and the argument
// list, so all three speak of the same program.
MOffice::COutlExprPresent& MailProgram() {
  static MOffice::COutlExprPresent program;
  return program;
}
}  // namespace

CString CEmailPage::MailProgramFile() const {
  if (!m_article || m_isNew) return CString();
  const CString link = m_article->GetDocLink();
  if (link.GetLength() < 4 || link.Right(4).CompareNoCase(u".mht") != 0 || !MailProgram().IsPresent()) return CString();
  return link;
}

LRESULT CEmailPage::OnOpenInMailProgram(WORD, WORD, HWND, BOOL&) {
  const CString file = MailProgramFile();
  if (file.IsEmpty()) return 0;
  kel::shell::Launcher& launcher = kel::shell::GetLauncher();
  const std::string program = launcher.FindProgram(MailProgram().GetExec().ToUtf8());
  std::vector<std::string> args;
  for (const CString& arg : MailProgram().GetExecParams(file)) args.push_back(arg.ToUtf8());
  // A program that does not start leaves the e-mail as it is shown.
  if (!program.empty()) launcher.Start(program, args, false);
  return 0;
}

// Only the first match is used. A read error is logged and gives an empty signature, so the e-mail
// can still be shown.
CString CEmailPage::GetEmailSignature(MManagerEx& man) {
  try {
    MArticleEnumPtr found = man.GetArticles(queryComments)->Find(CString(u"Email Signature"), fndTitle | fndEqualExactly);
    if (found->MoveNext()) return u"<br>" + found->GetCurrent()->GetText();
  } catch (const mySTL::Error&) {
    LogCaughtError("e-mail page: reading the signature");
  }
  return CString();
}

// Towards the controls it refills every field from the article; towards the article it changes
// only the object in memory, and SavePage does the storing. For a new e-mail the sender comes from
// OwnSender and not from the article, so each refill sets that field anew.
void CEmailPage::Exchange(Direction direction) {
  if (!m_article) return;
  CEmail mail(m_article.get());
  if (direction == toControls) {
    CString sender = mail.GetSender();
    if (m_isNew) {
      sender = OwnSender(*m_man);
      ::SetDlgItemTextW(m_hWnd, kOk, CStringResArray(kSendText, true)[1].GetString());
    }
    ::SetDlgItemTextW(m_hWnd, kSender, sender.GetString());
    ::SetDlgItemTextW(m_hWnd, kTo, mail.GetRecipient().GetString());
    ::SetDlgItemTextW(m_hWnd, kCc, mail.GetCC().GetString());
    ::SetDlgItemTextW(m_hWnd, kSubject, mail.GetSubject().GetString());
    const double received = mail.GetReceivedTime();
    ::SetDlgItemTextW(m_hWnd, kReceived, received > 0 ? CDateTime(received).Format().GetString() : u"");
    // A new e-mail has no stored id yet, so the list gets 0.
    m_relations.SetArticle(m_man, m_isNew ? 0 : m_article->GetID(), true);
    ShowBody(*m_article, false);
    ::EnableWindow(GetDlgItem(kOk), TRUE);
    m_editor->SetReadOnly(m_readOnly);
    ::SendDlgItemMessageW(m_hWnd, kReceived, EM_SETREADONLY, TRUE, 0);
    // A stored message file opens in the desktop's mail program.
    const bool mailProgram = !MailProgramFile().IsEmpty();
    ::ShowWindow(GetDlgItem(kOpenMht), mailProgram ? SW_SHOW : SW_HIDE);
    ::EnableWindow(GetDlgItem(kOpenMht), mailProgram);
    // Answer buttons are hidden for an e-mail still being written and in local theme mode.
    const bool answers = !m_isNew && !OpenedThemeGlobalCache::GetCache().IsLocalThemeMode();
    // Answering is what a received (read-only) e-mail is for.
    for (int id : {static_cast<int>(kReply), static_cast<int>(kReplyAll), static_cast<int>(kForward)}) {
      ::ShowWindow(GetDlgItem(id), answers ? SW_SHOW : SW_HIDE);
      ::EnableWindow(GetDlgItem(id), answers);
    }
    return;
  }
  // The received time is not read back, since its field is only for display.
  mail.SetSender(kel::dialogs::ControlText(m_hWnd, kSender));
  mail.SetRecipient(kel::dialogs::ControlText(m_hWnd, kTo));
  mail.SetCC(kel::dialogs::ControlText(m_hWnd, kCc));
  mail.SetSubject(kel::dialogs::ControlText(m_hWnd, kSubject));
  if (m_editor->IsChanged()) mail.SetBody(m_editor->GetText(false));
}

// The path is chosen by the object's address: a new page showing its own article prefers the
// pending body to the article's text, while any other article is shown as stored, with its own
// charset value. Callers must therefore pass *m_article itself, not a copy.
void CEmailPage::ShowBody(MArticleEx& article, bool quoting) {
  if (!m_isNew || &article != m_article.get()) {
    m_editor->ShowText(article.GetText(), quoting ? CHtmlEdit::showConvertCharset | CHtmlEdit::showWrite
                                                  : CHtmlEdit::showConvertCharset,
                       article.GetValue(kCharsetProp).GetString());
    return;
  }
  // (Loaded as a stream, never written: a written first page would leave the editor
  // without its change notices.)
  CString body = m_hasPendingBody ? m_pendingBody : article.GetText();
  m_editor->ShowText(body + GetEmailSignature(*m_man), quoting ? CHtmlEdit::showWrite : CHtmlEdit::showStream);
}

// All four checks are worked out first, then the first failure in table order is reported. With a
// blank subject and a bad To address, the user sees the subject message and the focus goes to the
// subject. With show false the answer is the same, but silent.
bool CEmailPage::Validate(bool show) {
  struct Check {
    int control;
    int message;
    bool ok;
  };
  CString to = kel::dialogs::ControlText(m_hWnd, kTo);
  CString cc = kel::dialogs::ControlText(m_hWnd, kCc);
  const Check checks[] = {
      {kSender, kInfoNoSender, !CStringTrim(kel::dialogs::ControlText(m_hWnd, kSender)).IsEmpty()},
      {kSubject, kInfoEmptySubject, !CStringTrim(kel::dialogs::ControlText(m_hWnd, kSubject)).IsEmpty()},
      {kTo, kInfoBadAddress, ValidateEmails(to.GetString(), false)},
      {kCc, kInfoBadAddress, ValidateEmails(cc.GetString(), true)},
  };
  for (const Check& c : checks) {
    if (c.ok) continue;
    if (show) {
      ShowInfo(m_hWnd, c.message);
      ::SetFocus(GetDlgItem(c.control));
    }
    return false;
  }
  return true;
}

bool CEmailPage::SavePage() {
  // Nothing to store counts as success, so a read-only page never reports a failed save.
  if (m_readOnly) return true;
  if (!Validate(true) || !m_article) return false;
  try {
    Exchange(toArticle);
    CEmail mail(m_article.get());
    // Has to be tested before Update, while a first save still has no id; later saves of the same
    // e-mail are not marked again here.
    if (m_article->GetID() <= 0) mail.MarkServerSend();
    mail.Update();
    InitNewItem();
    // Taken after Update, because a new e-mail has its id only once stored; the sharing and the
    // second read below depend on it.
    const long id = m_article->GetID();
    if (m_isNew) {
      ShareTool::SetRecentlyUsed(*m_article, false);
      RelateListedArticles();
    }
    CShareCmd share(*m_man);
    share.ShareWithMe({id}, nullptr);
    // Read again so that the links' permissions follow the article as stored after sharing, not
    // the page's own copy.
    MArticleEx fresh;
    if (m_man->GetArticles(-1)->Read(id, fresh)) share.CopyLinksPerm(fresh, true, true);
    SendSavedHint();
    return true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

void CEmailPage::AddRelatedArticles(const std::vector<long>& ids) { m_relations.AddArticles(ids); }

// Without a window it does nothing, and the prepared values wait for the dialog to be filled.
// Setting an edit control's text sends change notices, so m_loading is up meanwhile; it is lowered
// after the catch, so an error can't leave it set.
void CEmailPage::Reshow() {
  if (!m_hWnd) return;
  m_loading = true;
  try {
    Exchange(toControls);
  } catch (const mySTL::Error&) {
    LogCaughtError("e-mail page: showing its values");
  }
  m_loading = false;
}

// The flag is kept apart from the text so that an empty text still replaces the article's own.
// Unlike a reply or a forward, this does not mark the page as modified.
void CEmailPage::InitText(const CString& text) {
  m_pendingBody = text;
  m_hasPendingBody = true;
  Reshow();
  if (!text.IsEmpty() && m_hWnd) ::SetFocus(GetDlgItem(kSubject));
}

// Recipient, subject and pending body are all set before Reshow, which reads them to fill the
// controls. The page is marked modified only afterwards, so an untouched reply still counts as
// unsaved work.
void CEmailPage::InitReply(MArticleEx& source, bool all) {
  if (!m_article) return;
  try {
    CEmail from(&source);
    CEmail mail(m_article.get());
    mail.SetRecipient(all ? EmailDefEvent::EMailGetReplyedAllRecipients(from)
                          : EmailDefEvent::EMailGetReplyedAuthorEMail(from));
    mail.SetSubject(EmailDefEvent::EMailMakeReplySubject(from.GetSubject().GetString()));
    QuoteSource(source);
    // The answer is filed where its source is.
    m_newItemInit = NewItem::CNewItemInit(source);
    Reshow();
    m_modified = true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

// Leaves the recipient and the filing place alone, unlike a reply, and hands on the source's
// relations instead.
void CEmailPage::InitForward(MArticleEx& source) {
  if (!m_article) return;
  try {
    CEmail from(&source);
    CEmail(m_article.get()).SetSubject(EmailDefEvent::EMailMakeForwardSubject(from.GetSubject().GetString()));
    QuoteSource(source);
    std::vector<long> related;
    for (MArticleEnumPtr all = MArticleCol(m_man, source.GetRelations(queryAll).get()).GetEnumerator(); all->MoveNext();)
      related.push_back(all->GetCurrent()->GetID());
    m_relations.AddArticles(related);
    Reshow();
    m_modified = true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

// Builds the quoted header from four pairs of label and value: sender, received time, recipient,
// subject. The values are turned into HTML because a sender's angle brackets would otherwise be
// taken for a tag; the source's text is added as it is, being the body's HTML already.
void CEmailPage::QuoteSource(MArticleEx& source) {
  const CStringResArray texts(kQuoteTexts, true);
  CEmail from(&source);
  const double received = from.GetReceivedTime();
  CString header;
  // The labels are picked in the order 2, 3, 5, 4, as the recipient is shown before the subject.
  // Placeholders and arguments must stay in step, since Format can't check them.
  header.Format(u"<BR><HR tabIndex=-1> \t\t\t\t\t<B>%s</B> %s<BR> \t\t\t\t\t<B>%s</B> %s<BR> \t\t\t\t\t<B>%s</B> %s<BR> "
                u"\t\t\t\t\t<B>%s</B> %s<BR><BR>",
                texts[2].GetString(), XmlTags::TextToHtml(from.GetSender()).GetString(), texts[3].GetString(),
                received > 0 ? CDateTime(received).Format().GetString() : u"", texts[5].GetString(),
                XmlTags::TextToHtml(from.GetRecipient()).GetString(), texts[4].GetString(),
                XmlTags::TextToHtml(from.GetSubject()).GetString());
  // The answer starts with the signature, the header and then the source's text.
  m_pendingBody = GetEmailSignature(*m_man) + header + source.GetText();
  m_hasPendingBody = true;
}

LRESULT CEmailPage::OnChooseRecipients(WORD, WORD id, HWND, BOOL&) {
  // One handler serves both buttons: 1123 leads to field 1124 (To), 1127 to field 1126 (CC).
  const int field = id == kChooseTo ? kTo : kCc;
  try {
    // The dialog starts from what the field holds now, and on OK its result replaces the whole
    // field; cancelling leaves both text and modified state alone.
    CEmailRecipsDlg dialog(*m_man, kel::dialogs::ControlText(m_hWnd, field));
    if (dialog.DoModal(::GetActiveWindow()) == IDOK) {
      ::SetDlgItemTextW(m_hWnd, field, dialog.GetEmails().GetString());
      MarkModified();
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  return 0;
}

// The close is posted, not sent, so this handler has returned before the window that holds the
// page is closed.
LRESULT CEmailPage::OnAnswer(WORD, WORD id, HWND, BOOL&) {
  if (!m_article) return 0;
  const gShowFloatWndInit::Type kind = id == kReply      ? gShowFloatWndInit::tEMailNew
                                       : id == kReplyAll ? gShowFloatWndInit::tEMailReplyAll
                                                         : gShowFloatWndInit::tEMailForward;
  try {
    EmailDefEvent::EMailCreate(*m_article, kind);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  // The answered e-mail's window goes unless it holds changes.
  if (m_readOnly || !m_modified)
    if (HWND wnd = GetParent()) ::PostMessageW(wnd, WM_CLOSE, 2, 0);
  return 0;
}

// The subject comes from the article, not from the control, so typing shows in this title only
// after Exchange has written it back.
CString CEmailPage::GetTitle() {
  if (m_isNew) return NewItemTitle(3);
  try {
    return CStringResource(kEmailText) + u" - " + (m_article ? CEmail(m_article.get()).GetSubject() : CString());
  } catch (const mySTL::Error&) {
    return CString();
  }
}

// The editor is asked first; a result other than 0 means it took the message, and the base page
// then doesn't see it.
int CEmailPage::PreTranslateMessage(MSG* msg) {
  if (const int r = OfferToEditor(*m_editor, msg)) return r;
  return CFloatPage::PreTranslateMessage(msg);
}
