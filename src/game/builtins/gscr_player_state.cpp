// Player movement, input and state methods. Most set, clear or read one bit
// or value of the player's state or client record, which the movement code
// and the client read; the rest check their arguments and hand on to the
// perk, omnvar, command-notify and trace code.
#include "game/builtins/gscr_player_state.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "bgame/bg_events.h"
#include "bgame/bg_mantle.h"
#include "bgame/bg_player.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_shock.h"
#include "collision/cm_public.h"
#include "core/commands/key_commands.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "core/text/com_string.h"
#include "game/builtins/gscr_game.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/ai/ai_perception.h"
#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_configstrings.h"
#include "game/g_entity.h"
#include "game/g_entity_link.h"
#include "game/g_events.h"
#include "game/g_level.h"
#include "game/g_player_script.h"
#include "game/g_scr_classes.h"
#include "game/g_scr_fields.h"
#include "game/g_traces.h"
#include "online/live_public.h"
#include "script/scr_const_strings.h"
#include "script/scr_load.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"

using gscr::fail;

namespace {

constexpr uint32_t PMF_BIT_0x4000 = 0x4000;
constexpr uint32_t PMF_BIT_0x400000 = 0x400000;
constexpr uint32_t PMF_BIT_0x800000 = 0x800000;
constexpr uint32_t PMF_BIT_0x100000 = 0x100000;
// ClearAimTarget clears the low four bits together with ~0xF, so a new bit placed among them would
// be cleared there too. AIM_POINT and the bits 0x10 and 0x20 lie above and outlive that call.
constexpr uint32_t AIM_ACTIVE = 0x1;
constexpr uint32_t AIM_LOCK_ON = 0x2;
constexpr uint32_t AIM_KIND_MARKER = 0x4;
constexpr uint32_t AIM_KIND_OTHER = 0x8;
constexpr uint32_t AIM_POINT = 0x40;
constexpr uint32_t CLIENT_STATUS_BIT2 = 0x4;
constexpr uint32_t CLIENT_STATUS_BIT3 = 0x8;
// The share of the full range used when the script gives none. MAP_OVERLAY_RANGE_UNIT below is the
// divisor for a given range when the mini map has no height.
constexpr float MAP_OVERLAY_DEFAULT_RANGE = 0.15f;
constexpr float MAP_OVERLAY_RANGE_UNIT = 1000.0f;
// This limit also keeps a duration as the script gives it within the 16 bits of shockDuration,
// since 60000 is below 65535.
constexpr int32_t SHOCK_MAX_MS = 60000;
constexpr float PRONE_YAW_LIMIT = 85.0f;
// Movement bits a probe without the full rules leaves out.
constexpr uint32_t MANTLE_PROBE_SKIPPED_FLAGS = 0x200C000;
constexpr uint32_t MANTLE_RESULT_OVER = 0x1;
// Stance room tests: a capsule of radius 15 at the origin, crouched 50 and
// standing 70 units tall.
constexpr float STANCE_RADIUS = 15.0f;
constexpr float CROUCH_ROOM_HEIGHT = 50.0f;
constexpr float STAND_ROOM_HEIGHT = 70.0f;
constexpr int32_t STANCE_ROOM_MASK = 0x810011;

// The hooks start out null and each use tests its pointer first. Without the shell the axes read
// as zeros, a key reads as not down, a profile setting raises a script error and the game counts
// as not co-op.
GClientShellHooks g_shell{};

// Script state kept beside the player state: the first two arrays are indexed by client number,
// the other two by entity number. The storage is static, so values stay until
// G_ResetPlayerScriptStates clears them.
PlayerScriptState g_playerScript[G_MAX_CLIENTS];
GClientScriptState g_clientScript[G_MAX_CLIENTS];
EntHandle g_controller[MAX_GENTITIES];
uint16_t g_controllerFlags[MAX_GENTITIES];

// The script words of a player whose state this is (a client's entity).
PlayerScriptState* scr(const PlayerState* ps) {
  // The cast makes a negative client number huge, so it takes the same way as one that is too big:
  // both land on entry 0. The result is therefore not null, and callers use it unchecked.
  const auto n = static_cast<uint32_t>(ps->clientNum);
  return &g_playerScript[n < G_MAX_CLIENTS ? n : 0];
}
GClientScriptState* cli(const GameEntity* p) { return &g_clientScript[p->number < G_MAX_CLIENTS ? p->number : 0]; }

// The handle and its flags are written as a pair, so neither describes a different controller. A
// null player with flags 0 frees the entity.
void setController(GameEntity* ent, const GameEntity* player, uint16_t flags) {
  EntHandle_SetEnt(&g_controller[ent->number], player);
  g_controllerFlags[ent->number] = flags;
}

PlayerState* psSelf(ScrEntRef self) {
  GameEntity* p = GetPlayerEntity(self);
  return p ? &p->client->ps : nullptr;
}

void setBit(uint32_t* word, uint32_t bit, bool on) { *word = on ? (*word | bit) : (*word & ~bit); }

// By int: non-zero sets the bit. Allow by int: zero sets it (forbids).
void pmFlagByInt(ScrEntRef self, uint32_t bit, bool allow) {
  PlayerState* ps = psSelf(self);
  if (!ps) return;
  const bool nonZero = Scr_GetInt(0) != 0;
  setBit(&ps->pmFlags, bit, allow ? !nonZero : nonZero);
}

// Taking the word as a member pointer lets one body read pmFlags and eFlags alike. The script gets
// 1 or 0, not the raw bit.
void pushBit(ScrEntRef self, uint32_t PlayerState::*word, uint32_t bit) {
  if (PlayerState* ps = psSelf(self)) Scr_AddInt((ps->*word & bit) != 0);
}

// Exactly one int; non-zero sets the bit of a script word.
void scriptWordByInt(ScrEntRef self, uint32_t PlayerScriptState::*word, uint32_t bit) {
  PlayerState* ps = psSelf(self);
  if (!ps || !gscr::countIs(1, "USAGE: <player> <method>( <int> )")) return;
  setBit(&(scr(ps)->*word), bit, Scr_GetInt(0) != 0);
}

void otherFlagsByInt(ScrEntRef self, uint32_t bit) {
  PlayerState* ps = psSelf(self);
  if (!ps || !gscr::countIs(1, "USAGE: <player> <method>( <int> )")) return;
  setBit(&ps->otherFlags, bit, Scr_GetInt(0) != 0);
}
void otherFlagsSet(ScrEntRef self, uint32_t bit, bool on) {
  if (PlayerState* ps = psSelf(self)) setBit(&ps->otherFlags, bit, on);
}

void buttonTest(ScrEntRef self, uint32_t mask) {
  GameEntity* p = GetPlayerEntity(self);
  if (!p) return;
  // One matching bit is enough, so a mask of two buttons works as "either". buttonsExtra is merged
  // in, which lets a button count as pressed without being in the last command.
  Scr_AddInt(((p->client->lastCmd.buttons | cli(p)->buttonsExtra) & mask) != 0);
}

// Argument 0 as an entity or a point for the aim target; false after the
// script error.
bool aimTargetArg(PlayerTargetIndicator* t) {
  if (!gscr::countAtLeast(1, "USAGE: <player> SetAimTarget( <entity or point> )")) return false;
  const ScrValueType type = Scr_GetType(0);
  if (type == VAR_POINTER && Scr_GetPointerType(0) == VAR_ENTITY) {
    GameEntity* target = Scr_GetEntity(0);
    if (!target) return false;
    // AIM_POINT tells the two cases apart, so it is cleared here and set for a vector. The field
    // of the other case keeps its former value and must not be read without looking at this bit.
    t->flags &= ~AIM_POINT;
    t->entityNum = target->number;
    return true;
  }
  if (type == VAR_VECTOR) {
    t->flags |= AIM_POINT;
    Scr_GetVector(0, t->point);
    return true;
  }
  return fail("SetAimTarget: the target must be an entity or a point");
}

float nonNegative(uint32_t arg, bool* ok) {
  const float v = Scr_GetFloat(arg);
  // The negated test refuses NaN along with negative values. ok can go from true to false but not
  // back, so a caller can pass several arguments through here and test the flag once.
  if (!(v >= 0.0f)) *ok = fail(va("argument %u must not be negative", arg + 1)) && *ok;
  return v;
}

// Room for a player of that height at the origin (a trace that starts and
// ends there).
bool stanceRoom(GameEntity* player, float height) {
  bounds shape{};
  // The centre is raised by half the height so that the shape stands on the origin: a height of 50
  // gives a centre at 25 and a half size of 25, which covers 0 to 50.
  shape.midPoint[2] = height * 0.5f;
  shape.halfSize[0] = shape.halfSize[1] = STANCE_RADIUS;
  shape.halfSize[2] = height * 0.5f;
  TraceResult tr{};
  const float* at = player->client->ps.origin;
  G_TraceCapsule(&tr, at, at, &shape, player->number, STANCE_ROOM_MASK);
  return !tr.startSolid && !tr.allSolid;
}

// Whole milliseconds of a script time, nearest; false when outside 0..60 s.
bool shockMs(uint32_t arg, int32_t* out) {
  // Adding 0.5 before the floor rounds to the nearest: 0.0126 seconds is 12.6 ms, which becomes
  // 13.1 and then 13. The negated range test below refuses NaN as well.
  const float ms = std::floor(Scr_GetFloat(arg) * 1000.0f + 0.5f);
  if (!(ms >= 0.0f && ms <= float(SHOCK_MAX_MS)))
    return fail(va("shell shock duration %g is outside 0 to 60 seconds", Scr_GetFloat(arg)));
  *out = static_cast<int32_t>(ms);
  return true;
}

// The perk named by argument 0 from the perk table: its number and the
// slot its slot name gives; false after the script error.
bool tablePerk(const char* name, int32_t* number, int32_t* ownSlot) {
  // This table number is what perkSlots stores. The perk bits use another number, the one from
  // BG_GetPerkIndexForName, and the two must not be swapped.
  if (!BG_GetPerkNumber(name, number)) return fail(va("perk '%s' is not in the perk table", name));
  const char* slotName = BG_GetPerkSlotName(name);
  if (!slotName || !*slotName) return fail(va("perk '%s' has no slot", name));
  *ownSlot = BG_GetPerkSlotIndex(slotName);
  return true;
}

// The value has to be pushed before its key is applied, and the array must already have been
// opened with Scr_MakeArray.
void pushStructVector(ScrString key, const float* v) {
  Scr_AddVector(v);
  Scr_AddArrayStringIndexed(key);
}

}  // namespace

