/*
 * Asks whether a theme goes and keeps the answers for the caller. OnInitDialog fills in the
 * question and shows the server box only when m_serverAdmin allows it; OnEnd turns whichever
 * button closed the dialog into two flags and an IDYES or IDNO result.
 */
#include "quandel/RemoveThemeDlg.h"

#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"

namespace {
constexpr int kStrQuestion = 1515;  // "... the theme %s ...%s": the title, then the note
constexpr int kStrNote = 2066;

bool Checked(HWND dialog, int id) { return ::IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
}  // namespace

CRemoveThemeDlg::CRemoveThemeDlg(const QelDataMan::MThemeEx& theme)
    : CRemoveThemeDlg(theme.GetTitle(), !(theme.GetType() & QelDataMan::stLocal) &&
                                            (theme.GetType() & QelDataMan::stIsRoleAdmin)) {}

LRESULT CRemoveThemeDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CenterWindow(GetParent());
  SendDlgItemMessage(kIcon, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_QUESTION)), 0);
  kel::ui::GetMessageBoxService().Beep(MB_ICONWARNING);
  CString question;
  // String 1515 has to keep its two %s in this order. The title is an argument, not part of the
  // format, so a "%" in it shows as typed.
  question.Format(CStringResource(kStrQuestion).GetString(), m_title.GetString(),
                  CStringResource(kStrNote).GetString());
  SetDlgItemText(kQuestion, question);
  ::ShowWindow(GetDlgItem(kDeleteOnServer), m_serverAdmin ? SW_SHOW : SW_HIDE);
  // The keyboard starts on No, the default button.
  ::SetFocus(GetDlgItem(IDNO));
  // FALSE keeps the focus set above; TRUE would let the dialog manager move it.
  return FALSE;
}

LRESULT CRemoveThemeDlg::OnEnd(WORD, WORD id, HWND, BOOL&) {
  // Escape arrives as IDCANCEL and so counts as No. The boxes are read now, while their controls
  // still exist.
  const bool yes = id == IDYES;
  m_deleteFolder = yes && Checked(m_hWnd, kDeleteFolder);
  // The server's box counts only where it was offered.
  m_deleteOnServer = yes && m_serverAdmin && Checked(m_hWnd, kDeleteOnServer);
  EndDialog(yes ? IDYES : IDNO);
  return 0;
}
