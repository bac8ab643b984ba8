/*
 * Implements the floating window in which one comment is written, read and saved. The window owns
 * the toolbar and a dialog pane with the subject, the HTML editor and the related articles; the
 * pane passes its controls' changes up, and the window keeps the modified flag and the title.
 * LoadArticle fills the controls from the lazily read article, and Save writes them back and tells
 * the other windows through a refresh hint. m_storedId is the shared key: 0 or less means a new
 * article, and it gets its value at the first save. Closing, printing and moving to a neighbour
 * all go through CloseQuery first.
 */
#include "client/CommentWnd.h"

#include <algorithm>
#include "client/ArticleCmd.h"
#include "client/ClientLog.h"
#include "client/ClientProgram.h"
#include "client/FloatPage.h"
#include "client/MainFrame.h"
#include "client/RelatedDropTarget.h"
#include "client/views/DiscussionPage.h"
#include "client/VoxWnd.h"

#include <cmath>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/bars/ReBarEx.h"
#include "kelmirshare/controls/TextConvert.h"
#include "kelmirshare/controls/html/HtmlEdit.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/QuandelClient.h"
#include "kelmirshare/services/ShareTool.h"
#include "kelmirshare/services/SharedStaff.h"
#include "platform/win/controls/BasicControls.h"

using namespace QelDataMan;

namespace {

constexpr long kDiscussionTopicProp = 56;
constexpr int kRecipientsEdit = 1124;

// Kind 5 shares the settings of kind 2, so both use the section FloatWnd\2.
CString SettingsSection(long kind) {
  CString section;
  section.Format(u"FloatWnd\\%d", static_cast<int>(kind == 5 ? 2 : kind));
  return section;
}

// The expiry periods of the menu, in the order the label is looked up.
struct Period {
  UINT command;
  long days;
};
constexpr Period kPeriods[] = {{34200, 0}, {34198, 7}, {34199, 30}, {34201, 91}, {34202, 365}};

// Takes the label from the expiry menu itself, so button and menu show the same words. The
// ampersand that marks the access key is removed; a missing menu or command gives an empty text.
CString MenuText(UINT command) {
  CString text;
  HMENU menu = ::LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(CFloatArticleWnd::kExpiryMenu));
  if (!menu) return text;
  char16_t buffer[128] = {};
  if (::GetMenuStringW(menu, command, buffer, 128, MF_BYCOMMAND) > 0) text = buffer;
  ::DestroyMenu(menu);
  text.Remove(u'&');
  return text;
}

}  // namespace

// ---------------------------------------------------------------- the pane

CFloatEditPane::CFloatEditPane(UINT dialogId)
    : IDD(dialogId), m_editor(std::make_unique<CHtmlEditDlgItem>()), m_relations(queryAllTypes),
      m_background(dialogId == CFloatArticleWnd::kDialog ? RGB(255, 255, 200) : RGB(255, 230, 255)) {}

CFloatEditPane::~CFloatEditPane() {
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

// The relations control is created before the anchors are set, because AnchorControls needs its
// window.
LRESULT CFloatEditPane::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  m_editor->Init(m_hWnd);
  m_editor->SetBackgroundColor(m_background);
  m_relations.CreateAt(m_hWnd, CFloatArticleWnd::kRelationsPlace, CFloatArticleWnd::kRelationsLabel);
  m_layout.Initialize(m_hWnd);
  AnchorControls();
  return TRUE;
}

void CFloatEditPane::AnchorControls() {
  m_layout.AnchorControl(CUILayout::TOP_LEFT, CUILayout::TOP_RIGHT, CFloatWndBase::kTitleEdit);
  // A message's recipients.
  if (GetDlgItem(kRecipientsEdit)) m_layout.AnchorControl(CUILayout::TOP_LEFT, CUILayout::TOP_RIGHT, kRecipientsEdit);
  m_layout.AnchorControl(CUILayout::TOP_LEFT, CUILayout::BOTTOM_RIGHT, m_editor->m_hWnd);
  m_layout.AnchorControl(CUILayout::BOTTOM_LEFT, CUILayout::BOTTOM_LEFT, CFloatArticleWnd::kRelationsLabel);
  if (m_relations.GetHwnd())
    m_layout.AnchorControl(CUILayout::BOTTOM_LEFT, CUILayout::BOTTOM_RIGHT, m_relations.GetHwnd());
  // A message's SMS sender keeps to the bottom left.
  for (int id : {1323, 1324, 34056})
    if (GetDlgItem(id)) m_layout.AnchorControl(CUILayout::BOTTOM_LEFT, CUILayout::BOTTOM_LEFT, id);
}

