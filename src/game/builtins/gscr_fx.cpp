// The effect, rumble, shake, physics-impulse and magic-fire builtins. They
// own no state: each checks its arguments and then spawns an event entity
// or adds an event to an existing one, which the client turns into the
// effect, the rumble, the shake or the push when the snapshot arrives; the
// magic-fire pair fire weapons from nowhere through the weapon-fire calls.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_bones.h"
#include "anim/dobj_pool.h"
#include "bgame/bg_events.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_fields.h"
#include "bgame/bg_weapon_overrides.h"
#include "bgame/bg_weapon_queries.h"
#include "core/dvars/dvar.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"
#include "core/text/com_string.h"
#include "game/builtins/gscr_game.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_combat.h"
#include "game/g_configstrings.h"
#include "game/g_entity.h"
#include "game/g_events.h"
#include "game/g_public.h"
#include "game/g_vehicle_hooks.h"
#include "game/g_weapon.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"

namespace {

using gscr::fail;

// Effect ids run from 1 to this value, so an id fits the three digits that effectOnTag writes for
// it.
constexpr int32_t MAX_EFFECT_ID = 511;
// Cleared by MagicGrenade's keep flag.
constexpr uint32_t GRENADE_FLAG_KEPT = 0x4000000;
// Used when MagicGrenade gets no fuse argument; a given fuse is in seconds and is converted to the
// same unit.
constexpr int32_t MAGIC_GRENADE_FUSE_MS = 5000;

// ---- the per-event block the client reads --------------------------------

void putFloat(GameEntity* ent, int32_t word, float v) { std::memcpy(ent->s.typeData + 4 * word, &v, sizeof(v)); }
// The offset counts 4-byte words here and in putFloat, but bytes in putShort: word 5 is byte 20.
// memcpy stores the value's bits without needing typeData to be aligned or of that type.
void putInt(GameEntity* ent, int32_t word, int32_t v) { std::memcpy(ent->s.typeData + 4 * word, &v, sizeof(v)); }
void putShort(GameEntity* ent, int32_t byteOffset, int16_t v) {
  std::memcpy(ent->s.typeData + byteOffset, &v, sizeof(v));
}

// The shake record: radius (word 0), duration ms (word 1), the three first
// scales and the three second scales in hundredths (16-bit, bytes 8 to 19),
// fade-in and fade-out ms (words 5 and 6).
struct ShakeParams {
  // readShake accepts 0 to 100 for these and the second scales, so in hundredths the largest is
  // 10000, which fits the 16-bit fields of the record.
  float scales[3];
  int32_t durationMs;
  int32_t fadeInMs;   // 0: unset
  int32_t fadeOutMs;  // 0: unset
  // Zero when the script gives none; negative values and NaN are refused.
  float radius;
  float secondScales[3];
};

// Rounds to the nearest hundredth: 0.35 becomes floor(35.5) = 35. The narrowing to 16 bits holds
// only up to 327.67, so callers must limit the value first; those here allow at most 100.
int16_t hundredths(float v) { return static_cast<int16_t>(gscr::saturatedInt(std::floor(v * 100.0f + 0.5f))); }

// Settles the fades: an unset one takes what the other leaves, both unset
// split the duration; false (a script error) when both are set and together
// outlast the shake.
bool resolveFades(ShakeParams* p) {
  // Zero counts as unset, so a script cannot ask for a shake with no fade by passing 0. Giving the
  // fade-out the remainder keeps the sum exact for odd durations: 1001 ms splits into 500 and 501.
  if (!p->fadeInMs && !p->fadeOutMs) {
    p->fadeInMs = p->durationMs / 2;
    p->fadeOutMs = p->durationMs - p->fadeInMs;
  } else if (!p->fadeInMs) {
    // With a 1000 ms shake and a fade-out of 300, the fade-in becomes 700. A fade-out of 1500
    // would give -500, which the check after this chain turns into an error.
    p->fadeInMs = p->durationMs - p->fadeOutMs;
  } else if (!p->fadeOutMs) {
    p->fadeOutMs = p->durationMs - p->fadeInMs;
  } else if (int64_t(p->fadeInMs) + p->fadeOutMs > p->durationMs) {
    // The sum is taken in 64 bits because both fades come from a saturating conversion, and two
    // very large ones would overflow 32 bits and slip past the comparison.
    return fail(va("fade in time (%d ms) plus fade out time (%d ms) is longer than the duration (%d ms)",
                   p->fadeInMs, p->fadeOutMs, p->durationMs));
  }
  // One fade alone longer than the shake leaves the other negative.
  if (p->fadeInMs < 0 || p->fadeOutMs < 0) return fail("a fade time is longer than the duration");
  return true;
}

// Both shake builtins use this one layout. Expects fades already settled by resolveFades and
// scales already checked by readShake.
void setShakeParams(GameEntity* ent, const ShakeParams& p) {
  putFloat(ent, 0, p.radius);
  putInt(ent, 1, p.durationMs);
  for (int32_t i = 0; i < 3; ++i) {
    // The first scales land at bytes 8, 10 and 12 and the second at 14, 16 and 18. Together they
    // fill words 2 to 4, so the fades can start at word 5.
    putShort(ent, 8 + 2 * i, hundredths(p.scales[i]));
    putShort(ent, 14 + 2 * i, hundredths(p.secondScales[i]));
  }
  putInt(ent, 5, p.fadeInMs);
  putInt(ent, 6, p.fadeOutMs);
}

// Rounds to the nearest millisecond, so 0.0004 s becomes 0 and fails the callers' minimum duration
// of 1 ms.
int32_t secondsToMs(float seconds) { return gscr::saturatedInt(std::floor(seconds * 1000.0f + 0.5f)); }

// Both ends are allowed. NaN fails both comparisons, so it is out of range.
bool inRange(float v, float lo, float hi) { return v >= lo && v <= hi; }

// A dvar that is not registered counts as enabled, matching the default in G_RegisterFxDvars.
// Callers ask only after checking their arguments, so a bad call is a script error even with
// shakes turned off.
bool earthquakeEnabled() {
  const dvar* d = Dvar_FindVar("g_earthquakeEnable");
  return !d || d->current.enabled;
}

// ---- effects ---------------------------------------------------------------

bool effectIdOk(int32_t id) {
  // Relies on fail returning false, so the expression is both the test and the error report. Id 0
  // is refused.
  return (id >= 1 && id <= MAX_EFFECT_ID) || fail(va("effect id %d is not a loaded effect (1 to %d)", id, MAX_EFFECT_ID));
}

// The angles an effect plays along: straight up with no direction, the
// forward's angles, or the frame of forward and up (up made perpendicular).
bool effectAngles(uint32_t first, float* angles) {
  // `first` is the index of the forward argument, with up right after it. PlayFX passes 2, so two
  // arguments mean no direction, three a forward and four a full frame.
  const uint32_t n = Scr_GetNumParam();
  if (n <= first) {
    angles[0] = 270.0f;
    angles[1] = angles[2] = 0.0f;
    return true;
  }
  float forward[3];
  Scr_GetVector(first, forward);
  // Normalizes in place and returns the old length, so zero means there was no direction to scale.
  if (Vec3Normalize(forward) == 0.0f) return fail("playFx called with (0 0 0) forward direction");
  if (n <= first + 1) {
    VecToAngles(forward, angles);
    return true;
  }
  float up[3];
  Scr_GetVector(first + 1, up);
  if (Vec3Normalize(up) == 0.0f) return fail("playFx called with (0 0 0) up direction");
  const float d = Vec3Dot(up, forward);
  // Takes away the part of up that lies along forward. With forward (1 0 0) and up (0.6 0 0.8), d
  // is 0.6 and up becomes (0 0 0.8), then (0 0 1) once normalized. Forward must already have unit
  // length for this to work.
  for (int32_t i = 0; i < 3; ++i) up[i] -= forward[i] * d;
  if (Vec3Normalize(up) == 0.0f) return fail("playFx called with an up direction 0 degrees from forward");
  Axis axis;
  for (int32_t i = 0; i < 3; ++i) {
    axis[0][i] = forward[i];
    axis[2][i] = up[i];
  }
  // Up cross forward gives the remaining axis of a right-handed frame: (0 0 1) cross (1 0 0) is (0
  // 1 0). Swapping the operands would mirror the frame and spoil the angles taken from it.
  Vec3Cross(up, forward, axis[1]);
  AxisToAngles(axis, angles);
  return true;
}

// The event entity (returned to the script too), or null after a script
// error.
GameEntity* playOrientedEffect(uint32_t event, int32_t effectId, uint32_t originArg) {
  float origin[3], angles[3];
  Scr_GetVector(originArg, origin);
  // Directions are checked before the event entity is spawned, so a script error leaves no
  // half-filled event behind.
  if (!effectAngles(originArg + 1, angles)) return nullptr;
  GameEntity* ent = G_TempEntity(origin, event);
  ent->s.eventParm = effectId;
  G_SetAngle(ent, angles);
  ent->s.apos = ent->apos;
  ent->cursorHint = 0xff;  // the hint word as -1
  Scr_AddEntity(ent);
  return ent;
}

// Selects the event, and also two special cases in effectOnTag: Play may substitute a bone, and
// PlayForClient reads a player and puts its number in the text.
enum class TagForm { Play, Stop, Kill, PlayForClient };

void effectOnTag(TagForm form) {
  const int32_t id = Scr_GetInt(0);
  GameEntity* ent = Scr_GetEntity(1);
  // Nothing is reported here; the callers have already checked the argument count.
  if (!ent) return;
  ScrString tag = Scr_GetConstLowercaseString(2);
  const DObj* obj = Com_GetServerDObj(ent->number);
  uint8_t bone = DOBJ_BONE_NONE;
  // Only playing substitutes: a model without "tag_origin" plays on its
  // first bone.
  if (form == TagForm::Play && obj && std::strcmp(ScrString_GetText(tag), "tag_origin") == 0 &&
      !DObjGetBoneIndex(obj, tag, &bone)) {
    // The substitute replaces the tag itself, so the lookup below and the configstring both use
    // the real bone name. Stop and Kill do not do this and need a tag that exists on the model.
    const ScrString first = DObjGetBoneNameIndex(obj, 0);
    if (first) tag = first;
  }
  if (!effectIdOk(id)) return;
  const char* tagText = ScrString_GetText(tag);
  if (std::strchr(tagText, '"')) return void(fail(va("tag name '%s' may not contain a '\"'", tagText)));
  // The lookup for the substitute may have written to bone, so the final lookup starts again from
  // the empty value.
  bone = DOBJ_BONE_NONE;
  if (!obj || !DObjGetBoneIndex(obj, tag, &bone))
    return void(fail(va("tag '%s' does not exist on entity %d's model", tagText, ent->number)));
  int32_t clientNum = 0;
  if (form == TagForm::PlayForClient) {
    // Tested before Scr_GetEntity so that an array gets a message naming the mistake.
    if (Scr_GetType(3) == VAR_POINTER && Scr_GetPointerType(3) == VAR_ARRAY)
      return void(fail("PlayFXOnTagForClients takes one player, not an array"));
    const GameEntity* player = Scr_GetEntity(3);
    if (!player) return;
    if (!player->client) return void(fail(va("entity %d is not a player", player->number)));
    clientNum = player->number;
  }
  char text[GSCR_FX_NAME_SIZE];
  // Fixed widths keep the numbers separable from the tag name. Effect 42 on tag_flash for player 3
  // gives "03042tag_flash"; the other forms give "042tag_flash".
  if (form == TagForm::PlayForClient) std::snprintf(text, sizeof(text), "%02d%03d%s", clientNum, id, tagText);
  else std::snprintf(text, sizeof(text), "%03d%s", id, tagText);
  // The slot number stands for effect and tag together, since an event carries only one parameter.
  // Play, Stop and Kill build the same text for the same pair, so they refer to the same slot.
  const int32_t slot =
      G_FindConfigstringIndex(text, CS_EFFECT_TAGS, G_ConfigstringEntries(MAX_EFFECT_TAGS), true, "effect tag");
  const uint32_t event = form == TagForm::Play   ? EV_PLAY_FX_ON_TAG
                         : form == TagForm::Stop ? EV_STOP_FX_ON_TAG
                         : form == TagForm::Kill ? EV_KILL_FX_ON_TAG
                                                 : EV_PLAY_FX_ON_TAG_FOR_CLIENTS;
  // An entity with this flag is not sent to clients, so the event would never reach them. The cast
  // is needed because ~ widens the flag to int.
  ent->svFlags &= static_cast<uint8_t>(~SVF_NOCLIENT);
  G_AddEvent(ent, event, static_cast<uint32_t>(slot));
}

// ---- rumble ----------------------------------------------------------------

// The rumble's slot (1..31), added when new; 0 after a script error.
int32_t rumbleSlot(uint32_t arg) {
  const int32_t slot =
      G_FindConfigstringIndex(Scr_GetString(arg), CS_RUMBLES, G_ConfigstringEntries(MAX_RUMBLES), true, "rumble");
  if (!slot) fail("a rumble needs a name");
  return slot;
}

// Play, loop and stop differ only in the event; the rumble's slot goes along as its parameter, so
// a stop names the rumble it ends.
void rumbleOnEntity(ScrEntRef self, uint32_t event, const char* usage) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return void(fail("no such entity"));
  const int32_t slot = rumbleSlot(0);
  if (!slot) return;
  ent->svFlags &= static_cast<uint8_t>(~SVF_NOCLIENT);
  if (!gscr::countIs(1, usage)) return;
  G_AddEvent(ent, event, static_cast<uint32_t>(slot));
}

