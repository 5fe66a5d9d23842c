// Linking script files from a zone: files of functions that call into the
// next files (far calls both ways), field names given by text and string
// constants, linked and validated as one load. Items are functions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/memory/physmem.h"
#include "core/memory/scratch_stack.h"
#include "core/text/com_parse.h"
#include "database/db_entries.h"
#include "database/db_file.h"
#include "database/db_zone.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "scrasm_zone.h"
#include "script/scr_animtree.h"
#include "script/scr_load.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

namespace {

// Both counts set the size of the ring: 40 files of 25 functions are 1,000 functions for each
// load.
constexpr int FILES = 40;
constexpr int FUNCTIONS = 25;

std::string source() {
  std::string s;
  for (int f = 0; f < FILES; ++f) {
    s += "file f" + std::to_string(f) + "\n";
    for (int g = 0; g < FUNCTIONS; ++g) {
      // Function g has the same text and field name in every file, so the 1,000 functions use 25
      // distinct texts and 25 field names.
      s += "func g" + std::to_string(g) + "\n CheckArgumentCount\n PushString \"text " + std::to_string(g) +
           "\"\n StoreLevelField field" + std::to_string(g) + "\n";
      s += " InvokeFarNoArgs f" + std::to_string((f + 1) % FILES) + "::g" + std::to_string(g) + "\n PopTop\n";
      // Adding FILES - 1 before the remainder keeps the index from going negative: file 0 gives 39
      // % 40 = 39, where -1 % 40 would stay -1 and name no file.
      s += " InvokeFarNoArgs f" + std::to_string((f + FILES - 1) % FILES) + "::g" + std::to_string(g) + "\n";
      s += " ReturnValue\n";
    }
  }
  return s;
}

void BM_LinkFiles(benchmark::State& state) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Sys_SetUnattended();
  Com_InitParseSessions();
  ScrString_Init();
  Dvar_Init();
  PMem_Init();
  ScratchStack_Init();
  DB_InitPools();
  DB_InitZones();
  DB_InitBlockInflate();
  Scr_InitHunkUsers();
  Scr_InitVariables();
  Scr_Init();
  std::vector<uint8_t> ff;
  std::string error;
  FFWriteOptions options;
  if (!ScrAsm_WriteZone(source(), "bench", options, &ff, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  XZoneFile file{};
  file.fd = -1;
  // The zone's bytes come from ff, which the file record points into without owning.
  file.memory = ff.data();
  file.memoryLength = ff.size();
  std::snprintf(file.name, sizeof(file.name), "bench");
  const uint16_t zone = DB_LoadZoneFile(&file, DB_ZONE_LEVEL);
  for (auto _ : state) {
    Scr_BeginLoadScripts();
    // Only f0 is asked for by name; its far calls name f1 and f39, and following the ring from
    // there reaches every file.
    benchmark::DoNotOptimize(Scr_LoadScript("f0"));
    Scr_EndLoadScripts();
    state.PauseTiming();
    // Unloading lets the next pass link from the start, and stays outside the measured time.
    Scr_ShutdownLoadedScripts();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * FILES * FUNCTIONS);
  DB_UnloadZoneFile(zone);
  Scr_Shutdown();
  Scr_FreeHunkUsers();
  ScratchStack_Shutdown();
  PMem_Shutdown();
}
BENCHMARK(BM_LinkFiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
