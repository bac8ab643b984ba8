/*
 * Runs the task editor: it builds the dialog, moves values between its controls and the article,
 * and saves and shares the result. CreatePage must settle m_ticketId before the window exists,
 * because that id picks the dialog and later fills the ticket link and pane. OnInitDialog then
 * creates the panes and pickers that Exchange relies on. Exchange works in both directions through
 * a CTask laid over m_article. SavePage validates, notes the old roles, exchanges, updates the
 * article and hands the old roles to ShareWithRoles, which grants rights only for changes.
 */
#include "client/TaskPage.h"

#include <algorithm>

#include "client/ClientLog.h"
#include "client/ClientProgram.h"
#include "kelmirshare/controls/html/HtmlEdit.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/trees/CategoryDlgs.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/dialogs/Property.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "kelmirshare/services/ShareTool.h"
#include "platform/win/controls/BasicControls.h"

using namespace QelDataMan;

namespace {

// Read, write and relation: what a role a task is given to may do with it.
constexpr VyxPermissionType kTaskRoleRights = static_cast<VyxPermissionType>(19);
// Every article kind but tasks: the articles of a business ticket.
constexpr long kTicketKinds = 0x1F7B8;

}  // namespace

// ---------------------------------------------------------------- roles combo box

void CRolesCombo::Fill() {
  if (!m_hWnd || !m_man) return;
  ResetContent();
  std::vector<MRoleEx> roles;
  // A failure part way is only logged; the roles gathered until then are still sorted and listed.
  try {
    MRoleEnumPtr all = m_man->GetRoles()->GetEnumerator();
    all->Reset();
    while (all->MoveNext()) {
      const MRoleEx& role = *all->GetCurrent();
      if (role.IsPersonal() && !role.IsHideSharing()) roles.push_back(role);
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("task page: listing the roles");
  }
  std::sort(roles.begin(), roles.end(), CRoleSortByName());
  for (const MRoleEx& role : roles) AddString(role.GetName().GetString(), static_cast<DWORD>(role.GetRoleID()));
}

// ---------------------------------------------------------------- the page

CTaskPage::CTaskPage(MManagerEx* man, long articleId)
    : CFloatPage(man, kDialog, queryTasks, u"tasks"),
      m_assigned(man),
      m_responsible(man),
      m_editor(std::make_unique<CHtmlEditDlgItem>()) {
  // Without a manager there is no priority combo, so every later use tests the pointer first.
  if (man) m_priority = std::make_unique<Category::CCategoriesCbo>(ctyTaskPrior, *man);
  Load(articleId);
}

CTaskPage::~CTaskPage() {
  // The window must go while the members still exist: its message map forwards to m_dates and
  // m_reminder, which are already destroyed when the base destructor runs.
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

HWND CTaskPage::CreatePage(HWND parent) {
  // Reset first, so that a new task or a failed read ends up with the plain dialog.
  m_ticketId = 0;
  if (!m_isNew && m_article) {
    try {
      CTask task(m_article.get());
      MArticleExPtr ticket = task.GetWorkFlowTicket();
      if (ticket.get()) m_ticketId = ticket->GetID();
    } catch (const mySTL::Error&) {
      LogCaughtError("task page: reading the task's ticket");
    }
  }
  // Ticket id 57 gives dialog 1112, id 0 gives 1063. OnInitDialog looks at IDD again to decide
  // whether to build the ticket pane.
  IDD = m_ticketId > 0 ? kDialogTicket : kDialog;
  return Create(parent);
}

LRESULT CTaskPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  SetPageIcon(0);
  MPropPageBase::InitializeCombo(m_hWnd, kStatus, kStatusList, -1, nullptr);
  if (m_priority) *m_priority = GetDlgItem(kPriority);
  m_assigned = GetDlgItem(kAssigned);
  // The list must be filled before a role is chosen, since the choice searches the item data. The
  // user's own role is only a default: Exchange replaces it for a stored task and leaves it for a
  // new one.
  m_assigned.Fill();
  SelectCurrentRole(m_assigned);
  m_responsible = GetDlgItem(kResponsible);
  m_responsible.Fill();
  SelectCurrentRole(m_responsible);
  m_editor->Init(m_hWnd);
  m_relations.CreateAt(m_hWnd, kRelationsPlace, kRelationsAfter);
  m_dates.Init(m_hWnd, kStartDate, kDueDate);
  // Both dates may be left empty; Exchange stores an empty one as 0.0.
  m_dates.AllowEmpty(true, true);
  m_reminder.Init(m_hWnd, kReminderDate, CDTIntervalPicker::kNone, kReminderTime);
  // Only the start side of this picker is used, and it holds the reminder's date and time.
  m_reminder.AllowEmpty(true, false);
  if (IDD == kDialogTicket) {
    // Built only for the ticket dialog. In the plain one the pointer stays null, which the
    // handlers below test for.
    m_ticketPane = std::make_unique<CRelationsListWnd>(kTicketKinds);
    m_ticketPane->CreateAt(m_hWnd, kTicketPlace, kTicketPaneLabel);
  }

  // The layout comes after the panes are created, because the anchors below need their window
  // handles.
  m_layout.Initialize(m_hWnd);
  for (int id : {1086, static_cast<int>(kTitle), static_cast<int>(kAssigned), static_cast<int>(kResponsible), 1087,
                 1218, static_cast<int>(kPriority), static_cast<int>(kStatus)})
    m_layout.AnchorControl(CUILayout::TOP_LEFT, CUILayout::TOP_RIGHT, id);
  for (int id : {static_cast<int>(kOk), static_cast<int>(kCancel)})
    m_layout.AnchorControl(CUILayout::BOTTOM_RIGHT, CUILayout::BOTTOM_RIGHT, id);
  for (int id : {static_cast<int>(kPrint), static_cast<int>(kCategories), static_cast<int>(kShare),
                 static_cast<int>(kOutlookItem)})
    m_layout.AnchorControl(CUILayout::BOTTOM_LEFT, CUILayout::BOTTOM_LEFT, id);
  // The editor's lower edge and the top of the relations list both follow the middle, so the two
  // share the height gained when the window grows.
  m_layout.AnchorControl(CUILayout::TOP_LEFT, CUILayout::MIDDLE_RIGHT, m_editor->m_hWnd);
  m_layout.AnchorControl(CUILayout::MIDDLE_LEFT, CUILayout::MIDDLE_LEFT, static_cast<int>(kRelationsAfter));
  m_layout.AnchorControl(CUILayout::MIDDLE_LEFT, CUILayout::MIDDLE_RIGHT, 1219);
  if (m_relations.GetHwnd())
    m_layout.AnchorControl(CUILayout::MIDDLE_LEFT, CUILayout::BOTTOM_RIGHT, m_relations.GetHwnd());
  if (m_ticketPane) {
    m_layout.AnchorControl(CUILayout::BOTTOM_LEFT, CUILayout::BOTTOM_RIGHT, static_cast<int>(kTicketPaneLabel));
    if (m_ticketPane->GetHwnd())
      m_layout.AnchorControl(CUILayout::BOTTOM_LEFT, CUILayout::BOTTOM_RIGHT, m_ticketPane->GetHwnd());
    m_layout.AnchorControl(CUILayout::TOP_LEFT, CUILayout::TOP_RIGHT, static_cast<int>(kTicketLink));
  }
  if (m_article) Refill();
  return FALSE;  // the window places the keyboard once shown (see CEventPage)
}

void CTaskPage::SelectComboItemByData(HWND combo, long data) {
  MComboBox box(combo);
  // An id missing from the list clears the choice instead of leaving the previous role selected.
  if (!box.SetCurSelByData(data)) box.SetCurSel(-1);
}

long CTaskPage::GetComboSelData(HWND combo) { return MComboBox(combo).GetCurSelData(); }

void CTaskPage::SelectCurrentRole(HWND combo) {
  try {
    MThemeEx theme;
    if (!m_man || !m_man->GetCurrentTheme(theme)) return;
    SelectComboItemByData(combo, theme.GetCurrentRoleID());
  } catch (const mySTL::Error&) {
    LogCaughtError("task page: choosing the user's role");
  }
}

void CTaskPage::Exchange(Direction direction) {
  if (!m_article) return;
  CTask task(m_article.get());
  if (direction == toControls) {
    ::EnableWindow(GetDlgItem(kOk), TRUE);
    // The reminder stays usable even on a read-only task, as it is the one value still stored
    // there.
    m_reminder.EnableWindow(TRUE);
    m_dates.SetStartDate(task.GetStartDate());
    m_dates.SetEndDate(task.GetDueDate());
    ::SendDlgItemMessageW(m_hWnd, kStatus, CB_SETCURSEL, static_cast<WPARAM>(task.GetStatus()), 0);
    ::SetDlgItemTextW(m_hWnd, kTitle, m_article->GetTitleUser().GetString());
    m_editor->ShowText(m_article->GetText(), CHtmlEdit::showStream);
    const double reminder = task.GetReminder();
    m_reminder.SetStartDate(reminder > 0 ? reminder : 0.0);
    ::SetDlgItemTextW(m_hWnd, kTicketNumber, task.GetTicketNum().GetString());
    // A new task starts at normal. A stored one shows its priority category, and falls back to the
    // task's own priority number when Load finds nothing to select.
    if (m_priority) {
      if (m_isNew)
        m_priority->Select(tskNormal);
      else if (!m_priority->Load(*m_article))
        m_priority->Select(task.GetPriority());
    }
    if (!m_isNew) {
      const struct {
        HWND combo;
        long role;
        CString text;
      } people[] = {{m_assigned, task.GetAssignedRoleID(), task.GetAssigned()},
                    {m_responsible, task.GetResponseRoleID(), task.GetResponse()}};
      for (const auto& person : people) {
        SelectComboItemByData(person.combo, person.role);
        // Covers a typed name (role 0) and a role that is no longer listed. The selection is
        // cleared before the text is set, because CB_SETCURSEL with -1 also empties the edit
        // field.
        if (GetComboSelData(person.combo) < 0 || person.role <= 0) {
          ::SendMessageW(person.combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
          ::SetWindowTextW(person.combo, person.text.GetString());
        }
      }
    }
    // A new task has no stored relations to show, so it passes 0; SavePage relates the listed
    // articles after the first update.
    m_relations.SetArticle(m_man, m_isNew ? 0 : m_article->GetID(), true);
    if (m_ticketId > 0) {
      MArticleEx ticket;
      if (m_man->GetArticles(-1)->Read(m_ticketId, ticket))
        ::SetDlgItemTextW(m_hWnd, kTicketLink, ticket.GetTitleUser().GetString());
      ::ShowWindow(GetDlgItem(kTicketLabel), SW_SHOW);
      ::ShowWindow(GetDlgItem(kTicketLink), SW_SHOW);
      if (m_ticketPane) m_ticketPane->SetArticle(m_man, m_ticketId, true);
    }
    return;
  }

  // Must stay above the read-only return, or the reminder of a read-only task would be lost.
  task.SetReminder(m_reminder.IsStartEmpty() ? 0.0 : m_reminder.GetStartDate());
  if (m_readOnly) return;
  m_article->SetTitleUser(kel::dialogs::ControlText(m_hWnd, kTitle));
  // An untouched text is left as stored and not replaced by what the editor would give back.
  if (m_editor->IsChanged()) m_article->SetTextUser(m_editor->GetText(true));
  task.SetDueDate(m_dates.IsEndEmpty() ? 0.0 : m_dates.GetEndDate());
  task.SetStartDate(m_dates.IsStartEmpty() ? 0.0 : m_dates.GetStartDate());
  // The status is the list index itself, so the order of the string list must match VyxTaskStatus.
  // With no selection CB_GETCURSEL gives -1, which becomes 0.
  const LRESULT status = ::SendDlgItemMessageW(m_hWnd, kStatus, CB_GETCURSEL, 0, 0);
  task.SetStatus(static_cast<VyxTaskStatus>(status >= 0 ? status : 0));
  // The item data lies one above the priority value: data 3 means priority 2. A result outside low
  // to high, as when nothing is selected, becomes normal.
  long priority = m_priority ? m_priority->GetCurSelData() - 1 : tskNormal;
  if (priority < tskLow || priority > tskHigh) priority = tskNormal;
  task.SetPriority(static_cast<VyxTaskPriority>(priority));
  task.SetTicketNum(kel::dialogs::ControlText(m_hWnd, kTicketNumber));
  long role = 0;
  CString text;
  ReadRole(m_assigned, &role, &text);
  task.SetAssignedRoleID(role);
  // ReadRole gives an empty text for a listed role, so the name is written only when there is no
  // role id.
  if (role <= 0) task.SetAssigned(text);
  ReadRole(m_responsible, &role, &text);
  task.SetResponseRoleID(role);
  if (role <= 0) task.SetResponse(text);
}

// Item data 12 gives role 12 and an empty text; data of 0 or less gives role 0 and whatever is
// typed in the field.
void CTaskPage::ReadRole(HWND combo, long* roleId, CString* text) {
  const long data = GetComboSelData(combo);
  *roleId = data > 0 ? data : 0;
  *text = data > 0 ? CString() : kel::dialogs::ControlText(::GetParent(combo), ::GetDlgCtrlID(combo));
}

// Stops at the first failing check. The pickers' IsValid returns 0 when the input is good.
bool CTaskPage::Validate(bool show) {
  if (!ValidateTitle(show)) return false;
  // The reminder's date, then its time: a typed time that is no time is refused.
  if (m_reminder.GetStartDateCtrl().IsValid(show) != 0) return false;
  if (m_reminder.IsValid(show) != 0) return false;
  return m_dates.IsValid(show) == 0;
}

bool CTaskPage::SavePage() {
  if (!Validate(true) || !m_article) return false;
  try {
    // Read before Exchange overwrites them. For a new task both stay 0, so any role on it counts
    // as newly given.
    long oldAssigned = 0, oldResponsible = 0;
    if (!m_isNew) {
      CTask task(m_article.get());
      oldAssigned = task.GetAssignedRoleID();
      oldResponsible = task.GetResponseRoleID();
    }
    Exchange(toArticle);
    // Stores the task before relations and permissions are attached to it; the second update below
    // stores what those steps change in the article.
    m_article->Update();
    if (!m_readOnly) {
      if (m_priority) m_priority->Store(*m_article);
      if (m_isNew) {
        RelateListedArticles();
        ShareTool::SetRecentlyUsed(*m_article, false);
      }
      ShareWithRoles(oldAssigned, oldResponsible);
      m_article->Update();
      InitNewItem();
      if (!OpenedThemeGlobalCache::GetCache().IsLocalThemeMode()) {
        std::vector<long> touched;
        // Collects the ids of the articles it touched, so that open views are told to refresh
        // them.
        ShareTool::CopyLinksPerm(*m_article, false, &touched);
        if (!touched.empty()) SendRefreshHint(*m_man, touched, MRefreshHint::Changed, nullptr, entArticle);
      }
    }
    SendSavedHint();
    return true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

void CTaskPage::ShareWithRoles(long oldAssigned, long oldResponsible) {
  if (OpenedThemeGlobalCache::GetCache().IsLocalThemeMode()) return;
  CTask task(m_article.get());
  const long assigned = task.GetAssignedRoleID();
  const long responsible = task.GetResponseRoleID();
  if (assigned <= 0 && responsible <= 0) return;
  m_article->SetSharedStateUser(shrPublished);
  ShareTool::InitSharedArt(*m_article);
  // Stays 0 when the modify info cannot be read; the responsible role then gets its grant like any
  // other.
  long creator = 0;
  MModInfoEx info(m_man);
  if (m_article->GetModifyInfo(info)) creator = info.GetCreator();
  // With old roles 0 and 0, creator 5, responsible 5 and assigned 8, role 5 is skipped and role 8
  // is granted. Saving again with the same roles grants nothing.
  if (responsible > 0 && responsible != oldResponsible && responsible != creator)
    m_article->GrantPermission(responsible, kTaskRoleRights);
  // When one role is both, the check above has already dealt with it.
  if (assigned > 0 && assigned != oldAssigned && assigned != responsible)
    m_article->GrantPermission(assigned, kTaskRoleRights);
}

CString CTaskPage::GetTitle() {
  if (m_isNew) return NewItemTitle(0);
  return CStringResource(kTaskText) + u" - " + (m_article ? m_article->GetTitleUser() : CString());
}

void CTaskPage::AddRelatedArticles(const std::vector<long>& ids) {
  if (!m_isNew) return;
  try {
    m_relations.AddArticles(ids);
    if (ids.empty() || !m_article) return;
    MArticleEx first;
    if (!m_man->GetArticles(-1)->Read(ids.front(), first)) return;
    m_article->SetTitleUser(first.GetTitleUser());
    m_article->SetTextUser(first.GetText());
    // The articles can arrive before the window exists; then only m_article is changed and there
    // are no controls to update.
    if (m_hWnd) {
      m_loading = true;
      Exchange(toControls);
      m_loading = false;
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("task page: taking over the related articles");
  }
}

void CTaskPage::OnRefreshHint(const MRefreshHint& hint) {
  CFloatPage::OnRefreshHint(hint);
  if (m_ticketPane) m_ticketPane->Refresh();
}

void CTaskPage::OpenWorkflowTicket() {
  if (m_ticketId <= 0) return;
  // Posted, not sent, so the click handler returns before the frame opens the ticket's window.
  if (HWND frame = Kelmir::GetMainFrameWnd())
    ::PostMessageW(frame, kMsgOpenArticleWnd, static_cast<WPARAM>(m_ticketId), 8);
}

LRESULT CTaskPage::OnTicketLink(WORD, WORD, HWND, BOOL&) {
  OpenWorkflowTicket();
  return 0;
}

LRESULT CTaskPage::OnTaskTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam == kRefreshTimer && m_ticketPane) m_ticketPane->Repaint();
  // Left unhandled so that the timer also reaches CFloatPage, which comes later in the message
  // map.
  handled = FALSE;
  return 0;
}

void CTaskPage::OnPageSize() {
  if (m_ticketPane) m_ticketPane->Repaint();
}

int CTaskPage::PreTranslateMessage(MSG* msg) {
  if (!m_hWnd) return 0;
  HWND focus = ::GetFocus();
  // While the focus is in the ticket pane, everything but WM_KEYDOWN goes straight to the dialog
  // handling; key presses take the usual way through the editor and the base class.
  if (m_ticketPane && m_ticketPane->GetHwnd() && focus &&
      (focus == m_ticketPane->GetHwnd() || ::IsChild(m_ticketPane->GetHwnd(), focus)) &&
      msg->message != WM_KEYDOWN)
    return ::IsDialogMessageW(m_hWnd, msg) ? 1 : 0;
  if (const int r = OfferToEditor(*m_editor, msg)) return r;
  return CFloatPage::PreTranslateMessage(msg);
}
