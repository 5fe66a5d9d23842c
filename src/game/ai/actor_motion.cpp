// Actor motion for the frame: the pre-think step, the animation modes'
// displacement, steering along the path and the ease into its end.
#include "game/ai/actor_motion.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "anim/xanim.h"
#include "bgame/bg_helpers.h"
#include "bgame/bg_prone.h"
#include "core/hook_records.h"
#include "script/scr_const_strings.h"
#include "anim/xanim_delta.h"
#include "core/dvars/dvar.h"
#include "core/math/math_angles.h"
#include "core/math/math_types.h"
#include "game/ai/actor.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_cover.h"
#include "game/ai/actor_cover_arrival.h"
#include "game/ai/actor_move.h"
#include "game/ai/actor_exposed.h"
#include "game/ai/actor_state.h"
#include "game/ai/path_node.h"
#include "game/ai/path_trace.h"
#include "script/scr_stack.h"
#include "game/ai/actor_services.h"
#include "collision/cm_public.h"
#include "game/ai/actor_orient.h"
#include "game/ai/ai_perception.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_entity_link.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "game/g_slide.h"

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float DEG = 180.0f / PI;
// Beyond this yaw difference the wanted direction is taken as it is.
constexpr float STEER_TAKE_AS_IS_DEG = 135.0f;
// Near the path's start the limit grows toward a half turn within this.
constexpr float STEER_START_RADIUS_SQ = 120.0f * 120.0f;
// Root-motion node of the actors' trees.
constexpr uint32_t ROOT_ANIM = 0;

// lookahead is the distance over which sharpTurnDue walks the half-way direction, maxTurn the
// limit in degrees for one steering step, and sharpCos the cosine below which a turn counts as
// sharp: 0.5 stands for 60 degrees, 0.766 for about 40.
struct SteerParams {
  float lookahead;
  float maxTurn;
  float sharpCos;
};

// Brings an angle into [-180, 180). fmod keeps the sign of its input, so a negative remainder is
// lifted by a full circle first: 190 becomes 10 and then -170, while -190 becomes -10, 350 and
// then 170. An input of 180 comes back as -180.
float wrap180(float a) {
  a = std::fmod(a + 180.0f, 360.0f);
  if (a < 0.0f) a += 360.0f;
  return a - 180.0f;
}

// The order of the cases decides: swimming beats the actor's own smoothing values, and those beat
// the rows chosen by speed. The speed is the length of one frame's root motion, as
// Actor_UpdateAnimMode passes it.
SteerParams steerParams(const Actor* actor, float speed) {
  const bool dog = actor->species == AI_SPECIES_DOG;
  SteerParams p;
  if (actor->motion.swimmer) {
    p = {200.0f, ACTOR_STEER_SWIM_TURN, 0.707f};
  } else if (actor->usepathsmoothingvalues) {
    p = {actor->pathlookaheaddist, actor->maxturnspeed, actor->sharpturn};
  } else if (speed > ACTOR_STEER_RUN_SPEED) {
    p = {150.0f, dog ? ACTOR_STEER_DOG_RUN_TURN : ACTOR_STEER_RUN_TURN, dog ? 0.70710678f : 0.766f};
  } else if (speed > ACTOR_STEER_WALK_SPEED) {
    p = {120.0f, ACTOR_STEER_WALK_TURN, 0.642f};
  } else {
    p = {70.0f, ACTOR_STEER_SLOW_TURN, 0.5f};
  }
  // Added on top of whichever row was chosen, the actor's own values included, so a running dog
  // looks 200 units ahead.
  if (dog) p.lookahead += 50.0f;
  // A value below -360 marks that no earlier turn is remembered. With no history to limit the
  // change, the first step may turn twice as far.
  if (actor->lastTurnAngle < -360.0f) p.maxTurn *= 2.0f;
  return p;
}

// The root motion of the tree's last frame step (zero without a tree).
void rootDelta(const Actor* actor, float* yawDelta, float* trans) {
  // Cleared up front so that the early return below still hands back a zero step and a zero turn.
  trans[0] = trans[1] = trans[2] = 0.0f;
  *yawDelta = 0.0f;
  const DObj* obj = actor->ent ? Com_GetServerDObjForEnt(actor->ent) : nullptr;
  if (!obj || !obj->tree) return;
  float rot[4];
  // rot is a quaternion of which the z and w parts give the yaw. atan2 yields half the angle: for
  // a quarter turn both parts are about 0.707, which gives 45 degrees and, doubled, 90.
  XAnimCalcDelta(obj->tree, ROOT_ANIM, rot, trans, false);
  *yawDelta = 2.0f * std::atan2(rot[2], rot[3]) * DEG;
}

// Motion kind and displacement of the animation-driven modes 2 to 8.
struct AnimModeRow {
  // Copied into motion.motionKind, which Actor_UpdateMotion also reads to decide whether the actor
  // may step aside for someone.
  int32_t motionKind;
  // When false, prevanimdelta is zeroed and the animation adds no step of its own.
  bool displaces;
  // Decides whether the vertical part of the root motion is kept; otherwise the step is planar.
  bool full3d;
  // Lets the root motion's yaw turn the actor before the step is computed.
  bool rotates;
};
// Indexed directly by animMode, so the rows must stay in the order of the mode values. Rows 0 and
// 1 hold the places of modes that Actor_UpdateAnimMode handles outside the table.
constexpr AnimModeRow ANIM_MODE_ROWS[] = {
    {ACTOR_MOTION_WALK, false, false, false},        // 0 none
    {ACTOR_MOTION_WALK_STEPS, false, false, false},  // 1 normal (steered)
    {ACTOR_MOTION_WALK_STEPS2, true, false, false},  // 2
    {ACTOR_MOTION_WALK_STEPS, false, false, true},   // 3 angle deltas
    {ACTOR_MOTION_WALK_STEPS2, true, false, true},   // 4 gravity
    {ACTOR_MOTION_NOCLIP, true, true, true},         // 5
    {ACTOR_MOTION_BALLISTIC, true, true, true},      // 6 gravity_noclip
    {ACTOR_MOTION_FREE, true, true, true},           // 7 nogravity
    {ACTOR_MOTION_TWO_PASS, true, false, true},      // 8 zonly_physics
};

// How far the turned direction is walk-tested.
constexpr float STEER_CLAMPED_WALK_DIST = 30.0f;
constexpr float STEER_WALK_STEP = 18.0f;

