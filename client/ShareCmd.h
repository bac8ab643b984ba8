// Sharing the client's selections: with the theme's own role, the user's role in the
// theme, everyone, or one chosen role; with a warning before large shares. The
// permission rows themselves are written by ShareTool.
#pragma once

#include <vector>

#include "kelmirshare/datamanager/Permission.h"
#include "platform/win/Window.h"

namespace QelDataMan {
class MManagerEx;
}

class CShareCmd {
 public:
  // Who a share goes to (the callers' numbers).
  enum Kind : long { kWithTheme = 1, kWithMe = 2, kGlobally = 4 };
  // A share warns first from this many articles not yet published, or from this many
  // bytes of their documents.
  static constexpr long kLargeShareCount = 500;
  static constexpr long long kLargeShareBytes = 20971520;
  static constexpr UINT kLargeShareWarning = 5031;

  explicit CShareCmd(QelDataMan::MManagerEx& man) : m_man(man) {}

  bool IsPossibleShare() const;
  bool IsPossiblePblOnWeb() const;

  // Shares the articles in order with the kind's role (see Kind); the first refusal or
  // data-manager error ends it (the articles before stay shared, no hint is sent).
  // With notify, one update hint for all ids from wnd.
  bool Share(const std::vector<long>& ids, long kind, HWND wnd, bool notify, QelDataMan::VyxPermissionType perm);
  bool ShareWithTheme(const std::vector<long>& ids, HWND wnd, QelDataMan::VyxPermissionType perm);
  bool ShareWithMe(const std::vector<long>& ids, HWND wnd);
  // Only where the theme may publish on the web.
  bool ShareGlobally(const std::vector<long>& ids, HWND wnd);
  // One article with one role; a shortcut gets the shortcut's rights (21) unless the
  // role is the automatic one. Info 1037 when the user may not share it so.
  bool ShareWithOneRole(long articleId, long roleId, QelDataMan::VyxPermissionType perm);
  // The large-share check, then read and reference for the role on each article.
  bool ShareWithRoleList(long roleId, const std::vector<long>& ids);
  // True to go on: the articles are few and small, the user said Yes to warning 5031,
  // or that warning is switched off (then nothing is counted).
  bool ConfirmLargeShare(const std::vector<long>& ids);

 private:
  QelDataMan::MManagerEx& m_man;
};

// The sharing commands of the views' menus for a selection: 34071 with the theme,
// 34072 with everyone (after warning 5000), 34073 off hold, 34111 with me. Other ids
// and an empty selection do nothing.
void ArticleCmd_ExecShareCommand(const std::vector<long>& ids, UINT command, HWND wnd, QelDataMan::MManagerEx& man);
// A role item of the sharing menu: read and reference for the role on the selection,
// then an update hint from wnd. Errors are swallowed.
void ArticleCmd_ShareWithRole(long roleId, const std::vector<long>& ids, HWND wnd, QelDataMan::MManagerEx& man);
