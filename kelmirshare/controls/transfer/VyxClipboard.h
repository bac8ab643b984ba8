// Articles, views and themes moving between windows and processes as one binary
// block: on the clipboard under the private formats gKelmirArtsClipFrmt,
// gKelmirViewsClipFrmt and gKelmirThemesClipFrmt (StaticTables.h), and inside the data
// object of a drag.
//
// The block (little-endian, 20 + 12·n bytes): header size (20), item size (12),
// signed count n, signed theme id, cut flag byte, 3 reserved bytes; then per item its
// size (12), signed id and signed second id (the folder an article was taken from).
// Blocks come from other processes and from drops: a block counts only when its
// header size is at least 20, its item size 12, its count above 0 and all of its
// items lie inside the block's allocated size; any other block reads as empty.
#pragma once

#include <vector>

#include "platform/ole/OleTransfer.h"
#include "platform/win/GlobalMemory.h"
#include "platform/win/WinTypes.h"

namespace QelDataMan {
class MManagerEx;
}

namespace VyxClipboard {

inline constexpr DWORD kHeaderSize = 20;
inline constexpr DWORD kItemSize = 12;

struct CItem {
  CItem() = default;
  CItem(long id, long id2) : m_lID(id), m_lID2(id2) {}
  DWORD m_nSize = kItemSize;
  long m_lID = 0;
  long m_lID2 = 0;
  bool operator==(const CItem&) const = default;
};

// A view on one block: it locks and unlocks the block, never frees it.
class CItems {
 public:
  CItems() = default;
  // A new block of n items (header 20, 12, n; ids 0), held locked.
  explicit CItems(long count);
  // Locks the block (null: an empty view).
  explicit CItems(HGLOBAL block);
  CItems(const CItems& other) = default;  // shallow: the same block and pointer
  CItems& operator=(const CItems& other) = default;
  virtual ~CItems();

  // 0 when no block is held or the block does not hold together.
  long GetItemsCount() const;
  void SetThemeID(long id);
  long GetThemeID() const;
  void SetCut(bool cut);
  bool IsCut() const;
  // Item i (below the count); an empty item outside it.
  CItem operator[](long i) const;
  void SetItem(long i, const CItem& item);

  // Unlocks what is held and locks the block.
  void SetItems(HGLOBAL block);
  // Unlocks the block and forgets it.
  void Clean();
  // Unlocks the block and hands its handle on (the view forgets it).
  operator void*();
  // The ids of all items in order.
  void operator>>(std::vector<long>& ids) const;

 private:
  bool Valid() const;
  HGLOBAL m_hGlobal = nullptr;
  BYTE* m_pData = nullptr;
};

// A copy of a block's contents.
class CRetItems {
 public:
  std::vector<CItem> m_Items;
  long m_lThemeID = 0;
  bool m_bCut = false;
  void operator>>(std::vector<long>& ids) const;
};

}  // namespace VyxClipboard

struct CKelmirDragSourceParam {
  long m_lFolderID = 0;
  long m_lArtID = 0;
};

class CKelmirDragSourceParams {
 public:
  enum InitType { Copy = 0, Cut = 1 };
  explicit CKelmirDragSourceParams(InitType type = Copy) : m_bCut(type == Cut) {}
  CKelmirDragSourceParams(long folderId, const std::vector<long>& articleIds);
  void Add(long folderId, long articleId) { m_Params.push_back({folderId, articleId}); }
  void GetIDs(std::vector<long>& ids) const;
  void SetIsCut(bool cut) { m_bCut = cut; }
  bool IsCut() const { return m_bCut; }

  std::vector<CKelmirDragSourceParam> m_Params;
  bool m_bCut = false;
};

class CVyxClipboard {
 public:
  CVyxClipboard();
  explicit CVyxClipboard(UINT format) : m_nFormat(format) {}
  virtual ~CVyxClipboard() = default;

  bool IsDataSet() const;
  // The clipboard's block for the format (it stays the clipboard's), or null.
  HGLOBAL GetArticles() const;
  bool GetArticles(VyxClipboard::CItems& items) const;
  bool GetArticles(VyxClipboard::CRetItems& items) const;
  bool PutArticles(long themeId, VyxClipboard::CItems* items) const;
  bool PutArticles(long themeId, const std::vector<long>& ids) const;
  // A block of the one article (no second id, not cut).
  bool PutArticle(long themeId, long articleId) const { return PutArticles(themeId, std::vector<long>{articleId}); }
  bool PutArticles(long themeId, const CKelmirDragSourceParams& params) const;
  // The articles' block and, for other programs, their titles as text (one a line)
  // and the files of the documents among them whose file is here (CF_HDROP).
  bool PutArticlesForDesktop(long themeId, const std::vector<long>& ids, QelDataMan::MManagerEx& man) const;

  static void EmptyClipboard();
  // A new block (the caller deletes the view), or null for an empty list.
  static VyxClipboard::CItems* GetClipItems(long secondId, const std::vector<long>& ids);
  static VyxClipboard::CItems* GetClipItems(const CKelmirDragSourceParams& params);

 private:
  UINT m_nFormat;
};

namespace QelDragDropTool {

enum DropType { DropNone = 0, DropImport = 1, DropFileToo = 2, DropMove = 3, DropShortcut = 4 };

// What a paste or drop of the block means: within the current theme a left-button drop
// moves (3), with Ctrl held files as well (2); a right-button drop or one across
// themes asks with menu 411 at the point. 0 for an empty block, a dismissed menu or
// no current theme.
DropType GetDropType(DWORD keyState, POINTL point, const VyxClipboard::CItems& items, QelDataMan::MManagerEx& dm);

}  // namespace QelDragDropTool
