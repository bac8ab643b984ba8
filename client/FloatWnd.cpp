/*
 * Gives the article windows their common life and keeps the list of open ones. OpenWnd finds or
 * makes a window, and CreateFloat creates, sizes, fills and shows it. Closing takes two steps:
 * OnClose stores the size and posts kMsgCloseMe with the window's pointer to the owner, and
 * CloseWnd later removes the object from the list and destroys it. m_closing keeps a window from
 * posting that request again on destruction. The free functions at the end open windows for new
 * items and fill them from a request.
 */
#include "client/FloatWnd.h"

#include <algorithm>

#include "client/ClientProgram.h"
#include "client/MainFrame.h"
#include "client/MainView.h"
#include "kelmirshare/foundation/KelmirHelp.h"
#include "client/CommentWnd.h"
#include "client/EmailPage.h"
#include "client/EventPage.h"
#include "client/FloatListWnd.h"
#include "kelmirshare/controls/TextConvert.h"
#include "kelmirshare/interchange/TextEscape.h"
#include "kelmirshare/controls/html/HtmlEdit.h"
#include "client/FloatPageWnd.h"
#include "client/VoxWnd.h"
#include "client/VoxWndInit.h"
#include "kelmirshare/services/DefItemEvents.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/QuandelClient.h"

using namespace QelDataMan;

namespace {

// Sizes are stored per kind, and kind 5 shares those of kind 2: both use "FloatWnd\2".
CString SizeSection(long kind) {
  CString section;
  section.Format(u"FloatWnd\\%d", static_cast<int>(kind == 5 ? 2 : kind));
  return section;
}

CString WindowText(HWND wnd) {
  if (!wnd) return CString();
  const int n = ::GetWindowTextLengthW(wnd);
  std::u16string buffer(static_cast<size_t>(n) + 1, u'\0');
  ::GetWindowTextW(wnd, buffer.data(), n + 1);
  // GetWindowTextLength may report more than is copied. The buffer is zero-filled and read as a
  // terminated string, so surplus places do not get into the result.
  buffer.resize(static_cast<size_t>(n));
  return CString(buffer.c_str());
}

}  // namespace

// ---------------------------------------------------------------- the window base

CFloatWndBase::CFloatWndBase(long kind, long articleId, MManagerEx* man)
    : m_kind(kind == 5 ? 2 : kind), m_articleId(articleId), m_man(man) {}

// Last resort only: by now the derived part is gone, so a derived class whose members own child
// windows has to destroy the window in its own destructor.
CFloatWndBase::~CFloatWndBase() {
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

HWND CFloatWndBase::CreateFloat(HWND owner) {
  RECT rc{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
  const CString title = GetTitle();
  // Create runs OnCreate and with it CreateContent, so the children exist when it returns.
  // GetDefaultSize below relies on that to measure them.
  HWND wnd = Create(owner, rc, title.GetString(),
                    WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
                    WS_EX_TOOLWINDOW);
  if (!wnd) return nullptr;
  const SIZE def = GetDefaultSize();
  const CString section = SizeSection(m_kind);
  const int w = ReadAppLong(section, u"FloatLinksWnd_Width", def.cx);
  const int h = ReadAppLong(section, u"FloatLinksWnd_Height", def.cy);
  RECT own{};
  if (owner) ::GetWindowRect(owner, &own);
  // Centres the window on its owner: with an owner from 100 to 1100 and a width of 400, x is 100 +
  // (1000 - 400) / 2 = 400.
  const int x = own.left + ((own.right - own.left) - w) / 2;
  const int y = own.top + ((own.bottom - own.top) - h) / 2;
  ::MoveWindow(wnd, x, y, w, h, FALSE);
  // Called directly, because MoveWindow sends no WM_SIZE when the size does not change.
  Layout();
  LoadArticle();
  ::ShowWindow(wnd, SW_SHOW);
  // The keyboard given while the window was still being shown may have gone with a
  // child that was not visible yet: the window places it again.
  HWND focus = ::GetFocus();
  if (!focus || !(focus == wnd || ::IsChild(wnd, focus))) ::SetFocus(wnd);
  return wnd;
}

LRESULT CFloatWndBase::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  CreateContent();
  return 0;
}

LRESULT CFloatWndBase::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  Layout();
  return 0;
}

