// Translating references and assembling messages with parameters: a
// reference alone, a key with a literal and a translated parameter, a key
// whose translation holds parameters with their own slots, and "&&n"
// substitution; translations come from a hash table as the database's
// lookup would hand them out.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

#include "core/dvars/dvar.h"
#include "core/text/localize.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

std::unordered_map<std::string, std::string>& table() {
  static std::unordered_map<std::string, std::string> t;
  return t;
}

const char* find(const char* reference) {
  const auto it = table().find(reference);
  return it == table().end() ? nullptr : it->second.c_str();
}

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  Sys_InitMainThread();
  ScrString_Init();
  Dvar_Init();
  Loc_RegisterDvars();
  for (int i = 0; i < 5000; ++i) table()["EXE_FILLER_" + std::to_string(i)] = "filler text " + std::to_string(i);
  table()["EXE_KILLED_BY"] = "&&1 was killed by &&2 with a &&3";
  table()["WEAPON_RIFLE"] = "rifle";
  table()["MENU_PLAYER"] = "player &&1";
  Loc_SetHooks(LocHooks{find});
}

void BM_TranslateReference(benchmark::State& state) {
  setUp();
  for (auto _ : state) benchmark::DoNotOptimize(Loc_GetLocalizedString("EXE_KILLED_BY"));
}
BENCHMARK(BM_TranslateReference);

void BM_MessageWithParameters(benchmark::State& state) {
  setUp();
  const char* message = "EXE_KILLED_BY\x16\x1f" "Alice\x16\x1f" "Bob\x16\x1e" "WEAPON_RIFLE";
  for (auto _ : state) benchmark::DoNotOptimize(Loc_LocalizeTextMessage(message, "bench", 1));
}
BENCHMARK(BM_MessageWithParameters);

void BM_MessageWithNestedSlots(benchmark::State& state) {
  setUp();
  const char* message = "EXE_KILLED_BY\x16\x1e" "MENU_PLAYER\x16\x1f" "Bob\x16\x1e" "WEAPON_RIFLE";
  for (auto _ : state) benchmark::DoNotOptimize(Loc_LocalizeTextMessage(message, "bench", 0));
}
BENCHMARK(BM_MessageWithNestedSlots);

void BM_SubstituteParams(benchmark::State& state) {
  setUp();
  const LocParams params{3, {"Alice", "Bob", "rifle"}};
  char out[LOC_TEXT_SIZE];
  for (auto _ : state) {
    Loc_SubstituteParams("&&1 was killed by &&2 with a &&3", &params, out, sizeof(out));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SubstituteParams);

}  // namespace

BENCHMARK_MAIN();
