/*
 * Answers whether an actor's hull could walk between two points, without changing the actor. The
 * entry points narrow a general walk query step by step: each fills in some of the mask, step
 * height, start tolerance and ground entity, and control ends in Path_TraceMove, whose verdict is
 * returned. The point probe puts a vertical trace at the target in front of that walk, so a target
 * in solid or too far down is refused first.
 */
#include "game/ai/actor_move_probe.h"

#include "bgame/bg_player_state.h"
#include "collision/cm_public.h"
#include "game/ai/actor.h"
#include "game/ai/path_trace.h"
#include "game/g_entity.h"
#include "game/g_traces.h"

bool Actor_TraceGroundMove(const float* start, const float* target, int32_t passEnt, uint32_t mask, float* endOut,
                           float stepHeight, bool tolerateStartSolid, bool swimmer, int32_t groundEnt) {
  return Path_TraceMove(start, target, passEnt, mask, endOut, stepHeight, tolerateStartSolid, swimmer, nullptr,
                        groundEnt);
}

bool Actor_MoveTest(const float* start, const float* end, int32_t entnum, uint32_t mask, float* endOut,
                    int32_t groundEnt) {
  return Actor_TraceGroundMove(start, end, entnum, mask, endOut, ACTOR_PROBE_STEP_HEIGHT, false, false, groundEnt);
}

bool Actor_MoveTestFor(const Actor* actor, const float* start, const float* end) {
  if (!actor->ent) return false;
  return Actor_MoveTest(start, end, static_cast<int32_t>(actor->ent->number), actor->motion.contentMask, nullptr,
                        static_cast<int32_t>(actor->motion.groundEntNum));
}

bool Actor_CheckMoveToPoint(const Actor* actor, const float* start, const float* target, bool tolerateStartSolid,
                            bool checkDrop, bool maskFlag) {
  if (!actor->ent) return false;
  // Both branches force the body bits, off or on, so their state in the motion's own mask does not
  // matter; the other bits carry over.
  const uint32_t mask = maskFlag ? actor->motion.contentMask & ~ACTOR_PROBE_BODY_CONTENTS
                                 : actor->motion.contentMask | ACTOR_PROBE_BODY_CONTENTS;
  const int32_t self = static_cast<int32_t>(actor->ent->number);
  const float above[3] = {target[0], target[1], target[2] + ACTOR_PROBE_GROUND_REACH};
  const float below[3] = {target[0], target[1], target[2] - ACTOR_PROBE_GROUND_REACH};
  const bounds point{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
  TraceResult tr;
  G_TraceCapsule(&tr, above, below, &point, self, static_cast<int32_t>(mask | ACTOR_PROBE_POINT_EXTRA_CONTENTS));
  if (tr.startSolid) return false;
  if (checkDrop) {
    // The hit height is interpolated along the trace. With the start at z 100 and the target at 60
    // the trace runs from 132 to -12; fraction 0.5 gives 60, a drop of 40, refused. A trace that
    // hits nothing has fraction 1 and counts as 72 below the target.
    const float hitZ = above[2] + (below[2] - above[2]) * tr.fraction;
    if (start[2] - hitZ > ACTOR_PROBE_MAX_DROP) return false;
  }
  return Actor_TraceGroundMove(start, target, self, mask, nullptr, ACTOR_PROBE_STEP_HEIGHT, tolerateStartSolid,
                               actor->motion.swimmer != 0, static_cast<int32_t>(actor->motion.groundEntNum));
}
