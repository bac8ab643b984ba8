/*
 * Gives article property sheets and their pages their common behaviour. MProperty owns the page
 * objects; Init passes them the user's permission and adds their handles, so it has to come before
 * DoModal. A page fills its controls in OnSetActive, checks and collects them in OnKillActive, and
 * stores the article in OnApply. Meanwhile PageDialogProc watches the control notifications and
 * marks pages the user has edited, and the sheet looks at those marks when it is closed by Escape
 * or the window manager.
 */
#include "kelmirshare/dialogs/Property.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/Validators.h"
#include "kelmirshare/controls/html/HtmlEdit.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/KelmirHelp.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "platform/win/Keyboard.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"
#include "platform/win/controls/DateCtrls.h"

namespace {

constexpr int kNoDateText = 2015;    // the text an empty date field shows
constexpr int kReadOnlySuffix = 2067;
constexpr int kQuestionSave = 2142;  // "The changes you made have not been saved..."


CString NoDateText() { return CString(CStringResource(kNoDateText)); }

}  // namespace

// ---- MProperty

MProperty::MProperty(QelDataMan::MManagerEx& man, QelDataMan::MArticleEx& article, long titleId,
                     QelDataMan::MArticleCol* col)
    : m_man(man), m_article(article), m_col(col), m_permission(QelDataMan::prmAll) {
  try {
    m_permission = article.GetUserPermission(0);
  } catch (...) {
    // A permission that cannot be read leaves every right: the pages' own stores
    // still check it.
    m_permission = QelDataMan::prmAll;
  }
  // This comes after the permission is known, because SetTitle adds the read-only suffix according
  // to it. A titleId of -1 sets no title.
  if (titleId != -1) SetTitle(titleId);
  m_psh.dwFlags |= PSH_HASHELP;
}

MProperty::~MProperty() {
  // Page handles never handed to a sheet point into the page objects: free them first.
  for (HPROPSHEETPAGE p : m_arrPages) ::DestroyPropertySheetPage(p);
  // Emptied so that no freed handle is left in the array when the base class is destroyed. The
  // page objects go only after their handles.
  m_arrPages.clear();
  m_pages.clear();
}

void MProperty::SetTitle(long titleId) {
  CString text(CStringResource(static_cast<int>(titleId)));
  if (!(m_permission & QelDataMan::prmWrite)) text += u" (" + CString(CStringResource(kReadOnlySuffix)) + u")";
  // The sheet header keeps only a pointer to the caption, so the text has to live in a member and
  // not in the local string.
  m_titleText = text;
  SetTitle(m_titleText, 0);
}

void MProperty::SetIcon(long iconId) {
  SetIcon(::LoadIconW(m_psh.hInstance, MAKEINTRESOURCEW(iconId)));
}

void MProperty::SetIcon(HICON icon) {
  m_psh.hIcon = icon;
  // The icon handle and the icon resource name share one union in the header, and the flags say
  // which is meant; one flag must be cleared when the other is set.
  m_psh.dwFlags = (m_psh.dwFlags & ~static_cast<DWORD>(PSH_USEICONID)) | PSH_USEHICON;
}

// Takes ownership of the page. The returned reference stays valid when more pages are appended,
// since only the owning pointers move.
MPropPage& MProperty::AppendPage(std::unique_ptr<MPropPage> page) {
  m_pages.push_back(std::move(page));
  return *m_pages.back();
}

void MProperty::Init(unsigned startPageId, bool makeRefresh) {
  InitPages();
  for (auto& page : m_pages) {
    // The permission must be set before the page's window exists, because InitDialog decides from
    // it whether the fields can be edited.
    page->SetPermission(m_permission);
    page->SetMakeRefresh(makeRefresh);
    HPROPSHEETPAGE handle = page->Create();
    if (!handle) continue;
    if (!AddPage(handle)) {
      ::DestroyPropertySheetPage(handle);
      continue;
    }
    // The index comes from the pages really added, not from the position in m_pages: if the second
    // of three pages could not be created, the third gets index 1. When no id matches, the sheet's
    // own choice of start page stands.
    if (page->GetResource() == startPageId) SetActivePage(GetPageCount() - 1);
  }
}

