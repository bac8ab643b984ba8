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
  // A new business ticket window made from the case (2343 with kind 8), given the
  // dialog's new-item data and its links as related articles.
  void OnCreateTicket(long businessCaseId) override;

 public:
  // The window of the ticket started last (null: none).
  HWND GetTicketWnd() const { return m_ticketWnd; }

 private:
  HWND m_ticketWnd = nullptr;
};
