/*
 * Edits a folder's settings on three pages: its disk folder, its view with the search query, and
 * its inbox. The view page hosts a find form and tells an edited query from an untouched one by
 * comparing what the form submits now with what it submitted right after loading. The order
 * therefore counts: OnFormLoaded takes the baseline, DataCheck submits again, DataExchange takes
 * over a changed query and DataApply stores it. The query and the start page setting are stored
 * under the folder's ID, so a new folder is stored before them.
 */
#include "kelmirshare/dialogs/sheets/FolderPages.h"

#include <cstdlib>

#include "kelmirshare/controls/html/HtmlEdit.h"
#include "kelmirshare/controls/input/ColorCombo.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/dialogs/find/FindEditDlg.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"
#include "platform/win/controls/MoreCtrls.h"

using namespace QelDataMan;

namespace {

// GetWindowRect answers in screen coordinates, but SetWindowPos places a child in its parent's
// client coordinates. Mapping the rectangle as two points converts both corners: with the client
// area starting at 480,250, a child at 500,300 comes out at 20,50.
RECT ChildRect(HWND parent, HWND child) {
  RECT rc{};
  ::GetWindowRect(child, &rc);
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
  return rc;
}

// dy shifts the child and grow lengthens it at the bottom. A child from 100 to 140 ends at 150 to
// 190 with dy 50, and at 100 to 190 with grow 50.
void MoveBy(HWND parent, HWND child, int dy, int grow) {
  const RECT rc = ChildRect(parent, child);
  ::SetWindowPos(child, nullptr, rc.left, rc.top + dy, rc.right - rc.left, rc.bottom - rc.top + grow,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// ---- general page of a folder

MEditFolderPage::MEditFolderPage(MArticleEx& article, MArticleCol* col) : MEditDefPage1(article, col, 208) {}

void MEditFolderPage::InitDialog() {
  MEditDefPage1::InitDialog();
  const CString path = m_article.GetValue(kPropDiskFolder);
  if (!path.IsEmpty()) {
    ::SetDlgItemTextW(m_hWnd, kDiskPath, path);
    // DataExchange handles the watch and import boxes only with this flag set, so a folder without
    // a disk path keeps its watch settings untouched.
    m_linked = true;
    return;
  }
  // No disk folder: its block goes and the text editor takes its height; what lies
  // between the editor and the block moves down with it.
  const RECT top = ChildRect(m_hWnd, GetDlgItem(kDiskLabel));
  const RECT bottom = ChildRect(m_hWnd, GetDlgItem(kImportPresent));
  // The freed height runs from the top of the label to the bottom of the import box: 200 to 260
  // gives 60.
  const int height = bottom.bottom - top.top;
  for (int id : {kDiskLabel, kDiskNote, kDiskPath, kImportPresent, kWatch}) ::ShowWindow(GetDlgItem(id), SW_HIDE);
  if (!m_editor->m_hWnd) return;
  const RECT editor = ChildRect(m_hWnd, m_editor->m_hWnd);
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (child == m_editor->m_hWnd || !::IsWindowVisible(child)) continue;
    const RECT rc = ChildRect(m_hWnd, child);
    if (rc.top >= editor.bottom && rc.top < top.top) MoveBy(m_hWnd, child, height, 0);
  }
  MoveBy(m_hWnd, m_editor->m_hWnd, 0, height);
}

void MEditFolderPage::DataExchange(DataExDirection dir) {
  MEditDefPage1::DataExchange(dir);
  if (!m_linked) return;
  CFolder folder(&m_article);
  if (dir == ddxToControls) {
    ::CheckDlgButton(m_hWnd, kWatch, folder.IsMonitoring() ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(m_hWnd, kImportPresent, folder.IsImpPresentFiles() ? BST_CHECKED : BST_UNCHECKED);
    ::EnableWindow(GetDlgItem(kImportPresent), !IsReadOnly() && folder.IsMonitoring());
    return;
  }
  const bool watch = ::IsDlgButtonChecked(m_hWnd, kWatch) == BST_CHECKED;
  folder.SetMonitoring(watch);
  // With watching off the import box is disabled and its state is not written, so the page leaves
  // the earlier choice alone.
  if (watch) folder.SetImpPresentFiles(::IsDlgButtonChecked(m_hWnd, kImportPresent) == BST_CHECKED);
}

// Applies on each click the rule DataExchange uses when filling: importing present files can be
// chosen only while the folder is watched.
LRESULT MEditFolderPage::OnWatch(WORD, WORD, HWND, BOOL&) {
  ::EnableWindow(GetDlgItem(kImportPresent), ::IsDlgButtonChecked(m_hWnd, kWatch) == BST_CHECKED);
  return 0;
}

// ---- view and search

namespace {

// The find form of the view page: tells the page when its first page is filled and
// which element was clicked.
class CFolderFindForm : public FindDlg::CFindEditDlg {
 public:
  CFolderFindForm(MManagerEx* man, MEditFolderViewPage& page) : CFindEditDlg(man), m_page(page) {}

  bool OnHDClick(IHTMLEventObj* event) override {
    // The base form handles the click first, because OnFormClick asks the form which article types
    // are selected afterwards.
    const bool result = CFindEditDlg::OnHDClick(event);
    try {
      IHTMLElementPtr source;
      if (event && SUCCEEDED(event->get_srcElement(&source)) && source) {
        _variant_t name;
        source->getAttribute(_bstr_t(u"name"), 0, &name);
        // An element without a name gives a variant that is no string, and such a click is not
        // passed on.
        if (name.vt == VT_BSTR && name.bstrVal) m_page.OnFormClick(CString(static_cast<const char16_t*>(name.bstrVal)));
      }
    } catch (const mySTL::Error&) {
      LogCaughtError("folder view page: passing a form click");
    }
    return result;
  }

 protected:
  void OnDocCompleteImpl() override {
    // OnFormLoaded submits the form at once, so the base class has to finish its own completion
    // work before it.
    CFindEditDlg::OnDocCompleteImpl();
    m_page.OnFormLoaded();
  }

 private:
  MEditFolderViewPage& m_page;
};

}  // namespace

// A new folder has no query to read. A failed read is logged and doesn't keep the page from
// opening.
MEditFolderViewPage::MEditFolderViewPage(MArticleEx& article) : MPropPage(1087, article), m_query(article.GetPMan()) {
  try {
    if (article.GetID() > 0) CFolder(&article).GetQuery(m_query);
  } catch (const mySTL::Error&) {
    LogCaughtError("folder view page: reading the folder's query");
  }
}

// The window must go before the form object does, or messages would still reach freed memory.
// IsWindow covers the case where the parent has already destroyed its child.
MEditFolderViewPage::~MEditFolderViewPage() {
  if (m_form && m_form->IsWindow()) m_form->DestroyWindow();
}

void MEditFolderViewPage::InitDialog() {
  MPropPage::InitDialog();
  ComboBoxReg_Init(GetDlgItem(kView), kViewList, -1);
  // The placeholder only marks where the form goes: its rectangle is taken over and it is hidden.
  HWND place = GetDlgItem(kFormPlace);
  RECT rc = ChildRect(m_hWnd, place);
  ::ShowWindow(place, SW_HIDE);
  // DataExchange and DataCheck use m_form without a null test, so it has to exist from here on.
  m_form = std::make_unique<CFolderFindForm>(m_article.GetPManEx(), *this);
  m_form->Create(m_hWnd, rc, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, WS_EX_STATICEDGE);
  m_form->AddType(FindDlg::CFindDlg::SubmitHidden);
}

void MEditFolderViewPage::SelectViewKind(long kind) {
  HWND combo = GetDlgItem(kView);
  const int index = ComboBoxReg_FindByKey(combo, static_cast<int>(kind), kViewList);
  ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void MEditFolderViewPage::DataExchange(DataExDirection dir) {
  const bool canWrite = IsPermission(prmWrite);
  if (dir == ddxToControls) {
    if (canWrite)
      m_form->RemoveType(FindDlg::CFindDlg::ReadOnly | FindDlg::CFindDlg::BackHidden);
    else
      m_form->AddType(FindDlg::CFindDlg::ReadOnly | FindDlg::CFindDlg::BackHidden);
    ::EnableWindow(GetDlgItem(kStartPage), canWrite);
    // Rights are applied on each fill, the values only on the first. Loading them again would
    // throw away what the user has changed in the form.
    if (m_firstExchangeDone) return;
    m_firstExchangeDone = true;
    SelectViewKind(CFolder(&m_article).GetView());
    ::CheckDlgButton(m_hWnd, kHidden, m_article.GetHidden() != 0 ? BST_CHECKED : BST_UNCHECKED);
    // A negative m_startPage means not looked up yet. It becomes 1 if this folder is the theme's
    // default top folder, and 0 for any other folder, a new one or a failed lookup.
    if (m_startPage < 0) {
      MArticleEx top(m_article.GetPMan());
      bool isTop = false;
      try {
        isTop = m_article.GetID() > 0 && m_article.GetPManEx()->GetDefaultThemeTop(top) && top.GetID() == m_article.GetID();
      } catch (const mySTL::Error&) {
        LogCaughtError("folder view page: checking the theme's top folder");
      }
      m_startPage = isTop ? 1 : 0;
    }
    ::CheckDlgButton(m_hWnd, kStartPage, m_startPage == 1 ? BST_CHECKED : BST_UNCHECKED);
    m_form->LoadQuery(m_query.GetXMLQuery());
    ::SetFocus(m_form->m_hWnd);
    return;
  }
  // The query is rebuilt only when the user changed the form (DataCheck submitted it).
  if (m_formLoaded && !m_form->IsReadOnly() && m_submitted != m_loadedSubmit && !m_submitted.IsEmpty() &&
      m_submitted != m_query.GetXMLQuery()) {
    // This changes the query in memory only; m_queryChanged tells DataApply to store it.
    m_query.SetXMLQuery(m_submitted);
    m_queryChanged = true;
  }
  const CString key = ComboBoxReg_GetCurSel(GetDlgItem(kView), kViewList);
  // With no entry selected the key is empty and the folder keeps its view.
  if (!key.IsEmpty()) CFolder(&m_article).SetView(std::atol(key.ToUtf8().c_str()));
  m_article.SetHidden(::IsDlgButtonChecked(m_hWnd, kHidden) == BST_CHECKED ? hdnHidden : hdnNon);
  // The box is disabled without the write right, and m_startPage then keeps the value found on the
  // first fill.
  if (::IsWindowEnabled(GetDlgItem(kStartPage)))
    m_startPage = ::IsDlgButtonChecked(m_hWnd, kStartPage) == BST_CHECKED ? 1 : 0;
}

void MEditFolderViewPage::OnFormLoaded() {
  // Only the first completed load sets the baseline; a later one could already hold the user's
  // edits.
  if (m_formLoaded) return;
  // The form's own answer to the loaded query: what "unchanged" submits. A message the
  // form would show for it belongs to the user's later submission, not to this one.
  kel::ui::RecordingMessageBoxService quiet;
  // Declared after the recorder and so destroyed before it: the previous message service is back
  // before the recorder goes.
  kel::ui::ScopedMessageBoxService silence(&quiet);
  m_form->MakeSubmit();
  m_loadedSubmit = m_form->GetXMLQuery();
  m_formLoaded = true;
}

bool MEditFolderViewPage::DataCheck() {
  // Starting from the baseline makes a form that is read-only or not yet loaded count as unedited.
  m_submitted = m_loadedSubmit;
  if (m_formLoaded && !m_form->IsReadOnly()) {
    {
      // Asked quietly first: an unchanged form answers as it did after loading, and
      // what it would say about that answer is no news to the user.
      kel::ui::RecordingMessageBoxService quiet;
      kel::ui::ScopedMessageBoxService silence(&quiet);
      m_form->MakeSubmit();
      m_submitted = m_form->GetXMLQuery();
    }
    // A changed form that submits nothing says why, and keeps the page and the query.
    if (m_submitted.IsEmpty() && m_submitted != m_loadedSubmit) {
      // The quiet scope has ended, so this second submit lets the form's message reach the user.
      m_form->MakeSubmit();
      return false;
    }
  }
  const bool edited = m_submitted != m_loadedSubmit;
  const CString text = edited ? m_submitted : m_query.GetXMLQuery();
  // From here on the check is whether a plain folder is about to become a search. A folder holding
  // 12 articles and no stored query asks first once a query is entered; the same folder with no
  // articles passes, as does one that already had a query.
  if (m_article.GetID() <= 0 || text.IsEmpty()) return true;
  // Read afresh by ID, so the comparison is with what is stored and not with the sheet's unsaved
  // values.
  MArticleEx stored(m_article.GetPMan(), m_article.GetID());
  if (stored.GetID() <= 0) return true;
  CQuery storedQuery(m_article.GetPMan());
  CFolder(&stored).GetQuery(storedQuery);
  if (!storedQuery.GetXMLQuery().IsEmpty()) return true;
  MArticleColPtr articles = CFolder(&stored).GetArticles(queryItems);
  if (articles->GetEnumeratorCount() == 0) return true;
  return ShowQuestion(kMakeSearch) == IDYES;
}

bool MEditFolderViewPage::DataApply(bool last) {
  if (IsReadOnly()) return true;
  // The query lives in the folder's values: a new folder is stored first.
  if (m_article.GetID() <= 0 && !DataApplyProcces(false)) return false;
  try {
    if (m_queryChanged) {
      m_query.SetQueryHolder(m_article.GetID());
      m_query.Update();
      // The sheet's article carries the same text, so a later store keeps it.
      m_article.PutValue(propQueryXML, m_query.GetXMLQuery());
      m_article.NoteValueStored(propQueryXML);
      // Cleared last: if the store fails, the flag stays set and the next apply tries again.
      m_queryChanged = false;
    }
    // Needs the folder's ID, which a new folder has by now. Clearing the box writes nothing here.
    if (m_startPage == 1) m_article.GetPManEx()->SetDefaultThemeTop(m_article);
  } catch (const mySTL::Error& e) {
    ShowPageError(e);
    return false;
  }
  return MPropPage::DataApply(last);
}

LRESULT MEditFolderViewPage::OnStartPage(WORD, WORD, HWND, BOOL&) {
  // Checking the box picks view kind 1; clearing it leaves the chosen view as it is.
  if (::IsDlgButtonChecked(m_hWnd, kStartPage) == BST_CHECKED) SelectViewKind(1);
  return 0;
}

void MEditFolderViewPage::OnFormClick(const CString& elementName) {
  if (!IsPermission(prmWrite) || !FindDlg::CFindEditDlg::ArtTypesIsElement(elementName)) return;
  // Only a selection that yields a single view changes the combo box; with a result of 0 or less
  // the user's choice stays.
  const int viewId = m_form->ArtTypesGetSelOneViewID();
  if (viewId <= 0) return;
  SelectViewKind(static_cast<long>(FindDlg::CFindDlg::FolderViewTypeByViewID(static_cast<unsigned>(viewId))));
}

// ---- inbox

MEditInboxPage::MEditInboxPage(MArticleEx& article) : MPropPage(1103, article) {}

// A missing or too small stored value gives the default, while one that is too large is cut to the
// maximum. Typed values differ at the lower end: IntervalTyped raises them to the minimum.
long MEditInboxPage::IntervalRead(long stored, bool present) {
  if (!present || stored < kMinInterval) return kDefaultInterval;
  return stored > kMaxInterval ? kMaxInterval : stored;
}

long MEditInboxPage::IntervalTyped(long typed) {
  if (typed < kMinInterval) return kMinInterval;
  return typed > kMaxInterval ? kMaxInterval : typed;
}

void MEditInboxPage::InitDialog() {
  MPropPage::InitDialog();
  ::SendDlgItemMessageW(m_hWnd, kIntervalSpin, UDM_SETRANGE32, kMinInterval, kMaxInterval);
}

void MEditInboxPage::DataExchange(DataExDirection dir) {
  CFolder folder(&m_article);
  if (dir == ddxToControls) {
    ::CheckDlgButton(m_hWnd, kInbox, folder.IsInbox() ? BST_CHECKED : BST_UNCHECKED);
    // A stored address decides the kind. Server and address share one text field, so only the one
    // in use is shown.
    const CString address = m_article.GetValue(kPropAddress);
    ::CheckDlgButton(m_hWnd, kServerKind, address.IsEmpty() ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(m_hWnd, kAddressKind, address.IsEmpty() ? BST_UNCHECKED : BST_CHECKED);
    ::SetDlgItemTextW(m_hWnd, kServer, address.IsEmpty() ? m_article.GetValue(kPropServer) : address);
    ::SetDlgItemTextW(m_hWnd, kUser, m_article.GetValue(kPropUser));
    ::SetDlgItemTextW(m_hWnd, kFolder, m_article.GetValue(kPropFolder));
    const bool present = !m_article.GetValue(kPropInterval).IsEmpty();
    ::SetDlgItemInt(m_hWnd, kInterval, static_cast<UINT>(IntervalRead(m_article.GetValueL(kPropInterval, 0), present)),
                    FALSE);
    ::CheckDlgButton(m_hWnd, kLeaveOnServer, m_article.GetValueL(kPropLeave, 0) ? BST_CHECKED : BST_UNCHECKED);
    ::SetDlgItemTextW(m_hWnd, kShownText, m_article.GetValue(kPropShown));
    // Both rules read the check boxes, so they run after those have been set.
    EnableRule();
    ShowRule();
    return;
  }
  folder.SetInbox(Checked(kInbox));
  const CString first = GetDlgItemTextW(kServer);
  // The server kind clears the address, as any address left would bring the page back as the
  // address kind. The address kind leaves the stored server name alone.
  if (Checked(kServerKind)) {
    m_article.PutValue(kPropServer, first);
    m_article.PutValue(kPropAddress, CString());
  } else {
    m_article.PutValue(kPropAddress, first);
  }
  m_article.PutValue(kPropUser, GetDlgItemTextW(kUser));
  m_article.PutValue(kPropFolder, GetDlgItemTextW(kFolder));
  // The box is hidden for the address kind, so its state is not written then.
  if (Checked(kServerKind)) m_article.PutValue(kPropLeave, Checked(kLeaveOnServer) ? 1L : 0L);
  BOOL ok = FALSE;
  const int typed = static_cast<int>(::GetDlgItemInt(m_hWnd, kInterval, &ok, TRUE));
  // An empty or unreadable field counts as 0 and is then brought into the range.
  m_article.PutValue(kPropInterval, IntervalTyped(ok ? typed : 0));
}

bool MEditInboxPage::DataCheck() {
  // The entries are required only while the folder is an inbox, and the check stops at the first
  // empty one.
  if (!Checked(kInbox)) return true;
  for (int id : {kServer, kUser, kFolder})
    if (!CheckEnteredEmpty(id, kMissing)) return false;
  return true;
}

void MEditInboxPage::EnableRule() {
  if (IsReadOnly()) return;
  const bool on = Checked(kInbox);
  for (int id : {kServer, kUser, kFolder, kInterval, kIntervalSpin, kLeaveOnServer, kShownText})
    ::EnableWindow(GetDlgItem(id), on);
}

// Visibility depends on the kind alone, enabling on the inbox box alone. kShownText is for
// display: it is filled from the article and not written back.
void MEditInboxPage::ShowRule() {
  const bool server = Checked(kServerKind);
  ::ShowWindow(GetDlgItem(kAddressNote), server ? SW_HIDE : SW_SHOW);
  ::ShowWindow(GetDlgItem(kShownText), server ? SW_HIDE : SW_SHOW);
  ::ShowWindow(GetDlgItem(kLeaveOnServer), server ? SW_SHOW : SW_HIDE);
}

LRESULT MEditInboxPage::OnInbox(WORD, WORD, HWND, BOOL&) {
  EnableRule();
  return 0;
}

LRESULT MEditInboxPage::OnKind(WORD, WORD, HWND, BOOL&) {
  ShowRule();
  return 0;
}

LRESULT MEditInboxPage::OnIntervalKillFocus(WORD, WORD, HWND, BOOL&) {
  if (IsReadOnly()) return 0;
  BOOL ok = FALSE;
  const int typed = static_cast<int>(::GetDlgItemInt(m_hWnd, kInterval, &ok, TRUE));
  // Corrects an out-of-range number as soon as the field is left. Unreadable text stays until
  // DataExchange replaces it.
  if (ok && (typed < kMinInterval || typed > kMaxInterval))
    ::SetDlgItemInt(m_hWnd, kInterval, static_cast<UINT>(IntervalTyped(typed)), FALSE);
  return 0;
}
