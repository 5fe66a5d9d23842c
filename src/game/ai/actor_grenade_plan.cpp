// Grenade throw planning and the level's grenade hints.
#include "game/ai/actor_grenade_plan.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"
#include "collision/cm_contents.h"
#include "collision/cm_public.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "game/ai/actor.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_random.h"
#include "game/g_traces.h"
#include "script/scr_stack.h"

namespace {

// The solvers and Grenade_TrajectoryIsClear must share this value, or the flight tested would not
// be the flight solved.
constexpr float G = GRENADE_PLAN_GRAVITY;
constexpr int32_t STRAIGHT_MASK = 0x811;
constexpr int32_t ARC_MASK = 0x280f091;
// Measured across, without height. pickHint applies it from hint to target, Grenade_SolveViaHints
// from landing point to target.
constexpr float HINT_NEAR_TARGET = 192.0f;
// A target at height 50 accepts a hint at 40 but not one at 39.
constexpr float HINT_ABOVE_TARGET = 10.0f;
constexpr float HINT_JITTER = 15.0f;

// Only the first g_hintCount rows are valid; clearing resets the count and leaves the old points
// in place.
float g_hints[GRENADE_MAX_HINTS][3];
int32_t g_hintCount = 0;
// One plan for each actor slot, reached through Actor_GetGrenadePlan.
ActorGrenadePlan g_plans[ACTOR_MAX_COUNT] = {};

// While null, Grenade_BounceAdjustedAim returns the target unchanged.
GrenadeBounceLookup g_bounceLookup = nullptr;

// Null outside the span from GrenadePlan_Init to GrenadePlan_Shutdown; the readers of both dvars
// then use the default constants.
const dvar* g_maxThrowSpeed = nullptr;
const dvar* g_hintArc = nullptr;

// The dvar holds the full arc in degrees, so 90 gives 45 to either side.
float hintHalfAngle() {
  return 0.5f * (g_hintArc ? g_hintArc->current.value : GRENADE_DEFAULT_HINT_ARC);
}

float length2D(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1]); }

float dist2D(const float* a, const float* b) {
  const float d[2] = {a[0] - b[0], a[1] - b[1]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1]);
}

float dist3D(const float* a, const float* b) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

bool finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

void arcPoint(const float* origin, const float* velocity, float t, float* out) {
  out[0] = origin[0] + velocity[0] * t;
  out[1] = origin[1] + velocity[1] * t;
  out[2] = origin[2] + velocity[2] * t - 0.5f * G * t * t;
}

int32_t passOf(const Actor* actor) {
  return actor && actor->ent ? actor->ent->number : static_cast<int32_t>(ENTITYNUM_NONE);
}

// A sweep of the small box whose height grows with the piece's time step.
void sweep(TraceResult* tr, const float* from, const float* to, float step, int32_t pass) {
  bounds box{};
  // A flight curves above the straight line between two of its points, more so over a longer step,
  // so the box is raised to follow it. A step of 0.4 s lifts it by 50 * 0.16 = 8 units.
  const float lift = 50.0f * step * step;
  box.midPoint[0] = 0.5f;
  box.midPoint[1] = 0.5f;
  box.midPoint[2] = lift + 0.5f;
  box.halfSize[0] = box.halfSize[1] = box.halfSize[2] = 0.5f;
  std::memset(tr, 0, sizeof(*tr));
  G_TraceCapsule(tr, from, to, &box, pass, ARC_MASK);
}

// A sweep that begins inside something solid is blocked even if its fraction is 1.
bool blocked(const TraceResult& tr) { return tr.fraction < 1.0f || tr.startSolid || tr.allSolid; }

// Velocity d / T with the rise that gravity takes back over the flight.
void velocityForTime(const float* origin, const float* aim, float T, float* velocity) {
  for (int i = 0; i < 3; ++i) velocity[i] = (aim[i] - origin[i]) / T;
  // Gravity takes 0.5 * G * T * T over the flight, which this extra speed gives back in T seconds.
  // For a level throw with T = 2 it equals G: the top comes after one second and the landing after
  // two.
  velocity[2] += T * 0.5f * G;
}

