// The world's runs reach the backend through the engine's own frames: on
// "map test_level" the render thread's list passes draw the runs the front
// end built for the frame record they draw, each run one indexed draw from
// its first surface's first index, while the front end builds the other
// record's runs; each from a source state given the loaded world's
// lighting. The lightmap lists draw theirs through the lightmap kinds. One
// program per case (ENGINE_CASE): the engine starts once a process.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/draw/r_draw_routines.h"
#include "renderer/back/draw/r_surface_lights.h"
#include "renderer/back/draw/r_world_draw.h"
#include "renderer/back/frame/r_drawlist_passes.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "renderer/r_public.h"
#include "test_level_content.h"

namespace {

#if ENGINE_CASE == 1
struct Drawn {
  std::mutex lock;
  std::vector<std::pair<uint32_t, uint32_t>> runs;  // first index, triangles
  std::vector<const GfxLightingWorld*> lighting;     // the drawing state's world lighting, per run
};
Drawn& drawn() {
  static Drawn d;
  return d;
}
void recordRun(const GfxRoutineDraw& d) {
  if (std::string(d.routine) != "world run") return;
  std::lock_guard<std::mutex> hold(drawn().lock);
  drawn().runs.emplace_back(d.baseIndex, d.primCount);
  drawn().lighting.push_back(d.worldLighting);
}

// Every run of a record's lists of view 0: first index and triangles.
std::set<std::pair<uint32_t, uint32_t>> runsOf(const GfxWorldFront* world, uint32_t record, size_t* camera) {
  std::set<std::pair<uint32_t, uint32_t>> out;
  const GfxWorldViewLists* lists = R_GetFrameWorldViewLists(record, 0);
  if (!lists) return out;
  for (int32_t id = 0; id < R_VIEW_LIST_COUNT; ++id)
    for (const WorldSurfRunList& list : lists->lists[id]) {
      if (list.wordCount < 3) continue;
      for (uint32_t k = 0; k + 1 < list.wordCount; k += 2) {
        const uint32_t count = (list.runs[k] & R_RUN_COUNT_MASK) + 1;
        const GfxSurface& first = world->surfaces[list.runs[k + 1]];
        const GfxSurface& last = world->surfaces[list.runs[k + 1] + count - 1];
        const uint32_t tris = (last.firstIndex + 3u * last.triCount - first.firstIndex) / 3u;
        out.emplace(first.firstIndex, tris);
        if (camera && (id == R_LIST_CAMERA_SUN || id == R_LIST_CAMERA)) ++*camera;
      }
    }
  return out;
}

TEST(WorldRunsBackendStartup, TheRenderThreadDrawsTheRunsOfTheRecordItDraws) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_TRUE(TestRunEngineFrames(3, 50));
    R_SyncRenderThread();
    drawn().runs.clear();
    drawn().lighting.clear();
    R_SetRoutineDrawTrace(recordRun);
    ASSERT_TRUE(TestRunEngineFrames(4, 50));
    R_SyncRenderThread();
    R_SetRoutineDrawTrace(nullptr);
    const std::vector<ShimD3DFrame> frames = ShimD3D_RecentFrames();

    const GfxWorldFront* world = R_GetWorld();
    ASSERT_NE(world, nullptr);
    // Both records were built and drawn: each holds the camera's runs.
    size_t camera[2] = {0, 0};
    const auto built0 = runsOf(world, 0, &camera[0]);
    const auto built1 = runsOf(world, 1, &camera[1]);
    EXPECT_GT(camera[0], 0u);
    EXPECT_GT(camera[1], 0u);
    std::set<std::pair<uint32_t, uint32_t>> built = built0;
    built.insert(built1.begin(), built1.end());
    std::lock_guard<std::mutex> hold(drawn().lock);
    ASSERT_FALSE(drawn().runs.empty()) << "the backend drew no world run";
    for (const auto& run : drawn().runs)
      EXPECT_TRUE(built.count(run)) << "a drawn run no list holds: first index " << run.first;
    // Each run was drawn by a source state given the loaded world's
    // lighting: its light sets and the first of its single lights.
    const uint32_t worldSets = world->lightSets ? std::min(world->lightSetCount, R_LIGHT_SET_BANK_SIZE) : 0;
    for (const GfxLightingWorld* l : drawn().lighting) {
      ASSERT_NE(l, nullptr) << "a run drawn without the world's lighting";
      EXPECT_EQ(l->staticSetCount, worldSets);
      EXPECT_EQ(l->firstExtraLight, world->firstSingleLight);
    }
    // Every run of the camera's lists was drawn.
    const std::set<std::pair<uint32_t, uint32_t>> seen(drawn().runs.begin(), drawn().runs.end());
    const GfxWorldViewLists* lists = R_GetFrameWorldViewLists(0, 0);
    ASSERT_NE(lists, nullptr);
    for (int32_t id : {R_LIST_CAMERA_SUN, R_LIST_CAMERA})
      for (const WorldSurfRunList& list : lists->lists[id])
        for (uint32_t k = 0; k + 1 < list.wordCount; k += 2) {
          const GfxSurface& first = world->surfaces[list.runs[k + 1]];
          bool found = false;
          for (const auto& run : seen) found = found || run.first == first.firstIndex;
          EXPECT_TRUE(found) << "list " << id << " run from index " << first.firstIndex << " was not drawn";
        }
    // And the device took them: the last frame holds an indexed draw of
    // every camera run (from its first index, three indices a triangle).
    ASSERT_FALSE(frames.empty());
    const ShimD3DFrame& last = frames.back();
    for (const auto& run : seen) {
      bool issued = false;
      for (const ShimD3DDrawRecord& d : last.draws)
        issued = issued || (d.kind == SHIM_D3D_DRAW_INDEXED && d.start == run.first && d.count == 3 * run.second &&
                            !d.dropped);
      EXPECT_TRUE(issued) << "no device draw of the run from index " << run.first;
    }
  });
}
#endif

