// Sharing the client's selections: with the theme's own role, the user's role in the
// theme, everyone, or one chosen role; with a warning before large shares. The
// permission rows themselves are written by ShareTool.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "kelmirshare/datamanager/Permission.h"
#include "platform/text/CString.h"
#include "platform/win/Window.h"

namespace QelDataMan {
class MManagerEx;
class MArticleEx;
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

  // Read and reference: what a share with a role gives unless told otherwise.
  static constexpr QelDataMan::VyxPermissionType kReadReference =
      static_cast<QelDataMan::VyxPermissionType>(QelDataMan::prmRead | QelDataMan::prmReference);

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
  // The same for a folder shared with its content (scope fcpContent; fcpSubfolders
  // counts nested folders too). Without content in the scope nothing is counted.
  bool ConfirmLargeShareFolder(long folderId, long scope);

  // Shares the folder (kind: see Kind, or a role id shifted left by 4 with bit 8 set)
  // and copies its permissions to the parts the scope names; then an update hint for
  // the folder and the note on folders whose inheritance is broken.
  bool ShareFolder(long folderId, long kind, HWND wnd, long scope, QelDataMan::VyxPermissionType perm);
  // Asks which parts of the folder go with it (see SetFolderScopeQuestion), then
  // ShareFolder. False when the user cancelled.
  bool ShareFolderAsk(long folderId, long kind, HWND wnd, QelDataMan::VyxPermissionType perm);
  bool ShareFolderWithTheme(long folderId, HWND wnd, QelDataMan::VyxPermissionType perm);
  bool ShareFolderWithMe(long folderId, HWND wnd);
  bool ShareFolderGlobally(long folderId, HWND wnd);

  // Takes the articles off hold in order; with notify an update hint for them. False
  // on a data-manager error (the articles before stay changed).
  bool RemoveOnHold(const std::vector<long>& ids, HWND wnd, bool notify);
  // The article's related articles get its read and reference rights; with notify the
  // articles changed hear of it.
  bool CopyLinksPerm(QelDataMan::MArticleEx& article, bool notify, bool switchDocsOnHold);
  // The first article (in order) that one of the roles may not read (neither the role
  // nor role 0 has the read right); null when every role may read every article.
  std::unique_ptr<QelDataMan::MArticleEx> FindFirstDenied(const std::vector<long>& roleIds,
                                                          const std::vector<long>& articleIds);
  // Whether the user has the rights on the article; a data-manager error is shown.
  bool CheckPerm(long articleId, QelDataMan::VyxPermissionType perm, long roleId);
  // Whether the user may add items to the folder (the reference right).
  bool CheckPermByID(long articleId);

  // A new comment window for the parents, which copies their permissions and flow
  // control through the masks; the title goes into the window when given.
  bool NewCommentWnd(const std::vector<long>& parentIds, QelDataMan::VyxPermissionType perm,
                     QelDataMan::VyxFlowControlType flow, const CString& title = CString());
  bool NewCommentWndFor(long parentId, QelDataMan::VyxPermissionType perm, QelDataMan::VyxFlowControlType flow);

  // Which parts of a folder that holds items or subfolders an action includes: the
  // scope as fcpContent and fcpSubfolders bits, or -1 when the user cancelled. The
  // default asks with dialog 275 (AskFolderShareScope).
  using FolderScopeQuestion = std::function<long(QelDataMan::MArticleEx& folder)>;
  static void SetFolderScopeQuestion(FolderScopeQuestion question);

 private:
  // Counts the unpublished articles and their documents' bytes below the folder;
  // true when a limit was passed.
  bool CountFolder(QelDataMan::MArticleEx& folder, long scope, long& count, long long& bytes);

  QelDataMan::MManagerEx& m_man;
};

// The scope of an action on the folder: 0 for a folder that holds nothing, else the
// answer of the folder scope question (-1: cancelled).
long CheckFolderForDelete(QelDataMan::MArticleEx& folder);

// The sharing commands of the views' menus for a selection: 34071 with the theme,
// 34072 with everyone (after warning 5000), 34073 off hold, 34111 with me, 34011 the
// sharing dialog. Other ids and an empty selection do nothing.
void ArticleCmd_ExecShareCommand(const std::vector<long>& ids, UINT command, HWND wnd, QelDataMan::MManagerEx& man);
// A role item of the sharing menu: read and reference for the role on the selection,
// then an update hint from wnd. Errors are swallowed.
void ArticleCmd_ShareWithRole(long roleId, const std::vector<long>& ids, HWND wnd, QelDataMan::MManagerEx& man);

// The bits of a sharing menu as prepared for a selection: which items are present and
// enabled (bit 0 34073, 1 34071, 2 34111, 3 34072, 4 34268, 5 34011), and from bit 10
// upward the enabled role items between 34111 and 34011 in menu order (at most 20
// positions after 34111). The frame's sharing menu reads the role bits in the same
// order.
int ArticleCmd_GetShareMenuState(HMENU menu);
// Those bits for the selection (34074 of the views): a sharing menu prepared for the
// ids and read; every item greyed for an empty selection.
int ArticleCmd_ShareMenuStateOf(const std::vector<long>& ids, QelDataMan::MManagerEx& man);
// The first bit of the role items.
constexpr int kShareMenuRoleBit = 10;
// A role item's command is this plus the role id. It does not fit the low word of
// WM_COMMAND's wParam: menus send it whole, and handlers compare the whole wParam.
constexpr UINT kShareRoleItemBase = 10000000;
constexpr UINT kShareRoleItemLast = kShareRoleItemBase + 999999;
// Whether a WM_COMMAND's wParam is a role item's command (not a notification of a
// control whose id and code happen to make the same number: those carry a window).
inline bool IsShareRoleItem(WPARAM wParam, LPARAM lParam = 0) {
  return lParam == 0 && wParam > kShareRoleItemBase && wParam <= kShareRoleItemLast;
}
