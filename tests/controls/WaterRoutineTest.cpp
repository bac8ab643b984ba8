// The water ripple routine: flat water changes nothing, the reach of a disturbance,
// the wave equation's numbers, light on the pixels, and copies that own their water.
#include <gtest/gtest.h>

#include <vector>

#include "kelmirshare/controls/graphics/WaterRoutine.h"

namespace {

int ChangedCells(const CWaterRoutine& w, int field) {
  int n = 0;
  for (int i = 0; i < w.Width() * w.Height(); ++i) n += w.Field(field)[i] != 0;
  return n;
}

TEST(WaterRoutineTest, FlatWaterCopiesTheInnerPixelsAndStaysFlat) {
  CWaterRoutine water;
  water.Create(8, 6);
  std::vector<uint32_t> source(48), target(48, 0xDEADBEEF);
  for (size_t i = 0; i < source.size(); ++i) source[i] = 0x00102030u + static_cast<uint32_t>(i);
  water.Render(source.data(), target.data());
  EXPECT_EQ(water.Page(), 1);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int i = y * 8 + x;
      const bool border = x == 0 || y == 0 || x == 7 || y == 5;
      EXPECT_EQ(target[i], border ? 0xDEADBEEFu : source[i]) << x << "," << y;
    }
  }
  EXPECT_EQ(ChangedCells(water, 1) + ChangedCells(water, 2), 0);
}

TEST(WaterRoutineTest, ADisturbanceCoversItsRadiusInsideTheInnerCells) {
  struct Case {
    int x, y, radius, field, cells;
  } cases[] = {
      {10, 10, 1, 1, 1},   // only dx = dy = 0
      {10, 10, 3, 1, 25},  // dx, dy in -2..2: -3 fails d2 < 9, +3 lies past the bound
      {10, 10, 3, 2, 25},  // page 1 disturbs field 2
      {0, 10, 3, 1, 10},   // x = 0: starts at dx = 1, never column 0
  };
  for (const Case& c : cases) {
    CWaterRoutine water;
    water.Create(20, 20);
    water.HeightBlob(c.x, c.y, c.radius, 7, c.field - 1);
    EXPECT_EQ(ChangedCells(water, c.field), c.cells) << c.x << " r" << c.radius;
    EXPECT_EQ(ChangedCells(water, 3 - c.field), 0);
    for (int y = 0; y < 20; ++y) EXPECT_EQ(water.Field(c.field)[y * 20], 0);
  }
  // A click near the edge and a box never write outside the picture's inner area.
  CWaterRoutine water;
  water.Create(12, 9);
  water.HeightBox(11, 8, 50, 250, 0);
  water.HeightBlob(-1, -1, 50, 250, 0);  // a random place where none fits: no crash
  for (int x = 0; x < 12; ++x) EXPECT_EQ(water.Field(1)[8 * 12 + x], 0);
  for (int y = 0; y < 9; ++y) EXPECT_EQ(water.Field(1)[y * 12 + 11], 0);
}

TEST(WaterRoutineTest, TheWaveStepDampsByTheDensity) {
  CWaterRoutine water;
  water.Create(9, 9);
  water.Field(1)[4 * 9 + 4] = 64;
  water.CalcWater(0, 5);
  EXPECT_EQ(water.Field(1)[4 * 9 + 4], -62);
  water.CalcWater(1, 5);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (dx || dy) { EXPECT_EQ(water.Field(2)[(4 + dy) * 9 + 4 + dx], -15) << dx << "," << dy; }
  // On flat water of height k both kernels give 2k before the subtraction.
  for (bool big : {false, true}) {
    CWaterRoutine flat;
    flat.Create(9, 9);
    for (int i = 0; i < 81; ++i) flat.Field(2)[i] = 10;
    if (big)
      flat.CalcWaterBigFilter(0, 31);
    else
      flat.CalcWater(0, 31);
    EXPECT_EQ(flat.Field(1)[4 * 9 + 4], 20) << big;
  }
}

TEST(WaterRoutineTest, LightShiftsEachChannelWithinItsRange) {
  struct Case {
    uint32_t color;
    int shift;
    uint32_t expected;
  } cases[] = {
      {0x00FFFFFF, 300, 0x00000000},
      {0xFFFAFAFA, -10, 0x00FFFFFF},
      {0x00804020, 16, 0x00703010},
      {0x12000000, 0, 0x00000000},
  };
  for (const Case& c : cases) EXPECT_EQ(CWaterRoutine::GetShiftedColor(c.color, c.shift), c.expected) << c.shift;
}

TEST(WaterRoutineTest, ACopyHasItsOwnWater) {
  CWaterRoutine water;
  water.Create(10, 10);
  water.m_density = 3;
  water.HeightBlob(5, 5, 2, 9, 0);
  CWaterRoutine copy(water);
  EXPECT_EQ(copy.Width(), 10);
  EXPECT_EQ(copy.m_density, 3);
  EXPECT_EQ(ChangedCells(copy, 1), 0);
  copy.HeightBlob(5, 5, 2, 9, 0);
  copy = water;
  EXPECT_EQ(ChangedCells(copy, 1), 0);
  EXPECT_GT(ChangedCells(water, 1), 0);
}

}  // namespace
