/*
 * Shows a contact on two pages that share one parsed card: a read-only HTML report and an edit
 * form. MEditContact parses the card in InitPages and gives both pages a reference to m_card. For
 * a member, the first page also edits two addresses, which are stored in the role that created the
 * article and not in the article. The second page passes its steps on to CPageCard, which asks the
 * page whether it may be changed.
 */
#include "kelmirshare/dialogs/sheets/ContactPages.h"

#include "kelmirshare/controls/html/HtmlEdit.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/EditVCardDlg.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/interchange/Report.h"
#include "kelmirshare/interchange/outlook/LocalSync.h"
#include "kelmirshare/interchange/outlook/OutlookWrap.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"

using namespace QelDataMan;

static_assert(WM_HTMLEDIT_SPECIALLINK == WM_USER + 303);

namespace {

constexpr long kMemberType = artMember;
// A theme type with this bit lets every member administer the roles.
constexpr long kThemeRoleAdministration = stIsRoleAdmin;
constexpr UINT kReportTip = 34010;
constexpr UINT kOutlookTip = 2251;

// The role that created the member article; false when it cannot be read.
bool CreatorRole(MArticleEx& article, MRoleEx& role) {
  MModInfoEx info(article.GetPMan());
  if (!article.GetModifyInfo(info)) return false;
  info.GetCreatorRole(role);
  // A role without a positive ID counts as not found, so callers neither show nor update an empty
  // one.
  return role.GetRoleID() > 0;
}

}  // namespace

// ---- MEditContactPage

MEditContactPage::MEditContactPage(vCard::CVcard& card, MArticleEx& article, MArticleCol* col)
    : MEditDefPage1(article, col, article.GetType() == kMemberType ? 1101u : 1102u),
      m_card(card),
      m_member(article.GetType() == kMemberType) {
  // The editor shows a generated report and not the article's own text, so the base page must not
  // exchange title and text with it.
  SetExchangeFlags(exNoTitle | exNoText);
}

MEditContactPage::~MEditContactPage() {
  // The window an item link opened comes to the front again once the sheet is gone.
  if (m_activate) KelmirShare::PostMessageQelShareMainWnd(WM_QEL_ACTIVATE_WINDOW, reinterpret_cast<WPARAM>(m_activate), 0);
}

void MEditContactPage::InitDialog() {
  MEditDefPage1::InitDialog();
  m_editor->SetReadOnly(true);
  m_editor->ModifyType(CHtmlEdit::typeNotifySpecialLink, 0);
  if (!m_member) return;
  try {
    MThemeExPtr theme = m_article.GetPManEx()->GetCurrentTheme();
    m_roleAdmin = (static_cast<long>(theme->GetType()) & kThemeRoleAdministration) != 0;
  } catch (const mySTL::Error&) {
    // An unreadable theme gives no administrator right; the write permission alone then decides.
    m_roleAdmin = false;
  }
  // The same condition guards StoreAddresses, so what can be typed is also what gets stored. The
  // fields are made read-only and not disabled, which keeps their text selectable.
  const bool editable = m_roleAdmin || IsPermission(prmWrite);
  for (int id : {kAlarm, kNotify}) ::SendDlgItemMessageW(m_hWnd, id, EM_SETREADONLY, editable ? FALSE : TRUE, 0);
}

void MEditContactPage::DataExchange(DataExDirection dir) {
  MEditDefPage1::DataExchange(dir);
  if (dir == ddxFromControls) {
    StoreAddresses();
    return;
  }
  if (m_member) {
    MRoleEx role(m_article.GetPMan());
    // For a new article or an unreadable role the remembered values are shown as they stand. What
    // is shown here is what StoreAddresses later compares with.
    if (m_article.GetID() > 0 && CreatorRole(m_article, role)) {
      m_shownAlarm = role.GetAlarm();
      m_shownNotify = role.GetNotify();
    }
    ::SetDlgItemTextW(m_hWnd, kAlarm, m_shownAlarm);
    ::SetDlgItemTextW(m_hWnd, kNotify, m_shownNotify);
  }
  ShowCard();
}

