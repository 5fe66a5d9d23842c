// Missile guidance, the single flag bits of an entity that the client game
// reads, collision contents and usability. Short setters and getters of
// entity fields: each check that fails is a script error and ends the
// builtin, keeping what it stored before.
#include <cstdint>
#include <cstring>

#include "bgame/bg_weapon_queries.h"
#include "core/text/com_string.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/gscr_world.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_configstrings.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"
#include "game/g_public.h"

using gscr::fail;

namespace {

constexpr int32_t WEAPON_CLASS_GRENADE = 6;
constexpr int32_t WEAPON_CLASS_THROWING_KNIFE = 9;
// Kinds run from 0 to 6, so a kind fits in the low three bits of the style byte.
constexpr int32_t STYLE_KIND_MAX = 6;
// The first bit above the three that hold the kind, so the two can share one byte without
// overlapping.
constexpr uint8_t STYLE_FLAG_B = 8;
// A vehicle's spawnflags bit that lets players use it.
constexpr uint32_t VEHICLE_SPAWNFLAG_USABLE = 0x1;

// Turns a script reference into an entity. The "no such entity" error is raised here only for
// references of class 0; for other classes a null comes back with no error from this function.
// Callers therefore test for null and simply return, adding no second error.
GameEntity* selfEntity(ScrEntRef self) {
  GameEntity* ent = GetEntity(self);
  if (!ent && Scr_EntRefClass(self) == 0) fail("no such entity");
  return ent;
}

// The class is looked up with the alternate mode taken into account, so the same weapon index may
// be judged differently in its two modes.
int32_t weaponClassOf(const GameEntity* ent) { return BG_GetWeaponClass(ent->weapon, ent->s.weaponAltMode != 0); }

// All three tests must hold: the missile entity type, the rocket classname, and a weapon class
// other than grenade. The last one keeps out a grenade-class weapon whose projectile carries the
// rocket classname.
bool isRocket(const GameEntity* ent) {
  return ent->eType == ET_MISSILE && ent->classname == scr_const.rocket &&
         weaponClassOf(ent) != WEAPON_CLASS_GRENADE;
}

// A missile whose flight scripts may steer.
GameEntity* steerableSelf(ScrEntRef self) {
  GameEntity* ent = selfEntity(self);
  if (!ent) return nullptr;
  // A throwing knife is accepted by weapon class alone; everything else has to pass the full
  // rocket test.
  if (weaponClassOf(ent) != WEAPON_CLASS_THROWING_KNIFE && !isRocket(ent)) {
    fail(va("entity %d is not a missile scripts may steer", ent->number));
    return nullptr;
  }
  return ent;
}

// A guided rocket, the only missile the attack modes apply to.
GameEntity* guidedRocketSelf(ScrEntRef self) {
  GameEntity* ent = selfEntity(self);
  if (!ent) return nullptr;
  // The guided bit is set by SetMissileTargetEntity and SetMissileTargetPos and removed by
  // ClearMissileTarget, so an attack mode is refused after a target has been cleared until one is
  // set again.
  if (!isRocket(ent) || !(ent->missileGuidanceFlags & MISSILE_GUIDANCE_GUIDED)) {
    fail(va("entity %d is not a guided rocket", ent->number));
    return nullptr;
  }
  return ent;
}

// The word a "player: second flag word" bit lives in.
uint32_t& secondWord(GameEntity* ent) { return ent->client ? ent->client->ps.otherFlags : ent->eFlags; }

// Takes the word by reference, so the same helper serves an entity's eFlags and a client's
// otherFlags; bits outside the mask keep their value.
void setBits(uint32_t& word, uint32_t bits, bool on) {
  if (on)
    word |= bits;
  else
    word &= ~bits;
}

// Always writes the entity's own eFlags, even for a player. Bits that belong in the client's word
// for players must go through secondWordBit instead.
template <uint32_t BIT, bool ON>
void entityBit(ScrEntRef self) {
  GameEntity* ent = selfEntity(self);
  if (ent) setBits(ent->eFlags, BIT, ON);
}

// Picks the word at call time: otherFlags of the player state when the entity has a client, eFlags
// otherwise. Setting and clearing a bit must both take this route, or they would touch different
// words for a player.
template <uint32_t BIT, bool ON>
void secondWordBit(ScrEntRef self) {
  GameEntity* ent = selfEntity(self);
  if (ent) setBits(secondWord(ent), BIT, ON);
}

// Movers, actors and entities collided by their model take bit 14.
GameEntity* bit14Self(ScrEntRef self) {
  GameEntity* ent = selfEntity(self);
  if (!ent) return nullptr;
  // Any one of the three conditions is enough; the error is raised only when all of them fail.
  if (ent->eType != ET_SCRIPTMOVER && ent->eType != ET_ACTOR && ent->solid != SOLID_MODEL) {
    fail(va("entity %d is neither a script mover, an actor nor collided by its model", ent->number));
    return nullptr;
  }
  return ent;
}

GameEntity* bit21Self(ScrEntRef self) {
  GameEntity* ent = selfEntity(self);
  if (!ent) return nullptr;
  if (ent->eType == ET_PLAYER || ent->eType == ET_ACTOR) {
    fail(va("entity %d: players and actors have no bit 21", ent->number));
    return nullptr;
  }
  return ent;
}

}  // namespace

