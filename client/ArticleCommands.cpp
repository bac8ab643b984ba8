/*
 * Carries out the views' article commands on the ids and data manager they pass in. Opening goes
 * through a short-lived CArticleCmd, with its property sheet as the fallback, or through messages
 * posted to the main window for folders, discussions and separate windows. New items first settle
 * the parent with KeepParent, turn it into an init object with InitFor, and then run the new-item
 * dialog or CArticleCmd::NewItem. Filing into a folder ends in FileInto, and commands that file
 * articles or move files send a refresh hint. The functions keep no state of their own between
 * calls; each reads the articles it needs again by id.
 */
#include "client/ArticleCommands.h"

#include <memory>

#include "client/ArticleCmd.h"
#include "client/ClientLog.h"
#include "client/ClientProgram.h"
#include "client/FloatWnd.h"
#include "client/NewItemDlg.h"
#include "client/ShareCmd.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "kelmirshare/controls/trees/MoveToFldDlg.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/NewItem.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/interchange/outlook/Outlook.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "kelmirshare/services/PermTool.h"
#include "kelmirshare/services/ShareTool.h"
#include "kelmirshare/services/SharedStaff.h"
#include "platform/win/Menu.h"
#include "platform/wtl/AtlCommDlgs.h"

using namespace QelDataMan;

