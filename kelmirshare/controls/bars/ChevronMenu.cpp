// The chevron menu of the frames' rebar bands (see ChevronMenu.h).
#include "kelmirshare/controls/bars/ChevronMenu.h"

#include <string>
#include <vector>

#include "kelmirshare/foundation/StringRes.h"
#include "platform/win/Menu.h"
#include "platform/wtl/AtlCtrlw.h"

namespace ToolBarEx {
namespace {

HMENU CommandBarMenu(HWND bar) { return reinterpret_cast<HMENU>(::SendMessageW(bar, CBRM_GETMENU, 0, 0)); }

// The frame's menu: the one its rebar's command bar shows, else the window's own.
HMENU FrameMenu(HWND frame, HWND rebar) {
  const int bands = static_cast<int>(::SendMessageW(rebar, RB_GETBANDCOUNT, 0, 0));
  for (int i = 0; i < bands; ++i) {
    REBARBANDINFOW band{};
    band.cbSize = sizeof band;
    band.fMask = RBBIM_CHILD;
    if (::SendMessageW(rebar, RB_GETBANDINFOW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&band)) &&
        band.hwndChild)
      if (HMENU menu = CommandBarMenu(band.hwndChild)) return menu;
  }
  return ::GetMenu(frame);
}

// The text of a toolbar button's menu item: its label, else the command's text in the
// frame's menu, else the tooltip part of the command's string. A string without that
// part is no command's (a button keeping a place for another control may have such an
// id): empty, and the button gets no item.
std::u16string ButtonText(HWND bar, int command, HMENU frameMenu) {
  std::u16string text;
  const LRESULT n = ::SendMessageW(bar, TB_GETBUTTONTEXTW, static_cast<WPARAM>(command), 0);
  if (n > 0) {
    text.resize(static_cast<size_t>(n) + 1);
    ::SendMessageW(bar, TB_GETBUTTONTEXTW, static_cast<WPARAM>(command), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(n));
    return text;
  }
  if (frameMenu) {
    char16_t buffer[256] = {};
    if (::GetMenuStringW(frameMenu, static_cast<UINT>(command), buffer, 256, MF_BYCOMMAND) > 0) return buffer;
  }
  CString s = CStringResource(command);
  text = static_cast<const char16_t*>(s);
  const size_t lf = text.find(u'\n');
  return lf == std::u16string::npos ? std::u16string() : text.substr(lf + 1);
}

}  // namespace

UINT ChevronStyleFor(HWND child) {
  return child && ::SendMessageW(child, TB_BUTTONCOUNT, 0, 0) > 0 ? RBBS_USECHEVRON : 0;
}

bool ShowChevronMenu(HWND frame, const NMREBARCHEVRON* chevron) {
  if (!chevron) return false;
  HWND rebar = chevron->hdr.hwndFrom;
  REBARBANDINFOW band{};
  band.cbSize = sizeof band;
  band.fMask = RBBIM_CHILD;
  if (!::SendMessageW(rebar, RB_GETBANDINFOW, chevron->uBand, reinterpret_cast<LPARAM>(&band)) || !band.hwndChild)
    return false;
  HWND bar = band.hwndChild;
  RECT shown{};
  ::GetClientRect(bar, &shown);
  HMENU barMenu = CommandBarMenu(bar);
  HMENU frameMenu = barMenu ? nullptr : FrameMenu(frame, rebar);

  HMENU popup = ::CreatePopupMenu();
  std::vector<HMENU> lent;  // the command bar's submenus, taken back before the popup goes
  bool separator = false;
  const int count = static_cast<int>(::SendMessageW(bar, TB_BUTTONCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    TBBUTTON tb{};
    RECT rc{};
    if (!::SendMessageW(bar, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&tb)) ||
        (tb.fsState & TBSTATE_HIDDEN))
      continue;
    ::SendMessageW(bar, TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&rc));
    if (rc.right <= shown.right) continue;  // on view
    if (tb.fsStyle & BTNS_SEP) {
      separator = ::GetMenuItemCount(popup) > 0;
      continue;
    }
    HMENU sub = barMenu ? ::GetSubMenu(barMenu, tb.idCommand) : nullptr;
    if (barMenu && !sub) continue;
    const std::u16string text = ButtonText(bar, tb.idCommand, frameMenu);
    if (text.empty()) continue;
    if (separator) ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    separator = false;
    UINT flags = MF_STRING | ((tb.fsState & TBSTATE_ENABLED) ? 0 : MF_GRAYED) |
                 ((tb.fsState & TBSTATE_CHECKED) ? MF_CHECKED : 0);
    if (sub) {
      ::AppendMenuW(popup, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text.c_str());
      lent.push_back(sub);
    } else {
      ::AppendMenuW(popup, flags, static_cast<UINT_PTR>(tb.idCommand), text.c_str());
    }
  }
  const bool any = ::GetMenuItemCount(popup) > 0;
  if (any) {
    // The frame brings the lent menus' states up to date as when they open from the bar.
    for (HMENU sub : lent) ::SendMessageW(frame, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), 0);
    TPMPARAMS params{sizeof(TPMPARAMS), chevron->rc};
    ::MapWindowPoints(rebar, nullptr, reinterpret_cast<POINT*>(&params.rcExclude), 2);
    ::TrackPopupMenuEx(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_VERTICAL | TPM_LEFTBUTTON, params.rcExclude.left,
                       params.rcExclude.bottom, frame, &params);
  }
  for (int i = ::GetMenuItemCount(popup) - 1; i >= 0; --i)
    if (::GetSubMenu(popup, i)) ::RemoveMenu(popup, static_cast<UINT>(i), MF_BYPOSITION);
  ::DestroyMenu(popup);
  return any;
}

}  // namespace ToolBarEx