// There is no entity to carry the event, so a temporary one is spawned at the origin. The slot is
// found first, so an empty name spawns nothing.
void rumbleOnPosition(uint32_t event, const char* usage) {
  if (!gscr::countIs(2, usage)) return;
  const int32_t slot = rumbleSlot(0);
  if (!slot) return;
  float origin[3];
  Scr_GetVector(1, origin);
  G_TempEntity(origin, event)->s.eventParm = slot;
}

// ---- shakes ----------------------------------------------------------------

// Reads the shake arguments from `first` (the first scale); false after a
// script error. finalValue: the event parameter in hundredths.
bool readShake(uint32_t first, ShakeParams* p, int16_t* finalValue) {
  // Offsets from `first`: 0 to 2 scales, 3 duration, 4 and 5 fades, 6 radius, 7 to 9 second
  // scales, 10 final value. ScreenShake starts at 1, after its origin, hence its limit of 12
  // arguments against 11 for the entity form.
  const uint32_t n = Scr_GetNumParam();
  for (int32_t i = 0; i < 3; ++i) {
    p->scales[i] = Scr_GetFloat(first + i);
    if (!inRange(p->scales[i], 0.0f, 100.0f)) return fail(va("scale %d must be 0 to 100", i + 1));
  }
  p->durationMs = secondsToMs(Scr_GetFloat(first + 3));
  if (p->durationMs < 1) return fail("the duration must be at least 1 ms");
  // Missing fades become 0, which resolveFades reads as unset.
  p->fadeInMs = n > first + 4 ? secondsToMs(Scr_GetFloat(first + 4)) : 0;
  p->fadeOutMs = n > first + 5 ? secondsToMs(Scr_GetFloat(first + 5)) : 0;
  if (p->fadeInMs < 0 || p->fadeOutMs < 0) return fail("the fade times must not be negative");
  p->radius = n > first + 6 ? Scr_GetFloat(first + 6) : 0.0f;
  // Written as a negated comparison so that NaN is refused too; `radius < 0` would let it through.
  if (!(p->radius >= 0.0f)) return fail("the radius must not be negative");
  for (int32_t i = 0; i < 3; ++i) {
    // Each second scale is optional on its own, so a call may give one and leave the other two at
    // 1.
    p->secondScales[i] = n > first + 7 + i ? Scr_GetFloat(first + 7 + i) : 1.0f;
    if (!inRange(p->secondScales[i], 0.0f, 100.0f)) return fail(va("second scale %d must be 0 to 100", i + 1));
  }
  float last = 1.0f;
  if (n > first + 10) {
    last = Scr_GetFloat(first + 10);
    if (!(last > 0.0f && last <= 100.0f)) return fail("the final value must be above 0 and at most 100");
  }
  *finalValue = hundredths(last);
  // Comes last because it needs the checked duration and non-negative fades. The outputs may be
  // partly filled when this returns false, so callers must drop them.
  return resolveFades(p);
}

