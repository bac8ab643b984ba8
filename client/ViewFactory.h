// View ids are command ids: the command that shows a view has the same number, and
// the text after the line feed of its string is the view's title. The factory makes
// a view from its id; the host holds the current view of the main view under a
// caption.
#pragma once

#include <memory>

#include "kelmirshare/controls/views/ViewContainer.h"
#include "platform/atl/AtlWin.h"

namespace QelDataMan {
class MManagerEx;
}

namespace ViewIds {
// 33200-33299 add 100, 33100-33199 add 300; 32782 -> 32783, 33049 -> 33099,
// 33002 -> 33052; other ids stay.
UINT GetMiniViewID(UINT id);
// The inverse: the id whose command string holds the view's title.
UINT GetViewTitleCmdID(UINT id);
// The view of a folder's view kind (0 when the kind names none: the caller uses 33210).
UINT GetFolderViewID(long viewKind);
}  // namespace ViewIds

// The view of the id (null for an id this program has no view for), its title set
// from its command string when it has none of its own. The view is not created yet
// as a window.
std::unique_ptr<IViewContainerItem> MakeViewItem(UINT viewId, QelDataMan::MManagerEx* man);
// Makes the view and creates its window; null when either fails.
std::unique_ptr<IViewContainerItem> CreateViewItem(HWND parent, UINT viewId, DWORD style, DWORD exStyle,
                                                   QelDataMan::MManagerEx* man);
// The mini form of the view (GetMiniViewID), as the windows of the theme top page show it.
std::unique_ptr<IViewContainerItem> CreateMiniViewItem(HWND parent, UINT viewId, DWORD style, DWORD exStyle,
                                                       QelDataMan::MManagerEx* man);

// Holds the current view (owned) under its caption. A page equal to the current one
// keeps the current view; a view that cannot be made keeps the current page.
class CViewHost : public ATL::CWindowImpl<CViewHost> {
 public:
  DECLARE_WND_CLASS(u"KELMIR_ViewHost")
  CViewHost() = default;
  ~CViewHost() override;

  void SetManager(QelDataMan::MManagerEx* man) { m_man = man; }
  // True when a new view is shown; title receives its title.
  bool ShowPage(const MPageParms& parms, CString* title);
  void CloseView();
  IViewContainerItem* GetView() const { return m_view.get(); }
  void SetCaption(const CString& text);
  const CString& GetCaption() const { return m_caption; }
  int CaptionHeight() const;

  BEGIN_MSG_MAP(CViewHost)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 private:
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  void Layout();

  QelDataMan::MManagerEx* m_man = nullptr;
  std::unique_ptr<IViewContainerItem> m_view;
  CString m_caption;
};
