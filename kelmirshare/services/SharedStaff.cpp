/*
 * Carries out commands on selected articles, such as pasting shortcuts and sending to another
 * theme, and answers the questions these and other commands ask first. Selections arrive as
 * clipboard items or ids and are reduced to a list of ids, from which articles are read one by
 * one. The commands check types and documents before they create anything, and then send the main
 * window a refresh hint with the ids concerned. Most checks turn an error of the data manager into
 * a plain answer, while the commands show it. Relations between articles are read through queries
 * built in ArticleRellation, which the folder functions here use too.
 */
#include "kelmirshare/services/SharedStaff.h"

#include <algorithm>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/SmartCopy.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/XMLWrite.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/NewArticleInit.h"
#include "kelmirshare/services/PermTool.h"
#include "platform/text/Codec.h"

using namespace QelDataMan;

namespace KelmirSharedStaff {

namespace {

constexpr long kPropShortcut = 90;
constexpr long kPropUnread = 0x20007;
constexpr UINT kWarnDisconPerm = 5019;
constexpr int kMsgDocMissing = 1536;
constexpr int kMaxCommentTitle = 64;
constexpr int kMsgIntoItself = 1016;
constexpr int kMsgBelowItself = 1017;
constexpr int kMsgDocNotPresent = 1088;
constexpr int kMsgLockedFolder = 1565;
constexpr int kMsgNotSendable = 2266;
constexpr int kMsgSendMessages = 2267;
constexpr int kMsgSendMembers = 2268;
constexpr int kMsgSendDates = 2269;
constexpr int kMsgNoFolderShortcuts = 2271;
constexpr int kStrTaskNames = 35002;

bool Has(const std::vector<long>& types, long type) { return std::find(types.begin(), types.end(), type) != types.end(); }

// Gives an empty pointer when the id cannot be read, so callers test the result before using it.
// Errors thrown by the data manager pass through.
MArticleExPtr ReadArticle(MManagerEx& man, long id) {
  MArticleExPtr article(new MArticleEx(&man));
  if (!man.GetArticles(queryAll)->Read(id, *article)) return MArticleExPtr();
  return article;
}

void SendHint(MRefreshHint::Action action, const std::vector<long>& ids) {
  // The hint's own id is -1 because the articles are named in its list. The call goes out even
  // when that list is empty.
  MRefreshHint hint(action, -1, entArticle);
  for (long id : ids) hint.ids.push_back(static_cast<LONG>(id));
  KelmirShare::SendMessageQelShareMainWnd(kMsgRefreshHint, 0, reinterpret_cast<LPARAM>(&hint));
}

}  // namespace

bool Article_IsDeletableArtType(const MArticleEx& article) {
  const long type = article.GetType();
  if (type != artMember && type != artBusinessCase) return true;
  // Members and business cases can be deleted only as orphans, while other types always can.
  return article.GetSharedState() == shrOrphan;
}

bool Article_IsShortcut(const MArticleEx& article) {
  try {
    return !article.GetValue(kPropShortcut).IsEmpty();
  } catch (const mySTL::Error&) {
    return false;
  }
}

void Article_MarkRead(MArticleEx& article, bool refresh, HWND wnd) {
  try {
    // An article already read is neither stored nor announced again, which spares the windows a
    // needless refresh.
    if (article.GetValueL(kPropUnread, 0) == 0) return;
    article.PutValue(kPropUnread, 0L);
    article.Update();
    if (!refresh) return;
    MRefreshHint hint(MRefreshHint::Changed, article.GetID(), entArticle);
    hint.sourceWnd = wnd;
    KelmirShare::SendMessageQelShareMainWnd(kMsgRefreshHint, 0, reinterpret_cast<LPARAM>(&hint));
  } catch (const mySTL::Error&) {
    LogCaughtError("marking an article read");
  }
}

void Article_RemoveFromAllFolders(MArticleEx& article) {
  try {
    MArticleColPtr holders = ArticleRellation::GetRelation(article, qcdParents, queryFolders);
    for (MArticleEnumPtr e = holders->GetEnumerator(); e->MoveNext();) {
      MArticleEx* folder = e->GetCurrent();
      // Folders whose relations may not be changed are passed over, so the article can remain in
      // some of them. An error ends the loop, and removals made before it stay.
      if (folder->GetType() != artFolder || !PermTool::IsPossibleChgRel(*folder, false)) continue;
      CFolder(folder).GetArticles(queryAll)->Remove(article.GetID(), 0);
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("removing an article from its folders");
  }
}

void Folder_ShowDisconPerm(MArticleEx& article) {
  try {
    // Whether the warning is still wanted is asked first, so the permissions are not examined for
    // a message nobody would see.
    if (article.GetType() != artFolder || !IsNeedShowWarning(kWarnDisconPerm)) return;
    if (!CFolder(&article).IsDisconPerm()) return;
    CString text;
    // The same number names the warning and its text, into which the folder's title is formatted.
    text.Format(CStringResource(kWarnDisconPerm), article.GetTitle().GetString());
    ShowWarning(kWarnDisconPerm, text, 0, true, 100);
  } catch (const mySTL::Error&) {
    LogCaughtError("checking a folder's sharing permissions");
  }
}

// Only a document can fail this check: an id that cannot be read or another type answers true. An
// error of the data manager answers false without a message.
bool Document_CheckExists(MManagerEx& man, long articleId, bool tell) {
  try {
    MArticleExPtr article = ReadArticle(man, articleId);
    if (!article.get() || article->GetType() != artDocument) return true;
    const long mask = dcsExists | dcsDiffTheme;
    // Equality with dcsExists needs that bit set and dcsDiffTheme clear, so a file that exists but
    // reports the other theme counts as missing.
    if ((CDocument(article.get()).GetState(mask) & mask) == dcsExists) return true;
    if (tell) ShowInfo(kMsgDocMissing, article->GetTitle().GetString());
    return false;
  } catch (const mySTL::Error&) {
    return false;
  }
}

bool Document_CheckExists(MManagerEx& man, const VyxClipboard::CItems& items, bool tell) {
  std::vector<long> ids;
  items >> ids;
  for (long id : ids)
    if (!Document_CheckExists(man, id, tell)) return false;
  // The loop stops at the first missing document, so the user sees one message at most.
  return true;
}

// Makes a title of the first line with text: "\r\n Hello\r\nworld" gives "Hello". Null and blank
// text made of spaces and line breaks give an empty string.
CString GetCommentTitle(const char16_t* text) {
  std::u16string title(text ? text : u"");
  const size_t start = title.find_first_not_of(u" \r\n");
  // Leading line breaks have to go before the cut at the first line end below, or a text starting
  // with one would lose everything.
  title.erase(0, start == std::u16string::npos ? title.size() : start);
  std::replace(title.begin(), title.end(), u'\t', u' ');
  if (title.empty()) return CString();
  const size_t end = title.find_first_of(u"\r\n");
  if (end != std::u16string::npos) title.erase(end);
  if (title.size() > static_cast<size_t>(kMaxCommentTitle)) {
    title.erase(kMaxCommentTitle);
    while (!title.empty() && kel::IsSpace(title.back())) title.pop_back();
    // A text of 70 letters is cut to 64 and gets three dots, so a title can reach 67 characters.
    if (title.size() == static_cast<size_t>(kMaxCommentTitle)) title += u"...";
  }
  return CString(title.c_str());
}

bool Folder_IsQueryFolder(const CFolder& folder) {
  CQueryPtr query = folder.GetQuery();
  // A folder counts as a query folder only if its query exists and is not empty.
  return query.get() && !query->IsEmpty();
}

bool Folder_IsQueryFolder(long folderId, MManagerEx& man) {
  try {
    MArticleExPtr folder = man.GetArticles(queryFolders)->Read(folderId);
    return folder.get() && Folder_IsQueryFolder(CFolder(folder.get()));
  } catch (const mySTL::Error&) {
    return false;
  }
}

// A folder that cannot be read, and any error, count as locked, so callers refuse the change in
// doubt.
bool Folder_IsLockedThemeMap(long folderId, MManagerEx& man, bool tell) {
  try {
    MArticleExPtr folder = ReadArticle(man, folderId);
    if (!folder.get()) return true;
    // Locked means published, not shared for mobility only by type, and in a theme where
    // CVyxManLight does not allow folder sharing. An unpublished folder is never locked.
    if (folder->GetSharedState() == shrPublished && folder->GetSharedType() != shrMobility &&
        !CVyxManLight(man).IsPossibleFldShare(false)) {
      if (tell) ShowInfo(kMsgLockedFolder, folder->GetTitle().GetString());
      return true;
    }
    return false;
  } catch (const mySTL::Error&) {
    return true;
  }
}

// Tells whether b is a itself or lies at any depth below it. The search keeps its own stack
// instead of recursing. An error is logged and answered like not found.
bool Folder_IsChild(long a, long b, MManagerEx& man) {
  // Tested before the equality, so two equal ids below 1 still give false.
  if (a < 1) return false;
  if (a == b) return true;
  try {
    // Relations may run in a circle after synchronisation: every folder is visited once.
    std::vector<long> pending{a}, seen{a};
    while (!pending.empty()) {
      const long id = pending.back();
      pending.pop_back();
      MArticleExPtr folder = ReadArticle(man, id);
      if (!folder.get() || folder->GetType() != artFolder) continue;
      for (MArticleEnumPtr children = CFolder(folder.get()).GetChildren()->GetEnumerator(); children->MoveNext();) {
        const long child = children->GetCurrent()->GetID();
        // Compared before the test for visited folders, so the search ends as soon as b turns up.
        // If 1 holds 2 and 2 holds 1, looking for 3 visits both once and gives false.
        if (child == b) return true;
        if (std::find(seen.begin(), seen.end(), child) != seen.end()) continue;
        seen.push_back(child);
        pending.push_back(child);
      }
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("checking whether one folder holds another");
  }
  return false;
}

// Here a is the folder being moved and b its target. Each refusal for the place or the lock shows
// its own message, while an unreadable folder or an error is refused silently.
bool Folder_IsPossibleDropFolder(long a, long b, MManagerEx& man) {
  try {
    MArticleExPtr folder = ReadArticle(man, a);
    if (!folder.get()) return false;
    const long parent = CFolder(folder.get()).GetParentID();
    // Dropping a folder where it already is counts as refused too. A folder at the top has parent
    // 0, while the target for the top is -1, so that pair is tested apart.
    if (b == a || b == parent || (parent == 0 && b == -1)) {
      ShowInfo(kMsgIntoItself, folder->GetTitle().GetString());
      return false;
    }
    // Moving a folder below itself would close a circle of parents. The case a == b has been dealt
    // with above, so this finds real descendants only.
    if (Folder_IsChild(a, b, man)) {
      ShowInfo(kMsgBelowItself, folder->GetTitle().GetString());
      return false;
    }
    return !Folder_IsLockedThemeMap(a, man, true);
  } catch (const mySTL::Error&) {
    return false;
  }
}

bool IsDocPresent(MArticleEx& article, bool tell) {
  long mask = dcsExists | dcsServerChanged;
  const MManager* man = article.GetPMan();
  if (man && man->GetCurrentThemeID() != article.ArtTheme) mask |= dcsDiffTheme;
  const long state = CDocument(&article).GetState(mask) & mask;
  // A local file is not enough: a document changed on the server does not count as present. Errors
  // are left to the caller.
  if ((state & dcsExists) && !(state & dcsServerChanged)) return true;
  if (tell) ShowInfo(kMsgDocNotPresent, article.GetTitle().GetString());
  return false;
}

bool IsAllDocsPresent(MArticleEx& article) {
  if (article.GetType() == artDocument) return IsDocPresent(article, true);
  if (article.GetType() != artEmail) return true;
  MArticleEnum attachments(article.GetPMan());
  CEmail(&article).GetAttachments(attachments);
  // Attachments go through the same function, so an e-mail attached to an e-mail is followed into
  // its own attachments. The first document not present ends the check.
  while (attachments.MoveNext())
    if (!IsAllDocsPresent(*attachments.GetCurrent())) return false;
  return true;
}

bool IsAllDocsPresent(const std::vector<long>& ids, MManagerEx& man) {
  try {
    for (long id : ids) {
      MArticleExPtr article = ReadArticle(man, id);
      // Ids that cannot be read are skipped, so they do not block the command.
      if (article.get() && !IsAllDocsPresent(*article)) return false;
    }
    return true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

// Lists each type once, in order of first appearance: types 3, 5, 3 give 3, 5. After false the
// list may be incomplete, so callers stop there.
bool CollectTypes(const std::vector<long>& ids, MManagerEx& man, std::vector<long>& types) {
  types.clear();
  try {
    for (long id : ids) {
      MArticleExPtr article = ReadArticle(man, id);
      if (article.get() && !Has(types, article->GetType())) types.push_back(article->GetType());
    }
    return true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

CString AG_GetTaskName(int type) {
  // The names are loaded at the first call and kept for the life of the process.
  static const CStringResArray names(kStrTaskNames, true);
  return type < 0 ? CString() : names[static_cast<size_t>(type)];
}

MArticleExPtr AddShortCut(MManagerEx& man, long articleId) {
  MArticleExPtr article = ReadArticle(man, articleId);
  // Throws instead of returning an empty pointer, so callers may use the result at once but need a
  // catch block around the call.
  if (!article.get()) mySTL::ThrowNotInitialized();
  MArticleExPtr shortcut = article->GetShortcuts()->New();
  shortcut->Update();
  return shortcut;
}

void PasteAsShortCut(const std::vector<long>& ids, MManagerEx& man, long targetFolder) {
  if (!IsAllDocsPresent(ids, man)) return;
  std::vector<long> types;
  if (!CollectTypes(ids, man, types)) return;
  // One folder refuses the whole selection, before any shortcut has been made.
  if (Has(types, artFolder)) {
    ShowInfo(kMsgNoFolderShortcuts);
    return;
  }
  try {
    MArticleColPtr target;
    if (targetFolder > 0) {
      MArticleExPtr folder = ReadArticle(man, targetFolder);
      // The target is checked before the loop, so a folder that may not be changed leaves no stray
      // shortcuts behind. The function ends without a message here.
      if (!folder.get() || !PermTool::IsPossibleChgRel(*folder, true)) return;
      target = CFolder(folder.get()).GetArticles(queryAll);
    }
    std::vector<long> created;
    for (long id : ids) {
      MArticleExPtr shortcut = AddShortCut(man, id);
      created.push_back(shortcut->GetID());
      // With targetFolder 0 or below there is no target, and the shortcuts are made without being
      // put into a folder.
      if (target.get()) target->Add(*shortcut, MArticleCol::addShare);
    }
    SendHint(MRefreshHint::Created, created);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

void PasteAsShortCut(MManagerEx& man, long targetFolder) {
  VyxClipboard::CRetItems items;
  if (!CVyxClipboard().GetArticles(items) || items.m_Items.empty()) return;
  PasteAsShortCut(items, man, targetFolder);
}

void PasteAsShortCut(const VyxClipboard::CItems& items, MManagerEx& man, long targetFolder) {
  std::vector<long> ids;
  items >> ids;
  PasteAsShortCut(ids, man, targetFolder);
}

void PasteAsShortCut(const VyxClipboard::CRetItems& items, MManagerEx& man, long targetFolder) {
  std::vector<long> ids;
  items >> ids;
  PasteAsShortCut(ids, man, targetFolder);
}

// Runs in stages: refuse types that cannot be sent, ask about delicate ones, check the documents,
// let the user choose target and operation, then handle the articles one by one. Leaving at an
// early stage changes nothing.
void SendToDiffTheme(HWND owner, const std::vector<long>& ids, MManagerEx& man) {
  std::vector<long> types;
  if (!CollectTypes(ids, man, types)) return;
  if (Has(types, artBusinessTicket) || Has(types, artBusinessCase) || Has(types, artFolder)) {
    ShowInfo(owner, kMsgNotSendable);
    return;
  }
  // No is the default button, so pressing Enter by mistake does not send anything.
  const UINT question = MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION;
  if (Has(types, artVOX) && ShowQuestionBtnType(owner, question, kMsgSendMessages) != IDYES) return;
  if (Has(types, artMember) && ShowQuestionBtnType(owner, question, kMsgSendMembers) != IDYES) return;
  // Events and tasks share one question, so a selection with both asks it once.
  if ((Has(types, artEvent) || Has(types, artTask)) && ShowQuestionBtnType(owner, question, kMsgSendDates) != IDYES)
    return;
  if (!IsAllDocsPresent(ids, man)) return;
  try {
    XMLWrite::CXMLWriteString xml;
    xml.OpenTag(u"SendToKelmirWiz");
    xml.WriteElement(u"HideTheme", static_cast<LONG>(man.GetCurrentThemeID()));
    xml.OpenTag(u"OperationType");
    // Move is offered only when the selection passes the delete check, as moving removes the
    // sources. Copy and SmartCopy are always offered.
    if (PermTool::CheckDelPerm(PermTool::cptDefault, man, ids, false)) xml.WriteElement(u"Move", u"1");
    xml.WriteElement(u"Copy", u"1");
    xml.WriteElement(u"SmartCopy", u"1");
    xml.CloseTag(u"OperationType");
    xml.CloseTag(u"SendToKelmirWiz");
    SendToKelmirWiz::CNewArticleInitPtr choice =
        SendToKelmirWiz::ShowNewItemDlgXML(owner, CString(xml.m_strXML.c_str()));
    if (!choice.get()) return;
    // The target manager is reached through choice, which therefore has to live until the loop is
    // done.
    MManagerEx& target = choice->GetManager();
    const long operation = choice->GetType();
    std::vector<long> removed;
    for (long id : ids) {
      // A smart copy makes a shortcut through the target manager. The other operations import the
      // article there.
      MArticleExPtr made = (operation & SendToKelmirWiz::nidSmartCopy) ? AddShortCut(target, id)
                                                                        : target.ImportArticle(id, 3);
      if (made.get()) choice->Init(*made);
      if (!(operation & SendToKelmirWiz::nidMove)) continue;
      MArticleExPtr source = ReadArticle(man, id);
      // The delete right is checked again for each article, since the earlier check only decided
      // whether Move appears in the dialog. Articles without the right stay in the source theme.
      if (source.get() && (source->GetUserPermission(0) & prmDelete)) {
        man.GetArticles(queryAll)->Remove(id, 1);
        removed.push_back(id);
      }
    }
    // Names only the articles really removed. After a copy the list is empty.
    SendHint(MRefreshHint::Deleted, removed);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  } catch (...) {
    // Catches what is not a mySTL::Error, so no exception leaves the command.
    ShowCaughtError();
  }
}

}  // namespace KelmirSharedStaff

namespace ArticleRellation {

// The kinds choose the types of related articles and the code the relation followed, such as
// qcdParents for the folders holding an article.
MArticleColPtr GetRelation(const MArticleEx& article, VyxQueryCode code, long kinds) {
  CQueryPtr query = article.GetRelations(kinds);
  query->SetCode(code);
  return MArticleColPtr(new MArticleCol(article.GetPMan(), query.get()));  // takes a copy of the query
}

MArticleColPtr GetRelation(const MArticleEx& article, long kinds) { return GetRelation(article, qcdUndefined, kinds); }

void GetRelationIDs(const MArticleEx& article, std::vector<long>& ids, long kinds) {
  // Emptied first, so ids from an earlier call never mix with the new ones. Errors pass to the
  // caller, who may then hold a partial list.
  ids.clear();
  for (MArticleEnumPtr e = GetRelation(article, kinds)->GetEnumerator(); e->MoveNext();) ids.push_back(e->GetCurrent()->GetID());
}

// Takes the first parent folder that may be changed and has no query. An empty pointer means that
// none fits or that the search failed.
MArticleExPtr FindParentFolderAddTo(const MArticleEx& article) {
  try {
    for (MArticleEnumPtr e = GetRelation(article, qcdParents, queryFolders)->GetEnumerator(); e->MoveNext();) {
      MArticleEx* folder = e->GetCurrent();
      // The folder is copied because the enumerator holding it ends with this function.
      if (PermTool::IsPossibleChgRel(*folder, false) && !KelmirSharedStaff::Folder_IsQueryFolder(CFolder(folder)))
        return MArticleExPtr(new MArticleEx(*folder));
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("finding the folder to add to");
  }
  return MArticleExPtr();
}

}  // namespace ArticleRellation