// The hooks are copied, so the caller's struct need not outlive the call. Passing null puts the
// empty table back.
void G_SetClientShellHooks(const GClientShellHooks* hooks) { g_shell = hooks ? *hooks : GClientShellHooks{}; }

namespace {
const HookRecordRegistration G_CLIENT_SHELL_HOOKS_RECORD{
    "GClientShellHooks", [] { return hookRecord(&g_shell); },
    HOOK_MEMBERS(GClientShellHooks,
                 HOOK_NEEDED(isKeyDown),
                 HOOK_NEEDED(controllerAxes),
                 HOOK_NEEDED(profileSetting),
                 HOOK_NEEDED(isCoop))};
}  // namespace

// Returns null for an entity that is no client or whose number is past the array, where scr and
// cli would fall back to entry 0. Callers have to test the result.
PlayerScriptState* G_GetPlayerScriptState(const GameEntity* player) {
  return player && player->client && player->number < G_MAX_CLIENTS ? &g_playerScript[player->number] : nullptr;
}
GClientScriptState* G_GetClientScriptState(const GameEntity* player) {
  return player && player->client && player->number < G_MAX_CLIENTS ? &g_clientScript[player->number] : nullptr;
}
GameEntity* G_GetEntityController(const GameEntity* ent) {
  return ent && ent->number < MAX_GENTITIES ? EntHandle_GetEnt(g_controller[ent->number]) : nullptr;
}
uint16_t G_GetEntityControllerFlags(const GameEntity* ent) {
  return ent && ent->number < MAX_GENTITIES ? g_controllerFlags[ent->number] : 0;
}
// Resets what this code keeps between calls: both script records, the controller handles and their
// flags. The player states themselves are not touched, so bits set there, such as
// PMF_CONTROLS_LOCKED, are not cleared here.
void G_ResetPlayerScriptStates() {
  for (PlayerScriptState& s : g_playerScript) {
    s = PlayerScriptState{};
    // An entity number of 0 would name a real entity, so "no link" has to be written out as
    // ENTITYNUM_NONE in both fields.
    s.controlledEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
    s.viewLinkEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  }
  for (GClientScriptState& c : g_clientScript) c = GClientScriptState{};
  for (EntHandle& h : g_controller) h = EntHandle{};
  std::memset(g_controllerFlags, 0, sizeof(g_controllerFlags));
}

// ======== buttons ========

void GScr_IsButtonPressed1(ScrEntRef self, uint32_t) { buttonTest(self, 0x1); }
void GScr_IsButtonPressed2(ScrEntRef self, uint32_t) { buttonTest(self, 0x2); }
void GScr_IsButtonPressed4(ScrEntRef self, uint32_t) { buttonTest(self, 0x4); }
// Two bits can mean use, and either of them held gives 1.
void GScr_IsUseButtonPressed(ScrEntRef self, uint32_t) { buttonTest(self, BUTTON_USE | BUTTON_USE_RELOAD); }
void GScr_IsButtonPressed400(ScrEntRef self, uint32_t) { buttonTest(self, 0x400); }
void GScr_IsButtonPressed4000(ScrEntRef self, uint32_t) { buttonTest(self, 0x4000); }
void GScr_IsButtonPressed8000(ScrEntRef self, uint32_t) { buttonTest(self, 0x8000); }
void GScr_IsButtonPressed4000000(ScrEntRef self, uint32_t) { buttonTest(self, 0x4000000); }
void GScr_IsButtonPressed800(ScrEntRef self, uint32_t) {
  // The argument is optional, so the count is looked at before it is read. Without it, or with 0,
  // bit 0x800 is tested; a non-zero value switches to 0x80000.
  const bool second = Scr_GetNumParam() > 0 && Scr_GetInt(0) != 0;
  buttonTest(self, second ? 0x80000 : 0x800);
}

// ======== movement flags ========

void GScr_AllowMovementBit27(ScrEntRef self, uint32_t) { pmFlagByInt(self, 0x8000000, true); }
void GScr_AllowMovementBit28(ScrEntRef self, uint32_t) { pmFlagByInt(self, 0x10000000, true); }
void GScr_AllowMovementBit24(ScrEntRef self, uint32_t) { pmFlagByInt(self, 0x1000000, true); }
void GScr_AllowMovementBit25(ScrEntRef self, uint32_t) { pmFlagByInt(self, 0x2000000, true); }
void GScr_AllowMovementBit26(ScrEntRef self, uint32_t) { pmFlagByInt(self, 0x4000000, true); }
void GScr_AllowMovementBit29(ScrEntRef self, uint32_t) { pmFlagByInt(self, 0x20000000, true); }
void GScr_AllowMovementBit30(ScrEntRef self, uint32_t) { pmFlagByInt(self, 0x40000000, true); }
void GScr_AllowMovementBit17(ScrEntRef self, uint32_t) { pmFlagByInt(self, 0x20000, true); }
void GScr_AllowMovementBit18(ScrEntRef self, uint32_t) { pmFlagByInt(self, 0x40000, true); }

// Bits 0x400000 and 0x800000 exclude each other: neither may be set while
// the other is.
void GScr_AllowMovementBit23(ScrEntRef self, uint32_t) {
  PlayerState* ps = psSelf(self);
  if (!ps) return;
  // Clearing works in any state; the refusal below concerns setting alone. An argument of 1 drops
  // bit 23, and 0 raises it provided bit 22 is down.
  if (Scr_GetInt(0) != 0) {
    ps->pmFlags &= ~PMF_BIT_0x800000;
    return;
  }
  if (ps->pmFlags & PMF_BIT_0x400000) {
    fail("AllowMovementBit23: refused while movement bit 22 is set");
    return;
  }
  ps->pmFlags |= PMF_BIT_0x800000;
}

void GScr_SetMovementBit22(ScrEntRef self, uint32_t) {
  PlayerState* ps = psSelf(self);
  if (!ps) return;
  if (Scr_GetInt(0) == 0) {
    ps->pmFlags &= ~PMF_BIT_0x400000;
    return;
  }
  // The mirror of the test in AllowMovementBit23. Both are needed, since either bit may be the one
  // that is set first.
  if (ps->pmFlags & PMF_BIT_0x800000) {
    fail("SetMovementBit22: refused while movement bit 23 is set");
    return;
  }
  ps->pmFlags |= PMF_BIT_0x400000;
  // Each successful set also stops the player, even when the bit was already up. Clearing the bit
  // later does not bring the old velocity back.
  ps->velocity[0] = ps->velocity[1] = ps->velocity[2] = 0.0f;
}

void GScr_SetMovementBit14(ScrEntRef self, uint32_t) {
  if (PlayerState* ps = psSelf(self)) ps->pmFlags |= PMF_BIT_0x4000;
}
void GScr_IsMovementBit2Set(ScrEntRef self, uint32_t) { pushBit(self, &PlayerState::pmFlags, PMF_MANTLE); }
void GScr_IsMovementBit14Set(ScrEntRef self, uint32_t) { pushBit(self, &PlayerState::pmFlags, PMF_BIT_0x4000); }
void GScr_IsMovementBit20Set(ScrEntRef self, uint32_t) { pushBit(self, &PlayerState::pmFlags, PMF_BIT_0x100000); }
void GScr_IsMovementBit13Active(ScrEntRef self, uint32_t) {
  // The jump bit alone is not enough: while pmType is anything but PM_NORMAL the answer is 0, even
  // with the bit still set.
  if (PlayerState* ps = psSelf(self)) Scr_AddInt((ps->pmFlags & PMF_JUMPING) && ps->pmType == PM_NORMAL);
}
void GScr_IsControlAFlag1Active(ScrEntRef self, uint32_t) {
  if (PlayerState* ps = psSelf(self))
    Scr_AddInt((ps->pmFlags & PMF_JUMPING) && ps->pmType == PM_NORMAL && (scr(ps)->controlFlagsA & 0x2));
}

void GScr_ForceStand(ScrEntRef self, uint32_t) {
  PlayerState* ps = psSelf(self);
  if (!ps) return;
  // The event is queued when two things hold: bit PMF_MANTLE was up, and PSE_FORCE_STAND_EVENT was
  // already in the player's script word. PSE_FORCED_STAND is recorded in either case, after that
  // test.
  if (ps->pmFlags & PMF_MANTLE) {
    ps->pmFlags &= ~PMF_MANTLE;
    if (scr(ps)->stanceEventFlags & PSE_FORCE_STAND_EVENT) BG_AddPlayerStateEvent(EV_STANCE_FORCE_STAND, 0, ps);
  }
  scr(ps)->stanceEventFlags |= PSE_FORCED_STAND;
}
void GScr_SetStanceEventBit5(ScrEntRef self, uint32_t) {
  if (PlayerState* ps = psSelf(self)) scr(ps)->stanceEventFlags |= PSE_BIT5;
}

// ======== other flag words ========

