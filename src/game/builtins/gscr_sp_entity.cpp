// Single-player methods over ordinary game entities: turret modes and
// usability, visibility and the flag bits the client game reads, health
// and kills, the actor state checks, tracked entities, spawner teams,
// gravity launches, ragdoll starts and the render hints. Each
// failed check is a script error without text; the method then returns
// with nothing stored.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "bgame/bg_trajectory.h"
#include "core/math/math_pack.h"
#include "core/text/com_string.h"
#include "game/builtins/gscr_sp.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "game/g_entity_link.h"
#include "game/g_level.h"
#include "game/g_physics_object.h"
#include "game/g_player_script.h"
#include "game/g_public.h"
#include "game/g_turret.h"
#include "game/ai/actor.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"

namespace {

// Passed as the client number to G_SendServerCommand, so the command goes out to everyone rather
// than to one player.
constexpr int32_t ALL_CLIENTS = -1;

// The method's self; a dead entity of class 0 is a script error too.
GameEntity* selfEnt(ScrEntRef self) {
  GameEntity* ent = GetEntity(self);
  // Only a class 0 reference raises the error here. For another class the null comes back without
  // one, so callers must test the pointer and return.
  if (!ent && Scr_EntRefClass(self) == 0) Scr_Error();
  return ent;
}

// The bits may be a mask of several flags; the rest of the word keeps its value, which lets
// unrelated flags share it.
void setBits(uint32_t& word, uint32_t bits, bool on) {
  if (on)
    word |= bits;
  else
    word &= ~bits;
}

// A row holds the complete state of the mode bits, not bits to add, so 0 is a valid mode.
struct TurretModeName {
  const char* name;
  uint32_t bits;
};
// Names are compared exactly, case included. GScr_GetTurretMode tests the bits by itself and does
// not read this table.
constexpr TurretModeName TURRET_MODES[] = {
    {"manual", 0},
    {"manual_ai", TURRET_MODE_AI},
    {"auto_nonai", TURRET_MODE_AUTO},
    {"auto_ai", TURRET_MODE_AI | TURRET_MODE_AUTO},
    {"sentry", TURRET_MODE_SENTRY | TURRET_MODE_AUTO},
    {"sentry_offline", TURRET_MODE_OFFLINE | TURRET_MODE_SENTRY},
    {"sentry_manual", TURRET_MODE_SENTRY},
};

// A null return means the method has to end without a result, whether the entity or its turret
// record was lacking.
TurretInfo* selfTurret(ScrEntRef self) {
  GameEntity* ent = selfEnt(self);
  if (!ent) return nullptr;
  if (!ent->turret) {
    Scr_Error();
    return nullptr;
  }
  return ent->turret;
}

// Common body of Show, Hide and the bit 7 to 9 methods. It changes nothing but eFlags: the entity
// is neither relinked nor given other contents.
void setEFlag(ScrEntRef self, uint32_t bit, bool on) {
  if (GameEntity* ent = selfEnt(self)) setBits(ent->eFlags, bit, on);
}

// Bit 26 lives in a player's second flag word, else in the entity's own.
uint32_t& bit26Word(GameEntity* ent) { return ent->client ? ent->client->ps.otherFlags : ent->eFlags; }

// ShowToPlayer and HideFromPlayer name the player they are for.
bool playerArgument() {
  // A null from Scr_GetEntity ends the method without a further error here; only an entity that is
  // no player raises one.
  const GameEntity* player = Scr_GetEntity(0);
  if (!player) return false;
  if (!player->client) {
    Scr_Error();
    return false;
  }
  return true;
}

}  // namespace

// ---- turrets ---------------------------------------------------------------

