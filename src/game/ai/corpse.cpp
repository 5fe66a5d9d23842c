// Actor corpses: the slot table, the limit, the choice of the corpse to give
// up, timed removal, the trim after a load and the body plant.
#include "game/ai/corpse.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bgame/bg_player_state.h"
#include "bgame/bg_trajectory.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"
#include "core/memory/memfile.h"
#include "game/ai/actor.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_spawn.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_entity_link.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "game/g_sentry.h"
#include "game/g_traces.h"
#include "script/scr_const_strings.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

namespace {

// Turns dead actors into corpse entities kept in a fixed table of slots, and decides which body
// goes when there is no room. Actor_BecomeCorpse gets a slot from Corpse_FindSlot, then hands the
// actor's animation tree and plant record over to it before the entity carries on as a corpse.
// Removal by timer, limit or trimming runs through freeCorpse, which leaves the slot empty. The
// plant code probes the ground around a body and tilts and shifts it to fit, at once or in small
// steps. A slot is taken while its entity number is not negative, and new corpses go into slots
// below the current limit.
static_assert(CORPSE_SLOT_COUNT == ACTOR_CORPSE_SLOTS && CORPSE_SLOT_COUNT == ACTOR_CORPSE_SLOT_COUNT,
              "one corpse table size");

constexpr int32_t CORPSE_THINK_MS = 50;
constexpr uint32_t CORPSE_CONTENTS = CONTENTS_CORPSE;
constexpr uint32_t CORPSE_CLIPMASK = 0x820011u;
// Bits of the clip mask the plant probes leave out.
constexpr uint32_t PLANT_MASK_DROP = 0x200C000u;
constexpr uint32_t SIGHT_MASK = 0x801u;
// The most a plant changes in one blended update, in degrees here and in units below: a turn of 15
// degrees takes ten updates.
constexpr float PLANT_PITCH_STEP = 1.5f;
constexpr float PLANT_HEIGHT_STEP = 0.6f;
constexpr float PLANT_ROLL_MAX_PITCH = 30.0f;
// A probe rises 30, goes out 10.8 and drops. The drop to 30 below the origin spans 60 in all, the
// same length as the drop used on a ground entity.
constexpr float PROBE_RAISE = 30.0f;
constexpr float PROBE_REACH = 10.8f;
constexpr float PROBE_DROP_ON_ENTITY = 60.0f;
constexpr float PROBE_DROP = 30.0f;
constexpr float PROBE_HALF = 4.0f;
// Differences of squared distance this small sort as equal.
constexpr float TRIM_EPSILON = 0.000002f;

// The actor plants are indexed by actor slot and serve living actors; a corpse uses the copy in
// its own slot.
struct CorpseState {
  CorpseSlot slots[CORPSE_SLOT_COUNT];
  int32_t limit = CORPSE_SLOT_COUNT;
  PlantRecord actorPlants[ACTOR_MAX_COUNT];
};
CorpseState g_corpses;
// Called with the entity just before it turns into a corpse; null means nobody is told.
void (*g_removeListener)(GameEntity* ent);

// Forgets the tree without freeing it, so a caller that owns the tree frees it first. The free
// mark is -1 because 0 is a real entity number.
void clearSlot(CorpseSlot& s) {
  s.tree = nullptr;
  s.entnum = -1;
  s.removeTime = 0;
  s.plant = PlantRecord{};
}

// A range test, so it depends on the order of the trajectory types between these two.
bool trajectoryIsScripted(const GameEntity* ent) {
  return ent->pos.trType >= TR_LINEAR_LATE && ent->pos.trType <= TR_FIXED;
}

bool linkedToNothing(const GameEntity* ent) { return !ent->parent && !ent->tagInfo; }

// Null for an empty slot and also for a taken one whose entity is no longer in use, so callers
// must handle both.
GameEntity* corpseEntity(const CorpseSlot& s) {
  if (s.entnum < 0) return nullptr;
  GameEntity* ent = G_GetEntity(static_cast<uint32_t>(s.entnum));
  return ent && ent->inUse ? ent : nullptr;
}

// The player's eye and view forward: false without a player in the level.
bool playerView(float* eye, float* forward) {
  GameEntity* player = G_GetEntity(0);
  if (!player || !player->inUse || !player->client) return false;
  // Without a sentient the eye is put together from the player's origin and current view height.
  if (player->sentient) {
    Sentient_GetEyePosition(player->sentient, eye);
  } else {
    std::memcpy(eye, player->client->ps.origin, 3 * sizeof(float));
    eye[2] += player->client->ps.viewHeightCurrent;
  }
  AngleVectors(player->client->ps.viewAngles, forward, nullptr, nullptr);
  return true;
}

// Frees the corpse of a slot: the entity goes, and its release frees the slot.
void freeCorpse(CorpseSlot& s) {
  if (GameEntity* ent = corpseEntity(s); ent && ent->eType == ET_ACTOR_CORPSE) {
    G_FreeEntity(ent);
  }
  // Whatever the slot held, it is free now.
  if (s.entnum >= 0) {
    // Reached when the entity was gone, was no corpse, or did not release the slot on its way out.
    // A release has already set the number to -1, which keeps the tree from being freed twice.
    if (s.tree) Actor_FreeAnimTree(s.tree);
    clearSlot(s);
  }
}

float distSq3(const float* a, const float* b) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

void traceProbe(TraceResult* tr, const float* start, const float* end, int32_t entnum, uint32_t mask) {
  // Centre and half sizes: the box is 8 units on a side with its bottom at the trace point, so the
  // end of a drop is the ground height itself.
  const bounds box{{0.0f, 0.0f, PROBE_HALF}, {PROBE_HALF, PROBE_HALF, PROBE_HALF}};
  G_TraceCapsule(tr, start, end, &box, entnum, static_cast<int32_t>(mask));
}

// A ground point of one probe: out along the direction from the raised
// origin, then down; the origin when the drop hit nothing or started in
// solid. False when the outward trace could not move at all.
bool probeGround(int32_t entnum, uint32_t mask, const float* origin, const float* dir, float reach,
                 bool onGroundEntity, const float* up, float* out) {
  float start[3];
  float end[3];
  for (int k = 0; k < 3; ++k) {
    start[k] = origin[k] + up[k] * PROBE_RAISE;
    end[k] = start[k] + dir[k] * reach;
  }
  TraceResult tr{};
  traceProbe(&tr, start, end, entnum, mask);
  // The probe starts against something solid; the caller decides what stands in for the missing
  // point.
  if (tr.fraction <= 0.0f) return false;
  float stop[3];
  for (int k = 0; k < 3; ++k) stop[k] = start[k] + (end[k] - start[k]) * tr.fraction;
  float down[3];
  // On a ground entity the drop follows that entity's up axis, so a tilted platform is probed
  // square to its surface. Otherwise it is vertical: with an origin at height 100 it runs from 130
  // down to 70.
  if (onGroundEntity) {
    for (int k = 0; k < 3; ++k) down[k] = stop[k] - up[k] * PROBE_DROP_ON_ENTITY;
  } else {
    down[0] = stop[0];
    down[1] = stop[1];
    down[2] = origin[2] - PROBE_DROP;
  }
  TraceResult drop{};
  traceProbe(&drop, stop, down, entnum, mask);
  if (!drop.startSolid && drop.fraction < 1.0f) {
    for (int k = 0; k < 3; ++k) out[k] = stop[k] + (down[k] - stop[k]) * drop.fraction;
  } else {
    std::memcpy(out, origin, 3 * sizeof(float));
  }
  return true;
}

// Stops at the target instead of passing it: from 10 to 12 in steps of 0.6 the values run 10.6,
// 11.2, 11.8, 12.
float approach(float current, float target, float step) {
  const float d = target - current;
  return current + std::clamp(d, -step, step);
}

// Uses the angle difference and not a plain subtraction, so that going from 359 to 1 is a turn of
// 2 degrees and not 358 the other way. The result is not wrapped.
float approachAngle(float current, float target, float step) {
  return current + std::clamp(AngleDelta(target, current), -step, step);
}

// The entity type decides where the record lives. A body already marked as a corpse but not yet
// entered in a slot has none, which is why Actor_BecomeCorpse copies the record early.
PlantRecord* plantOf(const GameEntity* ent) {
  if (ent->eType == ET_ACTOR_CORPSE) {
    const int32_t slot = Corpse_SlotOf(ent);
    return slot >= 0 ? &g_corpses.slots[slot].plant : nullptr;
  }
  return ent->actor && ent->actor->inUse ? Actor_GetPlant(ent->actor) : nullptr;
}

const EntityHandler CORPSE_ROW = [] {
  EntityHandler r{};
  r.think = Corpse_Think;
  return r;
}();

void updatePlant(GameEntity* ent, int32_t blend, bool dog) {
  PlantRecord* p = plantOf(ent);
  // A record set up for the other kind of body is left alone.
  if (!p || !(dog ? Plant_IsDogPlant(p) : Plant_IsCorpsePlant(p))) return;
  const uint32_t mask = ent->clipmask & ~PLANT_MASK_DROP;
  float pitch = 0.0f;
  float roll = 0.0f;
  float height = 0.0f;
  // A dog asks for no roll, which also saves the sideways probes.
  Body_ComputePlant(ent->number, mask, ent->currentOrigin, ent->currentAngles[1], &pitch, dog ? nullptr : &roll,
                    &height);
  // Zero jumps straight to the probed values; anything else moves one step towards them.
  if (blend == 0) {
    p->pitch = pitch;
    if (!dog) p->roll = roll;
    p->height = height;
    return;
  }
  p->pitch = approachAngle(p->pitch, pitch, PLANT_PITCH_STEP);
  if (!dog) p->roll = approachAngle(p->roll, roll, PLANT_PITCH_STEP);
  p->height = approach(p->height, height, PLANT_HEIGHT_STEP);
}

// The smaller of the two settings wins, within the table size. A setting that does not exist does
// not limit, and a negative one counts as 0.
int32_t wantedLimit() {
  const dvar* limit = Dvar_FindVar("ai_corpseLimit");
  const dvar* count = Dvar_FindVar("ai_corpseCount");
  int32_t n = CORPSE_SLOT_COUNT;
  if (limit) n = std::min(n, limit->current.integer);
  if (count) n = std::min(n, count->current.integer);
  return std::clamp(n, 0, CORPSE_SLOT_COUNT);
}

}  // namespace