LRESULT CFloatWndBase::OnActivateBase(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  const long id = GetContextArticleId();
  // An article not stored yet has no positive ID and therefore no context to show.
  if ((LOWORD(wParam) == WA_ACTIVE || LOWORD(wParam) == WA_CLICKACTIVE) && id > 0) ShowArticleContext(id);
  handled = FALSE;
  return 0;
}

LRESULT CFloatWndBase::OnHelp(WORD, WORD, HWND, BOOL&) {
  // A window without a help topic of its own passes the command to the main frame.
  if (const long topic = GetHelpId(); topic > 0)
    KelmirHelp::ShowLocalKelmirHelpDlg(m_hWnd, static_cast<UINT>(topic));
  else if (HWND frame = Kelmir::GetMainFrameWnd())
    ::SendMessageW(frame, WM_COMMAND, kHelp, 0);
  return 0;
}

void CFloatWndBase::SetTitleText(const CString& text) {
  if (m_title) ::SetWindowTextW(m_title, text.GetString());
}
CString CFloatWndBase::GetTitleText() const { return WindowText(m_title); }

// The middle of the button in the button's own client coordinates: (40, 12) for one of 80 by 24,
// and (0, 0) when there is no button.
POINT CFloatWndBase::GetSaveButtonPoint() const {
  RECT rc{};
  if (HWND button = GetSaveButton()) ::GetClientRect(button, &rc);
  return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

CString CFloatWndBase::GetBodyText() const {
  CHtmlEditDlgItem* editor = GetEditor();
  return editor && editor->m_hWnd ? editor->GetPlainText() : CString();
}

// Does nothing until the editor's window exists, so it has to be called after the window is
// created.
void CFloatWndBase::SetBodyText(const CString& text) {
  CHtmlEditDlgItem* editor = GetEditor();
  if (!editor || !editor->m_hWnd) return;
  // The text is shown as written: escaped, its line breaks kept.
  const CString html = XmlTags::TextToHtml(text);
  CPlainTextToHtml converted(html.GetString());
  editor->ShowText(static_cast<const CString&>(converted), CHtmlEdit::showStream);
  m_modified = true;
}

LRESULT CFloatWndBase::OnClose(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // Returning without the default handling keeps the window open; that handling would destroy it.
  if (!QueryClose(wParam)) return 0;
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  const CString section = SizeSection(m_kind);
  // Stores the outer size, the same measure CreateFloat passes to MoveWindow.
  WriteAppLong(section, u"FloatLinksWnd_Width", rc.right - rc.left);
  WriteAppLong(section, u"FloatLinksWnd_Height", rc.bottom - rc.top);
  m_closing = true;
  // Posted, so that this handler is finished before the object it runs on can be deleted.
  if (HWND owner = ::GetWindow(m_hWnd, GW_OWNER))
    ::PostMessageW(owner, kMsgCloseMe, reinterpret_cast<WPARAM>(this), 0);
  return 0;
}

LRESULT CFloatWndBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // Reached with m_closing unset when the window goes by another way than OnClose or the manager,
  // for instance together with its owner. The owner must still hear of it, or the list would keep
  // an object without a window.
  if (!m_closing) {
    m_closing = true;
    if (HWND owner = ::GetWindow(m_hWnd, GW_OWNER))
      ::PostMessageW(owner, kMsgCloseMe, reinterpret_cast<WPARAM>(this), 0);
  }
  handled = FALSE;
  return 0;
}

bool CFloatWndBase::IsOwnMessage(const MSG* msg) const {
  return m_hWnd && msg->hwnd && (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd));
}