// The last step of the timed solvers: turns a flight time into a velocity and accepts it only if
// the path is clear. velocity is untouched on failure.
bool solveForTime(const Actor* actor, const float* origin, const float* aim, float T, float* velocity) {
  // T divides the distance, so 0, negative, NaN and infinite times are refused here for the
  // callers.
  if (!(T > 0.0f) || !std::isfinite(T)) return false;
  float v[3];
  velocityForTime(origin, aim, T, v);
  if (!finite3(v) || !Grenade_TrajectoryIsClear(actor, origin, v, aim)) return false;
  std::memcpy(velocity, v, sizeof(v));
  return true;
}

// Finds the flight times at which the launch speed is exactly the maximum. Setting the squared
// length of the launch velocity to v * v gives a quadratic in T squared, whose smaller root is the
// fast flat throw and larger root the slow high one.
bool solveTimed(const Actor* actor, const float* origin, const float* aim, float* velocity, bool high) {
  const float d[3] = {aim[0] - origin[0], aim[1] - origin[1], aim[2] - origin[2]};
  const float L2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  if (!(L2 >= 1.0f)) return false;
  const float v = GrenadePlan_MaxThrowSpeed();
  const float k = v * v - d[2] * G;
  // Negative when the target is beyond reach at full speed. At 0 the two roots meet; for a level
  // throw v * v is then L * G and the time sqrt(2L / G), the same as Grenade_SolveMinEnergy uses.
  const float D = k * k - L2 * G * G;
  if (!(D >= 0.0f)) return false;
  const float inner = 2.0f * (high ? k + std::sqrt(D) : k - std::sqrt(D));
  // A root at or below 0 has no real flight time.
  if (!(inner > 0.0f)) return false;
  return solveForTime(actor, origin, aim, std::sqrt(inner) / G, velocity);
}

// Origin + offset in the actor's axes (forward, left, up).
void throwOrigin(const Actor* actor, const float* base, const float* offset, float* out) {
  std::memcpy(out, base, 3 * sizeof(float));
  // Without an offset the base itself is the origin.
  if (!offset) return;
  float fwd[3];
  float right[3];
  float up[3];
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  // Without an entity the angles are zero and the offset is taken along the world axes.
  AngleVectors(actor && actor->ent ? actor->ent->currentAngles : zero, fwd, right, up);
  // The second part is subtracted because AngleVectors gives right while the offset counts left:
  // an offset of (0, 10, 0) moves 10 units left.
  for (int i = 0; i < 3; ++i) out[i] += fwd[i] * offset[0] - right[i] * offset[1] + up[i] * offset[2];
}

// The hint a throw blocked on the way goes over: within reach of the
// target, the target not far above it, and on the far side of the hint
// from the origin as seen across; the nearest to the target.
const float* pickHint(const float* origin, const float* target) {
  // Cosine limit for the angle at the hint between the lines from origin and target. With a 90
  // degree arc it is about -0.707: a hint straight between the two scores -1 and stays, one with a
  // right angle there scores 0 and is dropped.
  const float limit = -std::cos(hintHalfAngle() * static_cast<float>(M_PI) / 180.0f);
  const float* best = nullptr;
  float bestDist = FLT_MAX;
  for (int32_t i = 0; i < g_hintCount; ++i) {
    const float* h = g_hints[i];
    if (target[2] - h[2] > HINT_ABOVE_TARGET) continue;
    const float dt = dist2D(h, target);
    if (dt > HINT_NEAR_TARGET) continue;
    float a[2] = {h[0] - origin[0], h[1] - origin[1]};
    float b[2] = {h[0] - target[0], h[1] - target[1]};
    const float la = std::sqrt(a[0] * a[0] + a[1] * a[1]);
    const float lb = std::sqrt(b[0] * b[0] + b[1] * b[1]);
    // A hint straight above or below either end has no direction across, so it skips the angle
    // test instead of dividing by zero.
    if (la > 0.0f && lb > 0.0f) {
      if ((a[0] * b[0] + a[1] * b[1]) / (la * lb) > limit) continue;
    }
    // Strictly less, so of two hints equally near the one registered first wins.
    if (dt < bestDist) {
      bestDist = dt;
      best = h;
    }
  }
  return best;
}

