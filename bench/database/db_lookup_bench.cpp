// Asset lookups by type and name over 100,000 loaded assets: hits (assets
// already handed out once) and misses (no such asset, no default asked), on
// one thread and on eight threads sharing the database's reader count. The
// names come in a scattered order over all assets (each lookup then misses
// the caches and the address translation), and for hits also from a working
// set of 1,024 assets loaded together, as a frame's repeated lookups of one
// zone's content would. The peer is a std::unordered_map from name to
// header probed with the same names in the same order on one thread; the
// eight-thread runs are set against the one-thread runs of the same probes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_ratio.h"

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
std::unordered_map<std::string, void*> g_peer;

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
      const XAssetEntry* e = DB_LinkXAssetEntry(p.type, &header);
      g_peer.emplace(p.name, e ? e->header.data : nullptr);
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

// The same probes in the same order through the peer.
void peerLookups(benchmark::State& state, const std::vector<Probe>& probes) {
  size_t i = static_cast<size_t>(state.thread_index()) * 7919;
  for (auto _ : state) {
    const Probe& p = probes[i % probes.size()];
    const auto it = g_peer.find(p.name);
    benchmark::DoNotOptimize(it == g_peer.end() ? nullptr : it->second);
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

void BM_PeerUnorderedMapHit(benchmark::State& state) { peerLookups(state, g_hits); }
void BM_PeerUnorderedMapMiss(benchmark::State& state) { peerLookups(state, g_misses); }
void BM_PeerUnorderedMapHitWorkingSet(benchmark::State& state) { peerLookups(state, g_hotHits); }
BENCHMARK(BM_PeerUnorderedMapHit)->Threads(1)->UseRealTime();
BENCHMARK(BM_PeerUnorderedMapHitWorkingSet)->Threads(1)->UseRealTime();
BENCHMARK(BM_PeerUnorderedMapMiss)->Threads(1)->UseRealTime();

constexpr BenchRatioPair PAIRS[] = {
    {"working set, 8 threads vs 1 (scaling)", "BM_FindAssetHeaderHitWorkingSet/real_time/threads:8",
     "BM_FindAssetHeaderHitWorkingSet/real_time/threads:1", BENCH_RATIO_RATE},
    {"scattered hits, 8 threads vs 1 (scaling)", "BM_FindAssetHeaderHit/real_time/threads:8",
     "BM_FindAssetHeaderHit/real_time/threads:1", BENCH_RATIO_RATE},
    {"misses, 8 threads vs 1 (scaling)", "BM_FindAssetHeaderMiss/real_time/threads:8",
     "BM_FindAssetHeaderMiss/real_time/threads:1", BENCH_RATIO_RATE},
    {"working set, 1 thread vs unordered_map", "BM_FindAssetHeaderHitWorkingSet/real_time/threads:1",
     "BM_PeerUnorderedMapHitWorkingSet/real_time/threads:1", BENCH_RATIO_TIME},
    {"scattered hits, 1 thread vs unordered_map", "BM_FindAssetHeaderHit/real_time/threads:1",
     "BM_PeerUnorderedMapHit/real_time/threads:1", BENCH_RATIO_TIME},
    {"misses, 1 thread vs unordered_map", "BM_FindAssetHeaderMiss/real_time/threads:1",
     "BM_PeerUnorderedMapMiss/real_time/threads:1", BENCH_RATIO_TIME},
};

}  // namespace

int main(int argc, char** argv) {
  loadAssets();
  return BenchRatio_Run(argc, argv, PAIRS, std::size(PAIRS));
}