LRESULT MProperty::OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&) {
  LRESULT result = DefWindowProc(uMsg, wParam, lParam);
  // CenterWindow moves the sheet without resizing it, so it does not bring on another WM_SIZE.
  CenterWindow();
  return result;
}

namespace {
// The sheets running modally on this thread, innermost last, and the hook that notes
// Escape for them.
thread_local std::vector<MProperty*> t_modalSheets;
thread_local HHOOK t_escapeHook = nullptr;
}  // namespace

LRESULT CALLBACK MProperty::EscapeHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* msg = reinterpret_cast<const MSG*>(lParam);
  // The hook also sees messages that are only peeked at; testing for PM_REMOVE counts each one
  // when it is really taken from the queue.
  if (code == HC_ACTION && wParam == PM_REMOVE && msg && !t_modalSheets.empty() &&
      (msg->message == WM_KEYDOWN || msg->message == WM_LBUTTONDOWN)) {
    // Escape is what the sheet's next Cancel comes from; any other key or click is not.
    MProperty* sheet = t_modalSheets.back();
    // Messages for windows outside the innermost sheet leave its flag alone. The assignment also
    // clears: Escape closing a drop-down list, then a click on Cancel, leaves the flag false and
    // no question is asked.
    if (sheet->m_hWnd && (msg->hwnd == sheet->m_hWnd || ::IsChild(sheet->m_hWnd, msg->hwnd)))
      sheet->m_escapePressed = msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE;
  }
  return ::CallNextHookEx(t_escapeHook, code, wParam, lParam);
}

INT_PTR MProperty::DoModal(HWND parent) {
  // One hook serves all nested sheets of the thread: the outermost installs it, and the last to
  // leave removes it.
  if (t_modalSheets.empty())
    t_escapeHook = ::SetWindowsHookExW(WH_GETMESSAGE, EscapeHook, ::GetModuleHandleW(nullptr), ::GetCurrentThreadId());
  t_modalSheets.push_back(this);
  // A destructor does the clean-up, so the sheet leaves the list, and the hook goes with the last
  // one, even when DoModal ends by an exception.
  struct Done {
    MProperty* sheet;
    ~Done() {
      t_modalSheets.erase(std::find(t_modalSheets.begin(), t_modalSheets.end(), sheet));
      if (t_modalSheets.empty() && t_escapeHook) {
        ::UnhookWindowsHookEx(t_escapeHook);
        t_escapeHook = nullptr;
      }
    }
  } done{this};
  return WTL::CPropertySheetImpl<MProperty>::DoModal(parent);
}

LRESULT MProperty::OnCloseMsg(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The sheet turns the request into its Cancel command, which asks.
  m_closeRequested = true;
  handled = FALSE;
  return 0;
}

// A page that was never opened has no window and can hold no entries. A page the user has moved
// away from still counts, since leaving it does not clear m_userChanged.
bool MProperty::HasUnstoredChanges() const {
  for (const auto& page : m_pages)
    if (page->m_hWnd && page->HasUserChanges()) return true;
  return false;
}

// The two flags are joined with | and not ||, so both are reset at every Cancel. With ||, a close
// request would leave an earlier Escape set for the next Cancel.
LRESULT MProperty::OnCancelCmd(WORD, WORD, HWND, BOOL& handled) {
  // Escape and the window manager's close ask; the Cancel button pressed does not.
  const bool closedAway = std::exchange(m_closeRequested, false) | std::exchange(m_escapePressed, false);
  handled = FALSE;
  if (!closedAway || !HasUnstoredChanges()) return 0;
  switch (ShowQuestionBtnType(m_hWnd, MB_YESNOCANCEL | MB_ICONQUESTION, kQuestionSave)) {
    case IDYES:
      // As a click on OK (the field being edited is left first); a page that refuses
      // keeps the sheet open.
      handled = TRUE;
      if (HWND ok = GetDlgItem(IDOK)) ::SetFocus(ok);
      SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(IDOK)));
      return 0;
    // Here handled is still FALSE, so the Cancel goes on and the sheet closes without storing.
    case IDNO:
      return 0;
    // Any other answer swallows the Cancel, and the sheet stays open with its entries.
    default:
      handled = TRUE;
      return 0;
  }
}