void GScr_SetControlAFlag0(ScrEntRef self, uint32_t) { scriptWordByInt(self, &PlayerScriptState::controlFlagsA, 0x1); }
void GScr_SetControlAFlag2(ScrEntRef self, uint32_t) { scriptWordByInt(self, &PlayerScriptState::controlFlagsA, 0x4); }
void GScr_SetControlAFlag3(ScrEntRef self, uint32_t) { scriptWordByInt(self, &PlayerScriptState::controlFlagsA, 0x8); }
void GScr_SetControlBFlag1(ScrEntRef self, uint32_t) { scriptWordByInt(self, &PlayerScriptState::controlFlagsB, 0x2); }
void GScr_IsControlBFlag0Set(ScrEntRef self, uint32_t) {
  if (PlayerState* ps = psSelf(self)) Scr_AddInt((scr(ps)->controlFlagsB & 0x1) != 0);
}
void GScr_SetControlCFlag6(ScrEntRef self, uint32_t) { scriptWordByInt(self, &PlayerScriptState::controlFlagsC, 0x40); }
void GScr_IsControlCFlag7Set(ScrEntRef self, uint32_t) {
  if (PlayerState* ps = psSelf(self)) Scr_AddInt((scr(ps)->controlFlagsC & 0x80) != 0);
}
// Bits 21 and 18 take an int that decides between set and clear, and exactly one argument is
// required. The other bits in this group have a set and a clear method, which read no argument.
void GScr_SetThirdFlagBit21(ScrEntRef self, uint32_t) { otherFlagsByInt(self, 0x200000); }
void GScr_SetThirdFlagBit0(ScrEntRef self, uint32_t) { otherFlagsSet(self, 0x1, true); }
void GScr_ClearThirdFlagBit0(ScrEntRef self, uint32_t) { otherFlagsSet(self, 0x1, false); }
void GScr_SetThirdFlagBit16(ScrEntRef self, uint32_t) { otherFlagsSet(self, 0x10000, true); }
void GScr_ClearThirdFlagBit16(ScrEntRef self, uint32_t) { otherFlagsSet(self, 0x10000, false); }
void GScr_SetThirdFlagBit26(ScrEntRef self, uint32_t) { otherFlagsSet(self, 0x4000000, true); }
void GScr_ClearThirdFlagBit26(ScrEntRef self, uint32_t) { otherFlagsSet(self, 0x4000000, false); }
void GScr_SetThirdFlagBit17(ScrEntRef self, uint32_t) { otherFlagsSet(self, 0x20000, true); }
void GScr_ClearThirdFlagBit17(ScrEntRef self, uint32_t) { otherFlagsSet(self, 0x20000, false); }
void GScr_SetThirdFlagBit18(ScrEntRef self, uint32_t) { otherFlagsByInt(self, 0x40000); }

void GScr_IsViewLinked(ScrEntRef self, uint32_t) { pushBit(self, &PlayerState::eFlags, EF_TURRET_OR_VEHICLE_WEAPON); }
void GScr_IsPlayerLinked(ScrEntRef self, uint32_t) {
  // Either sign is enough: the turret or vehicle weapon bit, or a linked entity number other than
  // ENTITYNUM_NONE. IsViewLinked looks at the bit alone.
  if (PlayerState* ps = psSelf(self))
    Scr_AddInt((ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON) || ps->linkedEntityNum != ENTITYNUM_NONE);
}

void GScr_SetClientStatusBit2(ScrEntRef self, uint32_t) {
  if (GameEntity* p = GetPlayerEntity(self)) setBit(&cli(p)->statusFlags, CLIENT_STATUS_BIT2, Scr_GetInt(0) != 0);
}
void GScr_SetClientStatusBit3(ScrEntRef self, uint32_t) {
  if (GameEntity* p = GetPlayerEntity(self)) cli(p)->statusFlags |= CLIENT_STATUS_BIT3;
}
void GScr_ClearClientStatusBit3(ScrEntRef self, uint32_t) {
  if (GameEntity* p = GetPlayerEntity(self)) cli(p)->statusFlags &= ~CLIENT_STATUS_BIT3;
}
void GScr_SetClientByteInverse(ScrEntRef self, uint32_t) {
  // Stored inverted: 0 from the script writes 1, and any other int writes 0.
  if (GameEntity* p = GetPlayerEntity(self)) cli(p)->byteInverse = Scr_GetInt(0) == 0 ? 1 : 0;
}
void GScr_SetClientByteA(ScrEntRef self, uint32_t) {
  if (GameEntity* p = GetPlayerEntity(self)) cli(p)->byteA = Scr_GetInt(0) != 0;
}
void GScr_SetClientByteB(ScrEntRef self, uint32_t) {
  if (GameEntity* p = GetPlayerEntity(self)) cli(p)->byteB = Scr_GetInt(0) != 0;
}
void GScr_IsClientFlagByteSet(ScrEntRef self, uint32_t) {
  if (GameEntity* p = GetPlayerEntity(self)) Scr_AddInt(cli(p)->flagByte != 0);
}
void GScr_HasClientCount(ScrEntRef self, uint32_t) {
  GameEntity* p = GetPlayerEntity(self);
  if (!p) return;
  // countByte is read for a player in a vehicle alone. Anyone else gets a script error, so an
  // answer of 0 means a seated player whose count is not above 0.
  if (!(p->client->ps.eFlags & PF_IN_VEHICLE)) {
    fail("HasClientCount: the player is not in a vehicle");
    return;
  }
  Scr_AddInt(cli(p)->countByte > 0);
}

// ======== aim target ========

void GScr_SetAimTarget(ScrEntRef self, uint32_t) {
  PlayerState* ps = psSelf(self);
  if (!ps) return;
  // The changes go into a copy, so an argument that is refused leaves the live indicator as it
  // was.
  PlayerTargetIndicator t = ps->targetIndicator;
  if (!aimTargetArg(&t)) return;
  // Lock-on and both kind bits are dropped, so this call turns an earlier lock-on back into a
  // plain target. AIM_POINT, just decided by aimTargetArg, is kept.
  t.flags = (t.flags & ~(AIM_LOCK_ON | AIM_KIND_MARKER | AIM_KIND_OTHER)) | AIM_ACTIVE;
  ps->targetIndicator = t;
}

void GScr_SetAimTargetLockOn(ScrEntRef self, uint32_t) {
  PlayerState* ps = psSelf(self);
  if (!ps) return;
  PlayerTargetIndicator t = ps->targetIndicator;
  if (!aimTargetArg(&t)) return;
  // Script target markers are not kept apart from other entities here.
  if (!(t.flags & AIM_POINT)) t.flags |= AIM_KIND_OTHER;
  t.flags |= AIM_ACTIVE | AIM_LOCK_ON;
  ps->targetIndicator = t;
}

void GScr_ClearAimTarget(ScrEntRef self, uint32_t) {
  PlayerState* ps = psSelf(self);
  if (!ps) return;
  // Clears the active, lock-on and kind bits. AIM_POINT, the bits 0x10 and 0x20 and the stored
  // point stay as they were.
  ps->targetIndicator.flags &= ~0xFu;
  ps->targetIndicator.entityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
}
void GScr_SetAimTargetBit4(ScrEntRef self, uint32_t) {
  if (PlayerState* ps = psSelf(self)) setBit(&ps->targetIndicator.flags, 0x10, Scr_GetInt(0) != 0);
}
void GScr_SetAimTargetBit5(ScrEntRef self, uint32_t) {
  if (PlayerState* ps = psSelf(self)) setBit(&ps->targetIndicator.flags, 0x20, Scr_GetInt(0) != 0);
}

// ======== placement and view ========

void GScr_SetPlayerOrigin(ScrEntRef self, uint32_t) {
  GameEntity* p = GetPlayerEntity(self);
  if (!p) return;
  float origin[3];
  Scr_GetVector(0, origin);
  if (!std::isfinite(origin[0]) || !std::isfinite(origin[1]) || !std::isfinite(origin[2])) {
    fail("SetOrigin: the origin is not finite");
    return;
  }
  // Teleporting is the default: a call without the second argument acts like one with 1, and an
  // explicit 0 turns it off.
  const bool teleport = Scr_GetNumParam() < 2 || Scr_GetInt(1) != 0;
  G_SetPlayerOrigin(p, origin, teleport);
}
// A prone player's yaw stays within 85 degrees of his prone reference.
void GScr_SetPlayerAngles(ScrEntRef self, uint32_t) {
  GameEntity* p = GetPlayerEntity(self);
  if (!p) return;
  float angles[3];
  Scr_GetVector(0, angles);
  if (!std::isfinite(angles[0]) || !std::isfinite(angles[1]) || !std::isfinite(angles[2])) {
    fail("SetPlayerAngles: the angles are not finite");
    return;
  }
  const PlayerState& ps = p->client->ps;
  if (ps.pmFlags & PMF_PRONE) {
    // With a prone reference of 10 and a wanted yaw of 120 the delta is 110, so the yaw becomes 10
    // + 85 = 95. The limit works on the delta because raw yaws wrap: 350 against 10 has to count
    // as -20, not 340.
    const float delta = AngleDelta(angles[1], ps.proneDirection);
    if (delta > PRONE_YAW_LIMIT) angles[1] = ps.proneDirection + PRONE_YAW_LIMIT;
    if (delta < -PRONE_YAW_LIMIT) angles[1] = ps.proneDirection - PRONE_YAW_LIMIT;
  }
  G_SetClientViewAngles(p, angles);
}
void GScr_GetPlayerAngles(ScrEntRef self, uint32_t) {
  if (PlayerState* ps = psSelf(self)) Scr_AddVector(ps->viewAngles);
}
void GScr_SetVelocity(ScrEntRef self, uint32_t) {
  if (PlayerState* ps = psSelf(self)) Scr_GetVector(0, ps->velocity);
}
void GScr_GetPlayerStateVelocity(ScrEntRef self, uint32_t) {
  GameEntity* p = GetPlayerEntity(self);
  if (!p) return;
  static constexpr float ZERO[3] = {0.0f, 0.0f, 0.0f};
  // A player with health below 1 reads as standing still, whatever velocity his state still holds.
  Scr_AddVector(p->health < 1 ? ZERO : p->client->ps.velocity);
}
void GScr_GetViewHeight(ScrEntRef self, uint32_t) {
  if (PlayerState* ps = psSelf(self)) Scr_AddFloat(ps->viewHeightCurrent);
}
void GScr_GetSpread(ScrEntRef self, uint32_t) {
  if (PlayerState* ps = psSelf(self)) Scr_AddFloat(ps->aimSpreadScale);
}

// The trace is not run: the result is 0 and the origin and angles are zero.
void GScr_GetViewTraceInfoStub(ScrEntRef self, uint32_t) {
  if (!psSelf(self) || !gscr::countIs(6, "USAGE: <player> GetViewTraceInfoStub( <6 arguments> )")) return;
  static constexpr float ZERO[3] = {0.0f, 0.0f, 0.0f};
  // The keys result, origin and angles are the ones GetViewTraceInfo uses, so a script can read
  // either array the same way.
  Scr_MakeArray();
  Scr_AddInt(0);
  Scr_AddArrayStringIndexed(scr_const.result);
  pushStructVector(scr_const.origin, ZERO);
  pushStructVector(scr_const.angles, ZERO);
}
void GScr_GetZeroVector(ScrEntRef self, uint32_t) {
  if (!psSelf(self)) return;
  static constexpr float ZERO[3] = {0.0f, 0.0f, 0.0f};
  Scr_AddVector(ZERO);
}

