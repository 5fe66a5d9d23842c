// The world's per-view work: the portal walk over a grid of 32 x 32 cells
// from a corner looking across it (target under 300 us per walk, the cell
// jobs it queues taken by empty handlers; argument: the openings' half
// width). No worker threads run: the timed walk includes its job adds and
// the jobs the main thread runs itself, those of a queue that fills ("cell
// static" and "cell glass" hold 256 of the wide walk's 1131 activations;
// the first that fills prints warning 67, "worker command size exceeded
// for cell static", the table's text for a full queue) and those each
// plane-pool flush waits for; what is still queued when the walk returns
// runs untimed. Then
// the camera builder over
// 13,312 visible surfaces in runs of four (target under 200 us).
// Run a Release build: ./q7_renderer_world_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "test_world.h"

namespace {

void registerWalkDvars() {
  Dvar_Init();
  R_RegisterWarningDvars();
  Dvar_RegisterBool("r_skipPvs", false, 0);
  Dvar_RegisterBool("r_singleCell", false, 0);
  Dvar_RegisterInt("r_portalWalkLimit", 0, 0, 100, 0);
  Dvar_RegisterInt("r_portalMinRecurseDepth", 0, 0, 100, 0);
  Dvar_RegisterFloat("r_zfar", 0.0f, 0.0f, FLT_MAX, 0);
  Dvar_RegisterFloat("r_portalBevels", 0.7f, 0.0f, 1.0f, 0);
  Dvar_RegisterBool("r_portalBevelsOnly", false, 0);
  Dvar_RegisterFloat("r_portalMinClipArea", 0.0f, 0.0f, 1.0f, 0);
  Dvar_RegisterFloat("r_znear", 4.0f, 0.001f, 10000.0f, 0);
  // The renderer registers it; a missing dvar would be looked up by name at
  // every cell the walk activates.
  Dvar_RegisterBool("r_umbraExclusive", false, 0);
}

void BM_PortalWalkGrid1024(benchmark::State& state) {
  registerWalkDvars();
  R_InitWorkerCmdQueues();
  for (int32_t type : {WRKCMD_CELL_STATIC, WRKCMD_CELL_DYN_MODEL, WRKCMD_CELL_SCENE_ENT, WRKCMD_CELL_DYN_BRUSH,
                       WRKCMD_CELL_GLASS})
    R_SetWorkerCmdHandler(type, [](const void*) {});
  TestWorldShape shape;
  shape.cellsX = shape.cellsY = 32;
  shape.translucentPanes = false;
  shape.openingHalfWidth = static_cast<float>(state.range(0));
  TestWorld world(shape);
  R_SetWorld(world.front());
  const GfxViewParms view = TestWorld_LevelView(world.cellCentre(0).data(), 0.7853982f);
  int32_t cells = 0;
  for (auto _ : state) {
    R_WalkCellsFromView(view.origin, 0);
    state.PauseTiming();
    R_WaitAllWorkerCmds();
    state.ResumeTiming();
  }
  const uint32_t* bits = R_GetViewCellBits(0);
  for (int32_t c = 0; c < 1024; ++c) cells += (bits[c >> 5] >> (31 - (c & 31))) & 1;
  state.counters["cells"] = cells;
  state.counters["portals"] = R_GetPortalWalkExpandedCount();
  R_SetWorld(nullptr);
  Dvar_Shutdown();
}
// Openings of 64 and of 200 units in walls of 256: the wider ones let the
// view reach over half the grid.
BENCHMARK(BM_PortalWalkGrid1024)->Arg(32)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_CameraBuilder13312(benchmark::State& state) {
  constexpr uint32_t N = 13312;
  std::vector<GfxSurface> surfaces(N);
  std::vector<GfxSurfaceBounds> bounds(N);
  std::vector<DrawSurf> drawSurfs(N);
  std::vector<GfxDepthOrderEntry> depth(N);
  std::vector<RSortedMaterialInfo> materials(8);
  for (auto& m : materials) std::memset(m.images, 0xFF, sizeof(m.images));
  for (uint32_t i = 0; i < N; ++i) {
    surfaces[i].vertexBase = i / 4;
    surfaces[i].triCount = 2;
    surfaces[i].firstIndex = 6 * i;
    bounds[i].centre[0] = static_cast<float>(i);
    drawSurfs[i] = R_BuildWorldDrawSurf(R_BuildMaterialDrawSurf((i / 64) % 8, 4, 0, 1), 0);
    depth[i] = {0, i};
  }
  GfxWorldFront w{};
  w.surfaces = surfaces.data();
  w.surfaceCount = N;
  w.bounds = bounds.data();
  w.drawSurfs = drawSurfs.data();
  w.depthOrder = depth.data();
  w.rangeEnd[WORLD_RANGE_R1] = N;
  for (int32_t r = 1; r < WORLD_RANGE_COUNT; ++r) w.rangeFirst[r] = w.rangeEnd[r] = N;
  w.lateSortThreshold = 60;
  w.materials = materials.data();
  w.materialCount = 8;
  R_SetWorld(&w);
  R_SetDepthSortState(true, 25000.0f);
  std::vector<uint32_t> visible(N / 32, ~0u);
  const float eye[3] = {0, 0, 0};
  WorldCameraArgs args{};
  args.visible = visible.data();
  args.viewOrigin = eye;
  args.streamScale = 1.0f;
  WorldSurfRunList sun{}, rest{};
  for (auto _ : state) {
    R_ResetWorldRunPool();
    R_BuildCameraWorldSurfRuns(args, 0, N, {R_CAPACITY_R1, &sun}, {R_CAPACITY_R1, &rest});
    benchmark::DoNotOptimize(rest.wordCount);
  }
  state.counters["runs"] = (rest.wordCount - 1) / 2;
  R_SetWorld(nullptr);
}
BENCHMARK(BM_CameraBuilder13312)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
