/*
 * Keeps a document article tied to a file on disk: it shows the file's details, checks the path
 * and deletes or renames the file itself. Typing, browsing and dropping all end in the path field,
 * whose change handler renews the type, size, date and icon. Values from the other controls reach
 * the article only through DataExchange. Delete and rename work at once instead: the disk is
 * changed first, then the article, which is stored, announced by a refresh hint and read back into
 * the page.
 */
#include "kelmirshare/dialogs/sheets/DocumentPage.h"

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/FileDialogEx.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/services/ShareTool.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"
#include "platform/win/controls/MoreCtrls.h"

using namespace QelDataMan;

namespace {

CString FileNameOf(const CString& path) { return CFile(path).GetNameWithouPath(); }

}  // namespace

MEditDocumentPage::MEditDocumentPage(MArticleEx& article, MArticleCol* col)
    : MEditDefPage1(article, col, 132), m_shellImages(SHGFI_ICON) {}

// The object came from new with one reference, and Release gives that one up; a plain delete would
// ignore references OLE may still hold. m_drop stays set after WM_DESTROY, so UnRegister is called
// here again even when the window has already gone.
MEditDocumentPage::~MEditDocumentPage() {
  if (m_drop) {
    m_drop->UnRegister();
    m_drop->Release();
  }
}

void MEditDocumentPage::InitDialog() {
  MEditDefPage1::InitDialog();
  ::SendDlgItemMessageW(m_hWnd, kCategories1Text, EM_SETREADONLY, TRUE, 0);
  ::EnableWindow(GetDlgItem(kCategories1), m_article.GetID() > 0 && IsPermission(prmWrite | prmReference));
  if (m_article.GetID() <= 0 || !IsPermission(prmWrite)) ::ShowWindow(GetDlgItem(kRename), SW_HIDE);
  ::SendDlgItemMessageW(m_hWnd, kNumberSpin, UDM_SETRANGE32, 0, 100);
  // A disabled number field is also skipped when the page is read back, so an unpublished document
  // keeps the number it has.
  const bool numberEditable = IsPermission(prmWrite) && m_article.GetSharedState() != shrNotPublished;
  ::EnableWindow(GetDlgItem(kNumber), numberEditable);
  ::EnableWindow(GetDlgItem(kNumberSpin), numberEditable);
  // The choice is offered only to the holder of the master copy, and only if theme setting 34 is
  // on or others may write to the article. A failed read counts as no offer.
  if (m_article.GetMasterLoc() == mlcLocalUser) {
    bool offer = false;
    try {
      offer = m_article.GetThemeEx()->GetSettingL(34) != 0 || (m_article.GetOthersPermission() & prmWrite) != 0;
    } catch (const mySTL::Error&) {
      LogCaughtError("document page: reading the transfer offer");
    }
    if (offer) {
      ::ShowWindow(GetDlgItem(kKeepMaster), SW_SHOW);
      // DataExchange goes by this flag, so a page that never offered the choice leaves the
      // property untouched.
      m_keepMasterShown = true;
    }
  }
  // Registering a drop target needs an existing window, so this can't move to the constructor.
  m_drop = new OleDropTarget::COleDropTarget();
  m_drop->Add(this);
  m_drop->Register(m_hWnd);
}

// The drop registration belongs to the window and is withdrawn while the handle is still valid.
// Setting handled to FALSE lets the message go on to the base page.
LRESULT MEditDocumentPage::OnDestroyMsg(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (m_drop) m_drop->UnRegister();
  handled = FALSE;
  return 0;
}

// For example, -5 gives 0, 40 stays 40 and 250 gives 100.
long MEditDocumentPage::ClampNumber(long value) { return value < 0 ? 0 : (value > 100 ? 100 : value); }

void MEditDocumentPage::DataExchange(DataExDirection dir) {
  MEditDefPage1::DataExchange(dir);
  if (dir == ddxToControls) {
    if (m_article.GetID() <= 0) return;
    ::SetDlgItemTextW(m_hWnd, kPath, m_article.GetDocLink());
    const short state = m_article.GetSharedState();
    // Buttons are only shown here, not hidden. After a delete or rename it is the disabling in the
    // handler that keeps the button out of use when the page is read again.
    if (state == shrPublished || state == shrOnHold) {
      CDocument doc(&m_article);
      if (doc.GetState(1) == 1) ::ShowWindow(GetDlgItem(kDeleteCopy), SW_SHOW);
      MArticleEx previous(m_article.GetPMan());
      if (doc.GetPrevVersion(previous)) ::ShowWindow(GetDlgItem(kVersions), SW_SHOW);
    }
    ShowCategories1();
    ::SetDlgItemInt(m_hWnd, kNumber, static_cast<UINT>(ClampNumber(m_article.GetValueL(kPropNumber, 0))), FALSE);
    if (m_keepMasterShown)
      ::CheckDlgButton(m_hWnd, kKeepMaster, m_article.GetValueL(kPropKeepMaster, 0) ? BST_CHECKED : BST_UNCHECKED);
    return;
  }
  const CString path = GetDlgItemTextW(kPath);
  // A stored article gets a new link only when the text differs, so leaving the page with an
  // untouched path sets nothing.
  if (m_article.GetID() <= 0 || path != m_article.GetDocLink()) m_article.SetLinkUser(path);
  BOOL ok = FALSE;
  // The signed read comes back as a UINT. Going through int restores the sign whatever the width
  // of long, so a typed -3 is clamped to 0 and not taken for 4294967293.
  const long typed = static_cast<long>(static_cast<int>(::GetDlgItemInt(m_hWnd, kNumber, &ok, TRUE)));
  if (ok && ::IsWindowEnabled(GetDlgItem(kNumber))) {
    const long number = ClampNumber(typed);
    if (number != m_article.GetValueL(kPropNumber, 0)) m_article.PutValue(kPropNumber, number);
  }
  if (m_keepMasterShown) m_article.PutValue(kPropKeepMaster, ::IsDlgButtonChecked(m_hWnd, kKeepMaster) == BST_CHECKED ? 1L : 0L);
}