#if ENGINE_CASE == 2
// The lightmap lists draw their world runs through the lightmap kinds:
// each run of the front end's lightmap list is drawn by one of lists 1-12
// (balanced, the first list's contents are split among the twelve) as a
// batch of the world's lightmap surface type, once a frame; the static
// models they list draw as the lightmap types of the plain and instanced
// records; no lightmap list draws a batch as another type.
struct ListDraws {
  std::mutex lock;
  std::map<uint32_t, uint32_t> lightmapRuns;  // first index: draws as type 1
  std::vector<std::pair<int32_t, uint32_t>> lightmapOther;  // (list, type) of other runs
  uint32_t staticModelBatches = 0;  // static-model batches drawn as type 4 or 5
};
ListDraws& listDraws() {
  static ListDraws d;
  return d;
}
void recordListRun(const GfxRoutineDraw& d) {
  const std::string routine = d.routine;
  const int32_t list = R_LastListDrawSettings().listId;
  if (list < R_DRAWLIST_LIGHTMAP_FIRST || list > R_DRAWLIST_LIGHTMAP_LAST) return;
  std::lock_guard<std::mutex> hold(listDraws().lock);
  if (routine.rfind("static models", 0) == 0) {
    if (d.surfaceType == 4 || d.surfaceType == 5)
      ++listDraws().staticModelBatches;
    else
      listDraws().lightmapOther.emplace_back(list, d.surfaceType);
    return;
  }
  if (routine != "world run") return;
  if (d.surfaceType == 1)
    ++listDraws().lightmapRuns[d.baseIndex];
  else
    listDraws().lightmapOther.emplace_back(list, d.surfaceType);
}

TEST(WorldRunsBackendStartup, TheLightmapListDrawsItsRunsAsTheLightmapKind) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    // Without shadow maps the camera's runs of the first range all go to
    // the lightmap list (none is lit by a sun partition).
    Dvar_SetBoolByName("sm_enable", false);
    // The opaque static models then join them too, from their plain meshes.
    Dvar_SetBoolByName("r_subdiv", false);
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_TRUE(TestRunEngineFrames(3, 50));
    R_SyncRenderThread();
    R_SetRoutineDrawTrace(recordListRun);
    ASSERT_TRUE(TestRunEngineFrames(4, 50));
    R_SyncRenderThread();
    R_SetRoutineDrawTrace(nullptr);
    const GfxWorldFront* world = R_GetWorld();
    ASSERT_NE(world, nullptr);
    std::lock_guard<std::mutex> hold(listDraws().lock);
    for (const auto& [list, type] : listDraws().lightmapOther)
      ADD_FAILURE() << "lightmap list " << list << " drew a batch as surface type " << type;
    // Both records' runs of the list were drawn so.
    size_t runs = 0;
    for (uint32_t record = 0; record < 2; ++record) {
      const GfxWorldViewLists* lists = R_GetFrameWorldViewLists(record, 0);
      ASSERT_NE(lists, nullptr);
      for (const WorldSurfRunList& list : lists->lists[R_LIST_CAMERA])
        for (uint32_t k = 0; k + 1 < list.wordCount; k += 2, ++runs) {
          const uint32_t first = world->surfaces[list.runs[k + 1]].firstIndex;
          const auto drawnRun = listDraws().lightmapRuns.find(first);
          ASSERT_NE(drawnRun, listDraws().lightmapRuns.end())
              << "record " << record << ": the run from index " << first << " was not drawn as a lightmap run";
          // Four frames were traced (a fifth may have been under way).
          EXPECT_LE(drawnRun->second, 5u) << "the run from index " << first << " is drawn more than once a frame";
        }
    }
    EXPECT_GT(runs, 0u) << "the level's camera left the lightmap list empty";
    EXPECT_GT(listDraws().staticModelBatches, 0u) << "no static model was drawn as a lightmap type";
  });
}

#endif
}  // namespace
