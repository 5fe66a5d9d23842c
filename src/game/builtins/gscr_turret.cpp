// The turret builtins. They own no state: each checks its self and its
// arguments and writes or reads the turret's record or the turret fields of
// its entity; the turret code acts on what they leave at its next think.
#include "game/builtins/gscr_turret.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "bgame/bg_weapon_fields.h"
#include "bgame/bg_weapon_overrides.h"
#include "core/text/com_string.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_turret.h"
#include "script/scr_stack.h"

namespace {

using gscr::fail;

// The turret entity of a method's self, or null after a script error.
GameEntity* turretOf(ScrEntRef self) {
  // GetEntity comes first and its null ends the call, so the turret test below has a real entity
  // to look at and to name in its error.
  GameEntity* ent = GetEntity(self);
  if (!ent) return nullptr;
  // The record pointer decides what counts as a turret here, not eType. Callers can use
  // ent->turret without testing it again.
  if (!ent->turret) {
    fail(va("entity %d is not a turret", ent->number));
    return nullptr;
  }
  return ent;
}

// For builtins that need the record alone. Null means the error is already raised, so a caller
// just returns and pushes nothing.
TurretInfo* recordOf(ScrEntRef self) {
  GameEntity* ent = turretOf(self);
  return ent ? ent->turret : nullptr;
}

// Touches the one bit asked for and keeps the others: with flags 0b0101, setting 0b0010 gives
// 0b0111 and clearing 0b0001 gives 0b0100.
void setFlag(ScrEntRef self, uint32_t bit, bool on) {
  if (TurretInfo* info = recordOf(self)) info->flags = on ? info->flags | bit : info->flags & ~bit;
}

// The owner an entity references: the has-owner byte set and its number;
// ENTITYNUM_NONE for none.
uint32_t ownerNumber(const GameEntity* ent) { return ent->hasOwner ? ent->ownerNum : ENTITYNUM_NONE; }

// Seconds from a script to whole milliseconds: 1.5 becomes 1500. The float product goes through
// saturatedInt instead of a plain cast, since converting a float outside the int range is
// undefined in C++.
int32_t truncatedMs(float seconds) { return gscr::saturatedInt(seconds * 1000.0f); }

// Both ends are allowed. A NaN fails both comparisons, so it is refused along with values out of
// range.
bool unitFraction(float f) { return f >= 0.0f && f <= 1.0f; }

// Reads the target entity and its optional offset; the snap asks for a
// finite offset. False (nothing stored) after a script error.
bool setTarget(ScrEntRef self, bool snap) {
  // All checks run before the two writes at the end, so an error leaves the previous target and
  // offset in place together.
  TurretInfo* info = recordOf(self);
  if (!info) return false;
  const GameEntity* target = Scr_GetEntity(0);
  if (!target) return false;
  // The offset is optional. It starts at zero and is stored even when not given, so an offset from
  // an earlier target does not carry over.
  float offset[3] = {0.0f, 0.0f, 0.0f};
  if (Scr_GetNumParam() > 1) Scr_GetVector(1, offset);
  if (snap && !(std::isfinite(offset[0]) && std::isfinite(offset[1]) && std::isfinite(offset[2])))
    return fail(va("target offset (%g %g %g) is not finite", offset[0], offset[1], offset[2]));
  // Built in a local from 0, the same value ClearTargetEntity stores for no target, and copied to
  // the record once it is complete.
  EntHandle handle = 0;
  EntHandle_SetEnt(&handle, target);
  info->targetHandle = handle;
  std::memcpy(info->targetOffset, offset, sizeof(offset));
  return true;
}

// The entity-number setters: the argument's number, or none without one.
void setEntityNum(ScrEntRef self, int32_t slot, uint32_t allowed) {
  // Works on the entity rather than the record because the numbers live in the entity's
  // turretEntityNums; the record serves for the flag test.
  GameEntity* ent = turretOf(self);
  if (!ent) return;
  // One bit of the mask is enough. Slot 0 is called with both flags and so accepts a turret with
  // either, while slot 1 needs TURRET_FLAG_ENTITY_NUM_B.
  if (!(ent->turret->flags & allowed))
    return void(fail(va("turret %d does not take an entity number in slot %d", ent->number, slot)));
  uint32_t num = ENTITYNUM_NONE;
  if (Scr_GetNumParam() > 0) {
    const GameEntity* other = Scr_GetEntity(0);
    // A bad entity argument leaves the slot as it was. Calling without an argument is different:
    // it overwrites the slot with ENTITYNUM_NONE.
    if (!other) return;
    num = other->number;
  }
  ent->turretEntityNums[slot] = num;
}

// The owner of a turret whose user values are asked: it must be a player.
const TurretInfo* recordWithPlayerOwner(ScrEntRef self) {
  GameEntity* ent = turretOf(self);
  if (!ent) return nullptr;
  // A turret without an owner takes the same path, with ENTITYNUM_NONE as the number; the tests
  // below then ask for an entity that exists, is in use and has a client.
  const GameEntity* owner = G_GetEntity(ownerNumber(ent));
  if (!owner || !owner->inUse || !owner->client) {
    fail(va("turret %d has no player owner", ent->number));
    return nullptr;
  }
  return ent->turret;
}

}  // namespace