// The walk test from the actor's origin along the planar direction.
bool walkable(const Actor* actor, const float* dir, float dist) {
  const GameEntity* ent = actor->ent;
  const float* o = ent->currentOrigin;
  // dir has to be a unit vector for dist to be a real distance. The end keeps the start's height.
  const float end[3] = {o[0] + dir[0] * dist, o[1] + dir[1] * dist, o[2]};
  return Path_TraceMove(o, end, static_cast<int32_t>(ent->number), actor->path.contentMask, nullptr, STEER_WALK_STEP,
                        false, false, nullptr, static_cast<int32_t>(ENTITYNUM_NONE));
}

// A turn the path asks for that is too sharp for the steering, or whose
// half-way direction cannot be walked over the lookahead.
bool sharpTurnDue(Actor* actor, const float* dir, const SteerParams& p) {
  const PathSharpTurnLimits limits{static_cast<float>(actor->sharpturnlookaheaddist),
                                   static_cast<float>(actor->postsharpturnlookaheaddist),
                                   static_cast<float>(actor->sharpturntooclosetodestdist)};
  float turnDir[3] = {0.0f, 0.0f, 0.0f};
  GameEntity* ent = actor->ent;
  if (!Path_CheckSharpTurn(&actor->path, ent->currentOrigin, ent->currentAngles, actor->motion.stairsstate,
                           std::hypot(actor->motion.velocity[0], actor->motion.velocity[1]), &limits, turnDir))
    return false;
  // The turn comes back in the path's own frame while dir is already in world space, so it must be
  // converted before the two are compared.
  Path_DirLocalToWorld(&actor->path, turnDir);
  const float tl = std::hypot(turnDir[0], turnDir[1]);
  if (tl <= 0.0f) return false;
  const float t[2] = {turnDir[0] / tl, turnDir[1] / tl};
  // Both vectors have unit length, so the dot product is the cosine of the angle between them, and
  // a smaller value means a wider turn. With a limit of 0.642, a turn of 60 degrees (0.5) is sharp
  // and one of 30 degrees (0.866) is not.
  if (t[0] * dir[0] + t[1] * dir[1] < p.sharpCos) return true;
  // The sum of two unit vectors points midway between them, which stands for the corner the actor
  // would cut while turning smoothly.
  float half[2] = {t[0] + dir[0], t[1] + dir[1]};
  const float hl = std::hypot(half[0], half[1]);
  // Exactly opposite directions cancel out and leave nothing to normalise, so they count as sharp.
  if (hl <= 0.0f) return true;
  half[0] /= hl;
  half[1] /= hl;
  return !walkable(actor, half, p.lookahead);
}

// Null until Actor_RegisterMotionDvars has run; Actor_ApplyDogLean uses the default value until
// then.
const dvar* g_pathMomentum;

// Handles hold the entity number plus one, so that 0 can mean nobody: entity 0 is stored as 1.
void makeYield(Actor* a, const GameEntity* to) { a->yieldTo = static_cast<EntHandle>(to->number + 1); }

// A stopped or yielding actor keeps its path but takes no step along it. Actor_UpdateAnimMode
// still updates the path in that case, so it can be resumed.
bool pathMoves(const Actor* actor) {
  return actor->movemode != ACTOR_MOVEMODE_STOP && Actor_HasPath(actor) && !actor->yieldTo;
}

}  // namespace

namespace {
// While this is null, dogs steer along their paths by the common code.
const ActorDogMotionHooks* g_dogHooks;
}  // namespace

// Just the pointer is kept, so the table must live as long as it is installed.
void Actor_SetDogMotionHooks(const ActorDogMotionHooks* hooks) { g_dogHooks = hooks; }

namespace {
// The pointer is read when the lambda runs, not when the record is built, so a table installed
// later is still seen. All four members are marked as needed because Actor_UpdateAnimMode tests
// only the table pointer before calling them.
const HookRecordRegistration ACTOR_DOG_MOTION_HOOKS_RECORD{
    "ActorDogMotionHooks", [] { return hookRecord(g_dogHooks); },
    HOOK_MEMBERS(ActorDogMotionHooks,
                 HOOK_NEEDED(canFollowHandlerMove),
                 HOOK_NEEDED(followHandlerStep),
                 HOOK_NEEDED(isDriven),
                 HOOK_NEEDED(steerByPlayer))};
}  // namespace

void Actor_PreThink(Actor* actor) {
  const int32_t now = G_GetTime();
  // One run per game time. A second run in the same frame would copy the freshly cleared
  // relativedir over prevRelativeDir and lose the previous direction.
  if (actor->lastPreThinkTime == now) return;
  actor->lastPreThinkTime = now;
  // A favourite enemy is always known where it is.
  if (Sentient* favourite = SentientHandle_Get(&actor->favoriteenemy); favourite && actor->sentient)
    Actor_UpdateKnownPos(actor, favourite, ACTOR_NOTICE_FAVORITE_ENEMY);
  actor->gunblockedbywall = 0;
  actor->prevRelativeDir = actor->relativedir;
  actor->relativedir = 0;
}

