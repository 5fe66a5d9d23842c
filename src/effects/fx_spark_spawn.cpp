// Spark fountains: the particles of a fountain definition are launched once
// per effect, at the first spawn of that definition, and every element of
// the definition shares them; their bounces are traced ahead of time, 16
// particles per update, along a few chords of growing length.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/math/math_vector.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_elem_spawn.h"

namespace {

constexpr float SEGMENT_NEVER = FLT_MAX;
// Time budget of a particle counted from its launch, not per segment: a segment that starts at
// 1200 ms is traced for the remaining 3800 ms.
constexpr float SIMULATED_MSEC = 5000.0f;
constexpr int32_t PARTICLES_PER_STEP = 16;
// The arc's chords end at these times after the segment's start; the first
// 10 ms are never traced, so sparks leave the surface they start on.
constexpr float ARC_SAMPLES[] = {10.0f, 20.0f, 60.0f, 180.0f, 540.0f, 1620.0f, 4860.0f};
constexpr uint32_t SPARK_CONTENT_MASK = 0x2001;

// The runtime generator's 15 bits (0 to 32767): this one's RAND_MAX is
// larger.
float rand15() { return static_cast<float>(std::rand() & 0x7FFF); }

// Three rand() values in [-1, 1] normalised (a zero vector counts as
// length 1).
void randUnitVector(float* out) {
  // Maps 0 to -1 and 32767 to about 1.
  for (int32_t k = 0; k < 3; ++k) out[k] = rand15() * 6.103702e-5f - 1.0f;
  const float length = Vec3Length(out);
  const float inverse = 1.0f / (length > 0.0f ? length : 1.0f);
  Vec3Scale(out, inverse, out);
}

// Gravity is added along z, so a negative value pulls down. With a z speed of 0.5 per ms, gravity
// -0.001 and t = 100, the height changes by 50 - 5 = 45.
void arcPoint(const float* p, const float* v, float g, float t, float* out) {
  for (int32_t k = 0; k < 3; ++k) out[k] = p[k] + v[k] * t;
  out[2] += 0.5f * g * t * t;
}

// Mirrors r into the half space of axis, then blends: spread 0 gives the axis, 1 gives r itself or
// its mirror. For axis (0, 0, 1), spread 0.5 and r (0, 0.6, -0.8), r turns into (0, -0.6, 0.8) and
// the blend is (0, -0.3, 0.9) before normalising.
void aroundWith(const float* axis, float spread, const float* r, float* out) {
  const float sign = Vec3Dot(r, axis) < 0.0f ? -1.0f : 1.0f;
  for (int32_t k = 0; k < 3; ++k) out[k] = (1.0f - spread) * axis[k] + spread * sign * r[k];
  Vec3Normalize(out);
}

}  // namespace

// Reads six floats at fixed byte offsets of the raw extra block; bytes 12 to 27 are not read.
// memcpy avoids any demand on the block's alignment. Without a definition or block, all the values
// are zero.
FxSparkFountainParams FX_GetSparkFountainParams(const FxElemDef* elemDef) {
  FxSparkFountainParams params{};
  if (!elemDef || !elemDef->extra52) return params;
  const uint8_t* d = elemDef->extra52;
  std::memcpy(&params.gravity, d + 0, 4);
  std::memcpy(&params.bounceFactor, d + 4, 4);
  std::memcpy(&params.bounceSpread, d + 8, 4);
  std::memcpy(&params.minSpeed, d + 28, 4);
  std::memcpy(&params.maxSpeed, d + 32, 4);
  std::memcpy(&params.launchSpread, d + 36, 4);
  return params;
}

void FX_RandomDirectionAround(const float* axis, float spread, int32_t seed, float* out) {
  float r[3];
  FX_RandomUnitVectorFromTable(seed, r);
  aroundWith(axis, spread, r, out);
}

// Solves a*t² + b*t + c = 0 and returns 0 when no root qualifies, so a caller cannot tell that
// from a root at 0. Below 1e-11 the quadratic term is dropped to avoid dividing by almost nothing.
float FX_SmallestNonNegativeRoot(float a, float b, float c) {
  if (std::fabs(a) < 1e-11f) {
    if (std::fabs(b) >= 1e-11f) {
      const float t = -c / b;
      if (t >= 0.0f) return t;
    }
    return 0.0f;
  }
  const float d = b * b - 4.0f * a * c;
  if (d < 0.0f) return 0.0f;
  // Giving the square root the sign of a makes t1 the smaller root for either sign. For a = -1, b
  // = 3, c = -2: s = -1, t1 = 1 and t2 = 2.
  const float s = (a < 0.0f ? -1.0f : 1.0f) * std::sqrt(d);
  const float t1 = -(s + b) / (2.0f * a);
  if (t1 >= 0.0f) return t1;
  const float t2 = (s - b) / (2.0f * a);
  return t2 >= 0.0f ? t2 : 0.0f;
}