// ---- physics impulses ------------------------------------------------------

bool radiiOk(float inner, float outer) {
  // Equal radii are allowed. NaN in either one fails a comparison and is refused.
  return (inner >= 0.0f && inner <= outer) || fail("the radii must satisfy 0 <= inner radius <= outer radius");
}

// The event entity with inner radius, outer radius and magnitude; null after
// a script error.
GameEntity* explosionEntity(uint32_t event, float* origin, float* inner, float* outer, float* magnitude) {
  // Scripts pass the outer radius before the inner, while the event stores inner in word 0 and
  // outer in word 1. Keep the two orders apart when changing either side.
  Scr_GetVector(0, origin);
  *outer = Scr_GetFloat(1);
  *inner = Scr_GetFloat(2);
  if (!radiiOk(*inner, *outer)) return nullptr;
  // PhysicsJolt passes null because its argument 3 is a vector, not a number; it then fills word 2
  // itself.
  if (magnitude) *magnitude = Scr_GetFloat(3);
  GameEntity* ent = G_TempEntity(origin, event);
  putFloat(ent, 0, *inner);
  putFloat(ent, 1, *outer);
  if (magnitude) putFloat(ent, 2, *magnitude);
  return ent;
}

// ---- magic fire ------------------------------------------------------------

// The weapon of a name argument, 0 after a script error.
uint32_t weaponArg(uint32_t arg) {
  const char* name = Scr_GetString(arg);
  // Index 0 means no weapon, which lets callers use the result as their success test.
  const uint32_t weapon = G_GetWeaponForName(name);
  if (!weapon) fail(va("unknown weapon name \"%s\"", name));
  return weapon;
}

