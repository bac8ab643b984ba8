/*
 * Fills a list control from the rows of the model and turns list input back into model changes.
 * Reload joins the members read from the database with the states of the presence thread and hands
 * both to the model; FillList then rebuilds the whole list. Each list row carries the model's row
 * key as item data, and the handlers go from a list row back to the model through that key.
 * Changes to the model are followed by FillList, as the list does not follow the model by itself.
 * The hooks are shared by the panes of the process.
 */
#include "quandel/MembersPane.h"

#include <mutex>

#include "kelmirshare/datamanager/InstantMember.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "platform/win/Menu.h"
#include "quandel/CallServer.h"
#include "quandel/InstMembersDlg.h"
#include "quandel/InstThread.h"
#include "quandel/ManagerFrame.h"

using namespace QelDataMan;

namespace {
// The own state box: command, state.
constexpr struct {
  // Serves twice: as the item data of the box entry and as the id of the string list whose item 1
  // is the entry's text.
  int command;
  long state;
} kBoxItems[] = {{34220, 1}, {34223, 2}, {34222, 4}, {34224, 3}, {34221, 0}};

// The state images (bitmap 365, magenta transparent), made once and shared by the
// panes of the process until it ends.
HIMAGELIST StateImages() {
  // Creation is tried once. A null result is kept as well, so the callers test for null before
  // they use the list.
  static HIMAGELIST images = KelmirGUIPrimitives::CreateImlFromBitmap(365u, 16, 16, RGB(255, 0, 255));
  return images;
}

// The header rows' font: the list's font in bold, made at the first pane's set-up and
// kept until the program ends.
HFONT HeaderFont(HWND list) {
  // Only the list passed at the first call counts; later calls get the same font whatever list
  // they pass.
  static const HFONT font = [list] {
    LOGFONTW lf{};
    HFONT listFont = reinterpret_cast<HFONT>(::SendMessageW(list, WM_GETFONT, 0, 0));
    // WM_GETFONT gives null when a control uses the system font, so there would be no font to
    // derive the bold one from.
    if (!listFont) listFont = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    ::GetObjectW(listFont, sizeof lf, &lf);
    lf.lfWeight = FW_BOLD;
    return ::CreateFontIndirectW(&lf);
  }();
  return font;
}

CMembersPane::Hooks& PaneHooks() {
  static CMembersPane::Hooks hooks;
  return hooks;
}
}  // namespace

// Replaces all three hooks at once, so an entry left unset also drops the one set before. A pane
// asks for Skype once, in OnInitDialog; hooks set later do not give an existing pane its Skype
// column.
void CMembersPane::SetHooks(Hooks hooks) { PaneHooks() = std::move(hooks); }

LRESULT CMembersPane::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  HWND box = GetDlgItem(kState);
  for (const auto& item : kBoxItems) {
    const CString text = CStringResArray(item.command)[1];
    // The entry's data goes to the index the box returns, which holds even if the box sorts its
    // entries.
    const LRESULT index = ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    ::SendMessageW(box, CB_SETITEMDATA, static_cast<WPARAM>(index), item.command);
  }
  SelectOwnState();
  m_view = GetDlgItem(kList);
  HeaderFont(m_view.m_hWnd);
  // The first argument is a mask, so the list's other extended styles stay as they are. The images
  // in columns 1 and 2 need LVS_EX_SUBITEMIMAGES.
  m_view.SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES,
                     LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES);
  if (HIMAGELIST images = StateImages()) m_view.SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
  // Must be settled before Reload: it decides whether Skype names are read and whether FillList
  // writes to the third column.
  m_skypeColumn = PaneHooks().skypeInstalled && PaneHooks().skypeInstalled();
  for (int column : {0, 1, kSkypeColumn}) {
    if (column == kSkypeColumn && !m_skypeColumn) break;
    LVCOLUMNW c{};
    c.mask = LVCF_WIDTH;
    // The name column's 170 is a starting width; OnSize fits it to the list.
    c.cx = column == 0 ? 12 : column == kSkypeColumn ? 16 : 170;
    m_view.WTL::CListViewCtrl::InsertColumn(column, &c);
  }
  // The list is filled even while presence is off; ShowMode then merely hides it.
  Reload();
  ShowMode();
  // The list grows with the pane; the box keeps its place; the links and the notice
  // stay at the bottom, as wide as the pane (their text starts at the left edge).
  m_layout.Initialize(m_hWnd, 1, 1);
  m_layout.AnchorControl(0, 4, kList);
  m_layout.AnchorControl(0, 2, kState);
  m_layout.AnchorControl(7, 3, kSwitchOn);
  m_layout.AnchorControl(7, 3, kNotice);
  m_layout.AnchorControl(6, 4, kEdit);
  return TRUE;
}

