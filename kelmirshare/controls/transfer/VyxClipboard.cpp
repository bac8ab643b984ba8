// The private clipboard block and its readers and writers: see VyxClipboard.h.
#include "kelmirshare/controls/transfer/VyxClipboard.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "kelmirshare/controls/transfer/KelmirDataObject.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StaticTables.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/ole/DropFiles.h"
#include "platform/paths/PathText.h"
#include "platform/text/Codec.h"
#include "platform/win/Clipboard.h"
#include "platform/win/Menu.h"
#include "platform/win/WindowUi.h"

namespace VyxClipboard {
namespace {

// Packs article IDs into a private global-memory block, puts it on the clipboard, reads it back,
// and decides what a drop of such a block should do. The block starts with header size, record
// size and count, then theme ID and cut flag; the records follow, each with its own size and two
// IDs. Readers go through CItems, which checks the sizes against the allocation before it touches
// a record. Writers fill a CItems first and then give its memory away to the clipboard. CItems
// locks a block but does not free it, so ownership has to be tracked by the caller.
constexpr size_t kThemeAt = 12;
constexpr size_t kCutAt = 16;

// Put together byte by byte, so it needs no alignment and reads little-endian on any machine.
uint32_t Get32(const BYTE* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
// The counterpart of Get32: 0x01020304 is stored as 04 03 02 01.
void Put32(BYTE* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

}  // namespace

CItems::CItems(long count) {
  // A negative count would turn into a huge size in the cast below.
  if (count < 0) count = 0;
  const size_t bytes = kHeaderSize + kItemSize * static_cast<size_t>(count);
  // The clipboard requires moveable memory. Zero filling gives theme ID, cut flag and both IDs of
  // a record a defined start value.
  m_hGlobal = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, bytes);
  if (!m_hGlobal) return;
  m_pData = static_cast<BYTE*>(GlobalLock(m_hGlobal));
  if (!m_pData) return;
  Put32(m_pData, kHeaderSize);
  Put32(m_pData + 4, kItemSize);
  Put32(m_pData + 8, static_cast<uint32_t>(count));
  for (long i = 0; i < count; ++i) Put32(m_pData + kHeaderSize + kItemSize * static_cast<size_t>(i), kItemSize);
}

CItems::CItems(HGLOBAL block) { SetItems(block); }

// Neither unlocks nor frees the block. Clean() ends the lock, and the conversion to void* hands
// the block to the caller.
CItems::~CItems() = default;

// The gate for record access: the block must be large enough for the header before its fields are
// read. A block without records counts as invalid too.
bool CItems::Valid() const {
  if (!m_pData) return false;
  const size_t size = GlobalSize(m_hGlobal);
  if (size < kHeaderSize) return false;
  const uint32_t header = Get32(m_pData);
  const uint32_t itemSize = Get32(m_pData + 4);
  // Read as signed, so a stored 0xFFFFFFFF is -1 and gets rejected.
  const int32_t count = static_cast<int32_t>(Get32(m_pData + 8));
  if (header < kHeaderSize || itemSize != kItemSize || count <= 0) return false;
  // header <= size has to come first, or the unsigned subtraction would wrap. The division then
  // tests for whole records without the overflow that count * kItemSize could have.
  return header <= size && (size - header) / kItemSize >= static_cast<uint32_t>(count);
}

// Broken and empty blocks both give 0, so loops over the count simply do nothing.
long CItems::GetItemsCount() const { return Valid() ? static_cast<int32_t>(Get32(m_pData + 8)) : 0; }

void CItems::SetThemeID(long id) {
  // Needs the header only, not Valid(), so the ID can also be set on a block without records.
  if (m_pData && GlobalSize(m_hGlobal) >= kHeaderSize) Put32(m_pData + kThemeAt, static_cast<uint32_t>(id));
}

long CItems::GetThemeID() const {
  return m_pData && GlobalSize(m_hGlobal) >= kHeaderSize ? static_cast<int32_t>(Get32(m_pData + kThemeAt)) : 0;
}

void CItems::SetCut(bool cut) {
  if (m_pData && GlobalSize(m_hGlobal) >= kHeaderSize) m_pData[kCutAt] = cut ? 1 : 0;
}

bool CItems::IsCut() const { return m_pData && GlobalSize(m_hGlobal) >= kHeaderSize && m_pData[kCutAt] != 0; }

// Returns a copy; changes go through SetItem. An index out of range gives a default CItem.
CItem CItems::operator[](long i) const {
  CItem item;
  if (i < 0 || i >= GetItemsCount()) return item;
  // Starts from the header size stored in the block, not from kHeaderSize, since Valid() also
  // accepts a longer header.
  const BYTE* p = m_pData + Get32(m_pData) + kItemSize * static_cast<size_t>(i);
  item.m_nSize = Get32(p);
  item.m_lID = static_cast<int32_t>(Get32(p + 4));
  item.m_lID2 = static_cast<int32_t>(Get32(p + 8));
  return item;
}

void CItems::SetItem(long i, const CItem& item) {
  if (i < 0 || i >= GetItemsCount()) return;
  BYTE* p = m_pData + Get32(m_pData) + kItemSize * static_cast<size_t>(i);
  // The record size is written anew and item.m_nSize ignored, so a caller can't store a wrong one.
  Put32(p, kItemSize);
  Put32(p + 4, static_cast<uint32_t>(item.m_lID));
  Put32(p + 8, static_cast<uint32_t>(item.m_lID2));
}

// The block held before is unlocked but not freed; whoever owns it must still have its handle.
void CItems::SetItems(HGLOBAL block) {
  if (m_pData) GlobalUnlock(m_hGlobal);
  m_hGlobal = block;
  m_pData = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
}

// Lets go of a block that belongs to someone else, such as one from the clipboard.
void CItems::Clean() {
  if (m_pData) GlobalUnlock(m_hGlobal);
  m_pData = nullptr;
  m_hGlobal = nullptr;
}

// Passes the block on unlocked and forgets it. The caller must free it or give it to the
// clipboard, and this object is empty afterwards.
CItems::operator void*() {
  if (m_pData) GlobalUnlock(m_hGlobal);
  m_pData = nullptr;
  return std::exchange(m_hGlobal, nullptr);
}

// Keeps the first ID of each record; the second is left out.
void CItems::operator>>(std::vector<long>& ids) const {
  ids.clear();
  const long n = GetItemsCount();
  for (long i = 0; i < n; ++i) ids.push_back((*this)[i].m_lID);
}

void CRetItems::operator>>(std::vector<long>& ids) const {
  ids.clear();
  for (const CItem& item : m_Items) ids.push_back(item.m_lID);
}

}  // namespace VyxClipboard

CKelmirDragSourceParams::CKelmirDragSourceParams(long folderId, const std::vector<long>& articleIds) {
  for (long id : articleIds) Add(folderId, id);
}

void CKelmirDragSourceParams::GetIDs(std::vector<long>& ids) const {
  ids.clear();
  for (const CKelmirDragSourceParam& p : m_Params) ids.push_back(p.m_lArtID);
}

CVyxClipboard::CVyxClipboard() : m_nFormat(gKelmirArtsClipFrmt) {}

bool CVyxClipboard::IsDataSet() const { return IsClipboardFormatAvailable(m_nFormat) != FALSE; }

// The handle remains the clipboard's property, so callers must not free it. Null means the
// clipboard could not be opened or does not hold the format.
HGLOBAL CVyxClipboard::GetArticles() const {
  if (!OpenClipboard(nullptr)) return nullptr;
  HGLOBAL block = GetClipboardData(m_nFormat);
  CloseClipboard();
  return block;
}

bool CVyxClipboard::GetArticles(VyxClipboard::CItems& items) const {
  HGLOBAL block = GetArticles();
  if (!block) return false;
  items.SetItems(block);
  return items.GetItemsCount() > 0;
}

bool CVyxClipboard::GetArticles(VyxClipboard::CRetItems& items) const {
  items.m_Items.clear();
  HGLOBAL block = GetArticles();
  if (!block) return false;
  // Only locks the clipboard's block; the records are copied out, so the result does not depend on
  // it.
  VyxClipboard::CItems view(block);
  items.m_lThemeID = view.GetThemeID();
  items.m_bCut = view.IsCut();
  const long n = view.GetItemsCount();
  for (long i = 0; i < n; ++i) items.m_Items.push_back(view[i]);
  // Needed because the destructor of CItems does not unlock.
  view.Clean();
  return !items.m_Items.empty();
}

namespace {

HGLOBAL BlockOf(const std::string& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!block) return nullptr;
  if (!bytes.empty()) std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  return block;
}

// Places a block on the open clipboard; one it does not take is freed.
bool Place(UINT format, HGLOBAL block) {
  if (!block) return false;
  // Once accepted, the block belongs to the system and must no longer be freed here.
  if (SetClipboardData(format, block)) return true;
  GlobalFree(block);
  return false;
}

// The articles' block, then whatever else the caller adds while the clipboard is open.
bool PutBlock(UINT format, long themeId, VyxClipboard::CItems* items, const std::function<void()>& more) {
  if (!items) return false;
  // Must come before the conversion below, which leaves items without a block to write to.
  items->SetThemeID(themeId);
  // The inner cast runs the conversion operator of CItems. From here on this function owns the
  // block and has to free it when the clipboard can't be opened.
  HGLOBAL block = static_cast<HGLOBAL>(static_cast<void*>(*items));
  if (!OpenClipboard(nullptr)) {
    GlobalFree(block);
    return false;
  }
  ::EmptyClipboard();
  // Without the main block nothing else is added. The old contents are already gone by then, even
  // if placing fails.
  const bool placed = Place(format, block);
  if (placed && more) more();
  CloseClipboard();
  return placed;
}

}  // namespace

