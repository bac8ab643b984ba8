// What becomes of articles pasted or dropped onto a folder of the client: filed there
// as well, moved there out of every other folder, copied with their documents (from
// another theme always), or made shortcuts; and message files dropped onto a folder.
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "kelmirshare/controls/transfer/OleDropTargetOuter.h"
#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "platform/win/Window.h"

namespace OleDropTarget {
class CDropFile;
}
struct IDispatch;
template <class I>
class _com_ptr_t;
namespace QelDataMan {
class MManagerEx;
}

class CPasteArticlesCmd {
 public:
  // The theme's top level as a target: dropped folders become top-level folders. Other
  // articles have no place there unless the start page takes them (FileOnStartPage).
  static constexpr long kTopLevel = -1;

  // items and the manager are borrowed and must outlive the command.
  CPasteArticlesCmd(DWORD keyState, POINTL point, const VyxClipboard::CItems& items, QelDataMan::MManagerEx& man,
                    long targetId);

  // A caller that holds the target's content already hands it over.
  void SetTargetContent(QelDataMan::MArticleCol* content) { m_content = content; }
  // The top level stands for the theme's start page (the folder tree's Theme Map):
  // articles other than folders are filed into the start page's folder.
  void FileOnStartPage() { m_onStartPage = true; }
  // The target's content; false (nothing is dropped) when the user may not file into
  // the target.
  bool PrepareTarget();
  // Files the items by the drop type the key state and the items give (see
  // QelDragDropTool::GetDropType), then tells the views: the removed-from hint for the
  // source folder after a move, the added-to hint for the target. A folder that may
  // not go into the target ends the loop; what was done before stays done.
  void Execute();

 private:
  bool DocumentsPresent() const;

  QelDataMan::MManagerEx& m_man;
  long m_targetId;
  DWORD m_keyState;
  POINTL m_point;
  const VyxClipboard::CItems& m_items;
  bool m_onStartPage = false;
  // The folder the content belongs to when the target is the start page (for the hint).
  long m_startPageId = 0;
  QelDataMan::MArticleCol* m_content = nullptr;
  QelDataMan::MArticleColPtr m_ownedContent;
};

// Whether any of at most 25 items is filed in the folder already (false for more, for
// no folder, or on errors).
bool ArticleCmd_IsAnyInFolder(QelDataMan::MManagerEx& man, const VyxClipboard::CItems& items, long folderId);

// Message files dropped onto a folder (0: none) become e-mail articles filed there; a
// file whose content is a stored document's already files that article again instead.
// The ids filed go to newIds when given. Errors are swallowed.
void ArticleCmd_ImportMailItems(std::list<OleDropTarget::CDropFile>& files, long targetId, QelDataMan::MManagerEx& man,
                                std::vector<long>* newIds);

// The drop menu of a right-button paste or drop of articles: copy (34281), add
// (34282), move (34326) or shortcut (34328). Folders among the items are copied
// without asking (34281). In the theme the shortcut is not offered; the add is not
// offered across themes or when an item is filed in the target already. 0 when the
// user chose nothing or cancelled.
int ArticleCmd_ShowDropMenu(HWND owner, QelDataMan::MManagerEx& man, const VyxClipboard::CItems& items, long targetId);

// Dropped links become URL articles filed in the target folder (0: none), or the
// Outlook items they name; the background manager is asked to fetch and index them.
// With notify the views hear of the new articles. Nothing is filed into a folder the
// user may not file into.
void ArticleCmd_StoreOutlookItems(std::list<OleDropTarget::COleDropTargetURL::CURL>& urls, long targetId,
                                  QelDataMan::MManagerEx& man, bool notify);
// Outlook items become articles filed into the target collection (none: unfiled),
// recorded as recently used and indexed. An item that makes no article ends the
// adding with info 1533. The number of articles made; their ids go to newIds.
int ArticleCmd_AddOutlookItems(std::vector<_com_ptr_t<IDispatch>>& items, QelDataMan::MArticleCol* target,
                               QelDataMan::MManagerEx& man, std::vector<long>* newIds);
// The same into the folder (0: none) after checking that the user may file into it.
int ArticleCmd_DropOutlookItems(std::vector<_com_ptr_t<IDispatch>>& items, long targetId,
                                QelDataMan::MManagerEx& man, std::vector<long>* newIds);

// Whether the clipboard holds a picture (a device-independent bitmap).
bool ArticleCmd_IsClipboardBitmap();
// The clipboard's picture as a new document filed into the folder: the picture dialog
// says where the file goes, in which format and under which title. False when there is
// no picture, the user cancelled, or the file could not be written.
bool ArticleCmd_SaveClipboardBitmap(long folderId, QelDataMan::MManagerEx& man);
// The same picture as one new document related to each of the articles; its id goes
// to newIds when given.
bool ArticleCmd_PasteBitmapAsRelated(const std::vector<long>& ids, QelDataMan::MManagerEx& man,
                                     std::vector<long>* newIds);