void GScr_SetTurretMode(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEnt(self);
  if (!ent) return;
  TurretInfo* info = ent->turret;
  if (!info) {
    Scr_Error();
    return;
  }
  const char* name = Scr_GetString(0);
  // The first match returns, so falling out of the loop means the name is unknown. That ends in a
  // script error with both the flags and the change time untouched.
  for (const TurretModeName& mode : TURRET_MODES) {
    if (!std::strcmp(name, mode.name)) {
      // The old mode is cleared before the new one goes in. Going from "sentry" to "manual_ai" by
      // adding alone would leave the SENTRY and AUTO bits behind. Bits outside the mask keep their
      // values.
      info->flags = (info->flags & ~TURRET_MODE_MASK) | mode.bits;
      // Stamped on every accepted call, also when the turret already was in that mode.
      info->modeChangeTime = G_GetTime();
      return;
    }
  }
  Scr_Error();
}

void GScr_GetTurretMode(ScrEntRef self, uint32_t) {
  const TurretInfo* info = selfTurret(self);
  if (!info) return;
  const uint32_t f = info->flags;
  const char* name;
  // The order of the tests matters: "sentry" carries the AUTO bit too, so testing AUTO alone first
  // would report it as "auto_nonai". AI is looked at only after the sentry combinations are ruled
  // out.
  if ((f & TURRET_MODE_AUTO) && (f & TURRET_MODE_SENTRY))
    name = "sentry";
  else if ((f & TURRET_MODE_OFFLINE) && (f & TURRET_MODE_SENTRY))
    name = "sentry_offline";
  else if (f & TURRET_MODE_AUTO)
    name = (f & TURRET_MODE_AI) ? "auto_ai" : "auto_nonai";
  else
    name = (f & TURRET_MODE_AI) ? "manual_ai" : "manual";
  Scr_AddString(name);
}

void GScr_SetTurretUsable(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEnt(self);
  if (!ent) return;
  if (!ent->turret) {
    Scr_Error();
    return;
  }
  // Making the turret unusable also drops its owner and the user bit. Making it usable again lifts
  // only the one flag and restores neither of them.
  if (Scr_GetInt(0) == 0) {
    ent->turret->flags |= TURRET_FLAG_UNUSABLE;
    ent->turretOwner = 0;
    ent->turret->flags &= ~TURRET_FLAG_USER_BIT;
  } else {
    ent->turret->flags &= ~TURRET_FLAG_UNUSABLE;
  }
}

void GScr_SetTurretFlag18(ScrEntRef self, uint32_t) {
  // The argument is read only once a turret record was found, so a wrong entity yields the turret
  // error alone.
  if (TurretInfo* info = selfTurret(self)) setBits(info->flags, TURRET_FLAG_BIT18, Scr_GetInt(0) != 0);
}

// ---- visibility and flag bits ---------------------------------------------

void GScr_Show(ScrEntRef self, uint32_t) { setEFlag(self, EF_HIDDEN, false); }
void GScr_Hide(ScrEntRef self, uint32_t) { setEFlag(self, EF_HIDDEN, true); }

void GScr_ShowToPlayer(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEnt(self);
  if (ent && playerArgument()) ent->eFlags &= ~EF_HIDDEN;
}

void GScr_HideFromPlayer(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEnt(self);
  if (ent && playerArgument()) ent->eFlags |= EF_HIDDEN;
}

// These six methods come in set and clear pairs over one bit each. They read no argument, and
// repeating a call changes nothing.
void GScr_SetEntityFlagBit7(ScrEntRef self, uint32_t) { setEFlag(self, EF_SCRIPT_BIT7, true); }
void GScr_ClearEntityFlagBit7(ScrEntRef self, uint32_t) { setEFlag(self, EF_SCRIPT_BIT7, false); }
void GScr_SetEntityFlagBit8(ScrEntRef self, uint32_t) { setEFlag(self, EF_SCRIPT_BIT8, true); }
void GScr_ClearEntityFlagBit8(ScrEntRef self, uint32_t) { setEFlag(self, EF_SCRIPT_BIT8, false); }
void GScr_SetEntityFlagBit9(ScrEntRef self, uint32_t) { setEFlag(self, EF_SCRIPT_BIT9, true); }
void GScr_ClearEntityFlagBit9(ScrEntRef self, uint32_t) { setEFlag(self, EF_SCRIPT_BIT9, false); }