// ---- level lifetime ----------------------------------------------------------------

void Corpse_InitLevel() {
  for (CorpseSlot& s : g_corpses.slots) clearSlot(s);
  for (PlantRecord& p : g_corpses.actorPlants) p = PlantRecord{};
  g_corpses.limit = CORPSE_SLOT_COUNT;
  G_SetEntityHandler(ENT_HANDLER_ACTOR_CORPSE, &CORPSE_ROW);
  // The spawn code's copy of the limit hands its changes to the slots.
  Actor_SetCorpseLimitSink(Corpse_SetLimit);
}

void Corpse_ShutdownLevel() {
  for (CorpseSlot& s : g_corpses.slots) {
    if (s.entnum >= 0) Com_SafeServerDObjFree(s.entnum);
    clearSlot(s);
  }
  g_corpses.limit = CORPSE_SLOT_COUNT;
}

// ---- slots ---------------------------------------------------------------------------

int32_t Corpse_SlotOf(const GameEntity* ent) {
  if (!ent) return -1;
  for (int32_t i = 0; i < CORPSE_SLOT_COUNT; ++i)
    if (g_corpses.slots[i].entnum == static_cast<int32_t>(ent->number)) return i;
  return -1;
}

const CorpseSlot* Corpse_GetSlot(int32_t slot) {
  return slot >= 0 && slot < CORPSE_SLOT_COUNT ? &g_corpses.slots[slot] : nullptr;
}

