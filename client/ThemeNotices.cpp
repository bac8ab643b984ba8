/*
 * Shows a theme's pending hint or, failing that, the information that it is suspended, and
 * remembers in the theme's own settings that it was shown or switched off. ShowThemeNoticesOnce
 * picks at most one box per call; the two functions it calls test their setting, show the box
 * through ShowNotice and write the answer back.
 */
#include "client/ThemeNotices.h"

#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/ui/MessageBox.h"

using namespace QelDataMan;

namespace {

// The warning template with its check box: OK alone, centred, as the default button;
// Escape closes a box of one button with it.
bool ShowNotice(HWND owner, const CString& text, bool readOnly) {
  kel::ui::WarningDialog dialog;
  dialog.owner = owner;
  dialog.templateId = CWarningDlg::IDD;
  dialog.text = text.Str();
  dialog.icon = MB_ICONINFORMATION;
  dialog.buttons = {{IDOK, kel::ui::DialogButton::kCentred}};
  dialog.defaultButton = IDOK;
  // A read-only theme could not keep the choice: no box to tick.
  dialog.showCheckBox = !readOnly;
  // A read-only theme gives false whatever the box reports, so ShowThemeInfoOnce writes nothing to
  // it.
  return kel::ui::GetMessageBoxService().ShowWarning(dialog).checked && !readOnly;
}

CString WithName(int format, const MThemeEx& theme) {
  CString text;
  text.Format(CStringResource(format).GetString(), theme.GetName().GetString());
  return text;
}

}  // namespace

bool ShowThemeHintOnce(HWND owner, MThemeEx& theme, bool readOnly) {
  if (theme.GetSettingL(kThemeHintPending, 0) != 1) return false;
  const bool off = ShowNotice(owner, WithName(kThemeHintText, theme), readOnly);
  if (!readOnly) {
    // Written after the box has closed; the hint stays away until the setting is 1 again.
    theme.SetSettingL(kThemeHintPending, 0);
    if (off) theme.SetSettingL(kThemeHintOff, 1);
  }
  return true;
}

void ShowThemeInfoOnce(HWND owner, MThemeEx& theme, bool creator, bool readOnly) {
  if (theme.GetSettingL(kThemeInfoOff, 0) == 1) return;
  CString text = WithName(kThemeInfoText, theme);
  if (creator) text += CString(u"\n\n") + CStringResource(kThemeInfoCreator);
  if (ShowNotice(owner, text, readOnly)) theme.SetSettingL(kThemeInfoOff, 1);
}

void ShowThemeNoticesOnce(HWND owner, MThemeEx& theme, bool readOnly) {
  // A hint shown ends the call: the suspension information waits for a later one.
  if (ShowThemeHintOnce(owner, theme, readOnly)) return;
  const long flags = theme.GetFlags();
  if (!(flags & gfSuspend)) return;
  const long role = theme.GetCurrentRoleID();
  if (role <= 0 || role == ROLE_UNKNOWN) return;
  bool creator = (flags & gfSecurStor) != 0;
  if (!creator) {
    // The change record is read just when secure storage has not settled the question. If it
    // cannot be read, the creator's sentence is left out.
    MModInfoEx info;
    creator = info.Initialize(theme.GetPMan(), theme.GetThemeID(), entTheme) && info.GetCreator() == role;
  }
  ShowThemeInfoOnce(owner, theme, creator, readOnly);
}
