/*
 * Runs the toolbar of shortcut buttons for articles and views that is stored with the theme. The
 * toolbar holds the order and the texts, while m_records maps a button's command id to its article
 * id or view command, its kind and its tip; both have to change together. Create comes first, then
 * Load fills the bar from the current theme. Adding, removing and dropping change only the toolbar
 * and the records, and Save writes the result back. Clicks, menus, drags and tips arrive as window
 * messages and find their button through the command id.
 */
#include "client/ShortcutBar.h"

#include <algorithm>
#include <cstdio>

#include "client/ArticleCmd.h"
#include "client/ArticleCommands.h"
#include "client/ClientLog.h"
#include "client/ClientProgram.h"
#include "client/MainFrame.h"
#include "client/ShareCmd.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/graphics/ArticleIcon.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/controls/transfer/DragIds.h"
#include "kelmirshare/controls/transfer/OleDropTarget.h"
#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/ArticlesToolTip.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "platform/win/Menu.h"
#include "platform/win/controls/CommCtrl.h"

using namespace QelDataMan;

namespace {
constexpr long kShortcutSetting = 16;
constexpr int kSearchImage = 25;  // the find results' picture of the list images
}  // namespace

// Articles and views dragged onto the bar: one target of each format, both showing the
// bar's insert mark while they are over it.
struct CShortcutBar::Drops {
  // The kind is a template argument, so one class serves both formats and DropBlock learns which
  // sort of ids it gets. The bar owns these objects through m_drops, so the reference stays valid
  // as long as they live.
  template <class Target, int kind>
  struct OntoBar : Target {
    explicit OntoBar(CShortcutBar& b) : bar(b) {}
    DWORD DragOver(DWORD, POINTL& point) override { return bar.DragOverAt(point); }
    void DragLeave() override { bar.ShowInsertMark(nullptr); }
    bool OnDropItems(DWORD, POINTL& point, VyxClipboard::CItems& items) override { return bar.DropBlock(kind, point, items); }
    CShortcutBar& bar;
  };
  explicit Drops(CShortcutBar& bar) : articles(bar), views(bar) {}
  OntoBar<COleDropTrgtKelmirArts, kindArticle> articles;
  OntoBar<COleDropTrgtKelmirViews, kindView> views;
};

CShortcutBar::CShortcutBar() = default;

CShortcutBar::~CShortcutBar() {
  // The destructor's body runs before the members are destroyed, so the target is unregistered
  // while the two drop objects it points to still exist.
  if (m_target) {
    m_target->UnRegister();
    m_target->Release();
  }
}

// A title of exactly kMaxText characters stays whole; a longer one keeps its first kCutText
// characters and gets three dots. The tip is stored separately and is not cut here.
CString CShortcutBar::ButtonText(const CString& title) {
  return title.GetLength() > kMaxText ? title.Left(kCutText) + u"..." : title;
}

