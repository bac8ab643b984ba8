/*
 * Answers whether a user may edit, delete or relink articles, given either as objects or as ids
 * that are first read through the data manager. The single-article checks rest on the CheckPerm
 * that takes a role and demands all the bits. The list form of CheckPerm instead looks for the
 * first article on which none of the bits is held, and CheckDelPerm turns that article into an
 * answer and a message.
 */
#include "kelmirshare/services/PermTool.h"

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/MessageBoxes.h"

using namespace QelDataMan;

namespace PermTool {

namespace {

constexpr int kMsgNoRelationRight = 1518;  // "%s": the article's title
constexpr int kMsgNoDeleteRight = 12040;   // "%s": the article's title
constexpr int kMsgNoDeleteInTheme = 1096;  // "%s": the theme's name

// The article of that id from the collection of all kinds; empty when there is none.
MArticleExPtr ReadArticle(const MManagerEx& man, long id) {
  MArticleExPtr article(new MArticleEx(&man));
  if (!man.GetArticles(queryAll)->Read(id, *article)) return MArticleExPtr();
  return article;
}

// One common bit is enough here: with 6 asked and 2 held the result is 2, which passes, whereas
// CheckPerm for a role would refuse. Asking for 0 bits never passes.
bool HoldsAny(const MArticleEx& article, VyxPermissionType bits) { return (article.GetUserPermission(0) & bits) != 0; }

}  // namespace

bool CheckPerm(const MArticleEx& article, VyxPermissionType bits, long roleId) {
  // Decided before the article is asked, so the answer is yes even where reading its permissions
  // would throw.
  if (bits == prmEmpty) return true;
  try {
    // Comparing with bits demands all of them: 6 asked and 2 held gives 2, not 6, so the answer is
    // no.
    return (article.GetUserPermission(roleId) & bits) == bits;
  } catch (const mySTL::Error&) {
    return false;
  }
}

bool IsEditPossible(const MArticleEx& article) { return CheckPerm(article, prmWrite, 0); }

bool IsEditPossible(const MManagerEx& man, long articleId) {
  try {
    MArticleExPtr article = ReadArticle(man, articleId);
    // The pointer is tested first because ReadArticle returns an empty one for an unknown id,
    // which then counts as not editable.
    return article.get() && IsEditPossible(*article);
  } catch (const mySTL::Error&) {
    return false;
  }
}

MArticleExPtr CheckPerm(CheckPermType type, const MManagerEx& man, const std::vector<long>& articleIds,
                        VyxPermissionType bits) {
  try {
    for (long id : articleIds) {
      MArticleExPtr article = ReadArticle(man, id);
      // An id without an article is passed over, not reported as refused.
      if (!article.get()) continue;
      if (!HoldsAny(*article, bits)) return article;
      // The article itself has passed by now; only e-mails go on to their attachments, and only
      // when the type asks for it.
      if (!(type & cptAttachments) || article->GetType() != artEmail) continue;
      MArticleEnum attachments(&man);
      CEmail(article.get()).GetAttachments(attachments);
      // Returns a copy, so the result does not depend on the enumeration, which ends with this
      // loop pass.
      while (attachments.MoveNext())
        if (!HoldsAny(*attachments.GetCurrent(), bits)) return MArticleExPtr(new MArticleEx(*attachments.GetCurrent()));
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("checking the permissions of articles");
  }
  return MArticleExPtr();
}

bool CheckDelPerm(CheckPermType type, const MManagerEx& man, const std::vector<long>& articleIds, bool showMessage) {
  MArticleExPtr refused = CheckPerm(type, man, articleIds, prmDelete);
  if (!refused.get()) return true;
  // The title can be that of an attachment instead of the listed e-mail, since the refused item
  // itself comes back.
  if (showMessage) ShowError(kMsgNoDeleteRight, refused->GetTitle().GetString());
  return false;
}

bool CanUsereDeleteInTheme(MManagerEx& man, bool showMessage) {
  try {
    MThemeExPtr theme = man.GetCurrentTheme();
    // The flag is a prohibition: a clear bit means that deleting is allowed.
    if ((theme->GetFlags() & gfItemsAreNotDeleted) == 0) return true;
    if (showMessage) ShowError(kMsgNoDeleteInTheme, theme->Name.GetString());
  } catch (const mySTL::Error&) {
    // A failure also ends in the answer no; showMessage only chooses between telling the user and
    // logging.
    if (showMessage)
      ShowCaughtError();
    else
      LogCaughtError("checking whether the theme lets items be deleted");
  }
  return false;
}

bool IsPossibleChgRel(const MArticleEx& article, bool showMessage) {
  if (CheckPerm(article, prmReference, 0)) return true;
  if (showMessage) {
    // The title has its own try block, so failing to read it leaves an empty title in the message
    // but does not change the refusal.
    CString title;
    try {
      title = article.GetTitleUser();
    } catch (const mySTL::Error&) {
      LogCaughtError("reading the title of an article without relation rights");
    }
    ShowError(kMsgNoRelationRight, title.GetString());
  }
  return false;
}

bool IsPossibleChgRel(const MManagerEx& man, long articleId, bool showMessage) {
  MArticleEx article(&man);
  try {
    if (!man.GetArticles(queryAll)->Read(articleId, article)) return false;
  } catch (const mySTL::Error&) {
    return false;
  }
  // Reached only with an article that was read; it makes the decision and shows the message.
  return IsPossibleChgRel(article, showMessage);
}

bool IsPossibleChgRel(const MManagerEx& man, const std::vector<long>& articleIds, bool showMessage) {
  // Stopping at the first refusal limits the user to one message: if 7 is refused in the list 4,
  // 7, 9, then 9 is not read.
  for (long id : articleIds)
    if (!IsPossibleChgRel(man, id, showMessage)) return false;
  return true;
}

}  // namespace PermTool