// The grenade the actor holds is out of the traces while a throw is solved.
struct GrenadeOutOfTraces {
  GameEntity* grenade;
  int32_t contents;
  // Contents of 0 keep the held grenade from blocking its own throw. The actor must not be null;
  // one without a grenade makes the object do nothing.
  explicit GrenadeOutOfTraces(const Actor* actor) : grenade(EntHandle_GetEnt(actor->grenade)), contents(0) {
    if (!grenade) return;
    contents = grenade->contents;
    grenade->contents = 0;
  }
  // Restores the contents on each way out of the enclosing scope, including the early return of a
  // solved throw.
  ~GrenadeOutOfTraces() {
    if (grenade) grenade->contents = contents;
  }
};

using Solver = bool (*)(const Actor*, const float*, const float*, float*);
// Ties the name a request carries to its solver. The name is a literal, so a plan may keep the
// pointer after the request is gone.
struct MethodRow {
  const char* name;
  Solver solve;
};
// Grenade_SolveViaHints has no row, so a request cannot name it.
constexpr MethodRow METHODS[] = {
    {"min energy", Grenade_SolveMinEnergy},
    {"min time", Grenade_SolveMinTime},
    {"max time", Grenade_SolveMaxTime},
    {"infinite energy", Grenade_SolveInfiniteEnergy},
};

// The match is exact, and name must not be null; Actor_PlanGrenadeThrow stops at the first null
// before calling this.
const MethodRow* findMethod(const char* name) {
  for (const MethodRow& row : METHODS)
    if (!std::strcmp(row.name, name)) return &row;
  return nullptr;
}

}  // namespace

// The bounce lookup is not touched, so one installed earlier stays.
void GrenadePlan_Init() {
  g_maxThrowSpeed = Dvar_RegisterFloat("ai_maxGrenadeThrowSpeed", GRENADE_DEFAULT_MAX_THROW_SPEED, 0.0f, FLT_MAX, 0);
  g_hintArc = Dvar_RegisterFloat("ai_debugGrenadeHintArc", GRENADE_DEFAULT_HINT_ARC, 0.0f, 180.0f, 0);
  GrenadeHints_Clear();
  std::memset(g_plans, 0, sizeof(g_plans));
}

// Drops what belongs to one level but keeps the dvars and the bounce lookup.
void GrenadePlan_ClearLevel() {
  GrenadeHints_Clear();
  std::memset(g_plans, 0, sizeof(g_plans));
}

void GrenadePlan_SetBounceLookup(GrenadeBounceLookup lookup) { g_bounceLookup = lookup; }

namespace {
const HookRecordRegistration GRENADE_PLAN_SET_BOUNCE_LOOKUP_RECORD{
    "GrenadePlan_SetBounceLookup", [] { return hookRecord(&g_bounceLookup); },
    HOOK_POINTER(decltype(g_bounceLookup), lookup, HOOK_USE_UNOWNED)};
}  // namespace

// The dvar pointers are dropped too, so a later GrenadePlan_MaxThrowSpeed or hintHalfAngle reads
// its default and not an old pointer.
void GrenadePlan_Shutdown() {
  g_bounceLookup = nullptr;
  GrenadeHints_Clear();
  std::memset(g_plans, 0, sizeof(g_plans));
  g_maxThrowSpeed = nullptr;
  g_hintArc = nullptr;
}

// Null for a null actor or a slot outside the table, so callers have to test the result.
ActorGrenadePlan* Actor_GetGrenadePlan(const Actor* actor) {
  const int32_t slot = actor ? Actor_GetSlotIndex(actor) : -1;
  return slot >= 0 && slot < ACTOR_MAX_COUNT ? &g_plans[slot] : nullptr;
}

void Actor_ClearGrenadePlan(const Actor* actor) {
  if (ActorGrenadePlan* plan = Actor_GetGrenadePlan(actor)) *plan = ActorGrenadePlan{};
}