void Actor_SteerAlongPath(Actor* actor, float speed) {
  GameEntity* ent = actor->ent;
  ActorPath* path = &actor->path;
  // The update can end the path, hence the check right after it, before any lookahead field is
  // read.
  Path_Update(path, ent->currentOrigin, false, true, true, nullptr);
  if (!Path_Exists(path)) return;
  float dir[3] = {path->lookaheadDir[0], path->lookaheadDir[1], 0.0f};
  Path_DirLocalToWorld(path, dir);
  const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
  if (len <= 0.0f) {
    // Without a planar direction there is no step. Clearing the delta keeps last frame's step from
    // being repeated.
    std::memset(actor->motion.prevanimdelta, 0, sizeof(actor->motion.prevanimdelta));
    return;
  }
  dir[0] /= len;
  dir[1] /= len;
  SteerParams p = steerParams(actor, speed);

  // The cheap tests come first, so the traces in sharpTurnDue run only for an actor in normal mode
  // whose animation really moves.
  const bool sharp = actor->animMode == ACTOR_ANIMMODE_NORMAL && speed > 0.0f && sharpTurnDue(actor, dir, p);
  if (sharp) {
    // The three values pushed here must match the count given to Scr_Notify.
    Scr_AddInt(0);
    Scr_AddVector(dir);
    Scr_AddInt(actor->stateStack[actor->stateLevel] == AI_STATE_EXPOSED &&
                       actor->subStateStack[actor->stateLevel] == ACTOR_EXPOSED_REACQUIRE_MOVE
                   ? 1
                   : 0);
    Scr_Notify(ent, scr_const.path_changed, 3);
    // Scripts reacting to the notify may remove the actor or give its slot another entity, so both
    // are checked before the actor is used again.
    if (!actor->inUse || actor->ent != ent) return;
  }
  const float wanted = std::atan2(dir[1], dir[0]) * DEG;
  // Wrapping picks the shorter way round: a wanted yaw of 170 with a facing of -170 differs by
  // 340, which becomes a turn of -20.
  float turn = wrap180(wanted - ent->currentAngles[1]);
  if (sharp) {
    // dir stays the path's direction without a clamp. Dropping the remembered turn also lifts the
    // history limits from the next step.
    actor->lastTurnAngle = ACTOR_STEER_NO_TURN;
    turn = 0.0f;
  } else if (std::fabs(turn) >= STEER_TAKE_AS_IS_DEG) {
    actor->lastTurnAngle = ACTOR_STEER_NO_TURN;
  } else {
    bool useHistory = true;
    // Points count down toward the end of the path, where the index is 0, so the highest indices
    // belong to its first leg.
    if (path->lookaheadIndex >= path->pointCount - 2) {
      const float dx = path->startPoint[0] - ent->currentOrigin[0];
      const float dy = path->startPoint[1] - ent->currentOrigin[1];
      const float d2 = dx * dx + dy * dy;
      if (d2 < STEER_START_RADIUS_SQ) {
        // The limit grows from 0 at 120 units to 180 degrees at the start point itself, and the
        // normal limit stays the minimum. At 60 units it is (14400 - 3600) * 180 / 14400 = 135
        // degrees.
        p.maxTurn = std::fmax(p.maxTurn, (STEER_START_RADIUS_SQ - d2) * 180.0f / STEER_START_RADIUS_SQ);
        useHistory = false;
      }
    }
    const float last = actor->lastTurnAngle;
    // With a limit of 30 and a last turn of 12, the new turn must lie between -3 and 22. The
    // branch for negative turns mirrors this, so a swing to the other side builds up over several
    // steps.
    if (useHistory && last >= -360.0f) {
      // A turn going on the same way grows by a third of the limit at most
      // and eases off by half of it at most.
      if (last >= 0.0f) {
        turn = std::fmin(turn, last + p.maxTurn / 3.0f);
        turn = std::fmax(turn, last - p.maxTurn / 2.0f);
      } else {
        turn = std::fmax(turn, last - p.maxTurn / 3.0f);
        turn = std::fmin(turn, last + p.maxTurn / 2.0f);
      }
    }
    turn = std::fmax(-p.maxTurn, std::fmin(p.maxTurn, turn));
    actor->lastTurnAngle = turn;
    // The direction is built from the present facing plus the limited turn, not from the path,
    // which is what makes the actor curve toward its path.
    const float yaw = (ent->currentAngles[1] + turn) / DEG;
    const float clamped[2] = {std::cos(yaw), std::sin(yaw)};
    // The turned direction must be walkable a little way; else the path's.
    if (walkable(actor, clamped, STEER_CLAMPED_WALK_DIST)) {
      dir[0] = clamped[0];
      dir[1] = clamped[1];
    }
  }
  // For other species the lean is the turn in degrees, or 0 when no turn is remembered. A dog's
  // lean is a cosine set by Actor_ApplyDogLean.
  if (actor->species != AI_SPECIES_DOG) actor->leanamount = actor->lastTurnAngle < -360.0f ? 0.0f : turn;
  // Keeps the step from overshooting the lookahead point: a step of 12 with 5 units left becomes
  // 5.
  speed = std::fmin(speed, path->lookaheadDist);
  // Changes both dir and speed, so it must come before the delta is written and the direction is
  // recorded.
  if (actor->species == AI_SPECIES_DOG && (path->flags & PATH_LOOKAHEAD_PASSED)) Actor_ApplyDogLean(actor, dir, &speed, turn);
  actor->motion.prevanimdelta[0] = dir[0] * speed;
  actor->motion.prevanimdelta[1] = dir[1] * speed;
  actor->motion.prevanimdelta[2] = 0.0f;
  Actor_PushMoveDir(actor, dir);
}

void Actor_RegisterMotionDvars() {
  // The range of 0 to 1 keeps the result in Actor_ApplyDogLean between the new and the old
  // direction.
  g_pathMomentum = Dvar_RegisterFloat("ai_pathMomentum", ACTOR_PATH_MOMENTUM_DEFAULT, 0.0f, 1.0f, 0);
}

void Actor_ApplyDogLean(Actor* actor, float* dir, float* speed, float turn) {
  ActorPath* path = &actor->path;
  GameEntity* ent = actor->ent;
  // In these path states the old direction is not carried over: the new one replaces it, and a
  // lean of 1 leaves the speed whole.
  if (path->flags & (PATH_NO_BACKTRACK_BUDGET | PATH_BACKTRACKED)) {
    actor->leanDir[0] = dir[0];
    actor->leanDir[1] = dir[1];
    actor->leanamount = 1.0f;
  } else {
    // Index 0 is the last point of the path, so the distance to the end matters only on the final
    // leg.
    if (path->lookaheadIndex <= 0) {
      float last[3];
      Path_GetPoint(path, 0, last);
      Path_LocalToWorld(path, last);
      const float dx = last[0] - ent->currentOrigin[0];
      const float dy = last[1] - ent->currentOrigin[1];
      if (dx * dx + dy * dy < ACTOR_DOG_LEAN_END_DIST * ACTOR_DOG_LEAN_END_DIST) {
        // Close to the end: no lean to carry into the stop.
        actor->leanDir[0] = actor->leanDir[1] = 0.0f;
        actor->leanamount = 0.0f;
        return;
      }
    }
    // The cosine between the last direction and the new one: 1 straight on, 0 for a right angle,
    // -1 for a reversal.
    actor->leanamount = actor->leanDir[0] * dir[0] + actor->leanDir[1] * dir[1];
  }
  const PathNode* at = actor->sentient ? actor->sentient->nearestNode : nullptr;
  const bool slowNode = at && (at->spawnflags & PNF_NEAREST_FLAGGED) && Actor_IsAtNodeWithPoint(actor, ent->currentOrigin);
  // Slows the dog by how much it turns. A lean of 1 keeps the full speed, 0 gives 0.75 and -1
  // gives 0.5. It needs the plain cosine, so it must run before the sign is changed below.
  if (*speed > ACTOR_DOG_LEAN_MIN_SPEED && !slowNode) *speed *= (actor->leanamount + 1.0f) * 0.5f * 0.5f + 0.5f;
  // The lean's side follows the turn.
  if (actor->leanamount > 0.0f && turn < 0.0f) actor->leanamount = -actor->leanamount;
  // k is the share of the old direction: 0 follows the path at once, while values near 1 turn
  // slowly.
  const float k = g_pathMomentum ? g_pathMomentum->current.value : ACTOR_PATH_MOMENTUM_DEFAULT;
  float blended[2] = {dir[0] + (actor->leanDir[0] - dir[0]) * k, dir[1] + (actor->leanDir[1] - dir[1]) * k};
  const float len = std::hypot(blended[0], blended[1]);
  // Opposite directions can blend to nothing; dir then stays as it came in.
  if (len > 0.0f) {
    dir[0] = blended[0] / len;
    dir[1] = blended[1] / len;
  }
  // The blended direction, not the path's, is what the next step starts from, so the momentum
  // carries over from frame to frame.
  actor->leanDir[0] = dir[0];
  actor->leanDir[1] = dir[1];
}

