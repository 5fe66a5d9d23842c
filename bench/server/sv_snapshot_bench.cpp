// One snapshot of a level of 4000 linked entities: the entity list, the
// copies and the message handed to the client's parser.
#include <benchmark/benchmark.h>

#include "game/g_entity.h"
#include "game/g_snapshot_standin.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "server/sv_client.h"
#include "server/sv_client_controls.h"
#include "server/sv_snapshot.h"

namespace {

// Fills the entity table and puts client 0 in the active state ahead of the loop, so only
// SV_BuildClientSnapshot and one state lookup are timed.
void BM_BuildSnapshot4000Entities(benchmark::State& state) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  ScrString_Init();
  G_InitEntities();
  G_StandInResetSnapshotServices();
  SV_StandInResetClients();
  SV_StandInSetServerState(2);
  SV_GetClient(0)->state = SV_CLIENT_ACTIVE;
  GameClient client{};
  for (uint32_t n = 0; n < MAX_GENTITIES; ++n) {
    GameEntity* ent = G_InitEntity(n);
    ent->linkFlags |= ENT_LINKED;
    ent->s.eType = 5;
    ent->s.pos.trBase[0] = float(n);
  }
  // client lives on this function's stack while entity 0 points at it, so the G_InitEntities call
  // after the loop has to stay ahead of the return.
  G_GetEntity(0)->client = &client;
  for (auto _ : state) {
    SV_BuildClientSnapshot();
    benchmark::DoNotOptimize(SV_GetSnapshotEntityState(3999));
  }
  G_InitEntities();
  SV_StandInResetClients();
  ScrString_Shutdown();
}
BENCHMARK(BM_BuildSnapshot4000Entities)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