void GScr_SetOverrideValue(ScrEntRef self, uint32_t) {
  PlayerState* ps = psSelf(self);
  if (!ps) return;
  scr(ps)->overrideFlag[0] = 1;
  scr(ps)->overrideFlag[1] = 0;
  // The value is narrowed to 16 bits, so -32768 to 32767 pass unchanged. ClearOverrideValue drops
  // the two flags but not the number, which GetOverrideValue therefore still returns afterwards.
  scr(ps)->overrideValue = static_cast<int16_t>(Scr_GetInt(0));
}
void GScr_ClearOverrideValue(ScrEntRef self, uint32_t) {
  if (PlayerState* ps = psSelf(self)) scr(ps)->overrideFlag[0] = scr(ps)->overrideFlag[1] = 0;
}
void GScr_GetOverrideValue(ScrEntRef self, uint32_t) {
  if (PlayerState* ps = psSelf(self)) Scr_AddInt(scr(ps)->overrideValue);
}
void GScr_GetPlayerFloatA(ScrEntRef self, uint32_t) {
  if (PlayerState* ps = psSelf(self)) Scr_AddFloat(scr(ps)->playerFloatA);
}
void GScr_SetPlayerFloatA(ScrEntRef self, uint32_t) {
  if (PlayerState* ps = psSelf(self)) scr(ps)->playerFloatA = Scr_GetFloat(0);
}
void GScr_GetPlayerFloatB(ScrEntRef self, uint32_t) {
  if (PlayerState* ps = psSelf(self)) Scr_AddFloat(scr(ps)->playerFloatB);
}
void GScr_SetPlayerFloatB(ScrEntRef self, uint32_t) {
  PlayerState* ps = psSelf(self);
  if (!ps) return;
  const float v = Scr_GetFloat(0);
  // The negated test refuses NaN together with negative values. SetPlayerFloatA has no such limit.
  if (!(v >= 0.0f)) {
    fail("SetPlayerFloatB: the value must not be negative");
    return;
  }
  scr(ps)->playerFloatB = v;
}
void GScr_GetPlayerTimeValue(ScrEntRef self, uint32_t) {
  // The field holds milliseconds and the script gets seconds: 2500 reads as 2.5.
  if (PlayerState* ps = psSelf(self)) Scr_AddFloat(float(scr(ps)->scriptTimeValue) / 1000.0f);
}

// Looks the overlay up by name, turns the range into a fraction and packs both with the flag into
// a single word. That word is written last, so a refused call leaves the previous overlay in
// place.
void GScr_SetMapOverlay(ScrEntRef self, uint32_t) {
  PlayerState* ps = psSelf(self);
  if (!ps || !gscr::countAtLeast(2, "USAGE: <player> SetMapOverlay( <name>, <flag>, [range] )")) return;
  const char* name = Scr_GetString(0);
  const int32_t overlay = G_FindConfigstringIndex(name, CS_MAP_OVERLAYS, G_ConfigstringEntries(MAX_MAP_OVERLAYS), false,
                                                  "map overlay");
  if (overlay == 0) {
    fail(va("SetMapOverlay: '%s' is no map overlay", name));
    return;
  }
  const int32_t flag = Scr_GetInt(1);
  float range = MAP_OVERLAY_DEFAULT_RANGE;
  if (Scr_GetNumParam() > 2) {
    const float given = Scr_GetFloat(2);
    if (!(given > 0.0f)) {
      fail("SetMapOverlay: the range must be above 0");
      return;
    }
    // The divisor is the mini map's height, or 1000 when that is not above 0. With a height of
    // 4000, a range of 1000 becomes 0.25; a range greater than the height is cut to 1.
    const float extent = GScr_GetMiniMap().height;
    range = given / (extent > 0.0f ? extent : MAP_OVERLAY_RANGE_UNIT);
    range = range < 0.0f ? 0.0f : (range > 1.0f ? 1.0f : range);
  }
  // The fraction is stored in five bits, as the nearest of 32 steps: the default 0.15 * 31 = 4.65
  // becomes 5, and 1.0 becomes 31.
  const uint32_t packed = static_cast<uint32_t>(std::floor(range * 31.0f + 0.5f)) & 31u;
  // Bits 0 and 1 hold the overlay, bits 2 to 6 the range step and bit 7 the flag. Overlay 1 with
  // step 5 and flag 1 makes 1 + 20 + 128 = 149.
  scr(ps)->mapOverlay = (uint32_t(overlay) & 3u) | (packed << 2) | ((uint32_t(flag) & 1u) << 7);
}
void GScr_ClearMapOverlay(ScrEntRef self, uint32_t) {
  if (PlayerState* ps = psSelf(self)) scr(ps)->mapOverlay = 0;
}

// ======== input and identity ========

void GScr_GetMoveCommandAxes(ScrEntRef self, uint32_t) {
  GameEntity* p = GetPlayerEntity(self);
  if (!p) return;
  const UserCmd& c = p->client->lastCmd;
  // Scales the last command's moves so that 127 reads as 1.0 and -127 as -1.0. The third component
  // is unused and stays 0.
  const float v[3] = {c.forwardMove / 127.0f, c.rightMove / 127.0f, 0.0f};
  Scr_AddVector(v);
}
void GScr_GetLookCommandAxes(ScrEntRef self, uint32_t) {
  GameEntity* p = GetPlayerEntity(self);
  if (!p) return;
  const UserCmd& c = p->client->lastCmd;
  // Dividing by -127 also flips the sign: a pitchMove of 127 reads as -1.0.
  const float v[3] = {c.pitchMove / -127.0f, c.yawMove / -127.0f, 0.0f};
  Scr_AddVector(v);
}
namespace {
void controllerAxes(ScrEntRef self, int32_t pair) {
  GameEntity* p = GetPlayerEntity(self);
  if (!p) return;
  float v[3] = {0.0f, 0.0f, 0.0f};
  // Without the hook the zeros from above are pushed. The third component is reset after the call,
  // so whatever the hook leaves there does not reach the script.
  if (g_shell.controllerAxes) g_shell.controllerAxes(p->client->ps.clientNum, pair, v);
  v[2] = 0.0f;
  Scr_AddVector(v);
}
}  // namespace
void GScr_GetControllerAxesA(ScrEntRef self, uint32_t) { controllerAxes(self, 0); }
void GScr_GetControllerAxesB(ScrEntRef self, uint32_t) { controllerAxes(self, 1); }

void GScr_GetPlayerXuidHex(ScrEntRef self, uint32_t) {
  if (Scr_GetNumParam() != 0) {
    fail("USAGE: <player> GetPlayerXuid()");
    return;
  }
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  // self may be any entity here, and one without a client is answered with an empty string.
  if (!ent->client) {
    Scr_AddString("");
    return;
  }
  // A 64-bit number takes at most 16 hexadecimal digits, so 24 bytes hold it with its terminator.
  // It is printed in lower case, without a prefix or leading zeros.
  char text[24];
  std::snprintf(text, sizeof(text), "%" PRIx64, Live_GetXuid(0));
  Scr_AddString(text);
}

void GScr_IsKeyDown(ScrEntRef self, uint32_t) {
  GameEntity* p = GetPlayerEntity(self);
  if (!p) return;
  const char* name = Scr_GetString(0);
  if (!*name) {
    fail("IsKeyDown: no key name");
    return;
  }
  // Asked before the key itself, so a co-op game gives a script error and not an answer of 0.
  if (g_shell.isCoop && g_shell.isCoop()) {
    fail("IsKeyDown: not in a co-op game");
    return;
  }
  Scr_AddInt(g_shell.isKeyDown && g_shell.isKeyDown(p->client->ps.clientNum, name));
}

void GScr_IsClientLinkedEntity(ScrEntRef self, uint32_t) {
  GameEntity* p = GetPlayerEntity(self);
  if (!p) return;
  GameEntity* other = Scr_GetEntity(0);
  if (!other) return;
  // linkedEntity holds the entity's number plus one, so a stored 0 matches no entity: entity 5 is
  // linked when the field is 6.
  Scr_AddInt(cli(p)->linkedEntity == other->number + 1u);
}

// ======== perks ========

void GScr_SetPerk(ScrEntRef self, uint32_t) {
  PlayerState* ps = psSelf(self);
  if (!ps || !gscr::countAtLeast(3, "USAGE: <player> SetPerk( <name>, <set bit>, <set slot>, [slot] )")) return;
  const char* name = Scr_GetString(0);
  const bool setBitFlag = Scr_GetInt(1) != 0;
  const bool setSlot = Scr_GetInt(2) != 0;
  const int32_t given = Scr_GetNumParam() > 3 ? Scr_GetInt(3) : -1;
  int32_t number = 0, ownSlot = PERK_SLOT_NONE;
  if (!tablePerk(name, &number, &ownSlot)) return;
  // A slot of 0 or more from the script replaces the perk's own slot, and it causes the slot write
  // even when the set-slot flag is 0. A negative one counts as not given.
  const int32_t slot = given >= 0 ? given : ownSlot;
  // Every slot write stays within the slot bytes, whether the slot came
  // with the set-slot flag or as an explicit argument.
  if ((setSlot || given >= 0) && slot >= PERK_SLOT_COUNT) {
    fail(va("SetPerk: slot %d is outside the %d perk slots", slot, PERK_SLOT_COUNT));
    return;
  }
  const int32_t index = BG_GetPerkIndexForName(name);
  // The missing bit matters when the script asked for it; a perk without one can still be put into
  // a slot.
  if (setBitFlag && index == PERK_NONE) {
    fail(va("SetPerk: '%s' has no perk bit", name));
    return;
  }
  if (setSlot || given >= 0) ps->perkSlots[slot] = static_cast<uint8_t>(number);
  if (setBitFlag) BG_SetPerk(ps, index);
}

