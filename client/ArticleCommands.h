// The article commands every client view shares, called with the selected article
// ids (in the view's order) and the data manager: opening, new items under parents,
// the article context menu, filing into folders and the theme top, the clipboard,
// and moving documents' files. Data-manager errors are shown and end the command,
// unless a function says otherwise; what was stored before stays stored.
#pragma once

#include <vector>

#include "platform/text/CString.h"
#include "platform/win/Window.h"

namespace QelDataMan {
class MManagerEx;
class MArticleEx;
}  // namespace QelDataMan
namespace NewItem {
class CNewItemInit;
}

// Opening. With Alt held the properties command (32804) goes to the window; else the
// article opens by its type, and its properties when it does not open. A read error
// goes to the caller.
void ArticleCmd_OpenArticle(HWND wnd, long articleId, bool openWith, QelDataMan::MManagerEx& man);
// A double click: a folder is marked read and selected in the main window (2345);
// anything else opens. Errors are swallowed.
void ArticleCmd_OnSelectArticle(HWND wnd, long articleId, QelDataMan::MManagerEx& man, bool openWith);
// A comment outside any discussion opens; anything else goes to the discussion view
// (2346 with the selection kind). 0 on errors.
int ArticleCmd_OpenComment(long articleId, long selectionKind, QelDataMan::MManagerEx& man);
// The article in its own window (2341, kind 1).
void ArticleCmd_OpenFloatWnd(long articleId);
// 34126 on a document: its window on the versions page; else the history on the web.
void ArticleCmd_ShowHistory(UINT command, long articleId, QelDataMan::MManagerEx& man);

// New items. The kind of a new-item command (32785 task, 32786 event, 32787 document,
// 32813 URL, 32828 contact, 34121 internal message, 34122 comment, 34124 folder,
// 34278 e-mail); 0 for other commands.
long ArticleCmd_KindOfCommand(UINT command);
void ArticleCmd_NewItemByCommand(UINT command, long parentId, bool tellRefusal, QelDataMan::MManagerEx& man);
// A new item of the kind under the parent (0: none; an internal message never has
// one). A parent the user may not add to is named (info 1518) and ends it with
// tellRefusal; without, the item is made without parent.
void ArticleCmd_NewItem(long parentId, long kind, bool tellRefusal, QelDataMan::MManagerEx& man);
// Kind 1: the new-item dialog of all kinds; 32: the dialog of documents; others: the
// article command's new item.
void ArticleCmd_NewItemOfKind(long kind, NewItem::CNewItemInit& init, QelDataMan::MManagerEx& man);
void ArticleCmd_NewItemWithKeyword(long kind, long keywordId, QelDataMan::MManagerEx& man);
// The new-item dialog (type 4) under the parent; a refused parent is named as an
// error (1518) with tellRefusal and dropped.
void ArticleCmd_NewItemDlgFor(long parentId, bool tellRefusal, QelDataMan::MManagerEx& man);
// The new-item dialog of type 271; a refused parent is dropped silently.
void ArticleCmd_NewItemDlg(long parentId, QelDataMan::MManagerEx& man);
// A comment window on the articles (read and reference copied from them).
bool ArticleCmd_NewComment(const std::vector<long>& ids, QelDataMan::MManagerEx& man, const CString& title = CString());
bool ArticleCmd_NewCommentWithReceiptByID(long articleId, QelDataMan::MManagerEx& man);

// Menus. The article context menu for the selection: items greyed or removed by the
// selection's size and the theme's mode, the sharing items, the paste state and the
// default item 32835.
void ArticleCmd_InitContextMenu(HMENU menu, const std::vector<long>& ids, QelDataMan::MManagerEx& man);
// 57637 greyed unless the clipboard holds articles.
void ArticleCmd_UpdatePasteMenu(HMENU menu);
// 34369 only for one writable document whose file lies outside the database's folder.
void ArticleCmd_InitDocumentMenu(HMENU menu, const std::vector<long>& ids, QelDataMan::MManagerEx& man);

// Folders. Whether items may be filed into the folder: not into a search folder
// (info 1094), else the user's right to change its relations.
bool ArticleCmd_CanAddToFolderByID(long folderId, QelDataMan::MManagerEx& man);
// Files the articles into the theme's top folder (when the theme has one).
void ArticleCmd_AddToThemeTop(const std::vector<long>& ids, QelDataMan::MManagerEx& man);
// Files the articles into the folder the user chooses (the top folder for the theme
// node); they stay in their other folders.
void ArticleCmd_MoveToFolder(const std::vector<long>& ids, QelDataMan::MManagerEx& man);
// The current theme and the articles on the clipboard, with their titles as text and
// their documents' files for other programs. Errors are swallowed.
void ArticleCmd_CopyToClipboard(const std::vector<long>& ids, QelDataMan::MManagerEx& man);

// Document files. Into a folder the user chooses (a file that cannot move is named
// with the system's error and the others go on); into the theme's data folder under
// a free name (the first failure stops).
void ArticleCmd_MoveDocumentFilesTo(const std::vector<long>& ids, QelDataMan::MManagerEx& man);
void ArticleCmd_MoveDocumentFile(const std::vector<long>& ids, QelDataMan::MManagerEx& man);
