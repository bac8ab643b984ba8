// Article and folder rules every front end applies the same way: what may be deleted
// or dropped where, whether document files are present, comment titles from texts,
// task names, pasting shortcuts and sending articles to another theme; and the
// relations of an article (ArticleRellation).
#pragma once

#include <vector>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/find/StoredQuery.h"
#include "platform/text/CString.h"
#include "platform/win/WinTypes.h"

namespace QelDataMan {
class CFolder;
class MManagerEx;
}  // namespace QelDataMan

namespace VyxClipboard {
class CItems;
class CRetItems;
}  // namespace VyxClipboard

namespace KelmirSharedStaff {

bool Article_IsDeletableArtType(const QelDataMan::MArticleEx& article);
bool Article_IsShortcut(const QelDataMan::MArticleEx& article);
// Clears the unread mark (property 0x20007) and, with refresh, sends the hint from wnd.
void Article_MarkRead(QelDataMan::MArticleEx& article, bool refresh, HWND wnd);
// Takes the article out of every folder holding it whose relations the user may change.
void Article_RemoveFromAllFolders(QelDataMan::MArticleEx& article);
// Warning 5019 for a folder whose permissions are disconnected from its parent's.
void Folder_ShowDisconPerm(QelDataMan::MArticleEx& article);
// A document's file must exist (in this theme); box 1536 when asked.
bool Document_CheckExists(QelDataMan::MManagerEx& man, long articleId, bool tell);
// The same for each item's article in order; false at the first that fails.
bool Document_CheckExists(QelDataMan::MManagerEx& man, const VyxClipboard::CItems& items, bool tell);
// The title of a comment made from the text: its first line without leading blanks,
// tabs as blanks, at most 64 characters ("..." after a full 64).
CString GetCommentTitle(const char16_t* text);
bool Folder_IsQueryFolder(const QelDataMan::CFolder& folder);
bool Folder_IsQueryFolder(long folderId, QelDataMan::MManagerEx& man);
// A published folder (not for mobility) where folders may not be shared (box 1565).
bool Folder_IsLockedThemeMap(long folderId, QelDataMan::MManagerEx& man, bool tell);
// b is a or lies below a.
bool Folder_IsChild(long a, long b, QelDataMan::MManagerEx& man);
// Whether folder a may be moved into b (-1: the root); boxes 1016 and 1017.
bool Folder_IsPossibleDropFolder(long a, long b, QelDataMan::MManagerEx& man);
bool IsDocPresent(QelDataMan::MArticleEx& article, bool tell);
bool IsAllDocsPresent(QelDataMan::MArticleEx& article);
bool IsAllDocsPresent(const std::vector<long>& ids, QelDataMan::MManagerEx& man);
bool CollectTypes(const std::vector<long>& ids, QelDataMan::MManagerEx& man, std::vector<long>& types);
CString AG_GetTaskName(int type);
QelDataMan::MArticleExPtr AddShortCut(QelDataMan::MManagerEx& man, long articleId);
// Shortcuts of the articles filed into the target folder (unfiled for 0 or below);
// no folders (box 2271).
void PasteAsShortCut(const std::vector<long>& ids, QelDataMan::MManagerEx& man, long targetFolder);
// The same for the articles on the clipboard in the private articles format (nothing
// when it holds none), or for the articles of clipboard items.
void PasteAsShortCut(QelDataMan::MManagerEx& man, long targetFolder);
void PasteAsShortCut(const VyxClipboard::CItems& items, QelDataMan::MManagerEx& man, long targetFolder);
void PasteAsShortCut(const VyxClipboard::CRetItems& items, QelDataMan::MManagerEx& man, long targetFolder);
// Copies, moves or links the articles into another theme the user chooses; tickets,
// business cases and folders are refused (box 2266).
void SendToDiffTheme(HWND owner, const std::vector<long>& ids, QelDataMan::MManagerEx& man);

}  // namespace KelmirSharedStaff

namespace ArticleRellation {

QelDataMan::MArticleColPtr GetRelation(const QelDataMan::MArticleEx& article, QelDataMan::VyxQueryCode code,
                                       long kinds = QelDataMan::queryAll);
QelDataMan::MArticleColPtr GetRelation(const QelDataMan::MArticleEx& article, long kinds);
void GetRelationIDs(const QelDataMan::MArticleEx& article, std::vector<long>& ids, long kinds);
// The first folder holding the article that the user may file into and that is no
// query folder; empty when none.
QelDataMan::MArticleExPtr FindParentFolderAddTo(const QelDataMan::MArticleEx& article);

}  // namespace ArticleRellation
