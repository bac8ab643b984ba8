/*
 * Draws category icons with GDI and collects them in image lists. Each image starts as a filled
 * off-screen cell, gets its shape painted on, and is appended with the fill colour masked out. The
 * shape list draws on demand and remembers the index per shape and colour under a lock; the swatch
 * list is completed in its constructor.
 */
#include "kelmirshare/controls/trees/ShapeImageList.h"

namespace Category {

const COLORREF gShapeColors[7] = {0x007D85FF, 0x0066C6FE, 0x006CECEF, 0x006DEABA,
                                  0x00FFB879, 0x00E5BADF, 0x00C2C2C2};

}  // namespace Category

namespace {

// Pixels of exactly this colour become transparent when a cell is appended. None of the seven
// table colours equals it, so the swatches stay solid.
const COLORREF kTransparent = 0x00FF00FF;
const int kCell = 16;

// A 16 x 16 bitmap compatible with the screen in a memory DC, filled with one colour.
class CellCanvas {
 public:
  explicit CellCanvas(COLORREF fill) {
    HDC screen = GetDC(nullptr);
    m_dc = CreateCompatibleDC(screen);
    // Made from the screen DC because a new memory DC holds a monochrome bitmap, and a bitmap
    // compatible with that would lose the colours.
    m_bitmap = CreateCompatibleBitmap(screen, kCell, kCell);
    ReleaseDC(nullptr, screen);
    m_old = SelectObject(m_dc, m_bitmap);
    Fill(RECT{0, 0, kCell, kCell}, fill);
  }
  ~CellCanvas() {
    // A bitmap still selected into a DC cannot be deleted, so the old one goes back first; after
    // AppendTo this has already happened and m_old is null.
    if (m_old) SelectObject(m_dc, m_old);
    DeleteDC(m_dc);
    if (m_bitmap) DeleteObject(m_bitmap);
  }
  CellCanvas(const CellCanvas&) = delete;
  CellCanvas& operator=(const CellCanvas&) = delete;

  HDC dc() const { return m_dc; }
  void Fill(RECT r, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(m_dc, &r, brush);
    DeleteObject(brush);
  }
  // Appends the cell to the list, the transparent colour masked out.
  int AppendTo(HIMAGELIST list) {
    // ImageList_AddMasked needs a bitmap that is not selected into any DC. Drawing through dc()
    // after this no longer reaches the cell, so appending must be the last step.
    SelectObject(m_dc, m_old);
    m_old = nullptr;
    return ImageList_AddMasked(list, m_bitmap, kTransparent);
  }

 private:
  HDC m_dc = nullptr;
  HBITMAP m_bitmap = nullptr;
  HGDIOBJ m_old = nullptr;
};

}  // namespace

CVariegatedShapeIml::CVariegatedShapeIml() { Take(ImageList_Create(kCell, kCell, 0xFF, 0, 10)); }

CVariegatedShapeIml::CVariegatedShapeIml(ATL::_U_STRINGorID bitmap, unsigned long maskColor) {
  Take(KelmirGUIPrimitives::CreateImlFromBitmap(bitmap, kCell, kCell, maskColor));
}

int CVariegatedShapeIml::GetIconNum(QelDataMan::Shape shape, long color) {
  // Held from the lookup until the new index is stored, so two threads cannot both draw the same
  // pair. Add takes no lock itself and relies on this one.
  CCritSectLocker lock(m_cs);
  const CShapeCol key(shape, static_cast<unsigned long>(color));
  auto it = m_map.find(key);
  if (it != m_map.end()) return it->second;
  int index = Add(key);
  if (index != -1) m_map.emplace(key, index);
  return index;
}

bool CVariegatedShapeIml::IsSet(QelDataMan::Shape shape, long color) const {
  CCritSectLocker lock(m_cs);
  return m_map.count(CShapeCol(shape, static_cast<unsigned long>(color))) != 0;
}

int CVariegatedShapeIml::AddIcon(QelDataMan::Shape shape, long color, HICON icon) {
  CCritSectLocker lock(m_cs);
  const CShapeCol key(shape, static_cast<unsigned long>(color));
  auto it = m_map.find(key);
  if (it != m_map.end()) return it->second;
  // Index -1 appends the icon instead of replacing an image, so indexes handed out earlier stay
  // valid.
  int index = ImageList_ReplaceIcon(m_hImageList, -1, icon);
  if (index != -1) m_map.emplace(key, index);
  return index;
}

int CVariegatedShapeIml::GetIcon(const QelDataMan::MCategoryEx& category) {
  return GetIconNum(category.GetShape(), category.GetColor());
}

int CVariegatedShapeIml::Add(const CShapeCol& key) {
  const int shape = key.GetShape();
  // Refused before any GDI object is created, so this early return has nothing to release.
  if (shape < QelDataMan::shpEmpty || shape > QelDataMan::shpMinus || !m_hImageList) return -1;
  CellCanvas cell(kTransparent);
  HDC dc = cell.dc();
  HPEN pen = CreatePen(PS_SOLID, 0, RGB(0, 0, 0));
  HBRUSH brush = CreateSolidBrush(key.GetColor());
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  switch (shape) {
    case QelDataMan::shpEmpty:
      cell.Fill(RECT{0, 0, 15, 15}, GetSysColor(COLOR_WINDOW));
      break;
    case QelDataMan::shpSquare: {
      // Right and bottom edges are exclusive: the fill covers pixels 4 to 11 and the one-pixel
      // frame lies around it at 3 and 12.
      RECT inner{4, 4, 12, 12}, frame{3, 3, 13, 13};
      FillRect(dc, &inner, brush);
      FrameRect(dc, &frame, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      break;
    }
    case QelDataMan::shpCircle:
      Ellipse(dc, 3, 3, 13, 13);
      break;
    case QelDataMan::shpRhomb: {
      const POINT pts[] = {{8, 3}, {13, 8}, {8, 13}, {3, 8}, {8, 3}};
      Polygon(dc, pts, 5);
      break;
    }
    case QelDataMan::shpTriangle: {
      const POINT pts[] = {{8, 3}, {13, 13}, {3, 13}, {8, 3}};
      Polygon(dc, pts, 4);
      break;
    }
    case QelDataMan::shpPlus: {
      // Two bars, 12 by 4 pixels each, cross in the middle of the cell. FillRect does not use the
      // pen, so plus and minus have no black outline.
      RECT across{2, 6, 14, 10}, down{6, 2, 10, 14};
      FillRect(dc, &across, brush);
      FillRect(dc, &down, brush);
      break;
    }
    case QelDataMan::shpMinus: {
      RECT across{2, 6, 14, 10};
      FillRect(dc, &across, brush);
      break;
    }
  }
  // The pen and brush must leave the DC before they are deleted.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
  return cell.AppendTo(m_hImageList);
}

CShapeColorIml::CShapeColorIml() {
  Take(ImageList_Create(kCell, kCell, 0xFF, 0, 7));
  for (COLORREF color : Category::gShapeColors) {
    CellCanvas cell(color);
    cell.AppendTo(m_hImageList);
  }
}

namespace Category {

CVariegatedShapeIml& GetVariegatedShapeIml() {
  // A local static is constructed once, even when several threads make the first call together.
  static CVariegatedShapeIml list;
  return list;
}

CShapeColorIml& GetShapeColorIml() {
  static CShapeColorIml list;
  return list;
}

}  // namespace Category
