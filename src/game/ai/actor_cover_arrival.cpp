// Cover arrival and the cover approach notify.
#include "game/ai/actor_cover_arrival.h"

#include <cmath>
#include <cstring>

#include "core/math/math_angles.h"
#include "core/math/math_matrix.h"
#include "core/math/math_vector.h"
#include "game/ai/actor.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_motion.h"
#include "game/ai/actor_path.h"
#include "game/ai/actor_state.h"
#include "game/ai/ai_geom.h"
#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_scr_load.h"
#include "game/g_traces.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

namespace {

constexpr int32_t ORIENT_DONT_CHANGE_RELATIVE = 2;
// Node kinds whose arrival the scripts plan.
constexpr uint32_t ARRIVAL_KINDS = (1u << NODE_COVER_STAND) | (1u << NODE_COVER_CROUCH) |
                                   (1u << NODE_COVER_CROUCH_WINDOW) | (1u << NODE_COVER_PRONE) |
                                   (1u << NODE_COVER_RIGHT) | (1u << NODE_COVER_LEFT) | (1u << NODE_COVER_MULTI) |
                                   (1u << NODE_EXPOSED) | (1u << NODE_CONCEAL_STAND) | (1u << NODE_CONCEAL_CROUCH) |
                                   (1u << NODE_CONCEAL_PRONE) | (1u << NODE_TURRET) | (1u << NODE_COVER_UP_3D) |
                                   (1u << NODE_COVER_RIGHT_3D) | (1u << NODE_COVER_LEFT_3D) |
                                   (1u << NODE_EXPOSED_3D);
// Lower limit of the radius in Actor_PathLeadsToward, so that a very close target does not shrink
// the test to nothing.
constexpr float LEAD_MIN_DIST = 128.0f;

// One entry per actor slot. Actor_SetArrivalTarget fills it, and the start and slide functions
// read it, so an entry means something only after a target was set for that slot's actor.
ActorArrival g_arrivals[ACTOR_MAX_COUNT];

void emptyFinish(Actor*, int32_t) {}
void emptyPain(Actor*, GameEntity*, int32_t, const float*, int32_t, const float*, int32_t) {}
bool neverResume(Actor*, int32_t) { return false; }

constexpr ActorStateHandlers ARRIVAL_ROW{
    .start = Actor_CoverArrival_Start,
    .finish = emptyFinish,
    .suspend = Actor_DefaultSuspend,
    .resume = neverResume,
    .think = Actor_CoverArrival_Think,
    .touch = Actor_DefaultTouch,
    .pain = emptyPain,
};

bool swimmer(const Actor* actor) { return actor->motion.swimmer != 0; }

// The index of the path's end point: the start of a traversal, else the goal.
int32_t endIndex(const ActorPath& path) { return Path_HasTraversal(&path) ? path.traversalIndex : 0; }

// Path points are stored in the path's own space and must be converted before they are compared
// with entity origins.
void pointWorld(const ActorPath& path, int32_t i, float* out) {
  std::memcpy(out, path.points[i].pos, 3 * sizeof(float));
  Path_LocalToWorld(&path, out);
}

void forwardOf(const float* angles, float* out) { AngleVectors(angles, out, nullptr, nullptr); }

}  // namespace

ActorArrival* Actor_GetArrival(const Actor* actor) { return &g_arrivals[Actor_GetSlotIndex(actor)]; }