HWND CShortcutBar::Create(HWND rebar, HWND frame, MManagerEx* man) {
  m_frame = frame;
  m_man = man;
  // The rebar, when there is one, is the parent window, but TB_SETPARENT below sends the toolbar's
  // notifications to the frame. The structure size has to be sent before the first button is
  // added.
  m_toolbar = ::CreateWindowExW(0, TOOLBARCLASSNAMEW, u"",
                                WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | CCS_NODIVIDER | CCS_NORESIZE |
                                    CCS_NOPARENTALIGN | TBSTYLE_FLAT | TBSTYLE_LIST | TBSTYLE_TOOLTIPS,
                                0, 0, 0, 0, rebar ? rebar : frame, reinterpret_cast<HMENU>(static_cast<intptr_t>(kCtrlId)),
                                nullptr, nullptr);
  if (!m_toolbar) return nullptr;
  ::SendMessageW(m_toolbar, TB_SETPARENT, reinterpret_cast<WPARAM>(frame), 0);
  ::SendMessageW(m_toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  ::SendMessageW(m_toolbar, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_MIXEDBUTTONS | TBSTYLE_EX_DRAWDDARROWS);
  ::SendMessageW(m_toolbar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(KelmirGUIPrimitives::GetImlListView().GetHandle()));
  // The resource text may have two parts with a line feed between them, and the button shows the
  // second. With the line feed at index 4 the text from index 5 on is taken; without one the whole
  // text is used.
  const CString find = [] {
    const CString text = CStringResource(kFind);
    const int lf = text.Find(u'\n');
    return lf >= 0 ? text.Mid(lf + 1) : text;
  }();
  // With the mixed-buttons style only buttons marked BTNS_SHOWTEXT show a text beside the picture,
  // so the search button shows its picture alone. These buttons get no record, which is how the
  // rest of the code tells them from the user's.
  TBBUTTON fixed[kFixedButtons] = {};
  fixed[0] = TBBUTTON{I_IMAGENONE, static_cast<int>(kSearchBoxPlace), TBSTATE_ENABLED, BTNS_AUTOSIZE, {}, 0, 0};
  fixed[1] = TBBUTTON{kSearchImage, static_cast<int>(kSearch), TBSTATE_ENABLED, BTNS_AUTOSIZE | BTNS_DROPDOWN, {}, 0, 0};
  fixed[2] = TBBUTTON{kSearchImage, static_cast<int>(kFind), TBSTATE_ENABLED, BTNS_AUTOSIZE | BTNS_SHOWTEXT, {}, 0,
                      reinterpret_cast<INT_PTR>(find.GetString())};
  fixed[3] = TBBUTTON{0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0};
  ::SendMessageW(m_toolbar, TB_ADDBUTTONSW, kFixedButtons, reinterpret_cast<LPARAM>(fixed));
  // The drop objects must exist before the target is given their addresses. The reference held in
  // m_target is released in the destructor.
  m_drops = std::make_unique<Drops>(*this);
  m_target = new OleDropTarget::COleDropTarget();
  m_target->Add(&m_drops->articles);
  m_target->Add(&m_drops->views);
  m_target->Register(m_toolbar);
  return m_toolbar;
}

int CShortcutBar::Count() const { return m_toolbar ? static_cast<int>(::SendMessageW(m_toolbar, TB_BUTTONCOUNT, 0, 0)) : 0; }

// Gives 0 when there is no button at the index. Insert refuses command 0, so no record has that
// key and a lookup with the result simply finds nothing.
UINT CShortcutBar::CommandAt(int index) const {
  TBBUTTON button{};
  if (!::SendMessageW(m_toolbar, TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button))) return 0;
  return static_cast<UINT>(button.idCommand);
}

UINT CShortcutBar::NextCommand() {
  // The ids keep changing while the frame lives; one still in use is passed over.
  for (UINT tries = 0; tries < kButtonIds; ++tries) {
    // The remainder brings the counter back to the first id once kButtonIds ids have been handed
    // out. When every id tried is in use the result is 0, and Insert then adds nothing.
    const UINT command = kFirstButtonId + (m_next++ % kButtonIds);
    if (!m_records.count(command)) return command;
  }
  return 0;
}

// Positions count the fixed buttons too; a negative one or one past the end appends. The result is
// the place after the new button, so inserting at 6 returns 7 and a caller can add several in a
// row, or -1 when nothing was inserted.
int CShortcutBar::Insert(int position, int kind, long id, int image, const CString& title, const CString& tip) {
  const UINT command = NextCommand();
  if (!command) return -1;
  const int count = Count();
  if (position < 0 || position > count) position = count;
  const CString text = ButtonText(title);
  TBBUTTON button{image, static_cast<int>(command), TBSTATE_ENABLED, BTNS_AUTOSIZE | BTNS_SHOWTEXT, {}, 0,
                  reinterpret_cast<INT_PTR>(text.GetString())};
  if (!::SendMessageW(m_toolbar, TB_INSERTBUTTONW, static_cast<WPARAM>(position), reinterpret_cast<LPARAM>(&button)))
    return -1;
  // Recorded only after the toolbar took the button, so a refused insert leaves no record without
  // a button.
  m_records[command] = Record{id, tip, kind};
  return position + 1;
}

