// The fixture of the movement stages' tests: the engine of bgame_test_env.h
// with the movement course installed, one player standing on a lane and
// its movement record on the server's row; commands through the movement
// frame, or one slice's locals made the way the frame makes them for the
// tests that call a stage directly.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "bgame/bg_ground.h"
#include "bgame/bg_platform.h"
#include "bgame/bg_player.h"
#include "bgame/bg_pmove.h"
#include "bgame_test_env.h"
#include "core/math/math_angles.h"
#include "movement_course.h"
#include "usercmd_builder.h"

// Where a player standing on the course's floors rests: the traces keep a
// shape this far off every surface.
inline constexpr float MOVEMENT_REST_Z = 0.125f;
// The command time the fixture's player starts at: later than the stance
// events' gap, so that the first stance change is not taken for a repeat.
inline constexpr int32_t MOVEMENT_START_TIME = 10000;

class MovementWorldTest : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    course = MovementCourse_Add(&map);
    map.install();
    standOn(LANE_FLOOR, 0.0f);
  }
  void TearDown() override {
    CM_Shutdown();
    BgameTest::TearDown();
  }

  // A standing player on the lane at x, resting on the floor (or at z when
  // given), on the world, facing +x, at MOVEMENT_START_TIME; a fresh
  // movement record on the server's row with the standing shape.
  void standOn(MovementLane lane, float x, float z = MOVEMENT_REST_Z) {
    float spot[3];
    MovementCourse_Spot(lane, spot);
    spot[0] = x;
    spot[2] = z;
    BgTest_InitPlayer(&ps, spot);
    ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
    ps.commandTime = MOVEMENT_START_TIME;
    BgTest_InitPmove(&pm, &ps, PMOVE_HANDLER_SERVER);
    BG_GetPlayerBounds(&ps, &pm.bounds);
  }

  // Puts the player in the air at the same place.
  void lift() { ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE); }

  // Lowers the player from where it is onto what lies below (within 256).
  void dropToGround() {
    const float below[3] = {ps.origin[0], ps.origin[1], ps.origin[2] - 256.0f};
    TraceResult trace;
    PM_TraceNoTouch(&pm, &trace, ps.origin, below, &pm.bounds, ps.clientNum, pm.tracemask);
    ASSERT_FALSE(trace.startSolid);
    ASSERT_LT(trace.fraction, 1.0f);
    const float from[3] = {ps.origin[0], ps.origin[1], ps.origin[2]};
    for (int i = 0; i < 3; ++i) ps.origin[i] = from[i] + (below[i] - from[i]) * trace.fraction;
  }

  // One command through the movement frame, msec after the player's time.
  // The next command's previous command is this one as it was sent (as the
  // server keeps it), not as the frame left it.
  // A command that names no weapon selects the player's current one, as the
  // client sends it.
  void command(int32_t msec, UserCmdBuilder cmd = UserCmdBuilder()) {
    pm.cmd = cmd.time(ps.commandTime + msec);
    if (pm.cmd.weapon == 0) pm.cmd.weapon = ps.weapon;
    const UserCmd sent = pm.cmd;
    Pmove_Execute(&pm);
    pm.oldcmd = sent;
  }

  // The locals of a slice of msec at the player's time, as the frame makes
  // them: the view vectors, the slice length and the platform's up axis.
  PmoveLocals locals(int32_t msec) {
    PmoveLocals pml;
    std::memset(&pml, 0, sizeof(pml));
    pml.msec = msec;
    pml.frametime = static_cast<float>(msec) * 0.001f;
    AngleVectors(ps.viewAngles, pml.forward, pml.right, pml.up);
    BG_GroundRefUpAxis(&ps, pm.handler, pml.groundRefUp);
    return pml;
  }

  // locals() with the ground trace run, as the frame's first one.
  PmoveLocals groundedLocals(int32_t msec) {
    PmoveLocals pml = locals(msec);
    PM_GroundTrace(&pm, &pml);
    return pml;
  }

  PlayerState ps;
  Pmove pm;
  TestMapBuilder map;
  MovementCourse course{};
};