void Actor_UpdateStopSoon(Actor* actor) {
  ActorPath* path = &actor->path;
  GameEntity* ent = actor->ent;
  if (!Path_Exists(path) || !ent) return;
  if (path->stopanimdistsq > 0.0f) return;
  // These conditions guard only the beginning of the ease. Once a deadline is set the ease runs on
  // to its end, even if the actor loses its footing meanwhile.
  if (!path->arrivalDeadline) {
    if (path->stopSoon || actor->goingtoruntopos || !Path_LookaheadAtEnd(path)) return;
    const bool grounded = actor->motion.groundEntNum != ENTITYNUM_NONE || actor->motion.swimmer ||
                          actor->motion.hasGroundPlane || actor->motion.space;
    if (!grounded) return;
  }
  float point[3];
  Path_GetPoint(path, path->lookaheadIndex, point);
  Path_LocalToWorld(path, point);
  // The height is left out, so the ease works in the plane and leaves z alone.
  const float off[3] = {point[0] - ent->currentOrigin[0], point[1] - ent->currentOrigin[1], 0.0f};
  const int32_t now = G_GetTime();
  if (!path->arrivalDeadline) {
    const float* v = actor->motion.velocity;
    const float d2 = off[0] * off[0] + off[1] * off[1];
    // 0.0625 is a quarter squared: the ease starts once the distance left is at most a quarter of
    // the velocity's length. At a velocity of 200 that is 50 units.
    if (!Path_LookaheadAtEnd(path) || d2 > 0.0625f * (v[0] * v[0] + v[1] * v[1])) return;
    path->arrivalDeadline = now + ACTOR_PATH_EASE_MS;
  }
  const int32_t left = path->arrivalDeadline - now;
  // Actor_SteerAlongPath has already written its step here this frame; the ease replaces it.
  float* delta = actor->motion.prevanimdelta;
  if (left > 0) {
    // Each 50 ms step covers a share of the remaining distance such that the actor slows down
    // evenly. With 200 ms left, f is 0.25 and k is 0.4375; with 50 ms left both are 1 and the rest
    // is covered.
    const float f = 50.0f / static_cast<float>(left);
    float k = (2.0f - f) * f;
    // Lengthens the step on sloping ground: a normal z of 0.8 turns a k of 0.4 into 0.5. The test
    // also keeps the division away from zero.
    if (actor->motion.hasGroundPlane && actor->motion.groundNormalZ > 0.0f) k /= actor->motion.groundNormalZ;
    for (int i = 0; i < 3; ++i) delta[i] = off[i] * k;
    return;
  }
  // The offset was computed above, since the path's points are needed for it and the path ends
  // here.
  Actor_ClearPath(actor);
  path->arrivalDeadline = 0;
  // A small remainder is closed in one step; from farther away the actor just stops where it is.
  const bool snap = off[0] * off[0] + off[1] * off[1] < ACTOR_PATH_SNAP_DIST * ACTOR_PATH_SNAP_DIST;
  for (int i = 0; i < 3; ++i) delta[i] = snap ? off[i] : 0.0f;
}

