// The per-frame zone test of zone art over a world of 256 art zones of
// four slabs each, the view standing in the last zone (every zone is
// tested, the last one's set applied on channel 0 each frame).
// Run a Release build: ./cgame_zoneart_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cgame/cg_fogsets.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_vision.h"
#include "cgame/cg_zoneart.h"
#include "core/dvars/dvar.h"
#include "renderer/r_artzones_standin.h"

namespace {

constexpr uint32_t ZONES = 256;
constexpr uint32_t SLABS_PER_ZONE = 4;

struct BenchWorld {
  std::string names = std::string("z") + '\0';
  std::vector<GfxArtZone> zones;
  std::vector<GfxArtZoneVolume> volumes;
  std::vector<GfxArtZoneSlab> slabs;
  WorldArtZones tree{};
  BenchWorld() {
    if (!Dvar_IsInitialized()) Dvar_Init();
    for (uint32_t z = 0; z < ZONES; ++z) {
      GfxArtZone zone{};
      zone.origin[0] = float(z) * 100.0f;
      zone.firstVolume = z;
      zone.volumeCount = 1;
      zone.flags = ART_ZONE_HAS_SET;
      zone.setName = 0;
      zone.lightsetName = zone.colorTableName = zone.soundContextName = -1;
      zone.transitionTime = 1.0f;
      zone.portal = -1;
      zones.push_back(zone);
      GfxArtZoneVolume v{};
      v.centre[0] = zone.origin[0];
      // Every box holds the view: the slabs decide, the last one each time.
      v.halfSize[0] = 30000.0f;
      v.halfSize[1] = v.halfSize[2] = 500.0f;
      v.firstSlab = uint32_t(slabs.size());
      v.slabCount = SLABS_PER_ZONE;
      volumes.push_back(v);
      for (uint32_t s = 0; s + 1 < SLABS_PER_ZONE; ++s)
        slabs.push_back(GfxArtZoneSlab{{0.0f, s % 2 ? 1.0f : 0.0f, s % 2 ? 0.0f : 1.0f}, 0.0f, 400.0f});
      slabs.push_back(GfxArtZoneSlab{{1.0f, 0.0f, 0.0f}, 0.0f, 49.0f});
    }
    tree = WorldArtZones{ZONES, zones.data(), 0, nullptr, ZONES, volumes.data(), uint32_t(slabs.size()), slabs.data(),
                         names.data(), uint32_t(names.size())};
    R_StandInSetWorldArtZones(&tree);
    CG_LoadFogSettingsFile("main(){ent=maps\\_utility::create_vision_set_fog(\"z\");ent.startdist=5;}", "bench");
    CG_ClearVisionState(0);
    VisionState* vs = CG_GetVisionState(0);
    CG_InitVisionSet(&vs->cache.sets[0]);
    std::snprintf(vs->cache.names[0], VISION_NAME_SIZE, "%s", "z");
    CG_ClearZoneArt(0);
    CG_ResolveZoneArtTables(0, "bench");
    ClientGameState* cgs = CG_GetClientGameState(0);
    cgs->refdef.origin[0] = float(ZONES - 1) * 100.0f;
    cgs->time = 1000;
  }
};

void BM_UpdateZoneArt(benchmark::State& state) {
  static BenchWorld world;
  ClientGameState* cgs = CG_GetClientGameState(0);
  for (auto _ : state) {
    cgs->time += 16;
    CG_UpdateZoneArt(0);
  }
  benchmark::DoNotOptimize(CG_GetVisionState(0)->current[0].filmBrightness);
}
BENCHMARK(BM_UpdateZoneArt)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