LRESULT CFloatEditPane::OnSize(UINT, WPARAM, LPARAM lParam, BOOL&) {
  m_layout.AdjustControls(LOWORD(lParam), HIWORD(lParam));
  m_relations.Repaint();
  return 0;
}

LRESULT CFloatEditPane::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  // The buttons' clicks and the subject's edits are the window's business.
  const UINT code = HIWORD(wParam);
  // Only messages from a control carry a window in lParam; menu and accelerator commands fall
  // through to the default handling.
  if (lParam && (code == BN_CLICKED || code == EN_CHANGE || code == EN_KILLFOCUS)) {
    // A control that follows its own changes (the recipients' completion) hears of
    // them first.
    if (code != BN_CLICKED) ::SendMessageW(reinterpret_cast<HWND>(lParam), OCM_COMMAND, wParam, lParam);
    ::SendMessageW(GetParent(), WM_COMMAND, wParam, lParam);
    return 0;
  }
  handled = FALSE;
  return 0;
}

// The editor's change notification becomes kMsgTextChanged for the parent, which ends in
// OnTextChanged.
LRESULT CFloatEditPane::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header && header->code == HTMLEDIT_NOTIFY_CHANGED) {
    ::SendMessageW(GetParent(), CFloatArticleWnd::kMsgTextChanged, 0, 0);
    return 0;
  }
  handled = FALSE;
  return 0;
}

// ---------------------------------------------------------------- the window

CFloatArticleWnd::CFloatArticleWnd(long kind, long articleId, MManagerEx* man, UINT dialogId)
    : CFloatWndBase(kind, articleId, man), m_pane(std::make_unique<CFloatEditPane>(dialogId)), m_storedId(articleId),
      m_askedKind(kind) {
  // A new article starts with the period last kept as default for its kind; LoadArticle replaces
  // it for a stored one.
  m_expiryDays = ReadAppLong(SettingsSection(kind), u"DefExpired", 0);
}

