/*
 * Edits one contact in place on a wizard page and shows contacts as a rendered, read-only report.
 * The page takes the role and its contact once, in the constructor, and its editor works on that
 * contact and the parsed card from then on. DataExchange(true) puts the card into the controls and
 * DataExchange(false) reads them back, so merging, previewing and storing read back first. Only
 * Store calls Update on the page's own contact and role.
 */
#include "client/themewizard/MemberCardPage.h"

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/interchange/Report.h"
#include "platform/win/controls/BasicControls.h"

using namespace QelDataMan;

namespace {
constexpr int kContactImage = 29;
}  // namespace

// ---------------------------------------------------------------- the preview

CString CContactPreviewDlg::ReportText(MArticleEx& contact) {
  // A report that cannot be opened and one that throws both end as an empty string, so the dialog
  // still opens, with an empty view.
  try {
    VyxReport::CVyxReport report;
    report.OpenReport(u"contacts2.xml");
    if (!report.IsReportOpened()) return CString();
    report.SetArticle(contact);
    report.SetType(rpctNoHeaders);
    return report.GenerateReport(*contact.GetPManEx(), false);
  } catch (const mySTL::Error&) {
    return CString();
  }
}

LRESULT CContactPreviewDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  ::SendDlgItemMessageW(m_hWnd, kIcon, STM_SETICON,
                        reinterpret_cast<WPARAM>(ImageList_GetIcon(KelmirGUIPrimitives::GetImlListView(), kContactImage, 0)), 0);
  // The dialog shows either the OK and Cancel pair or the single close button, so the caller gets
  // an answer only where it asked for one.
  for (int id : {IDOK, IDCANCEL}) ::ShowWindow(GetDlgItem(id), m_okCancel ? SW_SHOW : SW_HIDE);
  ::ShowWindow(GetDlgItem(kClose), m_okCancel ? SW_HIDE : SW_SHOW);
  if (m_view.Init(m_hWnd)) {
    m_view.SetReadOnly(true);
    m_view.ShowHTML(ReportText(m_contact));
  }
  CenterWindow();
  return TRUE;
}

LRESULT CContactPreviewDlg::OnEnd(WORD, WORD id, HWND, BOOL&) {
  EndDialog(id);
  return 0;
}

// ---------------------------------------------------------------- the page

class CMemberCardPage::CPageCard : public vCard::MEditVCardBaseDlg {
 public:
  CPageCard(CMemberCardPage& page, vCard::CVcard& card, MArticleEx& article)
      : MEditVCardBaseDlg(page.m_hWnd, card, article, true) {}
  bool IsReadOnly() const override { return false; }
};

// An error while reading the role counts as no, which leaves the page out instead of stopping the
// wizard.
bool CMemberCardPage::Applies(MManagerEx& man) {
  try {
    MRoleExPtr role = man.GetCurrentTheme()->GetCurrentRole();
    return role.get() && role->IsPersonal() && role->GetContact().get();
  } catch (const mySTL::Error&) {
    return false;
  }
}

// The editor is made only when there is a contact, so a null m_editor means there is no card to
// edit and the other methods test for it. The card is parsed before the editor is built on it.
CMemberCardPage::CMemberCardPage(MManagerEx& man, IThemeWizardHost& host) : m_man(man), m_host(host) {
  m_role = man.GetCurrentTheme()->GetCurrentRole();
  if (m_role.get()) m_contact = m_role->GetContact();
  if (m_contact.get()) {
    m_card.ParseVal(CContact(m_contact.get()).GetVCard());
    m_editor = std::make_unique<CPageCard>(*this, m_card, *m_contact);
  }
}

// Defined here because the unique_ptr needs the complete CPageCard to delete it, and the header
// only declares that class.
CMemberCardPage::~CMemberCardPage() = default;

// False without an editor, so the message map goes on to the property page's own handling.
BOOL CMemberCardPage::CardMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  return m_editor && m_editor->ProcessWindowMessage(hwnd, msg, wParam, lParam, result);
}

LRESULT CMemberCardPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = TRUE;
  if (m_editor) {
    m_editor->InitDialog();
    m_editor->DataExchange(true);
  }
  if (m_role.get()) {
    ::SetDlgItemTextW(m_hWnd, kAlarm, m_role->GetAlarm());
    ::SetDlgItemTextW(m_hWnd, kNotify, m_role->GetNotify());
  }
  return TRUE;
}