// An article that cannot be read or has no positive id gives -1 instead of an error, so Load
// passes over it and goes on with the next pair.
int CShortcutBar::AddArticleButton(long articleId, int position) {
  if (!m_man || !m_toolbar) return -1;
  try {
    CArticleCmd cmd(m_man, articleId);
    MArticleEx& article = cmd.Article();
    if (article.GetID() <= 0) return -1;
    return Insert(position, kindArticle, articleId, CArticleIcon::GetImage(article, false), article.GetTitleUser(),
                  ArticlesToolTip::GetGeneralTip(article, 0));
  } catch (const mySTL::Error&) {
    return -1;
  }
}

// The command is looked up among the special views first and then among the item type views; one
// found in neither gets no button. The record keeps the view command as its id, and OnButton later
// posts exactly that to the frame.
int CShortcutBar::AddViewButton(long viewCommand, int position) {
  if (!m_toolbar) return -1;
  if (const long special = SpecialViewsData::GetSpecialViewsIdxByCommand(viewCommand); special >= 0)
    return Insert(position, kindView, viewCommand, static_cast<int>(SpecialViewsData::GetSpecialViewsIco(special)),
                  SpecialViewsData::GetSpecialViewsCaption(special), SpecialViewsData::GetSpecialViewsCaption(special));
  if (const long type = SpecialViewsData::GetItemTypeViewsIdxByCommand(viewCommand); type >= 0)
    return Insert(position, kindView, viewCommand, static_cast<int>(SpecialViewsData::GetItemTypeViewsIco(type)),
                  SpecialViewsData::GetItemTypeViewsCaption(type), SpecialViewsData::GetItemTypeViewsCaption(type));
  return -1;
}

// Removes the first match only and returns at once, so the count taken at the start is not used
// after a deletion. With kindAny an article and a view with the same number both match, and the
// one further left goes.
void CShortcutBar::RemoveButton(long id, int kind) {
  for (int i = kFixedButtons, n = Count(); i < n; ++i) {
    const UINT command = CommandAt(i);
    auto record = m_records.find(command);
    if (record == m_records.end() || record->second.id != id || (kind != kindAny && record->second.kind != kind)) continue;
    ::SendMessageW(m_toolbar, TB_DELETEBUTTON, static_cast<WPARAM>(i), 0);
    m_records.erase(record);
    return;
  }
}

void CShortcutBar::RemoveAll(int kind) {
  // Runs from the end because deleting a button moves the later ones down by one; going forward
  // would skip the button after each deleted one.
  for (int i = Count() - 1; i >= kFixedButtons; --i) {
    auto record = m_records.find(CommandAt(i));
    if (record == m_records.end() || (kind != kindAny && record->second.kind != kind)) continue;
    ::SendMessageW(m_toolbar, TB_DELETEBUTTON, static_cast<WPARAM>(i), 0);
    m_records.erase(record);
  }
}

// Walks the toolbar rather than the records, so the pairs come in the order shown on the bar, and
// that is the order Save stores.
std::vector<std::pair<int, long>> CShortcutBar::GetButtons() const {
  std::vector<std::pair<int, long>> out;
  for (int i = kFixedButtons, n = Count(); i < n; ++i)
    if (auto record = m_records.find(CommandAt(i)); record != m_records.end())
      out.emplace_back(record->second.kind, record->second.id);
  return out;
}

// The index counts the user's buttons from 0. The text is the one on the button, so a long title
// comes back shortened.
CString CShortcutBar::GetButtonText(int index) const {
  char16_t text[128] = {};
  ::SendMessageW(m_toolbar, TB_GETBUTTONTEXTW, CommandAt(index + kFixedButtons), reinterpret_cast<LPARAM>(text));
  return CString(text);
}

