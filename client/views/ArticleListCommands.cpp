// What the client's article lists do for the user: the context menu prepared for the
// selection, the commands on the selected articles, double clicks, renaming in place,
// the keys of the list, the clipboard and deleting.
#include <algorithm>

#include "client/ArticleCmd.h"
#include "client/ArticleCommands.h"
#include "client/ArticleListWnd.h"
#include "client/ClientLog.h"
#include "client/FloatWnd.h"
#include "client/MainView.h"
#include "client/PasteArticlesCmd.h"
#include "client/ShareCmd.h"
#include "client/views/ListCommandIds.h"
#include "client/views/TypeViews.h"
#include "kelmirshare/controls/progress/ProgressBar.h"
#include "kelmirshare/controls/transfer/DragIds.h"
#include "kelmirshare/controls/transfer/OleDropTargetOuter.h"
#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "kelmirshare/services/ImportFiles.h"
#include "platform/ole/DropFiles.h"
#include "kelmirshare/controls/trees/CategoryDlgs.h"
#include "kelmirshare/controls/views/PopupMenu.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/NewItem.h"
#include "kelmirshare/dialogs/ConfirmDlgs.h"
#include "kelmirshare/dialogs/DelFldDlg.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/interchange/Report.h"
#include "kelmirshare/interchange/VCard.h"
#include "kelmirshare/services/DefItemEvents.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "kelmirshare/services/PermTool.h"
#include "kelmirshare/services/ShareTool.h"
#include "kelmirshare/services/SharedStaff.h"
#include "platform/win/Clipboard.h"
#include "platform/win/Keyboard.h"
#include "platform/win/LayeredWindow.h"

using namespace QelDataMan;

namespace {

// GetMenuState answers -1 for an id the menu does not hold, which tells a missing item from one
// whose state bits are all zero.
bool MenuHas(HMENU menu, UINT id) { return ::GetMenuState(menu, id, MF_BYCOMMAND) != static_cast<UINT>(-1); }
void Remove(HMENU menu, UINT id) { ::DeleteMenu(menu, id, MF_BYCOMMAND); }
// Works both ways: with grey false the item is enabled again, so a later call can undo an earlier
// greying. Where that must not happen the caller has to call it with true only.
void Grey(HMENU menu, UINT id, bool grey) { ::EnableMenuItem(menu, id, MF_BYCOMMAND | (grey ? MF_GRAYED : MF_ENABLED)); }

// True for the window itself and for its child windows. GetFocus answers null when the focus is in
// a window of another thread, and that counts as outside.
bool FocusInside(HWND wnd) {
  HWND focus = ::GetFocus();
  return focus && wnd && (focus == wnd || ::IsChild(wnd, focus));
}

// The image data that marks a flagged row in its flag cell.
constexpr long kFlagImage = 76;
constexpr long kPropFlag = 0x20006;
// The theme flag under which removing an article needs the right to delete it.
constexpr long kThemeFlagDeleteNeedsRight = 0x10000;

// Whether the collection holds the article.
bool Holds(const MArticleCol& col, long id) {
  // Find searches by text, so the id is written out as decimal digits first; fndID makes it match
  // ids rather than titles. A null result counts as not held.
  CString text;
  text.Format(u"%ld", id);
  MArticleEnumPtr found = col.Find(text, fndID);
  return found.get() && found->MoveNext();
}

}  // namespace

// ---------------------------------------------------------------- state

bool CArticleListWnd::IsReadOnlyTheme() {
  // When the theme's mode cannot be read the answer is read-only, so a failure withholds the
  // changing commands instead of offering them.
  try {
    return OpenedThemeGlobalCache::GetCache().IsReadOnlyThemeMode();
  } catch (const mySTL::Error&) {
    return true;
  }
}

// True when the list shows a real folder that articles can be filed in. No folder (id 0 or less),
// a read-only theme, a folder that cannot be read and a query folder, whose content comes from a
// search, give false. Paste, deleting from the folder and pasting other content depend on this
// answer.
bool CArticleListWnd::IsPlainFolderShown() const {
  const long folderId = GetShownFolder();
  if (folderId <= 0 || !m_man || IsReadOnlyTheme()) return false;
  try {
    MArticleEx folder(m_man);
    if (!m_man->GetArticles(queryFolders)->Read(folderId, folder)) return false;
    return !KelmirSharedStaff::Folder_IsQueryFolder(CFolder(&folder));
  } catch (const mySTL::Error&) {
    return false;
  }
}

bool CArticleListWnd::CanPaste() const { return CVyxClipboard().IsDataSet() && IsPlainFolderShown(); }

bool CArticleListWnd::CanPasteAsRelation() const { return CVyxClipboard().IsDataSet() && GetSelCount() > 0; }

// A shortcut makes sense only between two themes: articles copied in the current theme give false,
// as do an empty clipboard and a read-only theme.
bool CArticleListWnd::CanPasteAsShortcut() const {
  if (IsReadOnlyTheme() || !m_man) return false;
  VyxClipboard::CRetItems items;
  if (!CVyxClipboard().GetArticles(items) || items.m_Items.empty()) return false;
  return items.m_lThemeID != m_man->GetCurrentThemeID();
}

// Does nothing unless the focus is in this list, so a list in the background does not replace what
// the pane shows for another one. With no row or several rows selected the pane gets -1 instead of
// an article.
void CArticleListWnd::UpdateContextPane() {
  if (!FocusInside(m_hWnd)) return;
  const int row = GetSelCount() == 1 ? GetSingleSelItem() : -1;
  ShowArticleContext(row >= 0 ? static_cast<long>(GetItemData(row)) : -1);
}

// ---------------------------------------------------------------- actions

