// Merged drawing of a list of all twelve kinds holding 20,000 batches in
// all, on a draw context without a device (target: under 4 ms), and the
// split of a 20,000-batch lightmap list among 8 worker records, one count
// of the whole and seven counts of the pieces (target: under 0.5 ms).
// Run a Release build: ./q7_renderer_merge_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "renderer/back/draw/r_batch_services.h"
#include "renderer/back/draw/r_draw_routines.h"
#include "renderer/back/draw/r_merge.h"
#include "renderer/back/draw/r_pass_records.h"

namespace {

constexpr uint32_t BATCHES = 20000;

// Puts the material number at bit 34, the place the packed mesh, glass and mark records share.
uint64_t packed(uint32_t m) { return uint64_t(m) << 34; }

// One batch per element; materials ascend within each kind.
struct BenchList {
  std::mt19937 rng{20000};
  std::vector<GfxWorldRunEntry> runs[2];
  std::vector<uint16_t> depth[2];
  std::vector<uint64_t> worldSort;
  std::vector<uint8_t> records[4];
  std::vector<DrawSurf> surfs;
  std::vector<GfxCodeMeshRecord> meshes;
  std::vector<GfxMarkRecord> marks;
  std::vector<GfxGlassRecord> glass;
  std::vector<uint64_t> clouds, sparks;
  std::array<uint8_t, R_SORT_BYTE_TABLE_SIZE> sortBytes{};
  GfxMergeFrame frame{};
  GfxMergeEnv env{};
  GfxMergeList list{};

  // Returns n strictly ascending material numbers. Sorted draws of 5, 5, 6 become 5, 6, 7, each
  // raised to at least one above its predecessor. This can push the last values slightly past
  // 7999; the 0x1FFF masks below leave room up to 8191.
  std::vector<uint32_t> materials(uint32_t n) {
    std::vector<uint32_t> m(n);
    for (uint32_t& x : m) x = rng() % 8000;
    std::sort(m.begin(), m.end());
    // Neighbours differ: one element, one batch.
    for (uint32_t i = 1; i < n; ++i) m[i] = std::max(m[i], m[i - 1] + 1);
    return m;
  }