GameEntity* Corpse_GetSlotEntity(int32_t slot) {
  return slot >= 0 && slot < CORPSE_SLOT_COUNT ? corpseEntity(g_corpses.slots[slot]) : nullptr;
}

const PlantRecord* Plant_OfEntity(const GameEntity* ent) { return ent ? plantOf(ent) : nullptr; }

// Goes by the entity number alone, so a slot counts even if its entity is no longer in use.
int32_t Corpse_Count() {
  int32_t n = 0;
  for (const CorpseSlot& s : g_corpses.slots) n += s.entnum >= 0;
  return n;
}

int32_t Corpse_GetLimit() { return g_corpses.limit; }

XAnimTree* Corpse_GetAnimTreeForEntity(const GameEntity* ent) {
  const int32_t slot = Corpse_SlotOf(ent);
  return slot >= 0 ? g_corpses.slots[slot].tree : nullptr;
}

bool Corpse_SetRemovalTime(GameEntity* ent, int32_t ms) {
  const int32_t slot = Corpse_SlotOf(ent);
  if (slot < 0 || !ent || ent->eType != ET_ACTOR_CORPSE) return false;
  // Added in 64 bits and capped, so a huge delay cannot wrap to a time in the past. A negative
  // delay counts as 0 and falls due at the current time.
  const int64_t when = static_cast<int64_t>(G_GetTime()) + std::max(ms, 0);
  g_corpses.slots[slot].removeTime = static_cast<int32_t>(std::min<int64_t>(when, INT32_MAX));
  return true;
}

