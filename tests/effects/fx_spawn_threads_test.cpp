// Effect requests from several threads at once: four threads (the main
// thread's, the server thread's and two workers' part) push 100,000
// requests while a fifth turns them into effects and reclaims them; every
// request queued becomes an effect and none is lost or made twice.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/com_clock.h"
#include "effects/fx_public.h"
#include "effects/fx_spawn.h"
#include "effects/fx_system.h"
#include "renderer/front/r_warnings.h"

namespace {

constexpr float IDENTITY[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

TEST(EffectSpawnThreads, FourPushersAndOneProcessorLoseNoRequest) {
  FX_ResetWarningCounts();
    R_ClearWarningTimes();
  R_ClearWarningTimes();
  // The engine's start-up sets the clock's base on the main thread before
  // any other thread reads it.
  Sys_Milliseconds();
  FX_InitSystem(0);
  FxSystem* system = FX_GetSystem(0);
  // No elements: each effect dies as it is created and is reclaimed by the
  // processor's next retire.
  FxEffectDef empty{};
  empty.name = "empty";
  constexpr int32_t PUSHERS = 4;
  constexpr int32_t PER_PUSHER = 25000;
  std::atomic<int32_t> pushed{0};
  std::atomic<int32_t> pushersDone{0};
  std::atomic<int32_t> badOrigins{0};

  std::thread processor([&] {
    for (;;) {
      const bool last = pushersDone.load() == PUSHERS;
      FX_WriteLock(system->lockWord);
      const uint32_t before = system->firstFreeEffect;
      FX_ProcessSpawnRequests(system, 1, nullptr, 0, nullptr);
      // Every effect made carries the origin its pusher gave.
      for (uint32_t pos = before; pos != system->firstFreeEffect; ++pos) {
        const FxEffect* e = FX_EffectFromHandle(system, system->effectRing[pos % FX_EFFECT_LIMIT]);
        if (!e || e->frameAtSpawn.origin[0] != static_cast<float>(e->msecBegin % PER_PUSHER)) badOrigins.fetch_add(1);
      }
      FX_RetireDeadEffects(system);
      FX_WriteUnlock(system->lockWord);
      const uint64_t head = std::atomic_ref<uint64_t>(*system->pendingRequestHead).load();
      if (last && (head & 0xFFFFFFFFu) >= static_cast<uint64_t>(FX_SPAWN_REQUEST_LIMIT)) break;
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> pushers;
  for (int32_t t = 0; t < PUSHERS; ++t)
    pushers.emplace_back([&, t] {
      for (int32_t i = 0; i < PER_PUSHER; ++i) {
        const float origin[3] = {static_cast<float>(i), static_cast<float>(t), 0};
        FxSpawnParams p;
        p.def = &empty;
        p.msecBegin = t * PER_PUSHER + i;
        p.origin = origin;
        p.axis = IDENTITY;
        // A full pool refuses (warning 81): wait for the processor.
        while (!FX_SpawnEffect(system, p)) std::this_thread::yield();
        pushed.fetch_add(1);
      }
      pushersDone.fetch_add(1);
    });
  for (std::thread& t : pushers) t.join();
  processor.join();

  EXPECT_EQ(pushed.load(), PUSHERS * PER_PUSHER);
  EXPECT_EQ(system->firstFreeEffect, static_cast<uint32_t>(PUSHERS * PER_PUSHER)) << "one effect per request";
  EXPECT_EQ(badOrigins.load(), 0);
  EXPECT_EQ(FX_WarningRaisedCount(FX_WARN_EFFECT_LIMIT), 0);
  EXPECT_EQ(FX_LiveEffectCount(system), 0);
  int32_t free = 0;
  while (FX_PopFreeRequest(system)) ++free;
  EXPECT_EQ(free, FX_SPAWN_REQUEST_LIMIT) << "every request back on the free stack";
  FX_ShutdownSystem(0);
}

}  // namespace
