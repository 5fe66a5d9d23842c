// Vehicle sounds: the engine state machine, the two blended engine layers,
// the extra loop, tyre and foot sounds by the ground under the wheels,
// turning sounds, the spawn fade-in and the in-air pitch, and the collision
// and suspension sounds of the vehicles' entity events.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_skel.h"
#include "anim/xmodel.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "core/dvars/dvar.h"
#include "core/math/math_angles.h"
#include "database/records/db_records.h"
#include "sound/snd_public.h"
#include "vehicle/client/cg_vehicle.h"
#include "vehicle/veh_record.h"

namespace {

// The alias record's two level values and its flag byte.
constexpr size_t ALIAS_LEVEL_A = 60;
// Byte offsets into the alias record, read through aliasRead. Bit 0 of the flag byte marks the
// sounds that follow the spawn fade-in.
constexpr size_t ALIAS_LEVEL_B = 64;
constexpr size_t ALIAS_FLAGS = 92;
// Milliseconds during which a weaker hit than the last one stays silent.
constexpr int32_t COLLISION_HOLD_MS = 500;
// Units from the view origin. Nearer vehicles get their sound placed on the tag's bone, farther
// ones at the centre of their bounds.
constexpr float SOUND_TAG_RANGE = 400.0f;
constexpr float EPSILON = 1.1920929e-7f;

struct AudioDvars {
  const dvar* pitchUpLerp;
  const dvar* pitchDownLerp;
  const dvar* spawnVolumeTime;
};
// The pointers stay null until VehicleAudio_RegisterDvars has run, which is why they are read
// through dv with a fallback.
AudioDvars g_adv{};

float dv(const dvar* d, float fallback) { return d ? d->current.value : fallback; }

template <typename T>
T aliasRead(const SoundAlias* alias, size_t offset) {
  // Copying the bytes keeps the read valid whatever the alignment of the offset. T has to be
  // trivially copyable and the offset has to lie inside the record.
  T v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(alias) + offset, sizeof(T));
  return v;
}

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Client time in milliseconds, the base of every end time kept in the record. Without a client
// game state the time of the record's last update stands in, so timers pause instead of jumping.
int32_t now(const VehicleClientState* st) {
  const ClientGameState* cgs = CG_GetClientGameState(int32_t(st->localClientNum));
  return cgs ? cgs->time : st->lastUpdateTime;
}

const VehicleDef* defOf(const VehicleClientState* st) { return Vehicle_GetClientDef(st); }

// The set picked by the alternate-sound bit.
bool altSet(const VehicleClientState* st) { return (st->stateFlags & VEH_CL_FLAG_ALT_SOUNDS) != 0; }

// Shorthand for the named pick. The result is dropped, so a null list or a zero volume simply
// plays nothing.
void play(VehicleClientState* st, const SoundAliasList* list, int32_t offset = 0, float volume = 1.0f,
          float pitch = 1.0f) {
  VehicleAudio_PlaySoundInternal(st, list, offset, volume, pitch, true);
}

void stopOnEntity(const VehicleClientState* st, const SoundAliasList* list) {
  if (list && list->name) SND_StopSoundsOnEnt(st->entityNum, list->name);
}

// Enters the speed-up at fraction f of its sound, 0 being the start. The caller stops whatever
// sound it is leaving. Without a speed-up sound the engine goes straight to running.
void enterSpeedUp(VehicleClientState* st, const VehicleDef* def, float f) {
  const int32_t t = now(st);
  if (def->speedUpSound) {
    st->engineState = VEH_ENGINE_SPEEDING_UP;
    const int32_t length = def->speedUpSoundLength;
    const int32_t offset = int32_t(float(length) * f);
    // The end is dated as if the sound had started offset ms ago. With a length of 2000 and f 0.25
    // the offset is 500 and the end is t + 1500.
    st->speedUpEnd = t - offset + length;
    // In the air the running sound replaces the speed-up, and f is kept so that the speed-up can
    // resume from there on landing.
    if ((st->stateFlags & VEH_CL_FLAG_IN_AIR) && def->runningSound) {
      play(st, def->runningSound, 0, 1.0f, st->enginePitch);
      st->speedUpHold = 1;
      st->speedUpFraction = f;
    } else {
      play(st, def->speedUpSound, offset);
      st->speedUpHold = 0;
      st->speedUpFraction = 0.0f;
    }
  } else {
    st->engineState = VEH_ENGINE_RUNNING;
    play(st, def->runningSound, 0, 1.0f, st->enginePitch);
  }
}