// bit26Word returns a reference, so the assignment lands in the chosen word itself. Clear, set and
// test all go through it and therefore agree on which word holds the bit.
void GScr_ClearEntityFlagBit26(ScrEntRef self, uint32_t) {
  if (GameEntity* ent = selfEnt(self)) bit26Word(ent) &= ~EF_SCRIPT_BIT26;
}
void GScr_SetEntityFlagBit26(ScrEntRef self, uint32_t) {
  if (GameEntity* ent = selfEnt(self)) bit26Word(ent) |= EF_SCRIPT_BIT26;
}
// The answer is inverted against the usual sense: 1 when the bit is clear, 0 when it is set.
void GScr_IsEntityFlagBit26Clear(ScrEntRef self, uint32_t) {
  if (GameEntity* ent = selfEnt(self)) Scr_AddInt((bit26Word(ent) & EF_SCRIPT_BIT26) == 0);
}

void GScr_SetFlags2Bit15(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEnt(self);
  if (!ent) return;
  // The entity type is checked before the argument is read, so a refused entity keeps its flags
  // whatever the script passed.
  if (ent->eType != ET_PLAYER && ent->eType != ET_VEHICLE && ent->eType != ET_ACTOR) {
    Scr_Error();
    return;
  }
  setBits(ent->flags2, FL2_SCRIPT_BIT15, Scr_GetInt(0) != 0);
}

void GScr_SetFlags2Bit20(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEnt(self);
  if (!ent) return;
  // Judged by the actor record and not by eType, unlike the bit 15 method above.
  if (!ent->actor) {
    Scr_Error();
    return;
  }
  setBits(ent->flags2, FL2_SCRIPT_BIT20, Scr_GetInt(0) != 0);
}

// The actor record of the method's self; a script error without one.
namespace {
Actor* selfActor(ScrEntRef self) {
  GameEntity* ent = selfEnt(self);
  if (!ent) return nullptr;
  // After the error the null pointer is still returned, so callers need only the one test before
  // they use the record.
  if (!ent->actor) Scr_Error();
  return ent->actor;
}
}  // namespace

// 1 while the actor's state stack holds more than its base and one pushed
// state.
void GScr_CheckActorLevel(ScrEntRef self, uint32_t) {
  if (const Actor* actor = selfActor(self)) Scr_AddInt(actor->stateLevel >= ACTOR_CHECK_STATE_LEVEL);
}

// (ms): 1 when the actor's base state changed no longer than that ago.
void GScr_CheckActorRecentTime(ScrEntRef self, uint32_t) {
  const Actor* actor = selfActor(self);
  if (!actor) return;
  if (Scr_GetNumParam() != 1) {
    Scr_Error();
    return;
  }
  // In 64 bits: a script's span can reach past the start of level time.
  const int64_t since = int64_t(G_GetTime()) - int64_t(Scr_GetInt(0));
  // With level time 10000 and a span of 3000 the limit is 7000: a state time of 7000 gives 1, one
  // of 6999 gives 0. At level time 500 the limit is -2500, and every state time from 0 up passes.
  Scr_AddInt(int64_t(actor->stateTime) >= since);
}

namespace {

// Whether a player or an actor in use still tracks the entity.
bool anybodyTracks(uint32_t entnum) {
  // The answer comes from a scan over all entity slots each time, not from a stored count, so its
  // cost grows with the number of entities.
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    const GameEntity* ent = G_GetEntity(i);
    // Slots not in use are passed over, so a number left in a freed entity does not keep its old
    // target on the level's list.
    if (!ent || !ent->inUse) continue;
    if (ent->client && ent->client->ps.trackedEntityNum == entnum) return true;
    if (ent->actor && ent->actor->inUse && ent->actor->trackedEntityNum == entnum) return true;
  }
  return false;
}

}  // namespace

