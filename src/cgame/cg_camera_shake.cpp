// Camera shake slots, their evaluation and the wave the view adds.
#include "cgame/cg_camera_shake.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "core/math/math_random.h"
#include "core/memory/memfile.h"

namespace {

// Keeps a set of shake slots per local client and turns the strongest shake into an offset on the
// view angles. The start functions fill a record, evaluate it once so that it has a strength to
// compete with, and pass it to CG_AddShakeCamera, which copies it into a slot. Each frame
// CG_ApplyCameraShake evaluates the slots again and adds the largest wave. Evaluation must come
// before CG_GetShakeCameraWave, which reads the strength and fade stored in the record.
CameraShakeSet shakeSets[CG_MAX_LOCAL_CLIENTS];

// Scales arrive as floats and are kept x 100 in 16 bits; a value outside
// that range saturates rather than wrapping.
int16_t hundredths(float value) {
  // Truncates toward zero: 1.25 becomes 125, while 400 saturates at 32767 (327.67 when read back).
  // The negated test below also catches NaN, which becomes 0 because casting it to an integer is
  // undefined.
  const float scaled = value * 100.0f;
  if (!(scaled > -32768.0f)) return std::isnan(scaled) ? 0 : -32768;
  if (scaled > 32767.0f) return 32767;
  return static_cast<int16_t>(scaled);
}

// The entity is looked up at each evaluation, so the source follows it as it moves; the stored
// origin serves when CG_GetEntity returns null.
const float* shakeSource(const CameraShake* shake) {
  if (shake->entityNum != -1) {
    if (const ClientEntity* cent = CG_GetEntity(shake->entityNum)) return cent->lerpOrigin;
  }
  return shake->origin;
}

float largest(const float* v) { return std::max(v[0], std::max(v[1], v[2])); }

}  // namespace

CameraShakeSet* CG_GetCameraShakeSet(int32_t localClientNum) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return nullptr;
  return &shakeSets[localClientNum];
}

bool CG_EvaluateShakeCamera(int32_t, const ClientGameState* cgs, CameraShake* shake) {
  const float* source = shakeSource(shake);
  // A restored start time can lie anywhere in the int range: the difference
  // is taken wide so that it cannot wrap into a live shake.
  const int64_t elapsed = int64_t{cgs->time} - shake->startTime;
  // The end is exclusive. That also keeps the fades from dividing by zero: a zero fade-out would
  // need e > duration to reach its division, a zero fade-in e < 0.
  if (elapsed < 0 || static_cast<float>(elapsed) >= shake->duration) return false;
  float falloff = 1.0f;
  if (shake->radius > 0.0f) {
    const float dx = cgs->refdef.origin[0] - source[0];
    const float dy = cgs->refdef.origin[1] - source[1];
    const float dz = cgs->refdef.origin[2] - source[2];
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Linear in distance: radius 400 at distance 100 gives 0.75. Beyond the radius it is 0, yet
    // the function can still return true, with strength 0.
    falloff = std::clamp(1.0f - distance / shake->radius, 0.0f, 1.0f);
  }
  const float e = static_cast<float>(elapsed);
  float fade = 1.0f;
  // Duration 1000, fade-in 200, fade-out 500: at 100 ms the fade is 0.5, from 200 to 500 it is 1,
  // at 750 it is 0.5 again. Where the two overlap, the fade-in wins.
  if (e < shake->fadeInTime) {
    fade = e / shake->fadeInTime;
  } else if (e > shake->duration - shake->fadeOutTime) {
    fade = 1.0f - (e - (shake->duration - shake->fadeOutTime)) / shake->fadeOutTime;
  }
  if (!(fade > 0.0f)) return false;
  shake->strength = falloff * fade;
  shake->fade = fade;
  return true;
}

