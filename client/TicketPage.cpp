/*
 * Shows a business ticket in a dialog, writes the edited fields back and links the stored ticket
 * to its case, its tasks and its page on the theme server. OnInitDialog creates the child windows,
 * anchors them and fills them. Exchange moves values between the controls and m_article in both
 * directions, and SavePage stores the article after Exchange has written to it. For a new ticket,
 * InitFromCase has to run before the first save, because SavePage attaches the ticket to the case
 * remembered in m_caseId.
 */
#include "client/TicketPage.h"

#include "client/ClientLog.h"
#include "client/ShareCmd.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/html/HtmlEdit.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/QuandelClient.h"
#include "kelmirshare/services/ShareTool.h"

using namespace QelDataMan;

namespace {
// The tasks a ticket is the parent of.
constexpr long kTicketTasks = queryRelParentOf | queryTasks;
}  // namespace

// ---------------------------------------------------------------- the ticket's tasks

CTicketTasksListWnd::CTicketTasksListWnd(MManagerEx* man) : CTasksListWnd(man) {}

// Before the window exists only the pointer is kept. The ticket must stay alive as long as the
// list uses it, because GetCollection reads the relations through it.
void CTicketTasksListWnd::SetTicket(MArticleEx* ticket) {
  m_ticket = ticket;
  if (m_hWnd) FillRows();
}

// The collection is kept in m_tasks so that it outlives this call together with the enumerator
// made from it; the next call replaces it. The caller takes over the released enumerator. Without
// a ticket there is nothing to list and the result is null.
IEnumerator* CTicketTasksListWnd::GetCollection() {
  if (!m_ticket || !m_man) return nullptr;
  m_tasks = std::make_unique<MArticleCol>(m_man, m_ticket->GetRelations(kTicketTasks).get());
  return m_tasks->GetEnumerator().release();
}

bool CTicketTasksListWnd::CreateAt(HWND dialog, int placeholderId, int afterId) {
  HWND place = ::GetDlgItem(dialog, placeholderId);
  if (!place) return false;
  RECT rc{};
  ::GetWindowRect(place, &rc);
  ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rc), 2);
  ::ShowWindow(place, SW_HIDE);
  if (!Create(dialog, rc, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP,
              WS_EX_CLIENTEDGE, kViewId))
    return false;
  Open(MPageParms(kViewId));
  // The dialog manager tabs through siblings in z-order, so placing the list behind this control
  // gives it its tab stop. The flags leave position, size and activation alone.
  if (HWND after = ::GetDlgItem(dialog, afterId))
    ::SetWindowPos(m_hWnd, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return true;
}

CTicketPage::CTicketPage(MManagerEx* man, long articleId)
    : CFloatPage(man, kDialog, queryBusinessTickets, u"business ticket"),
      m_editor(std::make_unique<CHtmlEditDlgItem>()) {
  Load(articleId);
}

// The window is destroyed here, while this class's members still exist, because messages sent
// during destruction can still pass through its message map.
CTicketPage::~CTicketPage() {
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

LRESULT CTicketPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  SetPageIcon(39);
  m_date.Init(m_hWnd, kDate);
  m_date.AllowEmpty(true, false);
  m_editor->Init(m_hWnd);
  if (m_isNew) {
    // No tasks yet: the editor takes their place.
    ::ShowWindow(GetDlgItem(kTasksLine), SW_HIDE);
    ::ShowWindow(GetDlgItem(kTasksLabel), SW_HIDE);
    // The editor keeps its top left corner and takes the bottom right corner of the tasks' place.
    // With the editor at (10,100)-(400,200) and the tasks at (10,220)-(400,300) it becomes 390
    // wide and 200 high.
    RECT editor{}, tasks{};
    ::GetWindowRect(m_editor->m_hWnd, &editor);
    ::GetWindowRect(GetDlgItem(kTasksPlace), &tasks);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&editor), 2);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&tasks), 2);
    ::MoveWindow(m_editor->m_hWnd, editor.left, editor.top, tasks.right - editor.left, tasks.bottom - editor.top, TRUE);
    ::ShowWindow(GetDlgItem(kTasksPlace), SW_HIDE);
  } else {
    m_tasks = std::make_unique<CTicketTasksListWnd>(m_man);
    // A list that could not be made is dropped, so the later tests of m_tasks treat the page as
    // one without tasks.
    if (!m_tasks->CreateAt(m_hWnd, kTasksPlace, kTasksLabel)) m_tasks.reset();
  }
  m_relations.CreateAt(m_hWnd, kRelationsPlace, kRelationsAfter);

  // Anchoring follows the creation of the editor, tasks and relations windows because it needs
  // their handles.
  m_layout.Initialize(m_hWnd);
  for (int id : {1086, static_cast<int>(kTitle), static_cast<int>(kCaseStep), static_cast<int>(kTasksLine)})
    m_layout.AnchorControl(CUILayout::TOP_LEFT, CUILayout::TOP_RIGHT, id);
  m_layout.AnchorControl(CUILayout::TOP_RIGHT, CUILayout::TOP_RIGHT, static_cast<int>(kWebLink));
  // With a task list, the list stretches down to the middle of the page and the editor only in
  // width. Without one the editor takes over the stretching.
  if (m_tasks) {
    m_layout.AnchorControl(CUILayout::TOP_LEFT, CUILayout::TOP_RIGHT, m_editor->m_hWnd);
    m_layout.AnchorControl(CUILayout::TOP_LEFT, CUILayout::MIDDLE_RIGHT, m_tasks->m_hWnd);
  } else {
    m_layout.AnchorControl(CUILayout::TOP_LEFT, CUILayout::MIDDLE_RIGHT, m_editor->m_hWnd);
  }
  for (int id : {static_cast<int>(kOk), static_cast<int>(kCancel)})
    m_layout.AnchorControl(CUILayout::BOTTOM_RIGHT, CUILayout::BOTTOM_RIGHT, id);
  for (int id : {static_cast<int>(kRelationsAfter), 1218})
    m_layout.AnchorControl(CUILayout::MIDDLE_LEFT, CUILayout::MIDDLE_RIGHT, id);
  if (m_relations.GetHwnd())
    m_layout.AnchorControl(CUILayout::MIDDLE_LEFT, CUILayout::BOTTOM_RIGHT, m_relations.GetHwnd());
  for (int id : {static_cast<int>(kPrint), static_cast<int>(kCategories), static_cast<int>(kShare),
                 static_cast<int>(kOutlookItem)})
    m_layout.AnchorControl(CUILayout::BOTTOM_LEFT, CUILayout::BOTTOM_LEFT, id);
  try {
    if (m_article) Refill();
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  return FALSE;  // the window places the keyboard once shown (see CEventPage)
}

