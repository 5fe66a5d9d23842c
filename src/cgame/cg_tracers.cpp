// Tracers, barrel spin sounds and overheat effects on the client.
#include "cgame/cg_tracers.h"

#include <cmath>
#include <cstring>

#include "bgame/bg_weapon_sounds.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_public.h"
#include "cgame/cg_sound_play.h"
#include "cgame/cg_tags.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "core/math/math_random.h"
#include "core/math/math_vector.h"
#include "effects/fx_public.h"
#include "script/scr_stringlist.h"
#include "sound/snd_public.h"

// Picks the shots that show a tracer, flies and draws those tracers, and plays barrel spin and
// overheat sounds and effects. CG_ShouldDrawTracer counts shots on the entity, CG_SpawnTracer
// copies the tracer definition's values into a timed local entity, and CG_DrawTracerBeam builds a
// beam from that copy. The spin and overheat functions read the entity's weaponHeatSpin record and
// keep their progress on the entity between updates. CG_RegisterTracerDvars must run before
// thermal or first-person beams are drawn, since drawing reads the dvars through these pointers.
TracerDvars tracer_dvars;

namespace {

// A shot whose impact is this close spawns no tracer.
constexpr float TRACER_MIN_LENGTH = 5.0f;
// Beam segments per texture length: the texture repeats 8 times over it.
constexpr float TRACER_SEGMENTS_PER_TEXTURE = 8.0f;
// The largest value the beam's 8-bit segment count can hold.
constexpr int32_t TRACER_MAX_SEGMENTS = 255;
// fireTagMode 1: the weapon fires from two tags.
constexpr int32_t FIRE_TAG_MODE_TWO_TAGS = 1;

// Reads a field by its byte offset through memcpy, which asks nothing of alignment. T must have
// the size and meaning of the stored field, and the tracer must not be null.
template <typename T>
T tracerValue(const TracerDef* tracer, uint32_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(tracer) + offset, sizeof(value));
  return value;
}

const TracerDef* weaponTracer(uint32_t weapon, bool altMode, bool useAltTracer) {
  return useAltTracer ? BG_GetWeaponTracerAlt(weapon, altMode) : BG_GetWeaponTracer(weapon, altMode);
}

// Pointer distance from entity 0, so the record must be an element of the client's entity array; a
// copy on the stack would give a meaningless number.
int32_t entityNumber(const ClientEntity* cent) { return static_cast<int32_t>(cent - CG_GetEntity(0)); }

struct EntityWeapon {
  uint32_t weapon;
  bool alt;
  const WeaponDef* def;
};
EntityWeapon entityWeapon(const ClientEntity* cent) {
  const uint32_t weapon = cent->currentState.weapon;
  const bool alt = cent->currentState.weaponAltMode != 0;
  return {weapon, alt, BG_GetWeaponDef(weapon, alt)};
}

const SoundAliasList* defSound(const WeaponDef* def, uint32_t field) {
  return BG_ReadWeaponDefRaw<const SoundAliasList*>(def, field);
}

bool spins(const WeaponDef* def) { return BG_ReadWeaponDefRaw<uint8_t>(def, WEAPON_FIELD_SPIN_FLAG) != 0; }

// An alias list's name (its first member).
const char* aliasName(const SoundAliasList* list) {
  // The list itself must not be null; a null name inside it becomes an empty string.
  const char* name;
  std::memcpy(&name, list, sizeof(name));
  return name ? name : "";
}

void playAt(int32_t localClientNum, const ClientEntity* cent, const SoundAliasList* list) {
  CG_PlaySoundAssetByName(localClientNum, entityNumber(cent), cent->lerpOrigin, aliasName(list));
  SND_ShowSubtitle(list);
}

}  // namespace

