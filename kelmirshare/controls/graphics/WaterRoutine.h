// The water ripple effect of the about box's picture: two integer height fields carry
// the waves, and each frame moves the pixels of a source picture into a destination
// picture by the slope of the water, optionally lit. Knows nothing of windows: the
// caller owns two 32-bit pixel buffers of the fields' size, disturbs the water where
// the user points and calls Render on a timer.
#pragma once

#include <cstdint>
#include <vector>

class CWaterRoutine {
 public:
  CWaterRoutine() = default;
  // A copy takes the sizes and settings, not the water: its fields are flat.
  CWaterRoutine(const CWaterRoutine& other);
  CWaterRoutine& operator=(const CWaterRoutine& other);
  virtual ~CWaterRoutine() = default;

  // (Re)allocates both fields, zeroed; page 0.
  void Create(int width, int height);
  void FlattenWater();

  void CalcWater(int page, int density);
  void CalcWaterBigFilter(int page, int density);
  void SmoothWater(int page);

  // Disturbances; a negative x or y (not for WarpBlob) picks a random position.
  void HeightBlob(int x, int y, int radius, int height, int page);
  void HeightBox(int x, int y, int radius, int height, int page);
  void WarpBlob(int x, int y, int radius, int height, int page);
  void SineBlob(int x, int y, int radius, int height, int page);

  void DrawWaterNoLight(int page, const uint32_t* source, uint32_t* target) const;
  void DrawWaterWithLight(int page, int lightModifier, const uint32_t* source, uint32_t* target) const;
  // Each of the three low bytes minus shift, within 0..255; the top byte 0.
  static uint32_t GetShiftedColor(uint32_t color, int shift);

  // One frame: draw, advance the water, flip the page.
  void Render(const uint32_t* source, uint32_t* target);

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int Page() const { return m_page; }
  int* Field(int n) { return n == 1 ? m_field1.data() : m_field2.data(); }
  const int* Field(int n) const { return n == 1 ? m_field1.data() : m_field2.data(); }

  int m_lightModifier = 1;
  bool m_light = true;
  int m_density = 5;

 private:
  std::vector<int>& Disturbed(int page) { return page == 0 ? m_field1 : m_field2; }
  // A random position for a negative coordinate, inside the field where one fits.
  static int RandomPosition(int coordinate, int size, int radius);
  template <typename F>
  void ForCovered(int x, int y, int radius, int page, F&& f);
  void Draw(bool light, const uint32_t* source, uint32_t* target) const;

  int m_width = 0;
  int m_height = 0;
  int m_page = 0;
  std::vector<int> m_field1;
  std::vector<int> m_field2;
};