// With wantFree set, the first empty slot is returned and no corpse is lost. With 0, empty slots
// are skipped and a corpse is given up if there is one. The result is -1 when the limit is 0 or
// nothing could be chosen.
int32_t Corpse_FindSlot(int32_t wantFree) {
  float eye[3] = {0.0f, 0.0f, 0.0f};
  float forward[3] = {0.0f, 0.0f, 0.0f};
  const bool player = playerView(eye, forward);
  bool planar = false;
  if (player) {
    const float flat = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1]);
    // Height is ignored by flattening the view. Looking straight up or down leaves no flat
    // direction to scale, and the full 3D vectors are used.
    if (flat > 0.0f) {
      forward[0] /= flat;
      forward[1] /= flat;
      forward[2] = 0.0f;
      planar = true;
    }
  }
  if (g_corpses.limit < 1) return -1;
  int32_t behind = -1;
  int32_t outside = -1;
  int32_t farthest = -1;
  float behindD = -1.0f;
  float outsideD = -1.0f;
  float farthestD = -1.0f;
  for (int32_t i = 0; i < g_corpses.limit; ++i) {
    CorpseSlot& s = g_corpses.slots[i];
    if (s.entnum < 0) {
      if (wantFree) return i;
      continue;
    }
    const GameEntity* ent = corpseEntity(s);
    // Nothing to measure, so this slot is a candidate for all three choices. Without a player the
    // last taken slot ends up chosen.
    if (!player || !ent) {
      behind = outside = farthest = i;
      continue;
    }
    float off[3];
    for (int k = 0; k < 3; ++k) off[k] = ent->currentOrigin[k] - eye[k];
    if (planar) off[2] = 0.0f;
    const float d2 = off[0] * off[0] + off[1] * off[1] + off[2] * off[2];
    // How far the corpse lies along the view; negative means behind the player.
    const float t = off[0] * forward[0] + off[1] * forward[1] + off[2] * forward[2];
    if (t < 0.0f && d2 > behindD) {
      behind = i;
      behindD = d2;
    }
    // True when the corpse is 45 degrees or more off the view line. An offset of (100,100) along x
    // gives 10000 against 10000 and counts as outside; (100,50) gives 6250 and does not.
    if (d2 * 0.5f >= t * t && d2 > outsideD) {
      outside = i;
      outsideD = d2;
    }
    if (d2 > farthestD) {
      farthest = i;
      farthestD = d2;
    }
  }
  // Being out of sight matters more than distance: a corpse 50 units behind the player goes before
  // one 5000 units ahead. Within each group the farthest goes.
  const int32_t chosen = behind >= 0 ? behind : outside >= 0 ? outside : farthest;
  if (chosen < 0) return -1;
  // The slot comes back empty, ready for the caller to fill.
  freeCorpse(g_corpses.slots[chosen]);
  return chosen;
}

void Corpse_Release(GameEntity* ent) {
  const int32_t slot = Corpse_SlotOf(ent);
  if (slot < 0) return;
  CorpseSlot& s = g_corpses.slots[slot];
  // The entity must not go on pointing at a tree that is freed on the next line.
  if (ent->animTree == s.tree) ent->animTree = nullptr;
  if (s.tree) Actor_FreeAnimTree(s.tree);
  clearSlot(s);
}

// Raising the limit just opens more slots. Lowering it frees the corpses in the slots cut off,
// wherever they lie: from 8 to 5, slots 5, 6 and 7 are emptied.
void Corpse_SetLimit(int32_t limit) {
  limit = std::clamp(limit, 0, CORPSE_SLOT_COUNT);
  if (limit >= g_corpses.limit) {
    g_corpses.limit = limit;
    return;
  }
  for (int32_t i = limit; i < g_corpses.limit; ++i) freeCorpse(g_corpses.slots[i]);
  g_corpses.limit = limit;
}

