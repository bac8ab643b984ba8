// The client's find dialog: the find pages of the shared library in the navigation
// area of the main view. A search goes to the frame as message 2353 and the frame
// shows its results in the view the dialog names (33198 for several kinds); a search
// kept as a folder becomes a new search folder, announced by a refresh hint and
// selected through message 2345.
//
// The main view shows the dialog in place of the folder tree (command 34236, F3, the
// search button's drop-down) and shows the tree again when a folder or the theme top
// page is shown.
#pragma once

#include "kelmirshare/dialogs/find/FindDlg.h"

class CClientFindDlg : public FindDlg::CFindDlg {
 public:
  // The command that shows the dialog.
  static constexpr UINT kCmdFind = 34236;

  explicit CClientFindDlg(QelDataMan::MManagerEx* man) : CFindDlg(man) {}

 protected:
  void StoreSubmitFolder(const char16_t* xml, unsigned viewId) override;
};