// Uses up the block but not the object: items has no records afterwards, and the caller still has
// to delete it.
bool CVyxClipboard::PutArticles(long themeId, VyxClipboard::CItems* items) const {
  return PutBlock(m_nFormat, themeId, items, nullptr);
}

// Offers the articles in up to three forms: the private block, their titles as text, and their
// documents as a file list. Only the private block decides the result; with no IDs there is none,
// and the clipboard stays untouched.
bool CVyxClipboard::PutArticlesForDesktop(long themeId, const std::vector<long>& ids,
                                          QelDataMan::MManagerEx& man) const {
  // Read before the clipboard opens: the data store may take its time.
  std::u16string titles;
  for (long id : ids) {
    QelDataMan::MArticleEx article(&man, id);
    if (article.GetID() == 0) continue;
    // The break goes between titles, not after the last: "A" and "B" give "A\r\nB".
    if (!titles.empty()) titles += u"\r\n";
    titles += article.GetTitleUser().View();
  }
  std::vector<std::u16string> files;
  for (const CString& path : ExistingDocumentPaths(&man, ids)) files.push_back(kel::Utf8ToUtf16(kel::ToPosixPath(path)));
  std::unique_ptr<VyxClipboard::CItems> items(GetClipItems(0, ids));
  return PutBlock(m_nFormat, themeId, items.get(), [&] {
    // The two zero bytes are the UTF-16 terminator the text format needs: "A" becomes 41 00 00 00.
    if (!titles.empty()) Place(CF_UNICODETEXT, BlockOf(kel::Utf16ToLeBytes(titles) + std::string(2, '\0')));
    if (!files.empty()) Place(CF_HDROP, BlockOf(kel::ole::MakeDropFiles(files)));
  });
}

