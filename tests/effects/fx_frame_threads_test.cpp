// The effect frame on the engine's workers for 2,000 frames of the test
// level while another thread asks the server's visibility query and a
// third, as the asset database does around a reload, kills the effects of
// "fx/test_sprite" and restarts them every 50 frames: the restarted effects
// resume, and nothing races (the ThreadSanitizer run).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_frame.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/r_public.h"
#include "server/sv_public.h"
#include "test_level_content.h"

namespace {

constexpr int32_t FRAMES = 2000;
constexpr int32_t RELOAD_EVERY = 50;

TEST(EffectFrameThreads, TheFrameRunsBesideVisibilityQueriesAndDefinitionReloads) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    FxSystem* system = FX_GetSystem(0);
    const FxEffectDef* sprite = FX_Register(TEST_LEVEL_FX_SPRITE);
    ASSERT_NE(sprite, nullptr);
    Cbuf_ExecuteText(0, 0, "fx_cull_elem_spawn 0\n");

    std::atomic<bool> done{false};
    std::atomic<int32_t> frame{0};
    std::atomic<int32_t> reloads{0};
    std::atomic<int32_t> kept{0};
    std::thread server([&] {
      const float a[3] = {0, 0, 40};
      const float b[3] = {400, 0, 40};
      while (!done.load()) {
        const float v = FX_GetServerVisibility(a, b);
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
      }
    });
    std::thread database([&] {
      int32_t seen = 0;
      while (!done.load()) {
        const int32_t f = frame.load();
        if (f / RELOAD_EVERY == seen / RELOAD_EVERY) {
          // A frame takes milliseconds: a look each millisecond starts the
          // reload within the frame after the fiftieth, as a spin would,
          // without holding a processor through the forty-nine between.
          // (A sleep orders nothing between the threads, where a blocking
          // wait on the main thread's signal would, and would keep the
          // race checker from seeing the reload beside the frames.)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        seen = f;
        FX_SyncBeforeZoneChange();
        if (FX_KillEffectsUsingDef(sprite)) kept.fetch_add(1);
        FX_RestartKilledEffects();
        reloads.fetch_add(1);
      }
    });
    const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int32_t i = 0; i < FRAMES; ++i) {
      if (i % 20 == 0) {
        const float at[3] = {float(100 + i % 200), 0.0f, 40.0f};
        FX_PlayOrientedEffect(0, sprite, FX_GetClientGameHooks().currentTime(), at, axis);
      }
      ShimClock_AdvanceMs(16);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
      frame.store(i + 1);
    }
    done.store(true);
    server.join();
    database.join();
    SV_WaitServer();
    R_WaitAllWorkerCmds();
    EXPECT_GT(reloads.load(), 0);
    EXPECT_GT(kept.load(), 0) << "live effects of the definition were killed for the reload";
    EXPECT_EQ(system->restartCount, 0u);
    // Restarted effects resume. Waits advance the virtual clock, so how old
    // the loop's effects are at its end depends on the machine's load: the
    // check plays a fresh effect and reloads it here, between frames.
    const float at[3] = {100.0f, 0.0f, 40.0f};
    FX_PlayOrientedEffect(0, sprite, FX_GetClientGameHooks().currentTime(), at, axis);
    ShimClock_AdvanceMs(16);
    Com_Frame();
    R_WaitAllWorkerCmds();
    FX_SyncBeforeZoneChange();
    ASSERT_TRUE(FX_KillEffectsUsingDef(sprite));
    FX_RestartKilledEffects();
    EXPECT_EQ(system->restartCount, 0u);
    ShimClock_AdvanceMs(16);
    Com_Frame();
    R_WaitAllWorkerCmds();
    int32_t withElems = 0;
    for (uint32_t p = system->firstActiveEffect; p != system->firstNewEffect; ++p) {
      const FxEffect* e = FX_EffectFromHandle(system, system->effectRing[p % FX_EFFECT_LIMIT]);
      if (e && e->def == sprite && FX_CountElems(system, e, 0) > 0) ++withElems;
    }
    EXPECT_GT(withElems, 0);
  });
}

}  // namespace