void MEditContactPage::DataExchangeOutReadOnly() {
  MEditDefPage1::DataExchangeOutReadOnly();
  try {
    // A role administrator may change the addresses even where the article itself is read-only, so
    // they are stored on this path too. Errors are shown here and go no further.
    if (m_roleAdmin) StoreAddresses();
  } catch (const mySTL::Error& e) {
    ShowPageError(e);
  }
}

void MEditContactPage::StoreAddresses() {
  // An unsaved article has no creator role to write to yet.
  if (!m_member || m_article.GetID() <= 0 || !(m_roleAdmin || IsPermission(prmWrite))) return;
  const CString alarm = GetDlgItemTextW(kAlarm);
  const CString notify = GetDlgItemTextW(kNotify);
  if (alarm == m_shownAlarm && notify == m_shownNotify) return;  // nothing changed, nothing stored
  MRoleEx role(m_article.GetPMan());
  if (!CreatorRole(m_article, role)) return;
  role.SetAlarm(alarm);
  role.SetNotify(notify);
  role.Update();
  // Moved forward only after Update has returned. If it throws, the fields still differ from the
  // remembered values and the next call tries again; after a success, an unchanged second call
  // stores nothing.
  m_shownAlarm = alarm;
  m_shownNotify = notify;
}

// Builds the page from the article, not from m_card. A report that cannot be opened or comes out
// empty is thrown as an error with the report's own message, so the caller has to handle it.
void MEditContactPage::ShowCard() {
  VyxReport::CVyxReport report;
  report.OpenReport(CString(u"contacts2.xml"));
  if (!report.IsReportOpened()) throw mySTL::Error(0, report.GetLastError());
  report.SetArticle(m_article);
  report.SetType(rpctNoHeaders);
  const CString html = report.GenerateReport(*m_article.GetPManEx(), false);
  if (html.IsEmpty()) throw mySTL::Error(0, report.GetLastError());
  m_editor->ShowText(html, CHtmlEdit::showStream);
}

LRESULT MEditContactPage::OnItemLink(UINT, WPARAM, LPARAM, BOOL&) {
  // Taken before the button is pressed, because closing the sheet changes the active window.
  // Pressing OK, and not just closing, sends the pages through their usual checks and storing.
  m_activate = ::GetActiveWindow();
  ::SendMessageW(GetParent(), PSM_PRESSBUTTON, PSBTN_OK, 0);
  return 0;
}

// ---- MEditVCardPage

class MEditVCardPage::CPageCard : public vCard::MEditVCardBaseDlg {
 public:
  CPageCard(MEditVCardPage& page, vCard::CVcard& card, MArticleEx& article)
      : MEditVCardBaseDlg(page.m_hWnd, card, article), m_page(page) {}
  bool IsReadOnly() const override { return m_page.IsReadOnly(); }

 private:
  // The page owns this object through m_editor, so the reference stays valid for the object's
  // whole life.
  MEditVCardPage& m_page;
};

MEditVCardPage::MEditVCardPage(vCard::CVcard& card, MArticleEx& article, MArticleCol* col)
    : MPropPage(1099, article, col), m_editor(std::make_unique<CPageCard>(*this, card, article)) {}

vCard::MEditVCardBaseDlg& MEditVCardPage::Card() const { return *m_editor; }

MEditVCardPage::~MEditVCardPage() {
  // The tip window is created by the first AddTip that needs it, so there may be none.
  if (m_tips.m_hWnd) ::DestroyWindow(m_tips.m_hWnd);
}

void MEditVCardPage::AddTip(int control, const CString& text) {
  HWND button = GetDlgItem(control);
  if (!button) return;
  ::EnableWindow(button, TRUE);  // viewing is no change: offered on a read-only page too
  ::ShowWindow(button, SW_SHOW);
  // Both buttons share one tip window. If it cannot be created, the button is already enabled and
  // visible and merely lacks its tip.
  if (!m_tips.m_hWnd && !m_tips.Create(m_hWnd)) return;
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  // TTF_IDISHWND says that uId is a window handle, and TTF_SUBCLASS lets the tip follow the
  // button's mouse messages itself, so the page need not relay them.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = m_hWnd;
  tool.uId = reinterpret_cast<UINT_PTR>(button);
  tool.lpszText = const_cast<LPWSTR>(text.GetString());
  m_tips.AddTool(&tool);
}