// Times are in milliseconds from the segment's start. The out parameters are written only when the
// result is true; a missing trace hook or a limit of 10 ms or less counts as no hit.
bool FX_TraceParticleArc(const float* start, const float* velocity, float gravity, float msecLimit,
                         uint32_t contentMask, float* outTime, float* outPoint, float* outNormal,
                         float* outCorrectedVelocity) {
  const FxClientGameHooks& hooks = FX_GetClientGameHooks();
  if (!hooks.particleTrace || !(msecLimit > ARC_SAMPLES[0])) return false;
  float prevTime = ARC_SAMPLES[0];
  float prev[3];
  arcPoint(start, velocity, gravity, prevTime, prev);
  for (size_t s = 1; s <= std::size(ARC_SAMPLES); ++s) {
    // Chords are cut at the limit, and one extra pass covers the time after the last sample. A
    // limit of 100 traces 10-20, 20-60 and 60-100; a limit of 5000 ends with 4860-5000.
    const float nextTime = s < std::size(ARC_SAMPLES) ? std::min(ARC_SAMPLES[s], msecLimit) : msecLimit;
    float next[3];
    arcPoint(start, velocity, gravity, nextTime, next);
    float fraction = 1.0f;
    float normal[3] = {0.0f, 0.0f, 1.0f};
    hooks.particleTrace(0, prev, next, contentMask, &fraction, normal);
    if (fraction < 1.0f) {
      float hit[3];
      Vec3Lerp(prev, next, fraction, hit);
      // The hit lies on the straight chord, not on the curve, so its time is found from height:
      // the first moment after prevTime when the arc reaches hit's z. If there is none, the root
      // is 0 and the chord's start time is used.
      const float tau = FX_SmallestNonNegativeRoot(0.5f * gravity, gravity * prevTime + velocity[2], prev[2] - hit[2]);
      const float tHit = prevTime + tau;
      Vec3Copy(velocity, outCorrectedVelocity);
      if (tHit > 0.0f) {
        float p[3];
        arcPoint(start, velocity, gravity, tHit, p);
        // Spreads the remaining miss over the flight so that the arc passes through hit at tHit: a
        // miss of 2 units after 40 ms adds 0.05 per ms.
        for (int32_t k = 0; k < 3; ++k) outCorrectedVelocity[k] += (hit[k] - p[k]) / tHit;
      }
      *outTime = tHit;
      Vec3Copy(hit, outPoint);
      Vec3Copy(normal, outNormal);
      return true;
    }
    if (nextTime >= msecLimit) break;
    prevTime = nextTime;
    Vec3Copy(next, prev);
  }
  return false;
}

// Links are byte offsets into the state array, so a valid one is a multiple of the state's size. A
// misaligned or out-of-range link ends the search with null, and the guard stops a list that loops
// back on itself.
FxSparkFountainState* FX_FindSparkFountainState(FxSystem* system, FxEffect* effect, int32_t elemDefIndex) {
  uint32_t link = effect->firstSparkFountainState;
  for (int32_t guard = 0; link != FX_HANDLE_NONE && guard < FX_SPARK_FOUNTAIN_STATE_LIMIT; ++guard) {
    const uint32_t index = link / sizeof(FxSparkFountainState);
    if (link % sizeof(FxSparkFountainState) != 0 || index >= static_cast<uint32_t>(FX_SPARK_FOUNTAIN_STATE_LIMIT))
      return nullptr;
    FxSparkFountainState* state = &system->sparkFountainStates[index];
    if (state->defIndex == elemDefIndex) return state;
    link = state->nextState;
  }
  return nullptr;
}

// The handle counts units of 1024 bytes from the start of the block array. One that does not land
// on a block's first byte, or lies past the array, gives null.
FxSparkFountainBlock* FX_SparkFountainBlock(FxSystem* system, uint32_t blockHandle) {
  const uint32_t index = blockHandle * 1024u / sizeof(FxSparkFountainBlock);
  if (blockHandle * 1024u % sizeof(FxSparkFountainBlock) != 0 || index >= static_cast<uint32_t>(FX_SPARK_FOUNTAIN_BLOCK_LIMIT))
    return nullptr;
  return &system->sparkFountainBlocks[index];
}