void Corpse_RunFrame() {
  float eye[3] = {0.0f, 0.0f, 0.0f};
  float forward[3] = {0.0f, 0.0f, 0.0f};
  bool player = playerView(eye, forward);
  const GameEntity* playerEnt = G_GetEntity(0);
  // A player who has no sentient puts timed removal on hold; with no player at all it goes on.
  const bool removals = !player || (playerEnt && playerEnt->sentient);
  const int32_t now = G_GetTime();
  for (int32_t i = 0; removals && i < g_corpses.limit; ++i) {
    CorpseSlot& s = g_corpses.slots[i];
    const GameEntity* ent = corpseEntity(s);
    // A removal time of 0 means no timer was set.
    if (!ent || !s.removeTime || s.removeTime > now) continue;
    if (!player) {
      freeCorpse(s);
      continue;
    }
    // A body this close stays even when it is behind the player, and is looked at again after the
    // delay.
    if (distSq3(ent->currentOrigin, eye) < CORPSE_KEEP_NEAR_DIST * CORPSE_KEEP_NEAR_DIST) {
      s.removeTime = now + CORPSE_POSTPONE_MS;
      continue;
    }
    const float off[2] = {ent->currentOrigin[0] - eye[0], ent->currentOrigin[1] - eye[1]};
    // Just the sign counts, so the forward vector needs no scaling. Ahead of the player, the body
    // goes if something blocks the line to it and waits otherwise.
    if (off[0] * forward[0] + off[1] * forward[1] > 0.0f) {
      int32_t hit = 0;
      G_SightTrace(&hit, eye, ent->currentOrigin, 0, static_cast<int32_t>(SIGHT_MASK));
      if (hit) {
        freeCorpse(s);
      } else {
        s.removeTime = now + CORPSE_POSTPONE_MS;
      }
      continue;
    }
    // Behind the player or exactly to the side: no trace is needed.
    freeCorpse(s);
  }
  // The spawn code's copy of the limit follows the dvars as well.
  Actor_UpdateCorpseLimit();
  // In coop the settings are not applied to the slots here.
  if (G_GetCoopPlayerCount() > 0) return;
  const int32_t wanted = wantedLimit();
  if (wanted != g_corpses.limit) Corpse_SetLimit(wanted);
}

void Corpse_TrimAfterLoad() {
  struct Entry {
    int32_t slot;
    float d2;
  };
  Entry entries[CORPSE_SLOT_COUNT];
  int32_t n = 0;
  float eye[3] = {0.0f, 0.0f, 0.0f};
  float forward[3];
  const bool player = playerView(eye, forward);
  for (int32_t i = 0; i < CORPSE_SLOT_COUNT; ++i) {
    const CorpseSlot& s = g_corpses.slots[i];
    if (s.entnum < 0) continue;
    const GameEntity* ent = corpseEntity(s);
    // Distance 0 sorts to the front, so an entry that cannot be measured is kept first. Without a
    // player all are equal and the highest slots are the ones dropped.
    entries[n++] = {i, player && ent ? distSq3(ent->currentOrigin, eye) : 0.0f};
  }
  if (n <= CORPSE_KEEP_AFTER_LOAD) return;
  // Nearest first; distances within TRIM_EPSILON keep their slot order.
  for (int32_t i = 1; i < n; ++i) {
    const Entry e = entries[i];
    int32_t j = i;
    for (; j > 0 && entries[j - 1].d2 - e.d2 > TRIM_EPSILON; --j) entries[j] = entries[j - 1];
    entries[j] = e;
  }
  for (int32_t i = CORPSE_KEEP_AFTER_LOAD; i < n; ++i) freeCorpse(g_corpses.slots[entries[i].slot]);
}

// ---- becoming a corpse -------------------------------------------------------------------

PlantRecord* Actor_GetPlant(const Actor* actor) {
  // Null when the actor has no slot in the valid range.
  const int32_t slot = Actor_GetSlotIndex(actor);
  return slot >= 0 && slot < ACTOR_MAX_COUNT ? &g_corpses.actorPlants[slot] : nullptr;
}

// Starts the fade clock now and levels the body. The height is left as it was.
void Plant_StartCorpse(PlantRecord* plant) {
  plant->fade.holdFlags[0] = 1;
  plant->fade.active = 1;
  plant->fade.startTime = G_GetTime();
  plant->fade.duration = CORPSE_PLANT_MS;
  plant->pitch = 0.0f;
  plant->roll = 0.0f;
}