void MEditVCardPage::InitDialog() {
  MPropPage::InitDialog();
  m_editor->InitDialog();
  // OnReport hands over only the article's ID, so the button is offered once the article has been
  // saved.
  if (m_article.GetID() > 0) AddTip(kReport, CStringResArray(kReportTip)[1]);
  if (!m_article.GetValue(OutlookWrap::kPropOutlookLink).IsEmpty()) AddTip(kOutlook, CString(CStringResource(kOutlookTip)));
}

void MEditVCardPage::DataExchange(DataExDirection dir) { m_editor->DataExchange(dir == ddxToControls); }

bool MEditVCardPage::DataCheck() {
  // Moving the focus to OK makes the field being edited lose it, so its focus handling runs before
  // the check.
  if (HWND ok = ::GetDlgItem(GetParent(), IDOK)) ::SetFocus(ok);
  // A read-only page is not checked: the user could not correct a complaint and would be unable to
  // leave with OK.
  if (IsReadOnly()) return true;
  return m_editor->DataCheck();
}

void MEditVCardPage::FillDataAfterUpdate() { m_editor->UpdateCurrUserRole(); }

int MEditVCardPage::TranslateAcceleratorW(MSG* msg) {
  // The page's own keys come first; the card's text field gets only what the page did not handle.
  if (int handled = MPropPage::TranslateAcceleratorW(msg)) return handled;
  return TranslateEditorKeys(m_editor->TextField(), msg);
}

BOOL MEditVCardPage::CardMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  return m_editor && m_editor->ProcessWindowMessage(hWnd, msg, wParam, lParam, result);
}

LRESULT MEditVCardPage::OnReport(WORD, WORD, HWND, BOOL&) {
  try {
    const CString path = VyxReport::GetReport(CString(u"contacts"));
    // An empty path ends the click without a message.
    if (path.IsEmpty()) return 0;
    VyxReport::CVyxReport report;
    report.OpenReport(path);
    if (!report.IsReportOpened()) throw mySTL::Error(0, report.GetLastError());
    report.SetArtID(m_article.GetID());
    report.Show(*m_article.GetPManEx());
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  return 0;
}

LRESULT MEditVCardPage::OnOutlook(WORD, WORD, HWND, BOOL&) {
  // Stays false both when the call throws and when it answers false, so the one message below
  // covers both cases.
  bool shown = false;
  try {
    // The scope ends with the try block, so the wait cursor is gone before a message box appears.
    CWaitCursorScope wait;
    shown = LocalSync::ShowOutlookPropertyDlg(m_article);
  } catch (const mySTL::Error&) {
    LogCaughtError("contact card: showing the linked item");
  }
  // A click that shows nothing says so ("The linked item cannot be shown ...").
  if (!shown) ShowInfo(m_hWnd, 1018);
  return 0;
}

// ---- MEditContact

MEditContact::MEditContact(MManagerEx& man, MArticleEx& article, MArticleCol* col)
    : MArtPropertyBase(man, article, 2029, col) {
  SetListIcon(7);
}

MEditContact::~MEditContact() = default;

void MEditContact::InitPages() {
  try {
    const CString text = CContact(&m_article).GetVCard();
    m_card.ParseVal(text.GetString());
  } catch (const mySTL::Error&) {
    LogCaughtError("contact pages: reading the card");
    // The pages start from whatever the card holds.
  }
  AppendPage(std::make_unique<MEditContactPage>(m_card, m_article, m_col));
  AppendPage(std::make_unique<MEditVCardPage>(m_card, m_article, m_col));
  MArtPropertyBase::InitPages();
}

void MEditContact::Init(unsigned startPageId, bool makeRefresh) {
  MArtPropertyBase::Init(startPageId, makeRefresh);
  // A contact not yet saved opens on the edit form, the second page added (index 1), whatever
  // start page was asked for. This must follow the base call so that it has the last word.
  if (m_article.GetID() <= 0) SetActivePage(1);
}
