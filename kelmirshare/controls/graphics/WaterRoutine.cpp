/*
 * Simulates ripples on a grid of integer heights and displaces a picture's pixels by the slopes.
 * Two fields take turns: a step reads the neighbours from one and overwrites the other, which
 * still holds older heights, and the page number says which is which. Render() draws, steps and
 * flips the page; the blob and box calls disturb the field that the step of the given page will
 * overwrite. Steps and disturbances leave the outermost cells alone, so neighbours can be read
 * without bounds checks.
 */
#include "kelmirshare/controls/graphics/WaterRoutine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

CWaterRoutine::CWaterRoutine(const CWaterRoutine& other)
    : m_lightModifier(other.m_lightModifier),
      m_light(other.m_light),
      m_density(other.m_density),
      m_page(other.m_page) {
  Create(other.m_width, other.m_height);
  // Create() has set the page back to 0, so it is copied again afterwards.
  m_page = other.m_page;
}

CWaterRoutine& CWaterRoutine::operator=(const CWaterRoutine& other) {
  if (this != &other) {
    m_lightModifier = other.m_lightModifier;
    m_light = other.m_light;
    m_density = other.m_density;
    Create(other.m_width, other.m_height);
    m_page = other.m_page;
  }
  return *this;
}

void CWaterRoutine::Create(int width, int height) {
  m_width = std::max(width, 0);
  m_height = std::max(height, 0);
  const size_t cells = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
  m_field1.assign(cells, 0);
  m_field2.assign(cells, 0);
  m_page = 0;
}

void CWaterRoutine::FlattenWater() {
  std::fill(m_field1.begin(), m_field1.end(), 0);
  std::fill(m_field2.begin(), m_field2.end(), 0);
}

namespace {

// The sum of the eight cells around cell i of a field with rows of w cells.
int NeighbourSum(const std::vector<int>& r, int i, int w) {
  return r[i - w - 1] + r[i - w] + r[i - w + 1] + r[i - 1] + r[i + 1] + r[i + w - 1] + r[i + w] + r[i + w + 1];
}

}  // namespace

// One wave step: twice the mean of the eight neighbours, less the cell's older height, then damped
// by 1 / 2^density. Neighbours summing to 400, an old height of 0 and density 5 give 100 - (100 >>
// 5) = 97. Neighbours come only from r, so the order of the cells does not matter.
void CWaterRoutine::CalcWater(int page, int density) {
  const std::vector<int>& r = page == 0 ? m_field2 : m_field1;
  std::vector<int>& w = page == 0 ? m_field1 : m_field2;
  const int W = m_width;
  for (int y = 1; y < m_height - 1; ++y) {
    for (int x = 1; x < W - 1; ++x) {
      const int i = y * W + x;
      const int v = (NeighbourSum(r, i, W) >> 2) - w[i];
      w[i] = v - (v >> density);
    }
  }
}

// The same step over a 5 x 5 area without its corners, nearer cells weighing more. On an even
// height of 80 the sums are 160 + 640 + 160 + 320 = 1280, and >> 3 gives 160, twice the height as
// in CalcWater(). It leaves a border of two cells.
void CWaterRoutine::CalcWaterBigFilter(int page, int density) {
  const std::vector<int>& r = page == 0 ? m_field2 : m_field1;
  std::vector<int>& w = page == 0 ? m_field1 : m_field2;
  const int W = m_width;
  for (int y = 2; y < m_height - 2; ++y) {
    for (int x = 2; x < W - 2; ++x) {
      const int i = y * W + x;
      const int a = (r[i + W - 2] + r[i + W + 2] + r[i - W - 2] + r[i - W + 2] + r[i + 2 * W - 1] + r[i + 2 * W + 1] +
                     r[i - 2 * W - 1] + r[i - 2 * W + 1]) >> 2;
      const int b = 2 * (r[i - 1] + r[i + 1] + r[i - W] + r[i + W]);
      const int c = (r[i - 2] + r[i + 2] + r[i - 2 * W] + r[i + 2 * W]) >> 1;
      const int d = r[i + W - 1] + r[i + W + 1] + r[i - W - 1] + r[i - W + 1];
      const int v = ((a + b + c + d) >> 3) - w[i];
      w[i] = v - (v >> density);
    }
  }
}

void CWaterRoutine::SmoothWater(int page) {
  const std::vector<int>& r = page == 0 ? m_field2 : m_field1;
  std::vector<int>& w = page == 0 ? m_field1 : m_field2;
  const int W = m_width;
  for (int y = 1; y < m_height - 1; ++y) {
    for (int x = 1; x < W - 1; ++x) {
      const int i = y * W + x;
      w[i] = (w[i] + (NeighbourSum(r, i, W) >> 3)) >> 1;
    }
  }
}