// ---- aiming limits and pose ------------------------------------------------

void GScr_SetTopArc(ScrEntRef self, uint32_t) {
  // Scripts give the arc as a positive size, but the upper limit is stored negative: 30 becomes
  // -30. A negative argument such as -10 negates to 10 and fmin brings it to 0, so the limit can't
  // cross to the lower side.
  if (TurretInfo* info = recordOf(self)) info->pitchLimits[0] = std::fmin(-Scr_GetFloat(0), 0.0f);
}
void GScr_SetBottomArc(ScrEntRef self, uint32_t) {
  // The lower limit keeps the script's sign: 30 stays 30 and -10 becomes 0. Together with the top
  // arc this keeps pitch 0 inside the range.
  if (TurretInfo* info = recordOf(self)) info->pitchLimits[1] = std::fmax(Scr_GetFloat(0), 0.0f);
}
void GScr_SetRightArc(ScrEntRef self, uint32_t) {
  // Same mirroring as the top arc, on yaw: the right side is the negative one, so 45 is stored as
  // -45.
  if (TurretInfo* info = recordOf(self)) info->yawLimits[0] = std::fmin(-Scr_GetFloat(0), 0.0f);
}
void GScr_SetLeftArc(ScrEntRef self, uint32_t) {
  if (TurretInfo* info = recordOf(self)) info->yawLimits[1] = std::fmax(Scr_GetFloat(0), 0.0f);
}
void GScr_GetTopArc(ScrEntRef self, uint32_t) {
  // Undoes the negation of SetTopArc, so a script reads back 30 where the record holds -30.
  if (const TurretInfo* info = recordOf(self)) Scr_AddFloat(-info->pitchLimits[0]);
}
void GScr_GetBottomArc(ScrEntRef self, uint32_t) {
  if (const TurretInfo* info = recordOf(self)) Scr_AddFloat(info->pitchLimits[1]);
}

void GScr_SetDropPitch(ScrEntRef self, uint32_t) {
  GameEntity* ent = turretOf(self);
  // The turret test precedes the count test, so a wrong self gets the turret error and not the
  // usage text. The other builtins that check both keep this order.
  if (!ent || !gscr::countIs(1, "USAGE: <turret> setDropPitch( <pitch> )")) return;
  Turret_SetDropPitch(ent, Scr_GetFloat(0));
}

void GScr_RestoreDefaultDropPitch(ScrEntRef self, uint32_t) {
  GameEntity* ent = turretOf(self);
  if (!ent || !gscr::countIs(0, "USAGE: <turret> restoreDefaultDropPitch()")) return;
  Turret_ComputeDropPitch(ent);
}

// ---- targets, team and users -------------------------------------------------

void GScr_SetTargetEntity(ScrEntRef self, uint32_t) { setTarget(self, false); }

void GScr_SnapToTargetEntity(ScrEntRef self, uint32_t) {
  // The target must be in the record before the snap, which gets no target argument and is skipped
  // after any error. GetEntity can be asked again here because setTarget has already accepted
  // self.
  if (setTarget(self, true)) Turret_SnapToTarget(GetEntity(self));
}