// Mirror of enterSpeedUp: f is the part of the slow-down sound to skip, and without such a sound
// the engine drops to idle at once.
void enterSlowDown(VehicleClientState* st, const VehicleDef* def, float f) {
  const int32_t t = now(st);
  if (def->slowDownSound) {
    st->engineState = VEH_ENGINE_SLOWING_DOWN;
    const int32_t length = def->slowDownSoundLength;
    const int32_t offset = int32_t(float(length) * f);
    st->slowDownEnd = t - offset + length;
    play(st, def->slowDownSound, offset);
  } else {
    st->engineState = VEH_ENGINE_IDLE;
    play(st, def->idleSound);
  }
}

// Advances the engine by at most one transition per update. It reads driven, enginePitch and
// soundOrigin, so VehicleAudio_Update has to set these first.
void engineStep(VehicleClientState* st, const VehicleDef* def) {
  const int32_t t = now(st);
  const bool engineOff = (st->stateFlags & VEH_CL_FLAG_ENGINE_OFF) != 0;
  switch (st->engineState) {
    case VEH_ENGINE_OFF:
      if (engineOff) break;
      if (def->startSound) {
        st->engineState = VEH_ENGINE_STARTING;
        st->startSoundEnd = t + def->startSoundLength;
        play(st, def->startSound);
      } else {
        st->engineState = VEH_ENGINE_IDLE;
        play(st, def->idleSound);
      }
      break;
    // Neither the off flag nor the throttle is looked at here; the start sound runs its full
    // length and idle then reacts to both.
    case VEH_ENGINE_STARTING:
      if (t >= st->startSoundEnd) {
        st->engineState = VEH_ENGINE_IDLE;
        play(st, def->idleSound);
      }
      break;
    // The stop sound is reached from this state alone, so a running engine has to come back
    // through idle before it can switch off. Off wins over throttle when both are set.
    case VEH_ENGINE_IDLE:
      play(st, def->idleSound);
      if (engineOff) {
        st->engineState = VEH_ENGINE_OFF;
        play(st, def->stopSound);
      } else if (st->driven) {
        enterSpeedUp(st, def, 0.0f);
      }
      break;
    case VEH_ENGINE_SPEEDING_UP:
      if (st->speedUpEnd > t) {
        const int32_t length = def->speedUpSoundLength;
        // Share of the speed-up still to play, 1 at its start and near 0 at its end. A zero length
        // gives 0 and avoids the division.
        const float r = length > 0 ? float(st->speedUpEnd - t) / float(length) : 0.0f;
        if (!st->driven) {
          stopOnEntity(st, def->speedUpSound);
          // The unplayed share becomes the skipped share, so the revs turn round where they are.
          // After 500 of 2000 ms r is 0.75, and a slow-down of 1000 ms starts at 750 with 250 ms
          // left.
          enterSlowDown(st, def, r);
        } else if ((st->stateFlags & VEH_CL_FLAG_IN_AIR) && def->runningSound) {
          play(st, def->runningSound, 0, 1.0f, st->enginePitch);
          // Done only on the first airborne update: the speed-up is cut off and the share already
          // played is remembered, 0.25 when r is 0.75.
          if (!st->speedUpHold) {
            stopOnEntity(st, def->speedUpSound);
            st->speedUpHold = 1;
            st->speedUpFraction = 1.0f - r;
          }
          // Pushing the end back by the step keeps the remaining time constant while airborne;
          // otherwise the speed-up would run out in mid-air.
          st->speedUpEnd += st->timeStep;
        } else if (st->speedUpHold) {
          // Back on the ground, the speed-up restarts at the remembered fraction, and enterSpeedUp
          // clears the hold.
          enterSpeedUp(st, def, st->speedUpFraction);
        }
      } else {
        st->engineState = VEH_ENGINE_RUNNING;
        play(st, def->runningSound, 0, 1.0f, st->enginePitch);
      }
      break;
    case VEH_ENGINE_RUNNING:
      play(st, def->runningSound, 0, 1.0f, st->enginePitch);
      if (!st->driven) enterSlowDown(st, def, 0.0f);
      break;
    case VEH_ENGINE_SLOWING_DOWN:
      if (t >= st->slowDownEnd) {
        st->engineState = VEH_ENGINE_IDLE;
        play(st, def->idleSound);
      } else if (st->driven) {
        stopOnEntity(st, def->slowDownSound);
        const int32_t length = def->slowDownSoundLength;
        // Same turn-round the other way: with 250 of 1000 ms of slow-down left, the speed-up
        // starts a quarter of the way in.
        enterSpeedUp(st, def, length > 0 ? float(st->slowDownEnd - t) / float(length) : 0.0f);
      }
      break;
    // A state outside the known values is brought back to idle, and the idle sound follows at the
    // next step.
    default:
      st->engineState = VEH_ENGINE_IDLE;
      break;
  }
}