void GScr_HasPerk(ScrEntRef self, uint32_t) {
  PlayerState* ps = psSelf(self);
  if (!ps || !gscr::countAtLeast(2, "USAGE: <player> HasPerk( <name>, <by bit>, [slot] )")) return;
  const char* name = Scr_GetString(0);
  // The two ways of asking look in different places. By bit, the perk bits decide and a slot
  // argument is ignored; otherwise the perk's table number must sit in the chosen slot.
  if (Scr_GetInt(1) != 0) {
    const int32_t index = BG_GetPerkIndexForName(name);
    if (index == PERK_NONE) {
      fail(va("HasPerk: '%s' has no perk bit", name));
      return;
    }
    Scr_AddInt(BG_HasPerk(ps, index));
    return;
  }
  const int32_t given = Scr_GetNumParam() > 2 ? Scr_GetInt(2) : -1;
  int32_t number = 0, ownSlot = PERK_SLOT_NONE;
  if (!tablePerk(name, &number, &ownSlot)) return;
  const int32_t slot = given >= 0 ? given : ownSlot;
  // The range test stands first and guards the array read, so a slot past the end answers 0 and
  // raises no error.
  Scr_AddInt(slot < PERK_SLOT_COUNT && ps->perkSlots[slot] == number);
}

void GScr_UnsetPerk(ScrEntRef self, uint32_t) {
  PlayerState* ps = psSelf(self);
  if (!ps || !gscr::countIs(2, "USAGE: <player> UnsetPerk( <name>, <clear bit> )")) return;
  const char* name = Scr_GetString(0);
  int32_t number = 0;
  // A name that is not in the perk table is no error here: the slot part is skipped and the bit
  // part below still runs.
  if (BG_GetPerkNumber(name, &number)) {
    const int32_t slot = BG_GetPerkSlotIndex(BG_GetPerkSlotName(name));
    // The slot is emptied if it still holds this very perk. A different perk put there in the
    // meantime is left alone.
    if (slot < PERK_SLOT_COUNT && ps->perkSlots[slot] == number) ps->perkSlots[slot] = 0;
  }
  if (Scr_GetInt(1) != 0) BG_UnsetPerk(ps, BG_GetPerkIndexForName(name));
}

void GScr_ClearPerks(ScrEntRef self, uint32_t) {
  PlayerState* ps = psSelf(self);
  if (!ps) return;
  // Slots and bits have to be cleared together, since HasPerk can be asked about either. Zero is
  // the same empty value UnsetPerk writes into a slot.
  std::memset(ps->perkSlots, 0, sizeof(ps->perkSlots));
  std::memset(ps->perkBits, 0, sizeof(ps->perkBits));
}

// ======== omnvars and commands ========

// The game's omnvar row serves the player too in this single-player game.
void GScr_SetOmnvarForPlayer(ScrEntRef self, uint32_t index) {
  // The player lookup serves as a check of self; the work and the reading of the arguments are
  // left to the method for the game's own omnvars.
  if (GetPlayerEntity(self)) GScr_SetOmnvar(self, index);
}
void GScr_GetOmnvarForPlayer(ScrEntRef self, uint32_t index) {
  if (GetPlayerEntity(self)) GScr_GetOmnvar(self, index);
}

void GScr_NotifyOnPlayerCommand(ScrEntRef self, uint32_t) {
  GameEntity* p = GetPlayerEntity(self);
  if (!p || !gscr::countIs(2, "USAGE: <player> NotifyOnPlayerCommand( <notify>, <command> )")) return;
  const char* notify = Scr_GetString(0);
  const char* command = Scr_GetString(1);
  // The script passes the notify first and the command second, while Cmd_AddButtonNotify takes
  // them the other way round. The removal below swaps them in the same way.
  Cmd_AddButtonNotify(p->number, command, notify);
}
void GScr_NotifyOnPlayerCommandRemove(ScrEntRef self, uint32_t) {
  // Adding needs a player, but removing accepts any entity and goes by its number.
  GameEntity* ent = GetEntity(self);
  if (!ent || !gscr::countIs(2, "USAGE: <player> NotifyOnPlayerCommandRemove( <notify>, <command> )")) return;
  const char* notify = Scr_GetString(0);
  const char* command = Scr_GetString(1);
  Cmd_RemoveButtonNotify(ent->number, command, notify);
}
void GScr_ReturnEmptyString(ScrEntRef, uint32_t) { Scr_AddString(""); }

// ======== stance, view kick, depth of field, shell shock ========

void GScr_GetStance(ScrEntRef self, uint32_t) {
  PlayerState* ps = psSelf(self);
  if (!ps) return;
  // Prone is tested first, so a state with both bits would read as prone. Standing has no bit of
  // its own: it is the absence of the other two.
  Scr_AddConstString((ps->pmFlags & PMF_PRONE)    ? scr_const.prone
                     : (ps->pmFlags & PMF_DUCKED) ? scr_const.crouch
                                                  : scr_const.stand);
}

void GScr_SetStance(ScrEntRef self, uint32_t) {
  GameEntity* p = GetPlayerEntity(self);
  if (!p) return;
  ScrString target = Scr_GetConstString(0);
  PlayerState* ps = &p->client->ps;
  const bool prone = (ps->pmFlags & PMF_PRONE) != 0;
  const bool crouched = (ps->pmFlags & PMF_DUCKED) != 0;
  // Rising from prone needs at least the room to crouch. Without it nothing changes and no event
  // is sent, whether the script asked for crouch or stand.
  if (prone && (target == scr_const.crouch || target == scr_const.stand) && !stanceRoom(p, CROUCH_ROOM_HEIGHT))
    return;
  if ((prone || crouched) && target == scr_const.stand && !stanceRoom(p, STAND_ROOM_HEIGHT)) {
    // A crouched player without room to stand stays as he is. A prone one goes to a crouch
    // instead, for which the test above has already found the room.
    if (crouched) return;
    target = scr_const.crouch;
  }
  // Each branch changes the stance bits, the target view height and the event together, and leaves
  // at most one of the two bits set. A name that is none of the three matches no branch and
  // changes nothing.
  if (target == scr_const.stand) {
    ps->pmFlags &= ~(PMF_PRONE | PMF_DUCKED);
    ps->viewHeightTarget = PM_MechStandViewHeight(ps);
    G_AddEvent(p, EV_STANCE_FORCE_STAND, 0);
  } else if (target == scr_const.crouch) {
    ps->pmFlags = (ps->pmFlags & ~PMF_PRONE) | PMF_DUCKED;
    ps->viewHeightTarget = PM_CROUCH_VIEW_HEIGHT;
    G_AddEvent(p, EV_STANCE_FORCE_CROUCH, 0);
  } else if (target == scr_const.prone) {
    // The reference yaw is taken on going prone. Asking for prone again keeps the old one, so the
    // range SetPlayerAngles allows does not shift.
    if (!prone) ps->proneDirection = ps->viewAngles[1];
    ps->pmFlags = (ps->pmFlags & ~PMF_DUCKED) | PMF_PRONE;
    ps->viewHeightTarget = PM_MechProneViewHeight(ps);
    G_AddEvent(p, EV_STANCE_FORCE_PRONE, 0);
  }
}

void GScr_ViewKick(ScrEntRef self, uint32_t) {
  GameEntity* p = GetPlayerEntity(self);
  if (!p || !gscr::countIs(2, "USAGE: <player> ViewKick( <amount>, <source> )")) return;
  // The amount is a percentage of the player's maximum health, rounded to the nearest: 25 with a
  // maximum of 150 gives (3750 + 50) / 100 = 38. The product is taken in 64 bits, because two
  // large ints could overflow 32.
  const int32_t amount = Scr_GetInt(0);
  float source[3];
  Scr_GetVector(1, source);
  // A small negative amount would round to a kick of 0: the amount itself
  // is refused.
  const int64_t kick = (int64_t{amount} * p->maxhealth + 50) / 100;
  if (amount < 0 || kick < 0) {
    fail("ViewKick: the kick must not be negative");
    return;
  }
  PlayerScriptState& s = *scr(&p->client->ps);
  // With a maximum health above 100 a large amount can still exceed 32 bits after the division, so
  // it is capped before it is narrowed.
  s.viewKickAmount = kick > INT32_MAX ? INT32_MAX : static_cast<int32_t>(kick);
  // Points from the source to the player's origin. It is not normalised, so its length is the
  // distance between the two.
  for (int i = 0; i < 3; ++i) s.viewKickDir[i] = p->client->ps.origin[i] - source[i];
}

void GScr_IsMovementFlag8Set(ScrEntRef self, uint32_t) { pushBit(self, &PlayerState::pmFlags, PMF_LADDER); }

void GScr_SetDepthOfField(ScrEntRef self, uint32_t) {
  PlayerState* ps = psSelf(self);
  if (!ps || !gscr::countIs(6, "USAGE: <player> SetDepthOfField( <near start>, <near end>, <far start>, <far end>, "
                               "<near blur>, <far blur> )"))
    return;
  // The six values are checked and adjusted in locals and stored at the end, so a refused call
  // leaves the earlier settings whole.
  bool ok = true;
  float v[6];
  for (uint32_t i = 0; i < 6; ++i) v[i] = nonNegative(i, &ok);
  if (!ok) return;
  float nearStart = v[0], nearEnd = v[1], farStart = v[2], farEnd = v[3];
  const float nearBlur = v[4], farBlur = v[5];
  if (nearBlur < 4.0f || nearBlur > 10.0f) {
    fail("SetDepthOfField: the near blur must be 4 to 10");
    return;
  }
  if (farBlur > nearBlur) {
    fail("SetDepthOfField: the far blur must not pass the near blur");
    return;
  }
  // An empty near range is switched off, not refused: a start of 50 with an end of 20 becomes 0
  // and 0. This has to come before the overlap test, which would otherwise compare an end that is
  // no longer in use.
  if (nearStart >= nearEnd) nearStart = nearEnd = 0.0f;
  // Overlap counts while the far range is in effect. With a far blur of 0, or a far start at or
  // past its end, the far pair is zeroed below and the near range may reach any distance.
  if (farStart < farEnd && farBlur != 0.0f && nearEnd > farStart) {
    fail("SetDepthOfField: the near range ends past the far start");
    return;
  }
  if (farStart >= farEnd || farBlur == 0.0f) farStart = farEnd = 0.0f;
  PlayerScriptState& s = *scr(ps);
  s.dofNearStart = nearStart;
  s.dofNearEnd = nearEnd;
  s.dofFarStart = farStart;
  s.dofFarEnd = farEnd;
  s.dofNearBlur = nearBlur;
  s.dofFarBlur = farBlur;
}