bool Actor_BecomeCorpse(Actor* actor) {
  GameEntity* ent = actor ? actor->ent : nullptr;
  if (!ent) return false;
  // May give up another corpse to make room. On failure the actor has not been changed.
  const int32_t slot = Corpse_FindSlot(1);
  if (slot < 0) return false;
  const int32_t now = G_GetTime();
  // A copy, since the record belongs to the actor's slot and the actor is freed further down.
  PlantRecord plant = *Actor_GetPlant(actor);
  const bool timerOn = BG_FadeTimerIsOn(&plant.fade, now);
  // Settled before the mover link below, so a body that gets linked there can still be planted.
  // One that was linked already, or whose fade is still running, is not.
  bool plantAnew = !timerOn && actor->animMode != ACTOR_ANIMMODE_NOPHYSICS && linkedToNothing(ent);

  if (g_removeListener) g_removeListener(ent);
  // A body on a script mover goes on riding it.
  const uint16_t ground = actor->motion.groundEntNum;
  if (ground >= 1 && ground <= 3997 && !trajectoryIsScripted(ent) && linkedToNothing(ent)) {
    GameEntity* mover = G_GetEntity(ground);
    if (mover && mover->inUse && mover->eType == ET_SCRIPTMOVER) {
      // Such a body follows by its ground number alone; others are linked to the mover as it
      // stands.
      if (ent->flags & FL_FOLLOWS_GROUND) {
        ent->groundEntityNum = ground;
      } else {
        G_EntLinkTo(ent, mover, nullptr);
      }
    }
  }

  // Fetched while the actor still exists; the slot takes it over below.
  XAnimTree* tree = Actor_GetAnimTree(actor);
  // Marked a corpse before the actor goes, so that its tree stays with it.
  ent->eType = ET_ACTOR_CORPSE;
  Actor_Free(actor);

  ent->flags &= ~FL_ACTOR_ONLY;
  ent->handler = ENT_HANDLER_ACTOR_CORPSE;
  ent->contents = CORPSE_CONTENTS;
  ent->eType = ET_ACTOR_CORPSE;
  ent->s.eType = ET_ACTOR_CORPSE;
  ent->clipmask = CORPSE_CLIPMASK;
  ent->nextthink = now + CORPSE_THINK_MS;
  if (!trajectoryIsScripted(ent)) {
    // Passed as a copy, because the call sets the origin of the very entity it would be read from.
    const float origin[3] = {ent->currentOrigin[0], ent->currentOrigin[1], ent->currentOrigin[2]};
    G_SetOrigin(ent, origin);
    BG_SetTrajectoryType(&ent->pos, TR_STATIONARY);
  } else {
    const uint32_t type = ent->pos.trType;
    const float origin[3] = {ent->currentOrigin[0], ent->currentOrigin[1], ent->currentOrigin[2]};
    G_SetOrigin(ent, origin);
    // The type is put back after the origin is set, so a scripted motion keeps its kind. Such a
    // body is not planted anew.
    ent->pos.trType = type;
    plantAnew = false;
  }

  CorpseSlot& s = g_corpses.slots[slot];
  s.tree = tree;
  ent->animTree = tree;
  // Has to be set before the plant update at the end, which finds the record by this number.
  s.entnum = ent->number;
  s.removeTime = 0;
  // The death notice goes out before the entity number is released to the script system;
  // afterwards there would be no script entity to notify.
  if (Scr_IsSystemActive() && Scr_GetClassEntityArrayId(SCR_CLASS_ENTITY) != 0) {
    Scr_Notify(ent, scr_const.death, 0);
    Scr_FreeEntityNum(ent->number, SCR_CLASS_ENTITY);
  }
  s.plant = plant;
  if (plantAnew) {
    // A record that is already a corpse plant keeps its clock and angles. The update then snaps to
    // the ground with no blend.
    if (!Plant_IsCorpsePlant(&s.plant)) Plant_StartCorpse(&s.plant);
    Corpse_UpdatePlant(ent, 0);
  }
  // A body with a model of its own is rebuilt over the tree; one whose
  // skeletal object came from elsewhere keeps it.
  if (ent->modelIndex) G_DObjUpdate(ent);
  return true;
}

void Corpse_SetEventListenerRemoval(void (*remove)(GameEntity* ent)) { g_removeListener = remove; }

namespace {
const HookRecordRegistration CORPSE_SET_EVENT_LISTENER_REMOVAL_RECORD{
    "Corpse_SetEventListenerRemoval", [] { return hookRecord(&g_removeListener); },
    HOOK_POINTER(decltype(g_removeListener), remove, HOOK_USE_NEEDED)};
}  // namespace

// Runs again every 50 ms; a body tied to another entity is moved along with it.
void Corpse_Think(GameEntity* ent) {
  ent->nextthink = G_GetTime() + CORPSE_THINK_MS;
  if (ent->tagInfo || ent->parent) G_UpdateLinkedEntity(ent);
}

// ---- plants --------------------------------------------------------------------------------

void Corpse_UpdatePlant(GameEntity* ent, int32_t blend) { updatePlant(ent, blend, false); }
void Dog_UpdatePlant(GameEntity* ent, int32_t blend) { updatePlant(ent, blend, true); }

