// The frames' rebar bands of buttons and the menu behind their chevrons. A band whose
// toolbar (or command bar) has buttons gets a chevron; when the frame is too narrow
// for all of them, pressing it offers the buttons the band cuts off as a popup menu
// under the chevron, with the states the buttons have.
#pragma once

#include "platform/win/controls/BarCtrls.h"

namespace ToolBarEx {

// The band style that gives a band with child a chevron: RBBS_USECHEVRON when the
// child has buttons, else 0.
UINT ChevronStyleFor(HWND child);

// RBN_CHEVRONPUSHED of a frame's rebar. A toolbar's cut-off buttons become items with
// their command ids, texts (the button's label, else the command's text in the frame's
// menu, else the tooltip part of the command's string; a button with none gets no
// item), greyed and checked as the buttons are, the toolbar's separators between them
// kept; a command bar's cut-off menus become their submenus. The menu's owner is the frame, which receives the chosen command as
// WM_COMMAND. Returns false (nothing shown) when the band cuts off nothing to offer.
bool ShowChevronMenu(HWND frame, const NMREBARCHEVRON* chevron);

}  // namespace ToolBarEx
