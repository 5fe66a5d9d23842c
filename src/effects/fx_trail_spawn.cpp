// Trail spawning: trail elements laid along a moving effect's path by
// distance, turn and time, thinned far from the camera by their counter's
// trailing zero bits.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/math/math_quat.h"
#include "core/math/math_vector.h"
#include "effects/fx_elem_spawn.h"

namespace {

// Turns an effect's movement over a frame into trail elements. Distance, turn and time each earn a
// fractional number of elements, and the trail carries the unspent fraction from call to call.
// Each whole element gets an interpolated frame, time and distance, then passes a distance test
// that may skip it, and is finally taken from the system's pool and appended to the trail's list.
// The trail's sequence counter ties these steps together: it seeds the element's random values and
// decides how far away it may still spawn.
constexpr float TWO_PI = 6.2831855f;

const FxElemDef* trailDef(const FxEffect* effect, const FxTrail* trail) {
  const FxEffectDef* def = effect->def;
  if (!def || !def->elemDefs || trail->defIndex >= FX_ElemDefCount(def)) return nullptr;
  return &def->elemDefs[trail->defIndex];
}

// Truncates toward zero, so 0.5 gives 63.5 and is stored as 63, which drawing reads back as 63 /
// 127, about 0.496. The clamp comes before the cast because converting an out-of-range float to an
// integer is undefined.
int8_t packBasis(float component) {
  const float scaled = std::trunc(component * 127.0f);
  return static_cast<int8_t>(std::clamp(scaled, -128.0f, 127.0f));
}

}  // namespace

FxTrailRates FX_GetTrailRates(const FxElemDef* elemDef) {
  FxTrailRates rates{0.0f, 0.0f, 0.0f};
  // All rates zero means nothing new is owed, so such a trail spawns no elements along its path.
  if (!elemDef || !elemDef->mesh) return rates;
  // The trail definition's third, fourth and fifth floats.
  std::memcpy(&rates, reinterpret_cast<const uint8_t*>(elemDef->mesh) + 8, sizeof(rates));
  return rates;
}

float FX_GetEffectTurnAngle(const FxEffect* effect) {
  // Rounding can push the dot product of unit quaternions just past 1, where acos would return
  // NaN.
  const float dot = std::clamp(Vec4Dot(effect->framePrev.quat, effect->frameNow.quat), -1.0f, 1.0f);
  const float a = 2.0f * std::acos(dot);
  // A quaternion and its negation are the same rotation: a dot of -1 gives a = 2π, which folds to
  // a turn of 0.
  return std::min(a, TWO_PI - a);
}

void FX_GetTrailElementFrame(const FxElemDef* elemDef, const FxTrail*, const FxSpatialFrame* frame, int32_t seed,
                             float* outOrigin, float* outLeft, float* outUp) {
  FX_GetSpawnOrigin(frame, elemDef, seed, outOrigin);
  FX_OffsetSpawnOrigin(frame, elemDef, seed, outOrigin);
  Axis axis;
  QuatToAxis(frame->quat, axis);
  Vec3Copy(axis[1], outLeft);
  Vec3Copy(axis[2], outUp);
}

void FX_SpawnTrailElementsAlongPath(FxSystem* system, FxEffect* effect, uint32_t effectHandle, FxTrail* trail,
                                    const FxSpatialFrame* frameBegin, const FxSpatialFrame* frameEnd,
                                    int32_t msecBegin, int32_t msecEnd, float distanceBegin, float distanceEnd,
                                    float turnAngle) {
  const FxTrailRates rates = FX_GetTrailRates(trailDef(effect, trail));
  const float residual = trail->spawnResidual;
  const float owed = std::max(0.0f, distanceEnd - distanceBegin) * rates.perDistance +
                     std::max(0.0f, turnAngle) * rates.perRadian +
                     static_cast<float>(msecEnd - msecBegin) * rates.perMsec + residual;
  // Written as a negation so that a NaN debt also lands here and is reset to zero instead of
  // staying in the residual.
  if (!(owed >= 1.0f)) {
    trail->spawnResidual = std::isfinite(owed) ? owed : 0.0f;
    return;
  }
  // More than the pool holds at once could never live: the rest of a huge
  // debt (a long gap or corrupt rates) is forgiven, its fraction kept.
  const float whole = std::floor(owed);
  const int32_t count = static_cast<int32_t>(std::min(whole, static_cast<float>(FX_TRAIL_ELEM_LIMIT)));
  for (int32_t j = 1; j <= count; ++j) {
    // The residual was earned before this path began, so the first element needs only the
    // remainder. With residual 0.25 and owed 2.5, the elements fall at 0.75 / 2.25 = 0.33 and 1.75
    // / 2.25 = 0.78 of the path, and 0.5 is carried on.
    const float f = (static_cast<float>(j) - residual) / (owed - residual);
    FxSpatialFrame frame;
    for (int32_t i = 0; i < 3; ++i) frame.origin[i] = frameBegin->origin[i] + (frameEnd->origin[i] - frameBegin->origin[i]) * f;
    for (int32_t i = 0; i < 4; ++i) frame.quat[i] = frameBegin->quat[i] + (frameEnd->quat[i] - frameBegin->quat[i]) * f;
    // Blending opposite quaternions can cancel to zero length, which has no direction to
    // normalise.
    if (Vec4Normalize(frame.quat) == 0.0f) std::memcpy(frame.quat, frameBegin->quat, sizeof(frame.quat));
    const int32_t msec = msecBegin + static_cast<int32_t>(static_cast<float>(msecEnd - msecBegin) * f);
    FX_TrySpawnTrailElement(system, effect, effectHandle, trail, &frame, msec,
                            distanceBegin + (distanceEnd - distanceBegin) * f);
  }
  trail->spawnResidual = whole > static_cast<float>(count) ? owed - whole : owed - static_cast<float>(count);
}

