/*
 * Picks one message from an enumeration, shows it in a popup and marks it as announced. ShowNotice
 * fetches the messages and hands them to ShowArticleNotice, which walks them until Qualifies
 * accepts one and passes that one to Show. Both entry points first refuse while a popup is open or
 * the user is away. The article id that Show stores is what a later click sends to the frame.
 */
#include "quandel/NoticePopup.h"

#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "platform/shell/ShellInfo.h"
#include "kelmirshare/datamanager/ArtPropValues.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/ManLight.h"
#include "quandel/ManagerFrame.h"
#include "stilmon/Stilmon.h"

using namespace QelDataMan;

namespace {

constexpr long kPropNoticeShown = 0x10025;

// The function-local static is built on first use; while it is empty, IsUserAway asks IsIdle
// instead.
std::function<bool(DWORD)>& IdleProbe() {
  static std::function<bool(DWORD)> probe;
  return probe;
}

bool IsUserAway() {
  if (IdleProbe()) return IdleProbe()(CNoticePopup::kAwayAfterMs);
  return IsIdle(CNoticePopup::kAwayAfterMs);
}

}  // namespace

void CNoticePopup::SetIdleProbe(std::function<bool(DWORD)> probe) { IdleProbe() = std::move(probe); }

CNoticePopup::CNoticePopup(MManagerEx& man) : COutlPopup(CString(), CString(), nullptr), m_man(man) {
  StilmonInit();
  SetIcon(ImageList_GetIcon(KelmirGUIPrimitives::GetImlListViewBig().GetHandle(), 26, 0));
}

CNoticePopup::~CNoticePopup() {
  // The window is destroyed here, while this part of the object still exists, so WM_DESTROY still
  // reaches OnDestroyNotice.
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  StilmonTerm();
}

bool CNoticePopup::Qualifies(MManagerEx& man, const MArticleEx& article) {
  // An article without the mark reads as 0 through the default and so stays eligible.
  if (article.GetValueL(kPropNoticeShown, 0) != 0) return false;
  MThemeEx theme;
  if (!man.GetThemes()->Read(article.ArtTheme, theme)) return false;
  return theme.GetSettingL(23) == 0 && theme.GetSettingL(67) != 1 && theme.GetSettingL(72) != 1;
}

int CNoticePopup::Show(const MArticleEx& article) {
  try {
    CString caption;
    MModInfoExPtr info = article.GetModifyInfo();
    if (info.get()) caption = info->GetCreatorRole()->GetName();
    caption += u" ";
    caption += CStringResource(2140);
    CString body = article.GetTextTransformed(tetListPreview);
    if (body.IsEmpty()) body = article.GetTitleUser();
    m_article = article.ArtID;
    SetText(caption, body);
    Create();
    // The mark is written after Create, so an exception thrown while the text or the window is
    // being made leaves the article unmarked and it can be picked again.
    CVyxArtPropValues values(&m_man, article.ArtID);
    values.PutValue(kPropNoticeShown, 1L);
    values.Update(article.ArtID);
    return kShown;
  } catch (const mySTL::Error&) {
    return kNothing;
  }
}

int CNoticePopup::ShowArticleNotice(IEnumeratorImpl<MArticleEx>& articles) {
  if (m_hWnd && ::IsWindow(m_hWnd)) return kAlreadyOpen;
  if (IsUserAway()) return kUserAway;
  try {
    while (articles.MoveNext()) {
      const MArticleEx* article = articles.GetCurrent();
      if (Qualifies(m_man, *article)) return Show(*article);
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("notice: choosing the article to show");
  }
  return kNothing;
}

int CNoticePopup::ShowNotice() {
  if (m_hWnd && ::IsWindow(m_hWnd)) return kAlreadyOpen;
  if (IsUserAway()) return kUserAway;
  try {
    // Both refusals come before the query, so it does not run when no popup could be shown anyway.
    MArticleEnumPtr messages = CVyxManLight::ExecQuery(m_man, static_cast<VyxQueryCode>(8), 4096);
    return ShowArticleNotice(*messages);
  } catch (const mySTL::Error&) {
    return kNothing;
  }
}

void CNoticePopup::OnClick(HighLitePart part) {
  if (part != hlpText) return;
  // SendMessage returns once the frame has handled the message; the popup closes after that.
  if (HWND frame = GetFrameWnd()) ::SendMessageW(frame, kMsgShowArticle, static_cast<WPARAM>(m_article), 0);
  DestroyWindow();
}

LRESULT CNoticePopup::OnDestroyNotice(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  COutlPopup::OnDestroy(msg, wParam, lParam, handled);
  if (HWND frame = GetFrameWnd()) ::SendMessageW(frame, kMsgPopupClosed, 0, 0);
  return 0;
}