void CArticleListWnd::ShowProperties(long id) {
  if (!m_man) return;
  try {
    CArticleCmd(m_man, id).ShowProperties(0, true);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

void CArticleListWnd::NewItem(long kinds) {
  if (!m_man) return;
  // Without a shown folder the item is made with folder 0 and the flag that goes with the folder
  // is false.
  const long folder = GetShownFolder();
  ArticleCmd_NewItem(folder > 0 ? folder : 0, kinds, folder > 0, *m_man);
}

// The context menu decides whether the command is allowed: it is loaded and prepared as for a
// right click, asked for the item and destroyed again. Whatever takes the item out of the menu,
// such as a read-only theme, therefore blocks the command as well.
bool CArticleListWnd::NewLinkedArticle(const std::vector<long>& ids) {
  if (!m_man || ids.empty()) return false;
  HMENU holder = nullptr;
  HMENU menu = LoadContextMenu(&holder);
  const bool offered = menu && MenuHas(menu, ListCmd::NewLinkedComment);
  if (holder) ::DestroyMenu(holder);
  if (!offered) return false;
  try {
    return ArticleCmd_NewComment(ids, *m_man);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

bool CArticleListWnd::OpenSelectedInPage() {
  if (!m_man || GetSelCount() != 1) return false;
  ArticleCmd_OpenComment(GetSingleSelItemData(), 2, *m_man);
  return true;
}

// Decides by the place of the click, in this order: an image in the see-also column opens that
// related article, the sharing column opens the share dialog, Alt shows the properties, and what
// is left opens the row's own article. The order matters, since the first two tests must win over
// the general opening.
void CArticleListWnd::OnDoubleClickItem(const NOTIFYPOSITION& pos) {
  if (!m_man || pos.m_row < 0) return;
  const long id = static_cast<long>(GetItemData(pos.m_row));
  if (id <= 0) return;  // a row without an article: the header of a group
  // The image data of a see-also image is the id of the related article, so 0 or less means there
  // is nothing to open and the click is treated as one on the row.
  if (pos.m_column >= 0 && pos.m_column == m_colSeeAlso && pos.m_image != -1 && pos.m_imageData > 0) {
    // A related article's image opens that article.
    try {
      CArticleCmd related(m_man, pos.m_imageData);
      bool opened = false;
      // With Alt held the opening is skipped and opened stays false, so the properties appear
      // below. The same fallback serves an article that could not be opened.
      if (!KeyState::IsMenu()) {
        if (related.GetArticleType() == artComment)
          opened = ArticleCmd_OpenComment(pos.m_imageData, 2, *m_man) != 0;
        else
          opened = related.Open(m_hWnd, true, false);
      }
      if (!opened) related.ShowProperties(0, true);
    } catch (const mySTL::Error&) {
      ShowCaughtError();
    }
    return;
  }
  if (pos.m_column >= 0 && pos.m_column == m_colSharing && !pos.m_preview) {
    SendMessage(WM_COMMAND, ListCmd::ShareDialog);
    return;
  }
  if (KeyState::IsMenu()) {
    SendMessage(WM_COMMAND, ListCmd::Properties);
    return;
  }
  try {
    CArticleCmd cmd(m_man, id);
    // A comment opens in the page when exactly one row is selected. Otherwise OpenSelectedInPage
    // gives false and the comment goes on to the general Open below.
    if (cmd.GetArticleType() == artComment && OpenSelectedInPage()) return;
    if (cmd.GetArticleType() == artFolder) {
      ArticleCmd_OnSelectArticle(m_hWnd, id, *m_man, false);
      return;
    }
    if (!cmd.Open(m_hWnd, true, KeyState::IsCntr())) SendMessage(WM_COMMAND, ListCmd::Properties);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

// Runs the action on the selected articles one after another, redrawing the row and moving the
// progress bar after each. An article that cannot be read is passed over; an action that answers
// false ends the run, and its article is not counted as done. An action that merely has nothing to
// do for an article must therefore answer true.
void CArticleListWnd::ForEachSelectedArticle(UINT command, const std::function<bool(MArticleEx&)>& action,
                                             MRefreshHint::Action refresh) {
  const std::vector<long> ids = SelectedIds();
  if (ids.empty() || !m_man) return;
  std::vector<long> done;
  try {
    // The progress text is the second part of the string resource that has the command's own id,
    // so a command run through here needs such a string.
    SharedProgressBar::CProgress progress(static_cast<int>(ids.size()), CStringResArray(static_cast<int>(command))[1]);
    for (long id : ids) {
      MArticleEx article(m_man);
      if (!m_man->GetArticles(-1)->Read(id, article)) continue;
      if (!action(article)) break;
      done.push_back(id);
      RefreshItems(id);
      progress.NextStep(1);
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  // Stands after the catch on purpose: when the third of five articles throws, the two already
  // changed are still announced to the other views.
  if (refresh != MRefreshHint::None) SendRefreshHint(refresh, done, entArticle, m_hWnd);
}

// Shows the selected rows or the whole list through a report template. An empty name ends it
// without a message; a template that does not open, or whose XML is faulty, is reported with the
// reason it gives.
void CArticleListWnd::ShowReport(bool selectedOnly) {
  if (!m_man) return;
  std::vector<long> ids;
  if (selectedOnly)
    ids = SelectedIds();
  else
    GetAllItems(ids);
  try {
    const CString name = VyxReport::GetReport(m_reportName);
    if (name.IsEmpty()) return;
    VyxReport::CVyxReport report(name);
    if (!report.IsReportOpened()) {
      if (!report.GetLastError().IsEmpty()) ShowInfo(ListCmd::InfoReportTemplate, report.GetLastError().GetString());
      return;
    }
    report.SetArticleEnum(ids);
    report.SetFolderID(GetShownFolder());
    report.Show(*m_man);
  } catch (const XMLError::XMLError& e) {
    ShowInfo(ListCmd::InfoReportTemplate, CString(e.GetMessage()).GetString());
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

// ---------------------------------------------------------------- the context menu

HMENU CArticleListWnd::LoadContextMenu(HMENU* holder) {
  *holder = nullptr;
  // A view without a menu id has no context menu; callers must expect null here, with the holder
  // null as well.
  if (GetMenuId() <= 0) return nullptr;
  HMENU loaded = ::LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(GetMenuId()));
  if (!loaded) return nullptr;
  *holder = loaded;
  HMENU popup = ::GetSubMenu(loaded, 0);
  // The popup is a submenu of the loaded menu, so the caller owns the holder alone: destroying it
  // destroys the popup too, and the popup must not be used after that. The preparation for the
  // current selection is already done when the popup is returned.
  if (popup) InitSelectionMenu(popup, SelectedIds());
  return popup;
}

// Fits the loaded menu to the selection by removing what cannot apply and greying what could apply
// to another selection. Later steps may work on items that earlier ones removed: the menu calls
// then simply find nothing. A new command needs its rule here or in one of the helpers called from
// here, because NewLinkedArticle and the new-item command also take their permission from the
// finished menu.
void CArticleListWnd::InitSelectionMenu(HMENU menu, const std::vector<long>& ids) {
  if (!m_man) return;
  const bool readOnly = IsReadOnlyTheme();
  const bool any = !ids.empty(), single = ids.size() == 1;
  ArticleCmd_InitContextMenu(menu, ids, *m_man);
  if (readOnly) Remove(menu, ListCmd::NewOfView);
  if (readOnly || GetShownFolder() <= 0 || !any) Remove(menu, ListCmd::Cut);
  if (readOnly || !CanPaste()) Remove(menu, ListCmd::Paste);
  if (readOnly || !CanPasteAsRelation()) Remove(menu, ListCmd::PasteAsRelation);
  if (MenuHas(menu, ListCmd::PasteAsShortcut) && !CanPasteAsShortcut()) Remove(menu, ListCmd::PasteAsShortcut);
  Grey(menu, ListCmd::ReportSelected, !any);
  if (readOnly) {
    Remove(menu, ListCmd::Delete);
    Remove(menu, ListCmd::Rename);
  } else {
    Grey(menu, ListCmd::Delete, !any || !CanDelete());
    // Renaming edits the title cell in place, so it needs exactly one row and a title column in
    // the view.
    Grey(menu, ListCmd::Rename, !single || m_colTitle < 0);
  }
  PrepareFileAndMasterCommands(menu, ids);
  ArticleCmd_InitDocumentMenu(menu, ids, *m_man);
  if (!CanPasteIntoDocument(ids)) Remove(menu, ListCmd::PasteIntoDocument);
  // The test for a single selection must stand first: it keeps front() from being called on an
  // empty vector.
  if (!single || !HasHistory(ids.front())) Remove(menu, ListCmd::History);
  try {
    // Web history has no meaning for a local theme. When the mode cannot be read the failure is
    // logged and the item stays for a single selection.
    if (single && OpenedThemeGlobalCache::GetCache().IsLocalThemeMode()) Remove(menu, ListCmd::WebHistory);
  } catch (const mySTL::Error&) {
    LogCaughtError("article list: menu state of Web History");
  }
  if (!single) Remove(menu, ListCmd::WebHistory);
  // Read and flag marks: each stays only when some selected row can change by it.
  bool unread = false, read = false, flagged = false, unflagged = false;
  // Bold rows are the unread ones. In a read-only theme the loop is skipped, the four marks stay
  // false and the four commands are removed. For example, one bold row without a flag and one
  // plain row with a flag set all four, so the four commands stay.
  if (!readOnly) {
    for (long id : ids) {
      const int row = FindItemByData(id);
      if (row < 0) continue;
      (IsItemBold(row) ? unread : read) = true;
      const CItem* item = GetItemP(row);
      // The flag is recognised by what the title cell shows, not by reading the article, which
      // keeps opening the menu quick. Without a title column a row counts as unflagged.
      const bool flag = item && m_colTitle >= 0 && item->FindCell(m_colTitle) &&
                        item->FindCell(m_colTitle)->FindImageByData(kFlagImage);
      (flag ? flagged : unflagged) = true;
      // Once all four states have been seen the remaining rows cannot change the outcome.
      if (unread && read && flagged && unflagged) break;
    }
  }
  if (!read) Remove(menu, ListCmd::MarkUnread);
  if (!unread) Remove(menu, ListCmd::MarkRead);
  if (!unflagged) Remove(menu, ListCmd::Flag);
  if (!flagged) Remove(menu, ListCmd::ClearFlag);
  if (readOnly || !any) {
    Remove(menu, ListCmd::ToggleFlag);
    Remove(menu, ListCmd::NewLinkedComment);
    Remove(menu, ListCmd::NewLinkedTask);
  }
  // A message or an e-mail about the selection: with a selection, greyed in a theme
  // that cannot send them.
  if (!any) {
    Remove(menu, ListCmd::NewLinkedMessage);
    Remove(menu, ListCmd::NewLinkedEmail);
  } else {
    const bool messages = VoxDefEvent::IsPosCreateVOX(*m_man, false);
    Grey(menu, ListCmd::NewLinkedMessage, !messages);
    Grey(menu, ListCmd::NewLinkedEmail, !EmailDefEvent::IsPosCreate(*m_man, false));
  }
  PrepareDocumentAndLinkCommands(menu, ids);
  AdjustContextMenu(menu);
  // E-mail to contacts: every selected row a contact or member, or more than 24 rows
  // (then the command itself names the first that is not).
  if (MenuHas(menu, ListCmd::EmailContacts)) {
    bool keep = any && !readOnly;
    // The kind is told from the row's image, so without an image column the item stays and the
    // command does the checking.
    if (keep && m_colImg >= 0 && ids.size() <= 24) {
      for (long id : ids) {
        const int row = FindItemByData(id);
        const CItem* item = row >= 0 ? GetItemP(row) : nullptr;
        const CColumn* cell = item ? item->FindCell(m_colImg) : nullptr;
        if (!cell || cell->empty()) continue;
        // Drops the top byte, which carries marks such as the shared bit 0x1000000. An image value
        // of 0x100001D thus becomes 0x1D, which is 29, and passes like an unshared one.
        const int image = cell->front().m_image & 0xFFFFFF;
        if (image != 29 && image != 7) {
          keep = false;
          break;
        }
      }
    }
    if (!keep) Remove(menu, ListCmd::EmailContacts);
  }
}

void CArticleListWnd::AdjustContextMenu(HMENU menu) { Remove(menu, ListCmd::ToggleFindPreview); }

// A theme with the history flag has a history for its articles of every type; without the flag
// only documents do. A failure gives false, which takes the menu item away. The cast picks the
// base manager's accessor.
bool CArticleListWnd::HasHistory(long id) const {
  try {
    const MTheme* theme = static_cast<const MManager&>(*m_man).GetCurrentTheme();
    if (theme && (static_cast<long>(theme->GetFlags()) & ListCmd::kThemeFlagHistory) != 0) return true;
    MArticleEx article(m_man);
    return m_man->GetArticles(queryAll)->Read(id, article) && article.GetType() == artDocument;
  } catch (const mySTL::Error&) {
    return false;
  }
}

namespace {

// The folders an article is filed in.
std::vector<long> FoldersOf(const MArticleEx& article) {
  // Reads the parent relation restricted to folders. The result is empty for an unfiled article
  // and also when the relation cannot be had, so callers need no null test.
  std::vector<long> folders;
  MArticleColPtr parents = ArticleRellation::GetRelation(article, qcdParents, queryFolders);
  MArticleEnumPtr all = parents.get() ? parents->GetEnumerator() : MArticleEnumPtr();
  while (all.get() && all->MoveNext()) folders.push_back(all->GetCurrent()->GetID());
  return folders;
}

constexpr long kPropHotLinkText = 0x10001;
constexpr long kPropHotLinkOther = 0x1001A;
constexpr int kHotLinkImage = 48;
constexpr int kQuestionRemoveHotLinks = 1560;

}  // namespace

void CArticleListWnd::PrepareDocumentAndLinkCommands(HMENU menu, const std::vector<long>& ids) {
  const bool readOnly = IsReadOnlyTheme();
  // Ordering files from the server: only shared documents whose file is not here.
  if (MenuHas(menu, ListCmd::OrderDocuments)) {
    bool missing = false;
    // The loop ends at the first document that qualifies, and missing keeps that true value;
    // otherwise it holds the false of the last article looked at.
    for (size_t i = 0; !readOnly && m_man && i < ids.size() && !missing; ++i) {
      MArticleEx article(m_man);
      missing = m_man->GetArticles(queryDocuments)->Read(ids[i], article) &&
                article.GetSharedState() != shrNotPublished && CDocument(&article).GetState(dcsExists) != dcsExists;
    }
    if (!missing) Remove(menu, ListCmd::OrderDocuments);
  }
  // Removing hot links: only where a selected row shows one.
  if (MenuHas(menu, ListCmd::RemoveHotLinks)) {
    bool hot = false;
    if (!readOnly && m_colHotLink >= 0) {
      for (long id : ids) {
        const CItem* item = GetItemP(FindItemByData(id));
        const CColumn* cell = item ? item->FindCell(m_colHotLink) : nullptr;
        if (cell && !cell->empty() && cell->front().m_image == kHotLinkImage) {
          hot = true;
          break;
        }
      }
    }
    // A view without the column, or a read-only theme, can never offer the command, so it is
    // removed. With the column present it is merely greyed, since another row may show a hot link.
    if (readOnly || m_colHotLink < 0) Remove(menu, ListCmd::RemoveHotLinks);
    else Grey(menu, ListCmd::RemoveHotLinks, !hot);
  }
  // Sharing like the folders: a shared theme, a selection, and a folder to follow.
  if (MenuHas(menu, ListCmd::ShareLikeFolder)) {
    bool possible = !readOnly && !ids.empty() && m_man && CShareCmd(*m_man).IsPossibleShare();
    if (possible && ids.size() == 1) {
      // For a single article the folders are looked up, and none means greyed. For a larger
      // selection this is not checked: the command loops over the folders of each article, so an
      // unfiled one is left as it is.
      MArticleEx article(m_man);
      possible = m_man->GetArticles(queryAll)->Read(ids.front(), article) && !FoldersOf(article).empty();
    }
    Grey(menu, ListCmd::ShareLikeFolder, !possible);
  }
}

namespace {

// A shared row's sharing image: the shared flag bit, or one of the shared images.
bool IsSharedImage(int image) { return (image & 0x1000000) != 0 || image == 58 || image == 63 || image == 66; }

}  // namespace

// Reads from the image and sharing cells what the file and hold commands can do, without opening
// the articles. One document with its file here is enough to keep the file command for a mixed
// selection.
void CArticleListWnd::PrepareFileAndMasterCommands(HMENU menu, const std::vector<long>& ids) {
  const bool readOnly = IsReadOnlyTheme();
  // Taking off hold needs a shared row; moving files a document row whose file is here.
  bool shared = false, fileMissing = false, fileHere = false;
  if (!readOnly && (m_colSharing >= 0 || m_colImg >= 0)) {
    for (long id : ids) {
      const CItem* item = GetItemP(FindItemByData(id));
      if (!item) continue;
      const CColumn* sharing = m_colSharing >= 0 ? item->FindCell(m_colSharing) : nullptr;
      if (sharing && !sharing->empty() && IsSharedImage(sharing->front().m_image)) shared = true;
      const CColumn* img = m_colImg >= 0 ? item->FindCell(m_colImg) : nullptr;
      // A document is recognised by a single image taken from the shell's image list; the test
      // against 0 keeps an unset list from matching an unset m_shellList. The enabled state of
      // that image then says whether the file is here.
      if (img && img->size() == 1 && img->front().m_imageList != 0 && img->front().m_imageList == m_shellList)
        (img->front().m_enabled ? fileHere : fileMissing) = true;
      if (shared && fileMissing && fileHere) break;
    }
    // Only greyed here: the sharing items' own preparation may have greyed it already.
    if (!shared) Grey(menu, ListCmd::TakeOffHold, true);
  }
  if (!fileHere) Remove(menu, ListCmd::RenameDocumentFile);
  // Fetching the master copy: one article of a writable theme whose master copy is
  // elsewhere and that the user may change.
  if (MenuHas(menu, ListCmd::ShowInMainWnd)) {
    bool keep = false;
    if (!readOnly && ids.size() == 1 && m_man) {
      try {
        MArticleEx article(m_man);
        // Read has to succeed before the other two tests, because they look at the article it
        // fills.
        keep = m_man->GetArticles(queryAll)->Read(ids.front(), article) && article.GetMasterLoc() != mlcLocalUser &&
               PermTool::CheckPerm(article, prmWrite, 0);
      } catch (const mySTL::Error&) {
        keep = false;
      }
    }
    if (!keep) {
      Remove(menu, ListCmd::ShowInMainWnd);
      // Taking the item out may leave a separator as the first entry of the menu, which would show
      // as a line at the top.
      if (::GetMenuItemCount(menu) > 0 && (::GetMenuState(menu, 0, MF_BYPOSITION) & MF_SEPARATOR))
        ::DeleteMenu(menu, 0, MF_BYPOSITION);
    }
  }
}

// Looks at the row alone: exactly one article, shown with one image from an image list, and that
// image enabled. Unlike the file commands it does not ask which list the image comes from.
bool CArticleListWnd::CanPasteIntoDocument(const std::vector<long>& ids) {
  if (IsReadOnlyTheme() || m_colImg < 0 || ids.size() != 1) return false;
  const int row = FindItemByData(ids.front());
  const CItem* item = row >= 0 ? GetItemP(row) : nullptr;
  const CColumn* cell = item ? item->FindCell(m_colImg) : nullptr;
  return cell && cell->size() == 1 && cell->front().m_imageList != 0 && cell->front().m_enabled;
}

// Shows the menu at the point and runs the choice. With TPM_RETURNCMD the menu hands back the
// chosen id instead of posting it, so the menu can be destroyed first and the command sent
// afterwards. A dismissed menu gives 0 and nothing is sent.
void CArticleListWnd::ShowContextMenu(POINT screen, bool fromKeyboard) {
  if (GetMenuId() <= 0) return;
  // From the keyboard there is no mouse position; the pair -1, -1 asks for a point that belongs to
  // the list, which replaces the one passed in.
  if (fromKeyboard) GetContextMenuPoint(MAKELPARAM(-1, -1), screen);
  UpdateContextPane();
  POINT client = screen;
  ::ScreenToClient(GetListHwnd(), &client);
  m_menuColumn = ColumnHitTest(client.x);
  HMENU holder = nullptr;
  HMENU menu = LoadContextMenu(&holder);
  UINT chosen = 0;
  if (menu) chosen = static_cast<UINT>(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0, m_hWnd, nullptr));
  if (holder) ::DestroyMenu(holder);
  // The clicked column is remembered just for the properties command. For other choices it is
  // cleared before the command runs, and afterwards it is cleared in both cases, so that a later
  // command does not find an old column.
  if (chosen != ListCmd::Properties) m_menuColumn = -1;
  if (chosen) SendMessage(WM_COMMAND, chosen);
  m_menuColumn = -1;
}

LRESULT CArticleListWnd::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&) {
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // Windows sends -1, -1 when the menu is asked for with the keyboard. The coordinates are read as
  // signed values, so a point on a monitor left of the main one stays negative and is not mistaken
  // for a large number.
  const bool keyboard = pt.x == -1 && pt.y == -1;
  if (!keyboard && GetHeaderHwnd() && ::IsWindowVisible(GetHeaderHwnd())) {
    RECT header{};
    ::GetWindowRect(GetHeaderHwnd(), &header);
    // A right click on the visible column header gets the header's own menu, with the column under
    // the pointer, instead of the menu for the rows.
    if (::PtInRect(&header, pt)) {
      POINT local = pt;
      ::ScreenToClient(GetHeaderHwnd(), &local);
      HeaderContextMnu(ColumnHitTest(local.x), pt);
      return 0;
    }
  }
  try {
    ShowContextMenu(pt, keyboard);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
  return 0;
}

LRESULT CArticleListWnd::OnBeginDrag(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  // Other notifications arrive here as well and must be passed on as not handled.
  if (!hdr || hdr->code != MLN_BEGINDRAG) {
    handled = FALSE;
    return 0;
  }
  const std::vector<long> ids = SelectedIds();
  if (!m_dragEnabled || ids.empty() || !m_man) return 0;
  const long folderId = GetShownFolder();
  // The shown folder travels with the dragged ids, or 0 when the list shows none.
  const HRESULT hr = DragIds(m_man, ids, gKelmirArtsClipFrmt, folderId > 0 ? folderId : 0);
  if (FAILED(hr)) ShowInfo(_com_error(hr));
  return 1;
}

// ---------------------------------------------------------------- deleting

void CArticleListWnd::DeleteSelected() {
  // Asks how to delete and hands the work to RemoveSelected. What the dialog offers depends on the
  // list: deleting the file when a document is among the rows, and taking out of the folder when a
  // plain folder is shown. The other views are told afterwards, from the ids that really went.
  const std::vector<long> ids = SelectedIds();
  if (ids.empty() || !m_man) return;
  try {
    // For a single article the folder routine is asked first; it may deal with the article itself,
    // and the general question follows only on its answer 3.
    if (ids.size() == 1 && KelmirSharedStaff::Folder_DeleteWhenFolder(ids.front(), *m_man) != 3) return;
    const long folderId = GetShownFolder();
    long type = 0;
    // Reading the articles is skipped for lists of another kind. The first document found settles
    // the question, so the rest are not read.
    if (folderId > 0 || GetQueryArtType() == 1 || GetQueryArtType() == queryDocuments) {
      for (long id : ids) {
        MArticleEx article(m_man);
        if (m_man->GetArticles(-1)->Read(id, article) && article.GetType() == artDocument) {
          type |= CRemoveDlg::rdtDelFile;
          break;
        }
      }
    }
    CString folderTitle;
    if (folderId > 0) {
      MArticleEx folder(m_man);
      if (m_man->GetArticles(queryFolders)->Read(folderId, folder)) folderTitle = folder.GetTitleUser();
      if (IsPlainFolderShown()) type |= CRemoveDlg::rdtFromFolder;
    }
    const bool inactiveSel = (GetIntStyle() & IS_INACTIVESEL) != 0;
    // The style is set while the dialog has the focus and taken off again only when the list did
    // not have it before. A list that uses it permanently keeps it.
    ModifyIntStyle(IS_INACTIVESEL, 0);
    CRemoveDlg dlg(type, folderTitle.GetString());
    const INT_PTR answer = dlg.DoModal(::GetActiveWindow());
    if (!inactiveSel) ModifyIntStyle(0, IS_INACTIVESEL);
    // The keyboard goes back to the list the question was asked over.
    ::SetFocus(GetListHwnd());
    if (answer != IDYES) return;
    const bool permanent = dlg.IsDelPermanent();
    if (permanent && !PermTool::CanUsereDeleteInTheme(*m_man, true)) return;
    std::vector<long> removed;
    const bool done = RemoveSelected(permanent, dlg.IsDelFile(), removed);
    // The views hear only of what went: a kept article keeps its rows elsewhere.
    if (done && !removed.empty()) {
      // Deleting for good, or deleting in a list without a folder, concerns every view that shows
      // the article. Taking it out of one folder concerns that folder only, because the article
      // itself still exists.
      if (permanent || folderId <= 0)
        SendRefreshHint(MRefreshHint::Deleted, removed, entArticle, m_hWnd);
      else
        SendRefreshHintRemoveFrom(folderId, removed);
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    ::SetFocus(GetListHwnd());
  }
}

// Removes the selected articles and collects the ids that really went. An article that may not be
// deleted ends the loop but still gives true, so that those removed before it are announced. A
// failed precondition or an exception gives false.
bool CArticleListWnd::RemoveSelected(bool permanent, bool deleteFiles, std::vector<long>& removed) {
  removed.clear();
  if (!m_man) return false;
  const std::vector<long> ids = SelectedIds();
  const long folderId = GetShownFolder();
  bool result = true;
  // Redrawing is off while rows disappear one by one. Each way out from here has to switch it on
  // again, or the list stays frozen; the early return below does it for itself.
  m_list.SendMessage(WM_SETREDRAW, FALSE);
  try {
    MArticleColPtr target;
    // The collection decides what Remove means. For permanent deletion, or without a folder, it is
    // the theme's collection for the list's query type; otherwise it is the content of the shown
    // folder, and the user must be allowed to change that folder's relations.
    if (permanent || folderId <= 0) {
      target = m_man->GetArticles(GetQueryArtType());
    } else {
      CArticleCmd folder(m_man, folderId);
      if (!folder.IsPossibleChgRel(true)) {
        m_list.SendMessage(WM_SETREDRAW, TRUE);
        Invalidate();
        return false;
      }
      target = CFolder(&folder.Article()).GetArticles(GetQueryArtType());
    }
    const MTheme* theme = static_cast<const MManager*>(m_man)->GetCurrentTheme();
    const bool needRight = theme && (static_cast<long>(theme->GetFlags()) & kThemeFlagDeleteNeedsRight) != 0;
    SharedProgressBar::CProgress progress(static_cast<int>(ids.size()), ListCmd::ProgressDelete);
    MArticleColPtr all = m_man->GetArticles(0x100001);
    for (long id : ids) {
      MArticleEx article(m_man);
      if (!all->Read(id, article)) continue;
      const bool mayDelete = PermTool::CheckPerm(article, prmDelete, 0);
      // Two things stop the whole run: a type that cannot be deleted for good, and a missing right
      // in a theme that insists on it. In other themes a missing right leads to the warning below,
      // where cancelling skips just this article.
      if ((permanent && !KelmirSharedStaff::Article_IsDeletableArtType(article)) || (needRight && !mayDelete)) {
        m_list.SendMessage(WM_SETREDRAW, TRUE);
        ShowInfo(ListCmd::InfoNotDeletable, article.GetTitleUser().GetString());
        break;
      }
      if (IsNeedShowWarning(ListCmd::WarnNoDeleteRight) && !mayDelete &&
          ShowWarning(ListCmd::WarnNoDeleteRight, MB_OKCANCEL, true, 100, IDYES) == IDCANCEL) {
        progress.NextStep(1);
        continue;
      }
      if (permanent) {
        const long type = article.GetType();
        // The file goes only with permanent deletion: for a document when the user chose so, for
        // an e-mail without being asked. An empty path and a file that does not exist are passed
        // over.
        if ((type == artDocument && deleteFiles) || type == artEmail) {
          CFile file(article.GetDocLink());
          if (!file.GetFullPath().IsEmpty() && file.IsFileExists()) file.DeleteFileW();
        }
      }
      target->Remove(id, permanent ? 1 : 0);
      removed.push_back(id);
      // The row is looked up anew for each article, because removing a row moves those after it
      // up. A row number taken before the loop would hit the wrong article from the second removal
      // on.
      const int row = FindItemByData(id);
      if (row >= 0) RemoveItem(row);
      progress.NextStep(1);
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    result = false;
  }
  m_list.SendMessage(WM_SETREDRAW, TRUE);
  Invalidate();
  return result;
}

// ---------------------------------------------------------------- clipboard

void CArticleListWnd::Cut() {
  // Cutting takes nothing out of the folder yet. It puts the ids on the clipboard with the source
  // folder and the cut mark; Paste does the moving later. It needs a shown folder and the right to
  // change it, since the articles will leave it.
  const long folderId = GetShownFolder();
  const std::vector<long> ids = SelectedIds();
  if (folderId <= 0 || ids.empty() || !m_man) return;
  try {
    CArticleCmd folder(m_man, folderId);
    if (!ArticleCmd_CanAddToFolder(CFolder(&folder.Article()))) return;
    CKelmirDragSourceParams params(folderId, ids);
    params.SetIsCut(true);
    // The rows are marked after the clipboard has accepted the articles, so a failed cut leaves
    // the list looking as before.
    if (!CVyxClipboard().PutArticles(m_man->GetCurrentThemeID(), params)) return;
    if (m_colImg < 0) return;
    for (long id : ids) {
      const int row = FindItemByData(id);
      CItem* item = row >= 0 ? GetItemP(row) : nullptr;
      CColumn* cell = item ? item->Cell(m_colImg) : nullptr;
      if (cell && !cell->empty()) cell->front().m_enabled = false;
      if (row >= 0) InvalidateItem(row);
    }
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

// Files the clipboard's articles in the shown folder. Copied articles go by the user's choice from
// the drop menu (link, copy or shortcut), cut ones are moved without a question. Each item is
// handled in the first loop, and the ids that were newly filed collect in added; the second loop
// gives those their rows and selects them.
void CArticleListWnd::Paste() {
  if (!m_man) return;
  // Without articles on the clipboard, files, a web link, text or a picture may still be pasted,
  // provided a plain folder is shown.
  if (!CanPaste()) {
    if (IsPlainFolderShown()) PasteOtherContent();
    return;
  }
  const long folderId = GetShownFolder();
  VyxClipboard::CRetItems items;
  if (!CVyxClipboard().GetArticles(items) || items.m_Items.empty()) return;
  const bool cut = items.m_bCut;
  std::vector<long> added;
  try {
    int choice = 0;
    // The menu needs the raw clipboard block, while the loop below works on the copy in items. The
    // view is cleaned before the choice is looked at, so the ways out after it leave no view open.
    // A choice of 0 means the menu was dismissed.
    if (!cut) {
      HGLOBAL block = CVyxClipboard().GetArticles();
      VyxClipboard::CItems view(block);
      choice = ArticleCmd_ShowDropMenu(m_hWnd, *m_man, view, folderId);
      view.Clean();
      if (choice == 0) return;
      if (choice == ListCmd::DropShortcut) {
        KelmirSharedStaff::PasteAsShortCut(items, *m_man, folderId);
        return;
      }
    }
    UnSelectItem(-1);
    // Up to two steps for an item: one when it is filed and one when its row is made. Three
    // articles give a range of 6, which is not reached when some of them are skipped.
    SharedProgressBar::CProgress progress(static_cast<int>(items.m_Items.size()) * 2, ListCmd::ProgressPaste);
    CArticleCmd shown(m_man, folderId);
    CFolder folder(&shown.Article());
    MArticleColPtr filed = folder.GetArticles(queryAllTypes);
    const bool otherTheme = items.m_lThemeID != m_man->GetCurrentThemeID();
    for (const VyxClipboard::CItem& item : items.m_Items) {
      progress.NextStep(1);
      // Articles of another theme are imported whatever the menu's choice and whether they were
      // cut or copied. The source theme is not touched, so a cut between themes leaves the
      // originals where they are.
      if (otherTheme) {
        if (!KelmirSharedStaff::Document_CheckExists(*m_man, item.m_lID, true)) continue;
        MArticleExPtr copy = m_man->ImportArticle(item.m_lID, 1);
        if (!copy.get()) continue;
        filed->Add(*copy, MArticleCol::addShare);
        added.push_back(copy->GetID());
        continue;
      }
      const bool already = Holds(*filed, item.m_lID);
      CArticleCmd article(m_man, item.m_lID);
      // A folder is moved (cut) or copied with its branch, whatever the menu's choice.
      if (article.GetArticleType() == artFolder) {
        if (cut) {
          // A cut folder pasted where it already lies is not moved. The pair of hints below is
          // sent all the same: views drop the folder from the old place and take it in at the new
          // one.
          if (item.m_lID2 != folderId) CFolder(&article.Article()).MoveTo(item.m_lID2, folderId);
          SendRefreshHint(MRefreshHint::Deleted, item.m_lID, entArticle, nullptr);
          SendRefreshHint(MRefreshHint::Created, item.m_lID, entArticle, m_hWnd);
          continue;
        }
        // Copying a folder into its own branch would make the copy part of what is being copied.
        // The items after it are given up too, but those already filed still get their rows below.
        if (KelmirSharedStaff::Folder_IsChild(item.m_lID, folderId, *m_man)) {
          ShowInfo(ListCmd::InfoFolderIntoItself, article.Article().GetTitleUser().GetString());
          break;
        }
        MArticleExPtr clone = CFolder(&article.Article()).Clone(&shown.Article());
        if (clone.get()) {
          clone->ApplyAutoShareNewUnfiled();
          SendRefreshHint(MRefreshHint::Created, clone->GetID(), entArticle, m_hWnd);
          added.push_back(clone->GetID());
        }
        continue;
      }
      if (choice == ListCmd::DropCopy) {
        if (!KelmirSharedStaff::Document_CheckExists(*m_man, item.m_lID, true)) continue;
        MArticleExPtr copy = m_man->ImportArticle(item.m_lID, already ? 5 : 1);
        if (!copy.get()) continue;
        SendRefreshHint(MRefreshHint::Created, copy->GetID(), entArticle, m_hWnd);
        filed->Add(*copy, MArticleCol::addShare);
        added.push_back(copy->GetID());
        continue;
      }
      // Already filed here: the row is refreshed and selected and nothing is filed twice. A cut
      // pasted back into its own folder ends here as well, before the removal further down, so the
      // article is not lost from it.
      if (already) {
        RefreshItems(item.m_lID);
        const int row = FindItemByData(item.m_lID);
        if (row >= 0) SelectItem(row);
        continue;
      }
      // Filed in the new folder first and taken out of the old one afterwards. If the filing
      // throws, the article is still in its source folder. The source must be a known folder other
      // than this one.
      filed->Add(article.Article(), MArticleCol::addShare);
      added.push_back(item.m_lID);
      if (cut && item.m_lID2 > 0 && item.m_lID2 != folderId) {
        CArticleCmd source(m_man, item.m_lID2);
        CFolder(&source.Article()).GetArticles(queryAllTypes)->Remove(item.m_lID, 0);
        SendRefreshHintRemoveFrom(item.m_lID2, std::vector<long>{item.m_lID});
      }
    }
    for (long id : added) {
      MArticleEx article(m_man);
      if (!m_man->GetArticles(-1)->Read(id, article)) continue;
      // A row is added only when the list has none for the article yet; in both cases it ends up
      // selected.
      if (FindItemByData(id) < 0) AddItemFull(MListRecord(id, &article), -1);
      const int row = FindItemByData(id);
      if (row >= 0) SelectItem(row);
      progress.NextStep(1);
    }
    if (!added.empty()) SendRefreshHintAddTo(folderId, added);
    UpdateContextPane();
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  // Stands after the catch, so the clipboard is emptied even when the move failed halfway. A
  // second paste of the same cut would otherwise start from source folders the articles have
  // already left.
  if (cut) CVyxClipboard::EmptyClipboard();
  ::SetFocus(GetListHwnd());
}

namespace {

// The clipboard's text (empty when it holds none).
CString ClipboardText(HWND owner) {
  CString text;
  if (!::OpenClipboard(owner)) return text;
  if (HGLOBAL block = ::GetClipboardData(CF_UNICODETEXT)) {
    const auto* p = static_cast<const char16_t*>(::GlobalLock(block));
    // The block may be larger than the text in it, so the end is the first null character or,
    // without one, the end of the block. A block of 64 bytes lets at most 32 characters be looked
    // at. The text is copied because the memory belongs to the clipboard and must not be used
    // after it is closed.
    const size_t max = ::GlobalSize(block) / sizeof(char16_t);
    if (p) text = CString(std::u16string(p, std::find(p, p + max, u'\0')).c_str());
    ::GlobalUnlock(block);
  }
  ::CloseClipboard();
  return text;
}

// The clipboard's files (empty when it holds none).
std::list<OleDropTarget::CDropFile> ClipboardFiles(HWND owner) {
  // Copies the paths out while the clipboard is open. When it cannot be opened, for instance
  // because another program holds it, the answer is the same as for no files.
  std::list<OleDropTarget::CDropFile> files;
  if (!::OpenClipboard(owner)) return files;
  if (HGLOBAL block = ::GetClipboardData(CF_HDROP)) {
    const auto* p = static_cast<const unsigned char*>(::GlobalLock(block));
    if (p)
      for (const std::u16string& path : kel::ole::ReadDropFiles(p, ::GlobalSize(block)))
        files.emplace_back(CString(path.c_str()));
    ::GlobalUnlock(block);
  }
  ::CloseClipboard();
  return files;
}

// The clipboard's web address (a link a browser copied), empty when it holds none.
CString ClipboardLink(HWND owner) {
  CString link;
  if (!::OpenClipboard(owner)) return link;
  // Registering a format name that is already known gives back the same number in every program,
  // which is how the browser's data is found here.
  if (HGLOBAL block = ::GetClipboardData(::RegisterClipboardFormatW(u"UniformResourceLocatorW"))) {
    const auto* p = static_cast<const char16_t*>(::GlobalLock(block));
    const size_t max = ::GlobalSize(block) / sizeof(char16_t);
    if (p) link = CString(std::u16string(p, std::find(p, p + max, u'\0')).c_str());
    ::GlobalUnlock(block);
  }
  ::CloseClipboard();
  link.Trim();
  const CString lower = CString(link).MakeLower();
  return lower.Left(7) == u"http://" || lower.Left(8) == u"https://" ? link : CString();
}

// The window kind of a comment and the rights a comment made from pasted text takes
// from its parents: read and reference.
constexpr long kCommentWindow = 2;
constexpr VyxPermissionType kPastedCommentRights = static_cast<VyxPermissionType>(prmRead | prmReference);

}  // namespace

void CArticleListWnd::PasteOtherContent() { PasteOtherContentFor(SelectedIds(), GetShownFolder()); }

// Tries the clipboard's kinds in a fixed order (files, web link, text, picture) and stops at the
// first one present. The order matters because a program may offer several at once: a link that
// comes with its text becomes a link and not a comment.
void CArticleListWnd::PasteOtherContentFor(const std::vector<long>& ids, long folderId) {
  try {
    // Files, or a web link: their articles filed in the folder and related to the
    // selected articles. Pasted files are documents of the files where they lie, as
    // dropped ones and those chosen for a new document are (a file of a removable
    // medium or the temporary folder is copied into the theme).
    std::vector<long> made;
    std::list<OleDropTarget::CDropFile> files = ClipboardFiles(m_hWnd);
    // The link is not even looked for when there are files, so at most one of the two branches
    // below runs.
    const CString link = files.empty() ? ClipboardLink(m_hWnd) : CString();
    if (!files.empty()) {
      if (!CVyxManLightCopy(*m_man).AddDropFiles(0, files, made, folderId)) return;
    } else if (!link.IsEmpty()) {
      MArticleExPtr folder;
      if (folderId > 0) folder = m_man->GetArticles(queryFolders)->Read(folderId);
      MArticleExPtr url = CVyxManLight(*m_man).AddURL(link.GetString(), link.GetString(),
                                                     MArticleExP(folder.get()), true);
      if (url.get()) made.push_back(url->GetID());
    }
    if (!files.empty() || !link.IsEmpty()) {
      // With no articles in ids this does nothing, and the new articles are just filed in the
      // folder.
      RelateArticles(ids, made);
      if (folderId > 0 && !made.empty()) SendRefreshHintAddTo(folderId, made);
      return;
    }
    // A text: a new comment about the selected articles, else in the folder.
    const CString text = ClipboardText(m_hWnd);
    if (!text.IsEmpty()) {
      // The comment's parents are the given articles, or the folder alone when there are none. The
      // comment is not saved here: a window opens with title and text filled in.
      NewItem::CNewItemInit init(ids.empty() ? std::vector<long>{folderId} : ids);
      init.Set(kPastedCommentRights);
      init.Set(fcnEmpty);
      if (CFloatWndBase* wnd = NewItemWndFromMainFrame(*m_man, kCommentWindow, init)) {
        wnd->SetTitleText(KelmirSharedStaff::GetCommentTitle(text.GetString()));
        wnd->SetBodyText(text);
      }
      return;
    }
    // A picture: a document related to the selected articles, else filed in the folder.
    if (ArticleCmd_IsClipboardBitmap()) {
      if (ids.empty()) {
        ArticleCmd_SaveClipboardBitmap(folderId, *m_man);
        return;
      }
      std::vector<long> made;
      ArticleCmd_PasteBitmapAsRelated(ids, *m_man, &made);
      // The picture was made as a document of the given articles; when a folder is known it is
      // filed there too, by reading each new document and adding it to the folder's content.
      if (folderId > 0 && !made.empty()) {
        CArticleCmd folder(m_man, folderId);
        MArticleColPtr filed = CFolder(&folder.Article()).GetArticles(queryAllTypes);
        for (long id : made) {
          MArticleEx document(m_man);
          if (m_man->GetArticles(-1)->Read(id, document)) filed->Add(document, MArticleCol::addShare);
        }
        SendRefreshHintAddTo(folderId, made);
      }
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

void CArticleListWnd::PasteAsRelation() {
  if (!CanPasteAsRelation() || !m_man) return;
  RelateClipboardArticles(SelectedIds());
  ::SetFocus(GetListHwnd());
}

// Pastes onto one article: copied articles become related to it, other content is turned into new
// articles that are related to it. The list's selection plays no part.
void CArticleListWnd::PasteInto(long articleId, long folderId) {
  if (!m_man || articleId <= 0 || IsReadOnlyTheme()) return;
  // Where the user may not add to the folder, the content is still related to the article and
  // simply not filed.
  if (folderId > 0 && !ArticleCmd_CanAddToFolderByID(folderId, *m_man)) folderId = 0;
  if (CVyxClipboard().IsDataSet())
    RelateClipboardArticles({articleId});
  else
    PasteOtherContentFor({articleId}, folderId);
  ::SetFocus(GetListHwnd());
}

void CArticleListWnd::RelateClipboardArticles(const std::vector<long>& ids) {
  VyxClipboard::CRetItems items;
  // The ids are taken as they stand, without comparing the clipboard's theme with the current one.
  if (!CVyxClipboard().GetArticles(items)) return;
  std::vector<long> others;
  for (const VyxClipboard::CItem& item : items.m_Items) others.push_back(item.m_lID);
  try {
    RelateArticles(ids, others);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

// Relates each article of the first list to each of the second: two and three ids make up to six
// relations. Unreadable articles are passed over on both sides. Errors are not caught here, so
// callers need their own handler.
void CArticleListWnd::RelateArticles(const std::vector<long>& ids, const std::vector<long>& others) {
  for (long id : ids) {
    MArticleEx article(m_man);
    if (!m_man->GetArticles(-1)->Read(id, article)) continue;
    MArticleColPtr relations = article.GetRelations(queryAll)->GetCollection();
    for (long other : others) {
      MArticleEx related(m_man);
      // An article may be on both sides, for example when it is copied and pasted onto itself; it
      // is not related to itself.
      if (other != id && m_man->GetArticles(-1)->Read(other, related)) relations->Add(related, MArticleCol::addShare);
    }
    RefreshItems(id);
  }
}

// ---------------------------------------------------------------- commands

LRESULT CArticleListWnd::OnListCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  const UINT id = LOWORD(wParam);
  // A role item's whole id is the sharing handler's; its low word names nothing here.
  if (!m_man || IsShareRoleItem(wParam, lParam)) {
    handled = FALSE;
    return 0;
  }
  const std::vector<long> ids = SelectedIds();
  const bool any = !ids.empty(), single = ids.size() == 1;
  const bool readOnly = IsReadOnlyTheme();
  const long folderId = GetShownFolder();
  if (std::find(std::begin(ListCmd::kNewItemCommands), std::end(ListCmd::kNewItemCommands), id) !=
      std::end(ListCmd::kNewItemCommands)) {
    // Without a folder the frame makes the item itself, unless the view makes its own.
    if (folderId <= 0) {
      if (NewItemWithoutFolder(ArticleCmd_KindOfCommand(id))) return 1;
      handled = FALSE;
      return 0;
    }
    ArticleCmd_NewItemByCommand(id, folderId, true, *m_man);
    return 1;
  }
  // Makes the action for ForEachSelectedArticle: how is 1 to set, 0 to clear and 2 to toggle.
  // Toggling goes article by article, so of a flagged and an unflagged one each changes to the
  // opposite. An article already in the wanted state is not written, which saves an update.
  auto setFlag = [this](long prop, int how) {
    return [prop, how](MArticleEx& a) {
      const bool now = a.GetValueB(prop);
      const bool want = how == 2 ? !now : how == 1;
      if (want != now) {
        a.PutValue(prop, want);
        a.Update();
      }
      return true;
    };
  };
  switch (id) {
    case ListCmd::Properties:
      if (!single) return 0;
      ShowProperties(ids.front());
      ::SetFocus(GetListHwnd());
      return 1;
    case ListCmd::ShareDialog:
      if (any) ArticleCmd_ExecShareCommand(ids, ListCmd::ShareDialog, m_hWnd, *m_man);
      return 0;
    case ListCmd::Categories:
      if (!single) return 0;
      try {
        MArticleEx article(m_man);
        if (m_man->GetArticles(-1)->Read(ids.front(), article)) Category::ShowCategoryAssignDlg(article, ctyGeneric);
      } catch (const mySTL::Error& e) {
        ShowInfo(e);
      }
      return 1;
    case ListCmd::Open:
    case ListCmd::OpenWith:
      if (single) ArticleCmd_OnSelectArticle(m_hWnd, ids.front(), *m_man, id == ListCmd::OpenWith);
      return 0;
    case ListCmd::NewOfView: {
      // Only as the view's menu offers it; otherwise the frame's new-item dialog runs.
      HMENU holder = nullptr;
      HMENU menu = LoadContextMenu(&holder);
      // The prepared menu is the rule here too: an item that is missing or greyed counts as not
      // offered.
      const bool offered = menu && MenuHas(menu, ListCmd::NewOfView) &&
                           !(::GetMenuState(menu, ListCmd::NewOfView, MF_BYCOMMAND) & MF_GRAYED);
      if (holder) ::DestroyMenu(holder);
      if (!offered) {
        handled = FALSE;
        return 0;
      }
      try {
        NewItemOfView();
      } catch (const mySTL::Error& e) {
        ShowInfo(e);
      }
      return 1;
    }
    case ListCmd::NewInFolder:
    case ListCmd::NewTicketInFolder:
      // Without a folder the frame shows its own dialog, unless the view makes its own.
      if (folderId <= 0) {
        if (id == ListCmd::NewInFolder && NewItemWithoutFolder(GetQueryArtType())) return 1;
        handled = FALSE;
        return 0;
      }
      if (id == ListCmd::NewTicketInFolder) {
        ArticleCmd_NewItemFromRef(folderId, true, *m_man);
        return 1;
      }
      ArticleCmd_NewItem(folderId, GetQueryArtType(), true, *m_man);
      return 1;
    case ListCmd::Delete:
    case ListCmd::DeleteNoCheck:
      // The second id skips the CanDelete test but not the one for a read-only theme.
      if (readOnly || (id == ListCmd::Delete && !CanDelete())) return 0;
      DeleteSelected();
      // Deleting runs a dialog and sends hints to other views, during which this window may be
      // destroyed; it must be checked before it is used again.
      if (m_hWnd && ::IsWindow(m_hWnd)) {
        UpdateContextPane();
        ShowRowCount();
      }
      return 0;
    case ListCmd::NewLinkedComment:
      if (!readOnly && any) NewLinkedArticle(ids);
      return 0;
    case ListCmd::History:
    case ListCmd::WebHistory:
      if (single) ArticleCmd_ShowHistory(id, ids.front(), *m_man);
      return 0;
    case ListCmd::SendToTheme:
      if (any) KelmirSharedStaff::SendToDiffTheme(m_hWnd, ids, *m_man);
      return 0;
    case ListCmd::NewLinkedTask:
      if (!readOnly && any) ArticleCmd_NewTaskFor(ids, *m_man);
      return 0;
    case ListCmd::NewLinkedMessage:
      if (any) VoxDefEvent::VoxCreate(ids);
      return 0;
    case ListCmd::NewLinkedEmail:
      if (any) EmailDefEvent::EMailCreateWithLinks(ids);
      return 0;
    case ListCmd::Copy:
      if (any) ArticleCmd_CopyToClipboard(ids, *m_man);
      return 0;
    case ListCmd::Cut:
      Cut();
      return 0;
    case ListCmd::Paste:
      if (!readOnly) Paste();
      ShowRowCount();
      return 0;
    case ListCmd::PasteAsRelation:
      if (!readOnly && any) PasteAsRelation();
      return 0;
    case ListCmd::PasteAsShortcut:
      if (CanPasteAsShortcut()) KelmirSharedStaff::PasteAsShortCut(*m_man, folderId);
      return 0;
    case ListCmd::Refresh:
      FillRows();
      return 0;
    case ListCmd::ShowReport:
    case ListCmd::ReportSelected:
      if (id == ListCmd::ShowReport || any) ShowReport(id == ListCmd::ReportSelected);
      return 0;
    case ListCmd::OpenDiscussion:
      if (single) ArticleCmd_OpenComment(ids.front(), 0, *m_man);
      return 0;
    case ListCmd::MarkUnread:
    case ListCmd::MarkRead:
      ForEachSelectedArticle(id, setFlag(propUnread, id == ListCmd::MarkUnread ? 1 : 0), MRefreshHint::Changed);
      return 0;
    case ListCmd::Flag:
    case ListCmd::ClearFlag:
    case ListCmd::ToggleFlag:
      ForEachSelectedArticle(id, setFlag(kPropFlag, id == ListCmd::Flag ? 1 : id == ListCmd::ClearFlag ? 0 : 2),
                             MRefreshHint::Changed);
      return 0;
    case ListCmd::OrderDocuments:
      ForEachSelectedArticle(
          id,
          [](MArticleEx& a) {
            CDocument doc(&a);
            // Articles that cannot be ordered are skipped with true, since false would end the run
            // for those after them. The menu shows the command when one document qualifies, so a
            // mixed selection is normal here.
            if (a.GetType() != artDocument || a.GetSharedState() == shrNotPublished || doc.GetState(9) == 1) return true;
            doc.SetOrdered(true);
            a.Update();
            return true;
          },
          MRefreshHint::Changed);
      return 0;
    case ListCmd::RemoveHotLinks:
      if (readOnly || !any || ShowQuestion(kQuestionRemoveHotLinks) != IDYES) return 0;
      ForEachSelectedArticle(
          id,
          [](MArticleEx& a) {
            static const long kinds[] = {artComment, artEvent, artContact, artMember, artTask};
            // Other kinds of article are passed over. For these, both properties are emptied and
            // written with a single update.
            if (std::find(std::begin(kinds), std::end(kinds), a.GetType()) == std::end(kinds)) return true;
            a.PutValue(kPropHotLinkText, CString());
            a.PutValue(kPropHotLinkOther, CString());
            a.Update();
            return true;
          },
          MRefreshHint::Changed);
      return 0;
    case ListCmd::ShareLikeFolder:
      if (readOnly) return 0;
      ForEachSelectedArticle(
          id,
          [](MArticleEx& a) {
            // An article filed in several folders takes over the sharing of each in turn; an
            // unfiled one is left alone.
            for (long folder : FoldersOf(a)) ShareTool::ShareLikeFolder(a, folder);
            return true;
          },
          MRefreshHint::Changed);
      return 0;
    case ListCmd::MoveDocumentFile:
      if (any) ArticleCmd_MoveDocumentFile(ids, *m_man);
      return 0;
    case ListCmd::RenameDocumentFile:
      if (any) ArticleCmd_MoveDocumentFilesTo(ids, *m_man);
      return 0;
    case ListCmd::ShowInMainWnd:
      if (!single) return 0;
      try {
        CArticleCmd(m_man, ids.front()).ShowInMainWnd();
      } catch (const mySTL::Error& e) {
        ShowInfo(e);
      }
      return 0;
    case ListCmd::PasteIntoDocument:
      // Only a plain folder is handed on for filing; from a search or a query folder it is 0 and
      // the content is just related to the article.
      if (single) PasteInto(ids.front(), IsPlainFolderShown() ? folderId : 0);
      return 0;
    case ListCmd::NewTicketAbout:
      if (any) ArticleCmd_ShowNewItemDlg(ids, *m_man);
      return 0;
    case ListCmd::OpenFloat:
      if (single) ArticleCmd_OpenFloatWnd(ids.front());
      return 0;
    case ListCmd::AddToThemeTop:
      if (any) ArticleCmd_AddToThemeTop(ids, *m_man);
      return 0;
    case ListCmd::MoveToFolder:
      if (any) ArticleCmd_MoveToFolder(ids, *m_man);
      return 0;
    case ListCmd::SelectAll:
      for (int row = 0; row < GetItemCount(); ++row) SelectItem(row);
      UpdateContextPane();
      return 0;
    case ListCmd::Rename:
      // This merely starts the editor. The checks on rights and the saving happen in OnLabelEdit.
      if (single && !readOnly) EditLabel(FindItemByData(ids.front()));
      return 0;
    case ListCmd::EmailContacts:
      try {
        CWaitCursorScope wait;
        CString addresses;
        for (long articleId : ids) {
          MArticleEx article(m_man);
          if (!m_man->GetArticles(-1)->Read(articleId, article)) continue;
          // An article that is no contact or member ends the command without an e-mail, and the
          // message names it. A contact without an address is reported too, but the others still
          // count.
          if (article.GetType() != artContact && article.GetType() != artMember) {
            ShowInfo(ListCmd::InfoNotContact, article.GetTitleUser().GetString());
            return 0;
          }
          const CString mail = vCard::CVcard(CContact(&article).GetVCard().GetString()).EMail(vCard::emailDefault);
          if (mail.IsEmpty()) {
            ShowInfo(ListCmd::InfoNoEmail, article.GetTitleUser().GetString());
            continue;
          }
          // Builds one recipient line with a comma between the entries: with a missing address in
          // the middle of three contacts the result is two addresses and one comma.
          if (!addresses.IsEmpty()) addresses += u", ";
          addresses += mail;
        }
        EmailDefEvent::EMailCreate(addresses.GetString());
      } catch (const mySTL::Error& e) {
        ShowInfo(e);
      }
      return 0;
    default:
      handled = FALSE;
      return 0;
  }
}

// ---------------------------------------------------------------- renaming

LRESULT CArticleListWnd::OnLabelEdit(NMHDR* hdr) {
  // Serves both ends of the editing. At the beginning, 1 allows the editor and 0 refuses it; the
  // end saves the text. The article is read again at the end, so the title goes into its present
  // state and not into the one from when the editor opened.
  auto* edit = reinterpret_cast<NOTIFY_LABEL_EDIT*>(hdr);
  if (!m_man || edit->row < 0) return 0;
  const long id = static_cast<long>(GetItemData(edit->row));
  try {
    if (hdr->code == MLN_BEGINLABELEDIT) {
      if (m_colTitle < 0 || IsReadOnlyTheme() || !PermTool::IsEditPossible(*m_man, id)) {
        MessageBeep(MB_ICONWARNING);
        return 0;
      }
      MArticleEx article(m_man);
      if (!m_man->GetArticles(-1)->Read(id, article)) return 0;
      // Whatever cell was clicked, the title column is the one edited, and the editor starts with
      // the article's title rather than the text in the row.
      edit->column = m_colTitle;
      edit->text = article.GetTitleUser();
      return 1;
    }
    const CString text = edit->text;
    // An emptied title is not saved; the old one stays.
    if (text.IsEmpty()) return 0;
    MArticleEx article(m_man);
    if (!m_man->GetArticles(-1)->Read(id, article)) return 0;
    article.SetTitleUser(text);
    article.Update();
    // The row shows the title as the article gives it back after the update, which need not be the
    // typed text.
    SetItemValue(edit->row, m_colTitle, article.GetTitleUser());
    SendRefreshHint(MRefreshHint::Changed, id, entArticle, nullptr);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
  return 0;
}

// ---------------------------------------------------------------- keys

BOOL CArticleListWnd::PreTranslateMessage(MSG* msg) {
  // Turns keys into list commands before the message is dispatched. TRUE means the key is used up;
  // FALSE, or the base class's answer, lets it go its normal way. Commands are sent as WM_COMMAND
  // and not called directly, so the key and the menu item share the same tests.
  if (!m_hWnd || !msg) return FALSE;
  // The title editor takes its own keys wherever it lies.
  if (GetLabelEditor()) return MBaseListWndXMLQuery::PreTranslateMessage(msg);
  // Keys for windows outside this list are none of its business.
  if (!msg->hwnd || (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd))) return FALSE;
  if (msg->message != WM_KEYDOWN) return MBaseListWndXMLQuery::PreTranslateMessage(msg);
  // Ctrl must be held alone for copy, cut and paste, so a combination with another modifier key is
  // left to the base class.
  const bool ctrl = KeyState::IsCntrOnly();
  UINT command = 0;
  switch (msg->wParam) {
    case VK_SPACE:
      if (KeyState::IsCntr() || KeyState::IsMenu() || KeyState::IsShift()) break;
      // A space typed into a title being searched for ("task 06") is a character of
      // the search.
      if (IsQuickSearching()) break;
      try {
        if (!CKelmirOptions().GetPPMarkItemAsRead(CKelmirOptions::ppmSK)) break;
      } catch (const mySTL::Error&) {
        break;
      }
      {
        // Remembers the row before it is marked and then moves on, so that pressing space
        // repeatedly reads down the list. From row 4 of 10 it goes to 5; from the last row, 9, the
        // next would be 10 and the selection stays. With no single row selected it goes to row 0.
        const int single = GetSelCount() == 1 ? GetSingleSelItem() : -1;
        SendMessage(WM_COMMAND, ListCmd::MarkRead);
        const int next = single >= 0 ? single + 1 : 0;
        if (next < GetItemCount()) {
          SelectSingleItem(next);
          SetCaret(next);
        }
        UpdateContextPane();
      }
      return TRUE;
    case VK_RETURN: {
      // Enter opens the chosen row as a double click on it does.
      if (KeyState::IsMenu() || KeyState::IsShift() || GetSelCount() != 1) break;
      // Only the row is filled in. The column keeps its default, as there was no click on a cell.
      NOTIFYPOSITION pos;
      pos.m_row = GetSingleSelItem();
      try {
        OnDoubleClickItem(pos);
      } catch (const mySTL::Error&) {
        ShowCaughtError();
      }
      return TRUE;
    }
    case VK_DELETE:
      command = ListCmd::Delete;
      break;
    case VK_F2:
      command = ListCmd::Rename;
      break;
    case 'C':
      if (ctrl) command = ListCmd::Copy;
      break;
    case 'X':
      if (ctrl) command = ListCmd::Cut;
      break;
    case 'V':
      if (ctrl) command = ListCmd::Paste;
      break;
    default:
      break;
  }
  // No command was chosen: keys that left the switch with break, such as a letter without Ctrl, go
  // to the base class.
  if (command == 0) return MBaseListWndXMLQuery::PreTranslateMessage(msg);
  SendMessage(WM_COMMAND, command);
  return TRUE;
}
