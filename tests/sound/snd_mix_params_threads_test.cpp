// The mixer parameters each voice publishes, taken by another thread while
// the main thread updates 64 voices a frame: every copy the reader takes is
// whole (its gains and pitch all from one update), never half written.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "snd_test_aliases.h"
#include "sound/frontend/snd_spatial.h"
#include "sound/mixer/snd_mix_voice_standin.h"
#include "sound/snd_public.h"

namespace {

// The entity of each voice moves every frame; its position decides all of
// its gains, so a copy mixing two updates shows as gains that disagree.
float g_x[64];

void entityOriginAndAxis(int32_t, int32_t entity, float* origin, float (*axis)[3]) {
  if (entity < 1 || entity > 64) return;
  origin[0] = g_x[entity - 1];
  origin[1] = 100.0f;
  origin[2] = 0.0f;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) axis[i][j] = i == j ? 1.0f : 0.0f;
}

TEST(SoundMixParamsThreads, AReaderTakesWholeCopiesWhileTheMainThreadUpdates64VoicesAFrame) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  SndClientGameHooks hooks{};
  hooks.entityOriginAndAxis = entityOriginAndAxis;
  SND_SetClientGameHooks(&hooks);
  SND_StartFrontEndForTest();
  SND_LoadVolModGroupTable("default,1\n", "test");
  SND_StandInClearMixVoices();
  const float at[3] = {0, 0, 0};
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  SND_SetListener(0, 0, at, axis, nullptr);

  SndTestAliases aliases;
  SoundAlias* flat = aliases.make("flat", 1, SND_FLAG_LOOPING | SND_FLAG_2D)->head;
  SoundAlias* spatial = aliases.make("spatial", 1, SND_FLAG_LOOPING)->head;
  spatial->distMax = 1e9f;
  spatial->smartpanAttenuation3d = 1.0f;
  for (int32_t i = 0; i < 64; ++i) {
    g_x[i] = 10.0f * static_cast<float>(i + 1);
    const float origin[3] = {g_x[i], 100.0f, 0.0f};
    SND_PlaySoundAliasAtOrigin(i < 32 ? flat : spatial, i + 1, origin, 0, 0, 0);
  }
  int32_t playing = 0;
  for (int32_t slot = 0; slot < 64; ++slot) playing += SND_MixVoiceHasParams(slot);
  ASSERT_EQ(playing, 64);

  constexpr int32_t FRAMES = 10000;
  std::atomic<bool> done{false};
  std::atomic<int64_t> taken{0};
  std::atomic<int64_t> torn{0};
  std::thread reader([&] {
    SndMixVoiceParams p;
    while (!done.load(std::memory_order_acquire)) {
      for (int32_t slot = 32; slot < 64; ++slot) {
        if (!SND_TakeMixVoiceParams(slot, &p)) continue;
        taken.fetch_add(1, std::memory_order_relaxed);
        // The update writes the same generation stamp with every copy's
        // pitch (see below): a copy from two updates disagrees.
        if (p.generation != static_cast<uint32_t>(p.attackMs)) torn.fetch_add(1, std::memory_order_relaxed);
      }
      for (int32_t slot = 0; slot < 32; ++slot) taken.fetch_add(SND_TakeMixVoiceParams(slot, &p), std::memory_order_relaxed);
    }
  });
  float values[SND_FILTER_PARAM_COUNT] = {};
  for (int32_t frame = 1; frame <= FRAMES; ++frame) {
    for (float& x : g_x) x += 1.0f;
    SND_SetSoundTime(SND_GetSoundTime() + 10);
    // A frame stamp in two places of every 3D voice's record.
    for (int32_t slot = 32; slot < 64; ++slot) {
      values[22] = -1.0f;
      SND_SetVoiceFilterParams(slot, values);
      const_cast<SndMixVoiceParams*>(SND_GetVoiceMixParams(slot))->attackMs =
          static_cast<float>(SND_GetVoiceMixParams(slot)->generation);
    }
    SND_UpdateVoiceFrame(10, false);
  }
  done.store(true, std::memory_order_release);
  reader.join();
  EXPECT_GT(taken.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(SND_GetMixVoicePublishCount(40), static_cast<uint32_t>(FRAMES + 1));
  SND_ShutdownFrontEnd();
  SND_SetClientGameHooks(nullptr);
}

}  // namespace
