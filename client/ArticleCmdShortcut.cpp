// Opening a theme shortcut: the theme whose name is the shortcut's title.
#include "client/ArticleCmd.h"
#include "client/ClientProgram.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/services/KelmirWnds.h"

namespace {
constexpr UINT kNoSuchTheme = 1093;
constexpr UINT kMsgOpenTheme = 2362;
}  // namespace

bool CArticleCmd::OpenThemeShortcut() {
  if (!m_article) return false;
  const CString title = m_article->GetTitle();
  long themeId = 0;
  try {
    QelDataMan::MThemeEnumPtr found = m_man->GetThemes()->Find(title, QelDataMan::fndName);
    if (found.get() && found->MoveNext()) themeId = found->GetCurrent()->GetThemeID();
  } catch (const mySTL::Error&) {
    themeId = 0;
  }
  if (themeId <= 0) {
    ShowInfo(Kelmir::GetMainFrameWnd(), kNoSuchTheme, title.GetString());
    return false;
  }
  const HWND own = Kelmir::GetMainFrameWnd();
  HWND shown = KelmirWnds::CKelmirWnds(themeId, own).GetHwnd();
  if (!shown) {
    // Another client window takes the theme, else a new client starts on it.
    shown = KelmirWnds::CKelmirWnds::GetWnd(own);
    if (!shown) return KelmirWnds::ExecKelmir(nullptr, themeId);
    ::SendMessageW(shown, kMsgOpenTheme, static_cast<WPARAM>(themeId), 0);
  }
  ::SetForegroundWindow(shown);
  return true;
}