// Uses the throwTarget already in the plan, so a target has to be stored there first. A failed
// solve sets throwPossible to 0 and leaves the earlier origin and velocity; the returns before the
// solve change nothing in the plan.
bool Actor_CheckProjectileThrow(Actor* actor, const float* start, const float* offset) {
  ActorGrenadePlan* plan = Actor_GetGrenadePlan(actor);
  if (!plan || !actor->ent) return false;
  const uint32_t weapon = actor->ent->weapon;
  const uint32_t index = BG_GetWeaponIndex(weapon);
  // Index 0 is refused along with numbers past the weapon count, so the speeds are read only for a
  // weapon in range.
  if (index == 0 || index >= BG_GetNumWeapons()) {
    Scr_Error();
    return false;
  }
  int32_t speed = 0;
  int32_t secondSpeed = 0;
  BG_GetWeaponProjectileSpeeds(weapon, false, &speed, &secondSpeed);
  if (speed <= 0) {
    Scr_Error();
    return false;
  }
  // Launches at exactly the weapon's speed, unlike the named methods, which treat the maximum
  // throw speed as a limit or ignore it.
  const bool ok = Actor_GrenadeLaunchAtSpeed(actor, start, offset, plan->throwTarget, static_cast<float>(speed),
                                             plan->origin, plan->velocity);
  plan->throwPossible = ok ? 1 : 0;
  return ok;
}

float GrenadePlan_MaxThrowSpeed() {
  return g_maxThrowSpeed ? g_maxThrowSpeed->current.value : GRENADE_DEFAULT_MAX_THROW_SPEED;
}

// ---- hints ----

void GrenadeHints_Clear() { g_hintCount = 0; }
int32_t GrenadeHints_Count() { return g_hintCount; }
const float* GrenadeHints_Get(int32_t index) {
  return index >= 0 && index < g_hintCount ? g_hints[index] : nullptr;
}

// A hint is only a point: its origin is copied into the list and the entity is given back. The
// copy must come before the free.
void SP_info_grenade_hint(GameEntity* ent) {
  if (g_hintCount >= GRENADE_MAX_HINTS) Com_Error(ERR_DROP, "MAX_GRENADE_HINTS (%i) exceeded\n", GRENADE_MAX_HINTS);
  std::memcpy(g_hints[g_hintCount++], ent->currentOrigin, sizeof(g_hints[0]));
  G_FreeEntity(ent);
}

// ---- arcs ----

