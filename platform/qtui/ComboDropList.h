// Inside the window layer: the open list of a combo box on screen, a popup below the
// combo's widget listing its items (owner-drawn combos draw them through
// WM_DRAWITEM). A click picks an item (ComboPickItem); Escape or a click elsewhere
// closes the list (CB_SHOWDROPDOWN FALSE). Qt-free: QWidget is only named.
#pragma once

#include "platform/win/WinTypes.h"

class QWidget;

namespace kel::qtui {

class ComboDropList;

// Shows or hides the list as the combo's dropped state says; makes it on first use.
// Returns the list to keep (null while none was needed).
ComboDropList* SyncComboDropList(ComboDropList* list, HWND combo, QWidget* field);
void DeleteComboDropList(ComboDropList* list);

// A combo box inside a ComboBoxEx32 shows the pictures its parent keeps beside the
// entries: the pictures' width (0: none), and the entry's picture drawn at the left of
// r, centred in its height (nothing for an entry without one).
int ComboExImageWidth(HWND combo);
void DrawComboExImage(HWND combo, HDC dc, int index, const RECT& r);

}  // namespace kel::qtui
