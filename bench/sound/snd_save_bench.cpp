// The sound state of a save game without the output: 48 playing voices
// (16 2D, 32 3D looping on entities, one of them the second music voice)
// and 8 submixes written (SND_Save) into the sound segment, and read back
// by the deferred restore (SND_BeginRestore, then the sound frame that
// applies it and restarts the voices). One save or one restore is one
// iteration; the counters give the bytes and the voices back.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory/memfile.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "snd_test_aliases.h"
#include "sound/frontend/snd_music.h"
#include "sound/frontend/snd_save.h"
#include "sound/frontend/snd_submix.h"
#include "sound/mixer/snd_mix_voice_standin.h"
#include "sound/snd_public.h"

namespace {

// The lists the alias source can find. They come from the aliases member of Scene, whose
// destructor empties this vector before that member is destroyed.
std::vector<SoundAliasList*> g_lists;
// Finds a list by exact name and returns null for an unknown one. isDefault may be null; otherwise
// it is set to false, as no default list is ever handed out.
SoundAliasList* findList(const char* name, uint32_t, bool* isDefault) {
  if (isDefault) *isDefault = false;
  for (SoundAliasList* l : g_lists)
    if (std::strcmp(l->aliasName, name) == 0) return l;
  return nullptr;
}
const SndAliasListSource SOURCE{findList};

bool listenerView(int32_t, float* origin, float (*axis)[3], float* velocity) {
  for (int i = 0; i < 3; ++i) {
    origin[i] = velocity[i] = 0.0f;
    for (int j = 0; j < 3; ++j) axis[i][j] = i == j ? 1.0f : 0.0f;
  }
  return true;
}

// One buffer of 1 MiB shared by save and restore. Each save starts again at its beginning and
// overwrites the last one.
std::vector<uint8_t> g_bytes(1 << 20);

size_t save() {
  MemFile f;
  MemFile_InitForWriting(&f, g_bytes.size(), g_bytes.data(), true, false);
  // The segments ahead of the sound one are started in order and left empty.
  for (int32_t s = 1; s < SND_SAVE_SEGMENT; ++s) MemFile_StartSegment(&f, s);
  MemFile_StartSegment(&f, SND_SAVE_SEGMENT);
  SND_Save(&f);
  MemFile_StartSegment(&f, SND_SAVE_SEGMENT + 1);
  // The size is read only after the segments are closed with -1.
  MemFile_StartSegment(&f, -1);
  return f.size;
}

// Counts the voices in any state but free, so one that is not yet sounding counts too. Scene and
// the restore benchmark both use it, which makes their numbers comparable.
int32_t playing() {
  int32_t n = 0;
  for (int32_t s = 0; s < SND_VOICE_COUNT; ++s) n += SND_GetVoice(s)->state != SND_VOICE_FREE;
  return n;
}

struct Scene {
  Scene() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ShimClock_InstallVirtual(1000);
    if (!ScrString_IsInitialized()) ScrString_Init();
    SndClientGameHooks hooks{};
    hooks.listenerView = listenerView;
    SND_SetClientGameHooks(&hooks);
    SND_SetAliasListSource(&SOURCE);
    SND_StartForTest();
    SND_LoadVolModGroupTable("default,1\nmusic,1\nvoice,1\nfx,1\n", "bench");
    SND_StandInClearMixVoices();
    SND_ClearRestoreBuffer();
    // One frame runs before any voice starts, so the listener is in place for the 3D voices that
    // follow.
    frame();  // the listener
    for (int32_t i = 0; i < 16; ++i) {
      const std::string name = "bench_flat_" + std::to_string(i);
      g_lists.push_back(aliases.make(name.c_str(), 1, SND_FLAG_2D | SND_FLAG_LOOPING));
      SND_PlaySoundAliasAtOrigin(g_lists.back()->head, 0, nullptr, 0, 1, 0);
    }
    for (int32_t i = 0; i < 32; ++i) {
      const std::string name = "bench_spatial_" + std::to_string(i);
      g_lists.push_back(aliases.make(name.c_str(), 1, SND_FLAG_LOOPING));
      g_lists.back()->head->distMax = 1e6f;
      const float at[3] = {float(10 * i), 50.0f, 0.0f};
      SND_PlaySoundAliasAtOrigin(g_lists.back()->head, i + 1, at, 0, 1, 0);
    }
    // Gives music slot 1 the first voice that plays the first flat list, then stops looking, since
    // one voice is enough.
    for (int32_t s = 0; s < SND_VOICE_COUNT; ++s)
      if (SND_GetVoice(s)->state != SND_VOICE_FREE && SND_GetVoice(s)->alias == g_lists[0]->head) {
        SND_SetMusicSlotVoice(1, s);
        break;
      }
    for (int32_t i = 0; i < 8; ++i) {
      // Each submix takes two neighbouring groups of the four in the table above, wrapping round:
      // submix 3 takes groups 3 and 0. Over the eight submixes each group is named four times.
      const int32_t groups[2] = {i % 4, (i + 1) % 4};
      const float levels[2] = {0.5f, 0.25f};
      SND_AddSubmix(ScrString_Intern(("bench_mix_" + std::to_string(i)).c_str(), 0), 0, 1.0f, 2, groups, levels);
    }
    // Another frame runs before the count, so voices holds the number after an update, as the
    // count following a restore does.
    frame();
    voices = playing();
  }
  // Sound is shut down first, while the alias source and the hooks are still set.
  ~Scene() {
    SND_Shutdown();
    SND_SetAliasListSource(nullptr);
    SND_SetClientGameHooks(nullptr);
    SND_StandInClearMixVoices();
    MemFile_Reset();
    ShimClock_UninstallVirtual();
    g_lists.clear();
  }
  // Moves the virtual clock on by 20 ms before the update. Static, so that the restore loop can
  // call it without going through its scene.
  static void frame() {
    ShimClock_AdvanceMs(20);
    SND_Update();
  }
  SndTestAliases aliases;
  int32_t voices = 0;
};

void BM_SoundSave48Voices(benchmark::State& state) {
  Scene scene;
  size_t bytes = 0;
  for (auto _ : state) bytes = save();
  state.counters["bytes"] = double(bytes);
  state.counters["voices"] = double(scene.voices);
}
BENCHMARK(BM_SoundSave48Voices)->Unit(benchmark::kMicrosecond);

void BM_SoundRestore48Voices(benchmark::State& state) {
  Scene scene;
  // Saved once, outside the loop; each iteration reads the same bytes back.
  const size_t bytes = save();
  int32_t back = 0;
  for (auto _ : state) {
    // Stopping the voices and clearing the submixes is setup for the next restore, so it is kept
    // out of the time.
    state.PauseTiming();
    SND_StopSounds(0);
    SND_ClearAllSubmixes(0);
    state.ResumeTiming();
    MemFile f;
    MemFile_InitForReading(&f, bytes, g_bytes.data(), false);
    MemFile_MoveToSegment(&f, SND_SAVE_SEGMENT);
    SND_BeginRestore(&f);
    MemFile_MoveToSegment(&f, -1);
    // The frame stays inside the timed part because the restore is only applied there.
    Scene::frame();
    back = playing();
  }
  // Checks the count of the last iteration only: 47 voices back out of 48 would report an error
  // instead of a time.
  if (back < scene.voices) state.SkipWithError("the voices did not come back");
  state.counters["bytes"] = double(bytes);
  state.counters["voices"] = double(back);
}
BENCHMARK(BM_SoundRestore48Voices)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