void Actor_UpdateAnimMode(Actor* actor) {
  GameEntity* ent = actor->ent;
  ActorMotion* m = &actor->motion;
  const int32_t mode = actor->animMode;
  // Outside normal mode Actor_UpdateStopSoon does not run, so a deadline that has passed is
  // settled here and the path ended.
  if (mode != ACTOR_ANIMMODE_NORMAL && Actor_HasPath(actor) && actor->path.arrivalDeadline &&
      actor->path.arrivalDeadline <= G_GetTime()) {
    Actor_ClearPath(actor);
    actor->path.arrivalDeadline = 0;
  }
  if (Actor_HasPath(actor)) Path_SetTightLookahead(&actor->path, actor->facemotion != 0);
  float yawDelta = 0.0f;
  float trans[3];
  rootDelta(actor, &yawDelta, trans);
  if (mode == ACTOR_ANIMMODE_NORMAL) {
    m->motionKind = ACTOR_MOTION_WALK_STEPS;
    // In normal mode the animation gives just the length of the step; its direction comes from the
    // path or from the dog hooks.
    const float speed = std::sqrt(trans[0] * trans[0] + trans[1] * trans[1]);
    const ActorDogMotionHooks* dog = actor->species == AI_SPECIES_DOG ? g_dogHooks : nullptr;
    // If followHandlerStep declines, the chain falls through to plain path steering, because the
    // next branch requires that there is no path.
    if (pathMoves(actor) && dog && dog->canFollowHandlerMove(actor) && dog->followHandlerStep(actor, speed)) {
      // The step beside the handler replaced the path step.
    } else if (!Actor_HasPath(actor) && dog && dog->isDriven(actor)) {
      dog->steerByPlayer(actor);
    } else if (pathMoves(actor)) {
      // The order matters: Actor_UpdateStopSoon overwrites the step that the steering has just
      // written.
      Actor_SteerAlongPath(actor, speed);
      Actor_UpdateStopSoon(actor);
      // A goal changed this frame asks the scripts to plan the arrival.
      if (actor->goalChanged && actor->goalChangedTime == G_GetTime()) actor->requestarrivalnotify = 1;
      Actor_UpdateCoverApproach(actor);
    } else {
      // Keeps the path in line with the actor's place while it is stopped or yielding, though no
      // step is taken.
      if (Actor_HasPath(actor)) Path_Update(&actor->path, ent->currentOrigin, false, true, true, nullptr);
      std::memset(m->prevanimdelta, 0, sizeof(m->prevanimdelta));
    }
  } else if (mode >= ACTOR_ANIMMODE_PLANAR && mode <= ACTOR_ANIMMODE_ZONLY_PHYSICS) {
    const AnimModeRow& row = ANIM_MODE_ROWS[mode];
    m->motionKind = row.motionKind;
    // Done before the yaw is read below, so that the displacement follows the facing after this
    // frame's turn.
    if (row.rotates && yawDelta != 0.0f && !m->space) Actor_RotateOrientation(actor, 0.0f, yawDelta);
    // The animation's displacement is in the actor's frame: turned by its yaw.
    const float yaw = ent->currentAngles[1] / DEG;
    const float c = std::cos(yaw);
    const float s = std::sin(yaw);
    if (row.displaces) {
      // A plain planar rotation: at a yaw of 90 degrees, a forward step of (10, 0) becomes (0, 10)
      // in the world.
      m->prevanimdelta[0] = trans[0] * c - trans[1] * s;
      m->prevanimdelta[1] = trans[0] * s + trans[1] * c;
      m->prevanimdelta[2] = row.full3d ? trans[2] : 0.0f;
    } else {
      std::memset(m->prevanimdelta, 0, sizeof(m->prevanimdelta));
    }
  } else if (mode == ACTOR_ANIMMODE_SCRIPTED) {
    // The scripted move places the body itself; the actor takes its facing.
    m->motionKind = ACTOR_MOTION_TWO_PASS;
    // An actor riding a tag is placed by its link, which Actor_UpdateMotion updates after this
    // call.
    if (!ent->tagInfo) Actor_AdvanceScriptedAnim(ent);
    actor->codeOrient.yaw = ent->currentAngles[1];
    actor->codeOrient.pitch = ent->currentAngles[0];
    std::memset(m->velocity, 0, sizeof(m->velocity));
    std::memset(m->prevanimdelta, 0, sizeof(m->prevanimdelta));
    // Leaves before Actor_UpdateOrientation, so the facing just copied is not turned again this
    // frame.
    return;
  } else {
    std::memset(m->prevanimdelta, 0, sizeof(m->prevanimdelta));
  }
  Actor_UpdateOrientation(actor);
}

void Actor_UpdateMotion(Actor* actor) {
  if (!actor->ent || actor->animMode == ACTOR_ANIMMODE_NOPHYSICS || actor->animMode == ACTOR_ANIMMODE_NONE) return;
  if (actor->ent->tagInfo) {
    // Riding a tag: the link places the body, not the actor's own motion.
    // A link on its way to rest only blends this frame.
    GameEntity* ent = actor->ent;
    const bool blending = G_BlendLinkToRest(ent);
    Actor_ClearPath(actor);
    if (!blending) Actor_UpdateAnimMode(actor);
    // Cleared after Actor_UpdateAnimMode because that call may have filled the delta again.
    std::memset(actor->motion.velocity, 0, sizeof(actor->motion.velocity));
    std::memset(actor->motion.prevanimdelta, 0, sizeof(actor->motion.prevanimdelta));
    // Records where the ground is now. Otherwise Actor_UpdateOnMovingGround would later take all
    // the ground's movement during the ride as one jump.
    ActorPhys_StoreGroundEntityPos(&actor->motion);
    if (!blending) G_UpdateLinkedEntity(ent);
    return;
  }
  Actor_UpdateAnimMode(actor);
  const int32_t kind = actor->motion.motionKind;
  GameEntity* yieldTo = actor->yieldTo ? EntHandle_GetEnt(actor->yieldTo) : nullptr;
  if (yieldTo && kind != ACTOR_MOTION_NOCLIP && kind != ACTOR_MOTION_BALLISTIC && actor->pushable &&
      actor->script_pushable) {
    // A successful step aside is the whole move of this frame, so Actor_Move is skipped.
    if (Actor_MoveAsideFor(actor, yieldTo)) return;
    if (actor->animMode != ACTOR_ANIMMODE_NORMAL || !Actor_HasPath(actor)) return;
  }
  Actor_Move(actor);
  // Blocked by someone: the team's moves wait a moment for him to pass.
  const int32_t now = G_GetTime();
  const ActorMotion* m = &actor->motion;
  // The range test leaves out the world and the "none" number, neither of which is an actor to
  // wait for.
  const GameEntity* blocker = m->blockEntNum >= 0 && m->blockEntNum < static_cast<int32_t>(ENTITYNUM_WORLD)
                                  ? G_GetEntity(static_cast<uint32_t>(m->blockEntNum))
                                  : nullptr;
  // A wait that is still running is not prolonged; a new one can start only after it has expired.
  if (now > actor->teammovewaittime && blocker && blocker->inUse && blocker->sentient && !actor->nododgemove)
    actor->teammovewaittime = now + ACTOR_TEAM_MOVE_WAIT_MS;
  if (m->touchedCount > 0 && actor->ent) G_TouchRecordedEntities(actor->ent, m->touchedCount, m->touched);
}