// A player argument, or null after a script error.
GameEntity* playerArg(uint32_t arg) {
  GameEntity* ent = Scr_GetEntity(arg);
  // Only a non-player is reported here. A null from Scr_GetEntity passes straight through, and
  // callers stop on either.
  if (ent && !ent->client) {
    fail(va("entity %d is not a player", ent->number));
    return nullptr;
  }
  return ent;
}

// Stands in as the shooter when a magic shot has no owner.
GameEntity* worldEntity() { return G_GetEntity(ENTITYNUM_WORLD); }

}  // namespace

void G_RegisterFxDvars() { Dvar_RegisterBool("g_earthquakeEnable", true, DVAR_NO_CONFIG); }

void GScr_PlayFX(ScrEntRef, uint32_t) {
  const uint32_t n = Scr_GetNumParam();
  if (n < 2 || n > 4) return void(fail("USAGE: playFx <effect id from loadFx> <origin> [forward] [up]"));
  const int32_t id = Scr_GetInt(0);
  if (!effectIdOk(id)) return;
  playOrientedEffect(EV_PLAY_FX, id, 1);
}

// As PlayFX, seen only by this player.
void GScr_PlayFXForPlayer(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  const uint32_t n = Scr_GetNumParam();
  if (n < 2 || n > 4) return void(fail("USAGE: <player> PlayFXForPlayer( <effect id>, <origin>, [forward], [up] )"));
  const int32_t id = Scr_GetInt(0);
  if (!effectIdOk(id)) return;
  // The mask has one bit per player number, so player 3 gives 8. It can be set only after the
  // spawn, and is skipped when a bad direction gave no entity.
  if (GameEntity* ent = playOrientedEffect(EV_PLAY_FX, id, 1)) ent->singleClientMask = 1u << player->number;
}