void CG_AddShakeCamera(int32_t localClientNum, const CameraShake* shake) {
  CameraShakeSet* set = CG_GetCameraShakeSet(localClientNum);
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!set || !cgs) return;
  CameraShake* target = nullptr;
  for (CameraShake& slot : set->shakes) {
    // A slot is free when its shake has ended or starts in the future, as after the clock went
    // back. A cleared slot has duration 0 and so counts as ended.
    if (slot.startTime > cgs->time || static_cast<float>(cgs->time) >= static_cast<float>(slot.startTime) + slot.duration) {
      target = &slot;
      break;
    }
  }
  if (!target) {
    // Slot strengths are those of their last evaluation. A tie keeps the shake already in the
    // slot.
    float weakest = shake->strength;
    for (CameraShake& slot : set->shakes) {
      if (slot.strength < weakest) {
        weakest = slot.strength;
        target = &slot;
      }
    }
  }
  if (target) *target = *shake;
}

void CG_StartShakeCamera(int32_t localClientNum, float scale, int32_t duration, const float* origin, float radius) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!cgs) return;
  CameraShake shake{};
  shake.startTime = cgs->time;
  shake.duration = static_cast<float>(duration);
  shake.fadeOutTime = static_cast<float>(duration);
  shake.fadeInTime = 0.0f;
  shake.radius = radius;
  std::memcpy(shake.origin, origin, sizeof(shake.origin));
  shake.scale1 = shake.scale2 = shake.scale3 = hundredths(scale);
  shake.freq1 = shake.freq2 = shake.freq3 = 100;
  shake.entityNum = -1;
  shake.exponent = 1;
  shake.simple = 1;
  CG_EvaluateShakeCamera(localClientNum, cgs, &shake);
  CG_AddShakeCamera(localClientNum, &shake);
}

void CG_StartShakeCameraDefault(float scale, int32_t duration, const float* origin, float radius) {
  CG_StartShakeCamera(0, scale, duration, origin, radius);
}

void CG_StartShakeCameraFull(int32_t localClientNum, int32_t duration, int32_t entityNum, const float* origin,
                             float radius, float scale1, float scale2, float scale3, float freq1, float freq2,
                             float freq3, int32_t fadeIn, int32_t fadeOut, float exponent, int32_t mode) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!cgs) return;
  CameraShake shake{};
  shake.startTime = cgs->time;
  shake.duration = static_cast<float>(duration);
  shake.radius = radius;
  // A source outside the entities shakes from the request's origin, as a
  // restored one does.
  if (entityNum < -1 || entityNum >= int32_t(MAX_GENTITIES)) entityNum = -1;
  shake.entityNum = entityNum;
  if (entityNum == -1 && origin) std::memcpy(shake.origin, origin, sizeof(shake.origin));
  shake.scale1 = hundredths(scale1);
  shake.scale2 = hundredths(scale2);
  shake.scale3 = hundredths(scale3);
  shake.freq1 = hundredths(freq1);
  shake.freq2 = hundredths(freq2);
  shake.freq3 = hundredths(freq3);
  shake.fadeInTime = static_cast<float>(fadeIn);
  shake.fadeOutTime = static_cast<float>(fadeOut);
  shake.exponent = hundredths(exponent);
  shake.simple = mode == 1 ? 1 : 0;
  // At elapsed time 0 a fade-in makes the fade 0, so strength stays at its initial 0: such a shake
  // can take a free slot but displaces no running one.
  CG_EvaluateShakeCamera(localClientNum, cgs, &shake);
  CG_AddShakeCamera(localClientNum, &shake);
}

void CG_StartShakeCameraFullDefault(int32_t duration, int32_t entityNum, const float* origin, float radius,
                                    float scale1, float scale2, float scale3, float freq1, float freq2, float freq3,
                                    int32_t fadeIn, int32_t fadeOut, float exponent, int32_t mode) {
  CG_StartShakeCameraFull(0, duration, entityNum, origin, radius, scale1, scale2, scale3, freq1, freq2, freq3, fadeIn,
                          fadeOut, exponent, mode);
}

