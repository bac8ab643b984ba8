// The themes as a tree of folders for the desktop's file managers: the root lists the
// user's themes, a theme its top-level folders, a folder its subfolders. Items travel
// as item ids (a 532-byte record behind a 2-byte size); the tree sorts by name
// without case, draws themes and folders with the list view's images, and takes
// files dropped on a theme or folder as document articles there.
//
// Item ids and drop blocks come from other processes: they are read only inside
// their size, and one of the wrong size is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/CString.h"
#include "platform/win/WinTypes.h"

namespace VyxShell {

// The item record: folder id, theme id, has children (3 x 4 bytes, little-endian),
// then the name in UTF-16 with room for 260 characters, the last always 0.
inline constexpr size_t kItemSize = 532;
inline constexpr size_t kNameChars = 259;
// One item id as handed out: its size field (kItemSize), the record's first 530
// bytes, and the list's closing zero (which is also the record's last character),
// plus one zero byte.
inline constexpr size_t kItemIdBytes = kItemSize + 3;

struct VyxShellItem {
  long folderId = 0;      // 0 for a theme and for the root
  long themeId = 0;       // 0 only for the root
  bool hasChildren = false;
  std::u16string name;    // at most kNameChars characters

  bool IsRoot() const { return themeId == 0; }
  bool IsTheme() const { return themeId != 0 && folderId == 0; }
};

// The name as the record keeps it: at most kNameChars UTF-16 units, never ending in
// half of a surrogate pair.
std::u16string RecordName(std::u16string_view name);

// The item id of one item (kItemIdBytes bytes).
std::vector<uint8_t> MakeItemId(const VyxShellItem& item);
// The record of the last item of an id list of size bytes: the list is walked by the
// items' sizes up to a zero size, all inside the block. An empty list (no bytes, or a
// zero size first) is the root. E_INVALIDARG when an item runs past the block, the
// list has no end inside it, or the last item is not of this tree's size.
HRESULT ReadItemIdList(const uint8_t* list, size_t size, VyxShellItem& item);

// Enumeration flags and item attributes as the file manager asks for them.
inline constexpr DWORD kEnumFolders = 0x20;          // SHCONTF_FOLDERS
inline constexpr DWORD kAttrDropTarget = 0x00000100;  // SFGAO_DROPTARGET
inline constexpr DWORD kAttrFolder = 0x20000000;      // SFGAO_FOLDER
inline constexpr DWORD kAttrHasSubfolder = 0x80000000;

// The children of the parent when the flags ask for folders: themes under the root,
// the top-level folders (the stored folder query) under a theme, the subfolders
// under a folder. A data-store error is shown and ends the walk; what was found
// before stays.
std::vector<VyxShellItem> EnumItems(const VyxShellItem& parent, DWORD flags);

// One row of a theme's or folder's view: the articles the file manager shows in it
// (folders among them).
struct VyxShellArticle {
  long id = 0;
  long type = 0;          // the article type (a folder, a document, ...)
  std::u16string title;   // the title for display
  CString docLink;        // a document's stored file; empty for other articles
};
// The rows of the view of a theme (its stored folder query: the top-level articles)
// or of a folder (the articles filed in it). A data-store error is shown and ends the
// walk; what was found before stays. The root has no rows.
std::vector<VyxShellArticle> ViewArticles(const VyxShellItem& parent);
// The documents of the theme that are filed in no folder (those a drop on the theme
// itself stores), as the client's view of articles in no folder shows them. A
// data-store error is shown and ends the walk; what was found before stays.
std::vector<VyxShellArticle> UnfiledDocuments(long themeId);

// The order of two items: by name without case; 0 equal, 1 when a sorts after b,
// 0xFFFF when before (the code of the success HRESULT the file manager reads).
int CompareItems(const VyxShellItem& a, const VyxShellItem& b);
// Every item is a folder and a drop target; one item that has children also shows
// the expander. What the caller asked for is replaced.
DWORD ItemAttributes(const std::vector<VyxShellItem>& items);

// The icon of an item: image 9 (a theme) when its parent is the root, else 2 (a
// folder), 11 when shown open. The flags given back say the index is no file's.
inline constexpr UINT kIconOpen = 1;                 // GIL_OPENICON
inline constexpr UINT kIconFlagsOut = 0x1A;          // GIL_NOTFILENAME | GIL_DONTCACHE | GIL_PERINSTANCE
int IconIndex(bool parentIsRoot, UINT flags, UINT* outFlags);

// Dropping: the effect the keys choose (move without Ctrl, copy with Ctrl alone, none
// with Ctrl and Shift, since a link is not offered). Choose sets effect to that and
// succeeds when the drop was accepted and the effect is one the source allows.
inline constexpr DWORD kKeyShift = 0x0004;    // MK_SHIFT
inline constexpr DWORD kKeyControl = 0x0008;  // MK_CONTROL
inline constexpr DWORD kEffectNone = 0, kEffectCopy = 1, kEffectMove = 2, kEffectLink = 4;
DWORD EffectForKeys(DWORD keys);
bool ChooseEffect(bool accepted, DWORD keys, DWORD allowed, DWORD& effect);
// While dragging: only a copy is taken; the answer is S_OK for it and E_FAIL for
// anything else, with effect left at the keys' choice.
HRESULT DragOverEffect(bool accepted, DWORD keys, DWORD& effect);

// The paths of a dropped file list (the drop block's header, then the names, each
// ending in a zero, the list in an empty one). A block whose header points outside
// it, or whose list does not end inside it, gives nothing: no name is guessed.
std::vector<CString> ReadDropList(const uint8_t* block, size_t size);
// Stores the paths as documents of the theme, in the folder when folderId > 0, each
// stamped as used now, in order; stops at the first that cannot be stored (those
// before stay). False for an empty list or when one failed.
// The ids of the articles stored go to stored when given.
bool ImportDropped(long themeId, long folderId, const std::vector<CString>& paths,
                   std::vector<long>* stored = nullptr);

}  // namespace VyxShell
