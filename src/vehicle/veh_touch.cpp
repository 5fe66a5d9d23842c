// A moving vehicle and the entities it meets: once per think it finds what
// its motion this frame touches, sends touches both ways, carries riders
// and stuck grenades with it, pushes what stands in the way (climbing small
// steps) and crushes what cannot be moved; its own touch handler deals the
// crush damage of the definition to those it drives into.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_player_state.h"
#include "collision/cm_public.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"
#include "game/ai/actor.h"
#include "game/ai/actor_orient.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_slide.h"
#include "game/g_traces.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"
#include "vehicle/veh_contact.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_local.h"

namespace {

constexpr uint32_t CANDIDATE_MASK = 0x2006081;
constexpr uint32_t MAX_CANDIDATES = 4000;
// Used for a pushed entity that has no clipmask of its own.
constexpr int32_t PUSH_DEFAULT_MASK = 0x811;
// One climb is at most 18 units and a push makes at most ten of them, so an entity rises no more
// than 180 units.
constexpr float STEP_HEIGHT = 18.0f;
constexpr int32_t MAX_STEP_UPS = 10;
constexpr float MIN_MOVE = 0.001f;
// Byte offsets into the vehicle definition, read as floats; they must follow any change to its
// layout.
constexpr size_t DEF_CRUSH_DAMAGE = 148;
constexpr size_t DEF_CRUSH_SPEED = 152;
// Crush damage starts at this cosine between the drive and the victim.
constexpr float CRUSH_MIN_COSINE = 0.8f;
constexpr uint32_t STANCE_CRUSHED_OUTRIGHT = 0x2;
constexpr uint16_t MAX_GROUND_ENTITY = 3997;

// The move of the frame from the previous pose to the current one.
struct VehicleMove {
  float translation[3];
  float rotation[3];
  Axis prevAxis;
  Axis axis;
  // These point into the vehicle itself, so a VehicleMove must not outlive it.
  const float* prevOrigin;
  const float* origin;
};

float len2(const float* a) { return Vec3Dot(a, a); }

// Needs the vehicle already moved but its previous pose not yet overwritten; otherwise the move
// comes out as zero.
void moveOf(const Vehicle* veh, VehicleMove* m) {
  for (int i = 0; i < 3; ++i) m->translation[i] = veh->origin[i] - veh->prevOrigin[i];
  AnglesSubtract(veh->angles, veh->prevAngles, m->rotation);
  AnglesToAxis(veh->prevAngles, m->prevAxis);
  AnglesToAxis(veh->angles, m->axis);
  m->prevOrigin = veh->prevOrigin;
  m->origin = veh->origin;
}

// The rotation part of the move applied to a world vector.
void rotateVec(const VehicleMove& m, const float* v, float* out) {
  float local[3];
  // Expresses the vector in the old axes, then rebuilds it with the same amounts along the new
  // ones. What pointed along the old nose ends up along the new nose.
  for (int k = 0; k < 3; ++k) local[k] = Vec3Dot(v, m.prevAxis[k]);
  for (int i = 0; i < 3; ++i) out[i] = local[0] * m.axis[0][i] + local[1] * m.axis[1][i] + local[2] * m.axis[2][i];
}
// Turns the point about the old origin, then sets it down relative to the new one. Without
// rotation, a vehicle going from x = 0 to x = 10 takes a point at 5 to 15.
void movePoint(const VehicleMove& m, const float* p, float* out) {
  const float rel[3] = {p[0] - m.prevOrigin[0], p[1] - m.prevOrigin[1], p[2] - m.prevOrigin[2]};
  rotateVec(m, rel, out);
  for (int i = 0; i < 3; ++i) out[i] += m.origin[i];
}
// Turns the three axes and converts back, because adding angle differences goes wrong once pitch
// or roll is involved.
void moveAngles(const VehicleMove& m, const float* angles, float* out) {
  Axis a, b;
  AnglesToAxis(angles, a);
  for (int k = 0; k < 3; ++k) rotateVec(m, a[k], b[k]);
  AxisToAngles(b, out);
}

// For a client the player state's ground number counts, not the entity's.
uint16_t groundOf(const GameEntity* ent) {
  return ent->client ? ent->client->ps.groundEntityNum : ent->groundEntityNum;
}
bool standsOn(const GameEntity* ent, const GameEntity* vehEnt) {
  return ent->groundEntityNum == vehEnt->number || (ent->client && ent->client->ps.groundEntityNum == vehEnt->number);
}
bool clientStandsOn(const GameEntity* ent, const GameEntity* vehEnt) {
  return ent->client && ent->client->ps.groundEntityNum == vehEnt->number;
}
// An actor playing a script-driven animation moves itself: a vehicle
// leaves it where it is.
bool actorAnimScripted(const GameEntity* ent) {
  const Actor* actor = ent->actor;
  return actor && actor->inUse && Actor_IsScriptedStateInStack(actor);
}
bool actorMovable(const GameEntity* ent) { return ent->eType == ET_ACTOR && !actorAnimScripted(ent); }

void velocityDir(const Vehicle* veh, float* dir) {
  const float l = std::sqrt(len2(veh->velocity));
  // A zero velocity gives a zero direction instead of a division by zero.
  const float k = l > 0.0f ? 1.0f / l : 1.0f;
  for (int i = 0; i < 3; ++i) dir[i] = veh->velocity[i] * k;
}

void contactBox(const GameEntity* ent, float* mins, float* maxs) {
  float centre[3], half[3];
  for (int i = 0; i < 3; ++i) {
    centre[i] = ent->absMidPoint[i];
    half[i] = ent->absHalfSize[i];
  }
  // Widens the box to a square footprint at least as tall as its half-width: half-sizes 10, 16, 8
  // become 16, 16, 16.
  const float m = std::max(half[0], half[1]);
  const float h[3] = {m, m, std::max(m, half[2])};
  for (int i = 0; i < 3; ++i) {
    mins[i] = centre[i] - h[i];
    maxs[i] = centre[i] + h[i];
  }
}

void runTouch(GameEntity* self, GameEntity* other) {
  const EntityHandler* row = G_GetEntityHandler(self->handler);
  // A handler without a row or without a touch function is skipped.
  if (row && row->touch) row->touch(self, other, 1);
}

void setPushedPose(GameEntity* ent, const VehicleMove& m, const float* origin, const float* angles) {
  // The current position and the trajectory base are written together, so evaluating the
  // trajectory does not start from the old place.
  std::memcpy(ent->currentOrigin, origin, sizeof(ent->currentOrigin));
  std::memcpy(ent->pos.trBase, origin, sizeof(ent->pos.trBase));
  if (ent->eType == ET_ACTOR && ent->actor) {
    // Both the code's and the script's facing turn with the vehicle.
    Actor* actor = ent->actor;
    Actor_SetOrientYaw(&actor->codeOrient, actor->codeOrient.yaw + m.rotation[1]);
    Actor_SetOrientYaw(&actor->scriptOrient, actor->scriptOrient.yaw + m.rotation[1]);
  } else {
    std::memcpy(ent->currentAngles, angles, sizeof(ent->currentAngles));
    std::memcpy(ent->apos.trBase, angles, sizeof(ent->apos.trBase));
  }
  if (ent->eType == ET_MISSILE) {
    float v[3];
    // Turns the flight direction of a missile with the vehicle, keeping its speed.
    rotateVec(m, ent->pos.trDelta, v);
    std::memcpy(ent->pos.trDelta, v, sizeof(v));
  }
  // Linking comes last, so the entity is entered at its new pose.
  G_LinkEntity(ent);
}

// Returns 1 if the entity was moved out of the way and 0 if it is stuck, in which case its pose is
// untouched on the path for entities without a client. Entities with a client go through
// G_PushPlayer instead of the trace loop.
int32_t pushNonPlayer(GameEntity* other, GameEntity* vehEnt, const VehicleMove& m) {
  if (other->client) {
    // The player push turns about where the pusher stands now; the move
    // turns about where the vehicle stood. The translation it is handed
    // makes up the difference, so a rider on a turning, moving vehicle keeps
    // his place on it.
    Axis r;
    AnglesToAxis(m.rotation, r);
    const float back[3] = {m.prevOrigin[0] - vehEnt->currentOrigin[0], m.prevOrigin[1] - vehEnt->currentOrigin[1],
                           m.prevOrigin[2] - vehEnt->currentOrigin[2]};
    float translation[3];
    for (int i = 0; i < 3; ++i)
      translation[i] = m.translation[i] + back[i] - (back[0] * r[0][i] + back[1] * r[1][i] + back[2] * r[2][i]);
    return G_PushPlayer(other, vehEnt, translation, m.rotation) ? 1 : 0;
  }
  float target[3], angles[3];
  movePoint(m, other->currentOrigin, target);
  moveAngles(m, other->currentAngles, angles);
  bounds box;
  std::memcpy(box.midPoint, other->box.midPoint, sizeof(box.midPoint));
  // A square footprint keeps the box valid whichever way the entity is yawed.
  const float r = std::max(other->box.halfSize[0], other->box.halfSize[1]);
  box.halfSize[0] = box.halfSize[1] = r;
  box.halfSize[2] = std::max(r, other->box.halfSize[2]);
  const int32_t mask = other->clipmask ? static_cast<int32_t>(other->clipmask) : PUSH_DEFAULT_MASK;
  // The entity is unlinked so that its own traces do not stop on it. For a missile the owner is
  // taken out instead, if it has one.
  GameEntity* unlinked = other;
  if (other->eType == ET_MISSILE)
    unlinked = other->ownerNum != ENTITYNUM_NONE ? G_GetEntity(other->ownerNum) : nullptr;
  // Only what was linked before is linked again afterwards.
  const bool relink = unlinked && (unlinked->linkFlags & ENT_LINKED);
  if (relink) G_UnlinkEntity(unlinked);
  float at[3];
  std::memcpy(at, other->currentOrigin, sizeof(at));
  bool ok = false;
  // Each round moves towards the target, and succeeds on arrival or once clear of the vehicle.
  // Otherwise it climbs and tries again. The traces pass over the vehicle, so only other obstacles
  // stop them.
  for (int32_t steps = 0;; ++steps) {
    TraceResult tr;
    G_TraceCapsule(&tr, at, target, &box, vehEnt->number, mask);
    for (int i = 0; i < 3; ++i) at[i] += (target[i] - at[i]) * tr.fraction;
    if (tr.fraction >= 1.0f) {
      ok = true;
      break;
    }
    // Out of the vehicle's way already is as good as there.
    float mins[3], maxs[3];
    for (int i = 0; i < 3; ++i) {
      mins[i] = at[i] + box.midPoint[i] - box.halfSize[i];
      maxs[i] = at[i] + box.midPoint[i] + box.halfSize[i];
    }
    if (!G_EntityContact(mins, maxs, vehEnt)) {
      ok = true;
      break;
    }
    if (steps >= MAX_STEP_UPS) break;
    // The target is not raised with it, so the next trace slopes back down towards the target from
    // the higher place.
    const float up[3] = {at[0], at[1], at[2] + STEP_HEIGHT};
    G_TraceCapsule(&tr, at, up, &box, vehEnt->number, mask);
    // No headroom at all ends the attempt; a partial rise is still used.
    if (tr.fraction <= 0.0f) break;
    at[2] += STEP_HEIGHT * tr.fraction;
  }
  // Runs before both returns, so a failed push leaves nothing unlinked.
  if (relink) G_LinkEntity(unlinked);
  if (!ok) return 0;
  // The pose uses the point reached, which can be short of the target when the entity is merely
  // clear of the vehicle.
  setPushedPose(other, m, at, angles);
  return 1;
}

}  // namespace