void CTicketPage::Exchange(Direction direction) {
  if (!m_article) return;
  if (direction == toControls) {
    const CStringResArray texts(kTicketTexts, true);
    ::SetDlgItemTextW(m_hWnd, kTitle, m_article->GetTitleUser().GetString());
    // A new ticket shows no step, a stored one without a step shows the second text of the array,
    // and otherwise the step itself appears. The field is disabled because toArticle never reads
    // it back.
    const CString step = m_article->GetArtRef();
    ::SetDlgItemTextW(m_hWnd, kCaseStep, m_isNew ? u"" : step.IsEmpty() ? texts[1].GetString() : step.GetString());
    ::EnableWindow(GetDlgItem(kCaseStep), FALSE);
    m_editor->ShowText(m_article->GetText(), CHtmlEdit::showStream);
    // Zero or less stands for "no date". An empty picker is written back as 0.0, so an empty date
    // survives loading and saving.
    const double date = m_article->GetValueD(kDateProp);
    m_date.SetStartDate(date > 0 ? date : 0.0);
    const bool linked = !m_isNew && m_article->GetSharedState() != shrNotPublished && !step.IsEmpty();
    ::ShowWindow(GetDlgItem(kWebLink), linked ? SW_SHOW : SW_HIDE);
    m_relations.SetArticle(m_man, m_isNew ? 0 : m_article->GetID(), true);
    // The pointer is handed over on each filling, since the list keeps no ticket of its own and
    // would otherwise go on using the previous one.
    if (m_tasks) m_tasks->SetTicket(m_article.get());
    ::SetDlgItemTextW(m_hWnd, kFreeText, m_article->GetValue(kFreeTextProp).GetString());
    return;
  }
  m_article->SetTitleUser(kel::dialogs::ControlText(m_hWnd, kTitle));
  // An unchanged text is not written back, so the article keeps its stored text and not the
  // editor's output of it.
  if (m_editor->IsChanged()) m_article->SetTextUser(m_editor->GetText(true));
  m_article->PutValue(kDateProp, m_date.IsStartEmpty() ? 0.0 : m_date.GetStartDate());
  m_article->PutValue(kFreeTextProp, kel::dialogs::ControlText(m_hWnd, kFreeText));
}

// Does nothing for a stored ticket. The case id is remembered before the case is read, so SavePage
// still tries to attach the ticket when reading fails here.
void CTicketPage::InitFromCase(long caseId) {
  if (!m_article || !m_isNew) return;
  try {
    m_caseId = caseId;
    MArticleEx businessCase;
    if (!m_man->GetArticles(-1)->Read(caseId, businessCase)) return;
    CString role;
    if (MThemeExPtr theme = m_man->GetCurrentTheme(); theme.get())
      if (MRoleExPtr current = theme->GetCurrentRole(); current.get()) role = current->GetName();
    // A case "Complaint" taken over by the role "Sales" gives "Complaint (", today's date and ",
    // Sales)". Without a current role the part after the comma stays empty.
    m_article->SetTitleUser(businessCase.GetTitleUser() + u" (" + CDateTime().FormatDate() + u", " +
                            role + u")");
    m_article->SetTextUser(businessCase.GetText());
    // Before the dialog exists there is nothing to refill; OnInitDialog then shows the new title
    // and text.
    if (m_hWnd) Refill();
  } catch (const mySTL::Error&) {
    LogCaughtError("ticket page: taking over the business case");
  }
}

