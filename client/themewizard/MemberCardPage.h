// The theme wizard's page of the member's own card (351): the contact card of the
// theme's current role on the page's own controls, the addresses the role is alerted
// and notified at, the cards of the member's other themes merged in on request, and a
// preview of the card as others see it (dialog 408).
#pragma once

#include <memory>

#include "client/themewizard/ThemeSettingsPages.h"
#include "kelmirshare/controls/html/HtmlEdit.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/dialogs/EditVCardDlg.h"
#include "kelmirshare/interchange/VCard.h"
#include "platform/wtl/AtlDlgs.h"

// The card as the report "contacts2.xml" shows it. Buttons 1, 2 and 8 end the dialog
// with their own id; which of them show is the caller's choice.
class CContactPreviewDlg : public ATL::CDialogImpl<CContactPreviewDlg> {
 public:
  enum { IDD = 408 };
  static constexpr int kReport = 1002, kIcon = 1061, kClose = 8;
  CContactPreviewDlg(QelDataMan::MArticleEx& contact, bool okCancel) : m_contact(contact), m_okCancel(okCancel) {}

  BEGIN_MSG_MAP(CContactPreviewDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnEnd)
    COMMAND_ID_HANDLER(IDCANCEL, OnEnd)
    COMMAND_ID_HANDLER(kClose, OnEnd)
  END_MSG_MAP()

  // The report's text (empty when it could not be made).
  static CString ReportText(QelDataMan::MArticleEx& contact);

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEnd(WORD, WORD id, HWND, BOOL&);

  QelDataMan::MArticleEx& m_contact;
  bool m_okCancel;
  CHtmlEditDlgItem m_view;
};

class CMemberCardPage : public WTL::CPropertyPageImpl<CMemberCardPage> {
 public:
  enum { IDD = 351 };
  static constexpr int kAlarm = 1012, kNotify = 1013, kTakeOver = 1213, kPreview = 1378;
  // The current role of the theme and its contact article, read when made.
  CMemberCardPage(QelDataMan::MManagerEx& man, IThemeWizardHost& host);
  ~CMemberCardPage() override;
  // Whether the page belongs in the wizard: a personal role with a contact article.
  static bool Applies(QelDataMan::MManagerEx& man);

  BEGIN_MSG_MAP(CMemberCardPage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(kTakeOver, OnTakeOver)
    COMMAND_ID_HANDLER(kPreview, OnPreview)
    if (CardMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
    CHAIN_MSG_MAP(WTL::CPropertyPageImpl<CMemberCardPage>)
  END_MSG_MAP()

  int OnSetActive();
  int OnWizardNext();
  INT_PTR OnWizardFinish();
  // Stores the card, the role's name and addresses; false (shown) on an error.
  bool Store();
  // The cards of the current role's contacts in the other themes merged into the card.
  void TakeOverFromOtherThemes();
  const vCard::CVcard& Card() const { return m_card; }

 private:
  class CPageCard;
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTakeOver(WORD, WORD, HWND, BOOL&);
  LRESULT OnPreview(WORD, WORD, HWND, BOOL&);
  // The card editor's share of the page's messages.
  BOOL CardMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
  // The card of a new hidden contact, shown with OK and Cancel; the contact goes again.
  int PreviewOkCancel();

  QelDataMan::MManagerEx& m_man;
  IThemeWizardHost& m_host;
  QelDataMan::MRoleExPtr m_role;
  QelDataMan::MArticleExPtr m_contact;
  vCard::CVcard m_card;
  std::unique_ptr<CPageCard> m_editor;
};