void GScr_PlayImpactHeadFatalFX(ScrEntRef, uint32_t) {
  const uint32_t n = Scr_GetNumParam();
  if (n < 1 || n > 3) return void(fail("USAGE: PlayImpactHeadFatalFX <origin> [forward] [up]"));
  // This event takes no effect id, so the parameter is 0 and effectIdOk is not called. The origin
  // is argument 0, which puts forward and up at 1 and 2.
  playOrientedEffect(EV_PLAY_IMPACT_HEAD_FATAL_FX, 0, 0);
}

void GScr_PlayFXOnTag(ScrEntRef, uint32_t) {
  if (gscr::countIs(3, "USAGE: playFxOnTag <effect id from loadFx> <entity> <tag name>")) effectOnTag(TagForm::Play);
}
void GScr_StopFXOnTag(ScrEntRef, uint32_t) {
  if (gscr::countIs(3, "USAGE: stopFxOnTag <effect id from loadFx> <entity> <tag name>")) effectOnTag(TagForm::Stop);
}
void GScr_KillFXOnTag(ScrEntRef, uint32_t) {
  if (gscr::countIs(3, "USAGE: killFxOnTag <effect id from loadFx> <entity> <tag name>")) effectOnTag(TagForm::Kill);
}
void GScr_PlayFXOnTagForClients(ScrEntRef, uint32_t) {
  if (gscr::countAtLeast(4, "USAGE: PlayFXOnTagForClients <effect id> <entity> <tag name> <player>"))
    effectOnTag(TagForm::PlayForClient);
}