void FX_TrySpawnTrailElement(FxSystem* system, FxEffect* effect, uint32_t effectHandle, FxTrail* trail,
                             const FxSpatialFrame* frame, int32_t msec, float distance) {
  const FxElemDef* elemDef = trailDef(effect, trail);
  if (!elemDef) return;
  const float range = elemDef->spawnRange.base + elemDef->spawnRange.amplitude;
  if (range != 0.0f && trail->sequence != 0) {
    // Counter 5 is odd and gets level 1, while 12 (binary 1100) gets level 3: with a range of 500
    // they spawn out to 500 and 1500. Counter 0 skips the test.
    const float level = static_cast<float>(1 + std::countr_zero(static_cast<uint8_t>(trail->sequence)));
    const int32_t seed = FX_TrailElemSeed(static_cast<int8_t>(trail->sequence), effect->randomSeed, elemDef->seedOffset);
    float origin[3], left[3], up[3];
    FX_GetTrailElementFrame(elemDef, trail, frame, seed, origin, left, up);
    const float reach = level * range;
    const bool farFromView = Vec3Distance(origin, system->viewOrigin) > reach;
    const bool farFromCamera = !system->camera.isValid || Vec3Distance(origin, system->camera.origin) > reach;
    if (farFromView && farFromCamera) {
      // The counter must advance on a skip too, or the same low level would be tested again each
      // time and the trail would stop growing at this distance.
      ++trail->sequence;
      return;
    }
  }
  FX_SpawnTrailElement(system, effect, effectHandle, trail, frame, msec, distance);
}

void FX_SpawnTrailElement(FxSystem* system, FxEffect* effect, uint32_t, FxTrail* trail, const FxSpatialFrame* frame,
                          int32_t msec, float distance) {
  const FxElemDef* elemDef = trailDef(effect, trail);
  if (!elemDef) return;
  const int32_t seed = FX_TrailElemSeed(static_cast<int8_t>(trail->sequence), effect->randomSeed, elemDef->seedOffset);
  int32_t msecBegin = msec + elemDef->spawnDelayMsec.base;
  if (elemDef->spawnDelayMsec.amplitude != 0)
    msecBegin += FX_RandomIntRange(seed, FX_RAND_SPAWN_DELAY, 0, elemDef->spawnDelayMsec.amplitude);
  bool linked = false;
  for (const FxEffectDef* e : elemDef->linkedEffects) linked = linked || e;
  // An element already past its life is dropped unless its definition links an effect. The sum is
  // 64-bit so that a long life cannot overflow it.
  if (!linked && int64_t{msecBegin} + FX_ElemLifeSpan(elemDef, seed) <= system->msecNow) return;
  const uint32_t index =
      FX_PoolPop(&system->firstFreeTrailElem, system->trailElems, sizeof(FxTrailElem), FX_TRAIL_ELEM_LIMIT);
  if (index == FX_HANDLE_NONE) return;
  FxTrailElem& elem = system->trailElems[index];
  std::memset(&elem, 0, sizeof(elem));
  // Taken only after the early returns, so a dropped element leaves no reference behind.
  FX_RetainEffect(system, effect);
  float left[3], up[3];
  FX_GetTrailElementFrame(elemDef, trail, frame, seed, elem.origin, left, up);
  elem.distance = distance;
  elem.msecBegin = msecBegin;
  elem.nextTrailElemHandle = FX_HANDLE_NONE;
  elem.verticalVelocity = 0;
  for (int32_t k = 0; k < 3; ++k) {
    elem.basis[0][k] = packBasis(left[k]);
    elem.basis[1][k] = packBasis(up[k]);
  }
  // Stores the value that seeded this element, since drawing rebuilds the same seed from it.
  elem.sequence = trail->sequence++;
  // 36 bytes: a trail element's handle is its position / 4.
  const uint32_t handle = index * 9u;
  // Appending at the tail keeps the list in spawn order, which drawing relies on when it takes the
  // first elements as the oldest. Dividing a handle by 9 recovers its pool index: 45 is element 5.
  if (trail->lastTrailElemHandle != FX_HANDLE_NONE && trail->lastTrailElemHandle / 9 < static_cast<uint32_t>(FX_TRAIL_ELEM_LIMIT))
    system->trailElems[trail->lastTrailElemHandle / 9].nextTrailElemHandle = handle;
  else
    trail->firstTrailElemHandle = handle;
  trail->lastTrailElemHandle = handle;
}