void GScr_ClearTargetEntity(ScrEntRef self, uint32_t) {
  // Leaves targetOffset alone; the next successful setTarget overwrites it.
  if (TurretInfo* info = recordOf(self)) info->targetHandle = 0;
}

void GScr_SetTurretEntityNumA(ScrEntRef self, uint32_t) {
  setEntityNum(self, 0, TURRET_FLAG_ENTITY_NUM_A | TURRET_FLAG_ENTITY_NUM_B);
}
void GScr_SetTurretEntityNumB(ScrEntRef self, uint32_t) { setEntityNum(self, 1, TURRET_FLAG_ENTITY_NUM_B); }

void GScr_SetTurretTeam(ScrEntRef self, uint32_t) {
  TurretInfo* info = recordOf(self);
  if (!info) return;
  // The comparison is exact and case-sensitive, so "Axis" is refused. The record is written after
  // a match, and a refused name keeps the old team.
  const char* name = Scr_GetString(0);
  int32_t team = 0;
  if (std::strcmp(name, "axis") == 0) team = TURRET_TEAM_AXIS;
  else if (std::strcmp(name, "allies") == 0) team = TURRET_TEAM_ALLIES;
  else if (std::strcmp(name, "team3") == 0) team = TURRET_TEAM_TEAM3;
  else return void(fail(va("'%s' is not a turret team (axis, allies or team3)", name)));
  info->team = team;
}

void GScr_GetTurretOwner(ScrEntRef self, uint32_t) {
  const GameEntity* ent = turretOf(self);
  // A turret without an owner is no error: nothing is pushed. The same holds for GetTurretUser
  // when it finds no user.
  if (!ent || !ent->hasOwner) return;
  // An empty owner is entity ENTITYNUM_NONE's record, as scripts expect.
  if (const GameEntity* owner = G_GetEntity(ent->ownerNum)) Scr_AddEntity(owner);
}

void GScr_GetTurretUser(ScrEntRef self, uint32_t) {
  const GameEntity* ent = turretOf(self);
  if (!ent) return;
  // A nonzero argument narrows the question to a turret with TURRET_FLAG_SNAPPED set; with 0 the
  // user is returned whatever that flag says.
  if (Scr_GetInt(0) != 0 && !(ent->turret->flags & TURRET_FLAG_SNAPPED)) return;
  // The user comes from the turretOwner handle, which is separate from the hasOwner and ownerNum
  // pair that GetTurretOwner reads.
  if (const GameEntity* user = EntHandle_GetEnt(ent->turretOwner)) Scr_AddEntity(user);
}

void GScr_TurretApplyOwner(ScrEntRef self, uint32_t) {
  GameEntity* ent = turretOf(self);
  // Without an owner this still calls Turret_ApplyOwner, passing what G_GetEntity gives for
  // ENTITYNUM_NONE.
  if (ent) Turret_ApplyOwner(ent, G_GetEntity(ownerNumber(ent)));
}

void GScr_FinishTurretPlacement(ScrEntRef self, uint32_t) {
  if (GameEntity* ent = turretOf(self)) Turret_FinishPlacement(ent);
}

// ---- flags and values ----------------------------------------------------------

void GScr_SetTurretBit1(ScrEntRef self, uint32_t) { setFlag(self, TURRET_FLAG_SCRIPT_BIT1, true); }
void GScr_ClearTurretBit1(ScrEntRef self, uint32_t) { setFlag(self, TURRET_FLAG_SCRIPT_BIT1, false); }
void GScr_SetTurretBit4(ScrEntRef self, uint32_t) { setFlag(self, TURRET_FLAG_SCRIPT_BIT4, true); }
void GScr_ClearTurretBit4(ScrEntRef self, uint32_t) { setFlag(self, TURRET_FLAG_SCRIPT_BIT4, false); }
void GScr_SetTurretBit9(ScrEntRef self, uint32_t) { setFlag(self, TURRET_FLAG_SCRIPT_BIT9, true); }
void GScr_ClearTurretBit9(ScrEntRef self, uint32_t) { setFlag(self, TURRET_FLAG_SCRIPT_BIT9, false); }
void GScr_SetTurretBit20(ScrEntRef self, uint32_t) { setFlag(self, TURRET_FLAG_SCRIPT_BIT20, true); }
void GScr_ClearTurretBit20(ScrEntRef self, uint32_t) {
  if (TurretInfo* info = recordOf(self)) {
    // Written out instead of calling setFlag because valueB has to be reset with the bit. Setting
    // the bit does not touch valueB.
    info->flags &= ~TURRET_FLAG_SCRIPT_BIT20;
    info->valueB = 0.0f;
  }
}

