// "cell static" over one cell holding 10,000 static models (a 100 x 100
// grid on a floor of 4096 units) and its tree, through a 90-degree view
// frustum from the floor's centre looking along +x (about a quarter of the
// models inside, many nodes cut by its planes), the bits cleared before
// each view: target under 300 us a view.
// Argument: the tree's branching. Run a Release build:
// ./q7_renderer_cells_static_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "test_world.h"

namespace {

void BM_CellStatic10000Models(benchmark::State& state) {
  Dvar_Init();
  Dvar_RegisterFloat("r_zfar", 0.0f, 0.0f, 1e9f, 0);
  Dvar_RegisterFloat("r_znear", 4.0f, 0.001f, 10000.0f, 0);
  TestWorldShape shape;
  shape.cellsX = shape.cellsY = 1;
  shape.cellSize = 4096.0f;
  shape.origin[0] = shape.origin[1] = 0.0f;
  shape.staticModelsPerCell = 10000;
  shape.staticModelHalfSize = 12.0f;
  shape.treeBranching = static_cast<int32_t>(state.range(0));
  shape.treeLeafItems = 8;
  TestWorld world(shape);
  char error[160];
  if (!R_CheckWorld(world.front(), error, sizeof(error))) {
    state.SkipWithError(error);
    return;
  }
  R_SetWorld(world.front());
  RefDef refdef{};
  refdef.width = 1280;
  refdef.height = 720;
  refdef.view.tanHalfFovX = 1.0f;
  refdef.view.tanHalfFovY = 0.5625f;
  const float eye[3] = {2048.0f, 2000.0f, 64.0f};
  std::memcpy(refdef.view.origin, eye, sizeof(eye));
  const float a = 0.0f;
  const float axis[3][3] = {{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}};
  std::memcpy(refdef.view.axis, axis, sizeof(axis));
  GfxViewParms view{};
  R_BuildViewParms(&refdef, &view);
  R_SetupViewFrustum(&view, 0);
  const CullFrustum* frustum = R_GetCullFrustum(0, 0);
  const GfxCellStaticCmd cmd{frustum->planes, world.front()->statics.trees[0],
                             static_cast<uint8_t>(frustum->planeCount), 0, 4, 0};
  uint32_t* models = R_GetStaticModelVisBits(4);
  const uint32_t words = R_GetStaticModelVisWordCount();
  uint32_t marked = 0;
  for (auto _ : state) {
    std::memset(models, 0, sizeof(uint32_t) * words);
    std::memset(R_GetSurfaceVisBits(4), 0, sizeof(uint32_t) * R_GetSurfaceVisWordCount());
    R_CullCellStaticGeometry(&cmd);
    benchmark::ClobberMemory();
  }
  for (uint32_t i = 0; i < words; ++i) marked += static_cast<uint32_t>(__builtin_popcount(models[i]));
  state.counters["models_marked"] = marked;
  R_SetWorld(nullptr);
  Dvar_Shutdown();
}
BENCHMARK(BM_CellStatic10000Models)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