// ([entity]): the entity a player or an actor tracks, or none. The level
// lists every entity somebody tracks; one nobody tracks any more leaves
// the list.
void GScr_SetTrackedEntity(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEnt(self);
  if (!ent) return;
  const GameEntity* target = nullptr;
  // Only a call without arguments means "track nothing". An argument that yields no entity ends
  // the method before anything is changed.
  if (Scr_GetNumParam() > 0 && !(target = Scr_GetEntity(0))) return;
  const uint16_t number = target ? target->number : static_cast<uint16_t>(ENTITYNUM_NONE);
  uint16_t* tracked = nullptr;
  if (ent->client) {
    tracked = &ent->client->ps.trackedEntityNum;
    GClientScriptState* cs = G_GetClientScriptState(ent);
    // The status bit follows whether there is a target. Without a script state this bit is
    // skipped, and the tracking itself still goes ahead.
    if (cs) setBits(cs->statusFlags, GCLIENT_STATUS_TRACKING, target != nullptr);
    // Only a new target takes this flag away; dropping the target leaves it as it is.
    if (target) ent->client->flags3 &= ~PF3_TRACKING_CLEARED;
  } else if (ent->actor && ent->actor->inUse) {
    tracked = &ent->actor->trackedEntityNum;
  } else {
    Scr_Error();
    return;
  }
  // The old number has to be saved before the store, and the store has to come before the scan
  // below, or the scan would find this entity still tracking the old target and never drop it.
  const uint16_t previous = *tracked;
  *tracked = number;
  // If this entity alone tracked 5 and now takes 9, the scan finds no 5 any more and 5 is dropped.
  // If another one still tracks 5, it stays. The range test keeps numbers from the world entity's
  // upwards out of the drop.
  if (previous != number && previous < ENTITYNUM_WORLD && !anybodyTracks(previous)) G_DropTrackedEntity(previous);
  // Runs for an unchanged target as well, so G_AddTrackedEntity can be given an entity that is
  // already listed.
  if (target) G_AddTrackedEntity(target);
}

// ---- health ----------------------------------------------------------------

void GScr_GetNormalHealth(ScrEntRef self, uint32_t) {
  const GameEntity* ent = selfEnt(self);
  if (!ent) return;
  // A maximum of 0 gives 0 rather than a division by zero. The result is not limited to 1: health
  // 150 of 100 reads as 1.5.
  Scr_AddFloat(ent->maxhealth != 0 ? static_cast<float>(ent->health) / static_cast<float>(ent->maxhealth) : 0.0f);
}

void GScr_SetNormalHealth(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEnt(self);
  if (!ent) return;
  float fraction = Scr_GetFloat(0);
  if (fraction > 1.0f) fraction = 1.0f;
  // A fraction of 0 or below (or not a number) would kill by a setter.
  if (!(fraction > 0.0f) || (!ent->client && ent->maxhealth < 1)) {
    Scr_Error();
    return;
  }
  // Rounds to the nearest point, halves upwards, in double so that a large maximum keeps its
  // digits. A maximum of 150 at 0.333 gives 49.95, thus 50. A maximum of 100 at 0.001 rounds to 0
  // and is raised to 1, so the setter never leaves health below 1.
  const double points = std::floor(static_cast<double>(ent->maxhealth) * fraction + 0.5);
  ent->health = points < 1.0 ? 1 : static_cast<int32_t>(points);
  if (ent->client) G_SendServerCommand(ALL_CLIENTS, va("menu_show_notify \"%i\"", 0));
}