  // The list and env hold pointers into this object's own vectors and members, so it must stay
  // where it was built: a copy would still point at the first object. Each pointer is taken after
  // its vector's last push, since growth moves the storage.
  explicit BenchList(uint32_t perKind, bool lightmapOnly) {
    // Each 64 neighbouring entries share a byte: entries 0 to 63 hold 0, and entry 8191 holds 127.
    for (uint32_t i = 0; i < R_SORT_BYTE_TABLE_SIZE; ++i) sortBytes[i] = uint8_t(i >> 6);
    const uint32_t surfaces = perKind + 1;
    // Two words per surface, both rising with its number, so worldSortCount below is half the
    // vector's length.
    for (uint32_t s = 0; s < surfaces; ++s) {
      worldSort.push_back(uint64_t(s) << 30);
      worldSort.push_back(uint64_t(s) << 6);
    }
    for (int w = 0; w < (lightmapOnly ? 1 : 2); ++w) {
      for (uint32_t s = 0; s < perKind; ++s) {
        runs[w].push_back({0, 1, 0, s});
        depth[w].push_back(uint16_t(s));
      }
      // A closing entry follows the runs and is counted with them, giving perKind + 1 entries; the
      // depth array gets one too, to stay parallel.
      runs[w].push_back({0, 1, 0, 0});
      depth[w].push_back(0);
      list.begin[w] = runs[w].data();
      list.count[w] = uint32_t(runs[w].size());
      list.worldDepth[w] = depth[w].data();
    }
    for (int r = 0; r < 4; ++r) {
      if (lightmapOnly && r >= 2) break;
      for (uint32_t m : materials(perKind)) {
        // The material occupies 13 bits from bit 26 of the record's first word, and
        // R_SurfaceRecordBytes derives the record's length from that same word. The bytes after it
        // stay zero from the resize.
        const uint64_t w = uint64_t(m & 0x1FFF) << 26;
        const size_t at = records[r].size();
        records[r].resize(at + R_SurfaceRecordBytes(w));
        std::memcpy(records[r].data() + at, &w, sizeof(w));
      }
      list.begin[R_KIND_RECORDS_2 + r] = records[r].data();
      // These four kinds are counted in bytes, because their records vary in length; the other
      // kinds count elements.
      list.count[R_KIND_RECORDS_2 + r] = uint32_t(records[r].size());
    }
    for (uint32_t m : materials(perKind)) meshes.push_back({packed(m), 2, 0, m * 6, 0, 0, 0});
    for (uint32_t m : materials(perKind)) glass.push_back({packed(m), 0, 2, m * 6, 0, 0});
    list.begin[R_KIND_PACKED_32] = meshes.data();
    list.count[R_KIND_PACKED_32] = uint32_t(meshes.size());
    list.begin[R_KIND_PACKED_32B] = glass.data();
    list.count[R_KIND_PACKED_32B] = uint32_t(glass.size());
    if (!lightmapOnly) {
      for (uint32_t m : materials(perKind)) surfs.push_back({uint64_t(m & 0x1FFF) << 30, 9ull << 1 | uint64_t(m) << 6});
      for (uint32_t m : materials(perKind)) marks.push_back({packed(m), m * 6, 2, 1, 0, 0, 0});
      for (uint32_t m : materials(perKind)) clouds.push_back(m);
      for (uint32_t m : materials(perKind)) sparks.push_back(m);
      list.begin[R_KIND_DRAW_SURFS] = surfs.data();
      list.count[R_KIND_DRAW_SURFS] = uint32_t(surfs.size());
      list.begin[R_KIND_PACKED_24] = marks.data();
      list.count[R_KIND_PACKED_24] = uint32_t(marks.size());
      list.begin[R_KIND_SHORT] = clouds.data();
      list.count[R_KIND_SHORT] = uint32_t(clouds.size());
      list.begin[R_KIND_SHORT_18] = sparks.data();
      list.count[R_KIND_SHORT_18] = uint32_t(sparks.size());
    }
    frame.worldSort = worldSort.data();
    frame.worldSortCount = surfaces;
    env.frame = &frame;
    env.sortBytes = sortBytes.data();
  }
};

// Room for a technique with one pass directly behind it, aligned for the casts made to it.
alignas(16) uint8_t g_techniqueBytes[sizeof(GfxTechnique) + sizeof(GfxTechniquePass)];

// Replaces technique selection: it installs the one-pass technique and accepts every surface, so
// no batch is dropped before drawing.
bool acceptAll(GfxDrawContext c, uint64_t) {
  c.device->technique = g_techniqueBytes;
  return true;
}

void BM_MergedDrawTwelveKinds(benchmark::State& state) {
  reinterpret_cast<GfxTechnique*>(g_techniqueBytes)->passCount = 1;
  R_SetSurfaceTechniqueSelector(acceptAll);
  // Rounded up to 1,667 per kind, or 20,004 over twelve kinds besides the closing runs, so the
  // total does not fall below 20,000.
  const BenchList l(BATCHES / 12 + 1, false);
  auto source = std::make_unique<GfxSourceState>();
  auto device = std::make_unique<GfxDeviceState>();
  GfxLitListView view{};
  view.viewport[2] = view.scissor[2] = 1920;
  view.viewport[3] = view.scissor[3] = 1080;
  const GfxMergeListDraw draw{&l.list, l.env};
  for (auto _ : state) {
    R_DrawLitDrawList(&view, GfxDrawContext{source.get(), device.get()}, &draw, 1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * BATCHES);
  // The selector is global, so it is cleared for whatever benchmark runs next.
  R_SetSurfaceTechniqueSelector(nullptr);
}
BENCHMARK(BM_MergedDrawTwelveKinds)->Unit(benchmark::kMicrosecond);

void BM_SplitDrawListEightWays(benchmark::State& state) {
  // The reduced list fills five kinds: one world run list, two record lists, meshes and glass. At
  // 4,000 each that makes 20,000.
  const BenchList l(BATCHES / 5, true);
  std::vector<GfxMergeList> records(8);
  for (auto _ : state) {
    // The split takes its input from the first record and writes its pieces into the same array,
    // so the whole list is put back before each pass.
    records[0] = l.list;
    benchmark::DoNotOptimize(R_SplitDrawList(records.data(), 8, &l.env));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * BATCHES);
}
BENCHMARK(BM_SplitDrawListEightWays)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
