/*
 * Turns a document's state into one answer for the caller: open, fetch, order or stop.
 * ShowFileOpenDlg reads the state, the master location and the rights, and PlanFileOpen maps them
 * to a plan without touching the user interface. The plan then either is the answer or leads to a
 * message, a warning whose button AnswerOfWarning translates, or the dialog. The dialog's flags
 * come from the plan, and its radio buttons decide which answer it ends with.
 */
#include "kelmirshare/dialogs/FileOrderDlg.h"

#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/controls/BasicControls.h"

namespace FileOrder {

// An order for an original held elsewhere is answered at once. Otherwise kind sums up the state: 0
// is a current local copy, 1 means the document must be fetched, and 2 or 6 means both copies
// exist and the user has to choose. For example, a local copy with both the server and the
// download changed gives 6, and with the right to edit the dialog gets 6 | 8 = 14.
Plan PlanFileOpen(long state, bool masterLocal, bool mayEditOriginal, bool order) {
  const bool downloadChanged = (state & QelDataMan::dcsDownloadChanged) != 0;
  if (order && !masterLocal) return {Plan::kAnswer, CFileOrderDlg::OrderOriginal(downloadChanged), 0};
  long kind;
  if (state & QelDataMan::dcsExists) {
    if (!(state & QelDataMan::dcsServerChanged))
      kind = 0;
    else if (downloadChanged || masterLocal)
      kind = downloadChanged ? 6 : 2;
    else
      kind = 1;
  } else if (state & QelDataMan::dcsCanDownload) {
    kind = 1;
  } else {
    return {Plan::kNoDocument, CFileOrderDlg::retNothing, 0};
  }
  if (kind == 1) {
    if (!mayEditOriginal) return {Plan::kAnswer, CFileOrderDlg::retFetch, 0};
    return {Plan::kAskFetch, 0, 0};
  }
  // The values 2 and 6 are already dialog flags: flgNewerOnServer alone, or together with
  // flgDownloadChanged.
  if (kind != 0) return {Plan::kDialog, 0, kind | (mayEditOriginal ? static_cast<long>(CFileOrderDlg::flgMayEditOriginal) : 0L)};
  // A changed download is opened without asking, even if the user may edit the original.
  if (mayEditOriginal && !downloadChanged) return {Plan::kAskCurrent, 0, 0};
  return {Plan::kAnswer, CFileOrderDlg::retOpenLocal, 0};
}

long AnswerOfWarning(Plan::Kind kind, int button) {
  switch (button) {
    case IDOK: return CFileOrderDlg::retOrder;
    case IDCANCEL: return CFileOrderDlg::retNothing;
    case IDYES:
      // The same button needs two answers: without a local copy the document has to be requested
      // first (2), while a current copy can be opened directly (1).
      if (kind == Plan::kAskFetch) return CFileOrderDlg::retRequest;
      return CFileOrderDlg::retOpenLocal;
    default: return CFileOrderDlg::retOpenLocal;
  }
}

}  // namespace FileOrder

namespace {

constexpr int kNoDocumentMessage = 1026;
constexpr int kMasterIsLocalText = 2117;

}  // namespace

// The template depends on the flags, so IDD is a member set for each object; flgSmall picks 268.
CFileOrderDlg::CFileOrderDlg(QelDataMan::MArticleEx& article, long flags)
    : IDD((flags & flgSmall) ? 268 : 329), m_article(article), m_flags(flags) {}