void GScr_SetViewModelDepthOfField(ScrEntRef self, uint32_t) {
  PlayerState* ps = psSelf(self);
  if (!ps || !gscr::countIs(2, "USAGE: <player> SetViewModelDepthOfField( <start>, <end> )")) return;
  bool ok = true;
  float start = nonNegative(0, &ok), end = nonNegative(1, &ok);
  if (!ok) return;
  // The same rule as for the near range in SetDepthOfField: a start at or past the end switches
  // the effect off by zeroing both.
  if (start >= end) start = end = 0.0f;
  ps->scriptLens.viewModelDofStart = start;
  ps->scriptLens.viewModelDofEnd = end;
}

void GScr_EnablePhysicalDepthOfField(ScrEntRef self, uint32_t) {
  PlayerState* ps = psSelf(self);
  if (!ps) return;
  if (Scr_GetNumParam() > 1) {
    fail("USAGE: <player> EnablePhysicalDepthOfField( [mode] )");
    return;
  }
  // No argument means mode 1. A mode of 0 has the same effect as DisablePhysicalDepthOfField.
  ps->scriptLens.physicalMode = Scr_GetNumParam() ? Scr_GetInt(0) : 1;
}
void GScr_DisablePhysicalDepthOfField(ScrEntRef self, uint32_t) {
  PlayerState* ps = psSelf(self);
  if (ps && gscr::countIs(0, "USAGE: <player> DisablePhysicalDepthOfField()")) ps->scriptLens.physicalMode = 0;
}

namespace {
bool fStopArg(uint32_t arg, float* out) {
  *out = Scr_GetFloat(arg);
  // Both ends of the range are allowed, and NaN fails the first comparison and is refused. The
  // caller's variable is written even when the answer is false.
  return (*out >= 0.125f && *out <= 512.0f) || fail("the f-stop must be 0.125 to 512");
}
}  // namespace

void GScr_SetPhysicalDepthOfField(ScrEntRef self, uint32_t) {
  PlayerState* ps = psSelf(self);
  if (!ps || !gscr::countAtLeast(2, "USAGE: <player> SetPhysicalDepthOfField( <f-stop>, <focus distance>, "
                                    "[focus speed], [aperture speed] )"))
    return;
  float fStop;
  if (!fStopArg(0, &fStop)) return;
  bool ok = true;
  const float focus = nonNegative(1, &ok);
  // A speed that is left out gets its default, 1.0 for the focus and 2.0 for the aperture, so a
  // call with two arguments also resets speeds set by an earlier one.
  const float focusSpeed = Scr_GetNumParam() > 2 ? nonNegative(2, &ok) : 1.0f;
  const float apertureSpeed = Scr_GetNumParam() > 3 ? nonNegative(3, &ok) : 2.0f;
  if (!ok) return;
  ps->scriptLens.fStop = fStop;
  ps->scriptLens.focusDistance = focus;
  ps->scriptLens.focusSpeed = focusSpeed;
  ps->scriptLens.apertureSpeed = apertureSpeed;
}

void GScr_SetPhysicalViewModelDepthOfField(ScrEntRef self, uint32_t) {
  PlayerState* ps = psSelf(self);
  if (!ps || !gscr::countIs(2, "USAGE: <player> SetPhysicalViewModelDepthOfField( <f-stop>, <focus distance> )"))
    return;
  float fStop;
  if (!fStopArg(0, &fStop)) return;
  bool ok = true;
  const float focus = nonNegative(1, &ok);
  if (!ok) return;
  ps->scriptLens.viewModelFStop = fStop;
  ps->scriptLens.viewModelFocusDistance = focus;
}

void GScr_SetDepthOfFieldPair(ScrEntRef self, uint32_t) {
  PlayerState* ps = psSelf(self);
  if (!ps || !gscr::countIs(2, "USAGE: <player> SetDepthOfFieldPair( <a>, <b> )")) return;
  scr(ps)->dofPair[0] = Scr_GetFloat(0);
  scr(ps)->dofPair[1] = Scr_GetFloat(1);
}

void GScr_ShellShock(ScrEntRef self, uint32_t) {
  GameEntity* p = GetPlayerEntity(self);
  if (!p || !gscr::countAtLeast(2, "USAGE: <player> ShellShock( <name>, <duration>, [force], [-], [fade] )")) return;
  const uint32_t count = Scr_GetNumParam();
  // With this dvar on, the shock is dropped without an error, before its name is even read, unless
  // the third argument is non-zero.
  if (Dvar_GetBoolByName("morvaskCheat") && !(count > 2 && Scr_GetInt(2) != 0)) return;
  const char* name = Scr_GetString(0);
  const int32_t index =
      G_FindConfigstringIndex(name, CS_SHELLSHOCKS, G_ConfigstringEntries(MAX_SHELLSHOCKS), false, "shell shock");
  if (index == 0) {
    fail(va("ShellShock: shock '%s' was not precached", name));
    return;
  }
  int32_t first = 0, second = 0;
  if (!shockMs(1, &first)) return;
  // The fifth argument gives the second duration, and with fewer than five the second equals the
  // first. The fourth is not read, but it has to be passed to reach the fifth.
  if (count >= 5) {
    if (!shockMs(4, &second)) return;
  } else {
    second = first;
  }
  PlayerState* ps = &p->client->ps;
  if (BG_HasPerk(ps, BG_GetPerkIndexForName("specialty_resistshellshock")) &&
      perk_dvars.perk_resistShellShockMultiplier) {
    // Both durations are scaled and then cut to whole milliseconds: with a multiplier of 0.5, 2501
    // becomes 1250. If the dvar does not exist the perk changes nothing.
    const float scale = perk_dvars.perk_resistShellShockMultiplier->current.value;
    first = static_cast<int32_t>(float(first) * scale);
    second = static_cast<int32_t>(float(second) * scale);
  }
  // Index, durations, start time and movement bit are written together, so a new shock replaces a
  // running one whole. StopShellShock measures from this start time.
  ps->shockIndex = static_cast<uint8_t>(index);
  ps->shockDuration[0] = static_cast<uint16_t>(first);
  ps->shockDuration[1] = static_cast<uint16_t>(second);
  ps->shockStartTime = G_GetLevel()->time;
  ps->pmFlags |= PMF_SHELLSHOCK;
}

// A running shock enters its fade-out now: each duration that would still
// run past the fade's length from now is cut to end one fade-out from now,
// rounded down to 128 ms with the old low seven bits kept. A start later
// than one fade from now cuts to those bits alone: the cut never wraps
// round to a longer shock.
void GScr_StopShellShock(ScrEntRef self, uint32_t) {
  PlayerState* ps = psSelf(self);
  if (!ps || !gscr::countIs(0, "USAGE: <player> StopShellShock()")) return;
  // The times are widened to 64 bits so that their sums and differences cannot overflow on the
  // way.
  const int64_t fade = BG_GetShockParams(ps->shockIndex)->blurBlendFadeTime;
  const int64_t now = G_GetLevel()->time;
  const int64_t start = ps->shockStartTime;
  for (uint16_t& d : ps->shockDuration) {
    // With a fade of 500, a start of 1000, a duration of 5000 and the time now 2000, 5500 is past
    // 2000 and the cut is 1500. Rounded down that is 1408, and the low seven bits of 5000 add 8,
    // so the duration becomes 1416 and ends at 2416.
    if (d == 0 || !(start - fade + int64_t(d) > now)) continue;
    // Below d here, so within 16 bits.
    const int64_t cut = std::max<int64_t>(fade - start + now, 0);
    // As the cut is below the old duration, rounding it down and adding the old low bits gives at
    // most the old duration, so a second call cannot lengthen the shock.
    d = static_cast<uint16_t>((static_cast<uint32_t>(cut) & ~0x7Fu) + (d & 0x7Fu));
  }
}

// ======== mantle probe ========

namespace {

// The probe with the arguments' origin, angles and rules written into the
// player state for its duration: the test's answer (0 none, 1 a mantle, 2
// one a jump reaches) and its record; false after a script error.
bool mantleProbe(ScrEntRef self, MantleCheck* check, int32_t* result) {
  GameEntity* p = GetPlayerEntity(self);
  if (!p) return false;
  const uint32_t n = Scr_GetNumParam();
  if (n > 5) return fail("USAGE: <player> CanMantle( [start], [angles], [full], [jump height], [simulate] )");
  PlayerState* ps = &p->client->ps;
  float origin[3], angles[3];
  // The player's own origin and angles are the defaults, and an undefined argument keeps them. A
  // script can therefore give angles without a start.
  std::memcpy(origin, ps->origin, sizeof(origin));
  std::memcpy(angles, ps->viewAngles, sizeof(angles));
  if (n > 0 && Scr_GetType(0) != VAR_UNDEFINED) Scr_GetVector(0, origin);
  if (n > 1 && Scr_GetType(1) != VAR_UNDEFINED) Scr_GetVector(1, angles);
  // The full rules apply unless the third argument is given and is 0.
  const bool full = n <= 2 || Scr_GetInt(2) != 0;
  const float jumpHeight = n > 3 ? Scr_GetFloat(3) : 0.0f;
  // The copy is made after the last script argument has been read, so no argument error can fall
  // between changing the state and putting it back. An early return added below this line would
  // leave the probe's values in the player.
  const PlayerState saved = *ps;
  std::memcpy(ps->origin, origin, sizeof(origin));
  std::memcpy(ps->viewAngles, angles, sizeof(angles));
  if (!full) ps->pmFlags &= ~MANTLE_PROBE_SKIPPED_FLAGS;
  // The ledge ahead first, then the mantle rules on it.
  *check = MantleCheck{};
  Pmove pm;
  // Fields that are not filled in below are read as 0 by the ledge search.
  std::memset(&pm, 0, sizeof(pm));
  pm.ps = ps;
  pm.tracemask = p->clipmask;
  pm.handler = PMOVE_HANDLER_SERVER;
  BG_GetPlayerBounds(ps, &pm.bounds);
  *result = Mantle_FindLedge(&pm, check)
                ? Mantle_CanMantle(ps, PMOVE_HANDLER_SERVER, p->clipmask, full, jumpHeight, check)
                : 0;
  // Only the probe's answer leaves it: the state is the caller's again.
  *ps = saved;
  return true;
}

}  // namespace

