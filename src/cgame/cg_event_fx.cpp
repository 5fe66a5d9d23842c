// The effect steps of the entity events.
#include "cgame/cg_event_fx.h"
#include "cgame/cg_beam_impacts.h"
#include "cgame/cg_sound_play.h"
#include "cgame/cg_weapon_select.h"
#include "cgame/cg_bullet_impacts.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "bgame/bg_events.h"
#include "bgame/bg_weapon_defs.h"
#include "cgame/cg_camera_shake.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_media.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/hud/cg_compass_actors.h"
#include "core/math/math_angles.h"
#include "core/math/math_pack.h"
#include "core/math/math_vector.h"
#include "effects/fx_public.h"
#include "physics/engine/phys_impulse.h"
#include "physics/engine/phys_world.h"
#include "physics/ragdoll/ragdoll.h"

namespace {

// The ragdolls' push by an explosion (kind: sphere, or cylinder when
// horizontal), once physics is up.
void ragdollExplosion(int32_t localClientNum, bool cylinder, const float* origin, float inner, float outer,
                      const float* direction, float scale) {
  if (Phys_IsInitialized())
    Ragdoll_ExplosionEvent(localClientNum, cylinder, origin, inner, outer, direction, scale, false);
}

// Sounds that belong to a place rather than to an entity are played with this owner number.
constexpr int32_t ENTITY_WORLD = 3998;
constexpr uint8_t TYPE_ACTOR = 13;
// Either of the two bits is enough to count the shooter as a turret in CG_ImpactEvent.
constexpr uint32_t ENTITY_FLAGS_TURRET = 0x3000;
// Read from the predicted player state's weaponFlags. Events of other entities take the same fact
// from weaponAltMode instead.
constexpr uint32_t WEAPON_FLAG_ALT = 1u << 14;
// Where the events' states keep their 16-bit effect flag word (bit 0: the
// position is local to another entity), inside the type-specific block.
constexpr int32_t EFFECT_FLAGS_OFFSET = 28;
constexpr uint16_t EFFECT_FLAG_RELATIVE = 0x1;
// Both ends are inclusive, so the earthquake jitter visits 100 worlds, 3 through 102.
constexpr int32_t CLIENT_PHYSICS_WORLD_FIRST = 3;
constexpr int32_t CLIENT_PHYSICS_WORLD_LAST = 102;

// The vehicles' alternating barrel of barrel mode 2.
uint8_t barrelToggle[4000];

// The number comes from the record's place in the entity array. A record outside that array falls
// back to its currentState number, which is not range checked, so code that indexes by the result
// must check it.
int32_t entityNumOf(const ClientEntity* cent) {
  const ClientEntity* first = CG_GetEntity(0);
  const ptrdiff_t n = cent - first;
  if (n >= 0 && n < ptrdiff_t(MAX_GENTITIES)) return int32_t(n);
  return cent->currentState.number;
}

// Prefers the transition's next state, so the event parameters come from the snapshot being
// entered, while positions read from cent->lerpOrigin are the interpolated ones. Without a
// transition record the current state serves. The const_cast lets both paths return one pointer
// type; the callers here only read through it.
EntityState* stateOf(const ClientEntity* cent) {
  const int32_t n = entityNumOf(cent);
  if (n >= 0 && n < int32_t(MAX_GENTITIES))
    if (CgEntityTransitionState* ts = CG_GetTransitionState(n)) return &ts->nextState;
  return const_cast<EntityState*>(&cent->currentState);
}

// Index 0 is fixed here, so the time, weapon and client number read through this do not depend on
// the localClientNum an event function was given.
ClientGameState& cgs() { return *CG_GetClientGameState(0); }

// The index counts 4-byte words of typeData. The copy avoids reading the byte block through a
// float pointer, which alignment and aliasing rules forbid.
float blockFloat(const EntityState* es, int32_t index) {
  float v;
  std::memcpy(&v, es->typeData + 4 * index, sizeof(v));
  return v;
}
int32_t blockInt(const EntityState* es, int32_t index) {
  int32_t v;
  std::memcpy(&v, es->typeData + 4 * index, sizeof(v));
  return v;
}
// Unlike the two readers above, this one takes a byte offset: 8 here is the start of what
// blockFloat calls word 2.
int16_t blockShort(const EntityState* es, int32_t byteOffset) {
  int16_t v;
  std::memcpy(&v, es->typeData + byteOffset, sizeof(v));
  return v;
}

bool relativeBit(const EntityState* es) {
  uint16_t flags;
  std::memcpy(&flags, es->typeData + EFFECT_FLAGS_OFFSET, sizeof(flags));
  return (flags & EFFECT_FLAG_RELATIVE) != 0;
}

// The clamp is what allows the result to be added to a table base or used as an index into the
// 53-entry surface tables without another check.
int32_t surfaceOf(const EntityState* es) { return CG_ClampSurface(es->clientByte); }

void copy3(float* d, const float* s) { std::memcpy(d, s, 3 * sizeof(float)); }

// A networked float as a damage value: saturated into the int range, a NaN
// as 0.
int32_t saturate(float v) {
  // Only a NaN differs from itself. It has to be caught first, because both range tests below are
  // false for it and converting it to an int is undefined.
  if (!(v == v)) return 0;
  // 2147483520 is the largest float below 2^31. From there up the result is INT32_MAX, so the cast
  // at the end sees only values an int can hold.
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return int32_t(v);
}

// Weighs the three axis rows by the local coordinates and adds the origin. The sum is built in a
// temporary, so out may be the same array as local; CG_ImpactEvent relies on that when it converts
// r.position in place.
void localToWorld(const float* origin, const float (*axis)[3], const float* local, float* out) {
  float r[3];
  for (int32_t i = 0; i < 3; ++i) r[i] = origin[i] + local[0] * axis[0][i] + local[1] * axis[1][i] + local[2] * axis[2][i];
  copy3(out, r);
}
// The same sum without the origin, for directions such as a surface normal. In-place use is
// allowed here too.
void rotate(const float (*axis)[3], const float* v, float* out) {
  float r[3];
  for (int32_t i = 0; i < 3; ++i) r[i] = v[0] * axis[0][i] + v[1] * axis[1][i] + v[2] * axis[2][i];
  copy3(out, r);
}

// A null list is skipped, so callers can hand over optional sound slots and failed surface lookups
// without testing them.
void playSound(int32_t local, int32_t owner, const float* origin, const SoundAliasList* list) {
  if (list) CG_PlaySoundAliasByName(local, owner, origin, list);
}

void anglesAxis(const float* angles, float (*axis)[3]) { AnglesToAxis(angles, axis); }

// Here alt is both input and output: when the swap to the alternate happens the caller's flag
// changes too, so its later lookups describe the same weapon mode. If the second lookup fails the
// result is false but alt stays true.
bool weaponInfo(uint32_t weapon, bool* alt, CgEventWeaponInfo* info) {
  if (!CG_GetEventWeaponInfo(weapon, *alt, info)) return false;
  // A weapon with an alternate-mode attachment explodes as its alternate.
  if (!*alt && info->altModeAttachment) {
    *alt = true;
    return CG_GetEventWeaponInfo(weapon, true, info);
  }
  return true;
}

// Builds one muzzle's fire request from the entity's networked weapon. A weapon with several
// barrels calls this once per tag, and the sounds flag lets the extra barrel flash without a
// second shot sound.
void fire(int32_t local, ClientEntity* cent, uint32_t event, const char* tag, bool sounds) {
  const EntityState* es = stateOf(cent);
  CgFireRequest r{};
  r.event = event;
  r.tagName = tag;
  r.boneIndex = -1;
  r.weapon = es->weapon;
  r.alt = es->weaponAltMode != 0;
  r.modelIndex = es->weaponModelIndex;
  r.withSounds = sounds;
  r.muzzleEffects = true;
  CG_FireWeapon(local, cent, &r);
}

// A mask of all ones means no restriction. Otherwise the local client's bit must be set: with mask
// 0x5, local clients 0 and 2 get the effect and 1 is excluded. The & 31 keeps the shift within the
// width of the mask.
bool clientMaskExcludes(int32_t local, const EntityState* es) {
  return es->effectClientMask != 0xffffffffu && !(es->effectClientMask & (1u << (local & 31)));
}

// The configstring an event parameter names, or null outside the range.
const char* configstringOf(int32_t base, uint32_t parm, int32_t last) {
  // The parameter is unsigned, so a negative eventParm arrives as a huge number and is refused by
  // this single test. Zero passes and names the base string itself.
  if (parm > uint32_t(last - base)) return nullptr;
  return CG_GetConfigString(base + int32_t(parm));
}
// The effect-on-tag strings run up to the shock files (5119).
constexpr int32_t CS_EFFECT_ON_TAG_LAST = 5118;

// Turns the event's parameter into a string, the string into an effect number and tag, and the
// number into an effect. True means that *def is not null. The tag points into the configstring's
// own text, so it should be used at once and not stored.
bool effectOnTag(int32_t local, const ClientEntity* cent, bool forClient, const FxEffectDef** def, const char** tag,
                 int32_t* client) {
  const EntityState* es = stateOf(cent);
  const char* text = configstringOf(CG_CS_EFFECT_ON_TAG, uint32_t(es->eventParm), CS_EFFECT_ON_TAG_LAST);
  int32_t effect = 0;
  if (!text || !CG_ParseEffectOnTag(text, forClient, client, &effect, tag)) return false;
  *def = CG_GetMediaConfigstringEffect(effect);
  (void)local;
  // A well-formed string can still name an effect number that has nothing registered.
  return *def != nullptr;
}

}  // namespace