CFloatArticleWnd::~CFloatArticleWnd() {
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

// A new article can be edited without asking for rights; a stored one needs the write permission.
bool CFloatArticleWnd::ReadOnlyRule(MArticleEx& article) {
  return m_storedId > 0 && (article.GetUserPermission(0) & prmWrite) == 0;
}

long CFloatArticleWnd::NewArticleKinds() const { return m_kind == 3 ? queryVOX : queryComments; }

// Reads or creates the article on first use and keeps it in m_article; resetting that pointer is
// how other methods force a fresh read. Returns null without a manager, when the read fails, or
// after an error, which is shown to the user.
MArticleEx* CFloatArticleWnd::Article() {
  if (m_article || !m_man) return m_article.get();
  try {
    auto article = std::make_unique<MArticleEx>(m_man);
    if (m_storedId > 0) {
      if (!m_man->GetArticles(-1)->Read(m_storedId, *article)) return nullptr;
    } else {
      m_man->GetArticles(NewArticleKinds())->New(*article);
    }
    m_article = std::move(article);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  return m_article.get();
}

namespace {
// The height of the toolbar: that of its first button.
int ToolbarHeight(const WTL::CToolBarCtrl& toolbar) {
  RECT rc{};
  if (!toolbar.m_hWnd || !toolbar.GetItemRect(0, &rc)) return 0;
  return rc.bottom - rc.top;
}
}  // namespace

// Adds the toolbar and the window's frame to the size the pane had in its template. With a pane
// 400 wide, a window 300 wide and a client area of 284, the result is 400 + 16 = 416. Before the
// pane exists a fixed 440 by 360 is used.
SIZE CFloatArticleWnd::GetDefaultSize() const {
  if (!m_hWnd || m_paneSize.cx <= 0) return SIZE{440, 360};
  RECT outer{}, inner{};
  ::GetWindowRect(m_hWnd, &outer);
  ::GetClientRect(m_hWnd, &inner);
  return SIZE{m_paneSize.cx + (outer.right - outer.left) - inner.right,
              m_paneSize.cy + ToolbarHeight(m_toolbar) + (outer.bottom - outer.top) - inner.bottom};
}

CHtmlEditDlgItem* CFloatArticleWnd::GetEditor() const { return &m_pane->Editor(); }

HWND CFloatArticleWnd::GetSaveButton() const { return m_toolbar.m_hWnd; }

// The point is in the toolbar's client coordinates, not the screen's.
POINT CFloatArticleWnd::GetSaveButtonPoint() const {
  RECT rc{};
  if (m_toolbar.m_hWnd) m_toolbar.GetItemRect(m_toolbar.CommandToIndex(kSaveClose), &rc);
  return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

void CFloatArticleWnd::CreateContent() {
  ToolBarEx::LoadToolBar(m_toolbar, m_hWnd, kToolbar, false,
                         WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TBSTYLE_TOOLTIPS | TBSTYLE_FLAT |
                             TBSTYLE_LIST | CCS_NODIVIDER | CCS_NORESIZE | CCS_NOPARENTALIGN);
  if (m_toolbar.m_hWnd) {
    ::SetWindowLongPtrW(m_toolbar.m_hWnd, GWLP_ID, kToolbarId);
    // The drop-down style makes a click on the expiry button arrive as a notification in
    // OnToolbarDropDown.
    TBBUTTONINFOW info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_STYLE;
    info.fsStyle = static_cast<BYTE>(BTNS_DROPDOWN | BTNS_AUTOSIZE);
    m_toolbar.SetButtonInfo(kExpiry, &info);
  }
  if (!m_pane->Create(m_hWnd)) return;
  // The size is taken here, before Layout stretches the pane, because GetDefaultSize needs the
  // template's own measure.
  RECT pane{};
  ::GetWindowRect(m_pane->m_hWnd, &pane);
  m_paneSize = SIZE{pane.right - pane.left, pane.bottom - pane.top};
  m_title = m_pane->GetDlgItem(kTitleEdit);
  ::ShowWindow(m_pane->m_hWnd, SW_SHOW);
  m_drop = std::make_unique<CRelatedDropTarget>(
      m_pane->Relations(), true, [this] { return CanDropRelated(); },
      [this] {
        // The keyboard back to where the user writes.
        if (m_hWnd) ::SetFocus(m_hWnd);
      });
  // The editor gets the same target, but only once the window itself could be registered.
  if (m_drop->Register(m_hWnd)) m_pane->Editor().SetAlternativeDropTarget(m_drop->Get());
}

// A new article takes any related article, as nothing is stored yet; for a stored one the command
// decides, and an error counts as no.
bool CFloatArticleWnd::CanDropRelated() const {
  if (m_storedId <= 0) return true;
  try {
    return CArticleCmd(m_man, m_storedId).IsPossibleChgRel(false);
  } catch (const mySTL::Error&) {
    return false;
  }
}

// The toolbar takes the full width at the top and the pane the rest: a client height of 360 with a
// bar of 26 leaves 334. Without a toolbar the pane starts at 0.
void CFloatArticleWnd::Layout() {
  if (!m_hWnd || !m_pane->m_hWnd) return;
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  const int bar = ToolbarHeight(m_toolbar);
  if (m_toolbar.m_hWnd) ::MoveWindow(m_toolbar.m_hWnd, 0, 0, rc.right, bar, TRUE);
  ::MoveWindow(m_pane->m_hWnd, 0, bar, rc.right, rc.bottom - bar, TRUE);
}

void CFloatArticleWnd::SetButtonText(UINT id, const CString& text) {
  if (!m_toolbar.m_hWnd || m_toolbar.CommandToIndex(id) < 0) return;
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_TEXT;
  // The structure wants a writable pointer, but setting a button's text only reads it.
  info.pszText = const_cast<LPWSTR>(text.GetString());
  m_toolbar.SetButtonInfo(static_cast<int>(id), &info);
}

// Derives the state of the buttons from m_storedId, m_readOnly and m_deleteRight, so those must be
// set before the call. It may run again and again: once the send button is deleted its index is
// negative and nothing more is removed.
void CFloatArticleWnd::UpdateToolbar() {
  // The comment window sends nothing; answering and forwarding are the message's.
  if (m_toolbar.m_hWnd && m_kind != 3) {
    const int send = m_toolbar.CommandToIndex(kSendCommand);
    if (send >= 0) m_toolbar.DeleteButton(send);
  }
  const bool stored = m_storedId > 0;
  SetCommandState(kReplyAll, false, false);
  SetCommandState(kForward, false, false);
  for (UINT id : {static_cast<UINT>(kSaveClose), static_cast<UINT>(kBold), static_cast<UINT>(kItalic),
                  static_cast<UINT>(kUnderline)})
    SetCommandState(id, true, !m_readOnly);
  SetCommandState(kNewComment, true, stored);
  SetCommandState(kPrint, stored, true);
  // The expiry can be changed only with the delete right, the same condition under which Save
  // writes it.
  SetCommandState(kExpiry, true, m_deleteRight);
  UpdateNavigation();
}

UINT CFloatArticleWnd::GetDropDownMenu(UINT button) const { return button == kExpiry ? kExpiryMenu : 0; }

// Shows the menu under the button and returns the choice instead of sending it. The command is
// then posted, so it runs in OnCommand after the menu has been destroyed and the notification is
// over.
void CFloatArticleWnd::TrackButtonMenu(UINT button, UINT menuId) {
  HMENU menu = ::LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(menuId));
  HMENU popup = menu ? ::GetSubMenu(menu, 0) : nullptr;
  RECT rc{};
  if (m_toolbar.m_hWnd) {
    m_toolbar.GetItemRect(m_toolbar.CommandToIndex(button), &rc);
    ::MapWindowPoints(m_toolbar.m_hWnd, nullptr, reinterpret_cast<POINT*>(&rc), 2);
  }
  const UINT chosen =
      popup ? ::TrackPopupMenu(popup, TPM_RETURNCMD | TPM_VERTICAL, rc.left, rc.bottom, 0, m_hWnd, nullptr) : 0;
  if (menu) ::DestroyMenu(menu);
  if (chosen) PostMessage(WM_COMMAND, chosen, 0);
}

LRESULT CFloatArticleWnd::OnToolbarDropDown(int, LPNMHDR hdr, BOOL& handled) {
  const auto* nm = reinterpret_cast<const NMTOOLBARW*>(hdr);
  const UINT menu = GetDropDownMenu(static_cast<UINT>(nm->iItem));
  if (!menu || !IsCommandEnabled(static_cast<UINT>(nm->iItem))) {
    // A disabled button that has a menu is swallowed here; a button without one is left to other
    // handlers.
    handled = menu != 0;
    return TBDDRET_DEFAULT;
  }
  TrackButtonMenu(static_cast<UINT>(nm->iItem), menu);
  return TBDDRET_DEFAULT;
}

LRESULT CFloatArticleWnd::OnToolTipText(int, LPNMHDR hdr, BOOL&) {
  return ToolBarEx::OnDefToolTipTextW(static_cast<UINT>(hdr->idFrom), hdr);
}

void CFloatArticleWnd::LoadArticle() {
  MArticleEx* article = Article();
  // Starting from the strictest state means that a failed read of the article or its rights leaves
  // the window read-only.
  m_readOnly = true;
  m_deleteRight = false;
  if (article) {
    try {
      const long rights = m_storedId > 0 ? static_cast<long>(article->GetUserPermission(0)) : static_cast<long>(prmAll);
      m_deleteRight = (rights & prmDelete) != 0;
      m_readOnly = ReadOnlyRule(*article);
    } catch (const mySTL::Error&) {
      LogCaughtError("article window: reading the user's rights");
    }
    // Setting the subject raises EN_CHANGE at once; the flag keeps OnCommand from taking it for
    // the user's typing.
    m_settingTitle = true;
    SetTitleText(article->GetTitleUser());
    m_settingTitle = false;
    m_pane->Editor().ShowText(article->GetText(), CHtmlEdit::showStream);
    const CString title = CStringTrim(article->GetTitleUser());
    // The subject goes on following the text if it is empty or equals what the text would give;
    // otherwise it is the user's own.
    m_followText = title.IsEmpty() ||
                   title == KelmirSharedStaff::GetCommentTitle(article->GetTextTransformed(tetPlainText).GetString());
    if (m_storedId > 0) {
      const double expiry = article->GetExpiry();
      // Save stores the start of the day, so the rest of today is made up for by adding one before
      // truncating. Seven days chosen at 100.6 are stored as floor(107.6) = 107, and read back
      // then as 107 - 100.6 + 1 = 7.4, which gives 7.
      m_expiryDays = expiry < 1e-8 ? 0 : static_cast<long>(expiry - static_cast<double>(CDateTime()) + 1.00000001);
    }
    m_pane->Relations().SetArticle(m_man, m_storedId, true);
  }
  m_pane->Editor().SetReadOnly(m_readOnly);
  if (m_title) ::SendMessageW(m_title, EM_SETREADONLY, m_readOnly, 0);
  UpdateToolbar();
  ShowExpiry();
  // Cleared only after the controls are filled, so that loading does not count as a change;
  // Retitle follows because the title shows the flag.
  m_modified = false;
  Retitle();
}

// The state is remembered even if the toolbar has no such button, since OnCommand asks
// IsCommandEnabled and not the toolbar. A hidden command is never enabled.
void CFloatArticleWnd::SetCommandState(UINT id, bool shown, bool enabled) {
  m_commands[id] = {shown, shown && enabled};
  if (m_toolbar.m_hWnd && m_toolbar.CommandToIndex(id) >= 0) {
    m_toolbar.HideButton(static_cast<int>(id), !shown);
    m_toolbar.EnableButton(static_cast<int>(id), shown && enabled);
  }
}

// A command whose state was never set counts as hidden and disabled.
bool CFloatArticleWnd::IsCommandShown(UINT id) const {
  auto it = m_commands.find(id);
  return it != m_commands.end() && it->second.first;
}

bool CFloatArticleWnd::IsCommandEnabled(UINT id) const {
  auto it = m_commands.find(id);
  return it != m_commands.end() && it->second.second;
}

namespace {
// The discussion page the main view shows, or null.
CDiscussionsListWnd* ShownDiscussion() {
  CMainFrame* frame = Kelmir::GetMainFrame();
  IViewContainerItem* page = frame ? frame->GetMainView().GetCurrentViewPage() : nullptr;
  if (!page || page->GetViewID() != CFloatArticleWnd::kDiscussionView) return nullptr;
  return dynamic_cast<CDiscussionsListWnd*>(page);
}
}  // namespace

// Previous and next show for a stored article but work only while the main view shows a
// discussion, so OnRefreshHint calls this again when the page changes.
void CFloatArticleWnd::UpdateNavigation() {
  SetCommandState(kChildMessage, false, false);
  SetCommandState(kParentMessage, false, false);
  const bool stored = m_storedId > 0;
  const bool discussion = stored && ShownDiscussion() != nullptr;
  SetCommandState(kPrevious, stored, discussion);
  SetCommandState(kNext, stored, discussion);
}

// Returns 0 if there is no discussion, the article is new, or the list gives back the same
// article; the caller then stays where it is.
long CFloatArticleWnd::NeighbourInDiscussion(bool next) const {
  CDiscussionsListWnd* list = ShownDiscussion();
  if (!list || m_storedId <= 0) return 0;
  const long id = next ? list->SelectNext(m_storedId) : list->SelectPrev(m_storedId);
  return id > 0 && id != m_storedId ? id : 0;
}

bool CFloatArticleWnd::ShowArticle(long articleId) {
  if (articleId <= 0) return false;
  // Typed changes are not dropped without asking.
  if (!CloseQuery()) return false;
  m_storedId = articleId;
  m_articleId = articleId;
  // The kept article must go, or Article() would hand LoadArticle the previous one.
  m_article.reset();
  // LoadArticle sets the relations too, but only if the article could be read.
  m_pane->Relations().SetArticle(m_man, articleId, true);
  LoadArticle();
  try {
    CArticleCmd(m_man, articleId).MarkRead(true, m_hWnd);
  } catch (const mySTL::Error&) {
    // The read mark waits for the next opening.
    LogCaughtError("article window: marking the article read");
  }
  return true;
}

CString CFloatArticleWnd::GetTitle() const {
  const CStringResArray titles(kTitles, true);
  const bool message = m_kind == 3;
  // The texts come in pairs, new then stored, with the message's pair after the comment's: a
  // stored comment takes entry 1, a new message entry 2.
  CString title = titles[(message ? 2 : 0) + (m_storedId > 0 ? 1 : 0)];
  const CString subject = CStringTrim(GetTitleText());
  if (!subject.IsEmpty()) title += u" - " + subject;
  try {
    CString parents;
    // Only a new item names its parents in the title.
    if (m_storedId <= 0 && m_man && m_newItem.IsParent())
      parents = const_cast<NewItem::CNewItemInit&>(m_newItem).GetParentTitle(*m_man);
    if (!parents.IsEmpty()) title += u" - " + parents;
  } catch (const mySTL::Error&) {
    LogCaughtError("article window: reading the parent's title");
  }
  if (m_readOnly && m_storedId > 0) title += u" (" + CStringResource(kReadOnlyText) + u")";
  if (m_modified) title += u" *";
  return title;
}

void CFloatArticleWnd::SetNewItemInit(const NewItem::CNewItemInit& init) {
  CFloatWndBase::SetNewItemInit(init);
  // The title may name the parent given here, so it is built again.
  if (m_hWnd) Retitle();
}

void CFloatArticleWnd::AddRelatedArticles(const std::vector<long>& ids) { m_pane->Relations().AddArticles(ids); }

// Marks the change and, while the subject still follows the text, derives it anew under
// m_settingTitle, so that the resulting EN_CHANGE does not end the following.
LRESULT CFloatArticleWnd::OnTextChanged(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_readOnly) return 0;
  m_modified = true;
  if (m_followText) {
    m_settingTitle = true;
    CString plain = m_pane->Editor().GetPlainText();
    SetTitleText(KelmirSharedStaff::GetCommentTitle(plain.GetString()));
    m_settingTitle = false;
  }
  Retitle();
  return 0;
}

// Takes both the edits' notifications and the commands of toolbar, menu and keys. Edits are
// settled first, then the expiry periods, then the single commands; the rest is passed on as not
// handled.
LRESULT CFloatArticleWnd::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  const UINT id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (id == kTitleEdit && code == EN_CHANGE) {
    if (m_settingTitle || m_readOnly) return 0;
    m_modified = true;
    // A subject typed by the user stops following the text, unless it is what the
    // text gives.
    if (m_followText) {
      const CString derived = KelmirSharedStaff::GetCommentTitle(m_pane->Editor().GetPlainText().GetString());
      m_followText = CStringTrim(GetTitleText()) == derived;
    }
    Retitle();
    return 0;
  }
  // Any other edit in the pane only marks the window as changed.
  if (code == EN_CHANGE) {
    if (!m_readOnly && !m_settingTitle) {
      m_modified = true;
      Retitle();
    }
    return 0;
  }
  // BN_CLICKED is 0, the code a menu command carries as well, so clicks and menu choices go on
  // from here.
  if (code != BN_CLICKED && code != 0) {
    handled = FALSE;
    return 0;
  }
  for (const Period& p : kPeriods)
    if (id == p.command) {
      SetExpiryDays(p.days);
      return 0;
    }
  switch (id) {
    case kPrevious:
    case kNext:
      if (IsCommandEnabled(id))
        if (const long neighbour = NeighbourInDiscussion(id == kNext)) ShowArticle(neighbour);
      return 0;
    case kSaveClose:
      // The close is posted with 1, which QueryClose takes as "save without asking"; as Save has
      // just cleared m_modified, nothing is stored twice.
      if (!m_readOnly && Validate(id) && Save(id)) PostMessage(WM_CLOSE, 1, 0);
      return 0;
    case kBold:
    case kItalic:
    case kUnderline:
      if (!m_readOnly) {
        CHtmlEditDlgItem& editor = m_pane->Editor();
        if (id == kBold) editor.MakeBold();
        if (id == kItalic) editor.MakeItalic();
        if (id == kUnderline) editor.MakeUnderline();
      }
      return 0;
    case kNewComment:
      if (m_storedId > 0 && m_man) {
        const std::vector<long> parents{m_storedId};
        NewArticleWndTitled(*m_man, nullptr, parents, static_cast<VyxPermissionType>(17), fcnReceipt);
      }
      return 0;
    case kPrint:
      // The report is made from the stored article, so changes are settled first; after a No it
      // prints what was stored before.
      if (m_storedId > 0 && CloseQuery()) {
        Retitle();
        CFloatPage::PrintReport(*m_man, m_storedId, CString(u"comment"));
      }
      return 0;
    case kExpiry:
      if (IsCommandEnabled(kExpiry)) TrackButtonMenu(kExpiry, kExpiryMenu);
      return 0;
    case kExpiryDefault:
      // The constructor reads this value for the next new article of the same kind.
      WriteAppLong(SettingsSection(m_kind), u"DefExpired", m_expiryDays);
      ShowInfo(m_hWnd, kInfoDefaultKept);
      return 0;
    default:
      handled = FALSE;
      return 0;
  }
}

