// Asset lookups by type and name over 100,000 loaded assets: hits (assets
// already handed out once) and misses (no such asset, no default asked), on
// one thread and on eight threads sharing the database's reader count. The
// names come in a scattered order over all assets (each lookup then misses
// the caches and the address translation), and for hits also from a working
// set of 1,024 assets loaded together, as a frame's repeated lookups of one
// zone's content would.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "database/db_access.h"
#include "database/db_entries.h"
#include "database/db_link.h"
#include "database/db_lookup.h"
#include "database/db_zone.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

constexpr uint32_t ASSETS = 100000;

struct Share {
  XAssetType type;
  uint32_t count;
};
// A mix of the kinds of assets a level holds many of.
constexpr Share SHARES[] = {
    {ASSET_TYPE_PIXELSHADER, 40000}, {ASSET_TYPE_VERTEXSHADER, 30000}, {ASSET_TYPE_IMAGE, 10000},
    {ASSET_TYPE_MATERIAL, 9000},     {ASSET_TYPE_SOUND, 6000},         {ASSET_TYPE_XANIM, 5000},
};

struct Probe {
  XAssetType type;
  std::string name;
};
std::vector<Probe> g_hits;
std::vector<Probe> g_misses;
std::vector<Probe> g_hotHits;
constexpr uint32_t HOT_SET = 1024;

void loadAssets() {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  ScrString_Init();
  DB_InitPools();
  DB_InitZones();
  const uint16_t zone = DB_AddZoneRecord("bench_level", 0x4);
  DB_SetCurrentZoneIndex(zone);
  DB_SetLoadMode(DB_ZONE_LOAD_SYNC);
  g_hits.reserve(ASSETS);
  uint64_t record[XASSET_MAX_HEADER_SIZE / 8];
  char name[64];
  for (const Share& share : SHARES) {
    for (uint32_t i = 0; i < share.count; ++i) {
      std::snprintf(name, sizeof(name), "bench/%s/asset_%06u", DB_GetXAssetTypeName(share.type), i);
      g_hits.push_back({share.type, name});
      std::snprintf(name, sizeof(name), "bench/%s/missing_%06u", DB_GetXAssetTypeName(share.type), i);
      g_misses.push_back({share.type, name});
    }
  }
  {
    DBExclusiveScope exclusive;
    for (const Probe& p : g_hits) {
      std::fill(std::begin(record), std::end(record), 0);
      DB_SetXAssetHeaderName(p.type, record, p.name.c_str());
      XAssetHeader header{record};
      DB_LinkXAssetEntry(p.type, &header);
    }
  }
  // Handed out once, as a running game would have: later hits take only
  // the reader's path.
  for (const Probe& p : g_hits) DB_FindAssetHeader(p.type, p.name.c_str(), false);
  for (uint32_t i = 0; i < HOT_SET; ++i) g_hotHits.push_back(g_hits[i]);
}

void lookups(benchmark::State& state, const std::vector<Probe>& probes) {
  // Each thread strides through the names in its own order.
  size_t i = static_cast<size_t>(state.thread_index()) * 7919;
  for (auto _ : state) {
    const Probe& p = probes[i % probes.size()];
    benchmark::DoNotOptimize(DB_FindAssetHeader(p.type, p.name.c_str(), false));
    i += 104729;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_FindAssetHeaderHit(benchmark::State& state) { lookups(state, g_hits); }
void BM_FindAssetHeaderMiss(benchmark::State& state) { lookups(state, g_misses); }
void BM_FindAssetHeaderHitWorkingSet(benchmark::State& state) { lookups(state, g_hotHits); }

BENCHMARK(BM_FindAssetHeaderHit)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_FindAssetHeaderHitWorkingSet)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_FindAssetHeaderMiss)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  loadAssets();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
