// The popup that announces a new internal message, one at a time and only while the
// user is at the desk. A message qualifies while its notice-shown mark (local
// property 0x10025) is 0 and its theme has setting 23 at 0 and settings 67 and 72
// other than 1; showing it sets the mark, so it is announced once. A click on the
// text asks the frame to show the message (2352); the popup's end tells the frame
// (1536) so it can show the next one.
#pragma once

#include <functional>

#include "kelmirshare/controls/popup/OutlPopup.h"
#include "kelmirshare/datamanager/ArticleEx.h"

namespace QelDataMan {
class MManagerEx;
}  // namespace QelDataMan

class CNoticePopup : public COutlPopup {
 public:
  enum Result { kShown = 0, kUserAway = 1, kAlreadyOpen = 2, kNothing = 4 };
  static constexpr DWORD kAwayAfterMs = 30000;
  static constexpr UINT kMsgPopupClosed = 1536;
  static constexpr UINT kMsgShowArticle = 2352;

  explicit CNoticePopup(QelDataMan::MManagerEx& man);
  ~CNoticePopup() override;

  BEGIN_MSG_MAP(CNoticePopup)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroyNotice)
    CHAIN_MSG_MAP(COutlPopup)
  END_MSG_MAP()

  // The first qualifying article of the enumeration.
  int ShowArticleNotice(QelDataMan::IEnumeratorImpl<QelDataMan::MArticleEx>& articles);
  // The first qualifying one of the new internal messages.
  int ShowNotice();
  void OnClick(HighLitePart part) override;

  long GetArticleId() const { return m_article; }
  static bool Qualifies(QelDataMan::MManagerEx& man, const QelDataMan::MArticleEx& article);
  // Whether the user gave no input for the time (the idle hook by default).
  static void SetIdleProbe(std::function<bool(DWORD)> probe);

 private:
  LRESULT OnDestroyNotice(UINT, WPARAM, LPARAM, BOOL&);
  int Show(const QelDataMan::MArticleEx& article);

  QelDataMan::MManagerEx& m_man;
  long m_article = 0;
};
