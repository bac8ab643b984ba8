// The context pane of the main view: where the article chosen in a view stands (its
// parents from the top of the theme down, its related articles and categories). A
// choice in the tree shows that article through the frame's view-init document (in
// the window of its theme for a theme shortcut's root); menu 367 offers the article's
// commands.
#pragma once

#include "kelmirshare/controls/trees/ContextTree.h"

class CMainContextTree : public MTreeContextImpl {
 public:
  enum : UINT { kMenuId = 367 };
  explicit CMainContextTree(QelDataMan::MManagerEx& man);

  BEGIN_MSG_MAP(CMainContextTree)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    CHAIN_MSG_MAP(MTreeContextImpl)
  END_MSG_MAP()

 protected:
  void OnContextMenuInit(CPopupMenu& menu, long id) const override;
  void OnOpen(long id) override;
  void OnProperties(long id) override;
  void OnSelect(long id) override;

 private:
  LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
  QelDataMan::MManagerEx& m_man;
};