// ---- missile guidance ----

void GScr_SetMissileTargetEntity(ScrEntRef self, uint32_t) {
  GameEntity* ent = steerableSelf(self);
  if (!ent) return;
  const uint32_t count = Scr_GetNumParam();
  if (count < 1 || count > 2) {
    fail("USAGE: <missile> SetMissileTargetEntity( <entity>, <offset (optional)> )");
    return;
  }
  GameEntity* target = Scr_GetEntity(0);
  if (!target) return;
  float offset[3] = {0.0f, 0.0f, 0.0f};
  // Without a second argument the offset stays zero. Both arguments are read before the missile is
  // changed.
  if (count == 2) Scr_GetVector(1, offset);
  // Restarts guidance: both phase bits are dropped, so a missile given a new target does not carry
  // on in a phase reached for the previous one.
  ent->missileGuidanceFlags = (ent->missileGuidanceFlags & ~(MISSILE_GUIDANCE_PHASE_8 | MISSILE_GUIDANCE_PHASE_10)) |
                              MISSILE_GUIDANCE_GUIDED | MISSILE_GUIDANCE_TARGET_ENTITY;
  EntHandle_SetEnt(&ent->missileTargetEnt, target);
  // Stores where the target is now. The handle set above identifies the entity itself, while this
  // position is a copy that does not follow it.
  std::memcpy(ent->missileTargetPos, target->currentOrigin, sizeof(ent->missileTargetPos));
  std::memcpy(ent->missileTargetOffset, offset, sizeof(offset));
}

void GScr_SetMissileTargetPos(ScrEntRef self, uint32_t) {
  GameEntity* ent = steerableSelf(self);
  if (!ent) return;
  if (!gscr::countIs(1, "USAGE: <missile> SetMissileTargetPos( <position> )")) return;
  float position[3];
  Scr_GetVector(0, position);
  // Switches to a fixed point: the entity-target bit goes along with the phase bits, while the
  // guided bit is set.
  ent->missileGuidanceFlags =
      (ent->missileGuidanceFlags &
       ~(MISSILE_GUIDANCE_TARGET_ENTITY | MISSILE_GUIDANCE_PHASE_8 | MISSILE_GUIDANCE_PHASE_10)) |
      MISSILE_GUIDANCE_GUIDED;
  // The handle and offset left by an earlier entity target are emptied, so the stored state agrees
  // with the cleared entity-target bit.
  EntHandle_SetEnt(&ent->missileTargetEnt, nullptr);
  std::memset(ent->missileTargetOffset, 0, sizeof(ent->missileTargetOffset));
  std::memcpy(ent->missileTargetPos, position, sizeof(position));
}

void GScr_ClearMissileTarget(ScrEntRef self, uint32_t) {
  GameEntity* ent = steerableSelf(self);
  if (!ent) return;
  // The climb phase bit (0x8) stays: the flight code ends it itself.
  ent->missileGuidanceFlags &=
      ~(MISSILE_GUIDANCE_GUIDED | MISSILE_GUIDANCE_TARGET_ENTITY | MISSILE_GUIDANCE_PHASE_10);
  EntHandle_SetEnt(&ent->missileTargetEnt, nullptr);
  std::memset(ent->missileTargetOffset, 0, sizeof(ent->missileTargetOffset));
  std::memset(ent->missileTargetPos, 0, sizeof(ent->missileTargetPos));
}