// Plays the low and high layers together, each a blend of two sounds steered by one speed share s
// from 0 to 1. At s = 0.25 the low pair blends at 0.75 and the high pair at 0.25.
void engineLayers(VehicleClientState* st, const VehicleDef* def) {
  // Relies on the enum order: off and starting lie below idle and have no layers.
  if (st->engineState < VEH_ENGINE_IDLE) return;
  const bool alt = altSet(st);
  const float fullSpeed = alt ? VEH_ClDefRead<float>(def, 1632) : VEH_ClDefRead<float>(def, 1592);
  // Only the forward speed counts, in either direction, except for a helicopter, whose whole
  // velocity does.
  float speed = std::fabs(st->localVelocity[0]);
  if (def->type == VEH_TYPE_HELICOPTER)
    speed = std::sqrt(st->localVelocity[0] * st->localVelocity[0] + st->localVelocity[1] * st->localVelocity[1] +
                      st->localVelocity[2] * st->localVelocity[2]);
  // Without a positive full speed the share is 1, which also avoids a division by zero.
  float s = fullSpeed > 0.0f ? clamp01(speed / fullSpeed) : 1.0f;
  const float yawScale = VEH_ClDefRead<float>(def, 56);
  // A car that turns faster than it drives takes its share from the turn rate, so turning on the
  // spot still raises the engine.
  if (def->type == VEH_TYPE_PHYS_CAR && yawScale > 0.0f)
    s = std::max(s, clamp01(std::fabs(st->angularVelocity[1]) / yawScale));
  const auto pair = [&](SoundAliasList* const* normal, SoundAliasList* const* alternate, float blend) {
    // The alternate pair is used only when both of its sounds exist; one alone falls back to the
    // normal pair.
    SoundAliasList* const* use = alt && alternate[0] && alternate[1] ? alternate : normal;
    if (!use[0] || !use[1]) return;
    VehicleAudio_PlayBlendedSound(st, use[0], use[1], blend, 0, 1.0f);
  };
  pair(def->engineLowSounds, def->altEngineLowSounds, 1.0f - s);
  pair(def->engineHighSounds, def->altEngineHighSounds, s);
}

void extraLoop(VehicleClientState* st, const VehicleDef* def) {
  if (!def->extraLoopSound) return;
  const float full = def->extraLoopFullSpeed;
  // With a full speed the loop's volume follows the forward speed and it is silent at rest.
  // Without one it plays at full volume, except when the engine is off and the vehicle stands
  // still.
  if (full > 0.0f) {
    const float volume = std::min(std::fabs(st->localVelocity[0]) / full, 1.0f);
    if (volume > 0.0f) play(st, def->extraLoopSound, 0, volume);
    return;
  }
  const float speedSq = st->localVelocity[0] * st->localVelocity[0] + st->localVelocity[1] * st->localVelocity[1] +
                        st->localVelocity[2] * st->localVelocity[2];
  if (st->engineState == VEH_ENGINE_OFF && speedSq <= EPSILON) return;
  play(st, def->extraLoopSound);
}

