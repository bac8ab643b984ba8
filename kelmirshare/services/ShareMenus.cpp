// The sharing commands of the articles' context menus (ShareTool.h).
#include <string>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "kelmirshare/services/ShareTool.h"

namespace ShareTool {

namespace {

constexpr UINT kShareEveryone = 34072;
constexpr UINT kShareDialog = 34011;
constexpr UINT kShareTheme = 34071;
constexpr UINT kShareMe = 34111;
constexpr UINT kRoleItemBase = 10000000;
// Selections of 0 to 25 articles count as small. From 26 on the shared state is not looked up, so
// a command may then stay enabled although it would change nothing.
constexpr size_t kSmallSelection = 26;
constexpr long kFirstOwnRole = 5;  // ids below are the predefined roles
constexpr int kRoleItemText = 2108;

// GetMenuState answers -1, which is 0xFFFFFFFF as a UINT, when the menu has no item with this id.
bool HasItem(HMENU menu, UINT id) { return ::GetMenuState(menu, id, MF_BYCOMMAND) != 0xFFFFFFFFu; }
void Grey(HMENU menu, UINT id) { ::EnableMenuItem(menu, id, MF_BYCOMMAND | MF_GRAYED); }

// The text in front of a role's name, built once.
const CString& RoleItemPrefix() {
  static const CString prefix = CStringResArray(kRoleItemText, true)[1] + u" ";
  return prefix;
}

// An empty selection and a failing cache both count as read-only, so in doubt the commands are
// greyed rather than offered.
bool IsReadOnly(const std::vector<long>& ids) {
  if (ids.empty()) return true;
  try {
    return OpenedThemeGlobalCache::GetCache().IsReadOnlyThemeMode();
  } catch (const mySTL::Error&) {
    return true;
  }
}

}  // namespace

// Errors of the data manager are not caught here. ArtOnPopupMnuInit_Sharing wraps its call in a
// try block, and a direct caller has to do the same.
void ArtOnPopupMnuInit_ShareWithGroup(HMENU menu, const std::vector<long>& articleIds, QelDataMan::MManagerEx& man) {
  using namespace QelDataMan;
  if (!HasItem(menu, kShareDialog)) return;
  long themeRole = 0;
  MThemeEx theme;
  if (man.GetCurrentTheme(theme)) themeRole = theme.GetCurrentThemeRoleID();
  const bool small = !articleIds.empty() && articleIds.size() < kSmallSelection;
  MRoleEnumPtr roles = man.GetRoles()->GetEnumerator();
  roles->Reset();
  // Each role is inserted directly before the dialog's item, so the roles stand in the menu in the
  // order of the enumeration.
  while (roles->MoveNext()) {
    const MRoleEx& role = *roles->GetCurrent();
    const long id = role.GetRoleID();
    // The theme's own group is left out because it has its own command, kShareTheme.
    if (id < kFirstOwnRole || id == themeRole || role.IsPersonal() || role.IsHideSharing()) continue;
    // dwTypeData takes a pointer to writable text, so the label is copied into a string that lives
    // until the item is inserted.
    std::u16string text = static_cast<const char16_t*>(RoleItemPrefix() + role.GetName());
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_ID | MIIM_DATA | MIIM_STRING | MIIM_STATE;
    // Role 7 becomes command 10000007, which keeps role commands apart from the fixed ids around
    // 34000. The plain role id travels in dwItemData.
    item.wID = static_cast<UINT>(id) + kRoleItemBase;
    item.dwItemData = static_cast<ULONG_PTR>(id);
    item.dwTypeData = text.data();
    // Greyed when every article that can be read already gives the role read access, as the
    // command would change nothing.
    item.fState = small && !IsNotSharedWith(man, articleIds, id, prmRead) ? MFS_GRAYED : 0;
    ::InsertMenuItemW(menu, kShareDialog, FALSE, &item);
  }
}

void ArtOnPopupMnuInit_Sharing(HMENU menu, const std::vector<long>& articleIds, QelDataMan::MManagerEx& man) {
  using namespace QelDataMan;
  const bool readOnly = IsReadOnly(articleIds);
  // Also true for an empty selection, but that one is read-only already, so the tests using small
  // are not reached.
  const bool small = articleIds.size() < kSmallSelection;
  CVyxManLight light(man);
  bool canShare = false;
  try {
    canShare = light.IsPossibleShare();
  } catch (const mySTL::Error&) {
    // canShare stays false after an error, so the commands end up greyed.
    LogCaughtError("sharing menu: checking whether the theme shares");
  }
  if (HasItem(menu, kShareEveryone)) {
    bool grey = readOnly || !canShare;
    try {
      grey = grey || !light.IsPossiblePblOnWeb() ||
             (small && !IsNotSharedWith(man, articleIds, ROLE_EVERYONE, prmRead));
    } catch (const mySTL::Error&) {
      grey = true;
    }
    if (grey) Grey(menu, kShareEveryone);
  }
  // The theme's group and the own role are offered only where sharing is, also in a
  // menu without the sharing dialog (the folder trees'): there they would do nothing.
  const bool offered = !readOnly && canShare;
  bool themeItem = false;
  try {
    MThemeEx theme;
    if (offered && man.GetCurrentTheme(theme)) {
      MRoleEx role(&man);
      theme.GetThemeRole(role);
      // A large selection gets the item without a look at its articles. A small one gets it only
      // if an article still lacks read access for the group.
      themeItem = role.GetRoleID() > 0 && !role.IsHideSharing() &&
                  (!small || IsNotSharedWith(man, articleIds, role.GetRoleID(), prmRead));
    }
  } catch (const mySTL::Error&) {
    themeItem = false;
  }
  if (!themeItem) Grey(menu, kShareTheme);
  // Returning here also keeps the group roles out of the menu.
  if (!offered) {
    Grey(menu, kShareMe);
    Grey(menu, kShareDialog);
    return;
  }
  try {
    ArtOnPopupMnuInit_ShareWithGroup(menu, articleIds, man);
    MThemeEx theme;
    // The own role is tested for all rights, not just read, so the command stays enabled while any
    // right is missing on one of the articles.
    if (small && man.GetCurrentTheme(theme) &&
        !IsNotSharedWith(man, articleIds, theme.GetCurrentRoleID(), prmAll))
      Grey(menu, kShareMe);
  } catch (const mySTL::Error&) {
    LogCaughtError("sharing menu: greying the items that do not apply");
  }
}

void ArtOnPopupMnuInit_Sharing(HMENU menu, std::initializer_list<long> articleIds, QelDataMan::MManagerEx& man) {
  // The explicit vector selects the other overload. Passing the list on as it is would call this
  // function again without end.
  ArtOnPopupMnuInit_Sharing(menu, std::vector<long>(articleIds), man);
}

void ArtOnPopupMnuInit_ShareWithGroup(HMENU menu, std::initializer_list<long> articleIds,
                                      QelDataMan::MManagerEx& man) {
  ArtOnPopupMnuInit_ShareWithGroup(menu, std::vector<long>(articleIds), man);
}

}  // namespace ShareTool