void GScr_PlayRumbleOnEntity(ScrEntRef self, uint32_t) {
  rumbleOnEntity(self, EV_PLAY_RUMBLE_ON_ENT, "USAGE: <entity> PlayRumbleOnEntity( <rumble name> )");
}
void GScr_PlayRumbleLoopOnEntity(ScrEntRef self, uint32_t) {
  rumbleOnEntity(self, EV_PLAY_RUMBLELOOP_ON_ENT, "USAGE: <entity> PlayRumbleLoopOnEntity( <rumble name> )");
}
void GScr_StopRumble(ScrEntRef self, uint32_t) {
  rumbleOnEntity(self, EV_STOP_RUMBLE, "USAGE: <entity> StopRumble( <rumble name> )");
}
void GScr_PlayRumbleOnPosition(ScrEntRef, uint32_t) {
  rumbleOnPosition(EV_PLAY_RUMBLE_ON_POS, "USAGE: PlayRumbleOnPosition( <rumble name>, <origin> )");
}
void GScr_PlayRumbleLoopOnPosition(ScrEntRef, uint32_t) {
  rumbleOnPosition(EV_PLAY_RUMBLELOOP_ON_POS, "USAGE: PlayRumbleLoopOnPosition( <rumble name>, <origin> )");
}
void GScr_StopAllRumbles(ScrEntRef, uint32_t) {
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  // The event carries no slot, since it is not about one rumble.
  G_TempEntity(origin, EV_STOP_ALL_RUMBLES);
}

void GScr_Earthquake(ScrEntRef, uint32_t) {
  const float scale = Scr_GetFloat(0);
  const int32_t durationMs = secondsToMs(Scr_GetFloat(1));
  float origin[3];
  Scr_GetVector(2, origin);
  const float radius = Scr_GetFloat(3);
  // Unlike the screen shake scales, zero is refused here.
  if (!(scale > 0.0f && scale <= 100.0f)) return void(fail("earthquake scale must be above 0 and at most 100"));
  if (durationMs < 1) return void(fail("earthquake duration must be at least 1 ms"));
  if (!(radius >= 0.0f)) return void(fail("earthquake radius must not be negative"));
  if (!earthquakeEnabled()) return;
  GameEntity* ent = G_TempEntity(origin, EV_EARTHQUAKE);
  // Uses the first fields of the shake record at the same offsets: radius, duration, then a single
  // scale in hundredths at byte 8.
  putFloat(ent, 0, radius);
  putInt(ent, 1, durationMs);
  putShort(ent, 8, hundredths(scale));
}

void GScr_ScreenShake(ScrEntRef, uint32_t) {
  const uint32_t n = Scr_GetNumParam();
  if (n < 5 || n > 12)
    return void(fail("USAGE: ScreenShake( <origin>, <scale1>, <scale2>, <scale3>, <duration> [, fade in, fade out, "
                     "radius, second scales, final value] )"));
  float origin[3];
  Scr_GetVector(0, origin);
  ShakeParams p{};
  int16_t finalValue = 0;
  if (!readShake(1, &p, &finalValue) || !earthquakeEnabled()) return;
  GameEntity* ent = G_TempEntity(origin, EV_SCREEN_SHAKE_ON_POINT);
  setShakeParams(ent, p);
  // The final value travels as the event parameter, outside the shake record; the default of 1 is
  // sent as 100.
  ent->s.eventParm = finalValue;
}

void GScr_ScreenShakeOnEntity(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return void(fail("no such entity"));
  const uint32_t n = Scr_GetNumParam();
  if (n < 4 || n > 11)
    return void(fail("USAGE: <entity> ScreenShakeOnEntity( <scale1>, <scale2>, <scale3>, <duration> [, fade in, "
                     "fade out, radius, second scales, final value] )"));
  ShakeParams p{};
  int16_t finalValue = 0;
  if (!readShake(0, &p, &finalValue) || !earthquakeEnabled()) return;
  // Here the record goes into the existing entity's own data rather than a temporary one, and is
  // in place before the event that refers to it is added.
  setShakeParams(ent, p);
  ent->svFlags &= static_cast<uint8_t>(~SVF_NOCLIENT);
  // Going through the unsigned 16-bit type keeps the widening to the event parameter from
  // extending a sign.
  G_AddEvent(ent, EV_SCREEN_SHAKE_ON_ENT, static_cast<uint16_t>(finalValue));
}