bool CVyxClipboard::PutArticles(long themeId, const std::vector<long>& ids) const {
  VyxClipboard::CItems* items = GetClipItems(0, ids);
  if (!items) return false;
  const bool ok = PutArticles(themeId, items);
  // Frees the object only; its memory already went to the clipboard or was freed in PutBlock.
  delete items;
  return ok;
}

bool CVyxClipboard::PutArticles(long themeId, const CKelmirDragSourceParams& params) const {
  VyxClipboard::CItems* items = GetClipItems(params);
  if (!items) return false;
  // Has to be set before PutArticles takes the block out of items.
  items->SetCut(params.IsCut());
  const bool ok = PutArticles(themeId, items);
  delete items;
  return ok;
}

// This member hides the Win32 function of the same name, so the call inside needs its "::";
// without it the method would call itself.
void CVyxClipboard::EmptyClipboard() {
  if (!OpenClipboard(nullptr)) return;
  ::EmptyClipboard();
  CloseClipboard();
}

// Writes the same second ID into each record. Null for an empty list, otherwise the caller owns
// the object.
VyxClipboard::CItems* CVyxClipboard::GetClipItems(long secondId, const std::vector<long>& ids) {
  if (ids.empty()) return nullptr;
  auto* items = new VyxClipboard::CItems(static_cast<long>(ids.size()));
  for (size_t i = 0; i < ids.size(); ++i) items->SetItem(static_cast<long>(i), VyxClipboard::CItem(ids[i], secondId));
  return items;
}

