/*
 * Builds the first property page of the simpler article types: the constructors hand a dialog
 * template to the general page, and three of them also choose a help topic. A type with a field of
 * its own overrides DataExchange, which moves that field between its control and the article in
 * the direction given and runs the general exchange as well. The pages keep no copy of the data;
 * they work on the article that the general page holds.
 */
#include "kelmirshare/dialogs/sheets/TypePages.h"

#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "platform/shell/AutoComplete.h"
#include "platform/win/controls/BasicControls.h"

using namespace QelDataMan;

MEditTaskPage::MEditTaskPage(MArticleEx& article, MArticleCol* col, unsigned templateId)
    : MEditDefPage1(article, col, templateId) {
  SetHelpID(1063);
}

MEditCommentPage::MEditCommentPage(MArticleEx& article, MArticleCol* col, unsigned templateId)
    : MEditDefPage1(article, col, templateId) {
  SetHelpID(33701);
}

MEditEventPage::MEditEventPage(MArticleEx& article, MArticleCol* col, unsigned templateId)
    : MEditDefPage1(article, col, templateId) {
  SetHelpID(221);
}

// ---- link

MEditUrlPage::MEditUrlPage(MArticleEx& article, MArticleCol* col) : MEditDefPage1(article, col, 222) {}

void MEditUrlPage::InitDialog() {
  MEditDefPage1::InitDialog();
  ::SHAutoComplete(GetDlgItem(kUrl), SHACF_URLHISTORY | SHACF_URLMRU);
}

void MEditUrlPage::DataExchange(DataExDirection dir) {
  CURL url(&m_article);
  if (dir == ddxToControls)
    ::SetDlgItemTextW(m_hWnd, kUrl, url.GetURL());
  else
    url.SetURL(GetDlgItemTextW(kUrl));
  MEditDefPage1::DataExchange(dir);
}

LRESULT MEditUrlPage::OnKillFocus(WORD, WORD, HWND, BOOL&) {
  // Only the controls are touched here; the article gets the copied title and the URL with the
  // next exchange from the controls.
  if (GetDlgItemTextW(kTitle).IsEmpty()) ::SetDlgItemTextW(m_hWnd, kTitle, GetDlgItemTextW(kUrl));
  return 0;
}

// ---- e-mail

MEditEmailPage::MEditEmailPage(MArticleEx& article, MArticleCol* col) : MEditDefPage1(article, col, 234) {}

void MEditEmailPage::DataExchange(DataExDirection dir) {
  MEditDefPage1::DataExchange(dir);
  CEmail mail(&m_article);
  if (dir == ddxToControls)
    ::SetDlgItemTextW(m_hWnd, kSender, mail.GetSender());
  else
    mail.SetSender(GetDlgItemTextW(kSender));
}

// ---- business ticket and case

MEditWFTicketPage::MEditWFTicketPage(MArticleEx& article, MArticleCol* col) : MEditDefPage1(article, col, 1071) {}

void MEditWFTicketPage::DataExchange(DataExDirection dir) {
  MEditDefPage1::DataExchange(dir);
  if (dir == ddxToControls) ::SetDlgItemTextW(m_hWnd, kReference, m_article.GetArtRef());
}

MEditWFCasePage::MEditWFCasePage(MArticleEx& article, MArticleCol* col) : MEditDefPage1(article, col, 1074) {}

void MEditWFCasePage::InitDialog() {
  // The button reuses the general page's kCategories control, whose click this class's message map
  // takes before chaining to the general one. It is enabled after the base initialisation, so that
  // it can be clicked whatever state the base left it in.
  MEditDefPage1::InitDialog();
  ::EnableWindow(GetDlgItem(kCategories), TRUE);
}

LRESULT MEditWFCasePage::OnCreate(WORD, WORD, HWND, BOOL&) {
  // A ticket needs a stored case to belong to: for a case not stored yet the main
  // window would open a ticket tied to no case.
  const long caseId = m_article.GetID();
  if (caseId <= 0) return 0;
  // The send is synchronous: the handler goes on only when the main window has processed the
  // request. An error caught here is shown and does not leave the message handler.
  try {
    ::SendMessageW(KelmirShare::GetKelmirShareMainWnd(), kNewItemMsg, static_cast<WPARAM>(caseId), kTicketWindowKind);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
  return 0;
}

// ---- theme shortcut

MEditThemeShortcutPage::MEditThemeShortcutPage(MArticleEx& article, MArticleCol* col)
    : MEditDefPage1(article, col, 1096) {}

void MEditThemeShortcutPage::DataExchange(DataExDirection dir) {
  MEditDefPage1::DataExchange(dir);
  // Unlike the business ticket's page, this one writes the reference back, so an edit of the field
  // reaches the article.
  if (dir == ddxToControls)
    ::SetDlgItemTextW(m_hWnd, kReference, m_article.GetArtRef());
  else
    m_article.SetArtRef(GetDlgItemTextW(kReference));
}