void CShortcutBar::Load() {
  // The old buttons go before anything is read, so without a theme, or after an error, the bar
  // holds no user buttons rather than those of another theme.
  RemoveAll(kindAny);
  if (!m_man) return;
  CString stored;
  try {
    MThemeExPtr theme = m_man->GetCurrentTheme();
    if (!theme.get()) return;
    stored = theme->GetSetting(kShortcutSetting);
  } catch (const mySTL::Error&) {
    return;
  }
  std::vector<CString> pairs;
  // The stored text is a run of pairs such as {1,57}{1,60}. Splitting at the closing brace leaves
  // {1,57 and {1,60, which is why the pattern below has no closing brace. A piece that does not
  // give two numbers, or has another kind, is skipped.
  CComaSepStr::ComaSepToVStrings(stored, pairs, u"}");
  for (const CString& pair : pairs) {
    int kind = -1;
    long id = 0;
    const std::string text = pair.ToUtf8();
    if (std::sscanf(text.c_str(), " {%d,%ld", &kind, &id) != 2) continue;
    if (kind == kindArticle)
      AddArticleButton(id, -1);
    else if (kind == kindView)
      AddViewButton(id, -1);
  }
}

// Writes to whichever theme is current at the time of the call, so buttons belonging to a theme
// have to be saved before another becomes current. An error is only logged, and the bar itself
// stays as it is.
void CShortcutBar::Save() {
  if (!m_man || !m_toolbar) return;
  CString text;
  for (const auto& [kind, id] : GetButtons()) {
    CString pair;
    pair.Format(u"{%d,%d}", kind, static_cast<int>(id));
    text += pair;
  }
  try {
    MThemeExPtr theme = m_man->GetCurrentTheme();
    if (theme.get()) theme->SetSetting(kShortcutSetting, text);
  } catch (const mySTL::Error&) {
    // The buttons stay as last stored.
    LogCaughtError("shortcut bar: storing its buttons");
  }
}

// Keeps article buttons in step with changes made elsewhere: a deleted article loses its button, a
// changed one gets a new tip and text but keeps its picture, place and command id. Other actions
// and view buttons are passed over.
void CShortcutBar::OnRefreshHint(const MRefreshHint& hint) {
  if (!hint.IsIDsSet()) return;
  for (LONG id : hint.ids) {
    if (hint.action == MRefreshHint::Deleted) {
      RemoveButton(id, kindArticle);
      continue;
    }
    if (hint.action != MRefreshHint::Changed) continue;
    for (auto& [command, record] : m_records) {
      if (record.kind != kindArticle || record.id != id) continue;
      try {
        CArticleCmd cmd(m_man, id);
        record.tip = ArticlesToolTip::GetGeneralTip(cmd.Article(), 0);
        const CString text = ButtonText(cmd.Article().GetTitleUser());
        TBBUTTONINFOW info{};
        info.cbSize = sizeof info;
        info.dwMask = TBIF_TEXT;
        info.pszText = const_cast<LPWSTR>(text.GetString());
        ::SendMessageW(m_toolbar, TB_SETBUTTONINFOW, command, reinterpret_cast<LPARAM>(&info));
      } catch (const mySTL::Error&) {
        // The button keeps its text.
        LogCaughtError("shortcut bar: refreshing a button");
      }
    }
  }
}

