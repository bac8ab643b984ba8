/*
 * Files dropped or pasted things in a folder, as relations of an article or at the top level:
 * articles from the clipboard, mail files, Outlook items and links, and pictures.
 * CPasteArticlesCmd first lets PrepareTarget check the target and find the receiving collection,
 * then Execute moves, copies or adds the articles one by one and sends refresh hints at the end.
 * The free functions serve the other sources and share helpers for the target folder and for
 * saving a picture. Data errors are caught within these routes, and work done before an error is
 * not undone here.
 */
#include "client/PasteArticlesCmd.h"

#include <unistd.h>

#include <algorithm>

#include "Zendex/zddll/filters/MimeMessage.h"
#include "client/ArticleCmd.h"
#include "client/ClientLog.h"
#include "client/PictureSaveDlg.h"
#include "kelmirshare/controls/graphics/BitmapSave.h"
#include "platform/win/Clipboard.h"
#include "platform/win/GlobalMemory.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/TextConvert.h"
#include "kelmirshare/controls/transfer/OleDropTargetOuter.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/interchange/outlook/OutlookItem.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/ShareTool.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/services/PermTool.h"
#include "kelmirshare/services/QuandelClient.h"
#include "kelmirshare/services/SharedStaff.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "platform/paths/PathText.h"

using namespace QelDataMan;

namespace {

constexpr UINT kMsgDocMissing = 1536;
constexpr long kMaxItemsChecked = 25;
constexpr UINT kDropMenu = 387;
constexpr UINT kOutlookItemFailed = 1533;
enum : UINT { kDropCopy = 34281, kDropAdd = 34282, kDropShortcut = 34328, kDropCancel = 34331 };

// The content of the folder the user may file into; null for no folder (0) and for a
// folder that refuses (then false).
bool FolderContent(MManagerEx& man, long targetId, MArticleColPtr& content) {
  if (targetId <= 0) return true;
  CArticleCmd target(&man, targetId);
  if (!target.IsPossibleChgRel(true)) return false;
  content = CFolder(&target.Article()).GetArticles(queryAll);
  return true;
}

std::vector<long> IdsOf(const VyxClipboard::CItems& items) {
  std::vector<long> ids;
  for (long i = 0; i < items.GetItemsCount(); ++i) ids.push_back(items[i].m_lID);
  return ids;
}

}  // namespace

CPasteArticlesCmd::CPasteArticlesCmd(DWORD keyState, POINTL point, const VyxClipboard::CItems& items, MManagerEx& man,
                                     long targetId)
    : m_man(man), m_targetId(targetId), m_keyState(keyState), m_point(point), m_items(items) {}

// False means the target refuses changes. True may still leave m_content null at the top level;
// Execute then files folders but passes over other articles.
bool CPasteArticlesCmd::PrepareTarget() {
  // A collection that is already set is used as it is, without checking the target again.
  if (m_content) return true;
  if (m_targetId == kTopLevel) {
    // Folders go to the top level themselves; only the start page holds other articles.
    if (!m_onStartPage) return true;
    MArticleExPtr top = m_man.GetDefaultThemeTop();
    if (!top.get()) return true;
    if (!CArticleCmd(&m_man, top->GetID()).IsPossibleChgRel(true)) return false;
    // Kept for the refresh hint: m_targetId says only "top level", while the hint has to name the
    // start page's own article.
    m_startPageId = top->GetID();
    m_ownedContent = CFolder(top.get()).GetArticles(queryAll);
  } else {
    CArticleCmd target(&m_man, m_targetId);
    if (!target.IsPossibleChgRel(true)) return false;
    m_ownedContent = ArticleRellation::GetRelation(target.Article(), queryAll);
  }
  // m_content is a plain pointer, so m_ownedContent must hold the collection for as long as the
  // command uses it.
  m_content = m_ownedContent.get();
  return true;
}

