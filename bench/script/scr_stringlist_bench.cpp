// Interned script strings under load: interning an existing text (with the
// matching release), creating and freeing new texts, and lookups, on one
// thread and on eight threads sharing the table. A loop that shares nothing
// runs beside them: its eight-thread ratio is what the cores given to the
// run offer at the time, the ceiling for the table's.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_ratio.h"
#include "script/scr_memorytree.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

constexpr int kTexts = 1024;
constexpr int kMaxThreads = 8;

std::vector<std::string> g_shared;                      // interned once, used by every thread
std::vector<std::string> g_own[kMaxThreads];            // per thread, interned once
std::vector<std::string> g_fresh[kMaxThreads];          // per thread, never kept

void setUpTexts() {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  ScrString_Init();
  for (int i = 0; i < kTexts; ++i) {
    g_shared.push_back("maps/shared_name_" + std::to_string(i));
    ScrString_Intern(g_shared.back().c_str(), SCR_USER_CONST);
  }
  for (int t = 0; t < kMaxThreads; ++t) {
    for (int i = 0; i < kTexts; ++i) {
      g_own[t].push_back("thread" + std::to_string(t) + "_field_" + std::to_string(i));
      ScrString_Intern(g_own[t].back().c_str(), SCR_USER_CONST);
      g_fresh[t].push_back("fresh" + std::to_string(t) + "_notify_" + std::to_string(i));
    }
  }
}

// Interns each text in turn and releases that reference again.
void internAndRelease(benchmark::State& state, const std::vector<std::string>& texts) {
  size_t i = 0;
  for (auto _ : state) {
    const std::string& text = texts[i++ % kTexts];
    const ScrString n = ScrString_Intern(text.c_str(), 0);
    benchmark::DoNotOptimize(n);
    ScrString_RemoveRef(n, static_cast<uint32_t>(text.size() + 1));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Intern of a text that exists, and the release of that reference.
void BM_InternExistingShared(benchmark::State& state) { internAndRelease(state, g_shared); }

void BM_InternExistingOwn(benchmark::State& state) {
  internAndRelease(state, g_own[state.thread_index() % kMaxThreads]);
}

// A text that does not exist: created, then freed by its only release.
void BM_InternNewAndFree(benchmark::State& state) {
  internAndRelease(state, g_fresh[state.thread_index() % kMaxThreads]);
}

void BM_FindShared(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(ScrString_Find(g_shared[i++ % kTexts].c_str()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_FindOwn(benchmark::State& state) {
  const auto& texts = g_own[state.thread_index() % kMaxThreads];
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(ScrString_Find(texts[i++ % kTexts].c_str()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The memory tree alone: allocation and free of a string-sized block.
void BM_TreeAllocFree(benchmark::State& state) {
  for (auto _ : state) {
    const uint32_t index = MT_AllocIndex(24, MT_TYPE_STRING);
    benchmark::DoNotOptimize(index);
    MT_FreeIndex(index, 24);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Shares nothing: each thread hashes its own texts, as an intern's first
// step does.
void BM_SharedNothing(benchmark::State& state) {
  const auto& texts = g_own[state.thread_index() % kMaxThreads];
  size_t i = 0;
  for (auto _ : state) {
    const std::string& text = texts[i++ % kTexts];
    uint32_t h = 0;
    for (const char c : text) h = h * 31 + static_cast<uint32_t>(static_cast<unsigned char>(c));
    benchmark::DoNotOptimize(h);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_InternExistingShared)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_InternExistingOwn)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_InternNewAndFree)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_FindShared)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_FindOwn)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_TreeAllocFree)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_SharedNothing)->Threads(1)->Threads(8)->UseRealTime();

// Eight threads together against one: 8x when nothing is shared and eight
// idle cores run the threads; the shared-nothing loop shows how much of that
// the machine gives at the moment.
constexpr BenchRatioPair PAIRS[] = {
    {"intern existing (shared texts), 8 threads vs 1", "BM_InternExistingShared/real_time/threads:8",
     "BM_InternExistingShared/real_time/threads:1", BENCH_RATIO_RATE},
    {"intern existing (own texts), 8 threads vs 1", "BM_InternExistingOwn/real_time/threads:8",
     "BM_InternExistingOwn/real_time/threads:1", BENCH_RATIO_RATE},
    {"intern new and free, 8 threads vs 1", "BM_InternNewAndFree/real_time/threads:8",
     "BM_InternNewAndFree/real_time/threads:1", BENCH_RATIO_RATE},
    {"find (shared texts), 8 threads vs 1", "BM_FindShared/real_time/threads:8", "BM_FindShared/real_time/threads:1",
     BENCH_RATIO_RATE},
    {"memory tree alloc and free, 8 threads vs 1", "BM_TreeAllocFree/real_time/threads:8",
     "BM_TreeAllocFree/real_time/threads:1", BENCH_RATIO_RATE},
    {"shared nothing (the machine's ceiling), 8 threads vs 1", "BM_SharedNothing/real_time/threads:8",
     "BM_SharedNothing/real_time/threads:1", BENCH_RATIO_RATE},
};

}  // namespace

int main(int argc, char** argv) {
  setUpTexts();
  return BenchRatio_Run(argc, argv, PAIRS, std::size(PAIRS));
}