// States below AI_STATE_PAIN replace the current state and are refused while simulatedStateLevel
// is not zero; the others are pushed on top. A refusal happens before the stored target, the
// motion or the path is changed.
bool Actor_SetArrivalTarget(Actor* actor, int32_t state, const float* position, float yaw, float pitch, float roll) {
  GameEntity* ent = actor->ent;
  if (!ent) return false;
  if (state < AI_STATE_PAIN) {
    if (actor->simulatedStateLevel != 0) return false;
    Actor_SetCurrentState(actor, state);
  } else {
    Actor_PushState(actor, state);
  }
  ActorArrival& a = *Actor_GetArrival(actor);
  a.yaw = yaw;
  a.pitch = swimmer(actor) ? pitch : 0.0f;
  a.roll = roll;
  const float d[3] = {position[0] - ent->currentOrigin[0], position[1] - ent->currentOrigin[1],
                      position[2] - ent->currentOrigin[2]};
  const float lenSq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  // A short move is done in one step, a longer one in ACTOR_ARRIVAL_STEPS equal parts. The count
  // is at least 1, so the division below cannot be by zero.
  const int16_t steps =
      lenSq > ACTOR_ARRIVAL_ONE_STEP_DIST * ACTOR_ARRIVAL_ONE_STEP_DIST ? int16_t(ACTOR_ARRIVAL_STEPS) : int16_t(1);
  for (int k = 0; k < 3; ++k) a.step[k] = d[k] / static_cast<float>(steps);
  a.stepCount = steps;
  // Old velocity and animation movement are cleared along with the path, so that what the actor
  // was doing before does not add to the slide.
  std::memset(actor->motion.velocity, 0, sizeof(actor->motion.velocity));
  std::memset(actor->motion.prevanimdelta, 0, sizeof(actor->motion.prevanimdelta));
  Actor_ClearPath(actor);
  return true;
}

bool Actor_StartScriptedMove(Actor* actor, int32_t state) {
  if (!actor->ent) return false;
  // The same refusal as in Actor_SetArrivalTarget, made early so that a blocked move returns false
  // without reading the parameters or raising a script error.
  if (state < AI_STATE_PAIN && actor->simulatedStateLevel != 0) return false;
  const uint32_t n = Scr_GetNumParam();
  // Position and yaw are required. The fourth and fifth parameters are a pair of angle sets, so
  // exactly four is an error.
  if (n < 2 || n == 4) {
    Scr_Error();
    return false;
  }
  float position[3];
  Scr_GetVector(0, position);
  // Angles are in the order pitch, yaw, roll, while the script passes yaw before pitch. The pitch
  // parameter is read for swimmers only.
  float angles[3] = {swimmer(actor) && n > 2 ? Scr_GetFloat(2) : 0.0f, Scr_GetFloat(1), 0.0f};
  if (n >= 5) {
    float a[3];
    float b[3];
    Scr_GetVector(3, a);
    Scr_GetVector(4, b);
    Axis axisA;
    Axis axisB;
    Axis backB;
    Axis turned;
    AnglesToAxis(a, axisA);
    AnglesToAxis(b, axisB);
    // The transpose of a rotation is its inverse, so the product is the rotation that leads from b
    // to a. With plain yaws of 90 for a and 30 for b it gives 60, and it replaces the yaw and
    // pitch read above.
    MatrixTranspose(axisB, backB);
    MatrixMultiply(backB, axisA, turned);
    AxisToAngles(turned, angles);
  }
  if (!Actor_SetArrivalTarget(actor, state, position, angles[1], angles[0], angles[2])) return false;
  // The script gets the final angles back, which it could not otherwise know when they were
  // computed from the pair. Nothing is returned when the move was refused.
  Scr_AddVector(angles);
  return true;
}

bool Actor_CoverArrival_Start(Actor* actor, int32_t) {
  const ActorArrival& a = *Actor_GetArrival(actor);
  actor->codeOrient.mode = ORIENT_DONT_CHANGE_RELATIVE;
  actor->scriptOrient.mode = 0;
  actor->codeOrient.pitch = swimmer(actor) ? a.pitch : 0.0f;
  actor->codeOrient.yaw = a.yaw;
  actor->codeOrient.roll = a.roll;
  // Actor_CoverArrival_Slide moves the origin itself, so the animation's own movement must not be
  // added to it.
  actor->suppressRootMotion = 1;
  actor->animMode = swimmer(actor) ? ACTOR_ANIMMODE_NOGRAVITY : ACTOR_ANIMMODE_ZONLY_PHYSICS;
  return true;
}

