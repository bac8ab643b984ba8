/*
 * Shows a modal message whose text can hold one clickable member name. Show settles the type and
 * runs the dialog; OnInitDialog picks the resource text for that type, has BuildMessage split it
 * and writes the parts into the rich edit control in order. The link's text stays in m_link, which
 * OnLink compares with the clicked text before it looks up the role and starts a message. The
 * article is held by reference, so it must outlive the dialog.
 */
#include "kelmirshare/dialogs/FetchErrorDlg.h"

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/DefItemEvents.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/controls/BasicControls.h"

using namespace QelDataMan;

namespace {
// The format with each "%s" replaced by the next argument (a "%%" stays one "%").
// positions receives where the format's own "[" and "]" landed in the result.
CString Substitute(const CString& format, const std::vector<CString>& args, int open, int close, int* openAt,
                   int* closeAt) {
  CString out;
  size_t next = 0;
  const int n = format.GetLength();
  for (int i = 0; i < n; ++i) {
    // The positions are taken before the character is appended, so they count the output so far.
    // An index of -1 matches no i and leaves the caller's value untouched.
    if (i == open) *openAt = out.GetLength();
    if (i == close) *closeAt = out.GetLength();
    const char16_t c = format[i];
    if (c == u'%' && i + 1 < n && format[i + 1] == u's') {
      // Inserted text is not scanned again, so a "%s" or bracket inside an argument stays plain
      // text. With no argument left, the "%s" is dropped.
      if (next < args.size()) out += args[next++];
      ++i;
    } else if (c == u'%' && i + 1 < n && format[i + 1] == u'%') {
      out += u'%';
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}
// Appends text without the link effect (text after a link would take its format).
void AppendPlain(MRichEditCtrl& edit, const CString& text) {
  if (text.IsEmpty()) return;
  CHARRANGE end{};
  edit.SendMessage(EM_SETSEL, static_cast<WPARAM>(-1), -1);
  // The insertion point is read before the text goes in, because the range to format starts there.
  edit.SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&end));
  edit.SendMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.GetString()));
  CHARRANGE range{end.cpMax, end.cpMax + static_cast<LONG>(text.GetLength())};
  edit.SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
  CHARFORMAT2W cf{};
  cf.cbSize = sizeof cf;
  // With just CFM_LINK in the mask, the other character formatting of the range stays as it is.
  cf.dwMask = CFM_LINK;
  cf.dwEffects = 0;
  edit.SendMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
}
}  // namespace

// For the format "%s: ask [%s]", the title "[Boss] plan" and the member "Ann", the brackets sit at
// 8 and 11 in the format and at 17 and 21 in the result. The text between them is "Ann", so before
// is "[Boss] plan: ask ", link is "Ann" and after is empty.
CFetchMLErrorDlg::Message CFetchMLErrorDlg::BuildMessage(const CString& format, const CString& title,
                                                         const CString& member) {
  Message message;
  const int open = format.Find(u'[');
  const int close = open >= 0 ? format.Find(u']', open + 1) : -1;
  int openAt = -1, closeAt = -1;
  const CString text = Substitute(format, {title, member}, open, close, &openAt, &closeAt);
  if (openAt >= 0 && closeAt > openAt) {
    CString inside = text.Mid(openAt + 1, closeAt - openAt - 1);
    inside.Trim();
    CString name = member;
    name.Trim();
    // Only the member's name is ever a link.
    if (!inside.IsEmpty() && inside == name) {
      message.before = text.Left(openAt);
      message.link = inside;
      message.after = text.Mid(closeAt + 1);
      return message;
    }
  }
  message.before = text;
  return message;
}

// A request to ask falls back to the plain information type while the setting is 0 or absent. The
// result is the ID of the button that ended the dialog.
int CFetchMLErrorDlg::Show(long type, MArticleEx& article) {
  if (type == fetAskEdit && ReadAppLong(u"Initial", u"AllowEditWithoutOriginal", 0) == 0) type = fetInform;
  CFetchMLErrorDlg dlg(type, article);
  return static_cast<int>(dlg.DoModal(::GetActiveWindow()));
}

LRESULT CFetchMLErrorDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  ::SendDlgItemMessageW(m_hWnd, kIcon, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_INFORMATION)), 0);
  if (m_type == fetAskEdit) {
    ::ShowWindow(GetDlgItem(IDOK), SW_HIDE);
  } else {
    ::ShowWindow(GetDlgItem(6), SW_HIDE);
    ::ShowWindow(GetDlgItem(7), SW_HIDE);
  }
  // An error while the text is written is logged and the dialog still opens, with whatever was
  // appended by then.
  try {
    m_text.SubclassWindow(GetDlgItem(1147));
    m_text.SendMessage(EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(::GetSysColor(COLOR_BTNFACE)));
    m_text.SendMessage(EM_SETREADONLY, TRUE, 0);
    m_text.InitHLinks();
    const Message message = BuildMessage(CStringResource(m_type == fetAskEdit ? 1057 : 1544), m_article.GetTitleUser(),
                                         m_article.GetValue(kMemberProperty));
    AppendPlain(m_text, message.before);
    if (!message.link.IsEmpty()) {
      // Kept for OnLink, which ignores clicks as long as m_link is empty.
      m_link = message.link;
      const int position = m_text.AppendHyperLink(message.link);
      m_text.AddHyperLinkMark(position, message.link);
      AppendPlain(m_text, message.after);
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("fetch error dialog: writing the message");
  }
  return TRUE;
}

// wParam carries the text of the clicked link. If several roles match the name, the first one
// found is used; if none does, message 1042 names the member.
LRESULT CFetchMLErrorDlg::OnLink(UINT, WPARAM wParam, LPARAM, BOOL&) {
  const auto* target = reinterpret_cast<const char16_t*>(wParam);
  if (!target || m_link.IsEmpty() || CString(target) != m_link) return 0;
  try {
    MRoleEnumPtr roles = m_article.GetPManEx()->GetRoles()->Find(m_link, fndName);
    if (roles->MoveNext()) {
      // The dialog closes when the message was created; otherwise it stays open for another try.
      if (VoxDefEvent::VoxCreate(roles->GetCurrent()->GetRoleID(), m_article.GetID())) EndDialog(IDCANCEL);
    } else {
      ShowInfo(m_hWnd, 1042, static_cast<LPCWSTR>(m_link));
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  return 0;
}
