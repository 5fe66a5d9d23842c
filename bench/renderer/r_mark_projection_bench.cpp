// An impact mark projected onto a wall of 200 triangles (a 10 x 10 grid of
// quads, one world surface) that the mark's box covers: every triangle is
// tested, clipped and emitted. Target under 50 us per projection.
// Run a Release build: ./q7_renderer_mark_projection_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "renderer/front/r_mark_projection.h"
#include "renderer/front/r_world.h"

namespace {

struct alignas(16) PlainMaterial {
  uint8_t bytes[480] = {};
};

struct Wall {
  std::vector<uint32_t> vertices;  // eleven words a vertex
  std::vector<uint16_t> indices;
  GfxSurface surface{};
  GfxCullBox box{};
  uint32_t entry = 0;
  uint32_t bits[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  GfxWorldFront world{};
  PlainMaterial material;
  Wall() {
    // The wall in the plane x = 0, facing -x, 40 x 40 units about the origin.
    constexpr int N = 10;
    for (int j = 0; j <= N; ++j)
      for (int i = 0; i <= N; ++i) {
        uint32_t rec[11] = {};
        const float p[3] = {0.0f, -20.0f + 4.0f * float(i), -20.0f + 4.0f * float(j)};
        std::memcpy(rec, p, sizeof(p));
        rec[9] = 0x1FF | (0x1FFu << 10) | (0x1FFu << 20);
        vertices.insert(vertices.end(), rec, rec + 11);
      }
    for (int j = 0; j < N; ++j)
      for (int i = 0; i < N; ++i) {
        const uint16_t a = uint16_t(j * (N + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + N + 1), d = uint16_t(c + 1);
        // Wound so that (p0 - p1) x (p2 - p1) points along -x.
        for (uint16_t k : {a, b, d, a, d, c}) indices.push_back(k);
      }
    surface.triCount = uint16_t(indices.size() / 3);
    surface.material = reinterpret_cast<const Material*>(material.bytes);
    surface.lighting[1] = 1;
    box.halfSize[0] = box.halfSize[1] = box.halfSize[2] = 30.0f;
    world.surfaces = &surface;
    world.surfaceCount = 1;
    world.statics.surfaceEntryCount = 1;
    world.statics.surfaceIndices = &entry;
    world.statics.surfaceBoxes = &box;
    world.vertices = reinterpret_cast<const uint8_t*>(vertices.data());
    world.vertexCount = uint32_t(vertices.size() / 11);
    world.indices = indices.data();
    world.indexCount = uint32_t(indices.size());
  }
};

uint32_t g_batches = 0;
void count(void*, uint32_t, const MarkTriangle*, uint32_t, const MarkVertex*, const float*, const float*) { ++g_batches; }

void BM_ProjectMarkWall200(benchmark::State& state) {
  Wall wall;
  R_SetWorld(&wall.world);
  std::vector<MarkTriangle> tris(R_MARK_TRIANGLE_CAPACITY);
  std::vector<MarkVertex> verts(R_MARK_VERTEX_CAPACITY);
  const float axis[3][3] = {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const Material* mark = reinterpret_cast<const Material*>(wall.material.bytes);
  for (auto _ : state) {
    MarkProjection ctx{};
    ctx.centre[0] = -1.0f;
    ctx.radius = 24.0f;
    ctx.radiusSq = ctx.radius * ctx.radius;
    ctx.worldSurfaceBits = wall.bits;
    R_BeginMarkProjection(&ctx, 0, axis, nullptr, mark, true, 0);
    benchmark::DoNotOptimize(R_ProjectMark(&ctx, count, nullptr, R_MARK_TRIANGLE_CAPACITY, tris.data(),
                                           R_MARK_VERTEX_CAPACITY, verts.data()));
    benchmark::ClobberMemory();
  }
  R_SetWorld(nullptr);
  if (g_batches == 0) state.SkipWithError("the mark found no triangles");
}
BENCHMARK(BM_ProjectMarkWall200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
