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
inline constexpr int kMountedNoFile = 2392;  // the path: shown in the themes' mount, no file
inline constexpr int kNamesNoArticle = 2394;  // the path
// Sent to the client window of the theme for every article stored (the article id,
// 1): it refreshes its views as for a newly added article.
inline constexpr UINT kMsgArticleAdded = 2376;
// The pause before the client that was just brought up is told of the articles.
inline constexpr DWORD kClientSettleMs = 500;

// Tells of articles stored or changed by this program: the client window given (the
// theme's, when one is open) refreshes its views for each (message kMsgArticleAdded,
// 1 for a new article), and the background manager gets a change notice of each, as
// of any change by another program.
void TellOfArticles(HWND client, long themeId, const std::vector<long>& ids, bool added);
// The same for the theme's client window, when one is open (none is started).
void TellOfArticles(long themeId, const std::vector<long>& ids, bool added);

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
// name is the proposed title). A path shown in a themes' mount stands for what it
// shows: a document for its stored file, anything else (a theme, a folder, an
// article's entry) is refused with information 2392, since it is kept in its theme
// already. False when the wizard was cancelled or the import did not run (nothing is
// stored then), and when anything asked was not stored (a path refused, an item
// skipped or failed: reported; the others are stored).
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
// does. False in that case. A path shown in a themes' mount shows what it is: a
// document as its stored file, an article, folder or theme in the client (OpenView).
bool Show(const CString& path, HWND owner);
// The property sheet of the article an entry of the themes' mount names ("TITLE.kelmir",
// in the mount or copied out of it) or a path in the mount shows; information 2394 when
// it names none. The theme's open client and the manager are told when the sheet
// stored the article. False when none was shown.
bool ShowProperties(const CString& path, HWND owner);

}  // namespace VyxShell
