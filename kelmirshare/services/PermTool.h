// The permission checks every front end asks before it changes articles. Each check
// answers no instead of throwing when the data manager fails; a refusal can be shown
// to the user with the message of the right that is missing.
#pragma once

#include <vector>

#include "kelmirshare/datamanager/Permission.h"

#include "kelmirshare/datamanager/ArticleEx.h"

namespace QelDataMan {
class MManagerEx;
}  // namespace QelDataMan

namespace PermTool {

// Whether the role (0: the current user) holds every one of the bits on the article.
// Bits 0 are always held.
bool CheckPerm(const QelDataMan::MArticleEx& article, QelDataMan::VyxPermissionType bits, long roleId);

// Whether the current user may edit the article (prmWrite); no message.
bool IsEditPossible(const QelDataMan::MArticleEx& article);
bool IsEditPossible(const QelDataMan::MManagerEx& man, long articleId);

// Bit 1: the attachments of e-mails are checked too.
enum CheckPermType : long { cptDefault = 0, cptAttachments = 1 };
// The first article (or attachment) of the list on which the current user holds none
// of the bits; empty when every one passes or the data manager fails.
QelDataMan::MArticleExPtr CheckPerm(CheckPermType type, const QelDataMan::MManagerEx& man,
                                    const std::vector<long>& articleIds, QelDataMan::VyxPermissionType bits);
// Whether the user may delete every article of the list (message 12040 with the
// first refused title when asked).
bool CheckDelPerm(CheckPermType type, const QelDataMan::MManagerEx& man, const std::vector<long>& articleIds,
                  bool showMessage);
// Whether anything may be deleted in the current theme (message 1096 with the
// theme's name when asked).
bool CanUsereDeleteInTheme(QelDataMan::MManagerEx& man, bool showMessage);

// Whether the current user may change the article's relations: link items to it and
// file items in it (prmReference). A refusal shows message 1518 with the article's
// title when asked.
bool IsPossibleChgRel(const QelDataMan::MArticleEx& article, bool showMessage);
// The same for the article with this id; false (no message) when it cannot be read.
bool IsPossibleChgRel(const QelDataMan::MManagerEx& man, long articleId, bool showMessage);
// The same for every id in order; false at the first refused one (true for none).
bool IsPossibleChgRel(const QelDataMan::MManagerEx& man, const std::vector<long>& articleIds, bool showMessage);

}  // namespace PermTool