bool Actor_MoveAsideFor(Actor* actor, GameEntity* other) {
  GameEntity* ent = actor->ent;
  ActorMotion* m = &actor->motion;
  // A copy is needed, since every try below moves the entity and begins again from this point.
  const float start[3] = {ent->currentOrigin[0], ent->currentOrigin[1], ent->currentOrigin[2]};
  const float away[2] = {start[0] - other->currentOrigin[0], start[1] - other->currentOrigin[1]};
  float dir[2];
  float dist;
  if (other->client) {
    const float* v = other->client->ps.velocity;
    float way[2] = {v[0], v[1]};
    float speed = std::hypot(way[0], way[1]);
    // Someone standing almost still has no direction of travel, so the way he looks is used
    // instead.
    if (speed < 1.0f) {
      const float yaw = other->client->ps.viewAngles[1] / DEG;
      way[0] = std::cos(yaw);
      way[1] = std::sin(yaw);
    } else {
      way[0] /= speed;
      way[1] /= speed;
    }
    // A quarter turn of his way, toward the side the actor stands on.
    const bool left = way[0] * away[1] - way[1] * away[0] >= 0.0f;
    dir[0] = left ? -way[1] : way[1];
    dir[1] = left ? way[0] : -way[0];
    // Covers 0.05 seconds of his movement: at a speed of 200 that is 10 units, unless the minimum
    // speed asks for more.
    dist = std::fmax(speed, ACTOR_YIELD_PLAYER_MIN_SPEED) * 0.05f;
  } else {
    const float len = std::hypot(away[0], away[1]);
    if (len > 0.0f) {
      dir[0] = away[0] / len;
      dir[1] = away[1] / len;
    } else {
      // Both stand on the same spot and there is no way apart to follow, so the game time picks a
      // direction that changes between tries.
      const float a = static_cast<float>(G_GetTime() % 360) / DEG;
      dir[0] = std::cos(a);
      dir[1] = std::sin(a);
    }
    dist = std::fmax(std::hypot(m->prevanimdelta[0], m->prevanimdelta[1]), ACTOR_YIELD_OTHER_MIN_STEP);
  }
  const float before = away[0] * away[0] + away[1] * away[1];
  // One step from the start: it counts when the actor ends farther from the
  // entity, got more than half the step's length and lands where no other
  // actor stands (such one, free and off its node, gives way in turn).
  auto step = [&](const float* way, float length) {
    // Puts the actor back first, so a failed try does not add to the next one.
    G_SetOrigin(ent, start);
    m->prevanimdelta[0] = way[0] * length;
    m->prevanimdelta[1] = way[1] * length;
    m->prevanimdelta[2] = 0.0f;
    Actor_MovePlain(actor);
    const float* now = ent->currentOrigin;
    const float after[2] = {now[0] - other->currentOrigin[0], now[1] - other->currentOrigin[1]};
    const float moved[2] = {now[0] - start[0], now[1] - start[1]};
    // Squares are compared to avoid roots; 0.25 is one half squared. A step of 10 units must
    // therefore move the actor by more than 5.
    if (after[0] * after[0] + after[1] * after[1] <= before ||
        moved[0] * moved[0] + moved[1] * moved[1] <= 0.25f * length * length)
      return false;
    for (Actor* a = Actor_First(0xFFFFFFFFu); a; a = Actor_Next(a, 0xFFFFFFFFu)) {
      // The entity being yielded to is skipped here, as the distance test above has already dealt
      // with it.
      if (a == actor || !a->ent || a->ent == other) continue;
      const float dx = a->ent->currentOrigin[0] - now[0];
      const float dy = a->ent->currentOrigin[1] - now[1];
      if (dx * dx + dy * dy < ACTOR_YIELD_CLEARANCE * ACTOR_YIELD_CLEARANCE) {
        // The one in the way steps aside in turn, unless it holds its spot.
        if (!a->yieldTo && !Actor_IsAtNodeWithPoint(a, a->ent->currentOrigin)) makeYield(a, ent);
        return false;
      }
    }
    return true;
  };
  bool ok = step(dir, dist);
  // Around what stopped the step: along its surface, on the side that
  // still leads away, each try three quarters of the last.
  float length = dist;
  for (int32_t attempt = 0; !ok && attempt < ACTOR_YIELD_SIDE_STEPS; ++attempt) {
    // Nothing was hit, so there is no surface to follow and shorter tries would fail for the same
    // reason.
    if (m->blockEntNum == static_cast<int32_t>(ENTITYNUM_NONE)) break;
    const float* n = m->blockNormal;
    // The normal turned by a quarter lies along the surface in the plane. It is flipped if it
    // points against the wanted direction.
    float along[2] = {-n[1], n[0]};
    if (along[0] * dir[0] + along[1] * dir[1] < 0.0f) {
      along[0] = -along[0];
      along[1] = -along[1];
    }
    // A purely vertical normal, as of a floor, has no planar direction along it.
    if (along[0] * along[0] + along[1] * along[1] == 0.0f) break;
    length *= ACTOR_YIELD_SIDE_STEP_SCALE;
    ok = step(along, length);
    // The cross product's sign tells whether the side step went left or right of the first
    // direction: with dir (1, 0), a step along (0, 1) is left.
    if (ok) actor->dodgeBits = dir[0] * along[1] - dir[1] * along[0] > 0.0f ? ACTOR_DODGE_LEFT : ACTOR_DODGE_RIGHT;
  }
  if (ok) return true;
  // All tries failed: the actor goes back to where it stood and is linked again there.
  G_SetOrigin(ent, start);
  G_LinkEntity(ent);
  std::memset(m->velocity, 0, sizeof(m->velocity));
  actor->moveBlocker = static_cast<EntHandle>(other->number + 1);
  // An actor that blocked the step gives way in turn.
  GameEntity* blocker = m->blockEntNum >= 0 && m->blockEntNum < static_cast<int32_t>(ENTITYNUM_WORLD)
                            ? G_GetEntity(static_cast<uint32_t>(m->blockEntNum))
                            : nullptr;
  if (blocker && blocker != ent && blocker->inUse && blocker->actor && blocker->actor->inUse &&
      !blocker->actor->yieldTo)
    makeYield(blocker->actor, ent);
  return false;
}

void Actor_PostThink(Actor* actor) {
  if (!actor->ent) return;
  // Copied before the move, because Path_Resync needs both the old and the new place.
  const float before[3] = {actor->ent->currentOrigin[0], actor->ent->currentOrigin[1], actor->ent->currentOrigin[2]};
  Actor_UpdateMotion(actor);
  // In these modes the animation, not the path, moved the actor, so the path has to be brought in
  // line with the new position.
  if (actor->animMode != ACTOR_ANIMMODE_NORMAL && Actor_HasPath(actor))
    Path_Resync(&actor->path, before, actor->ent->currentOrigin);
  Actor_UpdateClaimedNodeAtRest(actor);
  Actor_DropPathToClaimedNode(actor);
}