void GScr_CanMantle(ScrEntRef self, uint32_t) {
  MantleCheck check;
  int32_t result = 0;
  // Both kinds of mantle count as yes here, so a ledge that needs a jump gives 1 as well. After a
  // script error nothing is pushed.
  if (mantleProbe(self, &check, &result)) Scr_AddInt(result != 0);
}

void GScr_GetMantleInfo(ScrEntRef self, uint32_t) {
  MantleCheck check;
  int32_t result = 0;
  if (!mantleProbe(self, &check, &result)) return;
  Scr_MakeArray();
  // ledge and position are filled in whatever the result, so a script has to look at valid before
  // it relies on them.
  pushStructVector(scr_const.ledge, check.ledge);
  pushStructVector(scr_const.position, check.over);
  // The number is checked against ENTITYNUM_WORLD before the entity is looked up. Either way one
  // value is pushed, because the key that follows is applied to it; without an entity the script
  // finds undefined there.
  if (result != 0 && check.hitEntity < ENTITYNUM_WORLD && G_GetEntity(check.hitEntity)->inUse)
    Scr_AddEntity(G_GetEntity(check.hitEntity));
  else
    Scr_AddUndefined();
  Scr_AddArrayStringIndexed(scr_const.entity);
  Scr_AddInt(result != 0);
  Scr_AddArrayStringIndexed(scr_const.valid);
  Scr_AddInt((check.flags & MANTLE_RESULT_OVER) != 0);
  Scr_AddArrayStringIndexed(scr_const.over);
}

// ======== player flags, values, links ========

void GScr_SetPlayerFlagBit15(ScrEntRef self, uint32_t) { otherFlagsSet(self, 0x8000, true); }
void GScr_ClearPlayerFlagBit15(ScrEntRef self, uint32_t) { otherFlagsSet(self, 0x8000, false); }
void GScr_SetPlayerFlagBit14(ScrEntRef self, uint32_t) { otherFlagsSet(self, 0x4000, true); }
void GScr_ClearPlayerFlagBit14(ScrEntRef self, uint32_t) { otherFlagsSet(self, 0x4000, false); }
void GScr_ClearPlayerFlagBit4(ScrEntRef self, uint32_t) { otherFlagsSet(self, 0x10, false); }
void GScr_SetClientFlagBit22(ScrEntRef self, uint32_t) {
  // Inverted, like SetClientFlagBit30 below: an argument of 0 sets the bit and any other int
  // clears it.
  if (GameEntity* p = GetPlayerEntity(self)) setBit(&cli(p)->clientFlags, 0x400000, Scr_GetInt(0) == 0);
}
void GScr_SetClientFlagBit30(ScrEntRef self, uint32_t) {
  if (GameEntity* p = GetPlayerEntity(self)) setBit(&cli(p)->clientFlags, 0x40000000, Scr_GetInt(0) == 0);
}
void GScr_SetPlayerFloatField(ScrEntRef self, uint32_t) {
  if (PlayerState* ps = psSelf(self)) scr(ps)->playerFloatField = Scr_GetFloat(0);
}
void GScr_SetPlayerTimer(ScrEntRef self, uint32_t) {
  PlayerState* ps = psSelf(self);
  if (!ps) return;
  const float ms = std::floor(Scr_GetFloat(0) * 1000.0f + 0.5f);
  // NaN and negative times fail the first half. The second half leaves room for the level time,
  // which is added below into a signed 32-bit value.
  if (!(ms >= 0.0f && ms < 2147483648.0f - float(G_GetLevel()->time))) {
    fail("SetPlayerTimer: the time must not be negative");
    return;
  }
  // Stored as a point in level time, not as a length: 2.5 seconds asked for at time 12000 gives
  // 14500.
  scr(ps)->playerTimer = G_GetLevel()->time + static_cast<int32_t>(ms);
}

void GScr_GetLocalPlayerProfileData(ScrEntRef self, uint32_t) {
  if (!psSelf(self) || !gscr::countAtLeast(1, "USAGE: <player> GetLocalPlayerProfileData( <name> )")) return;
  const char* name = Scr_GetString(0);
  // Just the first nine letters are compared, without regard to case, so a longer name that begins
  // this way is answered here too. The skill comes from the dvar and is handed back as text, like
  // the other settings.
  if (strncasecmp(name, "gameskill", 9) == 0) {
    char text[16];
    std::snprintf(text, sizeof(text), "%i", Dvar_GetIntByName("g_gameskill"));
    Scr_AddString(text);
    return;
  }
  char value[256];
  // A missing hook and an unknown name are treated alike. The buffer's size goes along with it, so
  // the hook must keep its text and terminator within 256 bytes.
  if (!g_shell.profileSetting || !g_shell.profileSetting(name, value, sizeof(value))) {
    fail(va("GetLocalPlayerProfileData: no profile setting '%s'", name));
    Scr_AddUndefined();
    return;
  }
  Scr_AddString(value);
}

void GScr_LinkToControlledEntity(ScrEntRef self, uint32_t) {
  GameEntity* p = GetPlayerEntity(self);
  if (!p) return;
  GameEntity* target = Scr_GetEntity(0);
  if (!target) return;
  PlayerState* ps = &p->client->ps;
  // The movement bit doubles as the sign that a link exists, which holds a player to one
  // controlled entity at a time. It, controlledEntityNum and the target's controller change
  // together, here and in UnlinkFromControlledEntity.
  if (ps->pmFlags & PMF_CONTROLS_LOCKED) {
    fail("LinkToControlledEntity: the player already controls an entity");
    return;
  }
  ps->pmFlags |= PMF_CONTROLS_LOCKED;
  scr(ps)->controlledEntityNum = target->number;
  // The entity learns who controls it. CONTROLLER_MISSILE is noted for a missile, and other entity
  // types get 0.
  setController(target, p, target->eType == ET_MISSILE ? CONTROLLER_MISSILE : 0);
}

void GScr_UnlinkFromControlledEntity(ScrEntRef self, uint32_t) {
  GameEntity* p = GetPlayerEntity(self);
  if (!p) return;
  PlayerState* ps = &p->client->ps;
  // Without the bit there is no link to undo, so a repeated call does nothing and raises no error.
  if (!(ps->pmFlags & PMF_CONTROLS_LOCKED)) return;
  // The number is checked before it is used to find the entity. The player's own side is cleared
  // below even when this part is skipped, so he does not stay locked.
  if (scr(ps)->controlledEntityNum < ENTITYNUM_WORLD) {
    setController(G_GetEntity(scr(ps)->controlledEntityNum), nullptr, 0);
  }
  ps->pmFlags &= ~PMF_CONTROLS_LOCKED;
  scr(ps)->controlledEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
}

void GScr_UnlinkView(ScrEntRef self, uint32_t) { otherFlagsSet(self, POF_VIEW_LINKED_TO_TAG, false); }

// Leaves the slide: its movement bit off, only bit 0x40 of its flags kept
// and its time cleared.
void GScr_ClearPlayerLinkFlags(ScrEntRef self, uint32_t) {
  PlayerState* ps = psSelf(self);
  if (!ps || !gscr::countIs(0, "USAGE: <player> ClearPlayerLinkFlags()")) return;
  ps->pmFlags &= ~PMF_SLIDE;
  ps->slideFlags &= 0x40;
  ps->slideTime = 0;
}


// ======== placement tests, view trace ========

namespace {

// The view trace's reach when the script gives none (or a negative one).
constexpr float VIEW_TRACE_DEFAULT_RANGE = 8192.0f;
// Bullets' contents with the characters' hit volumes.
constexpr int32_t VIEW_TRACE_MASK = 0x280E831;

// Whether the player's stance box is free at the point.
bool playerPositionFree(GameEntity* player, const float* at) {
  const PlayerState& ps = player->client->ps;
  bounds shape{};
  PM_GetPlayerBounds(&ps, &shape);
  // Movement types from PM_DEAD upwards use the mask for dead players. The others use the player's
  // own clipmask, or MASK_PLAYER_MOVE when that is 0.
  const int32_t mask = ps.pmType >= PM_DEAD ? static_cast<int32_t>(MASK_DEAD_PLAYER_MOVE)
                                            : static_cast<int32_t>(player->clipmask ? player->clipmask : MASK_PLAYER_MOVE);
  TraceResult tr{};
  G_TraceCapsule(&tr, at, at, &shape, player->number, mask);
  return !tr.startSolid && !tr.allSolid;
}

}  // namespace

void GScr_TryNudgePlayer(ScrEntRef self, uint32_t) {
  GameEntity* p = GetPlayerEntity(self);
  if (!p) return;
  float offset[3] = {0.0f, 0.0f, 0.0f};
  if (Scr_GetNumParam() > 0) Scr_GetVector(0, offset);
  // The link is dropped before the place is tested, so a result of 0 still leaves the player
  // unlinked, at his old origin.
  if (p->tagInfo) G_EntUnlink(p);
  PlayerState& ps = p->client->ps;
  const float at[3] = {ps.origin[0] + offset[0], ps.origin[1] + offset[1], ps.origin[2] + offset[2]};
  const bool free = playerPositionFree(p, at);
  if (free) {
    // A nudge keeps the player's motion.
    float velocity[3];
    std::memcpy(velocity, ps.velocity, sizeof(velocity));
    G_SetPlayerOrigin(p, at, false);
    std::memcpy(ps.velocity, velocity, sizeof(velocity));
  }
  Scr_AddInt(free ? 1 : 0);
}