// Chooses one ground surface for the whole vehicle, then sets the volume from forward and sideways
// speed.
void surfaceSound(VehicleClientState* st, const VehicleDef* def) {
  const VehicleClientBones* b = Vehicle_GetClientBones(int32_t(st->slot));
  int32_t surface = 0;
  float best = 1.0f;
  bool keep = false;
  for (int32_t w = 0; w < VEH_CLIENT_WHEELS && b && !keep; ++w) {
    // Wheels without a bone and wheels without a known surface do not vote.
    if (b->wheelBones[w] >= VEH_BONE_UNKNOWN || b->surface[w] == 0) continue;
    const float fraction = float(b->fraction[w]) / 65535.0f;
    // A full fraction means the wheel's trace met no ground.
    if (fraction >= 1.0f) continue;
    // The surface of the last update wins as long as one wheel still touches it, so the sound does
    // not flicker when the wheels straddle two surfaces. Otherwise the wheel with the smallest
    // fraction decides.
    if (b->surface[w] == st->surface) {
      surface = st->surface;
      keep = true;
    } else if (fraction < best) {
      best = fraction;
      surface = b->surface[w];
    }
  }
  // Stored even when 0, so after a jump the next contact is chosen afresh.
  st->surface = uint8_t(surface);
  // The range check has to come before the table read.
  if (!surface || surface >= 53 || !def->surfaceSounds[surface]) return;
  const float forward = def->surfaceForwardSpeed > 0.0f ? clamp01(std::fabs(st->localVelocity[0]) / def->surfaceForwardSpeed) : 0.0f;
  const float side = def->surfaceSideSpeed > 0.0f ? clamp01(std::fabs(st->localVelocity[1]) / def->surfaceSideSpeed) : 0.0f;
  // Half the forward speed gives 0.5; full side speed at a weight of 0.4 adds 0.4, making 0.9. The
  // sum may pass 1 and is clamped when played.
  const float volume = forward + side * def->surfaceSideWeight;
  if (volume <= 0.0f) return;
  // Entry 0 is the fallback when the surface's own list yields no sound.
  if (!VehicleAudio_PlaySoundInternal(st, def->surfaceSounds[surface], 0, volume, 1.0f, false))
    VehicleAudio_PlaySoundInternal(st, def->surfaceSounds[0], 0, volume, 1.0f, false);
}

void turningSound(VehicleClientState* st, const VehicleDef* def, const ClientEntity* cent) {
  const bool alt = altSet(st);
  const SoundAliasList* loop = alt ? def->altTurnSound : def->turnSound;
  const SoundAliasList* stop = alt ? def->altTurnStopSound : def->turnStopSound;
  const VehicleEntityNet a = VEH_ReadEntityNet(cent->currentState);
  const VehicleEntityNet b = VEH_ReadEntityNet(cent->nextState);
  // More than half a degree of turret pitch or yaw between the two snapshots counts as turning.
  const bool turning =
      std::fabs(AngleDelta(b.angles[3], a.angles[3])) > 0.5f || std::fabs(AngleDelta(b.angles[4], a.angles[4])) > 0.5f;
  if (turning) {
    play(st, loop);
  } else if (st->turning) {
    // Played once, on the update where the turning ends, since the flag is cleared below.
    play(st, stop);
  }
  st->turning = turning ? 1 : 0;
}