int CMemberCardPage::OnSetActive() {
  m_host.PageActive(m_hWnd, IDD);
  return 0;
}

// -1 keeps the wizard on this page while the card fails its check; 0 lets it move on.
int CMemberCardPage::OnWizardNext() { return m_editor && !m_editor->DataCheck() ? -1 : 0; }

// TRUE keeps the wizard open, both when the card fails its check and when the host refuses to
// finish.
INT_PTR CMemberCardPage::OnWizardFinish() {
  if (m_editor && !m_editor->DataCheck()) return TRUE;
  return m_host.Finish() ? FALSE : TRUE;
}

// Needs m_contact, which the caller has checked. The merged card goes into a stored copy, so the
// contact itself is not written for the preview. An error before the dialog closes leaves the
// answer at IDCANCEL.
int CMemberCardPage::PreviewOkCancel() {
  MArticleExPtr temporary = m_man.GetArticles(queryContacts)->New();
  int answer = IDCANCEL;
  try {
    *temporary = *m_contact;
    // The copy brought the original's id along; clearing it keeps the update below from addressing
    // the original contact.
    temporary->ArtID = 0;
    CContact(temporary.get()).SetUserVCard(m_card.GetOriginalParsed());
    temporary->ArtHidden = hdnHidden;
    temporary->Update();
    CContactPreviewDlg preview(*temporary, true);
    answer = static_cast<int>(preview.DoModal(m_hWnd));
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  // Cleanup has its own try so that it also runs after a failed preview. An id above 0 shows that
  // the copy was stored; otherwise there is nothing to remove.
  try {
    if (temporary->GetID() > 0) m_man.GetArticles(queryContacts)->Remove(temporary->GetID(), 1);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  return answer;
}

void CMemberCardPage::TakeOverFromOtherThemes() {
  if (!m_contact.get()) return;
  CWaitCursorScope wait;
  try {
    if (m_editor) m_editor->DataExchange(false);
    // Kept for the way back: any answer but OK restores both the contact and the parsed card from
    // this text.
    const CString saved = CContact(m_contact.get()).GetVCard();
    for (MThemeEnumPtr themes = m_man.GetThemes()->GetEnumerator(); themes->MoveNext();) {
      MRoleExPtr role = themes->GetCurrent()->GetCurrentRole();
      MArticleExPtr contact = role.get() ? role->GetContact() : MArticleExPtr();
      // Skips themes without a role or contact, and the page's own contact, which the enumeration
      // can meet again.
      if (!contact.get() || contact->GetID() == m_contact->GetID()) continue;
      vCard::CVcard other;
      other.ParseVal(CContact(contact.get()).GetVCard());
      m_card.Combine(other);
    }
    CContact(m_contact.get()).SetUserVCard(m_card.GetOriginalParsed());
    if (PreviewOkCancel() != IDOK) {
      CContact(m_contact.get()).SetUserVCard(saved);
      m_card.ParseVal(saved);
    }
    // Refills the controls after either answer, with the merged card or with the restored one.
    if (m_editor) m_editor->DataExchange(true);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

LRESULT CMemberCardPage::OnTakeOver(WORD, WORD, HWND, BOOL&) {
  TakeOverFromOtherThemes();
  return 0;
}

LRESULT CMemberCardPage::OnPreview(WORD, WORD, HWND, BOOL&) {
  if (!m_contact.get()) return 0;
  if (m_editor) m_editor->DataExchange(false);
  CContactPreviewDlg preview(*m_contact, false);
  preview.DoModal(m_hWnd);
  return 0;
}

// Without a contact or role there is nothing to store, which counts as success.
bool CMemberCardPage::Store() {
  if (!m_contact.get() || !m_role.get()) return true;
  try {
    if (m_editor) m_editor->DataExchange(false);
    m_contact->Update();
    m_role->SetName(m_contact->GetTitle());
    m_role->SetAlarm(kel::dialogs::ControlText(m_hWnd, kAlarm));
    m_role->SetNotify(kel::dialogs::ControlText(m_hWnd, kNotify));
    m_role->Update();
    // Sent only after both updates went through, so views are not told of a change that failed.
    SendRefreshHint(MRefreshHint::Changed, *m_contact, nullptr);
    return true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}