void GScr_SetMissileAttackDirect(ScrEntRef self, uint32_t) {
  GameEntity* ent = guidedRocketSelf(self);
  if (ent) ent->missileAttackMode = MISSILE_ATTACK_DIRECT;
}

void GScr_SetMissileAttackTop(ScrEntRef self, uint32_t) {
  GameEntity* ent = guidedRocketSelf(self);
  if (ent) ent->missileAttackMode = MISSILE_ATTACK_TOP;
}

void GScr_GetMissileOwner(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: GetMissileOwner( <missile> )")) return;
  GameEntity* missile = Scr_GetEntity(0);
  if (!missile) return;
  if (missile->eType != ET_MISSILE) {
    fail(va("entity %d is not a missile", missile->number));
    return;
  }
  // A missile without an owner is not an error: the builtin returns without pushing a value. The
  // same happens when the owner's slot is no longer in use.
  if (missile->ownerNum == ENTITYNUM_NONE) return;
  GameEntity* owner = G_GetEntity(missile->ownerNum);
  if (owner && owner->inUse) Scr_AddEntity(owner);
}

// ---- entity flag bits ----

void GScr_SetEntityFlagBit10(ScrEntRef self, uint32_t) { entityBit<EF_BIT10, true>(self); }
void GScr_ClearEntityFlagBit10(ScrEntRef self, uint32_t) { entityBit<EF_BIT10, false>(self); }
void GScr_SetEntityFlagBit11(ScrEntRef self, uint32_t) { entityBit<EF_BIT11, true>(self); }
void GScr_ClearEntityFlagBit11(ScrEntRef self, uint32_t) { entityBit<EF_BIT11, false>(self); }
void GScr_SetEntityFlagBit4(ScrEntRef self, uint32_t) { secondWordBit<EF_BIT4, true>(self); }
void GScr_ClearEntityFlagBit4(ScrEntRef self, uint32_t) { secondWordBit<EF_BIT4, false>(self); }
// Removes bit 27 alone. Bit 28 and the style byte stay as they are until SetEntityFlagBit27 writes
// both again.
void GScr_ClearEntityFlagBit27(ScrEntRef self, uint32_t) { secondWordBit<EF_BIT27, false>(self); }

void GScr_SetEntityFlagBit14(ScrEntRef self, uint32_t) {
  GameEntity* ent = bit14Self(self);
  if (ent) ent->eFlags |= EF_BIT14;
}

void GScr_ClearEntityFlagBit14(ScrEntRef self, uint32_t) {
  GameEntity* ent = bit14Self(self);
  if (ent) ent->eFlags &= ~EF_BIT14;
}

void GScr_SetEntityFlagBit16(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEntity(self);
  if (!ent) return;
  secondWord(ent) |= EF_BIT16;
  ent->stateIcon = 0;
  // The icon name is optional. With any argument count other than one, the flag is still set but
  // no icon is looked up.
  if (Scr_GetNumParam() != 1) return;
  const char* name = Scr_GetString(0);
  if (!name) return;
  const bool spawning = G_IsSpawning();
  const int32_t icon = G_FindConfigstringIndex(name, CS_STATE_ICONS, G_ConfigstringEntries(MAX_STATE_ICONS),
                                               spawning, "state icon");
  // Index 0 means no icon. An empty name may yield it and is stored as such, but a non-empty name
  // that yields 0 is an error, raised when the flag bit is already set.
  if (icon == 0 && name[0]) {
    fail(va("state icon '%s' was not precached", name));
    return;
  }
  if (ent->client)
    ent->client->stateIcon = static_cast<uint8_t>(icon);
  else
    ent->stateIcon = static_cast<uint8_t>(icon);
}

void GScr_ClearEntityFlagBit16(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEntity(self);
  if (!ent) return;
  secondWord(ent) &= ~EF_BIT16;
  if (ent->client)
    ent->client->stateIcon = 0;
  else
    ent->stateIcon = 0;
}

