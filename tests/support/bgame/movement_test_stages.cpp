// Plain movement stages for the movement frame's tests.
#include "movement_test_stages.h"

#include "bgame/bg_player.h"
#include "bgame/bg_pmove.h"

// Both traces below sweep pm->bounds, so the shape must be set before they run.
bool TestStage_StandingShape(PmoveStage, Pmove* pm, PmoveLocals*, PlayerState* ps) {
  BG_GetPlayerBounds(ps, &pm->bounds);
  return false;
}

bool TestStage_GroundTrace(PmoveStage, Pmove* pm, PmoveLocals* pml, PlayerState* ps) {
  // The 0.25 reaches past the 0.125 gap (MOVEMENT_REST_Z) at which a resting player hovers, so
  // standing still counts as a hit.
  const float end[3] = {ps->origin[0], ps->origin[1], ps->origin[2] - 0.25f};
  TraceResult trace;
  PM_TraceNoTouch(pm, &trace, ps->origin, end, &pm->bounds, ps->clientNum, pm->tracemask);
  pml->groundTrace = trace;
  if (trace.fraction < 1.0f && trace.normal[2] >= 0.7f) {
    pml->walking = 1;
    pml->groundPlane = 1;
    ps->groundEntityNum = Trace_GetEntityHitId(&trace);
  } else {
    pml->walking = 0;
    // A surface too steep to walk on still counts as a ground plane, but the player gets no ground
    // entity.
    pml->groundPlane = trace.fraction < 1.0f ? 1 : 0;
    ps->groundEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  }
  return false;
}

bool TestStage_SweepMove(PmoveStage, Pmove* pm, PmoveLocals* pml, PlayerState* ps) {
  float end[3];
  // At velocity 200 and a frametime of 0.05 the sweep is 10 units long; a hit at fraction 0.4
  // moves the player 4.
  for (int i = 0; i < 3; ++i) end[i] = ps->origin[i] + ps->velocity[i] * pml->frametime;
  TraceResult trace;
  PM_TraceAndTouch(pm, &trace, ps->origin, end, &pm->bounds, ps->clientNum, pm->tracemask);
  if (trace.startSolid) return false;
  const float start[3] = {ps->origin[0], ps->origin[1], ps->origin[2]};
  // Velocity is left as it was, so a blocked player neither slides nor climbs and presses on the
  // same surface in the next slice.
  for (int i = 0; i < 3; ++i) ps->origin[i] = start[i] + (end[i] - start[i]) * trace.fraction;
  return false;
}

// Walking and airborne players share one sweep, without gravity or friction.
void TestStages_InstallSweepMovement() {
  PM_StandInSetStage(PMSTAGE_CHECK_STANCE, TestStage_StandingShape);
  PM_StandInSetStage(PMSTAGE_GROUND_TRACE, TestStage_GroundTrace);
  PM_StandInSetStage(PMSTAGE_WALK_MOVE, TestStage_SweepMove);
  PM_StandInSetStage(PMSTAGE_AIR_MOVE, TestStage_SweepMove);
}