// ---- MPropPageBase

MPropPageBase::MPropPageBase(unsigned resourceId) { SetResource(resourceId); }

// The template is read when the page handle is created, so a new id has to be set before Create.
void MPropPageBase::SetResource(unsigned resourceId) {
  m_resource = resourceId;
  m_psp.pszTemplate = MAKEINTRESOURCEW(resourceId);
}

void MPropPageBase::ShowPageError(const mySTL::Error& error) { ShowInfo(error); }

LRESULT MPropPageBase::PageDialogProc(void* object, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A void pointer has to go back to the dialog base type it stands for before the cast down to
  // the page, since the two need not share an address.
  auto* page = static_cast<MPropPageBase*>(static_cast<ATL::CDialogImplBaseT<WTL::CPropertyPageWindow>*>(object));
  const LRESULT result = DialogProc(object, hWnd, msg, wParam, lParam);
  // The page's own handling has run by now and may have destroyed the window; m_hWnd then differs
  // from hWnd, and nothing is noted.
  if ((msg == WM_COMMAND || msg == WM_NOTIFY) && page->m_hWnd == hWnd) page->NoteUserChange(msg, wParam, lParam);
  return result;
}

void MPropPageBase::NoteUserChange(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (m_readOnly) return;
  HWND control = nullptr;
  UINT code = 0;
  if (msg == WM_COMMAND) {
    control = reinterpret_cast<HWND>(lParam);
    code = HIWORD(wParam);
  } else if (const auto* hdr = reinterpret_cast<const NMHDR*>(lParam)) {
    control = hdr->hwndFrom;
    code = hdr->code;
  }
  // Menu and accelerator commands carry no control handle, and the sheet's own notifications come
  // from the parent window, so both end here.
  if (!control || !::IsChild(m_hWnd, control)) return;
  // Controls whose ids are in m_selectors do not mark the page as changed.
  if (std::find(m_selectors.begin(), m_selectors.end(), ::GetDlgCtrlID(control)) != m_selectors.end()) return;
  char16_t name[64] = {};
  ::GetClassNameW(control, name, 64);
  const CString kind(name);
  bool changed = false;
  if (msg == WM_NOTIFY) {
    // A rich-text field tells only of text the user's keys changed.
    changed = code == DTN_DATETIMECHANGE || code == HTMLEDIT_NOTIFY_CHANGED;
  } else if (kind.CompareNoCase(WC_EDITW) == 0) {
    // The edit's modified flag tells typing from text the page set.
    changed = code == EN_CHANGE && ::SendMessageW(control, EM_GETMODIFY, 0, 0) != 0;
  } else if (kind.CompareNoCase(WC_BUTTONW) == 0) {
    // The type bits hold one number, not separate flags: BS_CHECKBOX is 2 and BS_AUTOCHECKBOX is
    // 3. They are therefore masked and compared whole. Push buttons are not among the types, so
    // clicking one is no change.
    const LONG type = ::GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
    changed = code == BN_CLICKED && (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                                     type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE);
  } else if (kind.CompareNoCase(WC_COMBOBOXW) == 0) {
    changed = code == CBN_SELCHANGE || code == CBN_EDITCHANGE;
  }
  if (changed && ::IsWindow(m_hWnd)) {
    m_userChanged = true;
    SetModified(TRUE);
  }
}

// Runs at every activation, so the controls are filled again when the user returns to a page. An
// error is shown, but the 0 still lets the page open.
int MPropPageBase::OnSetActive() {
  try {
    DataExchange(ddxToControls);
  } catch (const mySTL::Error& e) {
    ShowPageError(e);
  }
  return 0;
}

// TRUE means that the page must not be left: a failed check or an mySTL::Error keeps the user on
// it. A read-only page skips DataCheck, since nothing in it was entered.
BOOL MPropPageBase::OnKillActive() {
  try {
    if (m_readOnly) {
      DataExchangeOutReadOnly();
      return FALSE;
    }
    if (!DataCheck()) return TRUE;
    DataExchange(ddxFromControls);
    return FALSE;
  } catch (const mySTL::Error& e) {
    ShowPageError(e);
    return TRUE;
  }
}

