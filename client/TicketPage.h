// The editor page of a business ticket (article type 26) in the ticket window (kind
// 8): title, the case step (kept in the article reference, advanced on the theme
// server, never edited here), a date, a free text, the text, the ticket's tasks (a
// stored ticket) and the related articles. A new ticket is made from a business case
// (InitFromCase): it takes the case's title with the day and the user's role, the
// case's text, and becomes a child of the case when first saved. A published ticket
// with a step links to that step's page on the theme server.
#pragma once

#include <memory>
#include <vector>

#include "client/FloatPage.h"
#include "client/views/TypeViews.h"
#include "kelmirshare/controls/input/DatePicker.h"

class CHtmlEditDlgItem;
class CTicketTasksListWnd;

// The tasks of a business ticket (the tasks it is the parent of), in the client's
// task list of view 33219.
class CTicketTasksListWnd : public CTasksListWnd {
 public:
  static constexpr UINT kViewId = 33219;
  explicit CTicketTasksListWnd(QelDataMan::MManagerEx* man);
  // The ticket (not owned); the list fills again.
  void SetTicket(QelDataMan::MArticleEx* ticket);
  QelDataMan::IEnumerator* GetCollection() override;
  // Created over the dialog's placeholder, after the control in the tab order.
  bool CreateAt(HWND dialog, int placeholderId, int afterId);

 private:
  QelDataMan::MArticleEx* m_ticket = nullptr;
  std::unique_ptr<QelDataMan::MArticleCol> m_tasks;
};

class CTicketPage : public CFloatPage {
 public:
  enum {
    kDialog = 1073,
    kTitle = 1003,
    kCaseStep = 1017,
    kDate = 1040,
    kFreeText = 1217,
    kWebLink = 1285,
    kTasksPlace = 1045,
    kTasksLine = 1087,
    kTasksLabel = 1223,
    kRelationsAfter = 1222,
    kDateProp = 13,
    kFreeTextProp = 34,
    kTicketTexts = 2196,
    kLanguage = 2058,
    kInfoEmptyTitle = 1014,
  };

  CTicketPage(QelDataMan::MManagerEx* man, long articleId);
  ~CTicketPage() override;

  CString GetTitle() override;
  int PreTranslateMessage(MSG* msg) override;
  CHtmlEditDlgItem* GetEditor() const override { return m_editor.get(); }
  void OnRefreshHint(const MRefreshHint& hint) override;
  // A new ticket from the business case: its title and text; the case is remembered
  // for the first save.
  void InitFromCase(long caseId);
  // The address of the ticket's step on the theme server with the login key (empty
  // without a key); OpenWebLink opens it.
  CString WebLink(const CString& key) const;
  void OpenWebLink();

  CHtmlEditDlgItem& Editor() const { return *m_editor; }
  CTicketTasksListWnd* Tasks() { return m_tasks.get(); }
  long CaseId() const { return m_caseId; }

  BEGIN_MSG_MAP(CTicketPage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_HANDLER(kWebLink, STN_CLICKED, OnWebLink)
    CHAIN_MSG_MAP_MEMBER(m_date)
    CHAIN_MSG_MAP(CFloatPage)
  END_MSG_MAP()

 protected:
  bool Validate(bool show) override;
  void Exchange(Direction direction) override;
  bool SavePage() override;

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnWebLink(WORD, WORD, HWND, BOOL&);

  std::unique_ptr<CHtmlEditDlgItem> m_editor;
  std::unique_ptr<CTicketTasksListWnd> m_tasks;
  CDTIntervalPicker m_date;
  long m_caseId = 0;
};
