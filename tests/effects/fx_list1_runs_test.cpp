// The four "fx pass 5" jobs share one cursor over the live effects and
// claim them in runs: whatever the number of effects (below, at and past a
// run's length), every effect's list-1 element is drawn exactly once, by
// four jobs on four threads and by one job without a cursor.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <map>
#include <thread>
#include <vector>

#include "effects/fx_draw.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "fx_draw_support.h"
#include "renderer/r_fx_standin.h"

namespace {

struct Case {
  int32_t effects;
  int32_t jobs;  // 0: one job without a shared cursor
};

std::map<uint32_t, int32_t> drawList1(const Case& c) {
  FX_InitSystem(0);
  FxSystem* system = FX_GetSystem(0);
  system->drawCamera = FxTest_CameraAlongX();
  system->camera = system->drawCamera;
  R_FxStandInResetCodeMesh();
  FxTestDef d({FX_ELEM_TYPE_MODEL});
  d.elems[0].lifeSpanMsec = {1 << 30, 0};
  alignas(16) static unsigned char material[512];
  d.elems[0].visual.material = reinterpret_cast<Material*>(material);
  FX_SetElemDrawRoutine(FX_ELEM_TYPE_MODEL, FxTest_SpriteDrawer);
  std::map<uint32_t, int32_t> expected;
  for (int32_t i = 0; i < c.effects; ++i) {
    FxEffect* e = FX_AllocEffect(system);
    FX_SetupNewEffect(system, e, &d.def, 0, nullptr, 1);
    e->frameNow = FxSpatialFrame{{0, 0, 0, 1}, {100.0f + float(i), 0, 0}};
    const uint32_t h = FX_AllocElem(system, e, FX_ElemListOfType(FX_ELEM_TYPE_MODEL), 0, 0);
    system->elems[h / 12].origin[0] = 100.0f + float(i);
    expected[h] = 0;
  }
  FX_PublishNewEffects(system);
  system->msecDraw = 16;
  FxTest_TakeDrawn();

  std::atomic<uint32_t> cursor{system->firstActiveEffect};
  FxPass5Cmd pass5{};
  pass5.system = system;
  if (c.jobs == 0) {
    FX_DrawNonSpriteElems(&pass5);
  } else {
    pass5.cursor = &cursor;
    std::barrier start(c.jobs);
    std::vector<std::thread> threads;
    for (int32_t j = 0; j < c.jobs; ++j)
      threads.emplace_back([&] {
        start.arrive_and_wait();
        FX_DrawNonSpriteElems(&pass5);
      });
    for (std::thread& t : threads) t.join();
  }
  std::map<uint32_t, int32_t> drawn;
  for (const FxTestDrawn& e : FxTest_TakeDrawn()) ++drawn[e.elemHandle];
  FX_ShutdownSystem(0);
  // Handles the test made but never saw drawn count 0.
  for (auto& [handle, count] : expected) count = drawn.count(handle) ? drawn[handle] : 0;
  for (const auto& [handle, count] : drawn)
    if (!expected.count(handle)) expected[handle] = count;
  return expected;
}

TEST(EffectsList1Runs, EveryEffectIsDrawnOnceWhateverTheCountAndJobs) {
  const Case cases[] = {{1, 4}, {15, 4}, {16, 4}, {17, 4}, {37, 4}, {200, 4}, {37, 0}, {16, 0}, {0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.effects << " effects, " << c.jobs << " jobs");
    const std::map<uint32_t, int32_t> seen = drawList1(c);
    EXPECT_EQ(int32_t(seen.size()), c.effects) << "no element drawn that was not made";
    for (const auto& [handle, count] : seen) EXPECT_EQ(count, 1) << "element " << handle;
  }
}

}  // namespace