// Probes the ground in front of and behind the origin along the direction. The angle is the slope
// between the two points, the result the mean of three heights: 106 in front, 100 at the origin
// and 100 behind give 102.
float Body_ProbeSlope(int32_t entnum, uint32_t mask, const float* origin, const float* direction, float* outAngle,
                      bool onGroundEntity, const float* up) {
  float front[3];
  if (!probeGround(entnum, mask, origin, direction, PROBE_REACH, onGroundEntity, up, front)) {
    *outAngle = 0.0f;
    // With the front blocked the body is treated as lying level at its origin.
    return origin[2];
  }
  float back[3];
  // A blocked rear is no failure: the origin takes its place and the slope is taken over the front
  // half.
  if (!probeGround(entnum, mask, origin, direction, -PROBE_REACH, onGroundEntity, up, back))
    std::memcpy(back, origin, sizeof(back));
  if (front[0] == back[0] && front[1] == back[1] && front[2] == back[2]) {
    // Nothing under either end: a body on a moving entity lets go of it.
    GameEntity* ent = entnum >= 0 ? G_GetEntity(static_cast<uint32_t>(entnum)) : nullptr;
    // The body is cut loose, set down where it is now and starts falling from the current time.
    // One on a scripted motion is left to it.
    if (onGroundEntity && ent && ent->inUse && !trajectoryIsScripted(ent)) {
      G_EntUnlink(ent);
      const float at[3] = {ent->currentOrigin[0], ent->currentOrigin[1], ent->currentOrigin[2]};
      G_SetOrigin(ent, at);
      ent->pos.trType = TR_GRAVITY;
      ent->pos.trTime = G_GetTime();
    }
    *outAngle = 0.0f;
  } else {
    // Points from back to front. A rise of 6 over the 21.6 units between the probes is a slope of
    // about 15.5 degrees.
    const float v[3] = {front[0] - back[0], front[1] - back[1], front[2] - back[2]};
    *outAngle = AngleDelta(VecToPitch(v), 0.0f);
  }
  return (front[2] + origin[2] + back[2]) / 3.0f;
}

void Body_ComputePlant(int32_t entnum, uint32_t mask, const float* origin, float yaw, float* outPitch, float* outRoll,
                       float* outHeight) {
  float up[3] = {0.0f, 0.0f, 1.0f};
  const GameEntity* ent = entnum >= 0 ? G_GetEntity(static_cast<uint32_t>(entnum)) : nullptr;
  uint32_t ground = ENTITYNUM_NONE;
  // A living actor's ground is kept in its motion state, a corpse's on the entity.
  if (ent) ground = ent->actor && ent->actor->inUse ? ent->actor->motion.groundEntNum : ent->groundEntityNum;
  const GameEntity* groundEnt = ground >= 1 && ground <= 3997 ? G_GetEntity(ground) : nullptr;
  const bool onEntity = groundEnt && groundEnt->inUse;
  if (onEntity) AngleVectors(groundEnt->currentAngles, nullptr, nullptr, up);
  float forward[3] = {0.0f, 0.0f, 0.0f};
  float right[3] = {0.0f, 0.0f, 0.0f};
  YawVectors(yaw, forward, right);
  if (onEntity) {
    // Takes out the part along the ground entity's up axis, so the probes run in its plane, then
    // restores unit length so that the reach stays 10.8.
    for (float* v : {forward, right}) {
      const float d = v[0] * up[0] + v[1] * up[1] + v[2] * up[2];
      for (int k = 0; k < 3; ++k) v[k] -= up[k] * d;
      Vec3Normalize(v);
    }
  }
  float pitch = 0.0f;
  float height = Body_ProbeSlope(entnum, mask, origin, forward, &pitch, onEntity, up);
  if (outRoll) {
    float roll = 0.0f;
    // On a slope of 30 degrees or more the sideways probe is skipped, the roll is 0 and the height
    // comes from the first probe alone. Otherwise the two heights are averaged.
    if (std::fabs(pitch) < PLANT_ROLL_MAX_PITCH) {
      const float second = Body_ProbeSlope(entnum, mask, origin, right, &roll, onEntity, up);
      height = (height + second) * 0.5f;
    }
    *outRoll = roll;
  }
  if (outPitch) *outPitch = pitch;
  if (outHeight) {
    float h = height - origin[2];
    // The probes want the body lower. If something lies within one unit under the origin it stays
    // put, so that it does not sink into the floor it rests on.
    if (h < 0.0f) {
      const float below[3] = {origin[0], origin[1], origin[2] - 1.0f};
      TraceResult tr{};
      G_Trace(&tr, origin, below, entnum, static_cast<int32_t>(mask));
      if (tr.fraction < 1.0f) h = 0.0f;
    }
    *outHeight = h;
  }
}

