// The icons of categories: a small coloured shape per (shape, colour) pair, drawn the
// first time it is asked for and kept in one process-wide 16 x 16 image list, and a
// second list with one plain swatch per colour of the category colour table.
#pragma once

#include <map>

#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/foundation/Sync.h"

namespace Category {

// The category colours (COLORREF 0x00BBGGRR); a category's colour is one of them, or 0.
extern const COLORREF gShapeColors[7];

}  // namespace Category

class CVariegatedShapeIml : public MImageListT<1> {
 public:
  // The key of one icon.
  class CShapeCol {
   public:
    CShapeCol(QelDataMan::Shape shape, unsigned long color) : m_shape(shape), m_color(color) {}
    QelDataMan::Shape GetShape() const { return m_shape; }
    unsigned long GetColor() const { return m_color; }
    bool operator<(const CShapeCol& other) const {
      return m_shape != other.m_shape ? m_shape < other.m_shape : m_color < other.m_color;
    }

   private:
    QelDataMan::Shape m_shape;
    unsigned long m_color;
  };

  // An empty list of 16 x 16 cells.
  CVariegatedShapeIml();
  // Starts from a resource bitmap cut into 16 x 16 cells (images without keys).
  CVariegatedShapeIml(ATL::_U_STRINGorID bitmap, unsigned long maskColor);
  ~CVariegatedShapeIml() override = default;
  CVariegatedShapeIml(const CVariegatedShapeIml&) = delete;
  CVariegatedShapeIml& operator=(const CVariegatedShapeIml&) = delete;

  // The image of the pair, drawn on first use; -1 for a shape that cannot be drawn
  // and was never registered (nothing is remembered then).
  int GetIconNum(QelDataMan::Shape shape, long color);
  bool IsSet(QelDataMan::Shape shape, long color) const;
  // Registers an outside icon (a copy) under the pair unless the pair has an image
  // already; the pair's index, or -1 when the list refused the icon.
  int AddIcon(QelDataMan::Shape shape, long color, HICON icon);
  int GetIcon(const QelDataMan::MCategoryEx& category);

 protected:
  // Draws the pair's icon and appends it; its index, -1 for an unknown shape.
  int Add(const CShapeCol& key);

 private:
  std::map<CShapeCol, int> m_map;
  mutable CCriticalSection m_cs;
};

// Seven 16 x 16 swatches: image i is a square of Category::gShapeColors[i].
class CShapeColorIml : public MImageListT<1> {
 public:
  CShapeColorIml();
  ~CShapeColorIml() override = default;
};

namespace Category {

// The process-wide lists, made on the first call.
CVariegatedShapeIml& GetVariegatedShapeIml();
CShapeColorIml& GetShapeColorIml();

}  // namespace Category
