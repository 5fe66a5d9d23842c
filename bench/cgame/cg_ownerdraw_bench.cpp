// A HUD menu of 30 owner-drawn items painted once per iteration: the
// ammunition counter with a low clip and its flash, the weapon panel and
// names, the stance icon with its hints, the health bar and pulse while
// hurt, the sprint meter, the cursor hint with its key, the simple key
// hints, the invalid-command hint, the death quote, the action slots and
// their pad, the weapon icon and the low-ammunition warning, on a 1280 x 720
// display with a bound key table. Goal: under 80 us for the 30 items.
// Run a Release build: ./cgame_ownerdraw_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "bgame/bg_ammo.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_fields.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_hudstate.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_ownerdraw.h"
#include "client/cl_cgame_handoff.h"
#include "client/cl_scrplace.h"
#include "core/calllog.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_font.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "support/bgame/weapon_def_builder.h"
#include "support/renderer/test_material.h"

namespace {

constexpr int32_t ITEMS[30] = {5,  6,  20, 71, 72, 79, 81,  83,  84,  97,  98,  113, 114, 115, 116,
                               118, 120, 170, 171, 172, 173, 174, 5,  20,  72,  79,  98, 120, 171, 6};

const CgOwnerDrawShellHooks KEYS = {
    .keyBindingText =
        [](int32_t, const char* command, char* out, int32_t size) {
          std::snprintf(out, size_t(size), "%s", command[0] == '+' ? "MOUSE2" : "C");
          return true;
        },
    .commandBound = [](int32_t, const char*) { return true; },
};
const CgHudHooks HEALTH = {[](int32_t, int32_t* h, int32_t* m) {
  *h = 30;
  *m = 100;
}};

void BM_OwnerDrawMenu(benchmark::State& state) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Com_ResetErrorState();
  ScrString_Init();
  if (!Dvar_IsInitialized()) Dvar_Init();
  CG_RegisterDvars();
  CallLog_Enable(false);
  ScrPlace_Init();
  *CL_GetDisplayConfig() = ClDisplayConfig{1280, 720, 16.0f / 9.0f, 1.0f};
  ScrPlace_SetupPlacements();
  CL_InstallClientGameHandOffHooks();
  CG_SetOwnerDrawShellHooks(&KEYS);
  CG_SetHudHooks(&HEALTH);
  for (const char* name : {"cg_drawHealth", "cg_hudStanceHintPrints", "cg_drawHUD", "hud_drawHUD", "cg_drawpaused"})
    Dvar_SetBool(Dvar_FindVar(name), true);
  Dvar_SetFloat(cg_hudDvars.hud_fade_healthbar, 0.0f);
  Dvar_SetFloat(cg_hudDvars.hud_fade_sprint, 0.0f);
  Dvar_RegisterString("ui_deadquote", "QUOTE", 0);
  CG_SetConfigstring(CG_CS_HINT_STRINGS + 1, "Press &&1 to use");
  CG_ResetHudFrameState(0);
  CG_ResetOwnerDraws(0);

  BgTest_SetWeaponIntField(1, WEAPON_FIELD_CLIP_SIZE, 30);
  BgTest_SetWeaponIntField(1, WEAPON_FIELD_MAX_AMMO, 300);
  BgTest_SetWeaponFloatField(1, WEAPON_FIELD_LOW_AMMO_WARNING_THRESHOLD, 0.2f);
  BgTest_SetWeaponByteField(1, WEAPON_FIELD_ALLOWS_HOLD_BREATH, 1);
  BgTest_SetWeaponByteField(1, WEAPON_FIELD_ACTION_SLOT_SHOWS_AMMO, 1);
  ClientGameState* cgs = CG_GetClientGameState(0);
  PlayerState& ps = cgs->predictedPlayerState;
  std::memset(&ps, 0, sizeof(ps));
  BG_AddWeaponToFirstFreeSlot(&ps, 1);
  ps.weapon = 1;
  ps.adsFraction = 1.0f;
  ps.pmFlags = PMF_DUCKED;
  ps.cursorHint = 1;
  ps.cursorHintString = 1;
  ps.cursorHintEntity = 3999;
  BG_SetClipAmmoForWeapon(&ps, 1, false, 4, 0);
  BG_SetAmmoForWeapon(&ps, 1, false, 120);
  for (int32_t slot = 0; slot < ACTION_SLOT_COUNT; ++slot)
    ps.actionSlots[slot] = PlayerActionSlot{slot == 3 ? ACTION_SLOT_NIGHT_VISION : ACTION_SLOT_WEAPON, 1};
  cgs->time = 100000;
  cgs->frameTime = 16;
  CG_SetInvalidCmdHint(0, 1, 1);
  CG_SetDeathTime(0, 99000);

  Glyph glyphs[FONT_DIRECT_GLYPHS]{};
  for (Glyph& g : glyphs) g.dx = 8;
  TestMaterial picture{nullptr};
  Font font{"bench_font", 16, FONT_DIRECT_GLYPHS, const_cast<Material*>(picture.material()), nullptr, glyphs};
  const float color[4] = {1, 1, 1, 1};
  const CgOwnerDrawRectDef rect{100, 100, 40, 20, 0, 0};
  R_BeginFrameData();
  for (auto _ : state) {
    if (GfxCmdList* list = R_GetCommandList()) list->used = 0, list->reserveUsed = 0, list->lastCmd = nullptr;
    for (int32_t number : ITEMS)
      CG_OwnerDraw(0, &rect, rect.x, rect.y, rect.w, rect.h, 0, 0, 2, 2, number, 0, 0, &font, 0.5f, color,
                   picture.material(), 0, 0);
    cgs->time += 16;
    benchmark::ClobberMemory();
  }
  if (GfxCmdList* list = R_GetCommandList()) state.counters["cmd_bytes"] = double(list->used);
  if (GfxCmdList* list = R_GetCommandList()) list->used = 0, list->reserveUsed = 0, list->lastCmd = nullptr;
  R_EndFrameData();
  CG_SetOwnerDrawShellHooks(nullptr);
  CG_SetHudHooks(nullptr);
}
BENCHMARK(BM_OwnerDrawMenu)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