// Result 0: nothing within reach; 1: the world (or something that is no
// entity) stopped the trace; 2: an entity did. The origin is where the
// trace ended, the angles those of the surface's normal (zero when
// nothing was hit).
void GScr_GetViewTraceInfo(ScrEntRef self, uint32_t) {
  GameEntity* p = GetPlayerEntity(self);
  if (!p) return;
  const uint32_t n = Scr_GetNumParam();
  if (n > 2) {
    fail("USAGE: <player> GetViewTraceInfo( [with entity], [distance] )");
    return;
  }
  const bool withEntity = n > 0 && Scr_GetInt(0) != 0;
  float range = n > 1 ? Scr_GetFloat(1) : -1.0f;
  // The negated test sends 0 and NaN to the default as well as negative values.
  if (!(range > 0.0f)) range = VIEW_TRACE_DEFAULT_RANGE;
  const PlayerState& ps = p->client->ps;
  // The trace starts at eye level: the origin raised by the current view height.
  const float eye[3] = {ps.origin[0], ps.origin[1], ps.origin[2] + ps.viewHeightCurrent};
  float forward[3];
  AngleVectors(ps.viewAngles, forward, nullptr, nullptr);
  const float end[3] = {eye[0] + forward[0] * range, eye[1] + forward[1] * range, eye[2] + forward[2] * range};
  TraceResult tr{};
  tr.fraction = 1.0f;
  G_LocationalTrace(&tr, eye, end, p->number, VIEW_TRACE_MASK);
  float hit[3], angles[3] = {0.0f, 0.0f, 0.0f};
  // The fraction is the part of the way that was covered: with a range of 8192 and a fraction of
  // 0.25 the point lies 2048 units ahead. At 1 it is the far end itself.
  for (int32_t i = 0; i < 3; ++i) hit[i] = eye[i] + (end[i] - eye[i]) * tr.fraction;
  GameEntity* struck = nullptr;
  int32_t result = 0;
  if (tr.fraction < 1.0f) {
    VecToAngles(tr.normal, angles);
    result = 1;
    // The result rises from 1 to 2 when the number is below ENTITYNUM_WORLD and the entity is in
    // use. Otherwise the hit still counts, as one on the world.
    if (tr.hitType == TRACE_HITTYPE_ENTITY) {
      const uint16_t num = Trace_GetEntityHitId(&tr);
      if (num < ENTITYNUM_WORLD) {
        GameEntity* e = G_GetEntity(num);
        if (e && e->inUse) {
          struck = e;
          result = 2;
        }
      }
    }
  }
  Scr_MakeArray();
  Scr_AddInt(result);
  Scr_AddArrayStringIndexed(scr_const.result);
  pushStructVector(scr_const.origin, hit);
  pushStructVector(scr_const.angles, angles);
  // The entity key is left out altogether unless the script asked for it and an entity was struck,
  // so a result of 2 can come without it.
  if (withEntity && struck) {
    Scr_AddEntity(struck);
    Scr_AddArrayStringIndexed(scr_const.entity);
  }
}

// ======== sentient knowledge and nodes (any sentient's entity) ========

void GScr_UpdateSentientKnowledge(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  // The knowledge updated below belongs to an actor, so a sentient without one is refused with an
  // error. A target that has no sentient is passed over without one.
  if (!ent->sentient || !ent->sentient->actor) {
    fail(va("entity %d is no actor's sentient", ent->number));
    return;
  }
  GameEntity* other = Scr_GetEntity(0);
  if (!other || !other->sentient) return;
  // The notice reason scripts read back as "get_enemy_info".
  constexpr uint8_t NOTICE_GET_ENEMY_INFO = 20;
  Actor_UpdateKnownPos(ent->sentient->actor, other->sentient, NOTICE_GET_ENEMY_INFO);
}

void GScr_GetNearestNode(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  if (!ent->sentient) {
    fail(va("entity %d has no sentient", ent->number));
    return;
  }
  // When no node is found nothing is pushed and no error is raised.
  if (const PathNode* node = Sentient_GetNearestNode(ent->sentient)) Scr_AddPathnode(node);
}

// ======== vehicles through their use handler ========

namespace {

// The use slot of the vehicle entity's handler row: it seats a player who
// is out and takes out a player who rides.
void useVehicleEntity(GameEntity* vehicleEnt, GameEntity* player) {
  const EntityHandler* h = G_GetEntityHandler(vehicleEnt->handler);
  if (h && h->use) h->use(vehicleEnt, player, player);
}

}  // namespace

void GScr_EnterVehicle(ScrEntRef self, uint32_t) {
  GameEntity* p = GetPlayerEntity(self);
  if (!p) return;
  GameEntity* vehicleEnt = Scr_GetEntity(0);
  if (!vehicleEnt) return;
  // The use handler works both ways, so this test has to come first: for a player who already
  // rides, the same call would take him out.
  if (p->client->ps.eFlags & PF_IN_VEHICLE) {
    fail(va("EnterVehicle: player %d is already in a vehicle", p->number));
    return;
  }
  if (!vehicleEnt->vehicle) {
    fail(va("EnterVehicle: entity %d is not a vehicle", vehicleEnt->number));
    return;
  }
  useVehicleEntity(vehicleEnt, p);
}

void GScr_ExitVehicle(ScrEntRef self, uint32_t) {
  GameEntity* p = GetPlayerEntity(self);
  if (!p) return;
  // The reverse of the test in EnterVehicle: a player outside would be seated by the use handler.
  if (!(p->client->ps.eFlags & PF_IN_VEHICLE)) {
    fail(va("ExitVehicle: player %d is not in a vehicle", p->number));
    return;
  }
  const uint16_t num = p->client->vehicleEntNum;
  GameEntity* vehicleEnt = num < ENTITYNUM_WORLD ? G_GetEntity(num) : nullptr;
  // The bit alone does not prove that the entity is still there, so its number, its use and its
  // vehicle part are checked before the handler is called.
  if (!vehicleEnt || !vehicleEnt->inUse || !vehicleEnt->vehicle) {
    fail(va("ExitVehicle: player %d rides no vehicle entity", p->number));
    return;
  }
  useVehicleEntity(vehicleEnt, p);
}

// ======== the player's script fields ========

namespace {

// One script field of a player. A null getter or setter means the generic accessors work on the
// member at offset, read as the given type. A row's place in the table is its identity: it is
// registered as that index and looked up by it.
struct PlayerField {
  const char* name;
  uint32_t key;     // the field name's number in compiled scripts
  uint32_t offset;  // in GClientScriptState
  ScrFieldType type;
  void (*getter)(GameEntity* ent);
  bool (*setter)(GameEntity* ent);
};

bool readOnlyField(GameEntity*) {
  // The field was found, so the answer is true after the error; false is left to setPlayerField
  // for a row or an entity it does not know.
  Scr_Error("the field is read-only");
  return true;
}

// playername has accessors of its own, so its offset of 0 is not used. The other rows leave both
// null, and the type given must match the member at the offset, because the generic accessors go
// by it.
const PlayerField PLAYER_FIELDS[] = {
    {"playername", 806, 0, F_STRING, [](GameEntity* ent) { Scr_AddString(cli(ent)->name); }, readOnlyField},
    {"deathinvulnerabletime", 267, uint32_t(offsetof(GClientScriptState, deathInvulnerableTime)), F_INT, nullptr,
     nullptr},
    {"criticalbulletdamagedist", 223, uint32_t(offsetof(GClientScriptState, criticalBulletDamageDist)), F_FLOAT,
     nullptr, nullptr},
    {"attackercount", 87, uint32_t(offsetof(GClientScriptState, attackerCount)), F_BYTE, nullptr, nullptr},
    {"damagemultiplier", 256, uint32_t(offsetof(GClientScriptState, damageMultiplier)), F_FLOAT, nullptr, nullptr},
    {"laststand", 589, uint32_t(offsetof(GClientScriptState, lastStand)), F_INT, nullptr, nullptr},
    {"motiontrackerenabled", 675, uint32_t(offsetof(GClientScriptState, motionTrackerEnabled)), F_INT, nullptr,
     nullptr},
};
constexpr uint32_t PLAYER_FIELD_COUNT = sizeof(PLAYER_FIELDS) / sizeof(PLAYER_FIELDS[0]);

void getPlayerField(GameEntity* ent, uint32_t row) {
  // The client test has to come before cli, which would give an entity with a high number the
  // record of client 0. An entity that is no client reads the field as undefined.
  if (!ent->client || row >= PLAYER_FIELD_COUNT) {
    Scr_AddUndefined();
    return;
  }
  const PlayerField& f = PLAYER_FIELDS[row];
  if (f.getter) f.getter(ent);
  else Scr_GetGenericField(cli(ent), f.type, f.offset);
}

bool setPlayerField(GameEntity* ent, uint32_t row) {
  // The same guard as for reading, but here the refusal is told to the caller by false.
  if (!ent->client || row >= PLAYER_FIELD_COUNT) return false;
  const PlayerField& f = PLAYER_FIELDS[row];
  if (f.setter) return f.setter(ent);
  Scr_SetGenericField(cli(ent), f.type, f.offset);
  return true;
}

}  // namespace

void Player_AddScriptFields() {
  for (uint32_t i = 0; i < PLAYER_FIELD_COUNT; ++i) {
    const ScrString name = ScrString_Intern(PLAYER_FIELDS[i].name, 0);
    // The row index shares one number with the selector, so it has to stay clear of the selector's
    // bits as the table grows.
    Scr_AddClassField(SCR_CLASS_ENTITY, name, PLAYER_FIELDS[i].key, FIELD_SELECTOR_CLIENT | i);
    // Gives back the reference the intern call took, as the name is not used here after the
    // registration.
    ScrString_RemoveRefToString(name);
  }
}

void Player_InstallFieldTable() {
  // The table is static because its address is handed over and has to stay valid after this method
  // returns. The registrar below adds the field names when it is run, not now.
  static const EntityFieldTableHooks table{getPlayerField, setPlayerField};
  G_SetEntityFieldTable(FIELD_SELECTOR_CLIENT, &table);
  G_SetEntityFieldRegistrar(FIELD_SELECTOR_CLIENT, [] { Player_AddScriptFields(); });
}