bool FX_SpawnSparkFountainElement(FxSystem* system, FxEffect* effect, int32_t elemDefIndex, FxElem* elem,
                                  int32_t seed) {
  FxSparkFountainState* state = FX_FindSparkFountainState(system, effect, elemDefIndex);
  if (!state) return false;
  // Set once the particles are launched, whether or not their bounces are traced yet. Later
  // elements stop here, so the first element's origin and axis serve them all.
  if (state->simulated) return true;
  const FxElemDef* elemDef = &effect->def->elemDefs[elemDefIndex];
  if (!elemDef->extra52) return false;
  FxOrientation orient;
  FX_GetElementOrientation(elemDef, effect, &effect->frameNow, seed, &orient, &system->camera);
  float origin[3];
  FX_OrientationTransformPoint(&orient, elem->origin, origin);
  float angles[3];
  float axis[3][3];
  FX_GetElementAxis(elemDef, seed, &orient, 0, angles, axis);
  const FxSparkFountainParams params = FX_GetSparkFountainParams(elemDef);
  const uint32_t blocks = std::min<uint32_t>(state->blockCount, FX_SPARK_FOUNTAIN_MAX_BLOCKS);
  for (uint32_t b = 0; b < blocks; ++b) {
    FxSparkFountainBlock* block = FX_SparkFountainBlock(system, state->blocks[b]);
    if (!block) continue;
    for (FxSparkFountainParticle& p : block->particles) {
      std::memset(&p, 0, sizeof(p));
      float dir[3];
      float r[3];
      randUnitVector(r);
      // Here r is used over the full sphere; the blend with spread 1 would fold it into the half
      // around the axis.
      if (params.launchSpread == 1.0f)
        Vec3Copy(r, dir);
      else
        aroundWith(axis[0], params.launchSpread, r, dir);
      const float speed =
          params.minSpeed + (params.maxSpeed - params.minSpeed) * rand15() / 32767.0f;
      p.segmentStart[0] = 0.0f;
      Vec3Copy(origin, p.segmentOrigin[0]);
      Vec3Scale(dir, speed, p.segmentVelocity[0]);
      // Marks the later segments as not reached: their start lies beyond the simulated time, so
      // the bounce loop does not trace them.
      for (int32_t s = 1; s < FX_SPARK_SEGMENT_COUNT; ++s) p.segmentStart[s] = SEGMENT_NEVER;
    }
  }
  state->simulated = 1;
  state->simParticleOffset = 0;
  // With this flag the cursor starts past the last usable block, so the bounce step returns at
  // once and the sparks stay on their first arc.
  state->simBlock = (elemDef->flags & FX_ELEM_EMIT_ATTACHED) ? static_cast<uint8_t>(blocks) : 0;
  return true;
}

void FX_SimulateParticleBounces(FxSystem* system, const FxElemDef* elemDef, FxSparkFountainState* state) {
  if (state->simBlock >= state->blockCount || state->simBlock >= FX_SPARK_FOUNTAIN_MAX_BLOCKS) return;
  FxSparkFountainBlock* block = FX_SparkFountainBlock(system, state->blocks[state->simBlock]);
  const FxSparkFountainParams params = FX_GetSparkFountainParams(elemDef);
  const uint32_t mask = SPARK_CONTENT_MASK;
  for (int32_t i = 0; block && i < PARTICLES_PER_STEP; ++i) {
    // The modulo keeps the batch inside the block when its particle count is not a multiple of 16.
    FxSparkFountainParticle& p = block->particles[(state->simParticleOffset + i) % FX_SPARK_BLOCK_PARTICLES];
    for (int32_t s = 0; s < FX_SPARK_SEGMENT_COUNT; ++s) {
      const float start = p.segmentStart[s];
      float tHit, hit[3], normal[3], corrected[3];
      const bool bounced = start < SIMULATED_MSEC &&
                           FX_TraceParticleArc(p.segmentOrigin[s], p.segmentVelocity[s], params.gravity,
                                               SIMULATED_MSEC - start, mask, &tHit, hit, normal, corrected);
      // The particle flies on along this segment for good, so whatever follows is reset to
      // unreached.
      if (!bounced) {
        for (int32_t r = s + 1; r < FX_SPARK_SEGMENT_COUNT; ++r) {
          p.segmentStart[r] = SEGMENT_NEVER;
          Vec3Clear(p.segmentOrigin[r]);
          Vec3Clear(p.segmentVelocity[r]);
        }
        break;
      }
      // The corrected velocity replaces the launched one, so this arc ends exactly where the next
      // segment begins.
      Vec3Copy(corrected, p.segmentVelocity[s]);
      if (s + 1 >= FX_SPARK_SEGMENT_COUNT) break;
      p.segmentStart[s + 1] = start + tHit;
      Vec3Copy(hit, p.segmentOrigin[s + 1]);
      float r[3], bent[3];
      randUnitVector(r);
      aroundWith(normal, params.bounceSpread, r, bent);
      float v[3];
      Vec3Copy(corrected, v);
      // Velocity at the moment of impact: gravity has acted for the whole flight of tHit ms.
      v[2] += params.gravity * tHit;
      // Mirrors the velocity about the bent normal, then scales it. For v (0.3, 0, -0.4), bent (0,
      // 0, 1) and a factor of 0.5, twoDot is -0.8 and the result is (0.15, 0, 0.2).
      const float twoDot = 2.0f * Vec3Dot(v, bent);
      for (int32_t k = 0; k < 3; ++k) p.segmentVelocity[s + 1][k] = params.bounceFactor * (v[k] - twoDot * bent[k]);
    }
  }
  // Advances even when the block was null, so a bad handle is passed over and does not stall the
  // blocks after it.
  state->simParticleOffset = static_cast<uint8_t>(state->simParticleOffset + PARTICLES_PER_STEP);
  if (state->simParticleOffset >= FX_SPARK_BLOCK_PARTICLES) {
    state->simParticleOffset = 0;
    ++state->simBlock;
  }
}