bool MEditDocumentPage::DataCheck() {
  if (!MEditDefPage1::DataCheck()) return false;
  const CString path = GetDlgItemTextW(kPath);
  if (path.GetLength() < kMaxPath && !path.IsEmpty() && CFile(path).IsFileExists() && !CFile(path).IsDirectory())
    return true;
  // A stored document may have no file on this machine, so an empty or unchanged path passes. A
  // new article has no such way out and needs an existing file.
  if (m_article.GetID() > 0 && (path.IsEmpty() || path == m_article.GetDocLink())) return true;
  ShowError(kPath, kNoFile);
  return false;
}

bool MEditDocumentPage::IsLinkManageable(const CString& link) const {
  if (link.IsEmpty()) return false;
  if (m_article.GetMasterLoc() == mlcLocalUser) return true;
  // A data folder that is empty or can't be read answers no, so doubt blocks the delete or rename.
  try {
    const CString folder = MakeFullPathName(m_article.GetPManEx()->GetCurrentTheme()->GetDataDir());
    return !folder.IsEmpty() && kel::IsPathInside(folder, link);
  } catch (const mySTL::Error&) {
    return false;
  }
}

void MEditDocumentPage::ShowFileInfo() {
  const CString path = GetDlgItemTextW(kPath);
  CDateTime date;
  CString sizeText;
  CString iconName = path;
  CFile file(path);
  // The file on disk comes first. Only a stored article whose file is absent takes its details
  // from the document record.
  if (m_article.GetID() <= 0 || file.IsFileExists()) {
    date = file.GetModifyTime();
    sizeText = file.GetFileSizeCaption();
  } else {
    try {
      CDocument doc(&m_article);
      double when = doc.GetDate();
      // A date of 25570.0 or less counts as not set, and the server's date takes its place;
      // 25570.5 would be kept.
      if (when <= 25570.0) when = doc.GetServerDate();
      date = CDateTime(when);
      // A negative size becomes 0 before the cast, since -1 would turn into 18446744073709551615.
      sizeText = CFile::GetFileSizeCaption(static_cast<ULONGLONG>(doc.GetSize() < 0 ? 0 : doc.GetSize()));
      iconName = doc.GetDocName();
    } catch (const mySTL::Error&) {
      LogCaughtError("document page: reading the stored file's details");
    }
  }
  ::SetDlgItemTextW(m_hWnd, kTypeName, CFile::GetDocumentTypeName(path));
  ::SetDlgItemTextW(m_hWnd, kSizeText, sizeText);
  ::SetDlgItemTextW(m_hWnd, kDate, static_cast<double>(date) > 0 ? CString(date.Format()) : CString());
  m_shellImages.Init();
  const int index = m_shellImages.GetAssociatedICO(iconName);
  // The static control only borrows the icon handle, so the icon is kept in a member for as long
  // as it may be drawn.
  m_fileIcon = m_shellImages.GetIcon(index, ILD_NORMAL);
  ::SendDlgItemMessageW(m_hWnd, kIcon, STM_SETICON, reinterpret_cast<WPARAM>(static_cast<HICON>(m_fileIcon)), 0);
}

LRESULT MEditDocumentPage::OnPathChange(WORD, WORD, HWND, BOOL&) {
  ShowFileInfo();
  return 0;
}

bool MEditDocumentPage::OnDropFiles(std::list<OleDropTarget::CDropFile>& files, POINTL&, DWORD) {
  if (files.empty() || IsReadOnly()) return false;
  const CString& first = files.front().GetName();
  if (first.GetLength() >= kMaxPath) return false;  // a cut path may name another file
  ::SetDlgItemTextW(m_hWnd, kPath, first);
  return true;
}