CFileOrderDlg::Return CFileOrderDlg::ShowFileOpenDlg(QelDataMan::MArticleEx& article, bool order) {
  using FileOrder::Plan;
  try {
    QelDataMan::CDocument doc(&article);
    const long state = doc.GetState(-1);
    const bool masterLocal = doc.GetMasterLoc() == QelDataMan::mlcLocalUser;
    // False when the local user holds the original, so no order is offered for a document that is
    // already at hand.
    const bool mayEdit = !masterLocal && article.GetHidden() != QelDataMan::hdnVersion &&
                         (article.GetUserPermission(0) & QelDataMan::prmWrite) != 0;
    const Plan plan = FileOrder::PlanFileOpen(state, masterLocal, mayEdit, order);
    switch (plan.kind) {
      case Plan::kAnswer: return static_cast<Return>(plan.answer);
      case Plan::kNoDocument: ShowInfo(kNoDocumentMessage); return retNothing;
      case Plan::kAskFetch:
      case Plan::kAskCurrent: {
        // Three answers: OK orders the original, Cancel stops, and the template's third
        // button (6) opens a copy only.
        const int button = ShowWarning(CWarningDlg::kDocumentWarning, MB_YESNOCANCEL, false, 100, IDOK);
        return static_cast<Return>(FileOrder::AnswerOfWarning(plan.kind, button));
      }
      case Plan::kDialog: {
        CFileOrderDlg dialog(article, plan.flags);
        return static_cast<Return>(dialog.DoModal(::GetActiveWindow()));
      }
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  // Reached after a caught error: the user has seen the message, and the caller goes on with the
  // local file.
  return retOpenLocal;
}

bool CFileOrderDlg::Checked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED; }

// Ordering the original goes with the two fetching choices. A tick set earlier survives disabling,
// which is why OnOK also tests whether the box is enabled.
void CFileOrderDlg::UpdateOrderBox() {
  ::EnableWindow(GetDlgItem(kOrderOriginal), Checked(kFetch) || Checked(kObsoleteAndFetch));
}

LRESULT CFileOrderDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  ::SendDlgItemMessageW(m_hWnd, kIcon, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_QUESTION)), 0);
  try {
    QelDataMan::CDocument doc(&m_article);
    const bool masterLocal = doc.GetMasterLoc() == QelDataMan::mlcLocalUser;
    if ((m_flags & flgNewerOnServer) && masterLocal)
      ::SetDlgItemTextW(m_hWnd, kExplanation, CString(CStringResource(kMasterIsLocalText)));
    if (m_flags & flgMayEditOriginal) ::ShowWindow(GetDlgItem(kOrderOriginal), SW_SHOW);
    const CFile local(m_article.GetDocLink());
    const bool localExists = local.IsFileExists();
    ::EnableWindow(GetDlgItem(kOpenLocal), localExists);
    ::SetDlgItemTextW(m_hWnd, kServerSize, CFile::GetFileSizeCaption(static_cast<ULONGLONG>(doc.GetServerSize())));
    QelDataMan::MModInfoEx info;
    if (doc.GetModifyInfo(info)) {
      QelDataMan::MRoleEx role;
      info.GetModifierRole(role);
      ::SetDlgItemTextW(m_hWnd, kModifier, role.GetName());
    }
    // With a newer server copy, the default is to fetch and make the local one obsolete. If the
    // original is local, it is opening the local file when that exists and the download has
    // changed, else a plain fetch.
    int radio = kFetch;
    if (m_flags & flgNewerOnServer) {
      if (!masterLocal)
        radio = kObsoleteAndFetch;
      else if (localExists && (m_flags & flgDownloadChanged))
        radio = kOpenLocal;
    }
    // CheckDlgButton neither clears the other buttons nor sends a click, so all three are set here
    // and the order box is updated by hand.
    for (int id : {kOpenLocal, kFetch, kObsoleteAndFetch}) ::CheckDlgButton(m_hWnd, id, id == radio ? BST_CHECKED : BST_UNCHECKED);
    UpdateOrderBox();
    // The name shortened in the middle of its path to the field's width (on a copy).
    HWND name = GetDlgItem(kDocName);
    std::u16string text = static_cast<const char16_t*>(doc.GetDocName());
    RECT rc{};
    ::GetClientRect(name, &rc);
    if (HDC dc = ::GetDC(name)) {
      // The text must be measured in the font the dialog uses, or it would be cut at the wrong
      // width.
      HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
      // DT_MODIFYSTRING may write up to four characters past the text; the fifth NUL ends the
      // string.
      std::u16string buffer = text + std::u16string(5, u'\0');
      ::DrawTextW(dc, buffer.data(), static_cast<int>(text.size()), &rc,
                  DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_MODIFYSTRING | DT_NOPREFIX);
      if (old) ::SelectObject(dc, old);
      ::ReleaseDC(name, dc);
      // Reading up to the first NUL drops the unused padding.
      text = buffer.c_str();
    }
    ::SetWindowTextW(name, text.c_str());
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  return FALSE;
}

LRESULT CFileOrderDlg::OnRadio(WORD, WORD, HWND, BOOL&) {
  UpdateOrderBox();
  return 0;
}

LRESULT CFileOrderDlg::OnOK(WORD, WORD, HWND, BOOL&) {
  if (Checked(kOpenLocal)) {
    EndDialog(retOpenLocal);
    return 0;
  }
  try {
    // Done before the dialog ends, so a failure is shown and turns the answer into retNothing
    // instead of a fetch.
    if (Checked(kObsoleteAndFetch)) QelDataMan::CDocument(&m_article).MakeObsolete();
    const bool order = ::IsWindowEnabled(GetDlgItem(kOrderOriginal)) && Checked(kOrderOriginal);
    EndDialog(order ? retOrder : retFetch);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    EndDialog(retNothing);
  }
  return 0;
}

LRESULT CFileOrderDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  EndDialog(retNothing);
  return 0;
}