void CG_RegisterTracerDvars() {
  // The upper bound is the largest finite float, so in practice just the minimum of 0.1 limits the
  // value.
  tracer_dvars.tracer_thermalWidthMult = Dvar_RegisterFloat("tracer_thermalWidthMult", 2.0f, 0.1f, 3.4028235e38f, 0);
  tracer_dvars.tracer_firstPersonMaxWidth =
      Dvar_RegisterFloat("tracer_firstPersonMaxWidth", 4.0f, 0.1f, 3.4028235e38f, 0);
}

uint8_t CG_GetTracerFrequency(const TracerDef* tracer) { return tracerValue<uint8_t>(tracer, TRACER_FIELD_FREQUENCY); }
float CG_GetTracerSpeed(const TracerDef* tracer) { return tracerValue<float>(tracer, TRACER_FIELD_SPEED); }

// ---------------------------------------------------------------------------
// Tracers

bool CG_ShouldDrawTracer(int32_t, uint32_t weapon, bool altMode, bool useAltTracer, ClientEntity* cent) {
  const TracerDef* tracer = weaponTracer(weapon, altMode, useAltTracer);
  if (!tracer) return false;
  const uint8_t f = CG_GetTracerFrequency(tracer);
  // A frequency of 0 never comes round.
  if (f == 0) return false;
  // Starts the count on the first shot, and restarts it when the count left from another tracer is
  // above this one's frequency.
  if (cent->tracerCountdown > f || cent->tracerCountdown == 0) cent->tracerCountdown = f;
  // The value before the decrement decides. With a frequency of 3, a fresh entity sees 3, 2, 1 and
  // draws on the third shot, then starts over at 3; with a frequency of 1 each shot draws.
  const uint8_t was = cent->tracerCountdown--;
  if (was != 1) return false;
  cent->tracerCountdown = f;
  return true;
}

void CG_SpawnTracer(int32_t localClientNum, const float* start, const float* end, const ClientEntity* cent,
                    uint32_t weapon, bool altMode, bool useAltTracer) {
  float d[3];
  Vec3Sub(end, start, d);
  const float length = Vec3Length(d);
  // Written as a negation so that a NaN length is refused too. Past this point the length is above
  // zero and safe to divide by.
  if (!(length > TRACER_MIN_LENGTH)) return;
  const TracerDef* tracer = weaponTracer(weapon, altMode, useAltTracer);
  // A weapon without its own tracer still gets the default one here, whereas CG_ShouldDrawTracer
  // answers false for it.
  if (!tracer) tracer = CG_GetDefaultTracer();
  if (!tracer) return;
  const float speed = CG_GetTracerSpeed(tracer);
  // A tracer that does not move never arrives: its flight time would be
  // infinite (or past any clock), so there is nothing to fly.
  if (!(speed > 0.0f)) return;
  // Flight time in milliseconds, with the speed in units per second: 2000 units at 5000 take 400
  // ms.
  const double flight = static_cast<double>(length) * 1000.0 / static_cast<double>(speed);
  const int32_t frameTime = CG_GetFrameTime(localClientNum);
  // Starts the tracer a random part of up to half a frame in the past, so that tracers of one
  // frame do not all sit at the same distance. A 50 ms frame gives 0 to 24 ms; a frame time of 0
  // must skip the modulo.
  const int32_t delay = frameTime > 0 ? (Rand_Crt() % frameTime) / 2 : 0;
  const int32_t startTime = CG_CurrentTime() - delay;
  // Keeps startTime plus flight inside a 32-bit integer, so that the cast for endTime below cannot
  // overflow. It comes before the allocation, so a refused tracer takes no local entity.
  if (!(flight < 2147483647.0 - static_cast<double>(startTime))) return;

  LocalEntity* le = CG_AllocLocalEntity(localClientNum);
  le->kind = LOCAL_ENTITY_TRACER;
  le->firstPerson = cent && entityNumber(cent) == CG_GetLocalPlayerEntityNum(localClientNum);
  le->pos.trType = TR_LINEAR;
  le->pos.trTime = startTime;
  Vec3Copy(start, le->pos.trBase);
  // Scales the whole path to a velocity whose length is the speed: a path of (2000, 0, 0) at 5000
  // becomes (5000, 0, 0) per second.
  Vec3Scale(d, speed / length, le->pos.trDelta);
  le->endTime = startTime + static_cast<int32_t>(flight);
  le->length = length;
  le->tracerLength = tracerValue<float>(tracer, TRACER_FIELD_LENGTH);
  le->material = tracerValue<const Material*>(tracer, TRACER_FIELD_MATERIAL);
  le->width = tracerValue<float>(tracer, TRACER_FIELD_WIDTH);
  le->textureLength = tracerValue<float>(tracer, TRACER_FIELD_TEXTURE_LENGTH);
  le->scroll = tracerValue<float>(tracer, TRACER_FIELD_SCROLL);
  std::memcpy(le->colors, reinterpret_cast<const uint8_t*>(tracer) + TRACER_FIELD_COLORS, sizeof(le->colors));
  le->effect = tracerValue<const FxEffectDef*>(tracer, TRACER_FIELD_EFFECT);
  if (le->effect) {
    float axis[3][3];
    Vec3Scale(d, 1.0f / length, axis[0]);
    // The other two axes are picked at random around the flight direction, which gives the effect
    // a random roll.
    RandomPerpendicularVectors(axis[0], axis[1], axis[2]);
    // The effect receives the same trajectory and end time as the local entity, so both travel
    // together.
    FX_PlayTrajectoryEffect(localClientNum, le->effect, startTime, start, axis,
                            reinterpret_cast<const uint32_t*>(&le->pos), static_cast<uint32_t>(le->endTime));
  }
}