void soundOrigin(VehicleClientState* st, const VehicleDef* def, const ClientEntity* cent) {
  const ClientGameState* cgs = CG_GetClientGameState(int32_t(st->localClientNum));
  const ScrString tag = altSet(st) ? def->altEngineSoundTag : def->engineSoundTag;
  DObj* obj = CG_VehicleGetDObj(cent);
  if (obj && tag && cgs) {
    float d[3];
    for (int32_t i = 0; i < 3; ++i) d[i] = cent->lerpOrigin[i] - cgs->refdef.origin[i];
    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < SOUND_TAG_RANGE * SOUND_TAG_RANGE) {
      // The record's -2 and -1 match the bone cache's 254 and 255, not looked up and missing.
      uint8_t bone = st->soundTagBone == -2 ? VEH_BONE_UNKNOWN : uint8_t(st->soundTagBone);
      const bool found = DObjGetBoneIndex(obj, tag, &bone);
      st->soundTagBone = found ? int8_t(bone) : -1;
      DObjAnimMat mat{};
      if (found && DObjCalcBoneMatrix(obj, bone, &mat)) {
        Axis axis;
        AnglesToAxis(cent->lerpAngles, axis);
        // The bone's offset is in model space, so it is turned by the entity's axes before the
        // origin is added.
        for (int32_t i = 0; i < 3; ++i)
          st->soundOrigin[i] = cent->lerpOrigin[i] + mat.trans[0] * axis[0][i] + mat.trans[1] * axis[1][i] +
                               mat.trans[2] * axis[2][i];
        return;
      }
    }
  }
  // Zeroed first, so an entity without a DObj sounds from its own origin.
  XModelBounds bounds{};
  if (obj) DObjGetBounds(obj, &bounds);
  for (int32_t i = 0; i < 3; ++i) st->soundOrigin[i] = cent->lerpOrigin[i] + bounds.midPoint[i];
}

}  // namespace

void VehicleAudio_RegisterDvars() {
  g_adv.pitchUpLerp = Dvar_RegisterFloat("vehAudio_inAirPitchUpLerp", 0.75f, 0.0f, 2.0f, 4);
  g_adv.pitchDownLerp = Dvar_RegisterFloat("vehAudio_inAirPitchDownLerp", 1.2f, 0.0f, 2.0f, 4);
  g_adv.spawnVolumeTime = Dvar_RegisterFloat("vehAudio_spawnVolumeTime", 2.0f, 0.0f, 30.0f, 68);
}

// Needs lastUpdateTime and stateFlags filled in beforehand. The fade length is taken from the dvar
// here, so a later change affects only vehicles initialised afterwards.
void VehicleAudio_Init(VehicleClientState* st) {
  st->spawnTime = st->lastUpdateTime;
  st->fadeInLength = int32_t(dv(g_adv.spawnVolumeTime, 2.0f) * 1000.0f);
  st->soundTagBone = -2;
  st->volumeScale = 0.0f;
  st->enginePitch = 1.0f;
  // A vehicle that appears with its engine on starts in idle, without the start sound.
  st->engineState = (st->stateFlags & VEH_CL_FLAG_ENGINE_OFF) ? VEH_ENGINE_OFF : VEH_ENGINE_IDLE;
}

// Returns true only when a sound was handed to the sound system; surfaceSound relies on this for
// its fallback.
bool VehicleAudio_PlaySoundInternal(VehicleClientState* st, const SoundAliasList* list, int32_t startOffset,
                                    float volume, float pitch, bool namedPick) {
  if (volume == 0.0f || !list) return false;
  const SoundAlias* alias = namedPick ? SND_PickSoundAliasForVehicle(list, st->entityNum)
                                      : SND_PickSoundAlias(list, st->entityNum);
  if (!alias) return false;
  if (aliasRead<uint8_t>(alias, ALIAS_FLAGS) & 1) {
    volume *= st->volumeScale;
    // At the very start of the fade-in the scale is 0 and the sound is skipped altogether.
    if (volume == 0.0f) return false;
  }
  SND_PlaySoundAliasWithParams(alias, clamp01(volume), pitch, st->entityNum, st->soundOrigin, startOffset, 0);
  return true;
}

