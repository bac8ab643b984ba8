// The drawing objects every window of the system shares: image-list holders, the
// process-wide image lists made from resource bitmaps, the Kelmir brush and the two
// caption fonts. Each shared object is made on its first request and kept for the
// life of the process.
#pragma once

#include <map>
#include <memory>

#include "platform/com/ComUtil.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/ImageList.h"
#include "platform/gdi/ResourceId.h"
#include "platform/text/CString.h"

// An owning holder of an image-list handle. Copies hold the same handle; the list is
// destroyed when the last holder of it lets it go (or takes another handle), so a
// copy never leaves another holder with a destroyed list.
template <int t_bManaged>
class MImageListT {
 public:
  MImageListT() = default;
  // Takes over the handle of the WTL image list.
  MImageListT(WTL::CImageList list) { Take(list.m_hImageList); }  // NOLINT(google-explicit-constructor)
  MImageListT(const MImageListT&) = default;
  virtual ~MImageListT() = default;

  MImageListT& operator=(const MImageListT&) = default;
  MImageListT& operator=(HIMAGELIST list) {
    Take(list);
    return *this;
  }
  MImageListT& operator=(WTL::CImageList list) {
    Take(list.m_hImageList);
    return *this;
  }

  HIMAGELIST GetHandle() const { return m_hImageList; }
  operator HIMAGELIST() const { return m_hImageList; }  // NOLINT(google-explicit-constructor)
  bool IsNull() const { return m_hImageList == nullptr; }
  int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
  BOOL Draw(HDC dc, int index, int x, int y, UINT style) const {
    return ImageList_Draw(m_hImageList, index, dc, x, y, style);
  }

 protected:
  void Take(HIMAGELIST list) {
    m_owner.reset();
    m_hImageList = list;
    if (list && t_bManaged)
      m_owner = std::shared_ptr<void>(list, [](void* h) { ImageList_Destroy(static_cast<HIMAGELIST>(h)); });
  }

  HIMAGELIST m_hImageList = nullptr;

 private:
  std::shared_ptr<void> m_owner;
};

namespace KelmirIcon {

// An image list that remembers which key each added icon belongs to.
template <class TKey, int t_bManaged>
class CAssociateIml : public MImageListT<t_bManaged> {
 public:
  CAssociateIml() = default;
  CAssociateIml(const CAssociateIml&) = default;
  CAssociateIml& operator=(const CAssociateIml&) = default;
  ~CAssociateIml() override = default;
  using MImageListT<t_bManaged>::operator=;

  // The image index of the key, -1 when none.
  long AssociateFind(const TKey& key) const {
    auto it = m_map.find(key);
    return it == m_map.end() ? -1 : it->second;
  }
  // Records the pair; a key already known keeps its first index.
  void AssociateAdd(const TKey& key, long index) { m_map.emplace(key, index); }
  // Appends the icon and records its key; the new index, -1 when the list refused it.
  long AddIcon(HICON icon, const TKey& key) {
    int index = ImageList_ReplaceIcon(this->m_hImageList, -1, icon);
    if (index < 0) return -1;
    AssociateAdd(key, index);
    return index;
  }

 protected:
  std::map<TKey, long> m_map;
};

}  // namespace KelmirIcon

// The theme icons: keys are icon locations "file,index"; 16 x 16 cells.
class CThemeIconsIml : public KelmirIcon::CAssociateIml<CString, 1> {
 public:
  // Larger icon files are not read (their texts come from synced themes).
  static constexpr long long kMaxIconFileBytes = 1 << 20;
  CThemeIconsIml();
  // The index of the icon of the location, extracted and added on first use; -1
  // when there is none, or when the location is no local regular file of at most
  // kMaxIconFileBytes.
  long GetIconNum(const CString& location);
  long GetIconNum(const _bstr_t& location);
};

namespace KelmirGUIPrimitives {

MImageListT<1>& GetImlListView();
MImageListT<1>& GetImlListViewBig();
MImageListT<1>& GetImlHeader();
MImageListT<1>& GetImlFaces();
MImageListT<1>& GetImlFacesSmall();
MImageListT<1>& GetImlTools();
CThemeIconsIml& GetImlThemeIcons();
// A solid brush of red 255, green 210, blue 110.
HBRUSH& GetKelmirBrush();
// The system's caption font with weight 400, and its small caption font.
HFONT& GetCaptionFont();
HFONT& GetSmCaptionFont();

// A list of cx x cy cells (32-bit colour with a mask) holding the resource bitmap cut
// into cells, the mask colour transparent; null when the bitmap is missing.
HIMAGELIST CreateImlFromBitmap(ATL::_U_STRINGorID bitmap, int cx, int cy, COLORREF mask);
// The same from a bitmap at hand (it stays the caller's).
HIMAGELIST CreateImlFromBitmap(HBITMAP bitmap, int cx, int cy, COLORREF mask);

}  // namespace KelmirGUIPrimitives