LRESULT CMembersPane::OnSize(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  // The size message can arrive before OnInitDialog has set up the layout and the list, hence both
  // tests.
  if (!m_layout.Controls().empty()) m_layout.AdjustControls(LOWORD(lParam), HIWORD(lParam));
  if (m_view.m_hWnd) {
    RECT rc{};
    ::GetClientRect(m_view.m_hWnd, &rc);
    // The name column takes what the fixed columns leave: a client width of 200 gives 200 - 12 -
    // 16 = 172 with the Skype column and 188 without it.
    const int nameWidth = rc.right - 12 - (m_skypeColumn ? 16 : 0);
    if (nameWidth > 0) m_view.SetColumnWidth(1, nameWidth);
  }
  // Leaves the message unhandled, so that the default processing of the size still takes place.
  handled = FALSE;
  return 0;
}

// Without a presence thread state 1 is shown. The entry is found by its command, since its
// position says nothing about the state. CB_SETCURSEL raises no CBN_SELCHANGE, so this does not
// come back through OnStateChosen and set the state again.
void CMembersPane::SelectOwnState() {
  InstThread* presence = InstThread::Get();
  const int command = presence::InstStateToCommand(presence ? presence->GetOwnState() : 1);
  HWND box = GetDlgItem(kState);
  const int count = static_cast<int>(::SendMessageW(box, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i)
    if (::SendMessageW(box, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == command)
      ::SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
}

void CMembersPane::ShowMode() {
  // Read at each call, so a changed option shows up only when this runs again.
  const bool on = ReadAppLong(u"Options", u"Instant", 0) != 0;
  for (int id : {kStateLabel, kState, kList, kEdit}) ::ShowWindow(GetDlgItem(id), on ? SW_SHOW : SW_HIDE);
  ::ShowWindow(GetDlgItem(kSwitchOn), on ? SW_HIDE : SW_SHOW);
  ::ShowWindow(GetDlgItem(kNotice), SW_HIDE);
}

void CMembersPane::Reload() {
  std::vector<CMembersModel::Member> members;
  try {
    MManagerEx* man = DataManager();
    MInstMemberEnumPtr read;
    // Without a data manager the enumerator stays empty, the loop does not run and the pane ends
    // up with no rows.
    if (man) read = man->GetInstMembers()->GetEnumerator();
    while (read.get() && read->MoveNext()) {
      CMembersModel::Member member;
      member.account = read->GetCurrent()->GetAccountID();
      member.name = read->GetCurrent()->GetName();
      // Skype names are read only where Skype can call them.
      if (m_skypeColumn) member.skype = read->GetCurrent()->GetSkype();
      members.push_back(member);
    }
  } catch (const mySTL::Error&) {
    // Members read before the error stay in the vector, so the pane shows that part of the list.
    LogCaughtError("members: reading the list");
  }
  std::map<long, long> states;
  // Without a presence thread the map stays empty and the members keep state 0.
  if (InstThread* presence = InstThread::Get()) states = presence->Members();
  m_model.Reload(members, states);
  FillList();
}

// Builds the list anew instead of patching it, so the control's own selection does not outlive a
// call. Rows of collapsed groups are not in the model's rows and so do not appear here.
void CMembersPane::FillList() {
  m_view.DeleteAllItems();
  const CStringResArray headers(2204);
  for (const CMembersModel::Row& row : m_model.Rows()) {
    CString text;
    if (row.header) {
      // The state is the index into string list 2204: a group of state 1 with three members gets
      // item 1 of the list followed by "(3)". DrawHeaderRow composes the same caption for the
      // screen, so the two must be changed together.
      text.Format(u"%s (%d)", headers[static_cast<int>(row.id)].GetString(), m_model.Groups().at(row.id).count);
    } else {
      text = m_model.Members().at(row.id).name;
    }
    // Column 0 stays empty: no text, no image.
    LVITEMW blank{};
    blank.mask = LVIF_TEXT | LVIF_IMAGE;
    // Inserting at the current item count appends, which keeps the order of the model's rows.
    blank.iItem = m_view.GetItemCount();
    blank.pszText = const_cast<LPWSTR>(u"");
    // Has to be said explicitly: an item inserted without an image value would show image 0, the
    // collapsed expander.
    blank.iImage = I_IMAGENONE;
    const int item = m_view.WTL::CListViewCtrl::InsertItem(&blank);
    // The key, not the row's index, ties the item to the model; RowOfKey resolves it in the click,
    // menu and drawing handlers.
    m_view.SetItemData(item, static_cast<DWORD_PTR>(row.key));
    // A header shows its group's expander, a member his state.
    const int image = row.header ? (m_model.Groups().at(row.id).collapsed ? 0 : 1)
                                 : CMembersModel::StateImage(m_model.Members().at(row.id).state);
    m_view.SetItem(item, 1, LVIF_TEXT | LVIF_IMAGE, text.GetString(), image, 0, 0, 0);
    // The Skype mark: the cell's text stays empty.
    if (m_skypeColumn && !row.header && !m_model.Members().at(row.id).skype.IsEmpty())
      m_view.SetItem(item, kSkypeColumn, LVIF_IMAGE, nullptr, 8, 0, 0, 0);
  }
}

// A member's row is ignored. The row pointer leads into the model's row vector, which Toggle
// changes, so it must not be used after that call.
void CMembersPane::ToggleRow(int row) {
  const CMembersModel::Row* r = m_model.RowOfKey(static_cast<long>(m_view.GetItemData(row)));
  if (!r || !r->header) return;
  m_model.Toggle(r->id);
  FillList();
}

// Without a presence thread the model stays as it is and the list is merely filled again.
LRESULT CMembersPane::OnStatesChanged(UINT, WPARAM, LPARAM, BOOL&) {
  if (InstThread* presence = InstThread::Get()) m_model.RefreshStates(presence->Members());
  FillList();
  return 0;
}

// The parameter is a pointer to the notice text, which must still exist while this runs; null ends
// the notice and brings back the controls for the current option.
LRESULT CMembersPane::OnServerNotice(UINT, WPARAM wParam, LPARAM, BOOL&) {
  const auto* text = reinterpret_cast<const char16_t*>(wParam);
  if (!text) {
    ShowMode();
    return 0;
  }
  SetDlgItemText(kNotice, text);
  for (int id : {kStateLabel, kState, kList, kSwitchOn, kEdit}) ::ShowWindow(GetDlgItem(id), SW_HIDE);
  ::ShowWindow(GetDlgItem(kNotice), SW_SHOW);
  return 0;
}

LRESULT CMembersPane::OnStateChosen(WORD, WORD, HWND, BOOL&) {
  HWND box = GetDlgItem(kState);
  const LRESULT index = ::SendMessageW(box, CB_GETCURSEL, 0, 0);
  // The box reports a negative index when nothing is selected.
  if (index < 0) return 0;
  const int command = static_cast<int>(::SendMessageW(box, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
  if (InstThread* presence = InstThread::Get()) presence->SetOwnState(presence::InstCommandToState(command), false);
  return 0;
}

LRESULT CMembersPane::OnSwitchOn(WORD, WORD, HWND, BOOL&) {
  // Posted rather than sent, so this handler has returned before the frame acts on the command.
  if (HWND frame = GetFrameWnd()) ::PostMessageW(frame, WM_COMMAND, 34232, 0);
  return 0;
}

LRESULT CMembersPane::OnRemove(WORD, WORD, HWND, BOOL&) {
  const long row = m_view.GetSingleSel();
  if (row < 0) return 0;
  const CMembersModel::Row* r = m_model.RowOfKey(static_cast<long>(m_view.GetItemData(static_cast<int>(row))));
  if (!r || r->header) return 0;
  // Copied because RemoveMember takes the row out of the vector the pointer leads into, while the
  // account is still needed for the database.
  const long account = r->id;
  m_model.RemoveMember(account);
  try {
    if (MManagerEx* man = DataManager()) man->GetInstMembers()->Remove(account);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
  FillList();
  return 0;
}

LRESULT CMembersPane::OnClick(int, LPNMHDR header, BOOL&) {
  const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(header);
  // Only a click at the start of a header row (the expander) opens or closes it.
  if (activate->iItem >= 0 && activate->ptAction.x < 16) ToggleRow(activate->iItem);
  return 0;
}

// The pointer leads into the model's member map, so it is good only until the model is reloaded or
// the member removed. Callers that wait or change the model copy what they need first.
const CMembersModel::Member* CMembersPane::SelectedMember() const {
  const long row = m_view.GetSingleSel();
  if (row < 0) return nullptr;
  const CMembersModel::Row* r = m_model.RowOfKey(static_cast<long>(m_view.GetItemData(static_cast<int>(row))));
  if (!r || r->header) return nullptr;
  auto it = m_model.Members().find(r->id);
  return it == m_model.Members().end() ? nullptr : &it->second;
}

void CMembersPane::CallSkype(const CString& name) {
  // The one place that tests for an empty name and a missing hook; callers pass the name on
  // untested.
  if (!name.IsEmpty() && PaneHooks().skypeCall) PaneHooks().skypeCall(name);
}

LRESULT CMembersPane::OnDoubleClick(int, LPNMHDR header, BOOL&) {
  if (!m_skypeColumn) return 0;
  const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(header);
  LVHITTESTINFO hit{};
  hit.pt = activate->ptAction;
  // The hit test finds the column under the pointer, and a double click outside the Skype column
  // does nothing.
  if (m_view.SubItemHitTest(&hit) < 0 || hit.iSubItem != kSkypeColumn) return 0;
  const CMembersModel::Row* r = m_model.RowOfKey(static_cast<long>(m_view.GetItemData(hit.iItem)));
  if (!r || r->header) return 0;
  CallSkype(m_model.Members().at(r->id).skype);
  return 0;
}

// Works in two stages: the answer to the list's PREPAINT asks for a notice per item, and at an
// item's PREPAINT a header is drawn here while a member's row is left to the control. As the
// default drawing is skipped, a selected header looks like any other.
LRESULT CMembersPane::OnCustomDraw(int, LPNMHDR header, BOOL&) {
  auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
  if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (cd->nmcd.dwDrawStage != CDDS_ITEMPREPAINT) return CDRF_DODEFAULT;
  const CMembersModel::Row* row = m_model.RowOfKey(static_cast<long>(cd->nmcd.lItemlParam));
  if (!row || !row->header) return CDRF_DODEFAULT;
  DrawHeaderRow(cd->nmcd.hdc, static_cast<int>(cd->nmcd.dwItemSpec), *row);
  return CDRF_SKIPDEFAULT;
}

void CMembersPane::DrawHeaderRow(HDC dc, int item, const CMembersModel::Row& row) {
  // Read from the system at the first header drawn, then kept.
  static const COLORREF text = ::GetSysColor(COLOR_HIGHLIGHT), back = ::GetSysColor(COLOR_WINDOW);
  RECT bounds{};
  // Without the item's rectangle nothing is drawn.
  if (!m_view.GetItemRect(item, &bounds, LVIR_BOUNDS)) return;
  CString caption;
  caption.Format(u"%s (%d)", CStringResArray(2204)[static_cast<int>(row.id)].GetString(),
                 m_model.Groups().at(row.id).count);
  HGDIOBJ oldFont = ::SelectObject(dc, HeaderFont(m_view.m_hWnd));
  // The device context also serves the control's other rows, so the font and both colours are put
  // back at the end.
  const COLORREF oldText = ::SetTextColor(dc, text), oldBack = ::SetBkColor(dc, back);
  ::ExtTextOutW(dc, bounds.left + 24, bounds.top, ETO_OPAQUE, &bounds, caption.GetString(),
                static_cast<UINT>(caption.GetLength()), nullptr);
  // Drawn after the text, because the opaque text output fills the whole row and would cover it.
  // With the row starting at 0, the 16 pixel image takes 4 to 19 and the caption starts at 24.
  if (HIMAGELIST images = StateImages())
    ImageList_Draw(images, m_model.Groups().at(row.id).collapsed ? 0 : 1, dc, bounds.left + 4, bounds.top,
                   ILD_TRANSPARENT);
  ::SetBkColor(dc, oldBack);
  ::SetTextColor(dc, oldText);
  ::SelectObject(dc, oldFont);
}

LRESULT CMembersPane::OnSetCursor(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // Stays so unless the pointer is over the Skype column; the default processing then picks the
  // cursor.
  handled = FALSE;
  if (!m_skypeColumn || reinterpret_cast<HWND>(wParam) != m_view.m_hWnd) return FALSE;
  LVHITTESTINFO hit{};
  ::GetCursorPos(&hit.pt);
  ::ScreenToClient(m_view.m_hWnd, &hit.pt);
  m_view.SubItemHitTest(&hit);
  if (hit.iItem < 0 || hit.iSubItem != kSkypeColumn) return FALSE;
  ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
  // Keeps the default processing from replacing the hand again.
  handled = TRUE;
  return TRUE;
}

LRESULT CMembersPane::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&) {
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // Both coordinates are -1 when the menu was asked for by keyboard; it then opens 10 pixels
  // inside the list's top left corner.
  if (pt.x == -1 && pt.y == -1 && m_view.m_hWnd) {
    RECT rc{};
    ::GetWindowRect(m_view.m_hWnd, &rc);
    pt = POINT{rc.left + 10, rc.top + 10};
  }
  ShowMemberMenu(pt);
  return 0;
}

void CMembersPane::ShowMemberMenu(POINT screen) {
  const CMembersModel::Member* selected = SelectedMember();
  if (!selected) return;
  // Copied before the menu opens: TrackPopupMenu runs a message loop in which a presence notice or
  // a reload can change the model, and the selected pointer might then lead nowhere.
  const long account = selected->account;
  const CString skype = selected->skype;
  HMENU menu = ::LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(kMemberMenu));
  if (!menu) return;
  HMENU popup = ::GetSubMenu(menu, 0);
  // Relies on the menu resource: the first entry of the popup must be the submenu that takes the
  // themes.
  HMENU themes = popup ? ::GetSubMenu(popup, 0) : nullptr;
  if (themes) {
    try {
      if (MManagerEx* man = DataManager()) {
        MInstantMemberExPtr member = man->GetInstMembers()->Read(account);
        MThemeEnumPtr list = member.get() ? member->GetThemes() : MThemeEnumPtr();
        while (list.get() && list->MoveNext())
          ::AppendMenuW(themes, MF_STRING, kFirstThemeCommand + list->GetCurrent()->GetThemeID(),
                        list->GetCurrent()->GetName().GetString());
      }
    } catch (const mySTL::Error&) {
      // The menu still opens after an error, with the themes added up to then.
      LogCaughtError("members: menu of a member's themes");
    }
    ::DeleteMenu(themes, kThemePlaceholder, MF_BYCOMMAND);
  }
  if (!m_skypeColumn || skype.IsEmpty()) ::DeleteMenu(popup, kSkypeCall, MF_BYCOMMAND);
  // TPM_RETURNCMD returns the chosen id instead of sending a command, and 0 if the menu was
  // dismissed.
  const UINT chosen = popup ? static_cast<UINT>(::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD |
                                                                            TPM_NONOTIFY,
                                                                    screen.x, screen.y, 0, m_hWnd, nullptr))
                            : 0;
  ::DestroyMenu(menu);
  // Theme commands are offset by the theme's id: theme 12 was added as 1000012 and comes back as
  // 12. Other command ids of the menu must therefore stay below the offset.
  if (chosen > kFirstThemeCommand) {
    NewMessage(account, static_cast<long>(chosen - kFirstThemeCommand));
  } else if (chosen == kSkypeCall) {
    CallSkype(skype);
  } else if (chosen != 0) {
    // The remaining commands go through the pane's message map, as 32798 does to OnRemove, which
    // looks up the selection again.
    PostMessage(WM_COMMAND, chosen);
  }
}

void CMembersPane::NewMessage(long account, long theme) {
  CWaitCursorScope wait;
  // Stays 0 without a data manager, without the member or after a read error; the message is then
  // still opened, with no role named.
  long role = 0;
  try {
    if (MManagerEx* man = DataManager()) {
      MInstantMemberExPtr member = man->GetInstMembers()->Read(account);
      if (member.get()) role = member->GetRoleID(theme);
    }
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
  const CString document = CMembersModel::NewMessageViewInit(role);
  if (PaneHooks().sendViewInit)
    PaneHooks().sendViewInit(theme, document);
  else
    SendViewInitToClient(theme, document);
}

LRESULT CMembersPane::OnEdit(WORD, WORD, HWND, BOOL&) {
  EditMembers();
  return 0;
}

void CMembersPane::EditMembers() {
  MManagerEx* man = DataManager();
  if (!man) return;
  CInstMembersDlg editor(*man);
  // Cancel, or OK without a change, leaves the pane and the presence thread alone.
  if (editor.DoModal(m_hWnd) != IDOK || !editor.Changed()) return;
  Reload();
  // Asked for after the pane's own reload, so edited members are listed at once with the states
  // known by then; later changes arrive by kMsgStatesChanged.
  if (InstThread* presence = InstThread::Get()) presence->RequestMemberReload();
}