bool CFloatWndBase::PreTranslateMessage(MSG* msg) {
  if (!IsOwnMessage(msg) || msg->message != WM_KEYDOWN) return false;
  if (msg->wParam == VK_ESCAPE) {
    ::PostMessageW(m_hWnd, WM_CLOSE, 2, 0);
    return true;
  }
  if (msg->wParam == VK_F1) {
    ::PostMessageW(m_hWnd, WM_COMMAND, kHelp, 0);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- the manager

CFloatWndManager::~CFloatWndManager() {
  RemoveMessageWindows(*this);
  CloseAll();
}

// Windows opened from now on get this manager; those already open keep the one they were made
// with.
void CFloatWndManager::SetManager(MManagerEx* man) {
  m_man = man;
  InstallMessageWindows(*this, man);
}

CFloatWndBase* CFloatWndManager::FindWnd(long articleId, long kind) const {
  // Several unsaved articles can be open at once, all with ID 0, so 0 matches none of them and
  // OpenWnd makes a new window for it each time.
  if (articleId == 0) return nullptr;
  // Windows of kind 5 store kind 2, so the search has to use the same mapping.
  if (kind == 5) kind = 2;
  for (const auto& w : m_wnds)
    if (w->GetArticleId() == articleId && (kind == kAnyKind || w->GetKind() == kind)) return w.get();
  return nullptr;
}

CFloatWndBase* CFloatWndManager::OpenWnd(HWND frame, long articleId, long kind) {
  if (CFloatWndBase* open = FindWnd(articleId, kind)) {
    // The window is there already: a warning beep, and it comes forward.
    kel::ui::GetMessageBoxService().Beep(MB_ICONWARNING);
    ::SetForegroundWindow(open->m_hWnd);
    return open;
  }
  std::unique_ptr<CFloatWndBase> wnd;
  {
    CWaitCursorScope wait;
    if (kind == 1)
      wnd = std::make_unique<CFloatRelationsWnd>(articleId, m_man);
    else if (kind == 4)
      wnd = std::make_unique<CFloatLinksWnd>(articleId, m_man);
    else if (kind == 2 || kind == 5 || kind == 3)
      wnd = MakeCommentWnd(kind, articleId, m_man);
    else
      wnd = MakePageWnd(kind, articleId, m_man);
    // An unknown kind leaves wnd null. A window enters the list only after CreateFloat succeeded;
    // otherwise the unique_ptr deletes it here.
    if (!wnd || !wnd->CreateFloat(frame)) return nullptr;
  }
  CFloatWndBase* made = wnd.get();
  m_wnds.push_back(std::move(wnd));
  // Cascade: a window never covers another's top-left corner exactly.
  RECT rc{};
  ::GetWindowRect(made->m_hWnd, &rc);
  // The list is in opening order and rc moves along with the window. If earlier windows stand at P
  // and at P plus kCascade, the new one, starting at P, is pushed past the first and then past the
  // second.
  for (const auto& other : m_wnds) {
    if (other.get() == made) continue;
    RECT o{};
    ::GetWindowRect(other->m_hWnd, &o);
    if (o.left == rc.left && o.top == rc.top) {
      ::OffsetRect(&rc, kCascade, kCascade);
      ::MoveWindow(made->m_hWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
    }
  }
  return made;
}

void CFloatWndManager::DestroyQuietly(CFloatWndBase& wnd) {
  // A window the manager destroys posts no close request of its own: the object is
  // deleted at once, and a later window may be made at the same address, which a
  // late request would then close.
  wnd.m_closing = true;
  if (wnd.m_hWnd && ::IsWindow(wnd.m_hWnd)) wnd.DestroyWindow();
}

void CFloatWndManager::CloseWnd(CFloatWndBase* wnd) {
  if (m_closingAll || !wnd) return;
  // The pointer comes from a posted message and may be out of date, so it is only compared until
  // it is found in the list. A second request for the same window ends here.
  auto it = std::find_if(m_wnds.begin(), m_wnds.end(), [wnd](const auto& w) { return w.get() == wnd; });
  if (it == m_wnds.end()) return;
  // Taken out of the list before it is destroyed, because DestroyWindow sends messages and code
  // reached by them must not find a window that is on its way out.
  std::unique_ptr<CFloatWndBase> owned = std::move(*it);
  m_wnds.erase(it);
  DestroyQuietly(*owned);
}

void CFloatWndManager::CloseAll() {
  m_closingAll = true;
  // The list is emptied first and m_closingAll stays set until the last object is deleted, so a
  // CloseWnd call arriving in between returns at once.
  std::vector<std::unique_ptr<CFloatWndBase>> wnds = std::move(m_wnds);
  m_wnds.clear();
  for (auto& w : wnds) DestroyQuietly(*w);
  wnds.clear();
  m_closingAll = false;
}

void CFloatWndManager::CloseDeleted(const std::vector<long>& ids) {
  for (long id : ids)
    if (CFloatWndBase* w = FindWnd(id, kAnyKind)) CloseWnd(w);
  // Collected first and closed after the loop, since CloseWnd erases from the list being walked.
  std::vector<CFloatWndBase*> orphans;
  for (const auto& w : m_wnds) {
    // Only unsaved windows of kind 2 are looked at. With parents 5 and 6, deleting 5 leaves the
    // window open under 6; deleting both closes it.
    if (w->GetKind() != 2 || w->GetArticleId() > 0) continue;
    NewItem::CNewItemInit& init = w->NewItemInit();
    const bool hadParents = init.IsParent();
    init.RemoveFromParents(ids);
    // Only a window whose parents were all deleted loses its place; one that never
    // had a parent keeps the text typed into it.
    if (hadParents && !init.IsParent()) orphans.push_back(w.get());
  }
  for (CFloatWndBase* w : orphans) CloseWnd(w);
}

void CFloatWndManager::OnRefreshHint(const MRefreshHint& hint) {
  if (hint.action == MRefreshHint::Deleted && hint.IsIDsSet()) {
    std::vector<long> ids(hint.ids.begin(), hint.ids.end());
    // Runs before the hint is passed on, so the windows closed here no longer receive it.
    CloseDeleted(ids);
  }
  // Works on a copy of the pointers, so a window opened while a hint is handled cannot invalidate
  // the loop by growing the list.
  std::vector<CFloatWndBase*> wnds;
  for (const auto& w : m_wnds) wnds.push_back(w.get());
  for (CFloatWndBase* w : wnds) w->OnRefreshHint(hint);
}

void CFloatWndManager::ShowAll(bool show) {
  // While hiding is in force a request to show is ignored; a request to hide always goes through.
  if (show && m_hidden) return;
  for (const auto& w : m_wnds)
    if (w->m_hWnd) ::ShowWindow(w->m_hWnd, show ? SW_SHOW : SW_HIDE);
}

void CFloatWndManager::SetHidden(bool hidden) {
  // The flag has to change first: ShowAll(true) would return without effect if m_hidden were still
  // set.
  m_hidden = hidden;
  ShowAll(!hidden);
}

bool CFloatWndManager::IsAnyModified() const {
  return std::any_of(m_wnds.begin(), m_wnds.end(), [](const auto& w) { return w->IsModified(); });
}

// Stops at the first window that fails to save; those before it stay saved.
bool CFloatWndManager::SaveAllModified() {
  for (const auto& w : m_wnds)
    if (w->IsModified() && !w->SaveModified()) return false;
  return true;
}

// Only a child with the keyboard counts; a window that holds it on its own frame is not reported.
CFloatWndBase* CFloatWndManager::GetFocusWnd() const {
  HWND focus = ::GetFocus();
  for (const auto& w : m_wnds)
    if (focus && w->m_hWnd && ::IsChild(w->m_hWnd, focus)) return w.get();
  return nullptr;
}

bool CFloatWndManager::PreTranslateMessage(MSG* msg) {
  for (const auto& w : m_wnds)
    if (w->PreTranslateMessage(msg)) return true;
  return false;
}

CFloatWndBase* NewItemWndFromMainFrame(MManagerEx& man, long kind, NewItem::CNewItemInit init) {
  // The right to add under the parents is checked first, so a refusal leaves no empty window
  // behind.
  if (!init.CheckParentPerm(man)) return nullptr;
  HWND frame = Kelmir::GetMainFrameWnd();
  if (!frame) return nullptr;
  // This has to be a sent message: its result carries the window's pointer back, and the frame
  // opens the window for article 0, a new one. The parents and rights are applied only afterwards,
  // to a window that already exists.
  auto* wnd = reinterpret_cast<CFloatWndBase*>(::SendMessageW(frame, CMainFrame::kMsgOpenArticleWnd, 0, kind));
  if (wnd) wnd->SetNewItemInit(init);
  return wnd;
}

bool OpenArticleWndByKind(CFloatWndManager& manager, HWND frame, MManagerEx& man,
                          const gShowFloatWndInit::CNewMessageRequest& request) {
  using namespace gShowFloatWndInit;
  const bool email = request.kind == tEMailNew || request.kind == tEMailReplyAll || request.kind == tEMailForward;
  // A theme whose messages cannot be shared says so.
  if (email ? !EmailDefEvent::IsPosCreate(man, true) : !VoxDefEvent::IsPosCreateVOX(man, true)) return false;
  CFloatWndBase* wnd = manager.OpenWnd(frame, 0, email ? 9 : 3);
  if (!wnd) return false;
  // The actual class of the window, not the request's kind, decides which filling applies.
  if (auto* mail = dynamic_cast<CFloatEmailWnd*>(wnd)) {
    CEmailPage& page = mail->GetPage();
    // An article to answer or forward takes precedence; the request's text is used only without
    // one.
    if (request.article) {
      if (request.kind == tEMailForward)
        page.InitForward(*request.article);
      else
        page.InitReply(*request.article, request.kind == tEMailReplyAll);
    } else if (request.text) {
      page.InitText(CString(request.text));
    }
    if (request.articles) mail->AddRelatedArticles(*request.articles);
    // Filling the page can change what GetTitle returns, so the caption is set last.
    mail->SetWindowText(mail->GetTitle());
  } else if (auto* vox = dynamic_cast<CVoxWnd*>(wnd)) {
    switch (request.kind) {
      case tVoxReply:
        if (request.article) vox->SetupReply(*request.article, request.replyAll);
        break;
      case tVoxForward:
        if (request.article) vox->SetupForward(*request.article);
        break;
      case tVoxNew:
        if (request.articles) vox->AddRelatedArticles(*request.articles);
        if (request.recipients) vox->SetRecipientIds(*request.recipients);
        if (request.text) vox->SetBodyText(CString(request.text));
        break;
      default:
        // An SMS to a typed number.
        if (request.text) vox->SetSmsNumber(CString(request.text));
        break;
    }
  }
  // True means a window was opened, even when the request held nothing to fill it with.
  return true;
}

namespace {
// Read, write, delete and relation; every flow control.
constexpr VyxPermissionType kAllRights = static_cast<VyxPermissionType>(23);
constexpr VyxFlowControlType kAllFlow = static_cast<VyxFlowControlType>(7);
}  // namespace

CFloatWndBase* NewArticleWnd(MManagerEx& man, long kind, long parentId, VyxPermissionType permission,
                             VyxFlowControlType flow) {
  // A parentId of 0 or less means no parent, so the list of parents stays empty rather than
  // holding an invalid ID.
  NewItem::CNewItemInit init = parentId > 0 ? NewItem::CNewItemInit(std::vector<long>{parentId}) : NewItem::CNewItemInit();
  init.Set(permission);
  init.Set(flow);
  return NewItemWndFromMainFrame(man, kind, init);
}

CFloatWndBase* NewArticleWndTitled(MManagerEx& man, const CString* text, const std::vector<long>& parents,
                                   VyxPermissionType permission, VyxFlowControlType flow) {
  NewItem::CNewItemInit init(parents);
  init.Set(permission);
  init.Set(flow);
  CFloatWndBase* wnd = NewItemWndFromMainFrame(man, 2, init);
  // The text goes into the body, not the title; a null pointer leaves the body empty.
  if (wnd && text) wnd->SetBodyText(*text);
  return wnd;
}

CFloatWndBase* NewEventWnd(MManagerEx& man, std::unique_ptr<MArticleEx> event, const std::vector<long>& participantRoles) {
  // When no window could be opened the cast yields null as well, and the event passed in is
  // deleted with its unique_ptr.
  auto* wnd = dynamic_cast<CFloatEventWnd*>(NewArticleWnd(man, 7, 0, kAllRights, kAllFlow));
  if (!wnd) return nullptr;
  // The article comes first, because SetArticle replaces the page's article and refills the
  // dialog; the participants are then set on the event that stays. Without an event the page keeps
  // its own new one.
  if (event) wnd->GetPage().SetArticle(std::move(event));
  if (!participantRoles.empty()) wnd->GetPage().SetParticipantRoles(participantRoles);
  return wnd;
}

CFloatWndBase* NewTaskWndLinked(MManagerEx& man, const std::vector<long>& articleIds) {
  // The task gets no parent; the given articles are offered to it as related ones only.
  CFloatWndBase* wnd = NewArticleWnd(man, 6, 0, kAllRights, kAllFlow);
  if (wnd) wnd->AddRelatedArticles(articleIds);
  return wnd;
}
