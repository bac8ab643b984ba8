// The two commands the file managers offer on files and folders: store them into a
// theme (the new-item wizard, then the import with its progress window, then the
// theme shown in a client that is told of each new article) and show the article
// that already holds a file. The paths come whole from the program's arguments.
#pragma once

#include <vector>

#include "platform/text/CString.h"
#include "platform/win/Window.h"

namespace VyxShell {

// Texts of the commands and the answer of a file no theme holds.
inline constexpr int kStoreText = 34001;   // "Store into theme"
inline constexpr int kShowText = 2218;     // "Show in theme"
inline constexpr int kNotInKelmir = 1095;  // the path
// Sent to the client window of the theme for every article stored (the article id,
// 1): it refreshes its views as for a newly added article.
inline constexpr UINT kMsgArticleAdded = 2376;
// The pause before the client that was just brought up is told of the articles.
inline constexpr DWORD kClientSettleMs = 500;

enum class Command { Show, Store };
// The commands for a selection, in menu order: for one item Show above Store, for
// several Store alone, for none nothing.
std::vector<Command> CommandsFor(size_t selected);

struct StoreOutcome {
  long themeId = 0;
  std::vector<long> ids;   // the top-level articles stored, in order
  HWND client = nullptr;   // the client window told of them
};
// Stores the paths into the theme chosen in the new-item wizard (with one path its
// name is the proposed title). False when the wizard was cancelled or the import did
// not run (nothing is stored then), and when a file failed with an error (reported;
// the others are stored).
bool Store(const std::vector<CString>& paths, HWND owner, StoreOutcome* outcome = nullptr);
// The view of a tree item (see ShellFolder.h): the client opened at the theme, and at
// the folder (a view-init document, data code 13, naming it), where the client's own
// list shows the articles and its open rule applies (a folder opens into it, any
// other article shows its properties); with an article, that article is opened there
// too; the root is the manager's themes list. The client window, or null when none
// came (the root: always null).
inline constexpr ULONG_PTR kViewInitCode = 13;
HWND OpenView(long themeId, long folderId, long articleId = 0);
// Shows the themes that hold the file as a document; information 1095 when none
// does. False in that case.
bool Show(const CString& path, HWND owner);

}  // namespace VyxShell
