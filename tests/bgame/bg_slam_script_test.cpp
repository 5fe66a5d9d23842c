// The slam's look-ahead as the scripts see it: a script thread on the
// player's entity waits for "ground_slam_hit_player" and is woken with the
// slam's id (slamStartTime * 32 + client number) and the actor the slam is
// about to reach; the VM of the script tests, the movement course under it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_jump.h"
#include "bgame/bg_player.h"
#include "bgame/bg_pmove.h"
#include "pmove_stage_recorder.h"
#include "bgame/bg_standin.h"
#include "cgame/cg_public.h"
#include "core/memory/hunk.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_standin.h"
#include "bgame_test_env.h"
#include "movement_course.h"
#include "script/scr_asm_fixture.h"
#include "server/sv_world.h"
#include "usercmd_builder.h"

namespace {

constexpr const char* WAITER = R"(
func waiter
  DeclareLocal 0
  DeclareLocal 1
  CheckArgumentCount
  PushString "ground_slam_hit_player"
  PushSelf
  WaitForNotify
  StoreOrUndefineLocal 1
  StoreOrUndefineLocal 0
  DropArguments
  LoadLocal0
  InvokeBuiltin1 1
  PopTop
  LoadLocal1
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
)";

class SlamScriptTest : public ScrAsmTest {
 protected:
  void SetUp() override {
    ScrAsmTest::SetUp();
    Hunk_Init();
    G_InitEntities();
    CG_ClearEntities();
    BgTest_ResetStages();
    BG_StandInReset();
    G_StandInReset();
    G_Init();
    // The server's world rows: the game's traces walk its entity sectors.
    SV_InstallCollisionHooks();
    SV_InstallGameHooks();
    MovementCourse_Add(&map);
    map.install();
    // The movement code's own records hold strings beyond the scripts'.
    checkLeaks_ = false;
  }
  void TearDown() override {
    CM_Shutdown();
    G_SetServerHooks(nullptr);
    G_InitEntities();
    for (uint8_t row = 0; row < PMOVE_HANDLER_COUNT; ++row) BG_SetPmoveHandler(row, nullptr);
    Hunk_Clear();
    ScrAsmTest::TearDown();
    BG_ResetDvarRecords();
  }

  // A slam straight down at 500 units/s from 300 above the floor lane,
  // and entity 5 of that type whose box (70 high) lies `below` under the
  // player.
  void slamOver(uint8_t type, float below) {
    float spot[3];
    MovementCourse_Spot(LANE_FLOOR, spot);
    spot[2] = 300.0f;
    BgTest_InitPlayer(&ps, spot);
    ps.commandTime = 10000;
    ps.highJumpFlags = HIGH_JUMP_SLAM_ALLOWED | HIGH_JUMP_SLAMMING;
    ps.slamStartTime = 9960;
    ps.slamPitch = 90;
    ps.velocity[2] = -500.0f;
    GameEntity* ent = G_InitEntity(5);
    ent->eType = type;
    ent->contents = CONTENTS_SOLID;
    ent->currentOrigin[0] = spot[0];
    ent->currentOrigin[1] = spot[1];
    ent->currentOrigin[2] = spot[2] - below;
    ent->box = bounds{{0.0f, 0.0f, 35.0f}, {15.0f, 15.0f, 35.0f}};
    G_LinkEntity(ent);
    BgTest_InitPmove(&pm, &ps, PMOVE_HANDLER_SERVER);
    BG_GetPlayerBounds(&ps, &pm.bounds);
    pml = PmoveLocals{};
  }

  TestMapBuilder map;
  PlayerState ps;
  Pmove pm;
  PmoveLocals pml;
};

TEST_F(SlamScriptTest, AScriptOnThePlayerLearnsOfTheActorTheSlamIsAboutToReach) {
  load(WAITER);
  Scr_FreeThread(Scr_ExecEntThreadNum(0, SCR_CLASS_ENTITY, fn("waiter"), 0));
  slamOver(ET_ACTOR, 180.0f);
  HighJump_SlamLookAhead(&pm, &pml);
  frame();
  ASSERT_EQ(log().size(), 2u);
  EXPECT_EQ(log()[0], "int " + std::to_string(9960 * 32 + 0)) << "the slam's id first";
  EXPECT_EQ(log()[1], "object kind " + std::to_string(Scr_GetObjectType(Scr_GetEntityId(5, SCR_CLASS_ENTITY))))
      << "then the actor";
  EXPECT_EQ(ps.velocity[2], -500.0f) << "the movement is not changed";
  EXPECT_EQ(ps.origin[2], 300.0f);
}

TEST_F(SlamScriptTest, NothingIsToldOfOtherEntitiesOrOfActorsOutOfReach) {
  load(WAITER);
  Scr_FreeThread(Scr_ExecEntThreadNum(0, SCR_CLASS_ENTITY, fn("waiter"), 0));
  slamOver(5, 180.0f);  // a script mover
  HighJump_SlamLookAhead(&pm, &pml);
  // 500 units/s gaining 1750 a second covers 135 in the look-ahead's
  // 200 ms: an actor whose top lies 140 below is not reached yet.
  slamOver(ET_ACTOR, 210.0f);
  HighJump_SlamLookAhead(&pm, &pml);
  frame();
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(Scr_GetStackDepth(), 0u);
}

TEST_F(SlamScriptTest, TheServersAirMoveLooksAhead) {
  load(WAITER);
  Scr_FreeThread(Scr_ExecEntThreadNum(0, SCR_CLASS_ENTITY, fn("waiter"), 0));
  slamOver(ET_ACTOR, 180.0f);
  pm.cmd = UserCmdBuilder().time(ps.commandTime + 16);
  Pmove_Execute(&pm);
  frame();
  EXPECT_EQ(log().size(), 2u);
}

}  // namespace