void GScr_Kill(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEnt(self);
  if (!ent) return;
  const uint32_t n = Scr_GetNumParam();
  if (n > 3) {
    Scr_Error();
    return;
  }
  // Without an origin argument the damage comes from the entity's own position, which leaves it
  // without a direction.
  float origin[3] = {ent->currentOrigin[0], ent->currentOrigin[1], ent->currentOrigin[2]};
  if (n > 0) Scr_GetVector(0, origin);
  GameEntity* attacker = nullptr;
  GameEntity* inflictor = nullptr;
  // Omitted arguments stay null and are passed on so. One that was given but yields no entity ends
  // the method before anything is marked.
  if (n > 1 && !(attacker = Scr_GetEntity(1))) return;
  if (n > 2 && !(inflictor = Scr_GetEntity(2))) return;
  // An infinite or NaN coordinate would spread through the length and the division into the hit
  // direction.
  if (!std::isfinite(origin[0]) || !std::isfinite(origin[1]) || !std::isfinite(origin[2])) {
    Scr_Error();
    return;
  }
  // Points from the origin of the damage to the entity. An entity at (100, 0, 0) hit from (40, 0,
  // 0) gives (60, 0, 0), length 60, direction (1, 0, 0).
  float dir[3] = {ent->currentOrigin[0] - origin[0], ent->currentOrigin[1] - origin[1],
                  ent->currentOrigin[2] - origin[2]};
  const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  // Stays null when both points coincide, because a zero vector cannot be normalized.
  const float* hitDir = nullptr;
  if (len > 0.0f) {
    for (float& v : dir) v /= len;
    hitDir = dir;
  }
  if (ent->client) {
    if (GClientScriptState* cs = G_GetClientScriptState(ent)) cs->byteB = 0;
    // Taken off before G_Damage is called and not put back here, also when the player turns out to
    // be dead already.
    ent->flags2 &= ~(FL2_DAMAGE_PROTECTION_A | FL2_DAMAGE_PROTECTION_B);
  }
  ent->killed = 1;
  // One already dead is only marked.
  if (ent->health < 1) return;
  // A refusal by G_Damage becomes a script error, but the killed mark set above stays.
  if (!G_Damage(ent, inflictor, attacker, hitDir, origin, KILL_DAMAGE, 0, MOD_UNKNOWN, 0, 0, 0)) Scr_Error();
}

// ---- spawners, launches, ragdolls -------------------------------------------

void GScr_SetSpawnerTeam(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEnt(self);
  if (!ent) return;
  if (ent->eType != ET_ACTOR_SPAWNER) {
    Scr_Error();
    return;
  }
  const int32_t team = G_GetTeamFromString(Scr_GetConstString(0));
  // A result of 0 or below leaves the spawner's team as it was, without an error raised here.
  if (team > 0) ent->spawnerTeam = team;
}

void GScr_LaunchWithGravity(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEnt(self);
  if (!ent) return;
  if (Scr_GetNumParam() != 1) {
    Scr_Error();
    return;
  }
  float velocity[3];
  Scr_GetVector(0, velocity);
  // All three components are checked before the first write, so a refused launch leaves the old
  // trajectory whole.
  for (const float v : velocity) {
    if (!std::isfinite(v)) {
      Scr_Error();
      return;
    }
  }
  ent->pos.trType = TR_GRAVITY;
  // Velocity and gravity act from this moment on. With an old time the entity would at once appear
  // partway along its path.
  ent->pos.trTime = G_GetTime();
  for (int k = 0; k < 3; ++k) ent->pos.trDelta[k] = velocity[k];
  ent->launched = 1;
  // Cleared before the link call, so that the entity is linked with its new contents and not with
  // the old ones.
  ent->contents = 0;
  G_LinkEntity(ent);
}

void GScr_StartRagdoll(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEnt(self);
  if (!ent) return;
  // Comes before the trajectory is read, so the freeze below works on what the entity holds after
  // it.
  G_EntUnlink(ent);
  const int32_t now = G_GetTime();
  // Any other trajectory is frozen where it is now before it hands over.
  if (ent->pos.trType != TR_INTERPOLATE && ent->pos.trType != TR_GRAVITY) {
    float at[3];
    BG_EvaluateTrajectory(&ent->pos, now, at);
    // Zero velocity matters because the type becomes TR_LINEAR_LATE below: a delta left over would
    // carry the body on from the frozen point.
    for (int k = 0; k < 3; ++k) {
      ent->pos.trBase[k] = at[k];
      ent->pos.trDelta[k] = 0.0f;
    }
  }
  const auto ragdollType = [](uint32_t type) -> uint32_t {
    return type == TR_INTERPOLATE ? TR_FIXED : (type == TR_GRAVITY ? TR_GRAVITY_LATE : TR_LINEAR_LATE);
  };
  ent->pos.trType = ragdollType(ent->pos.trType);
  // Only the type changes for the angles; their base and delta are kept.
  ent->apos.trType = ragdollType(ent->apos.trType);
}

