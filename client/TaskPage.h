// The editor page of a task (article type 19) in the task window: title and text,
// start and due date, status, priority (the priority categories), ticket number, the
// roles the task is assigned to and who is responsible (a role of the theme or a
// typed name), a personal reminder, the related articles and, for a task of a
// workflow, a link to its business ticket with the ticket's articles.
//
// Saving a task that is assigned to roles (outside a local theme) publishes it,
// gives it its first sharing and grants read, write and relation to the roles that
// are new on it: the responsible role unless it created the task, the assigned role
// unless it is the responsible one. On a read-only task only the reminder is stored.
#pragma once

#include <memory>
#include <vector>

#include "client/FloatPage.h"
#include "kelmirshare/controls/input/ComboBox.h"
#include "kelmirshare/controls/input/DatePicker.h"

namespace Category {
class CCategoriesCbo;
}
class CHtmlEditDlgItem;

// A combo box of the theme's roles a task can be given to: the personal roles whose
// sharing is not hidden, sorted by name; item data the role id.
class CRolesCombo : public MComboBox {
 public:
  explicit CRolesCombo(QelDataMan::MManagerEx* man) : m_man(man) {}
  CRolesCombo& operator=(HWND hwnd) {
    m_hWnd = hwnd;
    return *this;
  }
  void Fill();

 private:
  QelDataMan::MManagerEx* m_man;
};

class CTaskPage : public CFloatPage {
 public:
  enum {
    kDialog = 1063,
    kDialogTicket = 1112,
    kTitle = 1003,
    kEditorPlace = 1002,
    kStatus = 1052,
    kPriority = 1053,
    kAssigned = 1227,
    kResponsible = 1045,
    kStartDate = 1041,
    kDueDate = 1040,
    kReminderDate = 1255,
    kReminderTime = 1046,
    kTicketNumber = 1217,
    kRelationsAfter = 1222,
    kTicketPlace = 1007,
    kTicketLink = 1220,
    kTicketLabel = 1272,
    kTicketPaneLabel = 1223,
    kStatusList = 2016,
    kNewTitles = 2161,
    kTaskText = 2024,
    kInfoEmptyTitle = 1014,
  };
  static constexpr UINT kMsgOpenArticleWnd = 2341;

  CTaskPage(QelDataMan::MManagerEx* man, long articleId);
  ~CTaskPage() override;

  // Chooses the dialog (1112 for a stored task of a workflow) and creates it as a
  // child of the window.
  HWND CreatePage(HWND parent) override;
  CString GetTitle() override;
  // Only for a new task: the articles become related and the first one gives the
  // task its title and text.
  void AddRelatedArticles(const std::vector<long>& ids) override;
  // The click on the ticket link: the ticket's window through the main frame.
  void OpenWorkflowTicket();
  int PreTranslateMessage(MSG* msg) override;
  CHtmlEditDlgItem* GetEditor() const override { return m_editor.get(); }
  void OnRefreshHint(const MRefreshHint& hint) override;

  // For the window and the tests.
  CHtmlEditDlgItem& Editor() const { return *m_editor; }
  CDTIntervalPicker& Dates() { return m_dates; }
  CDTIntervalPicker& Reminder() { return m_reminder; }
  CRelationsListWnd* TicketPane() { return m_ticketPane.get(); }

  static void SelectComboItemByData(HWND combo, long data);
  static long GetComboSelData(HWND combo);

  BEGIN_MSG_MAP(CTaskPage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_HANDLER(kTicketLink, STN_CLICKED, OnTicketLink)
    CHAIN_MSG_MAP_MEMBER(m_dates)
    CHAIN_MSG_MAP_MEMBER(m_reminder)
    MESSAGE_HANDLER(WM_TIMER, OnTaskTimer)
    CHAIN_MSG_MAP(CFloatPage)
  END_MSG_MAP()

 protected:
  bool Validate(bool show) override;
  void Exchange(Direction direction) override;
  bool SavePage() override;
  void OnPageSize() override;

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTicketLink(WORD, WORD, HWND, BOOL&);
  LRESULT OnTaskTimer(UINT, WPARAM, LPARAM, BOOL&);
  void SelectCurrentRole(HWND combo);
  // The role of the combo box: its id, or 0 and the typed text.
  static void ReadRole(HWND combo, long* roleId, CString* text);
  void ShareWithRoles(long oldAssigned, long oldResponsible);

  std::unique_ptr<Category::CCategoriesCbo> m_priority;
  CRolesCombo m_assigned;
  CRolesCombo m_responsible;
  CDTIntervalPicker m_dates;
  CDTIntervalPicker m_reminder;
  std::unique_ptr<CHtmlEditDlgItem> m_editor;
  std::unique_ptr<CRelationsListWnd> m_ticketPane;
  long m_ticketId = 0;
};
