// The icons of the theme top page: every child of the top folder that is not open
// as a window, as a large icon with its title, placed where the user left it (the
// position is kept in the top folder with the value 1). A double click opens the
// article (a folder is shown in the main window); an icon of a folder can be turned
// back into a window. The page lays the list out beside its canvas.
#pragma once

#include <vector>

#include "platform/atl/AtlWin.h"
#include "platform/text/CString.h"

namespace QelDataMan {
class MManagerEx;
}
class CThemeTopControl;
class CThemeTopItem;
class MRefreshHint;

class CThemeTopIconList : public ATL::CWindowImpl<CThemeTopIconList, ATL::CWindow> {
 public:
  DECLARE_WND_SUPERCLASS(u"KELMIR_ThemeTopIconList", u"SysListView32")
  static constexpr COLORREF kBackground = RGB(144, 153, 174);
  enum : UINT { kCmdOpen = 32835, kCmdProperties = 32804, kCmdCopy = 57634, kCmdToWindow = 34215 };

  explicit CThemeTopIconList(QelDataMan::MManagerEx* man) : m_man(man) {}

  HWND Create(HWND page);
  void SetCanvas(CThemeTopControl* canvas) { m_canvas = canvas; }
  // The icons of the canvas's top folder, at their stored places (the positions
  // stored first when asked).
  void LoadIcons(bool storeFirst);
  // Every icon's place into the top folder (only a user who may change the page).
  void StorePositions();
  void Clear(bool storeFirst);
  // An icon for the item at its stored place (appended in the grid without one).
  void InsertIcon(const CThemeTopItem& item);
  // The list above the canvas while it has icons, else the canvas above it.
  void RaiseZOrder();
  // The rectangles of all icons, in page coordinates.
  std::vector<RECT> GetIconRects() const;
  void Refresh(MRefreshHint* hint);
  int GetItemCount() const;
  long GetItemArticle(int item) const;
  int FindArticle(long articleId) const;
  // The single selected article (0: none or several).
  long SelectedArticle() const;

  BEGIN_MSG_MAP(CThemeTopIconList)
    MESSAGE_HANDLER(OCM__BASE + WM_NOTIFY, OnNotify)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  END_MSG_MAP()

 private:
  LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  void Append(long articleId, const CString& title, int image, POINT at);

  QelDataMan::MManagerEx* m_man;
  CThemeTopControl* m_canvas = nullptr;
};