namespace {

// The hit-location names a ragdoll start from an impact may give.
constexpr const char* RAGDOLL_HIT_LOCATIONS[] = {
    "none",           "helmet",          "head",           "neck",           "torso_upper",     "torso_lower",
    "right_arm_upper", "left_arm_upper", "right_arm_lower", "left_arm_lower", "right_hand",     "left_hand",
    "right_leg_upper", "left_leg_upper", "right_leg_lower", "left_leg_lower", "right_foot",    "left_foot",
    "gun",            "shield",          "armor",          "soft",
};
// A name's position is the number stored in ragdollHitLoc, "head" being 2, so entries may not be
// reordered. The assertion notices a changed count, not a changed order.
static_assert(sizeof(RAGDOLL_HIT_LOCATIONS) / sizeof(RAGDOLL_HIT_LOCATIONS[0]) == 22);

// Script pushes are per second; the client keeps them per frame unit.
constexpr float PLAYER_PUSH_SCALE = 60.0f;

}  // namespace

void GScr_StartRagdollFromImpact(ScrEntRef self, uint32_t index) {
  GameEntity* ent = selfEnt(self);
  if (!ent) return;
  if (Scr_GetNumParam() < 2 || (ent->eType != ET_ACTOR && ent->eType != ET_ACTOR_CORPSE)) {
    Scr_Error();
    return;
  }
  const char* location = Scr_GetString(0);
  float impact[3];
  Scr_GetVector(1, impact);
  // An unknown name raises no error and leaves 0, the index of "none".
  uint8_t hitLoc = 0;
  for (uint8_t i = 0; i < sizeof(RAGDOLL_HIT_LOCATIONS) / sizeof(RAGDOLL_HIT_LOCATIONS[0]); ++i)
    if (!std::strcmp(location, RAGDOLL_HIT_LOCATIONS[i])) hitLoc = i;
  ent->ragdollHitLoc = hitLoc;
  for (int k = 0; k < 3; ++k) ent->ragdollImpact[k] = impact[k];
  // GScr_StartRagdoll reads no script arguments, so it can run here while this method's own are
  // still on the stack. Location and impact are stored before it starts.
  GScr_StartRagdoll(self, index);
}

void GScr_SetRenderFlag(ScrEntRef self, uint32_t) {
  if (GameEntity* ent = selfEnt(self)) ent->renderFlags |= 1;
}

void GScr_SetPlayerPush(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEnt(self);
  if (!ent) return;
  const uint32_t n = Scr_GetNumParam();
  // The order of the tests keeps Scr_GetType from being asked about an argument that was not
  // passed.
  if (!ent->client || n < 1 || Scr_GetType(0) != VAR_VECTOR || (n > 1 && Scr_GetType(1) != VAR_INTEGER)) {
    Scr_Error();
    return;
  }
  float push[3];
  Scr_GetVector(0, push);
  // A push of (1, 0, 0.5) is stored as (60, 0, 30), replacing the earlier push rather than adding
  // to it.
  for (int k = 0; k < 3; ++k) ent->client->ps.pushVelocity[k] = push[k] * PLAYER_PUSH_SCALE;
  // Leaving out the second argument clears the flag, so a setting from an earlier push does not
  // linger.
  setBits(ent->client->flags3, PF3_PUSH_IN_AIR, n > 1 && Scr_GetInt(1) != 0);
}

