// The data object of dragged articles: see KelmirDataObject.h.
#include "kelmirshare/controls/transfer/KelmirDataObject.h"

#include <cstring>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/StaticTables.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/PathText.h"
#include "platform/text/Codec.h"

namespace {

// The size of a FILEDESCRIPTORW: the name starts at byte 72 and takes 260 characters of 2 bytes,
// so 72 + 520 = 592.
constexpr size_t kDescriptorSize = 592;
// Behind the flags (4 bytes), the class id (16), the size (8) and the point (8).
constexpr size_t kAttributesAt = 36;
constexpr size_t kFileNameAt = 72;
// Tells the receiver that the attributes field of the record is filled in.
constexpr DWORD kFdAttributes = 0x4;
constexpr DWORD kFileAttributeNormal = 0x80;

// Writes the low byte first whatever the alignment of p: 0x01020304 becomes 04 03 02 01.
void Put32(BYTE* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// The zero filling matters: callers copy texts without a terminator and leave unused descriptor
// fields untouched.
HGLOBAL NewBlock(size_t bytes) { return GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, bytes); }

// Gives the receiver a block of its own. GetData sets no pUnkForRelease, so the receiver frees
// what it gets, while the item keeps its block for further requests.
HGLOBAL CopyBlock(HGLOBAL from) {
  const size_t size = GlobalSize(from);
  HGLOBAL to = NewBlock(size);
  if (!to) return nullptr;
  const void* src = GlobalLock(from);
  void* dst = GlobalLock(to);
  if (src && dst && size) std::memcpy(dst, src, size);
  if (src) GlobalUnlock(from);
  GlobalUnlock(to);
  return to;
}

}  // namespace