int32_t Actor_CoverArrival_Think(Actor* actor) {
  GameEntity* ent = actor->ent;
  if (!ent) return ACTOR_THINK_DONE;
  const AnimScriptRecord* arrival = Actor_GetSpeciesScript(actor, ANIMSCRIPT_COVER_ARRIVAL);
  Actor_SetAnimScript(actor, arrival, 0, actor->animMode);
  actor->pushable = 0;
  // The state lasts as long as its script runs, not until the steps are used up. When the script
  // ends, the actor goes to the exposed state and this call does no slide, so steps still left are
  // not applied here.
  if (!Actor_IsAnimScriptRunning(actor)) {
    Actor_SetCurrentState(actor, AI_STATE_EXPOSED);
    Actor_SetAnimScript(actor, Actor_ChooseCoverOrStopScript(actor), 0, ACTOR_ANIMMODE_NORMAL);
    Actor_ClearPath(actor);
    return ACTOR_THINK_AGAIN;
  }
  actor->debugStateName = "cover_arrival";
  return Actor_CoverArrival_Slide(actor);
}

int32_t Actor_CoverArrival_Slide(Actor* actor) {
  GameEntity* ent = actor->ent;
  if (!ent) return ACTOR_THINK_DONE;
  Actor_PreThink(actor);
  ActorArrival& a = *Actor_GetArrival(actor);
  // With the steps used up the actor stays in place, but the motion update below still runs on
  // every think.
  if (a.stepCount > 0) {
    if (swimmer(actor)) {
      for (int k = 0; k < 3; ++k) ent->currentOrigin[k] += a.step[k];
    } else {
      const float before[3] = {ent->currentOrigin[0], ent->currentOrigin[1], ent->currentOrigin[2]};
      // A walking actor ignores the height part of the step. It moves in the plane and takes its
      // height from the ground found by Actor_DropToGround.
      float at[3] = {before[0] + a.step[0], before[1] + a.step[1], before[2]};
      // No ground, or a rise that is too high, drops this step before the origin is written. The
      // count is not reduced, so the same step is tried again on the next think.
      if (!Actor_DropToGround(ent, at) || at[2] - before[2] >= ACTOR_ARRIVAL_MAX_RISE) {
        Actor_UpdateMotion(actor);
        return ACTOR_THINK_DONE;
      }
      std::memcpy(ent->currentOrigin, at, sizeof(at));
    }
    --a.stepCount;
  }
  Actor_UpdateMotion(actor);
  return ACTOR_THINK_DONE;
}

// The early returns, for a path that is still too long or ends too far away, leave
// requestarrivalnotify set, so the question is asked again later.
bool Actor_CoverApproachDue(Actor* actor) {
  const ActorPath& path = actor->path;
  if (actor->goingtoruntopos) return false;
  const bool hasPath = Path_Exists(&path);
  if (hasPath) {
    const int32_t end = endIndex(path);
    // Points are stored from the goal at index 0 back toward the actor, so this is the number of
    // points still ahead of the end point.
    if (path.pointCount - 1 - end >= ACTOR_APPROACH_POINTS) return false;
    float endPos[3];
    pointWorld(path, end, endPos);
    if (!actor->ent || Vec3DistanceSq(endPos, actor->ent->currentOrigin) > ACTOR_APPROACH_DIST * ACTOR_APPROACH_DIST)
      return false;
  }
  // From here on the request is spent whatever the answer. Actor_GetCoverApproachDir can raise it
  // again when it finds that the moment has not come.
  actor->requestarrivalnotify = 0;
  if (hasPath && Path_HasTraversal(&path)) return true;
  const PathNode* node = actor->sentient ? actor->sentient->node : nullptr;
  if (node && Path_NodeIsKind(node, ARRIVAL_KINDS) && hasPath) {
    float origin[3];
    Path_GetNodeOrigin(node, origin);
    float goal[3];
    Path_GetGoalPos(&path, goal);
    // The exact comparison is deliberate in effect: only a path whose goal is the node's very
    // origin counts, and one that ends at a shifted spot beside it does not.
    if (goal[0] == origin[0] && goal[1] == origin[1] && goal[2] == origin[2]) return true;
  }
  return actor->scriptedarrivalent != 0;
}