void GScr_SetEntityFlagBit27(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEntity(self);
  if (!ent) return;
  const uint32_t count = Scr_GetNumParam();
  if (count < 1) {
    fail("USAGE: <entity> SetEntityFlagBit27( <kind>, <a (optional)>, <b (optional)> )");
    return;
  }
  const int32_t kind = Scr_GetInt(0);
  if (kind < 0 || kind > STYLE_KIND_MAX) {
    fail(va("SetEntityFlagBit27: kind %d is outside 0 to %d", kind, STYLE_KIND_MAX));
    return;
  }
  // The count is tested first, so an omitted optional argument reads as false and is never
  // fetched.
  const bool a = count > 1 && Scr_GetInt(1) != 0;
  const bool b = count > 2 && Scr_GetInt(2) != 0;
  uint32_t& word = secondWord(ent);
  word |= EF_BIT27;
  // Bit 28 is written on every call, so leaving out the second argument clears a bit set by an
  // earlier call.
  setBits(word, EF_BIT28, a);
  // Packs kind and b into one byte. Kind 5 with b set gives 5 + 8 = 13; kind 5 without it gives 5.
  const uint8_t style = static_cast<uint8_t>((kind & 7) + (b ? STYLE_FLAG_B : 0));
  if (ent->client)
    ent->client->stateIconStyle = style;
  else
    ent->stateIconStyle = style;
}

void GScr_SetEntityFlagBit21(ScrEntRef self, uint32_t) {
  GameEntity* ent = bit21Self(self);
  if (!ent) return;
  if (!gscr::countIs(1, "USAGE: <entity> SetEntityFlagBit21( <on> )")) return;
  // Any non-zero argument sets the bit, and zero clears it, so no separate clearing builtin is
  // needed.
  setBits(ent->eFlags, EF_BIT21, Scr_GetInt(0) != 0);
}

void GScr_GetEntityFlagBit21(ScrEntRef self, uint32_t) {
  GameEntity* ent = bit21Self(self);
  if (ent) Scr_AddInt((ent->eFlags & EF_BIT21) ? 1 : 0);
}

// ---- contents, use and movers ----

void GScr_SetContents(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEntity(self);
  if (!ent) return;
  if (!gscr::countIs(1, "USAGE: <entity> SetContents( <contents> )")) return;
  const int32_t contents = Scr_GetInt(0);
  // The old contents are the return value, so they are pushed before the field is overwritten; a
  // script can keep them and restore them later.
  Scr_AddInt(static_cast<int32_t>(ent->contents));
  ent->contents = static_cast<uint32_t>(contents);
  // Linking comes after the store so that it works from the new contents.
  G_LinkEntity(ent);
}

void GScr_MakeUsable(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEntity(self);
  if (!ent) return;
  // A vehicle needs its spawnflags bit as well as the contents bit; MakeUnusable takes both away
  // again.
  if (ent->vehicle) ent->spawnflags |= VEHICLE_SPAWNFLAG_USABLE;
  ent->contents |= CONTENTS_USABLE;
  // Only a missing hint is filled in, so one chosen earlier survives. MakeUnusable leaves the hint
  // alone.
  if (ent->cursorHint == 0) ent->cursorHint = CURSOR_HINT_NOICON;
  G_LinkEntity(ent);
}

void GScr_MakeUnusable(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEntity(self);
  if (!ent) return;
  if (ent->vehicle) ent->spawnflags &= ~VEHICLE_SPAWNFLAG_USABLE;
  ent->contents &= ~CONTENTS_USABLE;
  G_LinkEntity(ent);
}

// The entity the method is called on is the one referred to; the field that changes belongs to the
// mover passed as argument. It holds an entity number, not a handle or pointer.
void GScr_SetMoverEntityRef(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEntity(self);
  if (!ent) return;
  GameEntity* mover = Scr_GetEntity(0);
  if (!mover) return;
  if (mover->eType != ET_SCRIPTMOVER) {
    fail(va("entity %d is not a script mover", mover->number));
    return;
  }
  mover->moverRefEntity = ent->number;
}
