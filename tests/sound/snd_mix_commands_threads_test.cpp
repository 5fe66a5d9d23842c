// The main thread runs about 1,000 random mix commands a second for 30 s
// (submixes, pain vision, EQ-lerp, bus bands, mute devices) with the voice
// update between them, while another thread takes the published voice
// parameters and filters a block with them as the mix thread does: every
// copy it takes is whole and filters to finite samples.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "snd_test_aliases.h"
#include "sound/frontend/snd_mute_device.h"
#include "sound/frontend/snd_spatial.h"
#include "sound/frontend/snd_submix.h"
#include "sound/mixer/snd_bus_filter.h"
#include "sound/mixer/snd_mix_voice_standin.h"
#include "sound/snd_public.h"

namespace {

void entityOriginAndAxis(int32_t, int32_t entity, float* origin, float (*axis)[3]) {
  origin[0] = 10.0f * static_cast<float>(entity);
  origin[1] = 50.0f;
  origin[2] = 0.0f;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) axis[i][j] = i == j ? 1.0f : 0.0f;
}

TEST(SoundMixCommandsThreads, TheMixSideFiltersWholeCopiesWhileCommandsChangeTheBusFilters) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  if (!ScrString_IsInitialized()) ScrString_Init();
  SndClientGameHooks hooks{};
  hooks.entityOriginAndAxis = entityOriginAndAxis;
  SND_SetClientGameHooks(&hooks);
  SND_StartFrontEndForTest();
  SND_LoadDspBusTable("name,voice limit,policy\ndefault,unlimited,\nmusic,unlimited,\n", "buses.csv");
  SND_LoadVolModGroupTable("default,1,1,0\nmusic,1,1,0\n", "groups.def");
  SND_InitBusFilters();
  SND_InitSubmixes();
  SND_InitMuteDevices();
  SND_StandInClearMixVoices();
  const float at[3] = {0, 0, 0};
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  SND_SetListener(0, 0, at, axis, nullptr);

  SndTestAliases aliases;
  SoundAlias* spatial = aliases.make("spatial", 1, SND_FLAG_LOOPING)->head;
  spatial->distMax = 1e9f;
  spatial->smartpanAttenuation3d = 1.0f;
  for (int32_t i = 0; i < 16; ++i) {
    const float origin[3] = {10.0f * float(i + 1), 50.0f, 0.0f};
    spatial->dspBusIndex = static_cast<uint8_t>(i % 2);
    SND_PlaySoundAliasAtOrigin(spatial, i + 1, origin, 0, 0, 0);
  }

  std::atomic<bool> done{false};
  std::atomic<int64_t> taken{0}, bad{0};
  // The mixer takes copies while the main thread runs its commands and
  // updates; while the main thread sleeps between them nothing is
  // published, and the mixer looks in only every 200 us instead of
  // spinning through the sleep. Before its commands the main thread waits
  // until the mixer is spinning again, so every update is published beside
  // a spinning mixer, as before. Both flags are relaxed: like the sleeps,
  // they order nothing between the threads, which leaves the race checker
  // the same hand-over to check as the spinning alone did.
  std::atomic<bool> working{false}, spinning{false};
  std::thread mixer([&] {
    SndMixVoiceParams p;
    SndEqState eq{};
    SND_EqReset(&eq);
    std::vector<float> block(480);
    uint32_t seed = 1;
    while (!done.load(std::memory_order_acquire)) {
      if (!working.load(std::memory_order_relaxed)) {
        spinning.store(false, std::memory_order_relaxed);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      spinning.store(true, std::memory_order_relaxed);
      for (int32_t slot = 32; slot < 48; ++slot) {
        if (!SND_TakeMixVoiceParams(slot, &p)) continue;
        taken.fetch_add(1, std::memory_order_relaxed);
        for (const SndEqBand& b : p.eq.bands)
          if (b.enabled > 1) bad.fetch_add(1, std::memory_order_relaxed);
        for (float w : p.eq.stageWeight)
          if (!(w >= 0.0f && w <= 1.0f)) bad.fetch_add(1, std::memory_order_relaxed);
        for (float& s : block) {
          seed = seed * 214013u + 2531011u;
          s = float((seed >> 16) & 0x7FFF) / 32768.0f - 0.5f;
        }
        SND_EqSetup(&eq, p.eq.bands, 48000.0f);
        SND_EqProcess(&eq, p.eq, block.data(), 480, 1);
        for (float s : block)
          if (!std::isfinite(s)) bad.fetch_add(1, std::memory_order_relaxed);
      }
      std::this_thread::yield();
    }
  });

  const ScrString names[] = {ScrString_Intern("thread_a", 0), ScrString_Intern("thread_b", 0)};
  std::srand(7);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int64_t commands = 0;
  while (std::chrono::steady_clock::now() < end) {
    working.store(true, std::memory_order_relaxed);
    while (!spinning.load(std::memory_order_relaxed)) std::this_thread::yield();
    for (int i = 0; i < 10; ++i, ++commands) {
      const int32_t r = std::rand();
      const uint32_t n = names[r & 1];
      const float x = float(std::rand() % 1001) / 1000.0f;
      switch ((r >> 1) % 8) {
        case 0: {
          const int32_t groups[] = {(r >> 4) % 3 - 2, 1};
          const float levels[] = {x, 1.0f - x};
          SND_AddSubmix(n, (r >> 6) % 200 - 1, 1.0f, 2, groups, levels);
          break;
        }
        case 1: SND_ClearSubmix(n, (r >> 4) % 200); break;
        case 2: (r & 2) ? SND_PainVisionEqOn() : SND_PainVisionEqOff(); break;
        case 3: SND_SetEqLerp(x); break;
        case 4:
          SND_SetBusFilterBand((r >> 4) % 2, (r >> 5) % 2, (r >> 6) % 2, (r >> 7) % 7, 12.0f * x - 6.0f,
                               100.0f + 15000.0f * x, 0.5f + x);
          break;
        case 5: SND_DisableBusFilterBand((r >> 4) % 2, (r >> 5) % 2, (r >> 6) % 2); break;
        case 6: SND_AddMuteDevice((r >> 4) % 16 + 1, 100.0f, 40000.0f, 100); break;
        default: SND_RemoveMuteDevice((r >> 4) % 16 + 1, 100); break;
      }
    }
    SND_SetSoundTime(SND_GetSoundTime() + 10);
    SND_UpdatePainVisionEq(10);
    SND_UpdateSubmixesTimed(SND_GetSoundTime(), false);
    SND_UpdateMuteDevices(10);
    SND_UpdateVoiceFrame(10, false);
    working.store(false, std::memory_order_relaxed);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  done.store(true, std::memory_order_release);
  mixer.join();
  EXPECT_GT(commands, 10000);
  EXPECT_GT(taken.load(), 0);
  EXPECT_EQ(bad.load(), 0);
  SND_InitSubmixes();
  SND_InitMuteDevices();
  for (ScrString n : names) ScrString_RemoveRefToString(n);
  SND_ShutdownFrontEnd();
  SND_SetClientGameHooks(nullptr);
}

}  // namespace
