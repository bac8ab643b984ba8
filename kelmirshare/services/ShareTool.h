// The sharing actions every front end performs on articles. They answer false
// instead of throwing when the data manager fails; work already stored stays stored.
#pragma once

#include <initializer_list>
#include <vector>

#include "kelmirshare/datamanager/Permission.h"
#include "kelmirshare/find/QuerySql.h"
#include "platform/win/Menu.h"

namespace QelDataMan {
class MArticleEx;
class MManagerEx;
}  // namespace QelDataMan

namespace ShareTool {

// The same rule as PermTool::CheckPerm.
bool CheckPerm(const QelDataMan::MArticleEx& article, QelDataMan::VyxPermissionType bits, long roleId);

// Gives the current role every right on the article when that role created it (the
// first step of sharing an article of one's own). False when the data manager fails.
bool InitSharedArt(QelDataMan::MArticleEx& article);

// Marks the article as recently used (a comment of a discussion marks its topic);
// with hint the refresh hint 6 goes to the host's main window. Errors are shown.
void SetRecentlyUsed(QelDataMan::MArticleEx& article, bool hint);
void SetRecentlyUsedImpl(QelDataMan::MArticleEx& article, bool hint);

// Puts a published document whose local file holds changes on hold (the user must
// may write it); true when it did.
bool SwitchDocToOnHold(QelDataMan::MArticleEx& article);
// A document whose file was saved outside the system: a published one goes on hold
// (SwitchDocToOnHold); one kept here alone (not published: every document of a local
// theme) that the user may write takes the saved file as its release, stored, so its
// change is after its last indexing and the index reads it again. True when either
// changed the article.
bool TakeSavedDocument(QelDataMan::MArticleEx& article);

// A new permission row of the role with the bits.
void AddPermission(QelDataMan::MArticleEx& article, int roleId, QelDataMan::VyxPermissionType bits);

// Marks the document file of a published document of the local user's master copy
// for transfer when others may write it or the theme syncs for mobility.
void MarkReleaseML(QelDataMan::MArticleEx& article);

// True as soon as one of the articles is not shared with the role for every one of
// the bits (unpublished ones are not shared); false when all are, or for none.
bool IsNotSharedWith(QelDataMan::MManagerEx& man, const std::vector<long>& articleIds, long roleId, long bits);

// Shares the article as the folder is shared (a private article becomes shared first;
// only the four permission bits are merged).
void ShareLikeFolder(QelDataMan::MArticleEx& article, long folderId);

// The attachments of an e-mail get its permissions.
void AutoShareEMailsAttachments(QelDataMan::MArticleEx& article);

// Shares the article with one role for the bits and publishes it.
bool ShareWithOneRole(QelDataMan::MArticleEx& article, long roleId, QelDataMan::VyxPermissionType bits);

// The related articles get the article's read and reference rights; ids touched are
// appended to touched when given.
bool CopyLinksPerm(QelDataMan::MArticleEx& article, bool switchDocsOnHold, std::vector<long>* touched = nullptr);
bool CopyLinksPerm(QelDataMan::MArticleEx& article, QelDataMan::VyxQueryArtType kinds,
                   std::vector<long>* touched = nullptr);

// The sharing commands of a context menu for the articles: 34072 (everyone), 34011
// (the sharing dialog), 34071 (the theme's group) and 34111 (the own role) greyed
// where they cannot act, and the theme's group roles inserted before 34011 (command
// role id + 10000000). Selections of 26 or more articles are not read one by one.
void ArtOnPopupMnuInit_Sharing(HMENU menu, const std::vector<long>& articleIds, QelDataMan::MManagerEx& man);
void ArtOnPopupMnuInit_ShareWithGroup(HMENU menu, const std::vector<long>& articleIds, QelDataMan::MManagerEx& man);
// The forms for ids written out at the call ({id, id2}; {} for none). The ids are a
// typed list rather than a count followed by a C argument list, whose values the
// callee could not check.
void ArtOnPopupMnuInit_Sharing(HMENU menu, std::initializer_list<long> articleIds, QelDataMan::MManagerEx& man);
void ArtOnPopupMnuInit_ShareWithGroup(HMENU menu, std::initializer_list<long> articleIds, QelDataMan::MManagerEx& man);

}  // namespace ShareTool

// Names and icons of roles for list displays, one process-wide cache filled on demand.
namespace QelDataMan {
class MModInfoEx;
class MRoleEx;
}  // namespace QelDataMan

namespace RoleCache {

struct MRoleInfo {
  CString name;
  long icon = -1;
};

const MRoleInfo& GetRole(const QelDataMan::MRoleEx& role);
const MRoleInfo& GetCreator(const QelDataMan::MModInfoEx& info);
const MRoleInfo& GetModifier(const QelDataMan::MModInfoEx& info);
void Clear();
void Clear(long roleId);

}  // namespace RoleCache