bool Grenade_TrajectoryIsClear(const Actor* actor, const float* origin, const float* velocity, const float* target) {
  // Splits the flight at its top and halfway through each side, then sweeps straight pieces: two
  // up, if it rises at all, and two down. NaN is refused first, since it would slip through the
  // comparisons below.
  if (!finite3(origin) || !finite3(velocity) || !finite3(target)) return false;
  const float vz = velocity[2];
  // Twice the height of the origin above the target; negative for a target higher up.
  const float delta = 2.0f * (origin[2] - target[2]);
  float t1;
  float t2;
  if (vz > 0.0f) {
    t1 = vz / G;
    // Square of the fall time from the top: the rise time squared, corrected for the height
    // difference. With G 800, vz 400 and level ends, t1 is 0.5, this is 0.25 and t2 is 0.25, one
    // second in all. At or below 0 the top does not clear the target's height.
    const float under = delta / G + t1 * t1;
    if (!(under > 0.0f)) return false;
    t2 = std::sqrt(under) * 0.5f;
  } else {
    t1 = 0.0f;
    const float under = delta * G + vz * vz;
    if (!(under > 0.0f)) return false;
    // Half of the whole fall, as there is no rise. With G 800, vz 0 and a drop of 100, under is
    // 160000 and t2 is 0.25, so the fall lasts 0.5 s.
    t2 = (std::sqrt(under) + vz) * 0.5f / G;
  }
  float end[3];
  arcPoint(origin, velocity, t1 + 2.0f * t2, end);
  // t1 and t2 match the height alone; this checks that the velocity also leads to the target
  // across.
  if (std::fabs(end[0] - target[0]) > 0.1f || std::fabs(end[1] - target[1]) > 0.1f) return false;

  const int32_t pass = passOf(actor);
  TraceResult tr;
  float from[3];
  std::memcpy(from, origin, sizeof(from));
  if (vz > 0.0f) {
    float mid[3];
    float apex[3];
    arcPoint(origin, velocity, 0.5f * t1, mid);
    arcPoint(origin, velocity, t1, apex);
    sweep(&tr, origin, mid, 0.5f * t1, pass);
    if (blocked(tr)) return false;
    sweep(&tr, mid, apex, 0.5f * t1, pass);
    if (blocked(tr)) return false;
    // A rising throw continues from its top; a flat or falling one sweeps down from the origin
    // itself.
    std::memcpy(from, apex, sizeof(from));
  }
  float down[3];
  arcPoint(origin, velocity, t1 + t2, down);
  sweep(&tr, from, down, t2, pass);
  if (blocked(tr)) return false;

  // The last piece runs to the target itself, so floor under it may stop the sweep. The rest of
  // the method decides whether such a stop is close enough.
  sweep(&tr, down, target, t2, pass);
  if (!blocked(tr)) return true;
  const uint16_t hit = Trace_GetEntityHitId(&tr);
  if (tr.hitType == TRACE_HITTYPE_ENTITY && hit != CM_ENTITYNUM_WORLD) {
    // A hostile sentient in the way at the end is a hit, not a miss.
    if (!actor || !actor->sentient) return false;
    const GameEntity* ent = G_GetEntity(hit);
    const Sentient* s = ent && ent->inUse ? Sentient_ForEntity(ent) : nullptr;
    // Bodies of other teams pass only if they are enemies; a friend or a plain object in the way
    // fails the throw.
    return s && (Sentient_EnemyMask(actor->sentient->team) & (1u << (s->team & 31)));
  }
  float stop[3];
  for (int i = 0; i < 3; ++i) stop[i] = down[i] + (target[i] - down[i]) * tr.fraction;
  const float miss = dist3D(stop, target);
  // Within 4 units any surface will do. Up to 30 the surface must face upward, less than 60
  // degrees from level: stopping 20 units short on a floor passes, on a wall it fails.
  return miss <= 4.0f || (miss <= 30.0f && tr.normal[2] > 0.5f);
}

// Shortens the throw along the line from origin to target, so that the skip after landing makes up
// the rest.
void Grenade_BounceAdjustedAim(const float* origin, const float* target, float* aim, uint32_t weapon) {
  // The surface under the target decides how far the grenade skips on.
  const float above[3] = {target[0], target[1], target[2] + 1.0f};
  const float below[3] = {target[0], target[1], target[2] - 1.0f};
  TraceResult tr{};
  G_Trace(&tr, above, below, ENTITYNUM_NONE, STRAIGHT_MASK);
  // A probe that meets nothing, such as a target in the air, counts as surface 0.
  const uint32_t surface = tr.fraction < 1.0f ? (tr.surfaceFlags >> SURF_TYPE_SHIFT) & SURF_TYPE_MASK : 0;
  float b1 = 0.0f;
  float b2 = 0.0f;
  if (g_bounceLookup) g_bounceLookup(weapon, surface, &b1, &b2);
  // Blends from b1 towards b2 with weight 0.9397. With 0.1 and 0.3 the blend is about 0.288, so
  // the aim lies about 71 percent of the way to the target. With both at 0 the aim is the target.
  const float f = 1.0f - (b1 + 0.9397f * (b2 - b1));
  for (int i = 0; i < 3; ++i) aim[i] = origin[i] + (target[i] - origin[i]) * f;
}

// Uses the one flight time that needs the least launch speed, so it fails for speed only when no
// arc within the limit exists.
bool Grenade_SolveMinEnergy(const Actor* actor, const float* origin, const float* aim, float* velocity) {
  const float L = dist3D(aim, origin);
  const float h = aim[2] - origin[2];
  const float v = GrenadePlan_MaxThrowSpeed();
  // The square of that least speed is G * (h + L). With G 800 and a level throw of 500 it is
  // 400000, a speed of about 632.
  if ((h + L) * G > v * v) return false;
  return solveForTime(actor, origin, aim, std::sqrt(2.0f * L / G), velocity);
}

// The same arc as Grenade_SolveMinEnergy without the speed limit. Equal origin and aim give a time
// of 0, which solveForTime refuses.
bool Grenade_SolveInfiniteEnergy(const Actor* actor, const float* origin, const float* aim, float* velocity) {
  return solveForTime(actor, origin, aim, std::sqrt(2.0f * dist3D(aim, origin) / G), velocity);
}