void CG_DrawTracerBeam(const float* start, const float* end, const LocalEntity* tracer, bool thermal) {
  FxBeam beam{};
  beam.kind = FX_BEAM_KIND_TRACER;
  Vec3Copy(start, beam.start);
  Vec3Copy(end, beam.end);
  beam.width = tracer->width;
  // The thermal factor comes before the first-person cap, so the cap holds in thermal view too.
  // With the default dvars a width of 3 becomes 6 and is then cut to 4 for the player's own
  // tracer.
  if (thermal) beam.width *= tracer_dvars.tracer_thermalWidthMult->current.value;
  if (tracer->firstPerson)
    beam.width = std::fmin(beam.width, tracer_dvars.tracer_firstPersonMaxWidth->current.value);
  beam.material = thermal ? CG_GetThermalTracerMaterial() : tracer->material;
  // Clamped as a float: a texture length of 0 (or a tiny one) would make
  // the count infinite or past any integer, and such a beam is one segment.
  float d[3];
  Vec3Sub(end, start, d);
  // A beam of 100 units with a texture length of 200 gives 100 * 8 / 200 = 4 segments.
  float segments = tracer->textureLength > 0.0f ? Vec3Length(d) * TRACER_SEGMENTS_PER_TEXTURE / tracer->textureLength
                                                : 1.0f;
  // The negated test also turns NaN into one segment. Together with the upper clamp it keeps the
  // cast to 8 bits in range.
  if (!(segments >= 1.0f)) segments = 1.0f;
  if (segments > static_cast<float>(TRACER_MAX_SEGMENTS)) segments = static_cast<float>(TRACER_MAX_SEGMENTS);
  beam.segmentCount = static_cast<uint8_t>(segments);
  // The tracer's third value is its wiggle.
  beam.endWidth = tracer->scroll;
  std::memcpy(beam.colors, tracer->colors, sizeof(beam.colors));
  FX_AddBeam(&beam);
}

// ---------------------------------------------------------------------------
// Barrel spin and overheat