void GScr_SetOtherEntity(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEnt(self);
  if (!ent) return;
  if (Scr_GetNumParam() != 1) {
    Scr_Error();
    return;
  }
  if (const GameEntity* other = Scr_GetEntity(0)) ent->s.otherEntityNum = other->number;
}

void GScr_SetEntityStrings(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEnt(self);
  if (!ent) return;
  if (Scr_GetNumParam() == 0) {
    Scr_Error();
    return;
  }
  const ScrString text = Scr_GetConstString(0);
  const ScrString localized = Scr_GetConstIString(1);
  // Both strings are fetched before either is stored, so a missing second one leaves the old pair
  // together.
  if (!localized) return;
  ScrString_Set(&ent->scriptString, text);
  ScrString_Set(&ent->scriptLocString, localized);
}

void GScr_GetEntityNumber(ScrEntRef self, uint32_t) {
  if (const GameEntity* ent = selfEnt(self)) Scr_AddInt(ent->number);
}

// ---- physics ---------------------------------------------------------------

void GScr_StartPhysics(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEnt(self);
  if (!ent) return;
  // Starting twice is an error, whereas stopping an entity that is not simulated returns quietly.
  if (ent->physicsKind == PHYSICS_KIND_SIMULATED) {
    Scr_Error();
    return;
  }
  // A model without a physics preset (or a world that refuses the body)
  // leaves the entity where the game put it; the client is told either way.
  if (G_EntityHasPhysicsPreset(ent)) {
    // The entity is taken out of the world while body and contents change, and is linked again
    // whether or not the body could be made.
    G_UnlinkEntity(ent);
    // Success replaces the contents as a whole: whatever was there before is gone, and only the
    // spawn flag decides about the usable bit.
    if (G_CreateEntityPhysicsObject(ent))
      ent->contents = CONTENTS_PHYSICS_OBJECT | ((ent->spawnflags & SPAWNFLAG_PHYSICS_USABLE) ? CONTENTS_USABLE : 0);
    G_LinkEntity(ent);
  }
  ent->eFlags |= EF_PHYSICS_SIMULATED;
}

void GScr_StopPhysics(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEnt(self);
  if (!ent || ent->physicsKind != PHYSICS_KIND_SIMULATED) return;
  // The entity stays where its body left it; the body goes.
  G_DestroyEntityPhysicsObject(ent);
  ent->contents &= ~CONTENTS_PHYSICS_OBJECT;
  ent->eFlags &= ~EF_PHYSICS_SIMULATED;
  // Without this reset a later GScr_StartPhysics would refuse the entity as already simulated.
  ent->physicsKind = 0;
  G_UnlinkEntity(ent);
}

// ---- render hints in the skeletal object ------------------------------------

namespace {

// Callers get null both for a missing entity and for one without a skeletal object. The entity is
// written to entOut only on success, so it may not be used before the return value is tested.
DObj* selfDObj(ScrEntRef self, GameEntity** entOut = nullptr) {
  GameEntity* ent = selfEnt(self);
  if (!ent) return nullptr;
  DObj* obj = Com_GetServerDObjForEnt(ent);
  if (!obj) {
    Scr_Error();
    return nullptr;
  }
  if (entOut) *entOut = ent;
  return obj;
}

struct DetectionState {
  const char* name;
  uint8_t bits;
};
constexpr DetectionState DETECTION_STATES[] = {
    {"disable", 0},
    {"enhanceable", DOBJ_FLAG_ENHANCEABLE},
    {"detectable", DOBJ_FLAG_DETECTABLE},
    {"detected", DOBJ_FLAG_DETECTED},
};

}  // namespace

void GScr_SetRenderHintFlag(ScrEntRef self, uint32_t) {
  GameEntity* ent = nullptr;
  // The skeletal object is only a precondition here; the bit itself goes into the entity's eFlags.
  if (selfDObj(self, &ent)) setBits(ent->eFlags, EF_RENDER_HINT, Scr_GetInt(0) != 0);
}