// The files of documents from another theme, read where that theme keeps them.
bool CPasteArticlesCmd::DocumentsPresent() const {
  for (long id : IdsOf(m_items)) {
    MDocInfoRecord doc(&m_man, id);
    // An item without a document record has no file to look for.
    if (doc.GetArtID() <= 0) continue;
    // Has to precede GetDocLink, so that the link is formed with the path of the theme the
    // document comes from.
    doc.SetReadThemePathFromDba();
    const CString link = doc.GetDocLink();
    if (!link.IsEmpty() && kel::EntryExists(kel::ToPosixPath(link))) continue;
    MArticleEx article(&m_man);
    // The first missing file ends the check, and with it the whole paste, before anything is
    // imported. An article that cannot be read is reported with an empty title.
    ShowInfo(kMsgDocMissing, m_man.GetArticles(-1)->Read(id, article) ? article.GetTitle().GetString() : u"");
    return false;
  }
  return true;
}

void CPasteArticlesCmd::Execute() {
  // Declared outside the try block so that the hints at the end still cover what was done before
  // an error. Imported copies enter the added list under their new IDs, not those of the dragged
  // items.
  std::vector<long> taken, added, onStartPage;
  QelDragDropTool::DropType type = QelDragDropTool::DropNone;
  try {
    if (!PrepareTarget()) return;
    type = QelDragDropTool::GetDropType(m_keyState, m_point, m_items, m_man);
    if (type == QelDragDropTool::DropNone) return;
    if (type == QelDragDropTool::DropShortcut) {
      KelmirSharedStaff::PasteAsShortCut(IdsOf(m_items), m_man, m_targetId);
      return;
    }
    const bool otherTheme = m_items.GetThemeID() != m_man.GetCurrentThemeID();
    if (otherTheme && !DocumentsPresent()) return;
    const long count = m_items.GetItemsCount();
    for (long i = 0; i < count; ++i) {
      const long id = m_items[i].m_lID;
      if (!otherTheme) taken.push_back(id);
      MArticleExPtr article(new MArticleEx(&m_man));
      if (!m_man.GetArticles(-1)->Read(id, *article)) continue;
      // Articles from another theme are copied even when the drop type is a move, so nothing is
      // taken out of folders for them.
      const bool copy = otherTheme || type == QelDragDropTool::DropImport;
      // What the target cannot take is left as it is: an article the top level has no
      // place for is neither taken out of its folders nor copied.
      if (article->GetType() != artFolder && !m_content) {
        // Takes back the ID pushed at the start of this round, so no hint reports the article as
        // removed. The test mirrors the one at the push; without it an empty vector would be
        // popped for another theme.
        if (!otherTheme) taken.pop_back();
        continue;
      }
      // A folder is checked before anything changes: a refused move must not leave it
      // taken out of its parent and put nowhere.
      if (article->GetType() == artFolder && !copy &&
          !KelmirSharedStaff::Folder_IsPossibleDropFolder(id, m_targetId, m_man))
        break;
      if (copy)
        article = m_man.ImportArticle(id, iatCopyDocs);
      else if (type == QelDragDropTool::DropMove)
        KelmirSharedStaff::Article_RemoveFromAllFolders(*article);
      // From here on a copied article carries the ID of the import, while id still names the
      // source.
      if (article->GetType() == artFolder) {
        // A copied folder can be checked only now, since its new ID did not exist before the
        // import. Moved and added folders were checked above.
        if (copy && !KelmirSharedStaff::Folder_IsPossibleDropFolder(article->GetID(), m_targetId, m_man)) break;
        if (m_targetId == kTopLevel) {
          m_man.GetArticles(queryFolders)->Add(*article, MArticleCol::addShare);
        } else {
          CArticleCmd target(&m_man, m_targetId);
          CFolder(&target.Article()).GetChildren()->Add(*article, MArticleCol::addShare);
          KelmirSharedStaff::Folder_ShowDisconPerm(*article);
        }
      } else {
        // m_content cannot be null here, because other articles were skipped above when it was.
        m_content->Add(*article, MArticleCol::addShare);
        if (m_targetId == kTopLevel) onStartPage.push_back(article->GetID());
      }
      added.push_back(article->GetID());
    }
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
  // The first item's m_lID2 stands for the source folder of the whole batch; 0 or less means there
  // is none to refresh. Reading item 0 is allowed because a filled list implies at least one item.
  if (type == QelDragDropTool::DropMove && !taken.empty() && m_items[0].m_lID2 > 0)
    SendRefreshHintRemoveFrom(m_items[0].m_lID2, taken);
  if (m_targetId > 0 && !added.empty()) SendRefreshHintAddTo(m_targetId, added);
  if (m_startPageId > 0 && !onStartPage.empty()) SendRefreshHintAddTo(m_startPageId, onStartPage);
}

bool ArticleCmd_IsAnyInFolder(MManagerEx& man, const VyxClipboard::CItems& items, long folderId) {
  // Larger drops are not searched: with 26 items the answer is false even if some are in the
  // folder, and the drop menu then keeps its add command.
  if (items.GetItemsCount() > kMaxItemsChecked || folderId <= 0) return false;
  try {
    CArticleCmd folder(&man, folderId);
    const std::vector<long> ids = IdsOf(items);
    for (MArticleEnumPtr e = CFolder(&folder.Article()).GetArticles(queryAll)->GetEnumerator(); e->MoveNext();)
      if (std::find(ids.begin(), ids.end(), e->GetCurrent()->GetID()) != ids.end()) return true;
  } catch (const mySTL::Error&) {
    // Logged without a message box; the answer becomes false, so the drop menu can still be shown.
    LogCaughtError("drop menu: looking for the articles in the target folder");
  }
  return false;
}

void ArticleCmd_ImportMailItems(std::list<OleDropTarget::CDropFile>& files, long targetId, MManagerEx& man,
                                std::vector<long>* newIds) {
  try {
    MArticleColPtr content;
    if (!FolderContent(man, targetId, content)) return;
    CWaitCursorScope wait;
    for (OleDropTarget::CDropFile& file : files) {
      // Update is called only near the end of the round, so leaving early, for want of a path or
      // because the file was not stored, skips it for this article.
      MArticleExPtr mail = man.GetArticles(queryEmails)->New();
      CDocument doc(mail.get());
      doc.SetDocName(CString(u"\\Outlook\\") + file.GetName() + u".mht");
      const CString path = doc.GetLink();
      if (path.IsEmpty()) continue;
      const std::string posix = kel::ToPosixPath(path);
      // The folder has to exist before the stream is written into it.
      kel::MakeDirs(kel::ParentFolder(posix));
      if (!file.StoreStreamFile(path)) continue;
      doc.SetLink(CString());
      doc.SetLink(path);

      MArticleEnumPtr same = man.GetArticles(queryDocuments)->Find(path, fndDocIdentity);
      if (same->MoveNext()) {
        // The same message was filed before: that article is filed again.
        unlink(posix.c_str());
        MArticleEx* stored = same->GetCurrent();
        stored->SetUsedNow();
        stored->Update();
        if (content.get()) content->Add(*stored, MArticleCol::addShare);
        if (newIds) newIds->push_back(stored->GetID());
        continue;
      }
      // Parsed from the file just stored, so this cannot move above StoreStreamFile.
      const MimeMessage message(posix);
      // Built on the same article object as doc, so the single Update below serves both the link
      // and the mail fields.
      CEmail email(mail.get());
      email.SetSubject(CString(message.Subject().c_str()));
      email.SetSender(CString(message.From().c_str()));
      email.SetCC(CString(message.Cc().c_str()));
      email.SetRecipient(CString(message.To().c_str()));
      // The first plain text part becomes the body, converted to HTML, and later ones are ignored.
      // A message without such a part gets no body here.
      for (const auto& part : message.Parts())
        if (part->mimeType == "text/plain") {
          email.SetBody(CPlainTextToHtml(part->body.c_str()));
          break;
        }
      mail->SetUsedNow();
      email.Update();
      if (content.get()) content->Add(*mail, MArticleCol::addShare);
      // Comes after Update because the request names the article by its ID.
      Quandel::AGRebuildZD(man.GetCurrentThemeID(), mail->GetID());
      if (newIds) newIds->push_back(mail->GetID());
    }
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

// Returns the chosen command, or 0 when nothing is to be done.
int ArticleCmd_ShowDropMenu(HWND owner, MManagerEx& man, const VyxClipboard::CItems& items, long targetId) {
  HMENU menu = ::LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(kDropMenu));
  if (!menu) return 0;
  // The popup belongs to the loaded menu and goes with it, so only the menu itself is destroyed on
  // the ways out.
  HMENU popup = ::GetSubMenu(menu, 0);
  try {
    std::vector<long> types;
    KelmirSharedStaff::CollectTypes(IdsOf(items), man, types);
    if (std::find(types.begin(), types.end(), static_cast<long>(artFolder)) != types.end()) {
      ::DestroyMenu(menu);
      // One folder among the items is enough to skip the menu and answer with copy.
      return kDropCopy;
    }
    const bool sameTheme = items.GetThemeID() == man.GetCurrentThemeID();
    // Each condition takes away one command: the shortcut within one theme, adding for another
    // theme or when an item is already in the target. Within one theme and with such an item, both
    // go.
    if (sameTheme) ::DeleteMenu(popup, kDropShortcut, MF_BYCOMMAND);
    if (!sameTheme || ArticleCmd_IsAnyInFolder(man, items, targetId)) ::DeleteMenu(popup, kDropAdd, MF_BYCOMMAND);
  } catch (const mySTL::Error& e) {
    // After an error the menu still opens, with whatever commands have not been removed by then.
    ShowInfo(e);
  }
  POINT at{};
  ::GetCursorPos(&at);
  // TPM_RETURNCMD makes the call return the command instead of sending it to the owner; closing
  // the menu without a choice gives 0.
  const int chosen = popup ? ::TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr) : 0;
  ::DestroyMenu(menu);
  // Cancel is folded into 0, so callers need one test for both ways of declining.
  return chosen == kDropCancel ? 0 : chosen;
}

void ArticleCmd_StoreOutlookItems(std::list<OleDropTarget::COleDropTargetURL::CURL>& urls, long targetId,
                                  MManagerEx& man, bool notify) {
  try {
    MArticleExPtr folder;
    if (targetId > 0) {
      CArticleCmd target(&man, targetId);
      if (!target.IsPossibleChgRel(true)) return;
      folder = man.GetArticles(-1)->Read(targetId);
    }
    std::vector<long> made;
    CVyxManLight light(man);
    for (const auto& url : urls) {
      OutlookWrap::COutlookItem outlook(man);
      // Each address is first tried as an Outlook item; only when that yields no article is it
      // stored as an ordinary link.
      MArticleExPtr article = outlook.AddToKelmirFromUrl(url.m_url, folder.get());
      bool isUrl = false;
      if (!article.get()) {
        article = folder.get() ? light.AddURL(url.m_title.GetString(), url.m_url.GetString(), MArticleExP(folder.get()), true)
                               : light.AddURL(url.m_title.GetString(), url.m_url.GetString(), true);
        isUrl = article.get() != nullptr;
      }
      if (!article.get()) continue;
      // Only articles made as links get this request; Outlook items get just the one below.
      if (isUrl) Quandel::AGUpdateURL(man.GetCurrentThemeID(), article->GetID());
      Quandel::AGRebuildZD(man.GetCurrentThemeID(), article->GetID());
      if (notify) made.push_back(article->GetID());
    }
    // One hint covers the whole batch, and none is sent when nothing was made.
    if (notify && !made.empty()) SendRefreshHint(MRefreshHint::Created, made, entArticle, nullptr);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

int ArticleCmd_AddOutlookItems(std::vector<_com_ptr_t<IDispatch>>& items, MArticleCol* target, MManagerEx& man,
                               std::vector<long>* newIds) {
  CWaitCursorScope wait;
  // The list starts empty here, whereas ArticleCmd_ImportMailItems appends to what the caller
  // passes.
  if (newIds) newIds->clear();
  int count = 0;
  try {
    for (auto& item : items) {
      OutlookWrap::COutlookItem outlook(IDispatchPtr(item.GetInterfacePtr()), man);
      MArticleExPtr article = outlook.AddToKelmir(static_cast<MArticleEx*>(nullptr));
      // The first item that fails ends the loop. Earlier ones stay filed and counted, so 3 items
      // with a failure at the third return 2.
      if (!article.get() || article->GetID() <= 0) {
        ShowInfo(kOutlookItemFailed);
        break;
      }
      if (target) target->Add(*article, MArticleCol::addShare);
      ShareTool::SetRecentlyUsed(*article, true);
      Quandel::AGRebuildZD(man.GetCurrentThemeID(), article->GetID());
      if (newIds) newIds->push_back(article->GetID());
      ++count;
    }
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
  return count;
}

int ArticleCmd_DropOutlookItems(std::vector<_com_ptr_t<IDispatch>>& items, long targetId, MManagerEx& man,
                                std::vector<long>* newIds) {
  try {
    MArticleColPtr content;
    // A refusing folder gives 0 and leaves newIds untouched, as the clearing happens in
    // ArticleCmd_AddOutlookItems. Without a folder the content is null and the items are made but
    // filed nowhere.
    if (!FolderContent(man, targetId, content)) return 0;
    return ArticleCmd_AddOutlookItems(items, content.get(), man, newIds);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return 0;
  }
}

// ---------------------------------------------------------------- pictures

namespace {

// A bitmap of the clipboard's DIB block; null when there is none or the block is not
// a whole DIB. The caller deletes it.
HBITMAP ClipboardBitmap() {
  if (!::OpenClipboard(nullptr)) return nullptr;
  HBITMAP bitmap = nullptr;
  // The block stays the clipboard's property: it is locked and unlocked but not freed. No path
  // returns between here and CloseClipboard, which would otherwise leave the clipboard locked for
  // other programs.
  if (HGLOBAL block = static_cast<HGLOBAL>(::GetClipboardData(CF_DIB))) {
    const SIZE_T size = ::GlobalSize(block);
    const auto* bytes = static_cast<const BYTE*>(::GlobalLock(block));
    // The size is tested before any header field is read.
    if (bytes && size >= sizeof(BITMAPINFOHEADER)) {
      const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(bytes);
      SIZE_T colours = header->biClrUsed;
      // A count of 0 at 8 bits or fewer means a full colour table: 8 bits give 256 entries, or
      // 1024 bytes ahead of the pixels.
      if (colours == 0 && header->biBitCount <= 8) colours = SIZE_T{1} << header->biBitCount;
      if (header->biCompression == BI_BITFIELDS) colours = 3;
      const SIZE_T offset = header->biSize + colours * sizeof(RGBQUAD);
      // Rows are padded to 4 bytes. A width of 5 at 24 bits gives (120 + 31) / 32 = 4 units, so 16
      // bytes for 15 bytes of pixels.
      const SIZE_T stride = ((static_cast<SIZE_T>(header->biWidth) * header->biBitCount + 31) / 32) * 4;
      // A negative height marks a bitmap stored from the top down; the number of rows is its
      // absolute value.
      const SIZE_T rows = static_cast<SIZE_T>(header->biHeight < 0 ? -header->biHeight : header->biHeight);
      // offset <= size has to be tested before the subtraction, because the sizes are unsigned and
      // the difference would wrap to a huge number.
      if (header->biSize >= sizeof(BITMAPINFOHEADER) && header->biWidth > 0 && rows > 0 && offset <= size &&
          stride * rows <= size - offset) {
        HDC screen = ::GetDC(nullptr);
        // The new bitmap holds its own copy of the pixels, so it stays valid after the block is
        // unlocked.
        bitmap = ::CreateDIBitmap(screen, header, CBM_INIT, bytes + offset, reinterpret_cast<const BITMAPINFO*>(bytes),
                                  DIB_RGB_COLORS);
        ::ReleaseDC(nullptr, screen);
      }
    }
    if (bytes) ::GlobalUnlock(block);
  }
  ::CloseClipboard();
  return bitmap;
}

// The picture dialog, the file and the new document; null when any of them fails.
MArticleExPtr SaveClipboardPicture(long mode, MManagerEx& man) {
  if (!ArticleCmd_IsClipboardBitmap()) return MArticleExPtr();
  CPictureSaveDlg dialog(mode, man);
  if (dialog.DoModal(::GetActiveWindow()) != IDOK) return MArticleExPtr();
  CWaitCursorScope wait;
  // The clipboard is read only after the dialog closes and may have changed meanwhile. The bitmap
  // is then null, and the case ends like a failed save.
  HBITMAP bitmap = ClipboardBitmap();
  const bool saved = bitmap && CBitmapSave(bitmap).Save(static_cast<CBitmapSave::Type>(dialog.GetFormat()),
                                                         dialog.GetPath().GetString());
  if (bitmap) ::DeleteObject(bitmap);
  if (!saved) {
    // The dialog left the file empty: it goes, as no document will point to it.
    unlink(kel::ToPosixPath(dialog.GetPath()).c_str());
    return MArticleExPtr();
  }
  // Made only once the picture is on disk, so a cancelled or failed save leaves no document
  // behind.
  MArticleExPtr doc = man.GetArticles(queryDocuments)->New();
  doc->SetTitleUser(dialog.GetTitle());
  doc->SetLinkUser(dialog.GetPath());
  doc->SetUsedNow();
  doc->Update();
  return doc;
}

}  // namespace

bool ArticleCmd_IsClipboardBitmap() {
  return ::IsClipboardFormatAvailable(CF_DIB) || ::IsClipboardFormatAvailable(CF_BITMAP);
}

bool ArticleCmd_SaveClipboardBitmap(long folderId, MManagerEx& man) {
  try {
    MArticleExPtr doc = SaveClipboardPicture(CPictureSaveDlg::kIntoFolder, man);
    // Cancelling the dialog and failing to save both end here, without a hint.
    if (!doc.get()) return false;
    if (folderId > 0) {
      MArticleEx folder(&man, folderId);
      CFolder(&folder).GetArticles(queryAll)->Add(*doc, MArticleCol::addShare);
    }
    SendRefreshHint(MRefreshHint::Created, doc->GetID(), entArticle, nullptr);
    return true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

bool ArticleCmd_PasteBitmapAsRelated(const std::vector<long>& ids, MManagerEx& man, std::vector<long>* newIds) {
  try {
    if (newIds) newIds->clear();
    MArticleExPtr doc = SaveClipboardPicture(CPictureSaveDlg::kRelated, man);
    if (!doc.get()) return false;
    // Reported before the relations are added, so the caller learns of the document even if one of
    // them fails.
    if (newIds) newIds->push_back(doc->GetID());
    MArticleColPtr all = man.GetArticles(-1);
    for (long id : ids) {
      MArticleEx article(&man);
      // An article that cannot be read is passed over and the others still get the picture.
      if (all->Read(id, article)) ArticleRellation::GetRelation(article, queryAll)->Add(*doc, MArticleCol::addShare);
    }
    // Two hints, as two things changed: the document is new, and the listed articles have gained a
    // relation. With an empty list only the first is sent.
    SendRefreshHint(MRefreshHint::Created, doc->GetID(), entArticle, nullptr);
    if (!ids.empty()) SendRefreshHint(MRefreshHint::Changed, ids, entArticle, nullptr);
    return true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}