int32_t BG_GetWeaponSpinSoundLevels(const ClientEntity* cent) {
  const WeaponDef* def = entityWeapon(cent).def;
  int32_t levels = 0;
  // A step counts when it has both an up and a down sound, and the first incomplete step ends the
  // count: if step 2 lacks its down sound, the result is 2 whatever follows. The sounds lie 8
  // bytes apart, one pointer each.
  while (levels < WEAPON_SPIN_SOUND_STEPS &&
         defSound(def, WEAPON_FIELD_SPIN_UP_SOUNDS + 8u * static_cast<uint32_t>(levels)) &&
         defSound(def, WEAPON_FIELD_SPIN_DOWN_SOUNDS + 8u * static_cast<uint32_t>(levels)))
    ++levels;
  return levels;
}

bool CG_WeaponIsOverheated(int32_t, const ClientEntity* cent) {
  const EntityWeapon w = entityWeapon(cent);
  const int32_t now = CG_CurrentTime();
  // Either full heat or a hold time that has not yet passed counts, so a weapon can stay
  // overheated after its heat has dropped below full.
  return BG_GetWeaponHeatFraction(w.weapon, w.alt, &cent->weaponHeatSpin, now, nullptr) >= 1.0f ||
         cent->overheatHoldTime >= now;
}

void CG_UpdateWeaponSpinLoop(int32_t localClientNum, ClientEntity* cent) {
  const WeaponDef* def = entityWeapon(cent).def;
  const SoundAliasList* loop = defSound(def, WEAPON_FIELD_SPIN_LOOP_SOUND);
  if (!spins(def) || !loop) return;
  if (!(cent->currentState.eFlags & EF_TURRET_OR_VEHICLE_WEAPON)) return;
  // The loop is played for the local player's own entity; other entities get none from here.
  if (entityNumber(cent) != CG_GetLocalPlayerEntityNum(localClientNum)) return;
  const float f = BG_GetWeaponSpinFraction(def, &cent->weaponHeatSpin, CG_CurrentTime());
  // A dvar that is not registered counts as not paused.
  const bool paused = com_dvars.cl_paused && com_dvars.cl_paused->current.integer != 0;
  if (f > 0.0f && !paused) CG_PlayLoopSound(localClientNum, loop, f);
}

void CG_UpdateWeaponSpinSounds(int32_t localClientNum, ClientEntity* cent) {
  const WeaponDef* def = entityWeapon(cent).def;
  if (!spins(def)) return;
  const int32_t now = CG_CurrentTime();
  const bool spinning = cent->spinningNow != 0;
  // Once a sound has played, a change of direction goes on at once. In the same direction the next
  // step waits until spinTopReached is set and its time is due.
  if (cent->lastSpinSoundTime && spinning == (cent->lastSpinning != 0)) {
    // Looks one frame ahead, so that the next sound starts slightly early instead of leaving a
    // gap. With a due time of 1200 and 50 ms frames it passes from 1151 on.
    const bool due = now - 1 + CG_GetFrameTime(localClientNum) >= cent->lastSpinSoundTime;
    if (!(cent->spinTopReached && due)) return;
  }
  const int32_t levels = BG_GetWeaponSpinSoundLevels(cent);
  // A time of 0 means that nothing has played yet, so the level is taken from the barrel's actual
  // spin. At half spin with 5 levels, 2.5 becomes 3 when spinning up and 2 when spinning down.
  // Later calls step the level by one instead.
  if (!cent->lastSpinSoundTime) {
    const float scaled = BG_GetWeaponSpinFraction(def, &cent->weaponHeatSpin, now) * static_cast<float>(levels);
    cent->spinLevel = static_cast<uint8_t>(spinning ? std::ceil(scaled) : std::floor(scaled));
  }
  cent->lastSpinning = spinning;
  // Cleared before the sound is chosen; the top sound sets it again just below, and
  // CG_DelayWeaponSpinSounds can set it afterwards.
  cent->spinTopReached = 0;
  cent->lastSpinSoundTime = now;
  const SoundAliasList* sound;
  if (spinning) {
    // Also the case for a weapon without complete steps: with 0 levels it goes straight to the top
    // sound.
    if (cent->spinLevel >= levels) {
      sound = defSound(def, WEAPON_FIELD_SPIN_TOP_SOUND);
      cent->spinTopReached = 1;
    } else {
      sound = defSound(def, WEAPON_FIELD_SPIN_UP_SOUNDS + 8u * cent->spinLevel);
      ++cent->spinLevel;
    }
  } else {
    // Fully spun down: the top sound is stopped and no new one starts.
    if (cent->spinLevel == 0) {
      CG_StopEntitySound(localClientNum, entityNumber(cent), defSound(def, WEAPON_FIELD_SPIN_TOP_SOUND));
      return;
    }
    // Lowered before the read, while spinning up raises it after the read, so both directions use
    // matching steps: from level 3 the down sounds are 2, 1, 0.
    --cent->spinLevel;
    sound = defSound(def, WEAPON_FIELD_SPIN_DOWN_SOUNDS + 8u * cent->spinLevel);
  }
  if (sound) playAt(localClientNum, cent, sound);
}