int MPropPageBase::OnApply() {
  if (m_readOnly) return PSNRET_NOERROR;
  try {
    // The last created page: no later page has a window.
    WTL::CPropertySheetWindow sheet(::GetParent(m_hWnd));
    const int index = sheet.HwndToIndex(m_hWnd);
    const int count = sheet.GetPageCount();
    // Pages never opened have no window and do not count. With pages 0 and 2 of four opened, page
    // 0 finds page 2 behind it, while page 2 finds none and is the last. MPropPage uses this to
    // send its refresh hint only from that page.
    bool last = true;
    for (int i = index + 1; i < count && last; ++i)
      if (sheet.IndexToHwnd(i)) last = false;
    // This result keeps the sheet open and leaves the page now in front where it is.
    if (!DataApply(last)) return PSNRET_INVALID_NOCHANGEPAGE;
    m_userChanged = false;
    return PSNRET_NOERROR;
  } catch (const mySTL::Error& e) {
    ShowPageError(e);
    return PSNRET_NOERROR;
  }
}

// The focus moves first, so the field is already chosen when the message closes. A messageId of 0
// or less only moves the focus.
void MPropPageBase::ShowError(long control, long messageId) {
  ::SetFocus(::GetDlgItem(m_hWnd, static_cast<int>(control)));
  if (messageId > 0) ShowInfo(static_cast<int>(messageId));
}

bool MPropPageBase::CheckEnteredEmpty(const CStringTrim& text, long messageId) {
  if (!text.IsEmpty()) return true;
  if (messageId > 0) ShowInfo(static_cast<int>(messageId));
  return false;
}

bool MPropPageBase::CheckEnteredEmpty(long control, long messageId) {
  if (!CStringTrim(GetDlgItemTextW(static_cast<int>(control))).IsEmpty()) return true;
  ShowError(control, messageId);
  return false;
}

// The placeholder written by Data2TextBox counts as empty too, so a missing date survives the
// round trip: 0 is shown as the placeholder and read back as 0.
bool MPropPageBase::CheckDateEmpty(const CString& text) { return text.IsEmpty() || text == NoDateText(); }

// The result runs opposite to CheckEnteredEmpty: true means that the date is missing and has been
// reported.
bool MPropPageBase::CheckEnteredDateEmpty(int control, long messageId) {
  if (!CheckDateEmpty(GetDlgItemTextW(control))) return false;
  ShowError(control, messageId);
  return true;
}

// A result of 0 stands for no date. The CheckCorrect methods rely on this and take a 0 from text
// that is not empty as a wrong entry.
double MPropPageBase::GetItemDate(const CString& text) {
  if (CheckDateEmpty(text)) return 0;
  return static_cast<double>(CDateTime(static_cast<const char16_t*>(text)));
}

double MPropPageBase::GetDlgItemDate(unsigned control) { return GetItemDate(GetDlgItemTextW(static_cast<int>(control))); }

double MPropPageBase::GetDlgItemDate(int dateControl, int timeControl) {
  const CString text = GetDlgItemTextW(dateControl) + u" " + GetDlgItemTextW(timeControl);
  return static_cast<double>(CDateTime(static_cast<const char16_t*>(text)));
}

bool MPropPageBase::CheckCorrectDateVal(const CString& text, long messageId) {
  if (CheckDateEmpty(text) || GetItemDate(text) != 0) return true;
  // The global function is meant; without the colons the name would find the member ShowError,
  // which expects a control id first.
  if (messageId > 0) ::ShowError(static_cast<int>(messageId));
  return false;
}

bool MPropPageBase::CheckCorrectDate(long control, long messageId) {
  const CString text = GetDlgItemTextW(static_cast<int>(control));
  if (CheckDateEmpty(text) || GetItemDate(text) != 0) return true;
  ShowError(control, messageId);
  return false;
}

// Unlike CheckCorrectDate, this does not let an empty date pass: the two texts are joined and
// converted as they stand, and 0 is refused.
bool MPropPageBase::CheckCorrectDateTime(long dateControl, long timeControl, long messageId) {
  if (GetDlgItemDate(static_cast<int>(dateControl), static_cast<int>(timeControl)) != 0) return true;
  ShowError(timeControl, messageId);
  return false;
}

