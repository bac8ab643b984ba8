/*
 * Runs three modal questions that come before articles or folders are deleted or dropped files are
 * taken in. Each sets up its controls from its members when it opens and reads the checked buttons
 * back into members when a button closes it. Those members are written on a refusal too, so a
 * caller has to look at the DoModal result before it uses them.
 */
#include "kelmirshare/dialogs/ConfirmDlgs.h"

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/SharedStaff.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"

namespace {
constexpr int kIcon = 1061;
constexpr int kDelete = 1090;
constexpr int kRemove = 1335;
constexpr int kFile = 1091;

bool Checked(HWND dialog, int id) { return ::IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
// Reads the control's own style bit; IsWindowVisible would also depend on the parent windows being
// visible.
bool Shown(HWND dialog, int id) { return (::GetWindowLongW(::GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0; }
void Show(HWND dialog, int id, bool show) { ::ShowWindow(::GetDlgItem(dialog, id), show ? SW_SHOW : SW_HIDE); }

// The system icon in control 1061.
void ShowIcon(HWND dialog, LPCWSTR icon) {
  ::SendDlgItemMessageW(dialog, kIcon, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, icon)), 0);
}

// The warning icon and the warning beep.
void Warn(HWND dialog) {
  ShowIcon(dialog, IDI_WARNING);
  kel::ui::GetMessageBoxService().Beep(MB_ICONWARNING);
}
}  // namespace

// ---------------------------------------------------------------- CRemoveDlg

LRESULT CRemoveDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  Warn(m_hWnd);
  if (m_question.IsEmpty()) m_question = CStringResource(1508);
  ::SetDlgItemTextW(m_hWnd, 1002, m_question);
  Show(m_hWnd, kFile, (m_type & rdtDelFile) != 0);
  // Without rdtFromFolder there is no folder to remove from, so the choice is hidden, and OnEnd
  // then ignores it.
  if (!(m_type & rdtFromFolder)) {
    Show(m_hWnd, kRemove, false);
  } else if (!m_folderName.IsEmpty()) {
    CString text;
    text.Format(CStringResource(2118), static_cast<LPCWSTR>(m_folderName));
    ::SetDlgItemTextW(m_hWnd, kRemove, text);
  }
  // The preselection counts only where removing is offered: with type 1 (rdtDelFile alone) the
  // delete button is checked whatever SetRemoveFromFolderVal was given.
  const bool fromFolder = (m_type & rdtFromFolder) && m_preselect;
  ::CheckDlgButton(m_hWnd, fromFolder ? kRemove : kDelete, BST_CHECKED);
  return FALSE;
}

LRESULT CRemoveDlg::OnEnd(WORD, WORD id, HWND, BOOL&) {
  // A choice the dialog did not offer never counts.
  m_remove = Shown(m_hWnd, kRemove) && Checked(m_hWnd, kRemove);
  m_delFile = Shown(m_hWnd, kFile) && Checked(m_hWnd, kFile);
  // Cancel is turned into 7 (IDNO), so the caller sees 6 or 7 from these buttons.
  EndDialog(id == IDCANCEL ? 7 : id);
  return 0;
}

// ---------------------------------------------------------------- CDelFldDlg

CDelFldDlg::CDelFldDlg(long folderId, QelDataMan::MManagerEx& man) {
  using namespace QelDataMan;
  try {
    MArticleExPtr article = man.GetArticles(queryAll)->Read(folderId);
    m_name = article->GetTitleUser();
    CFolder folder(article.get());
    // Decided before the contents are counted, so a query folder offers only its own deletion.
    if (KelmirSharedStaff::Folder_IsQueryFolder(folder)) {
      m_type = dftFolderOnly;
      return;
    }
    // Subfolders count on their own: deleting only the folder would leave them without
    // a parent.
    const bool children = folder.GetChildren()->GetEnumeratorCount() > 0;
    const bool articles = folder.GetArticles(queryAll)->GetEnumeratorCount() > 0;
    if (!articles && !children) {
      m_type = dftFolderOnly;
      return;
    }
    m_type = dftContent;
    // A folder holding only articles that are not documents stays at dftContent; one document or
    // one subfolder raises it to dftContentFiles.
    if (children || folder.GetArticles(queryDocuments)->GetEnumeratorCount() > 0) m_type = dftContentFiles;
  } catch (const mySTL::Error&) {
    // What the folder holds is unknown: every choice stays open.
    m_type = dftContentFiles;
  }
}

LRESULT CDelFldDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  // The template at 0,0 opens centred on its owner.
  CString format = GetDlgItemText(1286);
  CString text;
  // Control 1286 carries the format as its template text, which the result then replaces.
  text.Format(format, static_cast<LPCWSTR>(m_name));
  ::SetDlgItemTextW(m_hWnd, 1286, text);
  ::CheckDlgButton(m_hWnd, kDelete, BST_CHECKED);
  ::EnableWindow(::GetDlgItem(m_hWnd, kRemove), m_type != dftFolderOnly);
  ::EnableWindow(::GetDlgItem(m_hWnd, kFile), m_type == dftContentFiles);
  Warn(m_hWnd);
  return TRUE;
}

LRESULT CDelFldDlg::OnEnd(WORD, WORD id, HWND, BOOL&) {
  // From here m_type is the user's choice and no longer the widest choice offered; IsDelContent
  // and IsDelFiles answer from it.
  m_type = Checked(m_hWnd, kRemove) ? dftContent : Checked(m_hWnd, kFile) ? dftContentFiles : dftFolderOnly;
  EndDialog(id);
  return 0;
}

// ---------------------------------------------------------------- CDropDocDlg

LRESULT CDropDocDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  ShowIcon(m_hWnd, IDI_QUESTION);
  ::CheckDlgButton(m_hWnd, 1006, BST_CHECKED);
  return TRUE;
}

LRESULT CDropDocDlg::OnEnd(WORD, WORD id, HWND, BOOL&) {
  // With neither button checked, m_type keeps its initial 0.
  if (Checked(m_hWnd, 1384))
    m_type = CVyxManLight::aftMove;
  else if (Checked(m_hWnd, 1385))
    m_type = CVyxManLight::aftCopy;
  EndDialog(id);
  return 0;
}
