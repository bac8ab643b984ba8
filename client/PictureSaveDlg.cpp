/*
 * Settles the path, format and title of a pasted picture and creates the file it will go into. On
 * opening, GetDefaultPath supplies the proposal; from then on the controls hold the state, and
 * changing the format or browsing rewrites the path field. OnOkCancel copies the controls into the
 * members once all checks have passed. No picture data is written here.
 */
#include "client/PictureSaveDlg.h"

#include <fcntl.h>
#include <unistd.h>

#include "client/ClientLog.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/FileDialogEx.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/paths/PathText.h"
#include "platform/win/controls/CommCtrl.h"

namespace {

enum : UINT { kTexts = 2221, kNoTitle = 1014, kNoPath = 1015, kReplace = 1086, kNotCreated = 1534 };
// Positions in the string array kTexts, so their order has to match that resource.
enum : size_t { kJpegName = 0, kBmpName = 1, kFolderText = 2, kRelatedText = 3, kJpegFilter = 4, kBmpFilter = 5 };

// The path with the format's extension in place of its own.
CString WithExtension(const CString& path, long format) {
  // The three parts are joined as they are: a path ending in Image007.jpg ends in Image007.bmp
  // when the format is kBmp.
  CFile file(path.GetString());
  return file.GetFullPath() + file.GetFileName() + (format == CPictureSaveDlg::kBmp ? u".bmp" : u".jpg");
}

}  // namespace

CString CPictureSaveDlg::GetDefaultPath() const {
  try {
    CString folder = m_man.GetCurrentTheme()->GetDataDir();
    if (folder.IsEmpty()) return CString();
    if (folder.Right(1) != u"\\" && folder.Right(1) != u"/") folder += u"\\";
    // Counting up from 1 fills gaps: with 001 and 003 present, 002 is proposed. Names ending in
    // .bmp are not looked at.
    for (int n = 1; n <= kMaxNumber; ++n) {
      CString name;
      name.Format(u"Image%03d.jpg", n);
      if (!CFile((folder + name).GetString()).IsFileExists()) return folder + name;
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("picture: choosing a file name");
  }
  // A caught error ends here too, so the dialog opens with an empty path and title.
  return CString();
}

LRESULT CPictureSaveDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CenterWindow(GetParent());
  const CStringResArray texts(kTexts, true);
  SetDlgItemText(kExplanation, texts[m_mode == kRelated ? kRelatedText : kFolderText].GetString());
  const CString path = GetDefaultPath();
  SetDlgItemText(kPath, path.GetString());
  SetDlgItemText(kTitle, path.IsEmpty() ? u"" : CFile(path.GetString()).GetFileName().GetString());
  HWND combo = GetDlgItem(kFormat);
  // The format travels as item data at the index CB_ADDSTRING returned, so SelectedFormat does not
  // depend on the order of the entries. JPEG is preselected to agree with the .jpg proposal.
  for (long format : {kBmp, kJpeg}) {
    const LRESULT at = ::SendMessageW(combo, CB_ADDSTRING, 0,
                                      reinterpret_cast<LPARAM>(texts[format == kBmp ? kBmpName : kJpegName].GetString()));
    ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), format);
    if (format == kJpeg) ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  }
  ::SendDlgItemMessageW(m_hWnd, kIcon, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_QUESTION)), 0);
  return TRUE;
}

long CPictureSaveDlg::SelectedFormat() const {
  HWND combo = ::GetDlgItem(m_hWnd, kFormat);
  const LRESULT at = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives -1 when nothing is selected, which counts as JPEG.
  return at < 0 ? kJpeg : static_cast<long>(::SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
}

LRESULT CPictureSaveDlg::OnFormatChange(WORD, WORD, HWND, BOOL&) {
  const CString path = GetDlgItemText(kPath);
  if (!path.IsEmpty()) SetDlgItemText(kPath, WithExtension(path, SelectedFormat()).GetString());
  return 0;
}

LRESULT CPictureSaveDlg::OnBrowse(WORD, WORD, HWND, BOOL&) {
  const CString path = GetDlgItemText(kPath);
  CFile file(path.GetString());
  const CStringResArray texts(kTexts, true);
  // The overwrite prompt covers this choice only; OnOkCancel asks again, since the path can also
  // be typed.
  CFileDialogEx dialog(FALSE, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, m_hWnd);
  dialog.SetInitialDir(file.GetFullPath().GetString());
  dialog.SetFileName(file.GetNameWithouPath().GetString());
  dialog.SetFilter(texts[SelectedFormat() == kBmp ? kBmpFilter : kJpegFilter].GetString());
  if (dialog.DoModal(m_hWnd) == IDOK) SetDlgItemText(kPath, dialog.m_szFileName);
  return 0;
}

LRESULT CPictureSaveDlg::OnOkCancel(WORD, WORD id, HWND, BOOL&) {
  if (id == IDCANCEL) {
    EndDialog(IDCANCEL);
    return 0;
  }
  const CString title = kel::dialogs::TrimmedText(GetDlgItemText(kTitle));
  if (title.IsEmpty()) {
    ShowInfo(m_hWnd, kNoTitle);
    return 0;
  }
  const CString path = kel::dialogs::TrimmedText(GetDlgItemText(kPath));
  if (path.IsEmpty()) {
    ShowInfo(m_hWnd, kNoPath);
    return 0;
  }
  // The question has to come before the open below, because O_TRUNC empties an existing file.
  if (CFile(path.GetString()).IsFileExists() &&
      ShowQuestionBtnType(m_hWnd, MB_YESNO | MB_ICONQUESTION, kReplace) != IDYES)
    return 0;
  // The file is made now, so that a place that cannot be written is said at once.
  const int fd = ::open(kel::ToPosixPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    ShowInfo(m_hWnd, kNotCreated, path.GetString(), u"");
    return 0;
  }
  ::close(fd);
  // Reached only with the file created; every earlier return leaves these members and the dialog
  // as they were.
  m_title = title;
  m_path = path;
  m_format = SelectedFormat();
  EndDialog(IDOK);
  return 0;
}
