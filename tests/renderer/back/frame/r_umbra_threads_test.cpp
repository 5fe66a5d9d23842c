// Query parts of one view on eight worker threads, frame after frame: the
// parts OR their ids into the view's sets and exactly one, the last, merges
// them into the world's arrays (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/shim/occlusion/occlusion.h"
#include "renderer/back/frame/r_umbra.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "test_world.h"

namespace {

// Drives the view queries with a scripted occlusion runtime whose returned ids depend on the slot
// that asks, so the merged bits are known in advance. The main thread clears the frame, begins the
// view and opens four parts through nextPart; workers claim them, run R_UmbraQueryJob and count up
// taken. Once taken reaches 4 the workers only spin, so the main thread can check the result and
// prepare the next frame.
char g_tome[8];
OcclusionTome* loadTome(const void*, uint32_t) { return reinterpret_cast<OcclusionTome*>(g_tome); }
OcclusionResult query(const OcclusionQueryObject*, uint32_t, uint32_t, uint32_t* lists) {
  *lists = 1;
  return OCCLUSION_OK;
}
// Each slot's part sees ids slot, slot + 4, slot + 8, ... of both sets.
uint32_t fetch(const OcclusionQueryObject* q, uint32_t, uint32_t* ids, uint32_t max) {
  uint32_t slot = 0;
  while (slot < R_UMBRA_QUERY_SLOTS && R_GetUmbraQueryObject(slot) != q) ++slot;
  uint32_t n = 0;
  // Slot 1 yields ids 1, 5, 9, 13 and 17, ten entries in all, and slots 0 to 3 cover 0 to 19
  // without overlap. Testing n + 1 leaves room for both writes of a pass.
  for (uint32_t id = slot; id < 20 && n + 1 < max; id += 4) {
    ids[n++] = R_UMBRA_SET_A_FLAGS | id;
    ids[n++] = id;
  }
  return n;
}
const OcclusionRuntimeScript SCRIPT{loadTome, query, fetch};

TEST(UmbraThreads, PartsOnEightWorkersMergeIntoOneView) {
  Dvar_Init();
  R_RegisterWarningDvars();
  Occlusion_SetRuntimeScript(&SCRIPT);
  TestWorldShape shape;
  shape.staticModelsPerCell = 5;
  auto world = std::make_unique<TestWorld>(shape);
  R_SetWorld(world->front());
  void* slot = nullptr;
  const uint8_t data[4] = {1, 2, 3, 4};
  R_InitUmbraQueries(&slot, data, sizeof(data));
  world->front()->statics.occlusionData = slot;
  // Identity tables, so an id from fetch keeps its number through the remap.
  uint32_t remap[20];
  for (uint32_t i = 0; i < 20; ++i) remap[i] = i;
  R_SetUmbraRemapTables(remap, 20, remap, 20);

  constexpr uint32_t FRAMES = 200;
  constexpr uint32_t WORKERS = 8;
  std::atomic<uint32_t> frame{0};
  std::atomic<uint32_t> nextPart{4};  // 4: no part to take
  std::atomic<uint32_t> taken{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (uint32_t w = 0; w < WORKERS; ++w)
    workers.emplace_back([&] {
      while (!stop.load(std::memory_order_acquire)) {
        uint32_t part = nextPart.load(std::memory_order_acquire);
        // The range test comes first, so nextPart never passes 4. A failed exchange, lost to
        // another worker or spurious, goes round again.
        if (part >= 4 || !nextPart.compare_exchange_weak(part, part + 1, std::memory_order_acq_rel)) {
          std::this_thread::yield();
          continue;
        }
        GfxUmbraQueryJob job{};
        job.tanHalfFovX = job.tanHalfFovY = 1.0f;
        job.partIndex = part;
        job.partsX = 4;
        job.partsY = 1;
        job.exclusive = 1;
        R_UmbraQueryJob(&job);
        taken.fetch_add(1, std::memory_order_acq_rel);
      }
    });
  uint32_t merged = R_GetUmbraMergeCount();
  for (uint32_t f = 0; f < FRAMES; ++f) {
    R_ClearFrameVisibility();
    R_UmbraBeginView(0);
    // Reset before the parts open: the other way round, a quick worker's count could be wiped and
    // the wait below would never end. The release store that follows also publishes the cleared
    // view to the workers' acquire loads.
    taken.store(0, std::memory_order_release);
    nextPart.store(0, std::memory_order_release);  // every part taken leaves it at 4
    while (taken.load(std::memory_order_acquire) < 4) std::this_thread::yield();
    EXPECT_EQ(R_GetUmbraFinishedParts(0), 4u);
    EXPECT_EQ(R_GetUmbraMergeCount(), merged + 1) << "frame " << f;
    merged = R_GetUmbraMergeCount();
    const uint32_t* models = R_GetStaticModelVisBits(0);
    const uint32_t* surfaces = R_GetSurfaceVisBits(0);
    // Ids 0..19 of both sets: the union of the four parts.
    EXPECT_EQ(__atomic_load_n(&models[0], __ATOMIC_RELAXED), 0xFFFFF000u) << "frame " << f;
    // Twenty ids fill bits 31 to 12. The low twelve bits are masked off here, while the models'
    // word must match whole.
    EXPECT_EQ(__atomic_load_n(&surfaces[0], __ATOMIC_RELAXED) & 0xFFFFF000u, 0xFFFFF000u) << "frame " << f;
    frame.fetch_add(1);
  }
  // The frame loop uses EXPECT alone, so a failed check still reaches the join; destroying a
  // joinable std::thread would end the process.
  stop.store(true, std::memory_order_release);
  for (std::thread& t : workers) t.join();
  R_ShutdownUmbraQueries();
  Occlusion_SetRuntimeScript(nullptr);
  R_SetWorld(nullptr);
  Dvar_Shutdown();
}

}  // namespace