void GScr_SetTurretBit21Off(ScrEntRef self, uint32_t) {
  TurretInfo* info = recordOf(self);
  if (!info || !gscr::countAtLeast(1, "USAGE: <turret> setTurretBit21Off( <int> )")) return;
  // The sense is inverted: 0 sets the bit and any other number clears it. SetTurretBit22 below
  // works the direct way round.
  if (Scr_GetInt(0) == 0) info->flags |= TURRET_FLAG_SCRIPT_BIT21;
  else info->flags &= ~TURRET_FLAG_SCRIPT_BIT21;
}

void GScr_SetTurretBit22(ScrEntRef self, uint32_t) {
  TurretInfo* info = recordOf(self);
  if (!info) return;
  if (Scr_GetInt(0) != 0) info->flags |= TURRET_FLAG_SCRIPT_BIT22;
  else info->flags &= ~TURRET_FLAG_SCRIPT_BIT22;
}

void GScr_SetTurretEntityFlag(ScrEntRef self, uint32_t) {
  GameEntity* ent = turretOf(self);
  if (!ent || !gscr::countIs(1, "USAGE: <turret> setTurretEntityFlag( <int> )")) return;
  // Kept on the entity, not in the record, and reduced to 0 or 1 whatever nonzero number the
  // script passes.
  ent->turretEntityFlag = Scr_GetInt(0) != 0 ? 1 : 0;
}

void GScr_IsTurretActive(ScrEntRef self, uint32_t) {
  // Any nonzero fireState counts as active; the script does not learn which state it is.
  if (const TurretInfo* info = recordOf(self)) Scr_AddInt(info->fireState != 0 ? 1 : 0);
}

void GScr_SetTurretParamA(ScrEntRef self, uint32_t) {
  if (TurretInfo* info = recordOf(self)) info->paramA = Scr_GetFloat(0);
}
void GScr_SetTurretParamB(ScrEntRef self, uint32_t) {
  if (TurretInfo* info = recordOf(self)) info->paramB = Scr_GetFloat(0);
}

void GScr_SetTurretFraction(ScrEntRef self, uint32_t) {
  TurretInfo* info = recordOf(self);
  if (!info || !gscr::countIs(1, "USAGE: <turret> setTurretFraction( <fraction> )")) return;
  const float f = Scr_GetFloat(0);
  if (!unitFraction(f)) return void(fail(va("turret fraction %g is not between 0 and 1", f)));
  info->fraction = f;
}

void GScr_SetTurretAimTime(ScrEntRef self, uint32_t) {
  TurretInfo* info = recordOf(self);
  if (!info) return;
  const int32_t ms = truncatedMs(Scr_GetFloat(0));
  bool pitch = false;
  if (Scr_GetNumParam() > 1) {
    const char* axis = Scr_GetString(1);
    // The axis is settled before anything is stored, so an unknown name changes neither time.
    // Without a second argument pitch stays false and the yaw time is set.
    pitch = std::strcmp(axis, "pitch") == 0;
    if (!pitch && std::strcmp(axis, "yaw") != 0)
      return void(fail(va("'%s' is not an aim axis (yaw or pitch)", axis)));
  }
  (pitch ? info->aimTimePitch : info->aimTimeYaw) = ms;
}