// False means the command is not one of the user's buttons, and OnCommand then passes it on. A
// view or folder is posted to the frame, which acts on it after this call has returned. Any other
// article is opened here, or shows its properties when Open returns false. Even after an error the
// result is true, since the command was the bar's.
bool CShortcutBar::OnButton(UINT command) {
  auto record = m_records.find(command);
  if (record == m_records.end()) return false;
  if (record->second.kind == kindView) {
    ::PostMessageW(m_frame, WM_COMMAND, static_cast<WPARAM>(record->second.id), 0);
    return true;
  }
  try {
    CArticleCmd cmd(m_man, record->second.id);
    if (cmd.GetArticleType() == artFolder)
      ::PostMessageW(m_frame, CMainFrame::kMsgShowFolder, static_cast<WPARAM>(record->second.id), 0);
    else if (!cmd.Open(m_frame, true, false))
      cmd.ShowProperties(0, true);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  return true;
}

bool CShortcutBar::IsHiddenAt(int index) const {
  TBBUTTON button{};
  return ::SendMessageW(m_toolbar, TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button)) &&
         (button.fsState & TBSTATE_HIDDEN);
}

// Gives the index at which a dropped item would be inserted, or -1 where none may go; the mark is
// filled in only when a place is allowed. DragOverAt and DropItems both ask here, so the mark
// shown and the actual drop follow the same rule.
int CShortcutBar::DropPlace(POINT client, TBINSERTMARK* mark) const {
  *mark = TBINSERTMARK{-1, 0};
  if (!m_toolbar) return -1;
  TBINSERTMARK hit{-1, 0};
  ::SendMessageW(m_toolbar, TB_INSERTMARKHITTEST, reinterpret_cast<WPARAM>(&client), reinterpret_cast<LPARAM>(&hit));
  // Only after a button (also on the background past it), never before one.
  if (hit.iButton < 0 || hit.dwFlags == 0 || hit.dwFlags == TBIMHT_BACKGROUND) return -1;
  // Nothing goes in among the fixed buttons: what follows must be a user's button.
  const int count = Count();
  // A hit after button 5 gives 6. Hidden buttons that follow are stepped over, so a fixed button
  // behind them still forbids the place. Reaching the count is allowed and means appending.
  int next = hit.iButton + 1;
  while (next < count && IsHiddenAt(next)) ++next;
  if (next < count && !IsUserButton(CommandAt(next))) return -1;
  *mark = hit;
  return next;
}

void CShortcutBar::ShowInsertMark(const TBINSERTMARK* mark) {
  if (m_toolbar) ::SendMessageW(m_toolbar, TB_SETINSERTMARK, 0, reinterpret_cast<LPARAM>(mark));
}

DWORD CShortcutBar::DragOverAt(const POINTL& screen) {
  POINT client{screen.x, screen.y};
  ::ScreenToClient(m_toolbar, &client);
  TBINSERTMARK mark{};
  const bool allowed = DropPlace(client, &mark) >= 0;
  ShowInsertMark(allowed ? &mark : nullptr);
  return allowed ? DROPEFFECT_LINK : DROPEFFECT_NONE;
}

bool CShortcutBar::DropItems(int kind, const std::vector<long>& ids, POINT client) {
  TBINSERTMARK mark{};
  int position = DropPlace(client, &mark);
  // The mark goes away whether or not the drop is accepted.
  ShowInsertMark(nullptr);
  if (position < 0) return false;
  // The dropped items' own buttons of this kind go first (a drop moves them); the
  // place shifts by those that stood before it.
  for (int i = position - 1; i >= kFixedButtons; --i) {
    auto record = m_records.find(CommandAt(i));
    if (record != m_records.end() && record->second.kind == kind &&
        std::find(ids.begin(), ids.end(), record->second.id) != ids.end())
      --position;
  }
  // Follows the count above, which needs the old buttons still in place. With a drop at 8 and the
  // dropped items' buttons at 5 and 9, only the one at 5 lowers the place, to 7.
  for (long id : ids) RemoveButton(id, kind);
  position = std::min(position, Count());
  for (long id : ids) {
    // Each call returns the place after the button it added, so the dropped items stand in their
    // original order. A refusal ends the loop, since its -1 would be taken as the end of the bar
    // for the next item.
    position = kind == kindView ? AddViewButton(id, position) : AddArticleButton(id, position);
    if (position < 0) break;
  }
  return true;
}