// The translation and rotation passed in are ignored; the move is worked out again from the
// vehicle's two poses.
int32_t VEH_PushNonPlayer(GameEntity* other, GameEntity* vehEnt, const float*, const float*) {
  if (!other || !vehEnt || !vehEnt->vehicle) return 0;
  VehicleMove m;
  moveOf(vehEnt->vehicle, &m);
  return pushNonPlayer(other, vehEnt, m);
}

// Moves the entity rigidly, with no trace and no way to fail, so it may end up inside other
// things.
void VEH_CarryEntity(GameEntity* vehEnt, GameEntity* other, const float*) {
  if (!vehEnt || !vehEnt->vehicle || !other) return;
  VehicleMove m;
  moveOf(vehEnt->vehicle, &m);
  float origin[3], angles[3];
  movePoint(m, other->currentOrigin, origin);
  moveAngles(m, other->currentAngles, angles);
  std::memcpy(other->currentOrigin, origin, sizeof(origin));
  std::memcpy(other->pos.trBase, origin, sizeof(origin));
  std::memcpy(other->currentAngles, angles, sizeof(angles));
  std::memcpy(other->apos.trBase, angles, sizeof(angles));
  G_LinkEntity(other);
}

void VEH_PushEntity(GameEntity* vehEnt, GameEntity* other, const float* dir, const float* translation,
                    const float* rotation) {
  // A vehicle without contents pushes nothing, and an entity with a parent or a tag link is left
  // alone.
  if (!vehEnt->contents || EntHandle_GetEnt(other->parent) || other->tagInfo) return;
  if (other->eType == ET_ACTOR && actorAnimScripted(other)) return;
  // The lengths are squared, so the limit is about 0.032 units or degrees. Turning on the spot
  // still pushes.
  if (len2(translation) < MIN_MOVE && len2(rotation) < MIN_MOVE) return;
  // A grenade stuck on the vehicle rides along rigidly.
  if (other->eType == ET_MISSILE && other->groundEntityNum == vehEnt->number) {
    VEH_CarryEntity(vehEnt, other, dir);
    return;
  }
  if (VEH_PushNonPlayer(other, vehEnt, translation, rotation)) return;
  // Reached only when the push failed: what cannot be moved is crushed, if it takes damage.
  if (!other->takeDamage) return;
  G_Damage(other, vehEnt, vehEnt, dir, other->currentOrigin, VEH_CRUSH_DAMAGE, 0, VEH_MOD_CRUSH, 0, 0, 0);
}

