// The client's configstring update: the server's table of 5472 canonical
// strings with 10 entries changed since the last update (the usual frame
// after a level settled), beside the same update moving every entry's
// reference whether it changed or not.
// Run a Release build: ./q7_client_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "client/cl_messages.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

constexpr int32_t CHANGED = 10;

struct Tables {
  std::vector<ScrString> a;
  std::vector<ScrString> b;  // a with CHANGED entries replaced
};

Tables& tables() {
  static Tables t = [] {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ScrString_Init();
    Tables out;
    out.a.resize(CL_MAX_CONFIGSTRINGS);
    for (int32_t i = 0; i < CL_MAX_CONFIGSTRINGS; ++i) {
      char text[32];
      std::snprintf(text, sizeof(text), "cs_%d", i % 700);
      out.a[i] = ScrString_Intern(text, 0);
    }
    out.b = out.a;
    for (int32_t k = 0; k < CHANGED; ++k) {
      char text[32];
      std::snprintf(text, sizeof(text), "changed_%d", k);
      out.b[size_t(k) * 500 + 3] = ScrString_Intern(text, 0);
    }
    return out;
  }();
  return t;
}

// Each iteration changes the 10 entries one way; the next one back.
void BM_UpdateConfigstrings(benchmark::State& state) {
  Tables& t = tables();
  CL_UpdateConfigstrings(t.a.data());
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    CL_UpdateConfigstrings(flip ? t.b.data() : t.a.data());
  }
  CL_ReleaseConfigStringHandles();
}
BENCHMARK(BM_UpdateConfigstrings)->Unit(benchmark::kMicrosecond);

// The peer: every entry takes a new reference and drops the old one.
void BM_UpdateMovingEveryReference(benchmark::State& state) {
  Tables& t = tables();
  std::vector<ScrString> copy(CL_MAX_CONFIGSTRINGS, 0);
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    const std::vector<ScrString>& next = flip ? t.b : t.a;
    for (int32_t i = 0; i < CL_MAX_CONFIGSTRINGS; ++i) {
      if (next[i]) ScrString_AddRef(next[i]);
      if (copy[i]) ScrString_RemoveRefToString(copy[i]);
      copy[i] = next[i];
    }
  }
  for (ScrString& s : copy)
    if (s) ScrString_RemoveRefToString(s);
}
BENCHMARK(BM_UpdateMovingEveryReference)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