void Actor_PushMoveDir(Actor* actor, const float* dir) {
  const int32_t n = ACTOR_MOVE_HISTORY_SIZE;
  // The second modulo makes a negative count a valid slot too.
  const int32_t newest = ((actor->moveHistoryCount % n) + n) % n;
  float* slot = actor->moveHistory[newest];
  slot[0] = dir[0];
  slot[1] = dir[1];
  slot[2] = 0.0f;
  // Must be read before the loop below scales the older entries: the previous direction still has
  // full length here, so the dot product is a true cosine. 0.985 is that of about 10 degrees.
  const float* prev = actor->moveHistory[(newest + n - 1) % n];
  actor->movingStraight = (actor->path.flags & PATH_LOOKAHEAD_PASSED_TWICE) &&
                                  prev[0] * dir[0] + prev[1] * dir[1] > 0.985f
                              ? 1
                              : 0;
  // Older entries weigh less: k steps old counts 1 / (k + 1).
  for (int32_t k = 1; k < n; ++k) {
    // Multiplying by k / (k + 1) on each push gives the weight step by step: an entry goes from 1
    // to 1/2, then by 2/3 to 1/3. No ages need to be stored.
    float* e = actor->moveHistory[(newest + n - k) % n];
    const float scale = static_cast<float>(k) / static_cast<float>(k + 1);
    for (int i = 0; i < 3; ++i) e[i] *= scale;
  }
  // Despite its name it holds the next slot to write, and it wraps to 0 at the end of the ring.
  actor->moveHistoryCount = (newest + 1) % n;
}

void Actor_SumMoveDirs(const Actor* actor, float* out) {
  // The weights are already in the entries, so the sum needs no order and can start at any slot.
  out[0] = out[1] = out[2] = 0.0f;
  for (const auto& e : actor->moveHistory)
    for (int i = 0; i < 3; ++i) out[i] += e[i];
}

void Actor_ResetMoveHistory(Actor* actor, const float* dir) {
  // Cleared first so that the push finds no older direction and the sum equals dir alone.
  std::memset(actor->moveHistory, 0, sizeof(actor->moveHistory));
  actor->moveHistoryCount = 0;
  Actor_PushMoveDir(actor, dir);
}

// ---- moving ground ---------------------------------------------------------------------

namespace {

// The ground's pose when it was last stored and its pose now; the difference is what the actor
// must be carried by.
struct PlatformMove {
  float oldOrigin[3];
  float newOrigin[3];
  Axis oldAxis;
  Axis newAxis;
};

void rotateVec(const PlatformMove& pm, float* v) {
  float local[3];
  // Takes the vector into the ground's old frame, then back out through the new one. If the ground
  // turned from yaw 0 to 90, (1, 0, 0) becomes (0, 1, 0).
  for (int i = 0; i < 3; ++i) local[i] = v[0] * pm.oldAxis[i][0] + v[1] * pm.oldAxis[i][1] + v[2] * pm.oldAxis[i][2];
  for (int k = 0; k < 3; ++k) v[k] = local[0] * pm.newAxis[0][k] + local[1] * pm.newAxis[1][k] + local[2] * pm.newAxis[2][k];
}

void rotatePlanar(const PlatformMove& pm, float* v2) {
  // The height that a tilting ground would give is dropped, so the result can be a little shorter
  // than the input.
  float v[3] = {v2[0], v2[1], 0.0f};
  rotateVec(pm, v);
  v2[0] = v[0];
  v2[1] = v[1];
}

// Zero points are unset and stay so.
void carryPoint(const PlatformMove& pm, float* p) {
  if (p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f) return;
  // Turns the point about the ground's origin and then moves it along. With the ground at (100, 0,
  // 0) turning by 90 degrees, a point at (110, 0, 0) lands at (100, 10, 0).
  float rel[3] = {p[0] - pm.oldOrigin[0], p[1] - pm.oldOrigin[1], p[2] - pm.oldOrigin[2]};
  rotateVec(pm, rel);
  for (int k = 0; k < 3; ++k) p[k] = pm.newOrigin[k] + rel[k];
}

}  // namespace

GameEntity* Actor_GetGroundEntity(const Actor* actor) {
  const uint16_t num = actor->motion.groundEntNum;
  if (num == ENTITYNUM_WORLD || num == ENTITYNUM_NONE) return nullptr;
  GameEntity* ground = G_GetEntity(num);
  return ground && ground->inUse ? ground : nullptr;
}

bool Actor_IsOnMovingGround(const Actor* actor) {
  const uint16_t num = actor->motion.groundEntNum;
  // Entity 0 is excluded along with the world and "none". Ground that happens to stand still
  // passes as well; Actor_UpdateOnMovingGround checks for real movement.
  if (num < 1 || num > ENTITYNUM_WORLD - 1) return false;
  return Actor_GetGroundEntity(actor) != nullptr;
}

void Actor_UpdateOnMovingGround(Actor* actor) {
  GameEntity* ent = actor->ent;
  ActorMotion* m = &actor->motion;
  if (!ent || !Actor_IsOnMovingGround(actor)) return;
  GameEntity* ground = Actor_GetGroundEntity(actor);
  // An exact comparison of the bytes, so even a tiny change is carried and slow ground does not
  // slip away under the actor.
  const bool moved = std::memcmp(ground->currentOrigin, m->groundEntOrigin, sizeof(m->groundEntOrigin)) != 0;
  const bool turned = std::memcmp(ground->currentAngles, m->groundEntAngles, sizeof(m->groundEntAngles)) != 0;
  if (!moved && !turned) return;
  PlatformMove pm;
  std::memcpy(pm.oldOrigin, m->groundEntOrigin, sizeof(pm.oldOrigin));
  std::memcpy(pm.newOrigin, ground->currentOrigin, sizeof(pm.newOrigin));
  AnglesToAxis(m->groundEntAngles, pm.oldAxis);
  AnglesToAxis(ground->currentAngles, pm.newAxis);
  if (turned) {
    // The actor itself takes the yaw alone and stays upright on tilting ground, while the vectors
    // below get the full rotation.
    const float yaw = wrap180(ground->currentAngles[1] - m->groundEntAngles[1]);
    // Both orientation records, the entity and the look angles.
    Actor_RotateOrientation(actor, 0.0f, yaw);
    rotatePlanar(pm, actor->desiredYaw);
    rotatePlanar(pm, actor->leanDir);
    rotatePlanar(pm, m->blockNormal);
    rotateVec(pm, m->velocity);
    rotateVec(pm, m->prevanimdelta);
    for (auto& dir : actor->moveHistory) rotateVec(pm, dir);
  }
  // These are positions in the world that must keep their place relative to the ground, so they
  // are carried even when it moved without turning.
  for (float* p : {actor->lastenemysightpos, m->pos, actor->nodeoffsetpos, actor->runToPos, actor->goal.pos,
                   actor->scriptGoal.pos})
    carryPoint(pm, p);
  float origin[3] = {ent->currentOrigin[0], ent->currentOrigin[1], ent->currentOrigin[2]};
  carryPoint(pm, origin);
  // The shift of the ground's origin alone; the swing that a turn gives the actor is not part of
  // it.
  for (int k = 0; k < 3; ++k) m->groundDelta[k] = ground->currentOrigin[k] - pm.oldOrigin[k];
  G_SetOrigin(ent, origin);
  G_LinkEntity(ent);
  // Must come last: the old pose is read from these fields above, and without the update the same
  // movement would be applied again on the next call.
  ActorPhys_StoreGroundEntityPos(m);
}

