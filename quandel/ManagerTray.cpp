/*
 * Keeps a locked list of themes in progress and, separately, turns a set of state bits into one
 * tray icon, tooltip or balloon. SetState and ClearState change the bits and their entries, then
 * call UpdateDisplay when the visible state may differ; it draws the highest bit set. The two sync
 * states start a timer instead, and OnTimer then advances the icon. Create has to come first,
 * because it loads the icons and sets m_added, without which no icon or balloon is shown.
 */
#include "quandel/ManagerTray.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "kelmirshare/controls/graphics/ArticleIcon.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/shell/ShellInfo.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Menu.h"

// ---- themes in progress.

namespace ThemesInProgress {
namespace {
struct List {
  std::mutex m;
  std::vector<std::pair<long, long>> pairs;
};
List& The() {
  static List list;
  return list;
}
}  // namespace

void Set(long theme, bool add, long kind) {
  List& l = The();
  std::lock_guard<std::mutex> lock(l.m);
  // Theme and kind must both match, and nothing is counted: adding (7, 1) twice keeps one pair,
  // and a single removal ends it.
  auto it = std::find(l.pairs.begin(), l.pairs.end(), std::make_pair(theme, kind));
  if (add && it == l.pairs.end()) l.pairs.emplace_back(theme, kind);
  if (!add && it != l.pairs.end()) l.pairs.erase(it);
}

bool HasKind(long kind) {
  List& l = The();
  std::lock_guard<std::mutex> lock(l.m);
  return std::any_of(l.pairs.begin(), l.pairs.end(), [kind](const auto& p) { return p.second == kind; });
}

bool IsAnyRunning() {
  List& l = The();
  std::lock_guard<std::mutex> lock(l.m);
  return !l.pairs.empty();
}

// A theme listed under both kinds reports the one added first; 0 means the theme is not in the
// list.
long KindOfTheme(long theme) {
  List& l = The();
  std::lock_guard<std::mutex> lock(l.m);
  for (const auto& p : l.pairs)
    if (p.first == theme) return p.second;
  return 0;
}

void Clear() {
  List& l = The();
  std::lock_guard<std::mutex> lock(l.m);
  l.pairs.clear();
}

}  // namespace ThemesInProgress

// ---- the tray.

namespace {

const CString& ErrorTitle() {
  static const CString title = CStringResource(2081);
  return title;
}

const CStringResArray& TipTexts() {
  static const CStringResArray texts(2143, true);
  return texts;
}

}  // namespace

CManagerTray::~CManagerTray() {
  // ImageList_GetIcon creates a new icon for the caller, so the tray owns these handles and must
  // destroy them.
  for (HICON icon : m_icons)
    if (icon) DestroyIcon(icon);
}

HICON CManagerTray::Icon(int position) const {
  return position >= 0 && position < static_cast<int>(m_icons.size()) ? m_icons[static_cast<size_t>(position)] : nullptr;
}

bool CManagerTray::Create(HWND frame) {
  m_frame = frame;
  static CKelmirStateIml states;
  const int count = ImageList_GetImageCount(states.GetHandle());
  // The state images go in first so that the Icon_ constants index m_icons directly. With 12 of
  // them, the two extra icons land at 12 and 13.
  for (int i = 0; i < count; ++i) m_icons.push_back(ImageList_GetIcon(states.GetHandle(), i, 0));
  m_lastSyncIcon = static_cast<int>(m_icons.size());
  m_icons.push_back(ImageList_GetIcon(KelmirGUIPrimitives::GetImlListView().GetHandle(), 19, 0));
  m_messagesIcon = static_cast<int>(m_icons.size());
  m_icons.push_back(ImageList_GetIcon(KelmirGUIPrimitives::GetImlListView().GetHandle(), 26, 0));
  m_added = Init(frame, Icon(CKelmirStateIml::Icon_Simple), CStringResource(131).GetString());
  return m_added;
}

void CManagerTray::SetState(int flag, const CString& text, long value) {
  Entry& entry = m_entries[flag];
  bool changed = false;
  if (entry.text != text || entry.value != value) {
    entry.text = text;
    entry.value = value;
    changed = true;
  }
  const int before = m_flags;
  m_flags |= flag;
  // Flags are single bits, so before < flag means that neither this bit nor a higher one was set:
  // 5 < 8 redraws, while setting 4 over 8 redraws only if its entry changed. Repeating an
  // unchanged state leaves a running rotation alone.
  if (before < flag || changed) UpdateDisplay();
}

void CManagerTray::ClearState(int flag) {
  if (!(m_flags & flag)) return;
  const int before = m_flags;
  m_flags &= ~flag;
  Entry& entry = m_entries[flag];
  entry.text = CString();
  entry.value = 0;
  // True when the cleared bit was the highest: from 12, clearing 8 leaves 4 and redraws, clearing
  // 4 leaves 8 and does not.
  if ((before & flag) >= m_flags) UpdateDisplay();
}

