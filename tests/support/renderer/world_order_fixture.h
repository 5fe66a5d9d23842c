// A world of surfaces for the ordering's tests and benchmark: fake
// materials with a sorted index, a sort byte and a lightmap-bits flag of
// their own, surfaces told apart by their first index (which moves with
// them) and bounds told apart by their centre, the cells' index list and
// optional optimised light lists, brush-model ranges.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "renderer/back/model/r_world_order.h"

struct WorldOrderFixture {
  struct FakeMaterial {
    uint32_t sortedIndex;
    uint8_t sortByte;
    bool lit;  // key bits 25-29 set
  };
  static std::vector<FakeMaterial>& materials() {
    static std::vector<FakeMaterial> m;
    return m;
  }
  static const FakeMaterial& of(const Material* m) { return *reinterpret_cast<const FakeMaterial*>(m); }
  static uint64_t word0(const Material* m) {
    if (!m) return 0;
    return uint64_t(of(m).sortedIndex) << 30 | (of(m).lit ? uint64_t(0x3) << 25 : 0) | uint64_t(0x5A5) |
           uint64_t(0x3FFFF) << 46;  // the light bits are replaced by the surface's
  }
  static uint64_t word1(const Material* m) { return m ? uint64_t(of(m).sortedIndex) << 6 | 0x11 : 0; }
  static uint8_t sortByte(uint32_t sortedIndex) {
    for (const FakeMaterial& f : materials())
      if (f.sortedIndex == sortedIndex) return f.sortByte;
    return 0;
  }
  static void install(std::vector<FakeMaterial> list) {
    materials() = std::move(list);
    static constexpr GfxWorldMaterialKeys KEYS{word0, word1, sortByte};
    R_SetWorldMaterialKeys(&KEYS);
  }
  static void uninstall() { R_SetWorldMaterialKeys(nullptr); }
  static const Material* material(size_t k) { return reinterpret_cast<const Material*>(&materials()[k]); }

  std::vector<GfxSurface> surfaces;
  std::vector<GfxSurfaceBounds> bounds;
  std::vector<uint32_t> cellIndices;
  std::vector<GfxBrushModelSurfaces> brushModels;
  std::vector<std::vector<uint32_t>> optimized;  // per light
  std::vector<GfxLightSurfaceList> optimizedLists;
  std::vector<uint64_t> keys;
  std::vector<uint32_t> mask;
  std::vector<uint32_t> extraMasks;
  uint32_t extraMaskCount = 0;
  std::vector<uint32_t> states;
  std::vector<std::vector<uint32_t>> lightEntries;
  std::vector<GfxLightSurfaceList> lightLists;

  // Surface k with material m, light index `light` and flag byte `flags`.
  void add(size_t m, uint16_t light, uint8_t flags = 0) {
    GfxSurface s{};
    s.material = material(m);
    s.lighting[2] = uint8_t(light & 0xFF);
    s.lighting[3] = uint8_t(light >> 8);
    s.flags = flags;
    s.firstIndex = uint32_t(surfaces.size());
    surfaces.push_back(s);
    GfxSurfaceBounds b{};
    b.centre[0] = float(bounds.size());
    bounds.push_back(b);
  }
  GfxWorldSurfaceTables tables() {
    const uint32_t n = uint32_t(surfaces.size());
    keys.assign(size_t(n) * 2, 0);
    mask.assign(n / 32 + 1, 0xFFFFFFFFu);
    const uint32_t extraWords = n / 32 + 1;
    extraMasks.assign(size_t(extraMaskCount) * extraWords, 0xFFFFFFFFu);
    states.assign(size_t(n) * 2, 7);
    optimizedLists.clear();
    for (auto& l : optimized)
      optimizedLists.push_back(GfxLightSurfaceList{uint16_t(l.size()), uint16_t(l.size()), l.data()});
    lightLists.clear();
    for (auto& l : lightEntries) lightLists.push_back(GfxLightSurfaceList{7, uint16_t(l.size()), l.data()});
    GfxWorldSurfaceTables t{};
    t.surfaces = surfaces.data();
    t.surfaceBounds = bounds.data();
    t.surfaceCount = n;
    t.brushModels = brushModels.empty() ? nullptr : brushModels.data();
    t.brushModelCount = uint32_t(brushModels.size());
    t.cellSurfaceIndices = cellIndices.data();
    t.cellSurfaceIndexCount = uint32_t(cellIndices.size());
    t.staticLightCount = uint32_t(std::max(optimized.size(), lightEntries.size()));
    t.optimizedLightSurfaceLists = optimized.empty() ? nullptr : optimizedLists.data();
    t.lightSurfaceLists = lightEntries.empty() ? nullptr : lightLists.data();
    t.surfaceKeys = reinterpret_cast<uint64_t(*)[2]>(keys.data());
    t.surfaceMask = mask.data();
    t.extraMaskCount = extraMaskCount;
    t.extraMaskWords = extraWords;
    t.extraSurfaceMasks = extraMaskCount ? extraMasks.data() : nullptr;
    t.surfaceStates = reinterpret_cast<uint32_t(*)[2]>(states.data());
    return t;
  }
  // The surfaces' identities in table order.
  std::vector<uint32_t> order() const {
    std::vector<uint32_t> out;
    for (const GfxSurface& s : surfaces) out.push_back(s.firstIndex);
    return out;
  }
  // A random world: n surfaces over `materialCount` materials and a few
  // light indices, `indices` cell entries, brush models after the world's
  // own range, optimised lists for a few lights.
  static WorldOrderFixture random(std::mt19937& rng, uint32_t n, uint32_t indices, uint32_t materialCount) {
    WorldOrderFixture w;
    std::uniform_int_distribution<uint32_t> mat(0, materialCount - 1), light(0, 3);
    for (uint32_t k = 0; k < n; ++k) w.add(mat(rng), uint16_t(light(rng)), uint8_t(rng() & 0xFF));
    const uint32_t own = n ? std::uniform_int_distribution<uint32_t>(0, n)(rng) : 0;
    w.brushModels.push_back(GfxBrushModelSurfaces{0, uint16_t(std::min<uint32_t>(own, 0xFFFF))});
    for (uint32_t at = own; at < n;) {
      const uint32_t len = std::min(n - at, std::uniform_int_distribution<uint32_t>(0, 6)(rng));
      w.brushModels.push_back(GfxBrushModelSurfaces{at, uint16_t(len)});
      at += len ? len : 1;
    }
    std::uniform_int_distribution<uint32_t> any(0, n ? n + 3 : 3);  // some past the table
    for (uint32_t k = 0; k < indices; ++k) w.cellIndices.push_back(any(rng));
    for (int l = 0; l < 3; ++l) {
      w.optimized.emplace_back();
      for (uint32_t k = 0; k < indices / 20; ++k) w.optimized.back().push_back(any(rng));
    }
    return w;
  }
};
