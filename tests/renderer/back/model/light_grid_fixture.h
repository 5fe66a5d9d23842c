// A small hand-made light grid: the 4 x 4 x 3 grid points around the
// world's origin (cells 4096 .. 4098 in x and y, 2048 .. 2049 in z), each
// with an entry of its own whose coefficients follow from its number, two
// primary lights (an omni of linear falloff and a second omni), and the
// light sets {1}, {2}, {1, 2}. The grid is installed while the fixture
// lives.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "renderer/back/draw/r_surface_lights.h"
#include "renderer/back/model/r_light_grid.h"
#include "test_light_grid.h"

struct LightGridFixture {
  static constexpr uint32_t X0 = 4096, Y0 = 4096, Z0 = 2048;
  static constexpr uint32_t NX = 4, NY = 4, NZ = 3;

  GfxLightGrid grid{};
  std::vector<GfxLightGridEntry> entries;
  std::vector<GfxLightGridPoint> points;  // written into the grid's tree
  TestLightGridTree tree;
  std::vector<GfxPrimaryLightSet> sets;
  std::vector<GfxPrimaryLight> lights;

  static float coeff(uint32_t entry, int k, int j) {
    return 0.1f + 0.01f * static_cast<float>((entry * 7 + k * 3 + j * 5) % 97) / (k == 0 ? 1.0f : 4.0f);
  }
  static uint32_t entryAt(uint32_t x, uint32_t y, uint32_t z) {
    return 1 + (x - X0) * NY * NZ + (y - Y0) * NZ + (z - Z0);
  }
  // Grid point coordinates to world position.
  static float worldX(uint32_t x) { return static_cast<float>(int32_t(x) * 32 - 131072); }
  static float worldZ(uint32_t z) { return static_cast<float>(int32_t(z) * 64 - 131072); }

  explicit LightGridFixture(uint16_t lightSet = 1, uint32_t reserved = 0) {
    entries.resize(1 + NX * NY * NZ);
    for (uint32_t e = 0; e < entries.size(); ++e)
      for (int k = 0; k < R_LIGHT_GRID_COEFFS; ++k)
        for (int j = 0; j < 3; ++j) entries[e].coeffs[k][j] = coeff(e, k, j);
    for (uint32_t x = X0; x < X0 + NX; ++x)
      for (uint32_t y = Y0; y < Y0 + NY; ++y)
        for (uint32_t z = Z0; z < Z0 + NZ; ++z)
          points.push_back(GfxLightGridPoint{uint16_t(x), uint16_t(y), uint16_t(z), lightSet, entryAt(x, y, z), 3, {}});
    sets = {GfxPrimaryLightSet{{0, 0, 0, 0}, 0, 0}, GfxPrimaryLightSet{{1, 0, 0, 0}, 1, 0},
            GfxPrimaryLightSet{{2, 0, 0, 0}, 1, 0}, GfxPrimaryLightSet{{1, 2, 0, 0}, 2, 0}};
    lights.resize(3);
    lights[1].type = R_LIGHT_OMNI;
    lights[1].origin[0] = 40.0f;
    lights[1].origin[1] = 40.0f;
    lights[1].origin[2] = 60.0f;
    lights[1].radius = 200.0f;
    lights[1].color[0] = 1000.0f;
    lights[1].color[1] = 500.0f;
    lights[1].color[2] = 250.0f;
    lights[2] = lights[1];
    lights[2].origin[0] = 10.0f;
    lights[2].radius = 120.0f;
    grid.defaultColor[0] = 0.5f;
    grid.defaultColor[1] = 0.25f;
    grid.defaultColor[2] = 0.125f;
    grid.defaultSet = 1;
    grid.defaultEntry = 0;
    grid.entryCount = static_cast<uint32_t>(entries.size());
    grid.entries = entries.data();
    encodePoints();
    grid.belowRangeLit = 1;
    grid.sets = sets.data();
    grid.setCount = static_cast<uint32_t>(sets.size());
    grid.reservedLightCount = reserved;
    grid.lights = lights.data();
    grid.lightCount = static_cast<uint32_t>(lights.size());
    R_SetLightGrid(&grid);
  }
  ~LightGridFixture() { R_SetLightGrid(nullptr); }
  LightGridFixture(const LightGridFixture&) = delete;
  LightGridFixture& operator=(const LightGridFixture&) = delete;

  // The grid's one tree holds the points.
  void encodePoints() {
    std::vector<TestLightGridCell> cells;
    for (const GfxLightGridPoint& p : points)
      cells.push_back(TestLightGridCell{p.x, p.y, p.z, p.entry, p.lightSet, p.flags});
    TestLightGrid_Encode(cells, 1, &tree);
    grid.trees = &tree.tree;
    grid.treeCount = 1;
  }
  // Re-points the grid at the vectors after a test changed them.
  void refresh() {
    grid.entries = entries.data();
    grid.entryCount = static_cast<uint32_t>(entries.size());
    encodePoints();
    grid.sets = sets.data();
    grid.setCount = static_cast<uint32_t>(sets.size());
    grid.lights = lights.data();
    grid.lightCount = static_cast<uint32_t>(lights.size());
    R_SetLightGrid(&grid);
  }
};

// The reference: the trilinear weights of a point's cell, corners of
// weight below 0.001 dropped (the sampler drops them), normalised.
struct ReferenceBlend {
  uint32_t entries[8];
  float weights[8];
  int32_t count;
};
inline ReferenceBlend ReferenceCorners(const float* p) {
  ReferenceBlend r{};
  const int32_t cx = (int32_t(std::floor(p[0])) + 131072) >> 5;
  const int32_t cy = (int32_t(std::floor(p[1])) + 131072) >> 5;
  const int32_t cz = (int32_t(std::floor(p[2])) + 131072) >> 6;
  const double fx = (double(p[0]) + 131072.0) / 32.0 - cx;
  const double fy = (double(p[1]) + 131072.0) / 32.0 - cy;
  const double fz = (double(p[2]) + 131072.0) / 64.0 - cz;
  double sum = 0;
  double w[8];
  for (int k = 0; k < 8; ++k) {
    w[k] = ((k & 4) ? fx : 1 - fx) * ((k & 2) ? fy : 1 - fy) * ((k & 1) ? fz : 1 - fz);
    if (w[k] < 0.001) w[k] = 0;
    sum += w[k];
  }
  for (int k = 0; k < 8; ++k) {
    if (w[k] == 0) continue;
    r.entries[r.count] =
        LightGridFixture::entryAt(uint32_t(cx + ((k >> 2) & 1)), uint32_t(cy + ((k >> 1) & 1)), uint32_t(cz + (k & 1)));
    r.weights[r.count++] = float(w[k] / sum);
  }
  return r;
}