// Changes only the value and its label; the article gets it in Save.
void CFloatArticleWnd::SetExpiryDays(long days) {
  m_expiryDays = days;
  ShowExpiry();
}

// A period from the menu gets the menu's wording, any other number the general text: 7 finds
// command 34198, while 12 is formatted as a count of days.
CString CFloatArticleWnd::ExpiryLabel(long days) {
  for (const Period& p : kPeriods)
    if (p.days == days) return MenuText(p.command);
  CString label;
  label.Format(CStringResArray(kDaysText, true)[4].GetString(), static_cast<int>(days));
  return label;
}

void CFloatArticleWnd::ShowExpiry() {
  SetButtonText(kExpiry, CStringResArray(kExpiry, true)[1] + u": " + ExpiryLabel(m_expiryDays));
}

CString CFloatArticleWnd::GetExpiryText() const {
  if (!m_toolbar.m_hWnd) return CString();
  char16_t buffer[128] = {};
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_TEXT;
  info.pszText = buffer;
  info.cchText = 128;
  m_toolbar.GetButtonInfo(kExpiry, &info);
  return CString(buffer);
}

LRESULT CFloatArticleWnd::OnDestroyArticle(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The drop target is revoked while the window still exists; the message is then passed on for
  // the normal cleanup.
  if (m_drop) m_drop->Revoke();
  handled = FALSE;
  return 0;
}