LRESULT MEditDocumentPage::OnBrowse(WORD, WORD, HWND, BOOL&) {
  CFileDialogEx dialog(TRUE, OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, ::GetActiveWindow());
  dialog.SetFilter(u"All Files (*.*)|*.*");
  dialog.SetInitialDir(MakeFullPathName(GetDlgItemTextW(kPath)));
  if (dialog.DoModal(::GetActiveWindow()) != IDOK) return 0;
  const CString chosen(dialog.m_szFileName);
  ::SetDlgItemTextW(m_hWnd, kPath, chosen);
  // A title the user has already entered is kept.
  if (GetDlgItemTextW(kTitle).IsEmpty()) ::SetDlgItemTextW(m_hWnd, kTitle, CString(dialog.m_szFileTitle));
  return 0;
}

void MEditDocumentPage::AfterOwnStore() {
  SendRefreshHint(MRefreshHint::Changed, m_article, nullptr);
  DataExchange(ddxToControls);
}

LRESULT MEditDocumentPage::OnDeleteCopy(WORD, WORD, HWND, BOOL&) {
  try {
    const CString link = m_article.GetDocLink();
    if (!IsLinkManageable(link)) return 0;
    if (ShowQuestion(kDeleteQuestion, static_cast<LPCWSTR>(link)) != IDYES) return 0;
    // The article is touched only after the file is gone, so a failed delete leaves the link as it
    // was.
    if (!CFile(link).DeleteFileW()) {
      const CString reason(MLastSysError::GetErrText(::GetLastError()));
      ShowInfo(m_hWnd, kDeleteFailed, static_cast<LPCWSTR>(link), static_cast<LPCWSTR>(reason));
      return 0;
    }
    m_article.SetLinkUser(CString());
    if (m_article.GetSharedState() == shrOnHold) m_article.SetSharedStateUser(shrPublished);
    m_article.Update();
    ::EnableWindow(GetDlgItem(kDeleteCopy), FALSE);
    AfterOwnStore();
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
  return 0;
}

LRESULT MEditDocumentPage::OnVersions(WORD, WORD, HWND, BOOL&) {
  // Posted, so this handler ends before the main window acts. It carries the ID, as a pointer to
  // the page's article might not live that long.
  KelmirShare::PostMessageQelShareMainWnd(kMsgVersions, static_cast<WPARAM>(m_article.GetID()), 4);
  return 0;
}

LRESULT MEditDocumentPage::OnRename(WORD, WORD, HWND, BOOL&) {
  if (m_article.GetID() <= 0) return 0;
  try {
    const CString link = m_article.GetDocLink();
    CFile current(link);
    // Without the master copy or the file there is nothing to rename yet. The main window is sent
    // the request, the user sees a notice, and the rename has to be started again.
    if (m_article.GetMasterLoc() != mlcLocalUser || !current.IsFileExists()) {
      ::SendMessageW(KelmirShare::GetKelmirShareMainWnd(), kMsgArticleAction, static_cast<WPARAM>(m_article.GetID()),
                     0x40002);
      ShowInfo(m_hWnd, kFetching);
      return 0;
    }
    // The user holds the master copy by now, so only an empty link is turned away here.
    if (!IsLinkManageable(link)) return 0;
    const CString ext = current.GetFileExt();
    CFileDialogEx dialog(FALSE, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, ::GetActiveWindow());
    dialog.SetTitle(CString(CStringResource(kRenameTitle)));
    dialog.SetFilter(CString(u"*") + ext + u"|*" + ext);
    dialog.SetInitialDir(current.GetFullPath());
    dialog.SetFileName(current.GetNameWithouPath());
    if (dialog.DoModal(::GetActiveWindow()) != IDOK) return 0;
    const CString chosen(dialog.m_szFileName);
    if (FileNameOf(chosen).CompareNoCase(FileNameOf(link)) == 0 &&
        MakeFullPathName(chosen).CompareNoCase(MakeFullPathName(link)) == 0)
      return 0;  // the same file, perhaps in another case
    if (!current.Rename(chosen)) {
      const CString reason(MLastSysError::GetErrText(::GetLastError()));
      ShowInfo(m_hWnd, kRenameFailed, static_cast<LPCWSTR>(link), static_cast<LPCWSTR>(chosen),
               static_cast<LPCWSTR>(reason));
      return 0;
    }
    // The title follows the file only if it equalled the old file name, ignoring case; a title of
    // the user's own stays.
    const bool titleWasName = m_article.GetTitle().CompareNoCase(FileNameOf(link)) == 0;
    // The link, the release mark and the title are all set before the one Update, and only once
    // the rename on disk has succeeded.
    m_article.MoveLink(chosen);
    ShareTool::MarkReleaseML(m_article);
    if (titleWasName) m_article.SetTitleUser(FileNameOf(chosen));
    m_article.Update();
    ::EnableWindow(GetDlgItem(kRename), FALSE);
    AfterOwnStore();
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
  return 0;
}

void MEditDocumentPage::ShowCategories1() { ShowCategoriesIn(kCategories1Text, ctyDocStates); }

LRESULT MEditDocumentPage::OnCategories1(WORD, WORD, HWND, BOOL&) {
  AssignCategories(kCategories1Text, ctyDocStates);
  return 0;
}