void MPropPageBase::Data2TextBox(HWND window, long control, double date) {
  const CString text = (date == 0 || date == -1) ? NoDateText() : CDateTime(date).FormatDate();
  ::SetDlgItemTextW(window, static_cast<int>(control), text);
}

void MPropPageBase::TimeWithoutSec2TextBox(long control, double time) {
  const CString text = time == 0 ? CString() : CDateTime(time).FormatTimeWithoutSec();
  ::SetDlgItemTextW(m_hWnd, static_cast<int>(control), text);
}

void MPropPageBase::SetDlgItemTextW(long control, long stringId) {
  ::SetDlgItemTextW(m_hWnd, static_cast<int>(control), CString(CStringResource(static_cast<int>(stringId))));
}

CString MPropPageBase::GetDlgItemTextW(int control) const { return GetDlgItemTextCStr(m_hWnd, control); }

// Both ends of the range are included, and the ids of the group must follow one another without
// other checked buttons between them. The result is 0 when none is checked.
long MPropPageBase::IsDlgButtonChecked(long first, long last) const {
  for (long id = first; id <= last; ++id)
    if (::IsDlgButtonChecked(m_hWnd, static_cast<int>(id)) == BST_CHECKED) return id;
  return 0;
}

void MPropPageBase::InitializeCombo(HWND window, long control, long listId, long selection, const long* itemData) {
  HWND combo = ::GetDlgItem(window, static_cast<int>(control));
  if (!combo) return;
  CStringResArray lines(static_cast<int>(listId), true);
  size_t i = 0;
  for (const CString& line : lines) {
    const LRESULT index = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(static_cast<LPCWSTR>(line)));
    // itemData needs one entry for each line of the string list. The value goes to the index the
    // combo returned, not to i, because a sorted combo may insert the line elsewhere.
    if (itemData && index >= 0) ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), itemData[i]);
    ++i;
  }
  if (selection != -1) ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
}

// ---- MPropPage

MPropPage::MPropPage(unsigned resourceId, QelDataMan::MArticleEx& article, QelDataMan::MArticleCol* col)
    : MPropPageBase(resourceId), m_article(article), m_col(col) {
  m_psp.dwFlags |= PSP_HASHELP;
}

void MPropPage::SetItemsReadAbility(bool editable) { SetDlgItemEditable(m_hWnd, editable); }

void MPropPage::InitDialog() {
  // The permission was set by MProperty::Init before the window was made. Without write permission
  // the fields are locked, and the read-only mark makes NoteUserChange and OnApply do nothing.
  const bool canWrite = IsPermission(QelDataMan::prmWrite);
  SetItemsReadAbility(canWrite);
  SetReadOnly(!canWrite);
}

bool MPropPage::DataApply(bool last) {
  if (IsReadOnly()) return true;
  return DataApplyProcces(last);
}

bool MPropPage::DataApplyProcces(bool last) {
  try {
    // An id of 0 or less marks an article not stored yet. It is read before Update, since
    // afterwards the article would no longer look new and the hint would say Changed.
    const bool isNew = m_article.GetID() <= 0;
    m_article.Update();
    FillDataAfterUpdate();
    if (m_makeRefresh && last)
      SendRefreshHint(isNew ? MRefreshHint::Created : MRefreshHint::Changed, m_article, nullptr);
  } catch (const mySTL::Error& e) {
    // The error is shown here and becomes false, which OnApply answers by keeping the sheet open.
    ShowPageError(e);
    return false;
  }
  return true;
}

void MPropPage::ShowHelp() {
  long id = m_helpId;
  // A page without its own help id takes the dialog id of the sheet's first page, index 0, so such
  // pages of one sheet share a topic.
  if (id <= 0) id = static_cast<long>(::SendMessageW(::GetParent(m_hWnd), PSM_INDEXTOID, 0, 0));
  KelmirHelp::ShowLocalKelmirHelpDlg(m_hWnd, static_cast<UINT>(id));
}

int MPropPage::TranslateAcceleratorW(MSG* msg) {
  if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_F1) {
    ShowHelp();
    return PSNRET_MESSAGEHANDLED;
  }
  return 0;
}
