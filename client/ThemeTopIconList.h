// The theme top page (33000) as its icon list: every article of the theme's top
// folder as a large icon with its title. A double click opens the article (a folder
// is shown in the main view); refresh hints read the icons again.
#pragma once

#include "kelmirshare/controls/views/ViewContainer.h"
#include "platform/atl/AtlWin.h"

namespace QelDataMan {
class MManagerEx;
}

class CThemeTopIconList : public ATL::CWindowImpl<CThemeTopIconList, ATL::CWindow>,
                          public IViewContainerItemImpl<CThemeTopIconList> {
 public:
  DECLARE_WND_SUPERCLASS(u"KELMIR_ThemeTopIconList", u"SysListView32")

  explicit CThemeTopIconList(QelDataMan::MManagerEx* man) : m_man(man) {}

  void Open(const MPageParms& parms) override;
  void Refresh(MRefreshHint* hint) override;
  void LoadIcons();
  int GetItemCount() const;
  long GetItemArticle(int item) const;

  BEGIN_MSG_MAP(CThemeTopIconList)
    MESSAGE_HANDLER(OCM__BASE + WM_NOTIFY, OnNotify)
  END_MSG_MAP()

 private:
  LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);
  QelDataMan::MManagerEx* m_man;
};