bool Actor_GetCoverApproachDir(Actor* actor, float* out) {
  GameEntity* ent = actor->ent;
  const ActorPath& path = actor->path;
  if (!ent || !Path_Exists(&path)) return false;
  float arrival[3];
  // Stays zero when no entity, traversal or node gives a facing. The product tested below is then
  // zero, and no path point counts as past the arrival.
  float dir[3] = {0.0f, 0.0f, 0.0f};
  const GameEntity* scripted = EntHandle_GetEnt(actor->scriptedarrivalent);
  const PathNode* node = actor->sentient ? actor->sentient->node : nullptr;
  if (scripted) {
    Path_GetGoalPos(&path, arrival);
    forwardOf(scripted->currentAngles, dir);
  } else if (PathNode* traversal = Path_HasTraversal(&path) ? Path_GetTraversalNode(&path) : nullptr) {
    Path_GetNodeOrigin(traversal, arrival);
    float angles[3];
    Path_GetNodeAngles(traversal, angles);
    forwardOf(angles, dir);
  } else {
    Path_GetGoalPos(&path, arrival);
    if (node) {
      float angles[3];
      Path_GetNodeAngles(node, angles);
      forwardOf(angles, dir);
    }
  }
  arrival[2] += ACTOR_APPROACH_RAISE;
  const int32_t end = endIndex(path);
  float approach[3];
  // With more than one point before the end, the direction depends on what can be seen from where.
  // On the last leg the path's start point is used instead.
  if (path.pointCount - 1 - end > 1) {
    float from[3] = {ent->currentOrigin[0], ent->currentOrigin[1], ent->currentOrigin[2] + ACTOR_APPROACH_RAISE};
    TraceResult tr{};
    G_TraceCapsule(&tr, from, arrival, &ent->box, ent->number, static_cast<int32_t>(actor->motion.contentMask));
    if (tr.fraction >= 1.0f && !tr.startSolid) {
      for (int k = 0; k < 3; ++k) approach[k] = arrival[k] - ent->currentOrigin[k];
    } else {
      int32_t visible = -1;
      float visiblePos[3] = {0.0f, 0.0f, 0.0f};
      float firstPos[3];
      pointWorld(path, end + 1, firstPos);
      // Walks from the arrival back toward the actor and stops at the first blocked point, so
      // visible ends as the farthest point of an unbroken clear run.
      for (int32_t i = end + 1; i < path.pointCount; ++i) {
        float p[3];
        pointWorld(path, i, p);
        if (i > end + 1 &&
            Vec2DistanceSq(p, arrival) > ACTOR_APPROACH_SEARCH_DIST * ACTOR_APPROACH_SEARCH_DIST)
          break;
        const float off[3] = {arrival[0] - p[0], arrival[1] - p[1], arrival[2] - p[2]};
        // Negative means that the point lies beyond the arrival along its facing. With the arrival
        // at 0 facing +x, a point at x = 20 gives -20. Such a point is replaced by the first one,
        // and if it is the first one it is skipped.
        if (off[0] * dir[0] + off[1] * dir[1] + off[2] * dir[2] < 0.0f) {
          if (i == end + 1) continue;
          std::memcpy(p, firstPos, sizeof(p));
        }
        const float raised[3] = {p[0], p[1], p[2] + ACTOR_APPROACH_RAISE};
        TraceResult line{};
        G_Trace(&line, raised, arrival, ent->number, static_cast<int32_t>(actor->motion.contentMask));
        if (line.fraction < 1.0f || line.startSolid) break;
        visible = i;
        std::memcpy(visiblePos, p, sizeof(p));
      }
      if (visible < 0) return false;
      // A lookahead index above the visible point means that the actor is not yet on the stretch
      // with a clear line. The request cleared by Actor_CoverApproachDue is raised again so that
      // the notify comes later instead of being lost.
      if (path.lookaheadIndex > visible) {
        actor->requestarrivalnotify = 1;
        return false;
      }
      for (int k = 0; k < 3; ++k) approach[k] = arrival[k] - visiblePos[k];
    }
  } else {
    float start[3] = {path.startPoint[0], path.startPoint[1], path.startPoint[2]};
    Path_LocalToWorld(&path, start);
    for (int k = 0; k < 3; ++k) approach[k] = arrival[k] - start[k];
    if (approach[0] * approach[0] + approach[1] * approach[1] >
        ACTOR_APPROACH_SEARCH_DIST * ACTOR_APPROACH_SEARCH_DIST)
      return false;
  }
  // Walkers approach in the plane; this also removes the height added to the arrival for the
  // traces.
  if (!swimmer(actor)) approach[2] = 0.0f;
  Vec3Normalize(approach);
  std::memcpy(out, approach, sizeof(approach));
  return true;
}