// ---- the client command ------------------------------------------------------------------

void G_ClientCommandRemoveCorpse(int32_t) { Corpse_FindSlot(0); }

// ---- level save ------------------------------------------------------------------------------

void Corpse_Save(MemFile* file) {
  // The trees are not written; loading takes them from the entities or the current slots.
  const int32_t limit = g_corpses.limit;
  MemFile_WriteData(file, sizeof(limit), &limit);
  for (const CorpseSlot& s : g_corpses.slots) {
    MemFile_WriteData(file, sizeof(s.entnum), &s.entnum);
    MemFile_WriteData(file, sizeof(s.removeTime), &s.removeTime);
    MemFile_WriteData(file, sizeof(s.plant), &s.plant);
  }
}

void Corpse_Load(MemFile* file) {
  int32_t limit = 0;
  MemFile_ReadData(file, sizeof(limit), &limit);
  if (file->failed) G_SaveError(0, "Corpse_Load: the save holds no corpse table");
  if (limit < 0 || limit > CORPSE_SLOT_COUNT) G_SaveError(0, "Corpse_Load: corpse limit %d", limit);
  // Filled and checked in full before the table is touched.
  CorpseSlot loaded[CORPSE_SLOT_COUNT];
  for (int32_t i = 0; i < CORPSE_SLOT_COUNT; ++i) {
    CorpseSlot& s = loaded[i];
    clearSlot(s);
    MemFile_ReadData(file, sizeof(s.entnum), &s.entnum);
    MemFile_ReadData(file, sizeof(s.removeTime), &s.removeTime);
    MemFile_ReadData(file, sizeof(s.plant), &s.plant);
    if (file->failed) G_SaveError(0, "Corpse_Load: the save ends inside corpse slot %d", i);
    // -1 is a valid entry, an empty slot.
    if (s.entnum < -1 || s.entnum >= static_cast<int32_t>(ENTITYNUM_WORLD))
      G_SaveError(0, "Corpse_Load: corpse slot %d holds entity %d", i, s.entnum);
    if (s.removeTime < 0) G_SaveError(0, "Corpse_Load: corpse slot %d removal time %d", i, s.removeTime);
    // One entity in two slots would have its tree owned, and later freed, twice.
    for (int32_t j = 0; j < i && s.entnum >= 0; ++j)
      if (loaded[j].entnum == s.entnum) G_SaveError(0, "Corpse_Load: entity %d lies in two corpse slots", s.entnum);
  }
  // Which saved slots the restored level still has the corpse of.
  bool keep[CORPSE_SLOT_COUNT];
  for (int32_t i = 0; i < CORPSE_SLOT_COUNT; ++i) {
    const int32_t n = loaded[i].entnum;
    const GameEntity* ent = n >= 0 ? G_GetEntity(static_cast<uint32_t>(n)) : nullptr;
    // The entity must still be a live corpse, and its slot must lie below the saved limit.
    keep[i] = ent && ent->inUse && ent->eType == ET_ACTOR_CORPSE && i < limit;
    if (keep[i]) loaded[i].tree = ent->animTree;
  }
  // A corpse of the level that the save does not hold goes; the trees of
  // those it holds stay with their entities.
  for (CorpseSlot& current : g_corpses.slots) {
    if (current.entnum < 0) continue;
    bool saved = false;
    for (int32_t i = 0; i < CORPSE_SLOT_COUNT && !saved; ++i) saved = keep[i] && loaded[i].entnum == current.entnum;
    if (!saved) {
      freeCorpse(current);
    } else {
      // The corpse may sit in another slot than it did in the save, so it is matched by number. A
      // tree held by the current slot replaces the one read from the entity.
      for (int32_t i = 0; i < CORPSE_SLOT_COUNT; ++i)
        if (keep[i] && loaded[i].entnum == current.entnum && current.tree) loaded[i].tree = current.tree;
    }
  }
  g_corpses.limit = limit;
  for (int32_t i = 0; i < CORPSE_SLOT_COUNT; ++i) {
    if (keep[i]) {
      g_corpses.slots[i] = loaded[i];
    } else {
      // No tree is lost here: corpses not in the save were freed above, and the trees of the
      // others have moved to the loaded entries.
      clearSlot(g_corpses.slots[i]);
    }
  }
  // Comes last, as it measures and frees through the finished table.
  Corpse_TrimAfterLoad();
}