LRESULT CFloatArticleWnd::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&) {
  FocusEditor();
  return 0;
}

void CFloatArticleWnd::FocusEditor() {
  // A closing window must not pull the keyboard back to itself.
  if (m_closing || !m_pane->m_hWnd) return;
  CHtmlEditDlgItem& editor = m_pane->Editor();
  if (editor.GetInnerWindow()) {
    editor.SetFocus();
    return;
  }
  // The text is not there yet: the keyboard goes into it once it has loaded.
  editor.ModifyType(CHtmlEdit::typeFocusAfterLoad, 0);
  ::SetFocus(editor.m_hWnd);
}

bool CFloatArticleWnd::Validate(UINT) {
  if (CStringTrim(GetTitleText()).IsEmpty()) {
    ShowInfo(m_hWnd, kInfoEmptyTitle);
    return false;
  }
  // The plain text is tested, so a text of markup and blanks alone counts as empty.
  if (CStringTrim(m_pane->Editor().GetPlainText()).IsEmpty()) {
    ShowInfo(m_hWnd, kInfoEmptyText);
    return false;
  }
  return true;
}

// Stores subject and text, then the relations, the expiry and the index request, and last tells
// the other windows. False means that the window must stay open: either nothing could be stored or
// an error was shown, and m_modified is still set.
bool CFloatArticleWnd::Save(UINT) {
  MArticleEx* article = Article();
  if (!article) return false;
  try {
    // Both flags are taken before Update2, which gives a new article its id and would make it look
    // like an old one.
    const bool isNew = article->GetID() <= 0;
    const bool paneHadArticle = m_storedId > 0;
    CString title = CStringTrim(GetTitleText());
    // An unchanged article skips this block, but its expiry is still written below.
    if (isNew || m_pane->Editor().IsChanged() || title != article->GetTitleUser()) {
      const CString html = m_pane->Editor().GetText(true);
      // Validate refuses an empty subject already; this serves a save that did not pass through
      // it.
      if (title.IsEmpty()) {
        CHTMLToText plain(html.GetString(), false);
        title = KelmirSharedStaff::GetCommentTitle(static_cast<const char16_t*>(plain));
      }
      if (title.IsEmpty()) return false;
      article->SetTitleUser(title);
      article->SetTextUser(html);
      if (isNew && m_askedKind == 5) article->PutValue(kDiscussionTopicProp, 1L);
      article->Update2(isNew && m_newItem.IsSetCopyPerm() ? autNoAutoSharing : autDefault);
      if (isNew) {
        // The initial settings are applied after Update2, when the article exists, and its id then
        // makes the window one of a stored article.
        m_newItem.InitItem(*article);
        m_storedId = article->GetID();
        ShareTool::SetRecentlyUsed(*article, false);
      }
    }
    // Relations listed before the first save had no article to belong to, so they are attached
    // now. The article itself and those that cannot be read are left out.
    if (!paneHadArticle && m_storedId > 0) {
      const std::vector<long> listed = m_pane->Relations().GetArticles();
      CQueryPtr relations = article->GetRelations(queryAll);
      const MArticleCol col(m_man, relations.get());
      for (long related : listed) {
        MArticleEx other;
        if (related != m_storedId && m_man->GetArticles(-1)->Read(related, other))
          col.Add(other, MArticleCol::addRelationOnly);
      }
      if (article->GetType() == artComment) {
        CComment(article).MarkDiscTopic();
        try {
          // The article is stored by now, so a failing service is only logged and does not make
          // the save fail.
          Quandel::AGMarkDiscTopic(article->MArticleBinderData::GetTheme());
        } catch (const mySTL::Error&) {
          LogCaughtError("article window: asking to mark the discussions");
        }
      }
    }
    if (m_deleteRight) {
      // Less than one day means no expiry; otherwise it falls on the start of the day that many
      // days ahead, the value LoadArticle counts back from.
      article->SetExpiry(m_expiryDays < 1 ? 0.0 : std::floor(static_cast<double>(CDateTime()) + m_expiryDays));
      article->Update();
    }
    try {
      Quandel::AGRebuildZD(article->MArticleBinderData::GetTheme(), m_storedId);
    } catch (const mySTL::Error&) {
      LogCaughtError("article window: asking to index the saved article");
    }
    m_modified = false;
    // The hint carries this window as its source, so OnRefreshHint does not reload the article it
    // has just saved.
    SendRefreshHint(paneHadArticle ? MRefreshHint::Changed : MRefreshHint::Created, m_storedId, entArticle, m_hWnd);
    Retitle();
    return true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

// True means that nothing unsaved stands in the way, also when there was nothing to save. Command
// 0 marks a save that no button asked for.
bool CFloatArticleWnd::SaveModified() {
  if (!IsModified() || m_readOnly) return true;
  return Validate(0) && Save(0);
}

// Yes goes on only if the save succeeds, No goes on without saving, and Cancel stops the caller's
// action.
bool CFloatArticleWnd::CloseQuery() {
  if (m_readOnly || !IsModified()) return true;
  switch (ShowQuestionBtnType(m_hWnd, MB_YESNOCANCEL | MB_ICONQUESTION, kQuestionSave)) {
    case IDYES:
      return SaveModified();
    case IDNO:
      return true;
    default:
      return false;
  }
}

bool CFloatArticleWnd::QueryClose(WPARAM wParam) {
  if (wParam == 1) return SaveModified();
  return CloseQuery();
}

void CFloatArticleWnd::OnRefreshHint(const MRefreshHint& hint) {
  if (hint.action == MRefreshHint::PageChanged) UpdateNavigation();
  // An update of the shown comment made elsewhere is shown. Unsaved changes stay:
  // the article is read again beneath them (a later save keeps what the other
  // window stored), and the user is asked what to do with them.
  if (hint.action == MRefreshHint::Changed && hint.sourceWnd != m_hWnd && m_storedId > 0 &&
      std::find(hint.ids.begin(), hint.ids.end(), static_cast<LONG>(m_storedId)) != hint.ids.end()) {
    // Without this Article() would keep returning the state from before the other window's change.
    m_article.reset();
    if (IsModified() && !m_readOnly) {
      Article();
      // Several hints may arrive before the user answers, and the flag keeps them to one question.
      // It is posted so that no message box holds up the sender of the hint.
      if (!m_askingChangedElsewhere) {
        m_askingChangedElsewhere = true;
        PostMessage(kMsgChangedElsewhere);
      }
    } else {
      LoadArticle();
    }
  }
  m_pane->Relations().Refresh();
}

LRESULT CFloatArticleWnd::OnChangedElsewhere(UINT, WPARAM, LPARAM, BOOL&) {
  // Cleared before the box opens, so a change that arrives meanwhile can ask again.
  m_askingChangedElsewhere = false;
  // The changes may have been saved between the posting and now, which leaves nothing to ask.
  if (!IsModified() || m_readOnly) return 0;
  switch (ShowQuestionBtnType(m_hWnd, MB_YESNOCANCEL | MB_ICONQUESTION, kQuestionSave)) {
    case IDYES:
      SaveModified();
      break;
    case IDNO:
      // No drops the typed changes and shows the stored article; Cancel keeps them in the window
      // for a later decision.
      m_article.reset();
      LoadArticle();
      break;
    default:
      break;
  }
  return 0;
}

// Offers a key in a fixed order: the window's own Ctrl+S and Ctrl+P, the base class, the editor if
// it has the focus, and last the dialog's navigation. IsDialogMessage comes last because it would
// take keys such as Tab from the editor.
bool CFloatArticleWnd::PreTranslateMessage(MSG* msg) {
  if (!IsOwnMessage(msg)) return false;
  if (msg->message == WM_KEYDOWN && KeyState::IsCntrOnly() && (msg->wParam == 'S' || msg->wParam == 'P')) {
    const UINT command = msg->wParam == 'S' ? static_cast<UINT>(kSaveClose) : static_cast<UINT>(kPrint);
    // Ctrl+P on an unsaved article is swallowed, so it does not reach the editor.
    if (command == kPrint && m_storedId <= 0) return true;
    PostMessage(WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0);
    return true;
  }
  if (CFloatWndBase::PreTranslateMessage(msg)) return true;
  HWND focus = ::GetFocus();
  CHtmlEditDlgItem& editor = m_pane->Editor();
  if (editor.m_hWnd && focus && (focus == editor.m_hWnd || ::IsChild(editor.m_hWnd, focus))) {
    const BOOL r = editor.PreTranslateMessageImpl(msg, nullptr);
    if (r) return true;
  }
  return m_pane->m_hWnd && ::IsDialogMessageW(m_pane->m_hWnd, msg);
}

// Kinds 2 and 5 share the comment window and kind 3 gets its own class; other kinds give null,
// which the caller has to expect.
std::unique_ptr<CFloatWndBase> MakeCommentWnd(long kind, long articleId, MManagerEx* man) {
  if (kind == 2 || kind == 5) return std::make_unique<CFloatArticleWnd>(kind, articleId, man);
  if (kind == 3) return std::make_unique<CVoxWnd>(articleId, man);
  return nullptr;
}
