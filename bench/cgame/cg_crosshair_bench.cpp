// One frame of the crosshair and its indicators: the rifle's crosshair
// (centre and four pieces), 32 grenade indicators rebuilt from their
// entities and drawn (pointer, icon, fuse hand), and 12 live damage
// direction icons, the 2D commands written into a frame of the bench's own
// and emptied each pass. Goal: under 40 us.
// Run a Release build: ./cgame_crosshair_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "bgame/bg_exposure.h"
#include "bgame/bg_trajectory.h"
#include "cgame/cg_crosshair.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_indicators.h"
#include "cgame/cg_media.h"
#include "cgame/cg_snapshot.h"
#include "core/dvars/dvar.h"
#include "bgame_test_env.h"
#include "support/renderer/test_2d_frame.h"
#include "support/renderer/test_material.h"

namespace {

constexpr uint32_t RIFLE = 1;
constexpr uint32_t FRAG = 2;

// The library may call this function several times while it settles on an iteration count, so the
// setup has to be repeatable and the end of the function undoes the shared state that would get in
// the way.
void BM_CrosshairAndIndicators(benchmark::State& state) {
  BgTest_StartEngine();
  CG_RegisterDvars();
  // A repeated call finds the dvar already registered and skips this.
  if (!Dvar_FindVar("cg_drawCrosshair")) Dvar_RegisterBool("cg_drawCrosshair", true, 64);
  TestMaterial material(nullptr);
  const Material* m = material.material();
  CgMedia* media = CG_GetMutableMedia();
  media->hudMaterials[12] = media->hudMaterials[13] = m;
  for (int i = 2; i <= 5; ++i) media->singleHudMaterials[i] = m;
  TestWeaponTable& w = BgTest_Weapons();
  w.set<int32_t>(RIFLE, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET);
  w.set<const Material*>(RIFLE, CG_WEAPON_HUD_CROSSHAIR, m);
  w.set<const Material*>(RIFLE, CG_WEAPON_HUD_CROSSHAIR_CENTER, m);
  w.set<float>(RIFLE, CG_WEAPON_HUD_PIECE_SIZE, 16.0f);
  w.set<float>(RIFLE, CG_WEAPON_HUD_CENTER_SIZE, 8.0f);
  w.set<float>(RIFLE, CG_WEAPON_HUD_SPREAD_FACTOR, 1.0f);
  w.set<float>(RIFLE, WEAPON_FIELD_HIP_SPREAD_STAND_MAX, 10.0f);
  w.set<int32_t>(FRAG, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_GRENADE);
  w.set<int32_t>(FRAG, WEAPON_FIELD_FUSE_TIME, 3000);
  w.set<int32_t>(FRAG, CG_WEAPON_HUD_EXPLOSION_RADIUS, 200);
  w.set<uint8_t>(FRAG, CG_WEAPON_HUD_INDICATOR_ENABLED, 1);

  ClientGameState* cgs = CG_GetClientGameState(0);
  // The snapshot lives on the stack while the client state is global, which is why `snap` is set
  // back to null before returning.
  ServerSnapshot snapshot{};
  cgs->snap = &snapshot;
  cgs->time = 10000;
  cgs->refdef.width = 640;
  cgs->refdef.height = 480;
  // A half-angle tangent of 1 gives a 90 degree view in both directions. With the identity axis
  // below, the camera looks along +x, and a point is in view sideways while |y| is less than x.
  cgs->refdef.tanHalfFovX = cgs->refdef.tanHalfFovY = 1.0f;
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  std::memcpy(cgs->refdef.axis, axis, sizeof(axis));
  const float origin[3] = {0, 0, 0};
  BgTest_InitPlayer(&cgs->predictedPlayerState, origin);
  cgs->predictedPlayerState.weapon = RIFLE;
  cgs->predictedPlayerState.aimSpreadScale = 128.0f;
  CG_ResetIndicators(0);
  // The directions are spread 30 degrees apart, from 0 to 330, with damage on even entries and
  // stun on odd ones, so both kinds are drawn.
  for (int32_t i = 0; i < CG_DAMAGE_DIRECTION_COUNT; ++i) {
    const float dir[3] = {1, 0, 0};
    CG_AddDamageDirection(0, dir, float(i * 30), i % 2 ? CG_DAMAGE_KIND_STUN : CG_DAMAGE_KIND_DAMAGE);
  }
  ClientEntity grenades[CG_MAX_GRENADE_INDICATORS]{};
  for (int32_t i = 0; i < CG_MAX_GRENADE_INDICATORS; ++i) {
    ClientEntity& e = grenades[i];
    // The grenades run from x = 40 to x = 226 and alternate between y = 20 and y = -20. Even the
    // nearest, at (40, 20), is inside the horizontal view.
    e.lerpOrigin[0] = float(40 + i * 6);
    e.lerpOrigin[1] = float(i % 2 ? -20 : 20);
    e.currentState.number = int16_t(100 + i);
    e.currentState.weapon = FRAG;
    e.currentState.pos.trType = TR_STATIONARY;
    const int32_t fuseEnd = 11000 + i * 50;
    // The end time is copied as raw bytes to the start of the type data. The values run from 11000
    // for the first grenade to 12550 for the last.
    std::memcpy(e.currentState.typeData, &fuseEnd, sizeof(fuseEnd));
  }
  // Every grenade's danger samples the player through a clear line trace.
  const BgLineTraceFn savedTrace = BG_GetExposureLineTrace();
  // The trace hook is global, so the previous one is saved above and put back after the loop. The
  // lambda captures nothing, which lets it convert to a plain function pointer.
  BG_SetExposureLineTrace([](const float*, const float*, uint16_t, int32_t) { return 1.0f; });
  Test2DFrame frame;
  int32_t t = 11000;
  for (auto _ : state) {
    cgs->time = ++t;
    // The indicators are added again on every pass, before the draw calls that use them, so the
    // cost of building them is part of the measured time.
    for (const ClientEntity& e : grenades) CG_AddGrenadeIndicator(0, &e);
    CG_DrawDamageDirection(0);
    CG_DrawCrosshair(0);
    CG_DrawGrenadeIndicators(0);
    // Without this, each pass would append its 2D commands to those of the pass before, and the
    // frame would keep growing.
    frame.clear();
    // The clock steps by 1 ms from 11001 to 15001 and then starts over, so it is never more than
    // 5001 ms past the 10000 at which the damage directions were added.
    if (t > 15000) t = 11000;
  }
  BG_SetExposureLineTrace(savedTrace);
  cgs->snap = nullptr;
  CG_ResetIndicators(0);
  BgTest_StopEngine();
}
BENCHMARK(BM_CrosshairAndIndicators)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