void Actor_UpdateGroundEntityBelow(Actor* actor) {
  GameEntity* ent = actor->ent;
  ActorMotion* m = &actor->motion;
  const GameEntity* ground = ent ? Actor_GetGroundEntity(actor) : nullptr;
  if (!ground || ground->vehicle || !(ent->linkFlags & ENT_LINKED)) return;
  // An up vector that was not set, all zeros, is taken as straight up.
  const float up[3] = {m->up[0], m->up[1], m->up[2] == 0.0f && m->up[0] == 0.0f && m->up[1] == 0.0f ? 1.0f : m->up[2]};
  float end[3];
  for (int k = 0; k < 3; ++k) end[k] = ent->currentOrigin[k] - up[k] * ACTOR_GROUND_BELOW_PROBE;
  TraceResult tr{};
  tr.fraction = 1.0f;
  ActorPhys_TraceGroundHull(m, ent->currentOrigin, end, &tr);
  // A miss or a hit on something other than an entity leaves the known ground as it is.
  if (tr.fraction >= 1.0f || tr.hitType != TRACE_HITTYPE_ENTITY) return;
  if (tr.hitId == ENTITYNUM_WORLD || tr.hitId == ENTITYNUM_NONE) return;
  m->groundEntNum = tr.hitId;
  // Belongs with the new number: a position kept from another entity would look like a move to
  // Actor_UpdateOnMovingGround.
  ActorPhys_SetGroundEntityPrevPos(m);
}

// ---- prone aim -------------------------------------------------------------------------

void Actor_UpdateProneBlend(Actor* actor, bool check) {
  GameEntity* ent = actor->ent;
  if (!ent) return;
  if (check) {
    float current = 0.0f;
    float desired = 0.0f;
    const float reach = actor->proneStance == 1 ? ACTOR_PRONE_REACH_LONG : ACTOR_PRONE_REACH_SHORT;
    const bool ok = BG_WalkCheck(ent->number, ent->currentOrigin, ACTOR_PRONE_RADIUS, ACTOR_PRONE_HEIGHT,
                                 ent->currentAngles[1], reach, &current, &desired);
    actor->proneok = ok ? 1 : 0;
    // A pitch that is too steep is limited if the body fits here, and dropped to level if it does
    // not.
    if (std::fabs(current) > ACTOR_PRONE_PITCH_CLAMP)
      current = ok ? std::fmax(-ACTOR_PRONE_PITCH_CLAMP, std::fmin(ACTOR_PRONE_PITCH_CLAMP, current)) : 0.0f;
    actor->pronePitch = current;
    actor->proneDesiredPitch = desired;
  } else {
    // Without a new check the stored pitches are used again, and resetting the last angle makes
    // the comparison below let the weights through.
    actor->proneLastAngle = ACTOR_PRONE_NO_ANGLE;
  }
  const float angle = wrap180(actor->proneDesiredPitch - actor->pronePitch);
  // The same angle gives the same weights, so the blend already under way is not started again.
  if (angle == actor->proneLastAngle) return;
  float weights[3] = {0.0f, 0.0f, 0.0f};
  // The aim down or up takes the angle's share, the level aim the rest.
  if (angle < 0.0f) {
    // The weights add up to 1. An angle of -20 with a blend factor of 0.02 gives 0.4 to this aim
    // and 0.6 to the level one, as long as the maximum allows it.
    weights[0] = std::fmin(-angle * actor->proneBlend[0], ACTOR_PRONE_MAX_SIDE_WEIGHT);
    weights[1] = 1.0f - weights[0];
  } else {
    weights[2] = std::fmin(angle * actor->proneBlend[1], ACTOR_PRONE_MAX_SIDE_WEIGHT);
    weights[1] = 1.0f - weights[2];
  }
  if (DObj* obj = Com_GetServerDObjForEnt(ent); obj && obj->tree) {
    for (int i = 0; i < 3; ++i) {
      // Node 0 is the tree's root: an animation never set is not blended.
      if (!actor->proneAnims[i]) continue;
      XAnimSetGoalWeight(obj, actor->proneAnims[i], weights[i], ACTOR_PRONE_BLEND_TIME, 1.0f, 0, 0, false);
    }
  }
  actor->proneLastAngle = angle;
}

void Actor_ProneBoneController(const GameEntity* self, int32_t* partBits) {
  Actor* actor = self ? self->actor : nullptr;
  if (!actor || !actor->inUse || !partBits) return;
  const int32_t now = G_GetTime();
  // Once the fade is off, the bone is left to the animation.
  if (!BG_FadeTimerIsOn(&actor->proneFade, now)) return;
  DObj* obj = Com_GetServerDObjForEnt(self);
  if (!obj || !scr_const.j_mainroot) return;
  uint8_t bone = DOBJ_BONE_NONE;
  if (!DObjGetBoneIndex(obj, scr_const.j_mainroot, &bone)) return;
  // The fade scales the pitch, so the body tilts gradually: halfway through, a pitch of 10 degrees
  // turns the bone by 5.
  const float angles[3] = {BG_FadeTimerFraction(&actor->proneFade, now) * actor->pronePitch, 0.0f, 0.0f};
  DObjSetLocalBoneAngles(obj, reinterpret_cast<const uint32_t*>(partBits), bone, nullptr, angles);
}
