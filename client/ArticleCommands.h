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
class CFolder;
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
// Kind 1 (or a mask of several kinds): the new-item dialog of all kinds; 32: the
// dialog of documents; others: the article command's new item.
void ArticleCmd_NewItemOfKind(long kind, NewItem::CNewItemInit& init, QelDataMan::MManagerEx& man);
void ArticleCmd_NewItemWithKeyword(long kind, long keywordId, QelDataMan::MManagerEx& man);
// The new-item dialog (type 4) under the parent; a refused parent is named as an
// error (1518) with tellRefusal and dropped.
void ArticleCmd_NewItemDlgFor(long parentId, bool tellRefusal, QelDataMan::MManagerEx& man);
// The same dialog as the business-ticket command of every view and of the frame
// (34207) asks for it: under the folder (0: none).
void ArticleCmd_NewItemFromRef(long parentId, bool tellRefusal, QelDataMan::MManagerEx& man);
// The new-item dialog of type 271; a refused parent is dropped silently.
void ArticleCmd_NewItemDlg(long parentId, QelDataMan::MManagerEx& man);
// The new-item dialog (type 4) over the active window, the articles its new item's
// parents. Always false (the dialog makes and opens what it makes itself).
bool ArticleCmd_ShowNewItemDlg(const std::vector<long>& ids, QelDataMan::MManagerEx& man);
// A comment window on the articles (read and reference copied from them).
bool ArticleCmd_NewComment(const std::vector<long>& ids, QelDataMan::MManagerEx& man, const CString& title = CString());
// A comment window on the article whose readers are asked for a read receipt (read and
// reference copied from it); the ById form reads the article first (none: false).
bool ArticleCmd_NewCommentWithReceipt(QelDataMan::MArticleEx& article);
bool ArticleCmd_NewCommentWithReceiptByID(long articleId, QelDataMan::MManagerEx& man);
// A new task window about the articles (the first gives its title and text, all are
// related to it); true when the window was made.
bool ArticleCmd_NewTaskFor(const std::vector<long>& ids, QelDataMan::MManagerEx& man);

// Menus. The article context menu for the selection: items greyed or removed by the
// selection's size and the theme's mode, the sharing items, the paste state and the
// default item 32835.
void ArticleCmd_InitContextMenu(HMENU menu, const std::vector<long>& ids, QelDataMan::MManagerEx& man);
// 57637 greyed unless the clipboard holds articles.
void ArticleCmd_UpdatePasteMenu(HMENU menu);
// 34369 only for one writable document whose file lies outside the database's folder;
// 34034 (open with) greyed unless one document is selected.
void ArticleCmd_InitDocumentMenu(HMENU menu, const std::vector<long>& ids, QelDataMan::MManagerEx& man);

// Folders. Whether items may be filed into the folder: not into a search folder
// (info 1094), else the user's right to change its relations (refused: said). False
// on errors and for a facade without its article.
bool ArticleCmd_CanAddToFolder(const QelDataMan::CFolder& folder);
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
// with the system's error and the others go on; a file of that name there is never
// replaced); into the theme's data folder under a free name (the first failure
// stops). The views hear of the documents whose file moved.
void ArticleCmd_MoveDocumentFilesTo(const std::vector<long>& ids, QelDataMan::MManagerEx& man);
void ArticleCmd_MoveDocumentFile(const std::vector<long>& ids, QelDataMan::MManagerEx& man);
// Duplicates the document through the new-item wizard (DuplicateDocument.cpp): the
// copy of its file is filed into a plain target folder, else where the wizard says;
// the new document's id, 0 when nothing was made.
long ArticleCmd_DuplicateDocument(long articleId, HWND owner, const QelDataMan::MArticleEx* targetFolder,
                                  QelDataMan::MManagerEx& man);
long ArticleCmd_DuplicateDocumentById(long articleId, HWND owner, QelDataMan::MManagerEx& man);
