/*
 * Turns the themes and folders of the data store into tree items, view rows and item-id bytes for
 * a file manager, and stores dropped files as articles. EnumItems builds the items, MakeItemId
 * packs one into bytes, and ReadItemIdList unpacks the last item of a list, ready to be the parent
 * of the next enumeration or view. Nothing is kept between calls: functions that reach the store
 * open their own CVyxManLight for the theme. Byte blocks are measured before their contents are
 * used.
 */
#include "integrations/vyxshell/ShellFolder.h"

#include <algorithm>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/services/ManLight.h"
#include "platform/ole/DropFiles.h"
#include "platform/text/Codec.h"

using namespace QelDataMan;

namespace VyxShell {
namespace {

constexpr size_t kDropHeader = 20;  // offset of the names, point (x, y), non-client flag, wide flag

// Built byte by byte, so neither the alignment of p nor the machine's byte order matters. Each
// byte is widened before its shift, since a top byte of 0x80 or more would not fit a signed int.
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Whether the name list that starts at `at` ends with an empty name inside the block.
bool DropListEnds(const uint8_t* block, size_t size, size_t at, bool wide) {
  const size_t unit = wide ? 2 : 1;
  // Starting as empty lets a zero right at the start count as the end of a list without names. For
  // the narrow bytes 'a', 0, 0 the first zero closes the name and the second one ends the list.
  bool nameEmpty = true;
  for (; at + unit <= size; at += unit) {
    const bool zero = wide ? Get16(block + at) == 0 : block[at] == 0;
    if (zero && nameEmpty) return true;
    nameEmpty = zero;
  }
  return false;
}

VyxShellItem FolderItem(long themeId, MArticleEx& article) {
  VyxShellItem item;
  item.themeId = themeId;
  item.folderId = article.GetID();
  item.hasChildren = CFolder(&article).IsHasChildren();
  item.name = RecordName(article.GetTitleUser().Str());
  return item;
}

}  // namespace

std::u16string RecordName(std::u16string_view name) {
  if (name.size() <= kNameChars) return std::u16string(name);
  size_t keep = kNameChars;
  // A first half at index 258 would lose its partner at 259, so such a name keeps 258 units.
  if (name[keep - 1] >= 0xD800 && name[keep - 1] <= 0xDBFF) --keep;  // the pair's first half
  return std::u16string(name.substr(0, keep));
}

std::vector<uint8_t> MakeItemId(const VyxShellItem& item) {
  // The zero fill supplies the name's terminator and the list's closing zero. The longest name
  // fills bytes 14 to 531, which leaves bytes 532 and 533 as the zero size that ends the list.
  std::vector<uint8_t> id(kItemIdBytes, 0);
  id[0] = static_cast<uint8_t>(kItemSize & 0xFF);
  id[1] = static_cast<uint8_t>(kItemSize >> 8);
  uint8_t* record = id.data() + 2;
  Put32(record, static_cast<uint32_t>(item.folderId));
  Put32(record + 4, static_cast<uint32_t>(item.themeId));
  Put32(record + 8, item.hasChildren ? 1 : 0);
  // Cut again here because an item may be filled in by hand; a longer name would be written past
  // the end of the buffer.
  const std::u16string name = RecordName(item.name);
  for (size_t i = 0; i < name.size(); ++i) {
    record[12 + 2 * i] = static_cast<uint8_t>(name[i] & 0xFF);
    record[13 + 2 * i] = static_cast<uint8_t>(name[i] >> 8);
  }
  return id;
}

HRESULT ReadItemIdList(const uint8_t* list, size_t size, VyxShellItem& item) {
  // Cleared first, so an empty list yields the root. A refused list leaves the root here too, so
  // the result must be checked before the item is used.
  item = VyxShellItem();
  if (!list || size == 0) return S_OK;
  size_t at = 0, last = SIZE_MAX;
  for (;;) {
    if (at + 2 > size) return E_INVALIDARG;  // no end inside the block
    const uint16_t cb = Get16(list + at);
    if (cb == 0) break;
    // A size counts its own two bytes, so a size of 1 is refused as malformed.
    if (cb < 2 || at + cb > size) return E_INVALIDARG;
    last = at;
    at += cb;
  }
  if (last == SIZE_MAX) return S_OK;  // an empty list: the root
  // The size 532 includes the size field, yet the record read is 532 bytes behind it. Its last two
  // bytes are therefore the list's closing zero, and the block must reach last + 534.
  if (Get16(list + last) != kItemSize || last + 2 + kItemSize > size) return E_INVALIDARG;
  const uint8_t* record = list + last + 2;
  // Going through int32_t keeps the sign where long has 64 bits: 0xFFFFFFFF reads as -1, not
  // 4294967295.
  item.folderId = static_cast<long>(static_cast<int32_t>(Get32(record)));
  item.themeId = static_cast<long>(static_cast<int32_t>(Get32(record + 4)));
  item.hasChildren = Get32(record + 8) != 0;
  for (size_t i = 0; i < kNameChars; ++i) {
    const char16_t c = Get16(record + 12 + 2 * i);
    if (c == 0) break;
    item.name += c;
  }
  return S_OK;
}

std::vector<VyxShellItem> EnumItems(const VyxShellItem& parent, DWORD flags) {
  std::vector<VyxShellItem> items;
  if (!(flags & kEnumFolders)) return items;
  try {
    if (parent.IsRoot()) {
      CVyxManLight light(-1L);
      for (MThemeEnumPtr e = light->GetThemes()->GetEnumerator(); e->MoveNext();) {
        VyxShellItem theme;
        theme.themeId = e->GetCurrent()->GetThemeID();
        // Set without looking into the theme, so a theme that has no folders is marked as having
        // children as well.
        theme.hasChildren = true;
        theme.name = RecordName(e->GetCurrent()->GetTitle().Str());
        items.push_back(std::move(theme));
      }
      return items;
    }
    CVyxManLight light(parent.themeId);
    if (parent.IsTheme()) {
      for (MArticleEnumPtr e = light.ExecQuery(qcdFolder, queryFolders); e->MoveNext();)
        items.push_back(FolderItem(parent.themeId, *e->GetCurrent()));
    } else {
      MArticleExPtr folder = light->GetArticles(queryAll)->Read(parent.folderId);
      // A folder that cannot be found gives an empty list without a message.
      if (!folder.get()) return items;
      for (MArticleEnumPtr e = CFolder(folder.get()).GetChildren()->GetEnumerator(); e->MoveNext();)
        items.push_back(FolderItem(parent.themeId, *e->GetCurrent()));
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e.GetText().GetString());
  }
  return items;
}

namespace {

VyxShellArticle ArticleRow(MArticleEx& article) {
  VyxShellArticle row;
  row.id = article.GetID();
  row.type = article.GetType();
  row.title = article.GetTitleUser().Str();
  // The link is read for documents alone; the other types keep the empty one.
  if (row.type == artDocument) row.docLink = article.GetDocLink();
  return row;
}

}  // namespace

std::vector<VyxShellArticle> ViewArticles(const VyxShellItem& parent) {
  std::vector<VyxShellArticle> rows;
  if (parent.IsRoot()) return rows;
  try {
    CVyxManLight light(parent.themeId);
    auto add = [&](MArticleEx& article) { rows.push_back(ArticleRow(article)); };
    if (parent.IsTheme()) {
      for (MArticleEnumPtr e = light.ExecQuery(qcdFolder, queryDefault); e->MoveNext();) add(*e->GetCurrent());
    } else {
      MArticleExPtr folder = light->GetArticles(queryAll)->Read(parent.folderId);
      if (!folder.get()) return rows;
      CQueryPtr filed = folder->GetRelations(queryAll);
      for (MArticleEnumPtr e = MArticleCol(&light.GetVyxManager(), filed.get()).GetEnumerator(); e->MoveNext();)
        add(*e->GetCurrent());
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e.GetText().GetString());
  }
  return rows;
}

std::vector<VyxShellArticle> UnfiledDocuments(long themeId) {
  std::vector<VyxShellArticle> rows;
  if (themeId == 0) return rows;
  try {
    CVyxManLight light(themeId);
    for (MArticleEnumPtr e = light.ExecQuery(qcdUnfiled, queryDocuments); e->MoveNext();)
      rows.push_back(ArticleRow(*e->GetCurrent()));
  } catch (const mySTL::Error& e) {
    ShowInfo(e.GetText().GetString());
  }
  return rows;
}

int CompareItems(const VyxShellItem& a, const VyxShellItem& b) {
  const int order = kel::CompareNoCase(a.name, b.name);
  // The value 0xFFFF, taken as a signed 16-bit number, is -1.
  return order == 0 ? 0 : order > 0 ? 1 : 0xFFFF;
}

DWORD ItemAttributes(const std::vector<VyxShellItem>& items) {
  DWORD attributes = kAttrFolder | kAttrDropTarget;
  // With several items selected the expander flag is left out, even when each of them has
  // children.
  if (items.size() == 1 && items[0].hasChildren) attributes |= kAttrHasSubfolder;
  return attributes;
}

int IconIndex(bool parentIsRoot, UINT flags, UINT* outFlags) {
  // The flags are added to what the caller's variable already holds, so it should be initialised
  // before the call.
  if (outFlags) *outFlags |= kIconFlagsOut;
  if (parentIsRoot) return 9;
  return (flags & kIconOpen) ? 11 : 2;
}

DWORD EffectForKeys(DWORD keys) {
  // Shift counts only together with Ctrl; Shift alone still moves.
  if (!(keys & kKeyControl)) return kEffectMove;
  // Ctrl and Shift ask for a link, which this tree does not make.
  return (keys & kKeyShift) ? kEffectNone : kEffectCopy;
}

// The effect keeps the keys' choice even when the source does not allow it: with Ctrl held and
// only moves allowed, effect is 1, 1 & 2 is 0, and the answer is false.
bool ChooseEffect(bool accepted, DWORD keys, DWORD allowed, DWORD& effect) {
  effect = kEffectNone;
  if (!accepted) return false;
  effect = EffectForKeys(keys);
  return (effect & allowed) != 0;
}

HRESULT DragOverEffect(bool accepted, DWORD keys, DWORD& effect) {
  // The caller's value is overwritten, and copy becomes the only allowed effect. It is passed by
  // value, so ChooseEffect can write effect without changing it. Without keys, effect becomes 2, 2
  // & 1 is 0, and the answer is E_FAIL.
  effect = kEffectCopy;
  const bool chosen = ChooseEffect(accepted, keys, effect, effect);
  return chosen && effect == kEffectCopy ? S_OK : E_FAIL;
}

std::vector<CString> ReadDropList(const uint8_t* block, size_t size) {
  std::vector<CString> paths;
  if (!block || size < kDropHeader) return paths;
  const size_t start = Get32(block);
  const bool wide = Get32(block + 16) != 0;
  // An offset below 20 would take header bytes for names. The end of the list is found before
  // ReadDropFiles is called.
  if (start < kDropHeader || start >= size || !DropListEnds(block, size, start, wide)) return paths;
  for (const std::u16string& path : kel::ole::ReadDropFiles(block, size)) paths.emplace_back(path);
  return paths;
}

bool ImportDropped(long themeId, long folderId, const std::vector<CString>& paths, std::vector<long>* stored) {
  if (paths.empty()) return false;
  CVyxManLight light(themeId);
  MArticleExPtr folder;
  try {
    if (folderId > 0) {
      // The folder is looked up once, before the first file, so a missing folder means that
      // nothing is stored. With a folder id of 0 the pointer stays empty and the articles are
      // filed in no folder.
      folder = light->GetArticles(queryAll)->Read(folderId);
      if (!folder.get()) return false;
    }
  } catch (const mySTL::Error& e) {
    light.CommErrorLog(e.GetText().GetString());
    return false;
  }
  for (const CString& path : paths) {
    long type = CVyxManLight::aftUsedNow;
    MArticleExPtr article = light.AddFileArticle(path.GetString(), MArticleExP(folder.get()), type);
    // On this early return, stored holds the ids of the files that did get in. A caller passing
    // one path at a time, as the mount does, can read false as nothing stored.
    if (!article.get()) return false;
    if (stored) stored->push_back(article->GetID());
  }
  return true;
}

}  // namespace VyxShell
