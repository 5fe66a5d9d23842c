// Collision sound sets and the speed-scaled collision sound.
#include "cgame/cg_sound_sets.h"

#include "sound/snd_public.h"

namespace {

CgCollisionSoundSet sets[CG_COLLISION_SOUND_SETS]{};

}  // namespace

CgCollisionSoundSet* CG_GetCollisionSoundSet(int32_t index) {
  return index >= 0 && index < CG_COLLISION_SOUND_SETS ? &sets[index] : nullptr;
}

void CG_ClearCollisionSoundSets() {
  for (CgCollisionSoundSet& s : sets) s = CgCollisionSoundSet{};
}

float CG_CollisionSoundCurve(int32_t curve, float min, float max, float t) {
  switch (curve) {
    case 0:
      return min + (max - min) * t;
    case 1:
      return min + (max - min) * t * t;
    default:
      return 1.0f;
  }
}

void CG_ScaleSpeedSound(int32_t, const float* origin, uint32_t soundSet, float speed, int32_t surface) {
  const CgCollisionSoundSet* set = CG_GetCollisionSoundSet(soundSet < uint32_t(CG_COLLISION_SOUND_SETS)
                                                               ? int32_t(soundSet)
                                                               : -1);
  if (!set || surface < 0 || surface >= CG_COLLISION_SURFACES) return;
  const SoundAliasList* alias = set->aliases[surface];
  if (!alias || !(speed >= set->speedMin)) return;
  if (speed > set->speedMax) speed = set->speedMax;
  const float range = set->speedMax - set->speedMin;
  // Equal ends (or a maximum under the minimum) play the top of the scale.
  const float t = range > 0.0f ? (speed - set->speedMin) / range : 1.0f;
  SND_QueueSpeedSound(alias, origin, CG_CollisionSoundCurve(set->volumeCurve, set->volumeMin, set->volumeMax, t),
                      CG_CollisionSoundCurve(set->pitchCurve, set->pitchMin, set->pitchMax, t));
}