// A bad title ends the check before the date is looked at. IsValid of the date picker returns 0
// for a valid date, hence the comparison.
bool CTicketPage::Validate(bool show) {
  if (!ValidateTitle(show)) return false;
  return m_date.IsValid(show) == 0;
}

bool CTicketPage::SavePage() {
  if (!Validate(true) || !m_article) return false;
  try {
    Exchange(toArticle);
    // The first step is set before Update so that it is stored with the ticket; later saves leave
    // the step alone.
    if (m_isNew) m_article->SetArtRef(CStringResArray(kTicketTexts, true)[3]);
    m_article->Update();
    const long id = m_article->GetID();
    CShareCmd share(*m_man);
    if (m_isNew) {
      RelateListedArticles();
      ShareTool::SetRecentlyUsed(*m_article, false);
      MArticleEx businessCase;
      // The ticket becomes a child of the case through a relation only. If there is no case, or it
      // can't be read, this is skipped and the ticket stays saved.
      if (m_caseId > 0 && m_man->GetArticles(-1)->Read(m_caseId, businessCase)) {
        CQueryPtr children = businessCase.GetRelations(queryRelParentOf);
        MArticleCol(m_man, children.get()).Add(*m_article, MArticleCol::addRelationOnly);
      }
      InitNewItem();
      share.ShareWithMe({id}, nullptr);
    }
    // The links are copied from the article as read again by its id, not from m_article, which was
    // in memory before the relations above were added.
    if (!m_readOnly) {
      MArticleEx fresh;
      if (m_man->GetArticles(-1)->Read(id, fresh)) share.CopyLinksPerm(fresh, true, true);
    }
    if (m_isNew) {
      // The inner try keeps a failed request away from the outer handler, which would report the
      // whole save as failed although the ticket is already stored.
      try {
        Quandel::AGSyncArticle(m_article->MArticleBinderData::GetTheme(), id, false);
      } catch (const mySTL::Error&) {
        // The ticket reaches the server with the theme's next sync.
        LogCaughtError("ticket page: asking to send the new ticket");
      }
    }
    SendSavedHint();
    return true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

// A step A2 and a key K end the address in "casestep=A2&auth=K". Without a key, an article or a
// current theme the result is empty, and OpenWebLink then opens nothing.
CString CTicketPage::WebLink(const CString& key) const {
  if (key.IsEmpty() || !m_article) return CString();
  MThemeExPtr theme = m_man->GetCurrentTheme();
  if (!theme.get()) return CString();
  return KelmirOnWeb::GetBaseThemeUrl(MThemeExP(theme.get())) + u"/" + KelmirOnWeb::GetUrlThemeName(*theme) + u"?dia=editcase&lang=" +
         CStringResource(kLanguage) + u"&casestep=" + m_article->GetArtRef() + u"&auth=" + key;
}

void CTicketPage::OpenWebLink() {
  try {
    MThemeExPtr theme = m_man->GetCurrentTheme();
    if (!theme.get()) return;
    const CString url = WebLink(KelmirOnWeb::GetOnlineKey(*theme));
    if (!url.IsEmpty()) KelmirOnWeb::ShowKelmirWebLink(url.GetString());
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

LRESULT CTicketPage::OnWebLink(WORD, WORD, HWND, BOOL&) {
  OpenWebLink();
  return 0;
}

void CTicketPage::OnRefreshHint(const MRefreshHint& hint) {
  CFloatPage::OnRefreshHint(hint);
  if (m_tasks) {
    // Refresh takes a pointer it may write through, so the list gets a copy and the caller's hint
    // stays as it was.
    MRefreshHint copy = hint;
    m_tasks->Refresh(&copy);
  }
}

CString CTicketPage::GetTitle() {
  if (m_isNew) return NewItemTitle(2);
  try {
    return CStringResArray(kTicketTexts, true)[0] + u" - " + (m_article ? m_article->GetTitleUser() : CString());
  } catch (const mySTL::Error&) {
    return CString();
  }
}

int CTicketPage::PreTranslateMessage(MSG* msg) {
  HWND focus = ::GetFocus();
  HWND tasks = m_tasks ? m_tasks->m_hWnd : nullptr;
  // With the focus in the task list, messages other than WM_KEYDOWN go to the dialog manager
  // alone, and its answer is final even when it is 0. Key presses continue to the editor and the
  // base page.
  if (tasks && focus && (focus == tasks || ::IsChild(tasks, focus)) && msg->message != WM_KEYDOWN)
    return ::IsDialogMessageW(m_hWnd, msg) ? 1 : 0;
  if (const int r = OfferToEditor(*m_editor, msg)) return r;
  return CFloatPage::PreTranslateMessage(msg);
}
