// The client's new-item dialog: the kinds of the shared dialog, each made through the
// article command object (article windows for the kinds that have one), and a new
// document opened once it is made.
#pragma once

#include "kelmirshare/dialogs/NewItemDlg.h"

class CNewItemDlg : public MNewDlgBase {
 public:
  // The dialog types the client passes.
  enum : unsigned { kAnyKind = 15, kTicket = 4 };

  CNewItemDlg(QelDataMan::MManagerEx& man, unsigned type) : MNewDlgBase(man, type) {}
  CNewItemDlg(QelDataMan::MManagerEx& man, NewItem::CNewItemInit& init, unsigned type) : MNewDlgBase(man, init, type) {}

 protected:
  void OnCreateItem(long kind) override;
  void OnDocumentCreated(QelDataMan::MArticleEx& article) override;
  // Business tickets have no article window in this program yet: nothing is made.
  void OnCreateTicket(long businessCaseId) override {}
};