HGLOBAL CKelmirDataObject::CFileContentsSource::Produce(const FORMATETC& format) {
  // lindex is the position in m_paths; the usual -1 for "all of it" names no single file and
  // yields null.
  if (format.lindex < 0 || static_cast<size_t>(format.lindex) >= m_paths.size()) return nullptr;
  std::string bytes;
  // The file is read at each request, so the receiver gets its content at that moment and not at
  // the start of the drag.
  if (!kel::ReadWholeFile(kel::ToPosixPath(m_paths[static_cast<size_t>(format.lindex)]), &bytes)) return nullptr;
  HGLOBAL block = NewBlock(bytes.size());
  if (!block) return nullptr;
  void* p = GlobalLock(block);
  if (p && !bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  GlobalUnlock(block);
  return block;
}

CKelmirDataObject::CItem* CKelmirDataObject::Find(UINT format) {
  for (auto& item : m_items)
    if (item->m_fe.cfFormat == format) return item.get();
  return nullptr;
}

// Appends without looking for an item of the same format; Find would return the older one. The
// reference stays valid when the vector grows, because the items live on the heap.
CKelmirDataObject::CItem& CKelmirDataObject::CreateNew(UINT format) {
  auto item = std::make_unique<CItem>();
  item->m_fe = FORMATETC{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  m_items.push_back(std::move(item));
  return *m_items.back();
}

// The item takes ownership of the block and frees it in its destructor, so the caller must not.
CKelmirDataObject::CItem& CKelmirDataObject::CreateNew(UINT format, HGLOBAL block) {
  CItem& item = CreateNew(format);
  item.m_hGlobal = block;
  return item;
}

void CKelmirDataObject::SetDataThemeID(VyxClipboard::CItems& items) {
  if (!m_dm) return;
  const QelDataMan::MTheme* theme = m_dm->QelDataMan::MManager::GetCurrentTheme();
  if (theme) items.SetThemeID(theme->GetThemeID());
}

// Takes ownership of items. The global memory inside it has a separate life: until CreateNew hands
// it to an item, each error path has to free it here.
void CKelmirDataObject::Fill(VyxClipboard::CItems* items, UINT format, const std::vector<long>& ids) {
  std::unique_ptr<VyxClipboard::CItems> owned(items);
  try {
    SetDataThemeID(*items);
  } catch (const _com_error&) {
    GlobalFree(static_cast<HGLOBAL>(static_cast<void*>(*owned)));
    return;  // a COM error ends the filling quietly
  } catch (...) {
    GlobalFree(static_cast<HGLOBAL>(static_cast<void*>(*owned)));
    throw;  // the data manager's errors reach the caller
  }
  CreateNew(format, static_cast<HGLOBAL>(static_cast<void*>(*owned)));
  // The private format is already in the list at this point, so an error while adding files still
  // leaves a drag that works inside the program.
  try {
    if (format == gKelmirArtsClipFrmt && m_dm) SetDataDropFiles(ids);
  } catch (const _com_error&) {
    LogCaughtError("data object: adding the formats");
    // What was added stays.
  }
}

void CKelmirDataObject::SetData(const CKelmirDragSourceParams& params, UINT format) {
  VyxClipboard::CItems* items = CVyxClipboard::GetClipItems(params);
  if (!items) return;
  items->SetCut(params.IsCut());
  std::vector<long> ids;
  params.GetIDs(ids);
  Fill(items, format, ids);
}

void CKelmirDataObject::SetData(const std::vector<long>& ids, UINT format, long secondId) {
  VyxClipboard::CItems* items = CVyxClipboard::GetClipItems(secondId, ids);
  if (!items) return;
  Fill(items, format, ids);
}

std::vector<CString> CKelmirDataObject::GetDocumentPaths(const std::vector<long>& articleIds) {
  return ExistingDocumentPaths(m_dm, articleIds);
}

std::vector<CString> ExistingDocumentPaths(QelDataMan::MManagerEx* dm, const std::vector<long>& articleIds) {
  std::vector<CString> paths;
  for (long id : articleIds) {
    QelDataMan::MArticleEx article(dm, id);
    if (article.GetID() == 0 || article.GetType() != QelDataMan::artDocument) continue;
    QelDataMan::CDocument doc(&article);
    // Both bits are asked for at once: the local file must exist, and the server must not hold a
    // newer state.
    const long state = doc.GetState(QelDataMan::dcsExists | QelDataMan::dcsServerChanged);
    if (!(state & QelDataMan::dcsExists) || (state & QelDataMan::dcsServerChanged)) continue;
    CString path = article.GetDocLink();
    // The limit leaves room for the terminator: 259 characters pass, 260 do not.
    if (path.IsEmpty() || static_cast<size_t>(path.GetLength()) >= size_t{MAX_PATH}) continue;
    paths.push_back(path);
  }
  return paths;
}

void CKelmirDataObject::SetDataDropFiles(const std::vector<long>& articleIds) {
  const std::vector<CString> paths = GetDocumentPaths(articleIds);
  if (paths.empty()) return;
  // These two formats hold a single path, so several documents are offered through the descriptor
  // and contents formats alone.
  if (paths.size() == 1) {
    const std::string ansi = kel::Utf16ToAnsi(paths[0].View());
    HGLOBAL name = NewBlock(size_t{MAX_PATH});
    if (name) {
      std::memcpy(GlobalLock(name), ansi.data(), ansi.size());
      GlobalUnlock(name);
      CreateNew(RegisterClipboardFormatW(u"FileName"), name);
    }
    // The longest accepted path takes 259 * 2 = 518 of the 520 bytes; the zeroed rest ends the
    // string.
    HGLOBAL wide = NewBlock(size_t{MAX_PATH} * 2);
    if (wide) {
      const std::string bytes = kel::Utf16ToLeBytes(paths[0].View());
      std::memcpy(GlobalLock(wide), bytes.data(), bytes.size());
      GlobalUnlock(wide);
      CreateNew(RegisterClipboardFormatW(u"FileNameW"), wide);
    }
  }
  // A 32-bit count followed by the records. Two documents take 4 + 2 * 592 = 1188 bytes, and the
  // second record starts at 596.
  HGLOBAL group = NewBlock(4 + kDescriptorSize * paths.size());
  if (group) {
    auto* p = static_cast<BYTE*>(GlobalLock(group));
    Put32(p, static_cast<uint32_t>(paths.size()));
    for (size_t i = 0; i < paths.size(); ++i) {
      BYTE* record = p + 4 + kDescriptorSize * i;
      Put32(record, kFdAttributes);
      Put32(record + kAttributesAt, kFileAttributeNormal);
      const std::string name = kel::Utf16ToLeBytes(paths[i].View());
      std::memcpy(record + kFileNameAt, name.data(), std::min(name.size(), (size_t{MAX_PATH} - 1) * 2));
    }
    GlobalUnlock(group);
    CreateNew(RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORW), group);
  }
  // The source gets the same list in the same order as the records above, since a receiver uses a
  // record's index as lindex when it asks for the contents.
  CreateNew(RegisterClipboardFormatW(CFSTR_FILECONTENTS)).m_source = std::make_unique<CFileContentsSource>(paths);
}

HRESULT CKelmirDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
  if (!format || !medium) return E_INVALIDARG;
  if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
  // The medium is emptied before the lookup, so a caller that releases it after an unknown format
  // has nothing to free.
  medium->tymed = TYMED_NULL;
  medium->hGlobal = nullptr;
  medium->pUnkForRelease = nullptr;
  CItem* item = Find(format->cfFormat);
  if (!item) return DV_E_FORMATETC;
  HGLOBAL block = item->m_source ? item->m_source->Produce(*format)
                                 : (item->m_hGlobal ? CopyBlock(item->m_hGlobal) : nullptr);
  medium->tymed = TYMED_HGLOBAL;
  medium->hGlobal = block;
  return S_OK;
}

HRESULT CKelmirDataObject::QueryGetData(FORMATETC* format) {
  if (!format) return S_FALSE;
  if (!(format->dwAspect & DVASPECT_CONTENT)) return DV_E_DVASPECT;
  if (format->tymed == TYMED_HGLOBAL && Find(format->cfFormat)) return S_OK;
  return DV_E_TYMED;
}

HRESULT CKelmirDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // For the other direction this result tells OLE to take the formats from the registry.
  if (direction != DATADIR_GET) return OLE_S_USEREG;
  std::vector<FORMATETC> formats;
  // Receivers tend to take the first format they know, so the order counts: Fill adds the private
  // one before the file formats.
  for (auto& item : m_items) formats.push_back(item->m_fe);
  return SHCreateStdEnumFmtEtc(static_cast<UINT>(formats.size()), formats.data(), out);
}