void Actor_NotifyCoverApproach(Actor* actor) {
  float approach[3];
  if (!Actor_GetCoverApproachDir(actor, approach)) return;
  GameEntity* ent = actor->ent;
  // The direction is pushed only when the script system can take it. The parameter count given to
  // the notify must match what was pushed, hence the two separate calls.
  if (Scr_IsSystemActive() && Scr_GetClassEntityArrayId(SCR_CLASS_ENTITY) != 0) {
    Scr_AddVector(approach);
    Scr_Notify(ent, scr_const.cover_approach, 1);
  } else {
    Scr_Notify(ent, scr_const.cover_approach, 0);
  }
}

void Actor_UpdateCoverApproach(Actor* actor) {
  // The order matters, because Actor_CoverApproachDue clears the request as a side effect and
  // should run only when one is pending.
  if (actor->requestarrivalnotify && Actor_CoverApproachDue(actor)) Actor_NotifyCoverApproach(actor);
}

bool Actor_PathLeadsToward(Actor* actor, const float* point) {
  const ActorPath& path = actor->path;
  if (!Path_Exists(&path) || !actor->sentient || !actor->sentient->prevnode || !actor->ent) return false;
  const float* at = actor->ent->currentOrigin;
  // The radius is the planar distance to the point, but at least 128: a point 50 away gives 128, a
  // point 300 away gives 300.
  const float r2 = std::fmax(LEAD_MIN_DIST * LEAD_MIN_DIST, Vec2DistanceSq(at, point));
  float toPoint[2] = {point[0] - at[0], point[1] - at[1]};
  int32_t behind = 0;
  const int32_t stop = Path_HasTraversal(&path) ? path.traversalIndex : 0;
  int32_t looked = 0;
  // Looks at no more than two points, beginning at the actor's end of the path, and stops at a
  // traversal.
  for (int32_t i = path.pointCount - 2; i >= stop && looked < 2; --i, ++looked) {
    float p[3];
    pointWorld(path, i, p);
    const float off[2] = {p[0] - at[0], p[1] - at[1]};
    const bool isBehind = off[0] * toPoint[0] + off[1] * toPoint[1] < 0.0f;
    behind += isBehind;
    // Two points behind the actor, seen from the direction of the target, mean that the path leads
    // away. One alone is allowed, since a path may begin with a short step back.
    if (behind >= 2) return false;
    if (Vec2DistanceSq(p, at) > r2) {
      // When the very first point already lies outside the radius it decides alone. A second point
      // out there just ends the search, with the answer true.
      if (looked == 0) return !isBehind;
      break;
    }
  }
  return true;
}

void Actor_InstallCoverArrivalState() {
  // All four species share one row, which has static storage and so stays valid after this call.
  for (int32_t species : {AI_SPECIES_HUMAN, AI_SPECIES_DOG, AI_SPECIES_CIVILIAN, AI_SPECIES_MECH})
    Actor_SetStateHandlers(species, AI_STATE_COVER_ARRIVAL, &ARRIVAL_ROW);
}
