// The mix state the sound frame advances: one submix update with all 16
// slots fading over 180 volume-mod groups, and the EQ assembly of one voice
// on a pain-vision bus with a mute amount.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "sound/frontend/snd_frontend.h"
#include "sound/frontend/snd_submix.h"
#include "sound/frontend/snd_volume.h"
#include "sound/mixer/snd_bus_filter.h"

namespace {

void setUp() {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  // The benchmarks never shut the string list down, so a later setUp in the same process finds it
  // running and must not start it again.
  if (!ScrString_IsInitialized()) ScrString_Init();
  SND_StartFrontEndForTest();
  std::string groups;
  // Writes one line per group, "g0,1,1,0" first, so the table is filled to its limit.
  for (int i = 0; i < SND_MAX_VOLMOD_GROUPS; ++i) groups += "g" + std::to_string(i) + ",1,1,0\n";
  SND_LoadVolModGroupTable(groups.c_str(), "bench.def");
  SND_LoadDspBusTable("name,voice limit,policy\ndefault,unlimited,\n", "bench.csv");
}

void BM_SubmixUpdateSixteenSlots(benchmark::State& state) {
  setUp();
  SND_InitSubmixes();
  const int32_t all[] = {SND_SUBMIX_PAIR_ALL_GROUPS};
  const float half[] = {0.5f};
  // Each slot gets its own name, bench0 upwards, so the submixes stay separate. A single pair is
  // passed because its group entry stands for all groups. A length of 1000000 stepped by 21 takes
  // about 47,620 updates.
  for (int i = 0; i < SND_MAX_SUBMIXES; ++i)
    SND_AddSubmix(ScrString_Intern(("bench" + std::to_string(i)).c_str(), 0), 1000000, 1.0f, 1, all, half);
  for (auto _ : state) SND_UpdateSubmixes(21, false);
  SND_InitSubmixes();
  SND_ShutdownFrontEnd();
}
BENCHMARK(BM_SubmixUpdateSixteenSlots);

void BM_VoiceFilterAssembly(benchmark::State& state) {
  setUp();
  SND_InitBusFilters();
  // The band goes on bus 0, the bus that SND_BuildVoiceFilters is asked for in the loop.
  SND_SetBusFilterBand(0, 0, 1, SND_FILTER_BELL, 3.0f, 500.0f, 1.0f);
  SND_PainVisionEqOn();
  SND_UpdatePainVisionEq(250);
  SndEqParams eq{};
  for (auto _ : state) {
    SND_BuildVoiceFilters(0, 0.5f, true, 0.5f, 8000.0f, &eq);
    benchmark::DoNotOptimize(eq);
  }
  SND_InitBusFilters();
  SND_ShutdownFrontEnd();
}
BENCHMARK(BM_VoiceFilterAssembly);

}  // namespace

BENCHMARK_MAIN();