void CManagerTray::SetSyncRunning(long kind, bool running) {
  const int flag = kind == 1 ? kServerSync : kLocalSync;
  if (running)
    SetState(flag, CString(), 0);
  else
    ClearState(flag);
}

bool CManagerTray::ShowWarning(const CString& text) {
  if (!m_added) return false;
  ShowInfo(Icon(CKelmirStateIml::Icon_Simple), ErrorTitle().GetString(), NIIF_WARNING, text.GetString());
  return true;
}

// The lookup uses find because operator[] would add an entry. A flag that was set and then cleared
// gives 0, not -1.
long CManagerTray::StateValue(int flag) const {
  auto it = m_entries.find(flag);
  return it == m_entries.end() ? -1 : it->second.value;
}

void CManagerTray::StartRotation(int first, int last) {
  // The frame is required: with a null window, SetTimer ignores the given id and OnTimer would not
  // recognise the timer.
  if (m_rotate.Init(first, last) && m_frame) ::SetTimer(m_frame, kRotateTimer, kRotatePeriod, nullptr);
}

void CManagerTray::StopRotation() {
  // The timer is stopped before Clear, since the test for a running rotation depends on m_rotate
  // still being filled.
  if (!m_rotate.IsEmpty() && m_frame) ::KillTimer(m_frame, kRotateTimer);
  m_rotate.Clear();
}

void CManagerTray::UpdateDisplay() {
  ++m_updates;
  int shown = 0;
  // Listed from the highest bit down, so the first hit is the state to show; with no bit set, 0
  // leads to the default branch.
  for (int flag : {kSyncError, kRestorable, kNewMessages, kLastSyncItem, kServerSync, kLocalSync})
    if (m_flags & flag) {
      shown = flag;
      break;
    }
  m_shown = shown;
  const Entry& entry = m_entries[shown];
  switch (shown) {
    case kSyncError:
    case kRestorable: {
      StopRotation();
      // Windows shows no balloon for an empty text, so a blank stands in when there is no error
      // text.
      const CString text = shown == kSyncError && !entry.text.IsEmpty() ? entry.text : CString(u" ");
      if (m_added) ShowInfo(Icon(CKelmirStateIml::Icon_Error), ErrorTitle().GetString(), NIIF_INFO, text.GetString());
      kel::ui::GetMessageBoxService().Beep(MB_ICONWARNING);
      break;
    }
    case kNewMessages: {
      StopRotation();
      const CString tip = TipTexts()[0] + u" " + entry.text;
      if (m_added) ShowIcon(Icon(m_messagesIcon), tip.GetString());
      break;
    }
    case kLastSyncItem: {
      StopRotation();
      const CString tip = TipTexts()[1] + entry.text;
      if (m_added) ShowIcon(Icon(m_lastSyncIcon), tip.GetString());
      kel::ui::GetMessageBoxService().Beep(MB_ICONWARNING);
      break;
    }
    case kServerSync:
      // Nothing is drawn at this point; the rotating icon first appears when the timer fires.
      StartRotation(CKelmirStateIml::Icon_SyncFirst, CKelmirStateIml::Icon_SyncLast);
      break;
    case kLocalSync:
      StartRotation(CKelmirStateIml::Icon_LocalSyncFirst, CKelmirStateIml::Icon_LocalSyncLast);
      break;
    default:
      StopRotation();
      if (m_added) ShowIcon(Icon(CKelmirStateIml::Icon_Simple), CStringResource(131).GetString());
      break;
  }
}

bool CManagerTray::OnTimer(UINT_PTR id) {
  if (id != kRotateTimer) return false;
  // KillTimer does not remove a WM_TIMER already queued, so a late tick may find the rotation
  // empty and must not draw over the current icon.
  if (!m_rotate.IsEmpty() && m_added) ShowIcon(Icon(m_rotate.GetNext()));
  return true;
}

void CManagerTray::PrepareMenu(HMENU popup, bool instant, bool offline, bool membersShown) {
  if (!instant || offline) {
    DeleteMenu(popup, 34233, MF_BYCOMMAND);
    DeleteMenu(popup, 34235, MF_BYCOMMAND);
    for (int i = 0; i < GetMenuItemCount(popup); ++i) {
      if (GetMenuItemID(popup, i) != 34219) continue;
      // Deleting by position moves the following item up to i, so the second call removes that
      // neighbour whatever its id. The loop then ends, as the positions have shifted.
      DeleteMenu(popup, static_cast<UINT>(i), MF_BYPOSITION);
      DeleteMenu(popup, static_cast<UINT>(i), MF_BYPOSITION);
      break;
    }
    if (offline) EnableMenuItem(popup, 34232, MF_BYCOMMAND | MF_GRAYED);
  } else {
    DeleteMenu(popup, 34232, MF_BYCOMMAND);
    // Exactly one of the two commands is dropped, depending on whether the members pane shows.
    DeleteMenu(popup, membersShown ? 34235 : 34219, MF_BYCOMMAND);
  }
  // FALSE makes 32840 a command id rather than a position, so the deletions above do not affect
  // it.
  SetMenuDefaultItem(popup, 32840, FALSE);
}