void VEH_TouchEntities(GameEntity* ent) {
  Vehicle* veh = ent ? ent->vehicle : nullptr;
  if (!veh) return;
  VehicleMove m;
  moveOf(veh, &m);
  float dir[3];
  velocityDir(veh, dir);
  // No corner of the box can be farther from the origin than this sum, so the area holds the
  // vehicle at any rotation.
  const float grow = std::sqrt(len2(ent->box.midPoint)) + std::sqrt(len2(ent->box.halfSize));
  CmBounds area;
  for (int i = 0; i < 3; ++i) {
    // Centred halfway along the move and half the move larger on each side: 10 units in x give a
    // centre 5 ahead and a half-size of 5 plus grow.
    area.midPoint[i] = veh->prevOrigin[i] + m.translation[i] * 0.5f;
    area.halfSize[i] = std::fabs(m.translation[i]) * 0.5f + grow;
  }
  // Static storage is shared by every call, so a touch or damage handler run from the loop must
  // not lead back into this function.
  static uint16_t list[MAX_CANDIDATES];
  uint32_t count = CM_AreaEntities(&area, list, MAX_CANDIDATES, CANDIDATE_MASK);
  // Players standing on something are asked too, wherever they are.
  for (uint32_t n = 0; n < MAX_GROUND_ENTITY && count < MAX_CANDIDATES; ++n) {
    const GameEntity* e = G_GetEntity(n);
    if (!e || !e->inUse || !e->client) continue;
    const uint16_t g = e->client->ps.groundEntityNum;
    if (g < 1 || g > MAX_GROUND_ENTITY) continue;
    // The search keeps an entity already found by area from being handled twice.
    if (std::find(list, list + count, static_cast<uint16_t>(n)) == list + count) list[count++] = static_cast<uint16_t>(n);
  }
  for (uint32_t i = 0; i < count; ++i) {
    GameEntity* other = G_GetEntity(list[i]);
    // Checked again for each entry, because handlers run for earlier ones may have freed it.
    if (!other || !other->inUse || other == ent) continue;
    if (EntHandle_GetEnt(other->parent) == ent) continue;
    const uint8_t t = other->eType;
    if (t != ET_PLAYER && t != ET_MISSILE && t != ET_SCRIPTMOVER && t != ET_ACTOR) continue;
    // Riders are moved without a contact test, touch notifications or touch handlers. A scripted
    // actor on board is left where it is.
    if (standsOn(other, ent)) {
      if (t == ET_ACTOR && !actorMovable(other)) continue;
      VEH_PushEntity(ent, other, dir, m.translation, m.rotation);
      continue;
    }
    float mins[3], maxs[3];
    contactBox(other, mins, maxs);
    if (!G_EntityContact(mins, maxs, ent)) continue;
    if (Scr_IsSystemActive()) {
      Scr_AddEntity(other);
      Scr_Notify(ent, scr_const.touch, 1);
      Scr_AddEntity(ent);
      Scr_Notify(other, scr_const.touch, 1);
    }
    runTouch(other, ent);
    // The handler may free either side: without the vehicle the whole pass ends, without the other
    // entity only this entry does.
    if (!ent->inUse || !other->inUse) {
      if (!ent->inUse) return;
      continue;
    }
    runTouch(ent, other);
    // A vehicle not yet set up still sends touches but pushes only its riders, handled above.
    if (!veh->setUp) continue;
    // Players and movable actors are pushed. Missiles and script movers get the touch only, unless
    // they have a client standing on the vehicle.
    if (t != ET_PLAYER && !(t == ET_ACTOR && actorMovable(other)) && !clientStandsOn(other, ent)) continue;
    VEH_PushEntity(ent, other, dir, m.translation, m.rotation);
  }
}