int CWaterRoutine::RandomPosition(int coordinate, int size, int radius) {
  if (coordinate >= 0) return coordinate;
  // The range radius + 1 .. size - radius - 1; a field too small for it gets its middle.
  const int span = size - 2 * radius - 1;
  if (span <= 0) return size / 2;
  // Size 100 and radius 10 give a span of 79 and positions 11..89, where the whole shape clears
  // the border.
  return std::rand() % span + radius + 1;
}

template <typename F>
void CWaterRoutine::ForCovered(int x, int y, int radius, int page, F&& f) {
  std::vector<int>& field = Disturbed(page);
  // Offsets from the centre, the right end exclusive, cut so that x + dx stays within 1..m_width -
  // 2. A centre at column 3 with radius 5 starts at dx = -2.
  const int left = std::max(-radius, 1 - x), right = std::min(radius, m_width - x - 1);
  const int top = std::max(-radius, 1 - y), bottom = std::min(radius, m_height - y - 1);
  for (int dy = top; dy < bottom; ++dy)
    for (int dx = left; dx < right; ++dx) f(field[(y + dy) * m_width + (x + dx)], dx * dx + dy * dy);
}

void CWaterRoutine::HeightBlob(int x, int y, int radius, int height, int page) {
  x = RandomPosition(x, m_width, radius);
  y = RandomPosition(y, m_height, radius);
  const int r2 = radius * radius;
  ForCovered(x, y, radius, page, [&](int& cell, int d2) {
    if (d2 < r2) cell += height;
  });
}

void CWaterRoutine::HeightBox(int x, int y, int radius, int height, int page) {
  x = RandomPosition(x, m_width, radius);
  y = RandomPosition(y, m_height, radius);
  ForCovered(x, y, radius, page, [&](int& cell, int) { cell = height; });
}

void CWaterRoutine::WarpBlob(int x, int y, int radius, int height, int page) {
  const int r2 = radius * radius;
  ForCovered(x, y, radius, page, [&](int& cell, int d2) {
    // A cone: radius 10 and height 640 add 100 at the centre and 50 at distance 5.
    if (d2 < r2) cell += static_cast<int>((height / 64) * (radius - std::sqrt(static_cast<double>(d2))));
  });
}

void CWaterRoutine::SineBlob(int x, int y, int radius, int height, int page) {
  x = RandomPosition(x, m_width, radius);
  y = RandomPosition(y, m_height, radius);
  if (radius <= 0) return;
  const double q = 1024.0 / radius;
  const float length = static_cast<float>(q * q);
  const int r2 = radius * radius;
  ForCovered(x, y, radius, page, [&](int& cell, int d2) {
    if (d2 >= r2) return;
    const double angle = std::trunc(std::sqrt(d2 * static_cast<double>(length)));
    cell += static_cast<int>(std::trunc((std::cos(angle) + 65535.0) * height)) >> 19;
  });
}

uint32_t CWaterRoutine::GetShiftedColor(uint32_t color, int shift) {
  uint32_t result = 0;
  for (int byte = 0; byte < 3; ++byte) {
    // Signed, so a channel smaller than the shift goes below zero and is clamped instead of
    // wrapping round.
    const int channel = static_cast<int>((color >> (8 * byte)) & 0xFF) - shift;
    result |= static_cast<uint32_t>(std::clamp(channel, 0, 255)) << (8 * byte);
  }
  return result;
}

void CWaterRoutine::Draw(bool light, const uint32_t* source, uint32_t* target) const {
  const int W = m_width;
  const long cells = static_cast<long>(W) * m_height;
  const std::vector<int>& h = m_field1;
  for (int y = 1; y < m_height - 1; ++y) {
    for (int x = 1; x < W - 1; ++x) {
      const int i = y * W + x;
      const int dx = h[i] - h[i + 1];
      const int dy = h[i] - h[i + W];
      // Eight units of slope move the source by one pixel: W = 100, i = 505, dx = 16 and dy = -8
      // give 505 - 100 + 2 = 407.
      const long s = i + static_cast<long>(W) * (dy >> 3) + (dx >> 3);
      // A source position out of range leaves the target pixel as it was; the edge pixels are not
      // written either.
      if (s < 1 || s > cells - 1) continue;
      target[i] = light ? GetShiftedColor(source[s], dx) : source[s];
    }
  }
}

void CWaterRoutine::DrawWaterNoLight(int, const uint32_t* source, uint32_t* target) const {
  Draw(false, source, target);
}

void CWaterRoutine::DrawWaterWithLight(int, int, const uint32_t* source, uint32_t* target) const {
  Draw(true, source, target);
}

void CWaterRoutine::Render(const uint32_t* source, uint32_t* target) {
  if (m_light)
    DrawWaterWithLight(m_page, m_lightModifier, source, target);
  else
    DrawWaterNoLight(m_page, source, target);
  CalcWater(m_page, m_density);
  // The field just written becomes the one the next step reads its neighbours from.
  m_page ^= 1;
}