void GScr_PhysicsExplosionSphere(ScrEntRef, uint32_t) {
  const uint32_t n = Scr_GetNumParam();
  if (n < 4 || n > 5)
    return void(fail("USAGE: PhysicsExplosionSphere( <origin>, <outer radius>, <inner radius>, <magnitude> [, push "
                     "vehicles] )"));
  float origin[3], inner, outer, magnitude;
  if (!explosionEntity(EV_PHYS_EXPLOSION_SPHERE, origin, &inner, &outer, &magnitude)) return;
  // Vehicles are pushed unless the script passes 0. The event for clients has been spawned by now,
  // so that argument affects only this server-side call.
  if (n < 5 || Scr_GetInt(4) != 0) G_VehApplyRadiusImpulse(origin, inner, outer, 0, magnitude, nullptr);
}

void GScr_PhysicsExplosionCylinder(ScrEntRef, uint32_t) {
  if (!gscr::countIs(4, "USAGE: PhysicsExplosionCylinder( <origin>, <outer radius>, <inner radius>, <magnitude> )"))
    return;
  float origin[3], inner, outer, magnitude;
  if (!explosionEntity(EV_PHYS_EXPLOSION_CYLINDER, origin, &inner, &outer, &magnitude)) return;
  // Passes 1 where the sphere and the jolt pass 0, and has no argument to leave vehicles out.
  G_VehApplyRadiusImpulse(origin, inner, outer, 1, magnitude, nullptr);
}

void GScr_PhysicsJolt(ScrEntRef, uint32_t) {
  if (!gscr::countIs(4, "USAGE: PhysicsJolt( <origin>, <outer radius>, <inner radius>, <force vector> )")) return;
  float origin[3], inner, outer;
  float force[3];
  Scr_GetVector(3, force);
  // A zero push still needs a direction.
  if (force[0] == 0.0f && force[1] == 0.0f && force[2] == 0.0f) force[0] = 1.1754944e-38f;
  GameEntity* ent = explosionEntity(EV_PHYS_EXPLOSION_JOLT, origin, &inner, &outer, nullptr);
  if (!ent) return;
  // The strength is in the force vector, so the magnitude slot holds a neutral 1 and the vector
  // follows in words 3 to 5. The vehicle call below gets the same pair.
  putFloat(ent, 2, 1.0f);
  for (int32_t i = 0; i < 3; ++i) putFloat(ent, 3 + i, force[i]);
  G_VehApplyRadiusImpulse(origin, inner, outer, 0, 1.0f, force);
}

void GScr_PhysicsJitter(ScrEntRef, uint32_t) {
  const uint32_t n = Scr_GetNumParam();
  if (n < 5 || n > 6)
    return void(fail("USAGE: PhysicsJitter( <origin>, <outer radius>, <inner radius>, <minimum>, <maximum> [, send "
                     "to clients] )"));
  float origin[3];
  Scr_GetVector(0, origin);
  const float outer = Scr_GetFloat(1);
  const float inner = Scr_GetFloat(2);
  if (!radiiOk(inner, outer)) return;
  const float minimum = Scr_GetFloat(3);
  const float maximum = Scr_GetFloat(4);
  // Equal values are allowed and NaN is refused. As with the radii, this is settled before any
  // entity is spawned.
  if (!(minimum <= maximum)) return void(fail("the minimum displacement must not exceed the maximum"));
  GameEntity* ent = G_TempEntity(origin, EV_PHYS_JITTER);
  putFloat(ent, 0, inner);
  putFloat(ent, 1, outer);
  putFloat(ent, 2, minimum);
  putFloat(ent, 3, maximum);
  // Applies the jitter on the server; the event above and the optional command below carry the
  // same four numbers to clients.
  G_PhysicsJitter(origin, inner, outer, minimum, maximum);
  if (n > 5 && Scr_GetInt(5) != 0)
    G_SendServerCommand(-1, va("physjit %f %f %f %f %f %f %f", origin[0], origin[1], origin[2], inner, outer,
                               minimum, maximum));
}

