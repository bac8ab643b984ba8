/*
 * Changes who may use an article by editing its permission rows and its shared state, and keeps a
 * map of role names and icons for lists. Sharing with one role has a fixed order: the creator's
 * own rights, the role's row, the published state and last an e-mail's attachments, which copy the
 * rights stored by then. Related articles run through one common loop, which can also put changed
 * documents on hold. Steps are stored one after the other with Update, so a failure half way
 * leaves the earlier ones in place. The role map is independent of the sharing functions.
 */
#include "kelmirshare/services/ShareTool.h"

#include <map>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/PermTool.h"

using namespace QelDataMan;

namespace ShareTool {

namespace {

constexpr long kPropRecentlyUsed = 0x10016;
constexpr long kPropNoTransfer = 0x10024;
constexpr long kPropTransferFile = 0x10012;
constexpr long kSettingMobility = 34;
constexpr UINT kWarnOnHoldReleased = 5021;
// 23 is 16 + 4 + 2 + 1, so exactly four bits are set.
constexpr VyxPermissionType kFourBits = static_cast<VyxPermissionType>(23);
constexpr VyxPermissionType kReadReference = static_cast<VyxPermissionType>(prmRead | prmReference);

bool IsMobilityTheme(const MArticleEx& article) {
  return article.GetThemeEx()->GetSettingL(kSettingMobility) != 0;
}

}  // namespace

bool CheckPerm(const MArticleEx& article, VyxPermissionType bits, long roleId) {
  return PermTool::CheckPerm(article, bits, roleId);
}

// True only says that nothing was thrown. An article created by another role, or one without
// modification info, is left as it is and also answers true.
bool InitSharedArt(MArticleEx& article) {
  try {
    MModInfoExPtr info = article.GetModifyInfo();
    if (info.get() && info->GetCreator() == article.GetCurrentRoleArtTheme()) article.InitShared();
    return true;
  } catch (const mySTL::Error&) {
    return false;
  }
}

void SetRecentlyUsedImpl(MArticleEx& article, bool hint) {
  try {
    article.SetUsedNow();
    // Stored before the hint goes out, so that a window reading the article again finds the new
    // time.
    article.Update();
    if (hint) {
      // The hint lives on the stack and is passed by address, so it is valid only for the duration
      // of the call.
      MRefreshHint refresh(MRefreshHint::Used, article.GetID(), entArticle);
      KelmirShare::SendMessageQelShareMainWnd(kMsgRefreshHint, 0, reinterpret_cast<LPARAM>(&refresh));
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("marking an article recently used");
  }
}

void SetRecentlyUsed(MArticleEx& article, bool hint) {
  try {
    article.PutValue(kPropRecentlyUsed, 0L);
    // A topic stores its own id in the property, where other articles keep the 0 written above.
    if (article.IsDiscTopic()) {
      article.PutValue(kPropRecentlyUsed, article.GetID());
      SetRecentlyUsedImpl(article, hint);
      return;
    }
    if (article.GetType() == artComment) {
      CComment comment(&article);
      if (comment.IsDiscPart()) {
        MArticleExPtr topic = comment.GetDiscTopic();
        if (topic.get()) {
          // The topic keeps its own id: it is the topic that was used.
          SetRecentlyUsed(*topic, hint);
          return;
        }
      }
    }
    SetRecentlyUsedImpl(article, hint);
  } catch (const mySTL::Error& e) {
    // SetRecentlyUsedImpl catches and logs its own errors, so what is shown here comes from the
    // steps before it.
    ShowInfo(e);
  }
}

bool SwitchDocToOnHold(MArticleEx& article) {
  try {
    if (article.GetType() != artDocument || article.GetSharedState() != shrPublished) return false;
    if (!CheckPerm(article, prmWrite, 0)) return false;
    const long state = CDocument(&article).GetState(dcsExists | dcsReleaseChanged);
    // Both bits are required: the file must be there and it must hold changes. One bit alone
    // leaves the document published.
    if ((state & (dcsExists | dcsReleaseChanged)) != (dcsExists | dcsReleaseChanged)) return false;
    article.SetSharedStateUser(shrOnHold);
    article.Update();
    return true;
  } catch (const mySTL::Error&) {
    return false;
  }
}

// The two halves exclude each other by shared state: the first acts on published documents, the
// second on unpublished ones. A published document without changes therefore ends in false, with
// nothing stored.
bool TakeSavedDocument(MArticleEx& article) {
  if (SwitchDocToOnHold(article)) return true;
  try {
    if (article.GetType() != artDocument || article.GetSharedState() != shrNotPublished) return false;
    if (!CheckPerm(article, prmWrite, 0)) return false;
    // The release is taken first, and the article is stored only if that worked.
    if (!article.GetDocInfo()->UpdateRelease(false, false)) return false;
    article.Update();
    return true;
  } catch (const mySTL::Error&) {
    return false;
  }
}

// Makes a new row without looking for an existing one of the same role, unlike ShareWithOneRole.
// Errors pass through to the caller.
void AddPermission(MArticleEx& article, int roleId, VyxPermissionType bits) {
  MPermissionExPtr permission = article.GetPermissions()->New();
  permission->InitRole(roleId, bits);
  permission->Update();
}

void MarkReleaseML(MArticleEx& article) {
  try {
    // One of these is enough to stop: a no-transfer mark, a master copy that is not the local
    // user's, or an article that is not published.
    if (article.GetValueL(kPropNoTransfer, 0) != 0 || article.GetMasterLoc() != mlcLocalUser ||
        article.GetSharedState() != shrPublished)
      return;
    if ((article.GetOthersPermission() & prmWrite) != 0 || IsMobilityTheme(article)) {
      article.PutValue(kPropTransferFile, 1L);
      article.Update();
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("marking an article's file for transfer");
  }
}

// An error gives false too, which the context menus take as shared already, so they grey the
// command.
bool IsNotSharedWith(MManagerEx& man, const std::vector<long>& articleIds, long roleId, long bits) {
  try {
    MArticleColPtr all = man.GetArticles(queryAll);
    for (long id : articleIds) {
      MArticleEx article(&man);
      // Articles that cannot be read are skipped and do not count as unshared.
      if (!all->Read(id, article)) continue;
      if (article.GetSharedState() == shrNotPublished) return true;
      // All the bits must be present: for bits 3, a role holding only 1 gives 1 != 3, and the
      // article counts as not shared.
      if ((article.GetUserPermission(roleId) & bits) != bits) return true;
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("checking whether articles are shared with a role");
  }
  return false;
}

void ShareLikeFolder(MArticleEx& article, long folderId) {
  // The creator's rights are set up before the folder's are merged in. The result is not checked,
  // so the copying goes on even if this step failed.
  if (article.GetSharedType() == shrPrivate) InitSharedArt(article);
  article.CopyPermissions(folderId, acpMerge, kFourBits, static_cast<VyxFlowControlType>(0));
}

void AutoShareEMailsAttachments(MArticleEx& article) {
  try {
    if (article.GetType() != artEmail) return;
    MArticleEnum attachments(article.GetPMan());
    CEmail(&article).GetAttachments(attachments);
    while (attachments.MoveNext()) {
      MArticleEx* attachment = attachments.GetCurrent();
      // An attachment on hold is handed to CVyxManLight before it receives the e-mail's
      // permissions.
      if (attachment->GetSharedState() == shrOnHold) CVyxManLight(*attachment->GetPManEx()).RemoveMLOnHold(*attachment);
      attachment->CopyPermissions(article.GetID(), acpMerge, kFourBits, static_cast<VyxFlowControlType>(0));
      InitSharedArt(*attachment);
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("sharing an e-mail's attachments");
  }
}

bool ShareWithOneRole(MArticleEx& article, long roleId, VyxPermissionType bits) {
  try {
    const long myRole = article.GetCurrentRoleArtTheme();
    // Folder sharing is checked only for another role. A folder for the own role passes without
    // the question to CVyxManLight.
    if (roleId != myRole && article.GetType() == artFolder &&
        !CVyxManLight(*article.GetPManEx()).IsPossibleFldShare(true))
      return false;
    const short state = article.GetSharedState();
    if (state != shrNotPublished && state != shrOrphan && (article.GetUserPermission(roleId) & bits) != 0) return true;
    MModInfoExPtr info = article.GetModifyInfo();
    if (!info.get() || info->GetCreator() == 0 || info->GetCreator() == myRole) InitSharedArt(article);
    // Read after InitSharedArt, so a row made by that step for the same role is found below
    // instead of being added twice.
    MPermissionColPtr permissions = article.GetPermissions();
    MPermissionEnumPtr rows = permissions->GetEnumerator();
    // An existing row is changed and a new one made only when there is none, which keeps one row
    // per role.
    if (MPermissionEx* row = rows->FindByRoleID(roleId)) {
      row->SetPermission(bits);
      row->Update();
    } else {
      MPermissionExPtr permission = permissions->New();
      permission->InitRole(roleId, bits);
      permission->Update();
    }
    // Published only once the role's row is stored. If a step above throws, the state stays what
    // it was.
    article.SetSharedStateUser(shrPublished);
    article.Update();
    // Must follow the Update above, because the attachments copy their permissions from the stored
    // e-mail by its id.
    AutoShareEMailsAttachments(article);
    return true;
  } catch (const mySTL::Error&) {
    return false;
  }
}

namespace {

// Common loop of both CopyLinksPerm forms. On failure it answers false, but the articles already
// handled keep their rights and their ids remain in touched.
bool CopyLinksPermImpl(MArticleEx& article, long kinds, bool switchDocsOnHold, std::vector<long>* touched) {
  try {
    CQueryPtr query = article.GetRelations(kinds);
    MArticleCol related(article.GetPMan(), query.get());
    // The theme's setting is read at the first document on hold and then reused, so calls without
    // such documents never ask for it.
    bool mobility = false, mobilityRead = false;
    for (MArticleEnumPtr e = related.GetEnumerator(); e->MoveNext();) {
      MArticleEx* other = e->GetCurrent();
      // SwitchDocToOnHold acts as well as tests. The second condition catches documents that were
      // on hold before, for which it answers false.
      if (switchDocsOnHold && other->GetType() == artDocument &&
          (SwitchDocToOnHold(*other) || other->GetSharedState() == shrOnHold)) {
        if (!mobilityRead) {
          mobility = IsMobilityTheme(article);
          mobilityRead = true;
        }
        CVyxManLight::RemoveMLOnHold(*other, mobility);
        ShowWarning(kWarnOnHoldReleased, 0, true, 100, 6);
      }
      other->CopyPermissions(article.GetID(), acpMerge, kReadReference, static_cast<VyxFlowControlType>(0));
      InitSharedArt(*other);
      if (touched) touched->push_back(other->GetID());
    }
    return true;
  } catch (const mySTL::Error&) {
    return false;
  }
}

}  // namespace

bool CopyLinksPerm(MArticleEx& article, bool switchDocsOnHold, std::vector<long>* touched) {
  return CopyLinksPermImpl(article, queryAll, switchDocsOnHold, touched);
}

// This form never puts documents on hold.
bool CopyLinksPerm(MArticleEx& article, VyxQueryArtType kinds, std::vector<long>* touched) {
  return CopyLinksPermImpl(article, kinds, false, touched);
}

}  // namespace ShareTool

namespace RoleCache {

namespace {

// References into a std::map survive later insertions, so the entries handed out stay valid until
// they are erased by one of the Clear functions.
std::map<long, MRoleInfo>& Cache() {
  static std::map<long, MRoleInfo> cache;
  return cache;
}

// An entry that exists is never overwritten. Without a role a blank one with icon -1 is stored, so
// a role that cannot be found is not looked up again until the cache is cleared.
const MRoleInfo& Store(long roleId, const MRoleEx* role) {
  auto [it, added] = Cache().try_emplace(roleId);
  if (added && role) it->second = {role->GetName(), role->GetIcon()};
  return it->second;
}

}  // namespace

// The cached entry wins over the role passed in, so a renamed role shows its old name until Clear
// is called for its id.
const MRoleInfo& GetRole(const MRoleEx& role) { return Store(role.GetRoleID(), &role); }

const MRoleInfo& GetCreator(const MModInfoEx& info) {
  auto found = Cache().find(info.GetCreator());
  // Looked up before GetCreatorRole is called, so the role is fetched only for an id not cached
  // yet.
  if (found != Cache().end()) return found->second;
  MRoleExPtr role = info.GetCreatorRole();
  return Store(info.GetCreator(), role.get());
}

const MRoleInfo& GetModifier(const MModInfoEx& info) {
  auto found = Cache().find(info.GetModifier());
  if (found != Cache().end()) return found->second;
  MRoleExPtr role = info.GetModifierRole();
  return Store(info.GetModifier(), role.get());
}

// Both forms end the life of references handed out earlier, so callers must not keep them across a
// call.
void Clear() { Cache().clear(); }
void Clear(long roleId) { Cache().erase(roleId); }

}  // namespace RoleCache