bool Grenade_SolveMinTime(const Actor* actor, const float* origin, const float* aim, float* velocity) {
  return solveTimed(actor, origin, aim, velocity, false);
}

bool Grenade_SolveMaxTime(const Actor* actor, const float* origin, const float* aim, float* velocity) {
  return solveTimed(actor, origin, aim, velocity, true);
}

// Lays a parabola through the origin, a hint and a landing point near the target. Hints are tried
// in the order they were registered, and the first clear arc wins, not the nearest hint.
bool Grenade_SolveViaHints(const Actor* actor, const float* origin, const float* target, float* velocity) {
  const float toTarget[3] = {target[0] - origin[0], target[1] - origin[1], target[2] - origin[2]};
  const float X = length2D(toTarget);
  const float dz = toTarget[2];
  const float vmax = GrenadePlan_MaxThrowSpeed();
  for (int32_t i = 0; i < g_hintCount; ++i) {
    const float* hint = g_hints[i];
    const float toHint[3] = {hint[0] - origin[0], hint[1] - origin[1], hint[2] - origin[2]};
    // Skips hints that lie behind the thrower as seen towards the target.
    if (toHint[0] * toTarget[0] + toHint[1] * toTarget[1] + toHint[2] * toTarget[2] < 0.0f) continue;
    const float H = length2D(toHint);
    // The hint must be nearer than the target, and H must not be 0 because it divides below.
    if (!(H > 0.0f) || !(H < X)) continue;
    const float dir[2] = {toHint[0] / H, toHint[1] / H};
    // The throw keeps the hint's bearing but goes the target's distance, so it may come down
    // beside the target, at most HINT_NEAR_TARGET away.
    const float land[3] = {origin[0] + dir[0] * X, origin[1] + dir[1] * X, target[2]};
    if (dist2D(land, target) > HINT_NEAR_TARGET) continue;
    const float hz = toHint[2];
    const float denom = dz * H - hz * X;
    // Negative only when the hint lies above the straight line from origin to landing point;
    // otherwise no falling curve passes through all three.
    if (!(denom < 0.0f)) continue;
    const float k = -0.5f * G / denom;
    // u is the speed across and w the speed up. With G 800, a hint 100 out and 100 up and a level
    // target 200 out, k is 0.02, u is 200 and w is 400: the grenade is at height 100 after 0.5 s
    // and back at 0 after 1 s.
    const float u = std::sqrt((X - H) * H * X * k);
    if (!(u > 0.0f)) continue;
    const float w = (X * X * hz - H * H * dz) * k / u;
    if (u * u + w * w > vmax * vmax) continue;
    const float v[3] = {u * dir[0], u * dir[1], w};
    if (!Grenade_TrajectoryIsClear(actor, origin, v, land)) continue;
    std::memcpy(velocity, v, sizeof(v));
    return true;
  }
  return false;
}

// ---- planners ----