void GScr_MagicBullet(ScrEntRef, uint32_t) {
  if (!gscr::countAtLeast(3, "USAGE: MagicBullet( <weapon name>, <start>, <end> [, owner] )")) return;
  const uint32_t weapon = weaponArg(0);
  if (!weapon) return;
  float start[3], end[3];
  Scr_GetVector(1, start);
  Scr_GetVector(2, end);
  GameEntity* owner = nullptr;
  // The inner assignment runs only when an owner was passed, so a null here means a bad argument,
  // while leaving the owner out keeps null and goes on.
  if (Scr_GetNumParam() > 3 && !(owner = playerArg(3))) return;
  WeaponFireParams params;
  // Must come before the muzzle and forward are written, since it initializes the whole structure.
  G_InitWeaponParams(&params, weapon, false, 0);
  float dir[3];
  for (int32_t i = 0; i < 3; ++i) {
    params.muzzle[i] = start[i];
    dir[i] = end[i] - start[i];
  }
  // Equal start and end points are not an error; the shot goes on with a zero direction.
  if (Vec3Normalize(dir) == 0.0f) dir[0] = dir[1] = dir[2] = 0.0f;
  std::memcpy(params.forward, dir, sizeof(dir));
  GameEntity* shooter = owner ? owner : worldEntity();
  GameEntity* missile = nullptr;
  const int32_t type = BG_GetWeaponType(weapon, false);
  if (type == WEAPTYPE_BULLET) {
    G_FireBullets(shooter, 0.0f, &params, G_GetTime());
  } else if (type == WEAPTYPE_PROJECTILE) {
    const int32_t weaponClass = BG_GetWeaponClass(weapon, false);
    // Checked before anything is fired, so a refused class leaves no missile and no fire event.
    if (weaponClass < 0 || weaponClass > 7)
      return void(fail(va("MagicBullet cannot fire weapon class %d", weaponClass)));
    if (weaponClass == WEAPCLASS_GRENADE) {
      // A launched grenade leaves at the weapon's projectile speed with its
      // own fuse.
      const float speed = static_cast<float>(BG_GetWeaponDefIntField(weapon, false, WEAPON_FIELD_PROJECTILE_SPEED));
      // dir has unit length, so this gives exactly the weapon's speed: (0 0 1) at 2000 becomes (0
      // 0 2000). With equal start and end points it is zero.
      const float velocity[3] = {dir[0] * speed, dir[1] * speed, dir[2] * speed};
      missile = G_FireGrenade(shooter, start, velocity, weapon, 1,
                              BG_GetWeaponDefIntField(weapon, false, WEAPON_FIELD_FUSE_TIME));
    } else {
      missile = G_FireProjectile(shooter, &params);
    }
    // Only a real owner is recorded; a missile fired on behalf of the world is left as the fire
    // call made it.
    if (missile && owner) {
      missile->ownerNum = owner->number;
      missile->hasOwner = 1;
    }
  } else {
    return void(fail(va("MagicBullet cannot fire a weapon of type %d", type)));
  }
  // Reached by each kind of shot that was allowed, even when the fire call returned no missile.
  // The weapon is set on both the entity and its state.
  GameEntity* fire = G_TempEntity(start, EV_FIRE_WEAPON);
  fire->weapon = weapon;
  fire->s.weapon = weapon;
  // Bullets leave no entity behind, so the script gets a return value only for grenades and
  // projectiles.
  if (missile) Scr_AddEntity(missile);
}

void GScr_MagicGrenade(ScrEntRef, uint32_t) {
  const uint32_t n = Scr_GetNumParam();
  if (n < 3 || n > 6)
    return void(fail("USAGE: MagicGrenade( <weapon name>, <origin>, <velocity> [, fuse seconds, owner, keep] )"));
  const uint32_t weapon = weaponArg(0);
  if (!weapon) return;
  float origin[3], velocity[3];
  Scr_GetVector(1, origin);
  Scr_GetVector(2, velocity);
  // 2.5 seconds becomes 2500. The conversion saturates, so a huge fuse cannot overflow.
  const int32_t fuseMs = n > 3 ? gscr::saturatedInt(Scr_GetFloat(3) * 1000.0f) : MAGIC_GRENADE_FUSE_MS;
  GameEntity* owner = worldEntity();
  // The world is replaced only when an owner argument is present, and a bad one stops the call
  // before the grenade exists.
  if (n > 4 && !(owner = playerArg(4))) return;
  GameEntity* grenade = G_FireGrenade(owner, origin, velocity, weapon, 0, fuseMs);
  // The script gets no return value when no grenade was made.
  if (!grenade) return;
  if (n > 5 && Scr_GetInt(5) != 0) grenade->flags &= ~GRENADE_FLAG_KEPT;
  Scr_AddEntity(grenade);
}
