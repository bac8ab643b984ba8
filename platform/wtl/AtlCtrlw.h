// The command bar: a menu bar made of a toolbar, so that it can sit in a rebar band
// beside the other toolbars. AttachMenu (or LoadMenu) turns the top-level items of a
// menu into buttons; pressing one opens its popup below the button through
// TrackPopupMenu owned by the top-level window that holds the bar (the frame, also
// when the bar sits in a rebar band), so the frame sees WM_INITMENUPOPUP (where
// CUpdateUI shows its states) and receives the chosen command as WM_COMMAND, as with
// a window menu. The window layer shows the toolbar
// like any other (a painted widget over the toolbar's rectangles). The keyboard reaches
// the menus as on the platform's menu bar (CommandBarKeys.cpp).
#pragma once

#include <string>

#include "platform/atl/AtlWin.h"
#include "platform/win/Menu.h"
#include "platform/win/controls/BarCtrls.h"

// The frame's well-known bar ids and the command bar's pane style.
#define ATL_IDW_TOOLBAR 0xE800
#define ATL_IDW_STATUS_BAR 0xE801
#define ATL_IDW_COMMAND_BAR 0xE802
#define ATL_IDW_BAND_FIRST 0xEB00
#define ATL_IDW_BAND_LAST 0xEBFF
#define ATL_SIMPLE_CMDBAR_PANE_STYLE                                                                        \
  (WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | CCS_NODIVIDER | CCS_NORESIZE | CCS_NOPARENTALIGN | \
   TBSTYLE_LIST | TBSTYLE_FLAT)

// The command bar's own messages: open the popup of menu wParam (lParam TRUE: from
// the keyboard) / the attached menu.
#define CBRM_OPENPOPUP (WM_USER + 0x500)
#define CBRM_GETMENU (WM_USER + 0x501)

namespace WTL {

namespace detail {
// The keyboard of the thread's command bars (CommandBarKeys.cpp): Alt with a
// mnemonic, Alt alone or F10, then the arrows, Enter and Escape.
void AddCommandBarKeys(HWND bar);
void RemoveCommandBarKeys(HWND bar);
}  // namespace detail

template <class T, class TBase = ATL::CWindow, class TWinTraits = ATL::CControlWinTraits>
class CCommandBarCtrlImpl : public ATL::CWindowImpl<T, TBase, TWinTraits> {
 public:
  DECLARE_WND_SUPERCLASS(u"WTL_CommandBar", TOOLBARCLASSNAMEW)

  HMENU m_hMenu = nullptr;
  bool m_bAttachedMenu = false;
  int m_nPopBtn = -1;  // the button whose popup is open

  HWND Create(HWND hWndParent, RECT rcPos = RECT{0, 0, 0, 0}, LPCWSTR szWindowName = nullptr,
              DWORD dwStyle = ATL_SIMPLE_CMDBAR_PANE_STYLE, DWORD dwExStyle = 0, UINT nID = ATL_IDW_COMMAND_BAR) {
    HWND h = ATL::CWindowImpl<T, TBase, TWinTraits>::Create(hWndParent, rcPos, szWindowName, dwStyle, dwExStyle,
                                                             nID);
    if (h) ::SendMessageW(h, TB_SETPARENT, reinterpret_cast<WPARAM>(h), 0);  // the bar hears its own buttons
    detail::AddCommandBarKeys(h);
    return h;
  }

  HMENU GetMenu() const { return m_hMenu; }

  // The window that owns the bar's popups: the top-level window holding the bar.
  HWND GetMenuOwner() const {
    HWND top = ::GetAncestor(this->m_hWnd, GA_ROOT);
    return top ? top : ::GetParent(this->m_hWnd);
  }