void CG_GetShakeCameraWave(const CameraShake* shake, float* a, float* w) {
  if (shake->simple) {
    const float s = std::min(shake->strength, 1.0f);
    const float scale = shake->scale1 / 100.0f;
    // Strength already contains the fade, so the fade counts twice. Scale, fade and strength of
    // 0.5 each give k = 0.0625, hence amplitudes of 1.125, 1 and 0.625.
    const float k = scale * scale * shake->fade * s;
    a[0] = 18.0f * k;
    a[1] = 16.0f * k;
    a[2] = 10.0f * k;
    w[0] = 8.0f;
    w[1] = 15.0f;
    w[2] = 12.0f;
    return;
  }
  // An exponent of 2 (stored as 200) turns strength 0.5 into 0.25. The cap bounds negative
  // exponents, whose result grows as strength nears 0.
  const float p = std::min(std::pow(shake->strength, shake->exponent / 100.0f), 1.0f);
  a[0] = shake->scale1 / 100.0f * p * shake->fade;
  a[1] = shake->scale3 / 100.0f * p * shake->fade;
  a[2] = shake->scale2 / 100.0f * p * shake->fade;
  w[0] = shake->freq1 / 100.0f;
  w[1] = shake->freq2 / 100.0f;
  w[2] = shake->freq3 / 100.0f;
}

void CG_ApplyCameraShake(int32_t localClientNum) {
  CameraShakeSet* set = CG_GetCameraShakeSet(localClientNum);
  ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!set || !cgs) return;
  // With time in units of 600 ms and the factor pi below, frequency w has a period of 1200 / w ms:
  // 8 gives 150 ms.
  const float t = static_cast<float>(cgs->time) / 600.0f;
  float best[3] = {0.0f, 0.0f, 0.0f};
  float bestFreq[3] = {0.0f, 0.0f, 0.0f};
  for (CameraShake& slot : set->shakes) {
    if (!CG_EvaluateShakeCamera(localClientNum, cgs, &slot)) continue;
    float a[3];
    float w[3];
    CG_GetShakeCameraWave(&slot, a, w);
    // Waves are compared by their largest single amplitude; on a tie the earlier slot stays.
    if (largest(a) > largest(best)) {
      std::memcpy(best, a, sizeof(best));
      std::memcpy(bestFreq, w, sizeof(bestFreq));
    }
  }
  if (best[0] <= 0.0f && best[1] <= 0.0f && best[2] <= 0.0f) {
    // The phase is drawn anew only while nothing shakes. It has to stay fixed during a shake, or
    // the sine would jump from frame to frame.
    set->phase = RandomSignedFloat() * std::numbers::pi_v<float>;
    return;
  }
  for (int32_t i = 0; i < 3; ++i) {
    cgs->viewAngles[i] += std::sin(bestFreq[i] * std::numbers::pi_v<float> * t + set->phase) * best[i];
  }
}

void CG_SaveShakeCamera(int32_t localClientNum, MemFile* file) {
  CameraShakeSet* set = CG_GetCameraShakeSet(localClientNum);
  if (!set) return;
  MemFile_WriteData(file, sizeof(CameraShakeSet), set);
}

void CG_LoadShakeCamera(int32_t localClientNum, MemFile* file) {
  CameraShakeSet* set = CG_GetCameraShakeSet(localClientNum);
  if (!set) return;
  // Read into a local copy first, so that a failed read leaves the current slots as they were.
  CameraShakeSet loaded{};
  MemFile_ReadData(file, sizeof(CameraShakeSet), &loaded);
  if (file->failed) return;
  for (CameraShake& slot : loaded.shakes) {
    if (slot.entityNum < -1 || slot.entityNum >= int32_t(MAX_GENTITIES)) slot.entityNum = -1;
  }
  *set = loaded;
}

void CG_ClearShakeCamera(int32_t localClientNum) {
  CameraShakeSet* set = CG_GetCameraShakeSet(localClientNum);
  if (!set) return;
  std::memset(set->shakes, 0, sizeof(set->shakes));
}