void VEH_Touch(GameEntity* self, GameEntity* other, int32_t) {
  Vehicle* veh = self ? self->vehicle : nullptr;
  const VehicleDef* def = veh ? VEH_DefOf(veh) : nullptr;
  if (!def || !other) return;
  const uint8_t t = other->eType;
  if (t != ET_PLAYER && t != ET_SCRIPTMOVER && t != ET_ACTOR) return;
  if (!other->takeDamage || EntHandle_GetEnt(other->parent)) return;
  const float crush = VEH_DefRead<float>(def, DEF_CRUSH_DAMAGE);
  // Written as a negation so that a NaN is rejected along with zero and negative values.
  if (!(crush > 0.0f)) return;
  const float moved[3] = {veh->origin[0] - veh->prevOrigin[0], veh->origin[1] - veh->prevOrigin[1],
                          veh->origin[2] - veh->prevOrigin[2]};
  const float speed = std::sqrt(len2(veh->velocity));
  // Needs both a real displacement and a velocity: a vehicle held in place with its velocity still
  // set does no damage here.
  if (std::sqrt(len2(moved)) < MIN_MOVE || speed < MIN_MOVE) return;
  float dir[3];
  velocityDir(veh, dir);
  // These take the full crush damage at once, with no regard to direction or speed.
  if (t == ET_SCRIPTMOVER || (other->client && (other->client->ps.pmFlags & STANCE_CRUSHED_OUTRIGHT))) {
    G_Damage(other, self, self, dir, other->currentOrigin, VEH_CRUSH_DAMAGE, 0, VEH_MOD_CRUSH, 0, 0, 0);
    return;
  }
  const uint16_t ground = groundOf(other);
  // A victim riding this vehicle or standing on nothing is spared, and so is one standing on an
  // entity whose parent is this vehicle.
  if (ground == self->number || ground == ENTITYNUM_NONE) return;
  if (const GameEntity* g = G_GetEntity(ground); g && g->inUse && EntHandle_GetEnt(g->parent) == self) return;
  // Direction is judged in the horizontal plane only, so height differences do not weaken the hit.
  float u[2] = {other->currentOrigin[0] - self->currentOrigin[0], other->currentOrigin[1] - self->currentOrigin[1]};
  const float ul = std::sqrt(u[0] * u[0] + u[1] * u[1]);
  float h[2] = {veh->velocity[0], veh->velocity[1]};
  const float hl = std::sqrt(h[0] * h[0] + h[1] * h[1]);
  if (ul <= 0.0f || hl <= 0.0f) return;
  const float c = (u[0] * h[0] + u[1] * h[1]) / (ul * hl);
  // A cosine of 0.8 is about 37 degrees to either side of the drive.
  if (c < CRUSH_MIN_COSINE) return;
  const float crushSpeed = VEH_DefRead<float>(def, DEF_CRUSH_SPEED);
  // A crush speed of zero or less means full strength at any speed.
  const float f = crushSpeed > 0.0f ? std::min(1.0f, speed / crushSpeed) : 1.0f;
  // Grows from 0 at the edge of the cone to full straight ahead. With c = 0.9, speed 150, crush
  // speed 300 and crush 100 it is 0.5 * 0.5 * 100, about 25. The fraction is cut off, and a result
  // below 1 deals nothing.
  const int32_t damage = static_cast<int32_t>((c - CRUSH_MIN_COSINE) / (1.0f - CRUSH_MIN_COSINE) * f * crush);
  if (damage >= 1) G_Damage(other, self, self, dir, other->currentOrigin, damage, 0, VEH_MOD_CRUSH, 0, 0, 0);
}