void GScr_SetHintPoint(ScrEntRef self, uint32_t) {
  DObj* obj = selfDObj(self);
  if (!obj) return;
  if (Scr_GetNumParam() != 1) {
    Scr_Error();
    return;
  }
  Scr_GetVector(0, obj->lightingOrigin);
  // The flag is what makes the point count. Clearing it later leaves the old coordinates in place,
  // unused until a new point is set.
  obj->hasLightingOrigin = 1;
}

void GScr_ClearHintPoint(ScrEntRef self, uint32_t) {
  DObj* obj = selfDObj(self);
  if (!obj) return;
  if (Scr_GetNumParam() != 0) {
    Scr_Error();
    return;
  }
  obj->hasLightingOrigin = 0;
}

void GScr_SetDetectionState(ScrEntRef self, uint32_t) {
  DObj* obj = selfDObj(self);
  if (!obj) return;
  if (Scr_GetNumParam() != 1) {
    Scr_Error();
    return;
  }
  const char* name = Scr_GetString(0);
  for (const DetectionState& state : DETECTION_STATES) {
    if (!std::strcmp(name, state.name)) {
      // The states replace each other under the mask, and "disable" simply adds nothing back. The
      // cast is needed because the bit operations widen the byte to int.
      obj->flags = static_cast<uint8_t>((obj->flags & ~DOBJ_DETECTION_FLAGS) | state.bits);
      return;
    }
  }
  Scr_Error();
}

namespace {
// The smallest normal float: a fade rate of 0 (or one that jumps) still
// divides safely.
constexpr float FADE_RATE_INSTANT = 1.17549435e-38f;
}  // namespace

// The fade's goal is the value; a negative rate jumps there at once.
void GScr_SetHintFade(ScrEntRef self, uint32_t) {
  DObj* obj = selfDObj(self);
  if (!obj) return;
  if (Scr_GetNumParam() != 2) {
    Scr_Error();
    return;
  }
  const float value = Scr_GetFloat(0);
  const float rate = Scr_GetFloat(1);
  float byte = value * 255.0f;
  // The limits have to come before the cast, since converting a float outside the byte's range is
  // undefined. The negated test also turns a NaN into 0. A value of 0.5 gives 127.5, which the
  // cast cuts to 127.
  byte = !(byte >= 0.0f) ? 0.0f : (byte > 255.0f ? 255.0f : byte);
  obj->fadeEnabled = 1;
  obj->fadeTarget = static_cast<uint8_t>(byte);
  // A rate of 0 leaves fadeCurrent alone, while a negative one also moves it onto the target, so
  // no distance is left to fade.
  if (rate == 0.0f) {
    obj->fadeTimeLeft = FADE_RATE_INSTANT;
  } else if (rate < 0.0f) {
    obj->fadeCurrent = obj->fadeTarget;
    obj->fadeTimeLeft = FADE_RATE_INSTANT;
  } else {
    obj->fadeTimeLeft = rate;
  }
}

// (vector): the direction packed into its byte of the direction table.
// Refused in the level's first 300 ms.
void GScr_SetHintDirection(ScrEntRef self, uint32_t) {
  DObj* obj = selfDObj(self);
  if (!obj) return;
  // The limit itself is still refused; the first time accepted is one millisecond later.
  if (Scr_GetNumParam() != 1 || G_GetTime() <= HINT_DIRECTION_START_MS) {
    Scr_Error();
    return;
  }
  float dir[3];
  Scr_GetVector(0, dir);
  obj->lightingHandle = DirToNormalIndex(dir);
}

void GScr_ClearHintDirection(ScrEntRef self, uint32_t) {
  DObj* obj = selfDObj(self);
  if (!obj) return;
  if (Scr_GetNumParam() != 0) {
    Scr_Error();
    return;
  }
  // Which handle value means "no direction" is left to this helper. Clearing has no start time
  // limit, unlike setting.
  DObjClearLightingHandle(obj);
}
