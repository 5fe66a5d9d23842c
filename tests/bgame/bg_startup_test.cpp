// The shared game code as the engine's own start-up leaves it: the server
// and client game starts registered the shared dvars (the console sets
// them) and the vehicles' and survival mode's dvars movement reads,
// installed both handler rows, through which movement traces, and reset
// the impact bursts; the script constant strings exist. A player then
// walks up a stair of the movement course through the server's row, with
// the console's pitch limit holding his view.
#include <gtest/gtest.h>

#include <cstring>

#include "bgame/bg_dvars.h"
#include "bgame/bg_entity_state.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_trajectory.h"
#include "cgame/cg_impact_burst.h"
#include "core/commands/cmd.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/text/com_parse.h"
#include "game/builtins/scr_const_strings.h"
#include "game/g_entity.h"
#include "game/g_pmove.h"
#include "movement_course.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/startup.h"
#include "script/scr_stringlist.h"
#include "q7sp/test_engine.h"

namespace {

TEST(BgameStartup, TheGameStartsRegisterTheSharedDvarsAndInstallTheHandlerRows) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());

  for (const char* name : {"bg_viewKickScale", "player_moveThreshhold", "bg_shock_movement", "jump_height",
                           "slide_enable", "mechProneeight", "mantle_over_dist_16", "riotshield_deployed_health",
                           "perk_footstepVolumeSelectiveHearingMin", "slide_move_callback_ignore_collision"})
    EXPECT_NE(Dvar_FindVar(name), nullptr) << name;
  EXPECT_EQ(bg_dvars.g_gravity, Dvar_FindVar("g_gravity"));

  // The console sets them like any other dvar.
  Cmd_ExecuteSingleCommand(0, 0, "player_view_pitch_up 70");
  EXPECT_EQ(bg_dvars.player_view_pitch_up->current.value, 70.0f);
  Cmd_ExecuteSingleCommand(0, 0, "set hudOutlineDuringADS 1");
  EXPECT_TRUE(bg_dvars.hudOutlineDuringADS->current.enabled);

  const float start[3] = {0.0f, 0.0f, 64.0f}, end[3] = {0.0f, 0.0f, -64.0f};
  const bounds shape = {{0.0f, 0.0f, 35.0f}, {15.0f, 15.0f, 35.0f}};
  for (uint8_t row : {PMOVE_HANDLER_CLIENT, PMOVE_HANDLER_SERVER, PMOVE_HANDLER_TRACE_ONLY}) {
    TraceResult r;
    BG_GetPmoveHandler(row)->trace(&r, start, end, &shape, 0, 1, nullptr);
    EXPECT_EQ(r.fraction, 1.0f) << "no map: nothing in the way (row " << int(row) << ")";
  }

  // What movement reads of its neighbours.
  const dvar* altitude = Dvar_FindVar("vehHelicopterControlsAltitude");
  ASSERT_NE(altitude, nullptr);
  EXPECT_EQ(altitude->current.integer, 2) << "left trigger and bumper";
  const dvar* survival = Dvar_FindVar("so_survival");
  ASSERT_NE(survival, nullptr);
  EXPECT_FALSE(survival->current.enabled);
  EXPECT_EQ(CG_GetImpactBurstSettings()->countMin, 1);
  struct Named {
    ScrString id;
    const char* text;
  };
  for (const Named& n : {Named{scr_const.j_shoulder_le, "j_shoulder_le"}, Named{scr_const.tag_ik_target, "tag_ik_target"},
                         Named{scr_const.goalWeight, "goalWeight"}, Named{scr_const.notifyName, "notifyName"},
                         Named{scr_const.return_pitch, "return_pitch"},
                         Named{scr_const.ground_slam_hit_player, "ground_slam_hit_player"},
                         Named{scr_const.j_neck, "j_neck"}, Named{scr_const.j_spine4, "j_spine4"}}) {
    ASSERT_NE(n.id, 0u) << n.text;
    EXPECT_STREQ(ScrString_GetText(n.id), n.text);
    EXPECT_EQ(ScrString_Find(n.text), n.id) << "made canonical once";
  }

  // A player walks into the 18-unit step of the course through the row the
  // server game's start installed, and climbs it.
  TestMapBuilder map;
  MovementCourse_Add(&map);
  map.install();
  GameEntity* player = G_InitEntity(0);
  player->eType = ET_PLAYER;
  player->clipmask = PM_PLAYER_TRACE_MASK;
  GameClient client{};
  player->client = &client;
  EXPECT_EQ(BG_EntityRecordGroundEntity(BG_HandlerEntityRecord(PMOVE_HANDLER_SERVER, 0)), ENTITYNUM_NONE);
  PlayerState& ps = client.ps;
  std::memset(&ps, 0, sizeof(ps));
  MovementCourse_Spot(LANE_STEP_18, ps.origin);
  ps.origin[0] = 105.0f;
  ps.origin[2] = 0.125f;
  ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  ps.gravity = 800;
  ps.speed = 190;
  ps.viewHeightTarget = 60;
  ps.viewHeightCurrent = 60.0f;
  ps.moveSpeedScale = 1.0f;
  ps.commandTime = 10000;
  ps.velocity[0] = 300.0f;
  UserCmd cmd{};
  cmd.serverTime = 10050;
  cmd.forwardMove = 127;
  G_PlayerMove(player, &cmd);
  EXPECT_EQ(ps.commandTime, 10050);
  EXPECT_NEAR(ps.origin[2], 18.125f, 1e-3f) << "up the step";
  EXPECT_EQ(ps.groundEntityNum, ENTITYNUM_WORLD);
  EXPECT_EQ(BG_EntityRecordGroundEntity(BG_HandlerEntityRecord(PMOVE_HANDLER_SERVER, 0)), ENTITYNUM_WORLD)
      << "the player's entity record stands where the move put it";

  // The view is held by the pitch limit the console set, the bob runs at
  // the game's bob scale, and the entity state follows the player.
  ps.bobSpeedScale = 1.0f;
  cmd.serverTime = 10100;
  cmd.angles[0] = -16384;  // 90 degrees up
  G_PlayerMove(player, &cmd);
  EXPECT_FLOAT_EQ(ps.viewAngles[0], -70.0f);
  EXPECT_NEAR(ps.deltaAngles[0], 20.0f, 1e-3f);
  EXPECT_GT(ps.bobCycle, 0);
  EntityState es{};
  BG_PlayerStateToEntityState(&ps, &es, false);
  EXPECT_EQ(es.pos.trBase[0], ps.origin[0]);
  EXPECT_EQ(es.apos.trBase[0], -70.0f);
  CM_Shutdown();
  ShimClock_UninstallVirtual();
}

}  // namespace
