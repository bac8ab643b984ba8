// The client's lists of tasks (33200, 33212-33217, 33225, mini 33300), web links
// (33202, mini 33302), business cases (33221, mini 33321) and business tickets (33220
// open, 33222 all; minis 33320, 33322), each with the columns of its kind.
#pragma once

#include <memory>

#include "client/views/QueryViews.h"

// Tasks with their state, dates, persons, priority, number, reminder and ticket.
class CTasksListWnd : public CQueryListWnd {
 public:
  static constexpr long kMenuId = 211;
  explicit CTasksListWnd(QelDataMan::MManagerEx* man);
  int InsertColumn(const CString& name) override;
  CString GetColumnTitle(const CString& name) override;
  void DeleteAllColumns() override;
  void FillItem(long row, const MListRecord& record) override;
  void ReadRowData(MRowData* data, const MListRecord& record) override;
  void FillColumn(long row, const MColumn* value) override;

 private:
  enum Col { kStatus, kPriority, kReminder, kStart, kDue, kDueRemind, kAssigned, kOwner, kNumber, kTicket,
             kTicketStatus, kColumns };
  int m_cols[kColumns];
};

// The tasks view: the fixed selections of the task commands (33212-33217), otherwise
// the list's own query.
class CTasksViewWnd : public CTasksListWnd {
 public:
  using CTasksListWnd::CTasksListWnd;
  CString GetXMLQuery() const override;
  // The query of a fixed selection (33212-33217); empty for another id.
  static CString SelectionQuery(UINT viewId, QelDataMan::MManagerEx& man);
};

// Web links with their address; 34131 and 34132 send the selected links by e-mail or
// as an internal message.
class CUrlsListWnd : public CQueryListWnd {
 public:
  static constexpr long kMenuId = 215;
  enum : UINT { kCmdMail = 34131, kCmdVox = 34132 };
  explicit CUrlsListWnd(QelDataMan::MManagerEx* man);
  void InitSelectionMenu(HMENU menu, const std::vector<long>& ids) override;
  // Sends the selected links: 34131 as the body of a mail ("Web Links"), 34132 as a
  // new internal message. False when nothing was sent.
  bool SendLinks(UINT command);

  BEGIN_MSG_MAP(CUrlsListWnd)
    COMMAND_ID_HANDLER(kCmdMail, OnSend)
    COMMAND_ID_HANDLER(kCmdVox, OnSend)
    CHAIN_MSG_MAP(CQueryListWnd)
  END_MSG_MAP()

  int InsertColumn(const CString& name) override;
  CString GetColumnTitle(const CString& name) override;
  void DeleteAllColumns() override;
  void FillItem(long row, const MListRecord& record) override;
  // The text that sends the selected links: title, ": ", address, entries joined by
  // the separator.
  CString LinksText(const CString& separator);

 private:
  LRESULT OnSend(WORD, WORD id, HWND, BOOL&) {
    SendLinks(id);
    return 0;
  }
  int m_colUrl = -1;
};

// Whether this program has the article windows of the kind (3 internal message, 8
// business ticket); the commands that open them are greyed until it has.
bool IsArticleWindowAvailable(long kind);
inline bool IsTicketWindowAvailable() { return IsArticleWindowAvailable(8); }
inline bool IsMessageWindowAvailable() { return IsArticleWindowAvailable(3); }

// Business cases; a new item of the view is a ticket of the single selected case.
class CBusinessCasesWnd : public CQueryListWnd {
 public:
  static constexpr long kMenuId = 362;
  explicit CBusinessCasesWnd(QelDataMan::MManagerEx* man);
  // Message 2343 for a new ticket window of the single selected case; -1 otherwise.
  virtual LRESULT NewTicketOfCase();
  void NewItemOfView() override { NewTicketOfCase(); }
  // The new ticket (57600) only for one selected case.
  void InitSelectionMenu(HMENU menu, const std::vector<long>& ids) override;
};

// Business tickets with their status; 33220 lists only open ones.
class CTicketsListWnd : public CQueryListWnd {
 public:
  static constexpr long kMenuId = 360;
  explicit CTicketsListWnd(QelDataMan::MManagerEx* man);
  // A new ticket: the new-item dialog of tickets.
  void NewItemOfView() override;
  void InitSelectionMenu(HMENU menu, const std::vector<long>& ids) override;
  int InsertColumn(const CString& name) override;
  CString GetColumnTitle(const CString& name) override;
  void DeleteAllColumns() override;
  void FillItem(long row, const MListRecord& record) override;
  CString GetXMLQuery() const override;
  // The status text of a ticket: its reference, or the text of a ticket without one.
  static CString StatusText(const QelDataMan::MArticleEx& ticket);

 private:
  int m_colStatus = -1;
};

// The views of this file by id: null for an id that is not theirs.
std::unique_ptr<IViewContainerItem> MakeTypeViewItem(UINT viewId, QelDataMan::MManagerEx* man);