bool CShortcutBar::DropBlock(int kind, const POINTL& screen, VyxClipboard::CItems& items) {
  std::vector<long> ids;
  for (long i = 0; i < items.GetItemsCount(); ++i) ids.push_back(items[i].m_lID);
  POINT client{screen.x, screen.y};
  ::ScreenToClient(m_toolbar, &client);
  return DropItems(kind, ids, client);
}

void CShortcutBar::ShowButtonMenu(UINT command, POINT screen) {
  auto record = m_records.find(command);
  if (record == m_records.end()) return;
  const bool view = record->second.kind == kindView;
  HMENU menu = ::LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(view ? kViewMenu : kArticleMenu));
  if (!menu) return;
  HMENU popup = ::GetSubMenu(menu, 0);
  // Copied because removing the button erases the record it comes from.
  const long id = record->second.id;
  if (!view && m_man) PrepareArticleMenu(popup, id);
  ::SendMessageW(m_toolbar, TB_MARKBUTTON, command, TRUE);
  // TPM_RETURNCMD hands the choice back here instead of sending it to the frame as a command.
  // Closing the menu without a choice gives 0, which matches no case and is below the role items.
  const UINT chosen = ::TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0, m_frame, nullptr);
  ::SendMessageW(m_toolbar, TB_MARKBUTTON, command, FALSE);
  ::DestroyMenu(menu);
  try {
    switch (chosen) {
      case kOpen:
        OnButton(command);
        break;
      case kRemove:
        RemoveButton(id, record->second.kind);
        break;
      case 32804:
        CArticleCmd(m_man, id).ShowProperties(0, true);
        break;
      case 32810:
        if (m_man) ArticleCmd_NewComment({id}, *m_man);
        break;
      case 34014:
        ::PostMessageW(m_frame, CMainFrame::kMsgShowDiscussion, static_cast<WPARAM>(id), 0);
        break;
      case 34033:
        ::PostMessageW(m_frame, CMainFrame::kMsgOpenArticleWnd, static_cast<WPARAM>(id), 1);
        break;
      case kShareDialog:
      case kShareTheme:
      case kOffHold:
        // The chosen command goes on unchanged, because ArticleCmd_ExecShareCommand tells the
        // sharing actions apart by the same numbers.
        if (m_man) ArticleCmd_ExecShareCommand({id}, chosen, m_toolbar, *m_man);
        break;
      case kShareEveryone:
        // One article the user chose by name: no warning about sharing many.
        if (m_man) CShareCmd(*m_man).ShareGlobally({id}, m_toolbar);
        break;
      default:
        // A group of the theme that the sharing items offer.
        if (chosen > kShareRoleItemBase && m_man && !view)
          ArticleCmd_ShareWithRole(static_cast<long>(chosen - kShareRoleItemBase), {id}, m_toolbar, *m_man);
        break;
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

// An article button's menu is the article's own context menu for this one article;
// taking it off hold is offered only while it is on hold.
void CShortcutBar::PrepareArticleMenu(HMENU popup, long id) {
  // The general preparation runs first so that the greying below has the last word. An article
  // whose state cannot be read counts as not on hold.
  ArticleCmd_InitContextMenu(popup, {id}, *m_man);
  bool onHold = false;
  try {
    onHold = CArticleCmd(m_man, id).Article().GetSharedState() == shrOnHold;
  } catch (const mySTL::Error&) {
    onHold = false;
  }
  if (!onHold) ::EnableMenuItem(popup, kOffHold, MF_BYCOMMAND | MF_GRAYED);
}

// A user's button dragged off the bar: its article or view goes wherever it is
// dropped, as when it is dragged from a list or the tree.
void CShortcutBar::DragButtonAway(UINT command) {
  auto record = m_records.find(command);
  if (record == m_records.end()) return;
  const bool view = record->second.kind == kindView;
  // The id is copied into the list and nothing reads the record after this call: a drop back onto
  // the bar itself erases the record and adds the button again under another one.
  const HRESULT hr = DragIds(view ? nullptr : m_man, std::vector<long>{record->second.id},
                             view ? gKelmirViewsClipFrmt : gKelmirArtsClipFrmt, 0);
  // The button went up during the drag.
  if (::GetCapture() == m_toolbar) ::ReleaseCapture();
  if (FAILED(hr)) ShowInfo(_com_error(hr));
}

LRESULT CShortcutBar::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // For a command that is not a user's button, handled is cleared so that the frame's other
  // handlers still get it.
  if (!OnButton(LOWORD(wParam))) handled = FALSE;
  return 0;
}

LRESULT CShortcutBar::OnContextMenu(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  if (reinterpret_cast<HWND>(wParam) != m_toolbar || !m_toolbar) {
    handled = FALSE;
    return 0;
  }
  POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  POINT client = screen;
  ::ScreenToClient(m_toolbar, &client);
  const int hit = static_cast<int>(::SendMessageW(m_toolbar, TB_HITTEST, 0, reinterpret_cast<LPARAM>(&client)));
  // The hit test gives a negative number off the buttons and on a separator, so this one
  // comparison leaves out those as well as the fixed buttons.
  if (hit >= kFixedButtons) ShowButtonMenu(CommandAt(hit), screen);
  return 0;
}

LRESULT CShortcutBar::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  // The tip of a user's button is asked for by the toolbar's tooltip, not the toolbar.
  if (hdr && m_toolbar && hdr->code == TTN_GETDISPINFOW &&
      hdr->hwndFrom == reinterpret_cast<HWND>(::SendMessageW(m_toolbar, TB_GETTOOLTIPS, 0, 0))) {
    const auto record = m_records.find(static_cast<UINT>(hdr->idFrom));
    if (record == m_records.end()) {
      handled = FALSE;  // a fixed button's
      return 0;
    }
    // The tooltip gets a pointer, not a copy, so the text is kept in a member that outlives this
    // call and does not depend on the record staying there.
    m_tipText = record->second.tip;
    reinterpret_cast<NMTTDISPINFOW*>(lParam)->lpszText = const_cast<LPWSTR>(m_tipText.GetString());
    return 0;
  }
  if (!hdr || hdr->hwndFrom != m_toolbar || !m_toolbar) {
    handled = FALSE;
    return 0;
  }
  if (hdr->code == TBN_DRAGOUT) {
    DragButtonAway(static_cast<UINT>(reinterpret_cast<NMTOOLBARW*>(lParam)->iItem));
    return 0;
  }
  if (hdr->code == TBN_DROPDOWN && reinterpret_cast<NMTOOLBARW*>(lParam)->iItem == static_cast<int>(kSearch)) {
    HMENU menu = ::LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(390));
    if (!menu) return TBDDRET_DEFAULT;
    HMENU popup = ::GetSubMenu(menu, 0);
    if (OpenedThemeGlobalCache::GetCache().IsLocalThemeMode()) ::EnableMenuItem(popup, 34288, MF_BYCOMMAND | MF_GRAYED);
    // TB_GETRECT takes the command id and gives client coordinates. The button's lower left corner
    // is turned into a screen point, so that the menu opens right below it.
    RECT rc{};
    ::SendMessageW(m_toolbar, TB_GETRECT, kSearch, reinterpret_cast<LPARAM>(&rc));
    POINT at{rc.left, rc.bottom};
    ::ClientToScreen(m_toolbar, &at);
    const UINT chosen = ::TrackPopupMenu(popup, TPM_RETURNCMD | TPM_VERTICAL, at.x, at.y, 0, m_frame, nullptr);
    ::DestroyMenu(menu);
    // Sent, not posted, so the frame has carried out the command before the toolbar gets its
    // answer. Nothing is sent when the menu was closed without a choice.
    if (chosen) ::SendMessageW(m_frame, WM_COMMAND, chosen, 0);
    return TBDDRET_DEFAULT;
  }
  handled = FALSE;
  return 0;
}