namespace {

// The first three are messages posted to the main window with the article's id as WPARAM; the
// others are text ids for the message boxes and the folder dialog's title.
enum : UINT {
  kMsgShowFolder = 2345,
  kMsgShowDiscussion = 2346,
  kMsgOpenArticleWnd = 2341,
  kNoReference = 1518,
  kSearchFolder = 1094,
  kMoveFilesTitle = 2127,
};
// The LPARAM of message 2341, which picks the window or page to show.
constexpr long kArticleWindow = 1, kVersionsWindow = 4;
constexpr VyxPermissionType kReadReference = static_cast<VyxPermissionType>(prmRead | prmReference);

// The parent as the new-item commands take it: kept when the user may add to it, else
// dropped (and, when asked, named as info or as error).
enum class Refusal { Silent, Info, Error };
// The result says whether the command may go on, not whether the parent was kept. A silent refusal
// sets parentId to 0 and gives true; a named refusal gives false and leaves parentId as it was, so
// a caller that goes on regardless must clear it. An id of 0 or below means no parent and passes
// unchecked.
bool KeepParent(long& parentId, Refusal refusal, MManagerEx& man) {
  if (parentId <= 0 || CShareCmd(man).CheckPermByID(parentId)) return true;
  if (refusal != Refusal::Silent) {
    MArticleEx parent(&man);
    // The parent is read only to name it; if that read fails, the message appears with an empty
    // title.
    const CString title = man.GetArticles(-1)->Read(parentId, parent) ? parent.GetTitleUser() : CString();
    if (refusal == Refusal::Info)
      ShowInfo(kNoReference, title.GetString());
    else
      ShowError(kNoReference, title.GetString());
    return false;
  }
  parentId = 0;
  return true;
}

// Turns "no parent" (0 or below) into an init without parents, so callers need not tell the cases
// apart; 57 gives a list holding only 57.
NewItem::CNewItemInit InitFor(long parentId) {
  return parentId > 0 ? NewItem::CNewItemInit(std::vector<long>{parentId}) : NewItem::CNewItemInit();
}

void RunNewItemDlg(MManagerEx& man, NewItem::CNewItemInit& init, unsigned type) {
  CNewItemDlg dialog(man, init, type);
  dialog.DoModal(::GetActiveWindow());
}

// Files the articles, in order, into the folder.
void FileInto(MArticleEx& folder, const std::vector<long>& ids, MManagerEx& man) {
  // The folder's own collection takes the articles, while the manager's collection below is used
  // to read them by id.
  MArticleColPtr content = CFolder(&folder).GetArticles(queryAll);
  MArticleColPtr all = man.GetArticles(-1);
  for (long id : ids) {
    MArticleEx article(&man);
    // An id that can no longer be read is skipped and the rest are still filed. An error thrown by
    // Add ends the loop, and what was filed before it stays.
    if (all->Read(id, article)) content->Add(article, MArticleCol::addShare);
  }
  // One hint for the folder after the whole batch, not one per article.
  SendRefreshHint(MRefreshHint::Changed, folder.GetID(), entArticle, nullptr);
}

// Sets the state both ways: a true condition enables an item that was grey before. When several
// calls touch the same item, the last one wins.
void GreyUnless(HMENU menu, UINT id, bool enabled) {
  ::EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

}  // namespace

// ---------------------------------------------------------------- opening

void ArticleCmd_OpenArticle(HWND wnd, long articleId, bool openWith, MManagerEx& man) {
  // Tested before the article is read, so with Alt held the window gets its properties command
  // even for an article that cannot be read.
  if (KeyState::IsMenu()) {
    ::SendMessageW(wnd, WM_COMMAND, 32804, 0);
    return;
  }
  CArticleCmd cmd(&man, articleId);
  // Ctrl is passed as the alternative flag, which makes Open ask for a document's master copy.
  // OpenWith has no such choice.
  const bool opened = openWith ? cmd.OpenWith(wnd) : cmd.Open(wnd, true, KeyState::IsCntr());
  if (!opened) cmd.ShowProperties(0, true);
}

void ArticleCmd_OnSelectArticle(HWND wnd, long articleId, MManagerEx& man, bool openWith) {
  try {
    // With Alt held or a program choice wanted, a folder skips this branch and is treated like any
    // other article, so Alt still leads to its properties.
    if (!openWith && !KeyState::IsMenu()) {
      CArticleCmd cmd(&man, articleId);
      if (cmd.GetArticleType() == artFolder) {
        CWaitCursorScope wait;
        // Done here because the main window is only sent the id to select; the folder never passes
        // through Open, which marks other articles read.
        cmd.MarkRead(true, nullptr);
        KelmirShare::PostMessageQelShareMainWnd(kMsgShowFolder, static_cast<WPARAM>(articleId), 0);
        return;
      }
    }
    // ArticleCmd_OpenArticle lets read errors through; the handler below catches them.
    ArticleCmd_OpenArticle(wnd, articleId, openWith, man);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

int ArticleCmd_OpenComment(long articleId, long selectionKind, MManagerEx& man) {
  try {
    CArticleCmd cmd(&man, articleId);
    // Only here does the result reflect an actual opening. There is no owner window, and a comment
    // that does not open gives 0.
    if (cmd.GetArticleType() == artComment && !CComment(&cmd.Article()).IsDiscPart())
      return cmd.Open(nullptr, true, false) ? 1 : 0;
    KelmirShare::PostMessageQelShareMainWnd(kMsgShowDiscussion, static_cast<WPARAM>(articleId),
                                            static_cast<LPARAM>(selectionKind));
    // The message is posted, not sent, so 1 means that the discussion was asked for, not that it
    // is already shown.
    return 1;
  } catch (const mySTL::Error&) {
    return 0;
  }
}

void ArticleCmd_OpenFloatWnd(long articleId) {
  KelmirShare::PostMessageQelShareMainWnd(kMsgOpenArticleWnd, static_cast<WPARAM>(articleId), kArticleWindow);
}

void ArticleCmd_ShowHistory(UINT command, long articleId, MManagerEx& man) {
  try {
    CArticleCmd cmd(&man, articleId);
    if (command == 34126 && cmd.GetArticleType() == artDocument) {
      KelmirShare::PostMessageQelShareMainWnd(kMsgOpenArticleWnd, static_cast<WPARAM>(articleId), kVersionsWindow);
      return;
    }
    // Reached by 34126 for articles that are not documents and by any other command for all types;
    // the flag tells the web page which of the two it was.
    KelmirOnWeb::ShowArticleHistory(cmd.Article(), command == 34126);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

// ---------------------------------------------------------------- new items

long ArticleCmd_KindOfCommand(UINT command) {
  switch (command) {
    case 32785: return queryTasks;
    case 32786: return queryEvents;
    case 32787: return queryDocuments;
    case 32813: return queryUrls;
    case 32828: return queryContacts;
    case 34121: return queryVOX;
    case 34122: return queryComments;
    case 34124: return queryFolders;
    case 34278: return queryEmails;
    // No listed kind is 0, so ArticleCmd_NewItemByCommand can take 0 as "not a new-item command"
    // and do nothing.
    default: return 0;
  }
}

void ArticleCmd_NewItemByCommand(UINT command, long parentId, bool tellRefusal, MManagerEx& man) {
  if (const long kind = ArticleCmd_KindOfCommand(command)) ArticleCmd_NewItem(parentId, kind, tellRefusal, man);
}

void ArticleCmd_NewItem(long parentId, long kind, bool tellRefusal, MManagerEx& man) {
  try {
    // Cleared before the permission check, so an internal message is never refused because of the
    // folder it was started from.
    if (kind == queryVOX) parentId = 0;  // an internal message has no parent
    if (!KeepParent(parentId, tellRefusal ? Refusal::Info : Refusal::Silent, man)) return;
    NewItem::CNewItemInit init = InitFor(parentId);
    ArticleCmd_NewItemOfKind(kind, init, man);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

void ArticleCmd_NewItemOfKind(long kind, NewItem::CNewItemInit& init, MManagerEx& man) {
  // A mask of several kinds (a list of every kind) leaves the kind to the user as well.
  const bool severalKinds = (kind & (kind - 1)) != 0;
  // kind & (kind - 1) clears the lowest set bit, so anything left means several kinds: 6 & 5 = 4
  // opens the dialog, 32 & 31 = 0 is a single kind. queryAll is itself a single bit (1) and needs
  // its own test. Errors from the two dialog branches go to the caller; only the direct creation
  // below catches its own.
  if (kind == queryAll || severalKinds) {
    RunNewItemDlg(man, init, CNewItemDlg::kAnyKind);
    return;
  }
  if (kind == queryDocuments) {
    RunNewItemDlg(man, init, MNewDlgBase::ndtDocument);
    return;
  }
  try {
    // The command object is a temporary that lives until NewItem returns. Its result is dropped,
    // since NewItem shows refusals and errors itself.
    CArticleCmd::CreateNew(&man, kind)->NewItem(init);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

void ArticleCmd_NewItemWithKeyword(long kind, long keywordId, MManagerEx& man) {
  NewItem::CNewItemInitKeyword init(keywordId);
  ArticleCmd_NewItemOfKind(kind, init, man);
}

void ArticleCmd_NewItemDlgFor(long parentId, bool tellRefusal, MManagerEx& man) {
  try {
    // Unlike ArticleCmd_NewItem, a named refusal does not end the command: the user sees the
    // error, then the dialog opens without a parent.
    if (!KeepParent(parentId, tellRefusal ? Refusal::Error : Refusal::Silent, man)) parentId = 0;
    NewItem::CNewItemInit init = InitFor(parentId);
    RunNewItemDlg(man, init, CNewItemDlg::kTicket);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

void ArticleCmd_NewItemFromRef(long parentId, bool tellRefusal, MManagerEx& man) {
  ArticleCmd_NewItemDlgFor(parentId, tellRefusal, man);
}

void ArticleCmd_NewItemDlg(long parentId, MManagerEx& man) {
  try {
    // The result can be ignored because a silent refusal always gives true and has already set
    // parentId to 0.
    KeepParent(parentId, Refusal::Silent, man);
    NewItem::CNewItemInit init = InitFor(parentId);
    RunNewItemDlg(man, init, unsigned{CNewItemDlg::kAnyKind} | unsigned{MNewDlgBase::ndtFolderTopLevel});
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

bool ArticleCmd_ShowNewItemDlg(const std::vector<long>& ids, MManagerEx& man) {
  try {
    NewItem::CNewItemInit init(ids);
    RunNewItemDlg(man, init, CNewItemDlg::kTicket);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  return false;
}

bool ArticleCmd_NewComment(const std::vector<long>& ids, MManagerEx& man, const CString& title) {
  try {
    return CShareCmd(man).NewCommentWnd(ids, kReadReference, fcnEmpty, title);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

bool ArticleCmd_NewCommentWithReceipt(MArticleEx& article) {
  try {
    // The manager is taken from the article itself, so an article without one gives false before
    // any window is made.
    MManagerEx* man = article.GetPManEx();
    if (!man) return false;
    return CShareCmd(*man).NewCommentWndFor(article.GetID(), kReadReference, fcnReceipt);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

bool ArticleCmd_NewCommentWithReceiptByID(long articleId, MManagerEx& man) {
  if (articleId <= 0) return false;
  try {
    MArticleEx article(&man);
    if (!man.GetArticles(queryAll)->Read(articleId, article)) return false;
    return ArticleCmd_NewCommentWithReceipt(article);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

bool ArticleCmd_NewTaskFor(const std::vector<long>& ids, MManagerEx& man) {
  try {
    return NewTaskWndLinked(man, ids) != nullptr;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

// ---------------------------------------------------------------- menus

void ArticleCmd_InitContextMenu(HMENU menu, const std::vector<long>& ids, MManagerEx& man) {
  const size_t n = ids.size();
  // Both start as false, so if the theme's mode cannot be read, the writing commands stay grey and
  // the workflow item is removed.
  bool writable = false, workFlow = false;
  try {
    OpenedThemeGlobalCache::COpenedThemeGlobalCache& cache = OpenedThemeGlobalCache::GetCache();
    writable = !cache.IsReadOnlyThemeMode();
    workFlow = cache.IsWorkFlow();
  } catch (const mySTL::Error&) {
    LogCaughtError("article menu: reading the theme's mode");
  }
  // Commands for exactly one article. With three selected in a writable theme, these are grey and
  // 34238 is removed, while 34011 and the writing commands below stay enabled.
  for (UINT id : {32804u, 32835u, 34034u, 34014u, 34033u}) GreyUnless(menu, id, n == 1);
  if (n != 1) ::DeleteMenu(menu, 34238, MF_BYCOMMAND);
  // Needs a selection but not a writable theme.
  GreyUnless(menu, 34011, n > 0);
  for (UINT id : {32798u, 32810u, 34130u, 34161u, 34277u, 34023u, 34154u, 34092u, 34139u})
    GreyUnless(menu, id, writable && n > 0);
  // The export to Outlook needs something that answers as Outlook.
  if (writable && n > 0 && !COutlook::IsProviderPresent()) GreyUnless(menu, 34023, false);
  if (!(writable && n > 0 && workFlow)) ::DeleteMenu(menu, 34212, MF_BYCOMMAND);
  if (n == 0) ::DeleteMenu(menu, 57634, MF_BYCOMMAND);
  try {
    // Has its own handler so that a failure in the sharing items still leaves the paste state and
    // the default item to be set.
    ShareTool::ArtOnPopupMnuInit_Sharing(menu, ids, man);
  } catch (const mySTL::Error&) {
    LogCaughtError("article menu: menu state of sharing");
  }
  ArticleCmd_UpdatePasteMenu(menu);
  ::SetMenuDefaultItem(menu, 32835, FALSE);
}

void ArticleCmd_UpdatePasteMenu(HMENU menu) { GreyUnless(menu, 57637, CVyxClipboard().IsDataSet()); }

void ArticleCmd_InitDocumentMenu(HMENU menu, const std::vector<long>& ids, MManagerEx& man) {
  bool keep = false, document = false;
  try {
    MArticleEx article(&man);
    // The size test comes first, so ids[0] is read only when it exists, and the type is looked at
    // only after a successful read.
    document = ids.size() == 1 && man.GetArticles(-1)->Read(ids[0], article) && article.GetType() == artDocument;
    if (document && !OpenedThemeGlobalCache::GetCache().IsReadOnlyThemeMode()) {
      const CString dataDir = MManagerEx::GetDataDir();
      const CString link = article.GetDocLink();
      // Compares the start of the link, cut to the data folder's length, without regard to case.
      // With a folder of 7 characters, the link's first 7 decide: equal means the file is already
      // inside and 34369 is removed.
      keep = CString(link.Left(dataDir.GetLength())).CompareNoCase(dataDir) != 0;
    }
  } catch (const mySTL::Error&) {
    keep = document = false;
  }
  if (!keep) ::DeleteMenu(menu, 34369, MF_BYCOMMAND);
  // The choice of program is a document's: other articles would only show their sheet.
  if (!document) GreyUnless(menu, 34034, false);
}

// ---------------------------------------------------------------- folders

bool ArticleCmd_CanAddToFolder(const CFolder& folder) {
  try {
    const MArticleEx* article = folder.GetPArt();
    if (!article) return false;
    // Tested before the permission so that a search folder gets its own message instead of one
    // about rights.
    if (KelmirSharedStaff::Folder_IsQueryFolder(folder)) {
      ShowInfo(kSearchFolder);
      return false;
    }
    return PermTool::IsPossibleChgRel(*article, true);
  } catch (const mySTL::Error&) {
    return false;
  }
}

bool ArticleCmd_CanAddToFolderByID(long folderId, MManagerEx& man) {
  try {
    // The facade works on the article this object owns, so the object has to outlive the check.
    CArticleCmd folder(&man, folderId);
    return ArticleCmd_CanAddToFolder(CFolder(&folder.Article()));
  } catch (const mySTL::Error&) {
    return false;
  }
}

void ArticleCmd_AddToThemeTop(const std::vector<long>& ids, MManagerEx& man) {
  if (ids.empty()) return;
  try {
    MArticleExPtr top = man.GetDefaultThemeTop();
    if (top.get()) FileInto(*top, ids, man);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

void ArticleCmd_MoveToFolder(const std::vector<long>& ids, MManagerEx& man) {
  if (ids.empty()) return;
  try {
    SendToKelmir::CMoveToFldDlg dialog(&man);
    if (dialog.DoModal(::GetActiveWindow()) != IDOK) return;
    MArticleExPtr target;
    // -1 stands for the theme node, which has no folder id to read; the theme's top folder is used
    // instead.
    if (dialog.FolderID == -1)
      target = man.GetDefaultThemeTop();
    else
      target = man.GetArticles(queryFolders)->Read(dialog.FolderID);
    // Either way of finding the target may give nothing, and then nothing is filed and no message
    // appears.
    if (target.get()) FileInto(*target, ids, man);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

void ArticleCmd_CopyToClipboard(const std::vector<long>& ids, MManagerEx& man) {
  try {
    CVyxClipboard().PutArticlesForDesktop(man.GetCurrentThemeID(), ids, man);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

// ---------------------------------------------------------------- document files

void ArticleCmd_MoveDocumentFilesTo(const std::vector<long>& ids, MManagerEx& man) {
  if (ids.empty()) return;
  try {
    const CString title = CStringResource(kMoveFilesTitle);
    WTL::CFolderDialog dialog(::GetActiveWindow(), title.GetString());  // file-system folders only
    const CString start = man.GetCurrentTheme()->GetDataDir();
    dialog.SetInitialFolder(start.GetString());
    if (dialog.DoModal() != IDOK) return;
    CString target = dialog.GetFolderPath();
    if (target.IsEmpty()) return;
    // The file name is appended directly below, so the path needs a separator at its end; a
    // drive's root already has one and must not get a second.
    if (target.Right(1) != u"\\" && target.Right(1) != u"/") target += u"\\";
    MArticleColPtr all = man.GetArticles(-1);
    for (long id : ids) {
      MArticleEx article(&man);
      if (!all->Read(id, article) || article.GetType() != artDocument) continue;
      // Documents whose file is not present are passed over without a message, as are ids that
      // cannot be read and other types.
      if (!(CDocument(&article).GetState(dcsExists) & dcsExists)) continue;
      CFile file(article.GetDocLink().GetString());
      const CString moved = target + file.GetNameWithouPath();
      // The article's link is changed and stored only after the file has moved, so a failed move
      // leaves the article pointing to the old place.
      if (file.Rename(moved.GetString())) {
        article.SetLinkUser(moved);
        article.Update();
        SendRefreshHint(MRefreshHint::Changed, id, entArticle, nullptr);
      } else {
        // Read at once, before building the text can make system calls that overwrite it. The loop
        // then goes on with the next document.
        const DWORD error = ::GetLastError();
        ShowInfo((CString(MLastSysError::GetErrText(error)) + u"\n" + moved).GetString());
      }
    }
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

void ArticleCmd_MoveDocumentFile(const std::vector<long>& ids, MManagerEx& man) {
  if (ids.empty()) return;
  CWaitCursorScope wait;
  try {
    const CString dataDir = man.GetCurrentTheme()->GetDataDir();
    MArticleColPtr all = man.GetArticles(-1);
    for (long id : ids) {
      MArticleEx article(&man);
      if (!all->Read(id, article) || article.GetType() != artDocument) continue;
      const CString link = article.GetDocLink();
      if (link.IsEmpty()) continue;
      CFile file(link.GetString());
      // The target is worked out anew for each document, so files moved earlier in this loop are
      // already in the folder when the next name is chosen.
      const CString moved = CFile::GetNewFilePos(dataDir.GetString(), file.GetNameWithouPath().GetString());
      if (!file.Rename(moved.GetString())) {
        ShowInfo(MLastSysError::GetErrText(::GetLastError()));
        // Ends the whole command, unlike ArticleCmd_MoveDocumentFilesTo; documents handled before
        // this one keep their new place and link.
        return;
      }
      article.SetDocLink(moved);
      article.Update();
      SendRefreshHint(MRefreshHint::Changed, id, entArticle, nullptr);
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}