// After a reset the next alternating shot of any vehicle leaves from tag_flash_2, since that is
// the barrel CG_TurretFireEvent picks for 0.
void CG_ResetEventEffects() { std::memset(barrelToggle, 0, sizeof(barrelToggle)); }

// Reads an optional two-digit client, a three-digit effect number and then the tag name. With
// forClient, "03012tag_a" gives client 3, effect 12 and tag "tag_a"; without it, "012tag_a" gives
// client -1 and the same effect and tag. The outputs are written only on success. outClient may be
// null, the other two may not, and the tag is a pointer into text.
bool CG_ParseEffectOnTag(const char* text, bool forClient, int32_t* outClient, int32_t* outEffect,
                         const char** outTag) {
  if (!text) return false;
  const char* p = text;
  int32_t client = -1;
  if (forClient) {
    // The terminator is not a digit, so a short string fails at its end and nothing beyond it is
    // read. The three-digit loop below depends on the same thing.
    for (int32_t i = 0; i < 2; ++i)
      if (p[i] < '0' || p[i] > '9') return false;
    client = (p[0] - '0') * 10 + (p[1] - '0');
    p += 2;
  }
  for (int32_t i = 0; i < 3; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  const int32_t effect = (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
  // Effect 0 is refused, and so is a string that ends right after the digits, because there would
  // be no tag to attach to.
  if (effect < 1 || effect > CG_MAX_EFFECT_INDEX || !p[3]) return false;
  if (outClient) *outClient = client;
  *outEffect = effect;
  *outTag = p + 3;
  return true;
}

void CG_DirectionByteAxis(uint32_t directionByte, float (*axis)[3]) {
  // Values above 255 are held at 255. Callers cast a signed eventParm, so a negative one also
  // lands on 255 instead of indexing out of range.
  DirFromNormalIndex(directionByte > 255 ? 255 : int32_t(directionByte), axis[0]);
  // Effects take their rows as forward, right, up.
  MakeNormalVectors(axis[0], axis[2], axis[1]);
}

// Gives the event's position in world space. Without the relative bit that is lerpOrigin. With it,
// lerpOrigin is an offset in the space of otherEntityNum and is carried through that entity's
// interpolated pose. outRelative, which may be null, receives the entity's number in that last
// case alone and -1 in the others, so an effect can be tied to it.
void CG_GetEventPosition(int32_t localClientNum, const ClientEntity* cent, float* out, int32_t* outRelative) {
  const EntityState* es = stateOf(cent);
  if (outRelative) *outRelative = -1;
  if (!relativeBit(es)) {
    copy3(out, cent->lerpOrigin);
    return;
  }
  const ClientEntity* other = CG_GetEntityIfValid(localClientNum, es->otherEntityNum, true);
  if (!other || es->otherEntityNum >= MAX_GENTITIES) {
    // The entity left: the state carries the world position.
    copy3(out, es->pos.trDelta);
    return;
  }
  float axis[3][3];
  anglesAxis(other->lerpAngles, axis);
  localToWorld(other->lerpOrigin, axis, cent->lerpOrigin, out);
  if (outRelative) *outRelative = es->otherEntityNum;
}

// The origin is in world space in both cases; the entity number decides only whether the effect is
// played on that entity. If the entity is no longer valid the effect still plays, as a free one at
// the same place. A null effect does nothing.
void CG_PlayRelativeEffect(int32_t localClientNum, const FxEffectDef* def, const float* origin,
                           const float (*axis)[3], int32_t relativeEntity) {
  if (!def) return;
  if (relativeEntity >= 0 && CG_GetEntityIfValid(localClientNum, relativeEntity, true))
    FX_PlayEntityEffect(localClientNum, def, CG_CurrentTime(), static_cast<int16_t>(relativeEntity), origin, axis,
                        relativeEntity, false);
  else
    FX_PlayOrientedEffect(localClientNum, def, CG_CurrentTime(), origin, axis);
}

// Passes one explosion to the scriptables, ragdolls, dynamic entities, client physics and reactive
// motion, using the radius and damages of the weapon. An unknown weapon has no radius to use, so
// none of them is told.
void CG_ExplosionPhysics(int32_t localClientNum, ClientEntity* cent, uint32_t event, uint32_t weapon, bool alt,
                         const float* origin) {
  CgEventWeaponInfo info{};
  if (!weaponInfo(weapon, &alt, &info)) return;
  const int32_t num = entityNumOf(cent);
  const float radius = info.explosionRadius;
  // A grenade passes an inner radius of 0, the other events the full radius. With a radius of 256
  // that is 0 and 256 for a grenade, but 256 and 256 for a rocket.
  const float inner = event == EV_GRENADE_EXPLODE ? 0.0f : radius;
  CG_ScriptableExplosion(localClientNum, num, weapon, origin, radius, info.explosionDamage[0], info.explosionDamage[1]);
  ragdollExplosion(localClientNum, false, origin, inner, radius, nullptr, 1.0f);
  DynEnt_ExplosionEvent(localClientNum, uint16_t(num), false, origin, inner, radius, nullptr, 1.0f, info.explosionDamage[0],
                        info.explosionDamage[1], false);
  CG_PhysicsExplosion(localClientNum, 0, origin, inner, radius, nullptr, 1.0f);
  // Refused while three impulses are live; the pushes above run regardless.
  CG_AddReactiveMotionImpulse(localClientNum, origin, CG_CurrentTime(), radius, info.reactive);
}

// Plays two layers: the surface's sound and dud effect first, then the weapon's own dud effect and
// sound. The surface layer needs no weapon data, so it comes before the lookup that may end the
// function.
void CG_DudEvent(int32_t localClientNum, ClientEntity* cent, uint32_t weapon, bool alt, const float* origin) {
  const EntityState* es = stateOf(cent);
  const int32_t surface = surfaceOf(es);
  float axis[3][3];
  CG_DirectionByteAxis(uint32_t(es->eventParm), axis);
  playSound(localClientNum, ENTITY_WORLD, origin, CG_GetSurfaceSound("bullet_large", surface));
  if (const FxEffectDef* fx = CG_GetImpactTableEffect(CG_SURFFX_DUD + surface))
    FX_PlayOrientedEffect(localClientNum, fx, CG_CurrentTime(), origin, axis);
  CgEventWeaponInfo info{};
  if (!weaponInfo(weapon, &alt, &info)) return;
  if (info.effects[CG_WFX_DUD]) FX_PlayOrientedEffect(localClientNum, info.effects[CG_WFX_DUD], CG_CurrentTime(), origin, axis);
  playSound(localClientNum, ENTITY_WORLD, origin, info.sounds[CG_WSND_DUD][0]);
}

// Resolves the weapon, the direction and the position once, then lets the event choose which
// effects, sounds and pushes follow. Some events use the resolved position and others the raw
// lerpOrigin, so the two must not be swapped when a case is edited.
void CG_ExplosionEvent(int32_t localClientNum, ClientEntity* cent, uint32_t event, uint32_t weapon, bool alt) {
  const EntityState* es = stateOf(cent);
  CgEventWeaponInfo info{};
  // This may turn alt on. The impact lookup and the physics below must see the changed value, so
  // the call has to stay ahead of them.
  const bool haveInfo = weaponInfo(weapon, &alt, &info);
  float axis[3][3];
  CG_DirectionByteAxis(uint32_t(es->eventParm), axis);
  float position[3];
  int32_t relative = -1;
  CG_GetEventPosition(localClientNum, cent, position, &relative);
  const int32_t time = CG_CurrentTime();
  switch (event) {
    case EV_GRENADE_EXPLODE:
    case EV_ROCKET_EXPLODE:
    case EV_CUSTOM_EXPLODE: {
      const FxEffectDef* fx = nullptr;
      const SoundAliasList* sound = nullptr;
      CG_GetImpactEffectAndSound(localClientNum, es->otherEntityNum, weapon, alt, surfaceOf(es), 0, &fx, &sound);
      // A custom explosion plays its surface effect free in the world even when the event is
      // relative. The weapon's own explosion effect below still follows the entity.
      CG_PlayRelativeEffect(localClientNum, fx, position, axis, event == EV_CUSTOM_EXPLODE ? -1 : relative);
      playSound(localClientNum, ENTITY_WORLD, position, sound);
      // The surface effect above and the physics below do not depend on haveInfo here; just the
      // weapon's own effect and sound do.
      if (haveInfo) {
        CG_PlayRelativeEffect(localClientNum, info.effects[CG_WFX_PROJECTILE_EXPLOSION], position, axis, relative);
        playSound(localClientNum, ENTITY_WORLD, position, info.sounds[CG_WSND_PROJECTILE_EXPLOSION][0]);
      }
      CG_ExplosionPhysics(localClientNum, cent, event, weapon, alt, position);
      break;
    }
    // The weapon's effect and sound alone: no surface effect and no push on physics objects.
    case EV_FLASHBANG_EXPLODE:
      if (haveInfo) {
        CG_PlayRelativeEffect(localClientNum, info.effects[CG_WFX_PROJECTILE_EXPLOSION], position, axis, relative);
        playSound(localClientNum, ENTITY_WORLD, position, info.sounds[CG_WSND_PROJECTILE_EXPLOSION][0]);
      }
      break;
    case EV_CHANGE_TO_DUD:
      // No surface is added to the base entry, so this effect is the same whatever the grenade
      // lies on.
      if (const FxEffectDef* fx = CG_GetImpactTableEffect(CG_SURFFX_DUD))
        FX_PlayOrientedEffect(localClientNum, fx, time, cent->lerpOrigin, axis);
      break;
    // Shows the weapon's explosion and then the full dud event on top of it, both at lerpOrigin
    // and not tied to an entity.
    case EV_DUD_EXPLODE:
      if (haveInfo) {
        if (info.effects[CG_WFX_PROJECTILE_EXPLOSION])
          FX_PlayOrientedEffect(localClientNum, info.effects[CG_WFX_PROJECTILE_EXPLOSION], time, cent->lerpOrigin, axis);
        playSound(localClientNum, ENTITY_WORLD, cent->lerpOrigin, info.sounds[CG_WSND_PROJECTILE_EXPLOSION][0]);
      }
      CG_DudEvent(localClientNum, cent, weapon, alt, cent->lerpOrigin);
      break;
    // Takes the weapon's dud effect and sound without the surface layer of CG_DudEvent, and unlike
    // that function it follows the relative entity.
    case EV_DUD_EXPLODE_ONLY:
      if (haveInfo) {
        CG_PlayRelativeEffect(localClientNum, info.effects[CG_WFX_DUD], position, axis, relative);
        playSound(localClientNum, ENTITY_WORLD, position, info.sounds[CG_WSND_DUD][0]);
      }
      break;
    case EV_DUD_IMPACT:
      CG_DudEvent(localClientNum, cent, weapon, alt, cent->lerpOrigin);
      break;
    case EV_TROPHY_EXPLODE:
      CG_ExplosionPhysics(localClientNum, cent, event, weapon, alt, cent->lerpOrigin);
      // For this event otherEntityNum is the vehicle whose trophy definition is looked up.
      CG_TrophyExplodeEvent(localClientNum, cent, es->otherEntityNum, cent->lerpOrigin);
      CG_PlaySoundAssetByName(localClientNum, entityNumOf(cent), cent->lerpOrigin, "null");
      break;
    default:
      break;
  }
}

// Plays the weapon's bounce sound for the surface, then a stick or bounce effect. The weapon is
// looked up directly, so the switch to an alternate mode that explosions make does not apply here.
void CG_GrenadeBounceEvent(int32_t localClientNum, ClientEntity* cent, uint32_t event, uint32_t weapon, bool alt) {
  const EntityState* es = stateOf(cent);
  const int32_t surface = surfaceOf(es);
  float axis[3][3];
  CG_DirectionByteAxis(uint32_t(es->eventParm), axis);
  float position[3];
  int32_t relative = -1;
  CG_GetEventPosition(localClientNum, cent, position, &relative);
  CgEventWeaponInfo info{};
  const bool haveInfo = CG_GetEventWeaponInfo(weapon, alt, &info);
  // This comes before the stick test, so a grenade that sticks makes the surface's bounce sound as
  // well.
  if (haveInfo) playSound(localClientNum, ENTITY_WORLD, position, info.bounceSounds[surface]);
  if (event == EV_GRENADE_STICK) {
    // A stick is drawn where the networked state holds the grenade.
    const int32_t entry = (haveInfo && info.weaponClass == WEAPCLASS_THROWINGKNIFE ? CG_SURFFX_STICK_KNIFE
                                                                                   : CG_SURFFX_STICK) +
                          surface;
    const FxEffectDef* fx = CG_GetImpactTableEffect(entry);
    // A surface without a stick effect borrows its bounce effect.
    if (!fx) fx = CG_GetImpactTableEffect(CG_SURFFX_BOUNCE + surface);
    CG_PlayRelativeEffect(localClientNum, fx, es->pos.trBase, axis, relative);
    return;
  }
  CG_PlayRelativeEffect(localClientNum, CG_GetImpactTableEffect(CG_SURFFX_BOUNCE + surface), position, axis, relative);
}

// Plays the explosion at the given origin and the launcher effect on whichever of the vehicle's
// launcher tags lies nearest to it. An entity without a trophy definition plays nothing.
void CG_TrophyExplodeEvent(int32_t localClientNum, ClientEntity* cent, int32_t vehicleNum, const float* origin) {
  CgTrophyDef def{};
  if (!CG_GetVehicleTrophyDef(vehicleNum, &def)) return;
  const EntityState* es = stateOf(cent);
  float axis[3][3];
  CG_DirectionByteAxis(uint32_t(es->eventParm), axis);
  if (def.explosion) FX_PlayOrientedEffect(localClientNum, def.explosion, CG_CurrentTime(), origin, axis);
  const char* nearest = nullptr;
  float best = 0.0f;
  for (const char* tag : def.tags) {
    // The tag list ends at its first null, so a gap would hide the tags after it.
    if (!tag) break;
    float at[3];
    // A tag whose position cannot be found is passed over; if that happens to all of them, the
    // launcher effect is not played.
    if (!CG_GetTagPosition(localClientNum, vehicleNum, tag, at)) continue;
    float d2 = 0.0f;
    for (int32_t i = 0; i < 3; ++i) d2 += (at[i] - origin[i]) * (at[i] - origin[i]);
    // Squared distances are enough for comparing. The test on nearest makes the first usable tag
    // win over the initial best of 0, and on a tie the earlier tag is kept. Squared distances of
    // 100, 64 and 64 choose the second tag.
    if (!nearest || d2 < best) {
      nearest = tag;
      best = d2;
    }
  }
  if (nearest && def.launcher) CG_PlayBoltedEffectOnTag(localClientNum, def.launcher, vehicleNum, nearest);
}

// Gathers everything the impact code needs into one request, brings position and normal into world
// space, and hands it to the character, beam or bullet handler. The request starts zeroed, and
// start is filled only for character hits.
void CG_ImpactEvent(int32_t localClientNum, ClientEntity* cent, uint32_t event) {
  const EntityState* es = stateOf(cent);
  CgImpactRequest r{};
  r.event = event;
  r.shooter = es->otherEntityNum;
  // The hit entity rides in the low half of the event entity's type word.
  r.hitEntity = int32_t(es->typeWord & 0xffff);
  r.weapon = es->weapon;
  r.alt = es->weaponAltMode != 0;
  r.modelIndex = es->weaponModelIndex;
  r.typeData = es->typeData;
  r.surface = surfaceOf(es);
  r.thirdByte = es->stateByte;
  uint16_t flags;
  std::memcpy(&flags, es->typeData + EFFECT_FLAGS_OFFSET, sizeof(flags));
  r.flagWord = flags;
  copy3(r.position, cent->lerpOrigin);
  copy3(r.normal, es->apos.trBase);
  if (flags & EFFECT_FLAG_RELATIVE) {
    // The frame here is the hit entity, whereas CG_GetEventPosition uses otherEntityNum, which in
    // this event holds the shooter. That is why the shared function cannot be called instead.
    if (const ClientEntity* other = CG_GetEntityIfValid(localClientNum, r.hitEntity, true)) {
      float axis[3][3];
      anglesAxis(other->lerpAngles, axis);
      localToWorld(other->lerpOrigin, axis, r.position, r.position);
      // The normal is a direction, so it is rotated but not moved.
      rotate(axis, r.normal, r.normal);
    } else {
      // With the hit entity gone there is no frame to convert from, so the world-space position
      // and normal carried in the two trDelta fields replace the local ones.
      copy3(r.position, es->pos.trDelta);
      copy3(r.normal, es->apos.trDelta);
    }
  }
  // The range test needs the character hit events to stay consecutive in the event enum, with
  // these two as first and last.
  if (event >= EV_BULLET_HIT_CLIENT_SMALL && event <= EV_BULLET_HIT_CLIENT_EXPLODE_FATAL) {
    // For character hits the first 12 bytes of the type block are the shot's start point. It
    // stands unless a turret's flash tag replaces it below.
    std::memcpy(r.start, es->typeData, sizeof(r.start));
    const ClientEntity* shooter = CG_GetEntityIfValid(localClientNum, r.shooter, true);
    const EntityState* shooterState = shooter ? stateOf(shooter) : nullptr;
    float flash[3];
    // A turret's shot is drawn from its muzzle as posed on this client. If the tag cannot be
    // found, control falls through to the networked start point.
    if (shooterState && (shooterState->eFlags & ENTITY_FLAGS_TURRET) &&
        CG_GetTagPosition(localClientNum, r.shooter, "tag_flash", flash)) {
      copy3(r.start, flash);
      CG_CharacterHitEvent(localClientNum, &r);
      CgEventWeaponInfo info{};
      // In barrel mode 1 both barrels fire at once, so the single event is handled twice with the
      // same hit and different start points.
      if (CG_GetEventWeaponInfo(r.weapon, r.alt, &info) && info.barrelMode == 1 &&
          CG_GetTagPosition(localClientNum, r.shooter, "tag_flash_2", flash)) {
        copy3(r.start, flash);
        CG_CharacterHitEvent(localClientNum, &r);
      }
      return;
    }
    CG_CharacterHitEvent(localClientNum, &r);
    return;
  }
  if (event == EV_BEAM_HIT || event == EV_BEAM_HIT_SHIELD)
    CG_BeamImpactEvent(localClientNum, &r);
  else
    CG_BulletHitEvent(localClientNum, &r);
}

// Shakes the camera, fires the right muzzles and updates the compass. Vehicles get their barrel
// mode from CG_VehicleBarrelMode, other entities from their weapon's definition.
void CG_TurretFireEvent(int32_t localClientNum, ClientEntity* cent, uint32_t event) {
  const EntityState* es = stateOf(cent);
  const int32_t num = entityNumOf(cent);
  CG_StartShakeCameraDefault(0.05f, 100, cent->lerpOrigin, 100.0f);
  if (es->eType != ET_VEHICLE) {
    fire(localClientNum, cent, event, "tag_flash", true);
    CgEventWeaponInfo info{};
    // The second barrel flashes without sound here, while a vehicle in mode 1 plays the sounds of
    // both barrels.
    if (CG_GetEventWeaponInfo(es->weapon, es->weaponAltMode != 0, &info) && info.barrelMode == 1)
      fire(localClientNum, cent, event, "tag_flash_2", false);
  } else {
    switch (CG_VehicleBarrelMode(num)) {
      case 0:
        fire(localClientNum, cent, event, "tag_flash", true);
        break;
      case 1:
        fire(localClientNum, cent, event, "tag_flash", true);
        fire(localClientNum, cent, event, "tag_flash_2", true);
        break;
      case 2:
        // The number indexes barrelToggle, and entityNumOf can fall back to an unchecked one.
        if (num >= 0 && num < int32_t(MAX_GENTITIES)) {
          // The toggle flips after the shot, so successive shots leave from tag_flash_2,
          // tag_flash, tag_flash_2 and so on.
          fire(localClientNum, cent, event, barrelToggle[num] ? "tag_flash" : "tag_flash_2", true);
          barrelToggle[num] ^= 1;
        }
        break;
      // An unlisted mode fires no muzzle, but the compass update below still runs.
      default:
        break;
    }
  }
  if (event == EV_FIRE_TURRET) {
    const uint32_t actor = uint32_t(es->eventParm);
    // The parameter is the number of the actor firing the turret. The unsigned comparison also
    // refuses negative values, and an entity of another type gets no ping.
    if (actor < MAX_GENTITIES)
      if (const ClientEntity* a = CG_GetEntityIfValid(localClientNum, int32_t(actor), true))
        if (stateOf(a)->eType == TYPE_ACTOR) CG_CompassAddFirePing(localClientNum, int32_t(actor), cent->lerpOrigin, 50);
  } else {
    // The firing turret's compass icon lights with the shot.
    CG_CompassTurretEvent(localClientNum, num);
  }
}

// The parameter is a set of bits: 0x1 chooses the knife sounds over the weapon's own, 0x2 a shield
// hit, 0x4 a known surface and 0x8 the player's variant of the weapon sound. A hit is played with
// the world as owner, the other events with otherEntityNum.
void CG_MeleeImpactSounds(int32_t localClientNum, ClientEntity* cent, uint32_t event, uint32_t eventFlags) {
  const EntityState* es = stateOf(cent);
  const uint32_t parm = uint32_t(es->eventParm);
  const bool player = (eventFlags & CG_EVENT_PLAYER) || (parm & 0x8);
  bool alt = es->weaponAltMode != 0;
  uint32_t weapon = es->weapon;
  // Only the event flag switches to the predicted weapon. Bit 0x8 picks the player's sound variant
  // but leaves the networked weapon in place.
  if (eventFlags & CG_EVENT_PLAYER) {
    weapon = cgs().predictedPlayerState.weapon;
    alt = (cgs().predictedPlayerState.weaponFlags & WEAPON_FLAG_ALT) != 0;
  }
  CgEventWeaponInfo info{};
  const bool haveInfo = CG_GetEventWeaponInfo(weapon, alt, &info);
  const float* origin = cent->lerpOrigin;
  // On a hit, parameter 0x3 plays the shield sound and 0x1 the body sound. Without bit 0x1 the
  // weapon's hit sound plays, if the weapon is known.
  if (event == EV_MELEE_HIT) {
    if (parm & 0x1)
      CG_PlaySoundAssetByName(localClientNum, ENTITY_WORLD, origin,
                              (parm & 0x2) ? "melee_knife_hit_shield" : "melee_knife_hit_body");
    else if (haveInfo)
      playSound(localClientNum, ENTITY_WORLD, origin, info.sounds[CG_WSND_MELEE_HIT][player ? 1 : 0]);
    return;
  }
  const int32_t owner = es->otherEntityNum;
  if (parm & 0x1) {
    // Parameter 0x5 asks for the sound of the surface in stateByte. Without bit 0x4, or when that
    // surface has no sound, the general knife sound is used.
    const SoundAliasList* surfaceSound =
        (parm & 0x4) ? CG_GetSurfaceSound("melee_knife_hit", CG_ClampSurface(es->stateByte)) : nullptr;
    if (surfaceSound)
      CG_PlaySoundAliasByName(localClientNum, owner, origin, surfaceSound);
    else
      CG_PlaySoundAssetByName(localClientNum, owner, origin, "melee_knife_hit_other");
  } else if (haveInfo) {
    playSound(localClientNum, owner, origin, info.sounds[CG_WSND_MELEE_MISS][player ? 1 : 0]);
  }
}

// A slam has its own effect and returns early, so it does not need the movement effects bit that
// the other landings are tested for.
void CG_LandingEffect(int32_t localClientNum, ClientEntity* cent, uint32_t event) {
  const EntityState* es = stateOf(cent);
  float axis[3][3];
  if (event == EV_SLAM_LAND) {
    const float yaw = es->apos.trBase[1];
    const float rad = yaw * float(M_PI) / 180.0f;
    float at[3];
    copy3(at, es->pos.trBase);
    // Moves the effect 32 units ahead along the yaw. A yaw of 90 degrees leaves x practically
    // unchanged and adds 32 to y.
    at[0] += std::cos(rad) * 32.0f;
    at[1] += std::sin(rad) * 32.0f;
    float turned = yaw + 180.0f;
    // Wraps the turned yaw into -180 up to but not including 180. A yaw of 90 becomes 270,
    // floor(450 / 360) is 1, and the result is -90.
    turned -= 360.0f * std::floor((turned + 180.0f) / 360.0f);
    const float angles[3] = {-90.0f, turned, 0.0f};
    anglesAxis(angles, axis);
    if (const FxEffectDef* fx = CG_GetMedia()->movementEffects[CG_MOVEFX_EXO_SLAM_IMPACT])
      FX_PlayOrientedEffect(localClientNum, fx, CG_CurrentTime(), at, axis);
    return;
  }
  // The & operators group from the left, so the bit is looked for in the low byte of the type
  // word.
  if (!(es->typeWord & 0xff & CG_MOVEMENT_EFFECTS_BIT)) return;
  CgMovementEffect effect;
  switch (event) {
    case EV_LANDING_LIGHT:
      effect = CG_MOVEFX_HIGH_JUMP_LAND_LIGHT;
      break;
    case EV_LANDING_MEDIUM:
      effect = CG_MOVEFX_HIGH_JUMP_LAND_MEDIUM;
      break;
    case EV_LANDING_HEAVY:
      effect = CG_MOVEFX_HIGH_JUMP_LAND_HEAVY;
      break;
    case EV_LANDING_PAIN:
      effect = CG_MOVEFX_HIGH_JUMP_LAND_PAIN;
      break;
    // Leaving here guarantees that effect has been assigned before it is used as an index below.
    default:
      return;
  }
  const float angles[3] = {-90.0f, -90.0f, 0.0f};
  anglesAxis(angles, axis);
  if (const FxEffectDef* fx = CG_GetMedia()->movementEffects[effect])
    FX_PlayOrientedEffect(localClientNum, fx, CG_CurrentTime(), es->pos.trBase, axis);
}

// Picks the first-person effect for the move, plays it on the view model's camera tag and shakes
// the camera. Events that are not listed return before the shake.
void CG_MoveViewEffect(int32_t localClientNum, ClientEntity* cent, uint32_t event, bool suppressed) {
  const EntityState* es = stateOf(cent);
  // The suppressed form of each view effect is registered right after it.
  int32_t effect = -1;
  switch (event) {
    case EV_HIGHJUMP:
      // The high jump has no suppressed form, so -1 means no effect; the camera still shakes.
      effect = suppressed ? -1 : CG_MOVEFX_HIGH_JUMP_VIEW_AIR;
      break;
    case EV_SLAM:
      effect = CG_MOVEFX_SLAM_VIEW + (suppressed ? 1 : 0);
      break;
    case EV_POWER_SLIDE:
      effect = CG_MOVEFX_SLIDE_VIEW + (suppressed ? 1 : 0);
      break;
    case EV_DODGE: {
      // Forward, back, left, right.
      const int32_t direction = int32_t((uint32_t(es->eventParm) >> 15) & 3);
      effect = CG_MOVEFX_DODGE_FORWARD_VIEW + 2 * direction + (suppressed ? 1 : 0);
      break;
    }
    default:
      return;
  }
  // With no weapon the view model effect is skipped. Otherwise the effect is recorded first and
  // played only if the recording is accepted.
  if (effect >= 0 && cgs().predictedPlayerState.weapon != 0)
    if (const FxEffectDef* fx = CG_GetMedia()->movementEffects[effect])
      if (CG_RecordViewModelEffect(localClientNum, fx))
        CG_PlayBoltedEffectOnTag(localClientNum, fx, CG_GetViewModelEntityNum(localClientNum, 0), "tag_camera");
  CG_StartShakeCamera(localClientNum, 0.2f, 750, cent->lerpOrigin, 300.0f);
}

void CG_PlayFxEvent(int32_t localClientNum, ClientEntity* cent) {
  const EntityState* es = stateOf(cent);
  if (clientMaskExcludes(localClientNum, es)) return;
  const uint32_t index = uint32_t(es->eventParm);
  // Effect numbers start at 1. A negative parameter becomes a large unsigned value and fails the
  // upper test.
  if (index < 1 || index > uint32_t(CG_MAX_EFFECT_INDEX)) return;
  const FxEffectDef* fx = CG_GetMediaConfigstringEffect(int32_t(index));
  if (!fx) return;
  float axis[3][3];
  // The orientation is the networked base angle, not the interpolated one.
  anglesAxis(es->apos.trBase, axis);
  FX_PlayOrientedEffect(localClientNum, fx, CG_CurrentTime(), cent->lerpOrigin, axis);
}

// Works like CG_PlayFxEvent, but the effect is a fixed entry of the impact table, so the event's
// parameter is not used.
void CG_HeadFatalFxEvent(int32_t localClientNum, ClientEntity* cent) {
  const EntityState* es = stateOf(cent);
  if (clientMaskExcludes(localClientNum, es)) return;
  const FxEffectDef* fx = CG_GetImpactTableEffect(CG_SURFFX_HEAD_FATAL);
  if (!fx) return;
  float axis[3][3];
  anglesAxis(es->apos.trBase, axis);
  FX_PlayOrientedEffect(localClientNum, fx, CG_CurrentTime(), cent->lerpOrigin, axis);
}

void CG_PlayFxOnTagEvent(int32_t localClientNum, ClientEntity* cent) {
  const FxEffectDef* def = nullptr;
  const char* tag = nullptr;
  int32_t client = -1;
  if (effectOnTag(localClientNum, cent, false, &def, &tag, &client))
    CG_PlayBoltedEffectOnTag(localClientNum, def, entityNumOf(cent), tag);
}

// Decodes the string exactly as CG_PlayFxOnTagEvent does, so the same parameter on the same entity
// yields the same effect and tag to stop.
void CG_KillFxOnTagEvent(int32_t localClientNum, ClientEntity* cent) {
  const FxEffectDef* def = nullptr;
  const char* tag = nullptr;
  int32_t client = -1;
  if (effectOnTag(localClientNum, cent, false, &def, &tag, &client))
    CG_KillBoltedEffectOnTag(localClientNum, def, entityNumOf(cent), tag);
}

void CG_PlayFxOnTagForClientEvent(int32_t localClientNum, ClientEntity* cent) {
  const FxEffectDef* def = nullptr;
  const char* tag = nullptr;
  int32_t client = -1;
  // The string is parsed with its client prefix, and the effect is played only when that number is
  // the predicted player's own client number.
  if (effectOnTag(localClientNum, cent, true, &def, &tag, &client) && client == cgs().predictedPlayerState.clientNum)
    CG_PlayBoltedEffectOnTag(localClientNum, def, entityNumOf(cent), tag);
}

// The type block is read as six floats whose meaning depends on the event: radii in the first two
// for the explosions, then a magnitude, then a direction. Events that pack the block differently
// read it again in their own case.
void CG_PhysicsEvent(int32_t localClientNum, ClientEntity* cent, uint32_t event) {
  const EntityState* es = stateOf(cent);
  const int32_t num = entityNumOf(cent);
  const float* origin = cent->lerpOrigin;
  const float r0 = blockFloat(es, 0);
  const float r1 = blockFloat(es, 1);
  const float m = blockFloat(es, 2);
  const float d[3] = {blockFloat(es, 3), blockFloat(es, 4), blockFloat(es, 5)};
  // Sends one push to ragdolls, dynamic entities and client physics with the same shape, radii and
  // strength. The two zeros are the damages, so dynamic entities are pushed without being given
  // damage.
  auto push = [&](int32_t kind, const float* direction, float magnitude) {
    ragdollExplosion(localClientNum, kind == 1, origin, r0, r1, direction, magnitude);
    DynEnt_ExplosionEvent(localClientNum, uint16_t(num), kind == 1, origin, r0, r1, direction, magnitude, 0, 0, false);
    CG_PhysicsExplosion(localClientNum, kind, origin, r0, r1, direction, magnitude);
  };
  switch (event) {
    case EV_PHYS_EXPLOSION_SPHERE:
      push(0, nullptr, m);
      break;
    case EV_PHYS_EXPLOSION_CYLINDER:
      push(1, nullptr, m);
      break;
    case EV_PHYS_EXPLOSION_JOLT:
      // A jolt is a cylinder with a direction and a fixed strength of 1; the magnitude word is not
      // used.
      push(1, d, 1.0f);
      break;
    // The reverse of push: dynamic entities receive damage and no force, and ragdolls and client
    // physics are not told. The radius is word 0, and the damages are words 2 and 1 in that order,
    // saturated because they arrive as floats.
    case EV_RADIUSDAMAGE:
      DynEnt_ExplosionEvent(localClientNum, uint16_t(num), false, origin, 0.0f, r0, nullptr, 0.0f, saturate(m), saturate(r1),
                            false);
      break;
    case EV_PHYS_JITTER:
      // Here word 3 is a single value and not the first part of a direction.
      DynEnt_AddPhysicsExplosion(localClientNum, origin, r0, r1, m, d[0]);
      break;
    case EV_EARTHQUAKE: {
      CG_ScreenShakeEvent(localClientNum, cent, event);
      // For an earthquake bytes 8 and 9 hold a short in hundredths, so 150 means 1.5. The float m,
      // read from the same bytes above, has no meaning in this case.
      const float scale = float(blockShort(es, 8)) / 100.0f;
      if (Phys_IsInitialized())
        for (int32_t world = CLIENT_PHYSICS_WORLD_FIRST; world <= CLIENT_PHYSICS_WORLD_LAST; ++world)
          Phys_AddJitter(world, origin, 0.0f, r0, scale, r1);
      break;
    }
    default:
      break;
  }
}

// Unpacks a shake from the type block: radius at byte 0, duration at 4, three scales from 8, three
// frequencies from 14, fade-in at 20 and fade-out at 24. The fields end at byte 28, where the
// effect flags begin.
void CG_ScreenShakeEvent(int32_t localClientNum, ClientEntity* cent, uint32_t event) {
  const EntityState* es = stateOf(cent);
  (void)localClientNum;
  const bool quake = event == EV_EARTHQUAKE;
  const float radius = blockFloat(es, 0);
  const int32_t duration = blockInt(es, 1);
  float scale[3], freq[3];
  // The block carries hundredths, as the shake records keep them.
  for (int32_t i = 0; i < 3; ++i) {
    scale[i] = float(blockShort(es, 8 + 2 * i)) / 100.0f;
    // An earthquake does not read the frequency shorts; all three frequencies are 1.
    freq[i] = quake ? 1.0f : float(blockShort(es, 14 + 2 * i)) / 100.0f;
  }
  const int32_t fadeIn = blockInt(es, 5);
  const int32_t fadeOut = blockInt(es, 6);
  // The low 16 bits of the parameter are a signed number of hundredths: 250 gives 2.5, and 0xFFCE,
  // which is -50, gives -0.5.
  const float exponent = float(int16_t(uint32_t(es->eventParm) & 0xffff)) / 100.0f;
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  // A shake on an entity passes that entity's number with a zero origin. The others pass -1 and a
  // world position.
  if (event == EV_SCREEN_SHAKE_ON_ENT)
    CG_StartShakeCameraFullDefault(duration, entityNumOf(cent), zero, radius, scale[0], scale[1], scale[2], freq[0],
                                   freq[1], freq[2], fadeIn, fadeOut, exponent, 0);
  else
    CG_StartShakeCameraFullDefault(duration, -1, cent->lerpOrigin, radius, scale[0], scale[1], scale[2], freq[0],
                                   freq[1], freq[2], fadeIn, fadeOut, exponent, quake ? 1 : 0);
}

void CG_StanceFeedback(int32_t localClientNum, uint32_t parm) {
  (void)localClientNum;
  if (parm < 1 || parm > 3) return;
  CgEventState* s = CG_GetEventState();
  // Parameters 1, 2 and 3 become states 3, 4 and 5, which leaves 0 free to mean no feedback.
  const int32_t state = int32_t(parm) + 2;
  // A repeat of the state already held leaves its start time and weapon alone, so repeated events
  // do not restart it.
  if (s->stanceFeedback == state) return;
  s->stanceFeedback = state;
  s->stanceFeedbackTime = cgs().time;
  s->stanceFeedbackWeapon = cgs().predictedPlayerState.weapon;
}

// Stops the reload sounds that the parameter selects. The weapon, its mode and the sound variant
// must all come from the same side, predicted for the player's own event and networked otherwise,
// or the alias asked for would not be the one that is playing.
void CG_StopWeaponSoundEvent(int32_t localClientNum, ClientEntity* cent, uint32_t eventFlags) {
  const EntityState* es = stateOf(cent);
  const bool player = (eventFlags & CG_EVENT_PLAYER) != 0;
  const uint32_t weapon = player ? cgs().predictedPlayerState.weapon : es->weapon;
  const bool alt = player ? (cgs().predictedPlayerState.weaponFlags & WEAPON_FLAG_ALT) != 0 : es->weaponAltMode != 0;
  CgEventWeaponInfo info{};
  if (!CG_GetEventWeaponInfo(weapon, alt, &info)) return;
  const int32_t v = player ? 1 : 0;
  const int32_t num = entityNumOf(cent);
  auto stop = [&](int32_t sound) {
    if (info.sounds[sound][v]) CG_StopEntitySound(localClientNum, num, info.sounds[sound][v]);
  };
  switch (es->eventParm) {
    // Either of these values stops both the empty and the normal reload sound, so it does not
    // matter which of them was started.
    case 9:
    case 10:
      stop(CG_WSND_RELOAD_EMPTY);
      stop(CG_WSND_RELOAD);
      break;
    case 11:
    case 12:
      stop(CG_WSND_RELOAD_START);
      break;
    case 13:
      stop(CG_WSND_RELOAD_END);
      break;
    default:
      break;
  }
}

void CG_RumbleEvent(int32_t localClientNum, ClientEntity* cent, uint32_t event) {
  const EntityState* es = stateOf(cent);
  const int32_t num = entityNumOf(cent);
  // Handled ahead of the parameter checks because stopping everything needs no rumble name; the
  // operation number 5 is given directly.
  if (event == EV_STOP_ALL_RUMBLES) {
    CG_RumbleOp(localClientNum, 5, "", num, cent->lerpOrigin);
    return;
  }
  const uint32_t parm = uint32_t(es->eventParm);
  if (parm == 0) return;
  const char* name = configstringOf(CG_CS_RUMBLE, parm, CG_CS_RUMBLE_LAST);
  if (!name || !name[0]) return;
  // The operation is the event's distance from EV_PLAY_RUMBLE_ON_ENT, so the order of the rumble
  // events in the enum must match the operation numbers.
  CG_RumbleOp(localClientNum, int32_t(event - EV_PLAY_RUMBLE_ON_ENT), name, num, cent->lerpOrigin);
}

// Plays the pickup sound for whoever picked the item up. For the player's own item pickup it may
// then also select the weapon. Ammo pickups end after the sound.
void CG_PickupEvent(int32_t localClientNum, ClientEntity* cent, uint32_t event, uint32_t eventFlags) {
  const EntityState* es = stateOf(cent);
  const uint32_t weapon = uint32_t(es->eventParm);
  // The parameter is the weapon number. Zero, anything above 359 and negative values are ignored.
  if (weapon < 1 || weapon > 359) return;
  const bool player = (eventFlags & CG_EVENT_PLAYER) != 0;
  CgEventWeaponInfo info{};
  if (!CG_GetEventWeaponInfo(weapon, false, &info)) return;
  const int32_t sound = event == EV_ITEM_PICKUP ? CG_WSND_ITEM_PICKUP : CG_WSND_AMMO_PICKUP;
  if (const SoundAliasList* list = info.sounds[sound][player ? 1 : 0])
    CG_PlayEntitySoundAlias(localClientNum, entityNumOf(cent), list);
  if (event != EV_ITEM_PICKUP || !player || info.weaponClass == 11) return;
  // A pickup fills an empty choice and does not replace one: an offhand weapon goes to the offhand
  // slot, any other to the main selection, each only while that slot is 0.
  if (info.offhand) {
    if (CG_GetOffhandItem(localClientNum) == 0) CG_SetOffhandItem(localClientNum, weapon);
  } else if (CG_GetWeaponSelection(localClientNum) == 0) {
    CG_SelectWeapon(localClientNum, weapon, 0);
  }
}

// Runs the swing's trace effects, then the bullet-path effects along the view line, then the
// scriptables, and clears the melee marker last. Without a weapon, or with an unknown one, just
// the path step is left out.
void CG_MeleeSwing(int32_t localClientNum, ClientEntity* cent, uint32_t weapon) {
  const EntityState* es = stateOf(cent);
  const int32_t num = es->number;
  CG_MeleeTraceEffects(localClientNum, num, weapon);
  CgEventWeaponInfo info{};
  if (weapon != 0 && CG_GetEventWeaponInfo(weapon, es->weaponAltMode != 0, &info)) {
    float eye[3], forward[3];
    CG_GetEntityEyePosition(localClientNum, num, eye);
    CG_GetEntityViewVectors(localClientNum, num, forward);
    float start[3], end[3];
    for (int32_t i = 0; i < 3; ++i) {
      // The line starts 10 units behind the eye, so something touching the eye is still crossed.
      // With a melee range of 64 and a unit forward vector it is 74 units long.
      start[i] = eye[i] - forward[i] * 10.0f;
      end[i] = eye[i] + forward[i] * info.meleeRange;
    }
    CG_MeleeBulletPathEffects(start, end);
  }
  CG_ScriptableMelee(localClientNum, num);
  CG_ClearMeleeMarker(localClientNum, num);
}