void CG_UpdateWeaponOverheat(int32_t localClientNum, ClientEntity* cent) {
  const uint32_t weapon = cent->currentState.weapon;
  if (!BG_WeaponHasHeat(weapon, false)) return;
  const bool overheated = CG_WeaponIsOverheated(localClientNum, cent);
  // Acts on the change to overheated, so sound and effect start once per overheating and not on
  // each update while it lasts.
  if (overheated && !cent->overheated) {
    const WeaponDef* def = BG_GetWeaponDef(weapon, false);
    if (const SoundAliasList* sound = defSound(def, WEAPON_FIELD_OVERHEAT_SOUND)) playAt(localClientNum, cent, sound);
    if (const auto* fx = BG_ReadWeaponDefRaw<const FxEffectDef*>(def, WEAPON_FIELD_OVERHEAT_EFFECT)) {
      const int32_t now = CG_CurrentTime();
      // Bolted by the tags' bones in the entity's model, not by their names.
      const int32_t entity = entityNumber(cent);
      const auto playOnTag = [&](const char* tagName) {
        uint8_t bone = 0;
        if (tagName && CG_GetEntityTagBoneIndex(localClientNum, entity, tagName, &bone))
          FX_PlayBoltedEffect(localClientNum, fx, now, entity, bone, false);
      };
      // A weapon without a flash tag may yield null text, which playOnTag skips.
      playOnTag(ScrString_GetTextOrNull(BG_GetFlashTag(weapon, false)));
      if (BG_ReadWeaponDefRaw<int32_t>(def, WEAPON_FIELD_FIRE_TAG_MODE) == FIRE_TAG_MODE_TWO_TAGS)
        playOnTag("tag_flash_2");
    }
  }
  // Stored on each update, cooled down or not, so that the next overheating is seen as a change
  // again.
  cent->overheated = overheated;
}

void CG_DelayWeaponSpinSounds(ClientEntity* cent, int32_t msec) {
  // Once the flag is set, further calls do nothing until CG_UpdateWeaponSpinSounds clears it, so a
  // delay is not added twice to the same step.
  if (msec == 0 || cent->spinTopReached) return;
  // Turns the time of the last sound into the due time of the next: a sound at 1000 with a delay
  // of 200 makes 1200, which CG_UpdateWeaponSpinSounds compares with the clock.
  cent->lastSpinSoundTime += msec;
  cent->spinTopReached = 1;
}

void CG_ClearSpinRecord(ClientEntity* cent) { std::memset(&cent->weaponHeatSpin, 0, sizeof(cent->weaponHeatSpin)); }

void CG_ResetClientEntityWeaponState(int32_t, int32_t entityNum) {
  ClientEntity* cent = CG_GetEntity(entityNum);
  if (!cent) return;
  cent->lastSpinning = 0;
  cent->spinTopReached = 0;
  // The 0 makes the next CG_UpdateWeaponSpinSounds take its level from the actual spin again. The
  // heat and spin record is left alone; CG_ClearSpinRecord clears that.
  cent->lastSpinSoundTime = 0;
  cent->spinLevel = 0;
}
