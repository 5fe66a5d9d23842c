// The engine the shared movement tests run on: the collision tests' engine
// services (main thread, locks, hunk, script strings), the server's world
// rows (the game's traces walk its entity sectors), the dvar registry,
// the server and client game starts (the shared dvars and both handler
// rows), empty entity arrays on both sides and the movement stand-ins and
// weapon-stage recorder reset; all of it undone afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "bgame/bg_dvars.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_pmove.h"
#include "pmove_stage_recorder.h"
#include "bgame/bg_standin.h"
#include "cgame/cg_public.h"
#include "cgame/cg_start.h"
#include "cgame/cg_tracers.h"
#include "cgame/cg_view.h"
#include "core/dvars/dvar.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_standin.h"
#include "server/sv_world.h"
#include "test_map_builder.h"
#include "vehicle/veh_public.h"
#include "weapon_def_builder.h"

inline void BgTest_StartEngine() {
  CmTest_StartEngine();
  SV_InstallGameHooks();
  Dvar_Init();
  G_InitEntities();
  CG_ClearEntities();
  BgTest_ResetStages();
  BgTest_ResetWeapons();
  G_StandInReset();
  G_Init();
  VEH_Init();
  CG_RegisterTracerDvars();
  CG_RegisterViewDvars();
  CG_InitSharedCode(0);
}

inline void BgTest_StopEngine() {
  BgTest_ResetStages();
  BgTest_ResetWeapons();
  G_StandInReset();
  G_InitEntities();
  CG_ClearEntities();
  for (uint8_t row = 0; row < PMOVE_HANDLER_COUNT; ++row) BG_SetPmoveHandler(row, nullptr);
  BG_SetStringTableFinder(nullptr);
  G_SetServerHooks(nullptr);
  VEH_Shutdown();
  Dvar_Shutdown();
  BG_ResetDvarRecords();
  CmTest_StopEngine();
}

class BgameTest : public ::testing::Test {
 protected:
  void SetUp() override { BgTest_StartEngine(); }
  void TearDown() override { BgTest_StopEngine(); }
};

// A live standing player at origin: client 0, airborne, standard eye
// height, no weapon.
inline void BgTest_InitPlayer(PlayerState* ps, const float* origin) {
  std::memset(ps, 0, sizeof(*ps));
  ps->clientNum = 0;
  ps->groundEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  ps->throwbackEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  ps->throwbackCandidateEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  ps->meleeChargeEnt = static_cast<uint16_t>(ENTITYNUM_NONE);
  ps->gravity = 800;
  ps->speed = 190;
  ps->viewHeightTarget = 60;
  ps->viewHeightCurrent = 60.0f;
  ps->moveSpeedScale = 1.0f;
  for (int i = 0; i < 3; ++i) ps->origin[i] = origin[i];
}

// A movement record for one command on the side's row, zeroed as the
// sides make theirs.
inline void BgTest_InitPmove(Pmove* pm, PlayerState* ps, uint8_t handler) {
  std::memset(pm, 0, sizeof(*pm));
  pm->ps = ps;
  pm->tracemask = PM_PLAYER_TRACE_MASK;
  pm->handler = handler;
  pm->lastBumpEntity = static_cast<uint16_t>(ENTITYNUM_NONE);
}