void GScr_SetTurretTimeA(ScrEntRef self, uint32_t) {
  TurretInfo* info = recordOf(self);
  if (!info) return;
  const float seconds = Scr_GetFloat(0);
  // Written as a negated >= so that NaN is refused too.
  if (!(seconds >= 0.0f)) return void(fail(va("turret time %g is negative", seconds)));
  // Adding 0.5 before the floor rounds to the nearest millisecond: 0.0018 s is 1.8, then 2.3, then
  // 2. TimeB goes through truncatedMs, without this rounding step.
  info->timeA = gscr::saturatedInt(std::floor(seconds * 1000.0f + 0.5f));
}

void GScr_SetTurretTimeB(ScrEntRef self, uint32_t) {
  if (TurretInfo* info = recordOf(self)) info->timeB = truncatedMs(Scr_GetFloat(0));
}

void GScr_GetTurretValueA(ScrEntRef self, uint32_t) {
  if (const TurretInfo* info = recordOf(self)) Scr_AddFloat(info->valueA);
}
void GScr_GetTurretUserValueA(ScrEntRef self, uint32_t) {
  if (const TurretInfo* info = recordWithPlayerOwner(self)) Scr_AddFloat(info->userValueA);
}
void GScr_GetTurretUserValueB(ScrEntRef self, uint32_t) {
  if (const TurretInfo* info = recordWithPlayerOwner(self)) Scr_AddFloat(info->userValueB);
}
void GScr_GetTurretSpinFraction(ScrEntRef self, uint32_t) {
  if (const TurretInfo* info = recordOf(self)) Scr_AddFloat(info->spinFraction);
}

void GScr_SetTurretSpinFraction(ScrEntRef self, uint32_t) {
  GameEntity* ent = turretOf(self);
  if (!ent || !gscr::countIs(1, "USAGE: <turret> setTurretSpinFraction( <fraction> )")) return;
  const float f = Scr_GetFloat(0);
  // The range is checked before the pending test, so a bad fraction raises an error even when the
  // call would otherwise change nothing.
  if (!unitFraction(f)) return void(fail(va("spin fraction %g is not between 0 and 1", f)));
  // Only a pending spin event moves: once it has passed the spin is settled.
  if (ent->turretEventTime <= G_GetTime()) return;
  TurretInfo* info = ent->turret;
  // Taken before spinFraction is overwritten, since both the event time and the event fraction
  // move by this change. From 0.25 to 0.75 it is 0.5; with a spin-down time of 2 s the event moves
  // 1000 ms later, and a lower fraction moves it earlier.
  const float delta = f - info->spinFraction;
  info->spinFraction = f;
  const float spinDownSeconds = BG_GetWeaponDefFloatField(ent->weapon, false, WEAPON_FIELD_SPIN_DOWN_TIME);
  // Summed in 64 bits and then clamped, because an event time near the int32 limit plus the shift
  // could overflow 32 bits.
  const int64_t moved = int64_t(ent->turretEventTime) + gscr::saturatedInt(delta * spinDownSeconds * 1000.0f);
  ent->turretEventTime = static_cast<int32_t>(moved < INT32_MIN ? INT32_MIN : moved > INT32_MAX ? INT32_MAX : moved);
  // The event fraction is 16-bit fixed point, 0 to 65535 for 0 to 1. The clamp must come before
  // the conversion back: 0.8 plus 0.5 would be 1.3, which does not fit in a uint16_t, and is held
  // at 1, stored as 65535.
  const float carried = std::fmin(std::fmax(float(ent->turretEventFraction) / 65535.0f + delta, 0.0f), 1.0f);
  ent->turretEventFraction = static_cast<uint16_t>(carried * 65535.0f);
}

void GScr_IsTurretEventPending(ScrEntRef self, uint32_t) {
  const GameEntity* ent = GetEntity(self);
  if (!ent) return;
  // Tests the type because the answer needs the entity's turretEventTime and not the record, so an
  // ET_TURRET entity without a record is accepted.
  if (ent->eType != ET_TURRET) return void(fail(va("entity %d is not a turret", ent->number)));
  Scr_AddInt(ent->turretEventTime >= G_GetTime() ? 1 : 0);
}

// A plain function, so self is ignored. The answer holds for the moment of the call; a turret
// spawned afterwards can take the last record.
void GScr_CanSpawnTurret(ScrEntRef, uint32_t) { Scr_AddInt(Turret_FreeRecordCount() > 0 ? 1 : 0); }