  // Shows the top-level items of the menu (which the caller keeps) as buttons.
  BOOL AttachMenu(HMENU hMenu) {
    if (!this->m_hWnd) return FALSE;
    while (::SendMessageW(this->m_hWnd, TB_BUTTONCOUNT, 0, 0) > 0) ::SendMessageW(this->m_hWnd, TB_DELETEBUTTON, 0, 0);
    m_hMenu = hMenu;
    m_bAttachedMenu = true;
    int n = hMenu ? ::GetMenuItemCount(hMenu) : 0;
    for (int i = 0; i < n; ++i) {
      char16_t text[256] = {};
      MENUITEMINFOW mii{};
      mii.cbSize = sizeof mii;
      mii.fMask = MIIM_STRING | MIIM_STATE | MIIM_SUBMENU;
      mii.dwTypeData = text;
      mii.cch = 255;
      if (!::GetMenuItemInfoW(hMenu, static_cast<UINT>(i), TRUE, &mii)) continue;
      TBBUTTON b{};
      b.iBitmap = I_IMAGENONE;
      b.idCommand = i;
      b.fsState = (mii.fState & MFS_GRAYED) ? 0 : TBSTATE_ENABLED;
      // The whole button opens the popup: a drop-down without the arrow part.
      b.fsStyle = BTNS_DROPDOWN | BTNS_AUTOSIZE;
      b.iString = reinterpret_cast<INT_PTR>(text);
      ::SendMessageW(this->m_hWnd, TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&b));
    }
    return TRUE;
  }

  // Opens the popup of top-level item nIndex below its button.
  BOOL OpenPopup(int nIndex) {
    HMENU sub = m_hMenu ? ::GetSubMenu(m_hMenu, nIndex) : nullptr;
    if (!sub) return FALSE;
    RECT rc{};
    ::SendMessageW(this->m_hWnd, TB_GETITEMRECT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&rc));
    POINT pt{rc.left, rc.bottom};
    ::ClientToScreen(this->m_hWnd, &pt);
    m_nPopBtn = nIndex;
    ::SendMessageW(this->m_hWnd, TB_PRESSBUTTON, static_cast<WPARAM>(nIndex), MAKELPARAM(TRUE, 0));
    ::TrackPopupMenuEx(sub, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_VERTICAL | TPM_LEFTBUTTON, pt.x, pt.y,
                       GetMenuOwner(), nullptr);
    ::SendMessageW(this->m_hWnd, TB_PRESSBUTTON, static_cast<WPARAM>(nIndex), MAKELPARAM(FALSE, 0));
    m_nPopBtn = -1;
    return TRUE;
  }

  BEGIN_MSG_MAP(CCommandBarCtrlImpl)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    MESSAGE_HANDLER(CBRM_OPENPOPUP, OnOpenPopup)
    MESSAGE_HANDLER(CBRM_GETMENU, OnGetMenu)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  END_MSG_MAP()

  LRESULT OnOpenPopup(UINT, WPARAM wParam, LPARAM, BOOL&) {
    const int index = static_cast<int>(wParam);
    if (m_nPopBtn < 0 && ::IsWindowEnabled(GetMenuOwner()) &&
        ::SendMessageW(this->m_hWnd, TB_ISBUTTONENABLED, static_cast<WPARAM>(index), 0))
      OpenPopup(index);
    return 0;
  }
  LRESULT OnGetMenu(UINT, WPARAM, LPARAM, BOOL&) { return reinterpret_cast<LRESULT>(m_hMenu); }

  LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr && hdr->hwndFrom == this->m_hWnd && hdr->code == TBN_DROPDOWN) {
      OpenPopup(reinterpret_cast<NMTOOLBARW*>(lParam)->iItem);
      return TBDDRET_DEFAULT;
    }
    bHandled = FALSE;
    return 0;
  }
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    detail::RemoveCommandBarKeys(this->m_hWnd);
    if (m_hMenu && !m_bAttachedMenu) ::DestroyMenu(m_hMenu);
    m_hMenu = nullptr;
    bHandled = FALSE;
    return 0;
  }
};

class CCommandBarCtrl : public CCommandBarCtrlImpl<CCommandBarCtrl> {
 public:
  DECLARE_WND_SUPERCLASS(u"WTL_CommandBar", TOOLBARCLASSNAMEW)
};

}  // namespace WTL