bool Actor_PlanGrenadeThrow(Actor* actor, const GrenadeThrowRequest* request, float* originOut, float* velocity) {
  ActorGrenadePlan* plan = Actor_GetGrenadePlan(actor);
  if (!plan || !request) return false;
  // Unless the request allows it, an actor that already has a grenade gets no new plan.
  if (!request->allowWhileHolding && EntHandle_GetEnt(actor->grenade)) return false;
  float target[3];
  std::memcpy(target, request->target, sizeof(target));
  if (request->spread != 0.0f) {
    target[0] += G_CRandom() * request->spread;
    target[1] += G_CRandom() * request->spread;
    // Keeps the scattered point as the plan's target. Without spread the value the caller stored
    // stays.
    std::memcpy(plan->throwTarget, target, sizeof(target));
  }
  float origin[3];
  throwOrigin(actor, request->base, request->offset, origin);
  if (!finite3(origin) || !finite3(target)) return false;

  float aim[3];
  std::memcpy(aim, target, sizeof(aim));
  TraceResult tr{};
  G_Trace(&tr, origin, target, ENTITYNUM_NONE, STRAIGHT_MASK);
  // A clear straight line aims at the target, shortened for the bounce if asked. A blocked one
  // aims near a hint instead, or still at the target when no hint fits, leaving it to the solvers
  // to find an arc over the obstacle.
  if (!blocked(tr)) {
    if (request->adjustForBounce)
      Grenade_BounceAdjustedAim(origin, target, aim, static_cast<uint32_t>(actor->grenadeweapon > 0 ? actor->grenadeweapon : 0));
  } else if (const float* hint = pickHint(origin, target)) {
    for (int i = 0; i < 3; ++i) aim[i] = hint[i] + G_CRandom() * HINT_JITTER;
  }
  // Zero distance has no flight to solve.
  if (aim[0] == origin[0] && aim[1] == origin[1] && aim[2] == origin[2]) return false;

  // Must live until the loop is done, as the solvers trace from the thrower's hand.
  const GrenadeOutOfTraces outOfTraces(actor);
  // The order of the names is the order of preference; the first null ends the list and the first
  // solver with a clear arc ends the search.
  for (const char* name : request->methods) {
    if (!name) break;
    const MethodRow* row = findMethod(name);
    if (!row) {
      Scr_Error("unknown grenade throw method");
      continue;
    }
    // Solved into a local, so the plan and the outputs change only on success.
    float v[3];
    if (!row->solve(actor, origin, aim, v)) continue;
    plan->method = row->name;
    plan->bounceAdjusted = request->adjustForBounce != 0;
    std::memcpy(plan->origin, origin, sizeof(origin));
    std::memcpy(plan->velocity, v, sizeof(v));
    std::memcpy(originOut, origin, sizeof(origin));
    std::memcpy(velocity, v, sizeof(v));
    return true;
  }
  return false;
}

namespace {
// Starts from zeros, which means no spread, no bounce adjustment and an empty method list; callers
// fill in what they need.
GrenadeThrowRequest plainRequest(const float* base, const float* target) {
  GrenadeThrowRequest r{};
  std::memcpy(r.base, base, sizeof(r.base));
  r.offset[2] = GRENADE_THROW_HEIGHT;
  std::memcpy(r.target, target, sizeof(r.target));
  r.allowWhileHolding = 1;
  return r;
}
}  // namespace

// The target is stored before planning, so it stays in the plan even when no throw is found.
bool Actor_PlanGrenadeThrowAt(Actor* actor, const float* base, const float* target, float* origin, float* velocity) {
  ActorGrenadePlan* plan = Actor_GetGrenadePlan(actor);
  if (!plan) return false;
  std::memcpy(plan->throwTarget, target, sizeof(plan->throwTarget));
  plan->targetChosen = 1;
  GrenadeThrowRequest r = plainRequest(base, target);
  r.adjustForBounce = 1;
  // The least-speed arc comes first. The two full-speed arcs reach no farther; they help when that
  // arc is blocked, by going flatter or higher.
  r.methods[0] = "min energy";
  r.methods[1] = "min time";
  r.methods[2] = "max time";
  return Actor_PlanGrenadeThrow(actor, &r, origin, velocity);
}

// For throws that may exceed the speed limit. It aims at the target itself, with no bounce
// adjustment.
bool Actor_PlanGrenadeThrowInfinite(Actor* actor, const float* base, const float* target, float* origin,
                                    float* velocity) {
  ActorGrenadePlan* plan = Actor_GetGrenadePlan(actor);
  if (!plan) return false;
  std::memcpy(plan->throwTarget, target, sizeof(plan->throwTarget));
  plan->targetChosen = 1;
  GrenadeThrowRequest r = plainRequest(base, target);
  r.methods[0] = "infinite energy";
  return Actor_PlanGrenadeThrow(actor, &r, origin, velocity);
}