// Here the second ID is the folder of the article, which may differ from record to record.
VyxClipboard::CItems* CVyxClipboard::GetClipItems(const CKelmirDragSourceParams& params) {
  if (params.m_Params.empty()) return nullptr;
  auto* items = new VyxClipboard::CItems(static_cast<long>(params.m_Params.size()));
  for (size_t i = 0; i < params.m_Params.size(); ++i)
    items->SetItem(static_cast<long>(i), VyxClipboard::CItem(params.m_Params[i].m_lArtID, params.m_Params[i].m_lFolderID));
  return items;
}

namespace QelDragDropTool {

DropType GetDropType(DWORD keyState, POINTL point, const VyxClipboard::CItems& items, QelDataMan::MManagerEx& dm) {
  if (items.GetItemsCount() <= 0) return DropNone;
  try {
    // The qualified name calls MManager's own version, even if a derived class overrides it.
    const QelDataMan::MTheme* theme = dm.QelDataMan::MManager::GetCurrentTheme();
    if (!theme) return DropNone;  // no current theme
    const bool sameTheme = items.GetThemeID() == theme->GetThemeID();
    // Only a drop within one theme without the right button is settled by the keyboard. A drop
    // from another theme shows the menu whichever button was used.
    if (!(keyState & MK_RBUTTON) && sameTheme) return KeyState::IsCntr() ? DropFileToo : DropMove;

    HMENU menu = LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(411));
    if (!menu) return DropNone;
    DropType type = DropNone;
    if (HMENU popup = GetSubMenu(menu, 0)) {
      // Removes the commands that do not apply: DropShortcut within one theme, DropFileToo and
      // DropMove between two.
      if (sameTheme) {
        DeleteMenu(popup, 34328, MF_BYCOMMAND);
      } else {
        DeleteMenu(popup, 34282, MF_BYCOMMAND);
        DeleteMenu(popup, 34326, MF_BYCOMMAND);
      }
      POINT pt{point.x, point.y};
      // Only for a point on no monitor. x is moved into the nearest work area, whose right edge is
      // exclusive: with 0 to 1920, 2000 becomes 1919. y stays as it is.
      if (!MonitorFromPoint(pt, MONITOR_DEFAULTTONULL)) {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (GetMonitorInfoW(MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST), &info))
          pt.x = std::clamp(pt.x, info.rcWork.left, info.rcWork.right - 1);
      }
      // TPM_RETURNCMD makes the call return the chosen command instead of posting it; a cancelled
      // menu returns 0 and ends in DropNone.
      switch (TrackPopupMenu(popup, TPM_RETURNCMD, pt.x, pt.y, 0, KelmirShare::GetKelmirShareMainWnd(), nullptr)) {
        case 34281: type = DropImport; break;
        case 34282: type = DropFileToo; break;
        case 34326: type = DropMove; break;
        case 34328: type = DropShortcut; break;
        default: type = DropNone; break;
      }
    }
    // Destroys the popup along with the menu it belongs to.
    DestroyMenu(menu);
    return type;
  } catch (const mySTL::Error&) {
    // An error from the data store cancels the drop instead of leaving through the caller.
    return DropNone;
  }
}

}  // namespace QelDragDropTool