void VehicleAudio_PlayBlendedSound(VehicleClientState* st, const SoundAliasList* a, const SoundAliasList* b,
                                   float blend, int32_t startOffset, float volume) {
  if (volume == 0.0f || !a || !b) return;
  const SoundAlias* first = SND_PickSoundAliasForVehicle(a, st->entityNum);
  const SoundAlias* second = SND_PickSoundAliasForVehicle(b, st->entityNum);
  if (!first || !second) return;
  // At either end of the blend only one alias counts, so nothing is played when both level values
  // of that one are zero.
  if (blend == 0.0f && aliasRead<float>(first, ALIAS_LEVEL_A) == 0.0f && aliasRead<float>(first, ALIAS_LEVEL_B) == 0.0f)
    return;
  if (blend == 1.0f && aliasRead<float>(second, ALIAS_LEVEL_A) == 0.0f &&
      aliasRead<float>(second, ALIAS_LEVEL_B) == 0.0f)
    return;
  // The first alias alone decides whether the fade-in applies to the pair.
  if (aliasRead<uint8_t>(first, ALIAS_FLAGS) & 1) {
    volume *= st->volumeScale;
    if (volume == 0.0f) return;
  }
  SND_PlayBlendedSoundAlias(first, second, blend, clamp01(volume), 1.0f, st->entityNum, st->soundOrigin,
                            uint32_t(startOffset), 0);
}

void VehicleAudio_Update(int32_t, ClientEntity* cent, VehicleClientState* st) {
  // The record is keyed by slot, so a record that belongs to another entity is left alone.
  if (!cent || !st || st->entityNum != uint16_t(cent->nextState.number)) return;
  const VehicleDef* def = defOf(st);
  if (!def) return;
  // Comes first because every sound started below is placed at the stored origin.
  soundOrigin(st, def, cent);
  // Throttle with the brake held does not count as driving.
  st->driven = (st->stateFlags & VEH_CL_FLAG_THROTTLE) && !(st->stateFlags & VEH_CL_FLAG_BRAKE) ? 1 : 0;
  const int32_t t = now(st);
  // Linear fade-in: with a length of 2000 ms, 500 ms after the spawn leaves 1500, so the scale is
  // 0.25.
  if (st->fadeInLength > 0 && t < st->spawnTime + st->fadeInLength)
    st->volumeScale = clamp01(1.0f - float(st->spawnTime + st->fadeInLength - t) / float(st->fadeInLength));
  else
    st->volumeScale = 1.0f;
  const float dt = float(st->timeStep) * 0.001f;
  // The pitch drifts to the definition's air pitch only while airborne under throttle, and returns
  // to 1 otherwise. Both rates are per second, hence dt in seconds.
  if ((st->stateFlags & VEH_CL_FLAG_IN_AIR) && st->driven)
    st->enginePitch = ApproachValueLinear(def->airEnginePitch, st->enginePitch, dv(g_adv.pitchUpLerp, 0.75f), dt);
  else
    st->enginePitch = ApproachValueLinear(1.0f, st->enginePitch, dv(g_adv.pitchDownLerp, 1.2f), dt);
  engineStep(st, def);
  engineLayers(st, def);
  extraLoop(st, def);
  surfaceSound(st, def);
  turningSound(st, def, cent);
}

void VehicleAudio_PlayCollision(int32_t, ClientEntity* cent, float strength) {
  VehicleClientState* st = Vehicle_GetClientState(cent);
  const VehicleDef* def = st ? defOf(st) : nullptr;
  if (!def || !def->collisionSound) return;
  const int32_t t = now(st);
  // Inside the hold time an equal or stronger hit still gets through. After 0.8 at time 1000, a
  // 0.5 at 1300 is dropped, while a 0.9 plays and moves the hold to 1800.
  if (st->nextCollisionTime > t && st->lastCollisionStrength > strength) return;
  st->lastCollisionStrength = strength;
  st->nextCollisionTime = t + COLLISION_HOLD_MS;
  // The strength doubles as the volume, clamped to 1 when played.
  play(st, def->collisionSound, 0, strength);
}

void VehicleAudio_PlayEventSound(int32_t, ClientEntity* cent, uint32_t event) {
  VehicleClientState* st = Vehicle_GetClientState(cent);
  const VehicleDef* def = st ? defOf(st) : nullptr;
  if (!def) return;
  // Every event number other than 135 gets the hard sound, so the caller must pass suspension
  // events only.
  play(st, event == 135 ? def->suspensionSoftSound : def->suspensionHardSound);
}