// Overwrites the target in the caller's request, so the same request can be used again as the
// enemy moves.
bool Actor_PlanGrenadeThrowAtEnemy(Actor* actor, GrenadeThrowRequest* request, float* origin, float* velocity) {
  ActorGrenadePlan* plan = Actor_GetGrenadePlan(actor);
  if (!plan || !request || !actor->sentient) return false;
  const GameEntity* enemy = Sentient_GetEnemy(actor->sentient);
  if (!enemy || !enemy->sentient) return false;
  // Tested here as well as in Actor_PlanGrenadeThrow so that a refused request does not replace
  // the stored target.
  if (!request->allowWhileHolding && EntHandle_GetEnt(actor->grenade)) return false;
  float at[3];
  float vel[3];
  Sentient_GetOrigin(enemy->sentient, at);
  Sentient_GetVelocity(enemy->sentient, vel);
  // Leads the enemy by one second of its movement: at 100 and moving 50 a second, it is aimed at
  // 150.
  for (int i = 0; i < 3; ++i) request->target[i] = at[i] + vel[i];
  std::memcpy(plan->throwTarget, request->target, sizeof(plan->throwTarget));
  plan->targetChosen = 1;
  return Actor_PlanGrenadeThrow(actor, request, origin, velocity);
}

// Throws from the point to the nearest hint that can be reached, taking the next nearest after
// each failure. It reads and writes no plan; only velocity is filled, and only on success.
bool Actor_PlanGrenadeThrowAtHint(Actor* actor, const float* point, float* velocity) {
  // Nearest first: a selection over the (small) list each round.
  bool tried[GRENADE_MAX_HINTS] = {};
  const GrenadeOutOfTraces outOfTraces(actor);
  for (int32_t round = 0; round < g_hintCount; ++round) {
    int32_t best = -1;
    float bestDist = FLT_MAX;
    for (int32_t i = 0; i < g_hintCount; ++i) {
      if (tried[i]) continue;
      const float d = dist3D(g_hints[i], point);
      if (d < bestDist) {
        bestDist = d;
        best = i;
      }
    }
    // Nothing is picked when no distance compares below FLT_MAX, as with a NaN point.
    if (best < 0) break;
    tried[best] = true;
    if (Grenade_SolveMinTime(actor, point, g_hints[best], velocity)) return true;
  }
  return false;
}

// Tries the low arc, then the high one, at exactly the given speed. With G 800, speed 800 and a
// level target 400 away the tangents are about 0.27 and 3.73, angles of 15 and 75 degrees.
bool Actor_GrenadeLaunchAtSpeed(const Actor* actor, const float* origin, const float* offset, const float* target,
                                float speed, float* originOut, float* velocity) {
  if (!(speed > 0.0f) || !std::isfinite(speed)) return false;
  float from[3];
  throwOrigin(actor, origin, offset, from);
  if (!finite3(from) || !finite3(target)) return false;
  const float dx = target[0] - from[0];
  const float dy = target[1] - from[1];
  const float h = target[2] - from[2];
  const float d = std::sqrt(dx * dx + dy * dy);
  const float v2 = speed * speed;
  // tan of the launch angle: (v^2 -+ sqrt(v^4 - g (g d^2 + 2 h v^2))) / (g d);
  // a negative discriminant is a target beyond reach at this speed.
  const float disc = v2 * v2 - G * (G * d * d + 2.0f * h * v2);
  if (!(disc >= 0.0f)) return false;
  const float root = std::sqrt(disc);
  for (int arc = 0; arc < 2; ++arc) {
    float v[3];
    if (d < 1e-3f) {
      v[0] = v[1] = 0.0f;
      // With no distance across, the tangent would divide by zero. A target above is thrown at
      // straight up; one below first straight down, then straight up to fall back past the origin.
      v[2] = h >= 0.0f ? speed : (arc == 0 ? -speed : speed);
    } else {
      const float tanAngle = (arc == 0 ? v2 - root : v2 + root) / (G * d);
      const float c = 1.0f / std::sqrt(1.0f + tanAngle * tanAngle);
      const float across = speed * c;
      v[0] = dx / d * across;
      v[1] = dy / d * across;
      v[2] = across * tanAngle;
    }
    // A blocked low arc moves on to the high one, which may pass over the obstacle.
    if (!finite3(v) || !Grenade_TrajectoryIsClear(actor, from, v, target)) continue;
    std::memcpy(originOut, from, sizeof(from));
    std::memcpy(velocity, v, sizeof(v));
    return true;
  }
  return false;
}
