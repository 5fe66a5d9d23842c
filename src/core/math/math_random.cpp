// Random-number helpers.
#include "core/math/math_random.h"

#include <atomic>

#include "core/math/math_matrix.h"
#include "core/math/math_vector.h"

namespace {

struct RandomGlobals {
  alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t engineSeed = RANDOM_ENGINE_SEED_INITIAL;
};
RandomGlobals g_random;

thread_local uint32_t t_crtSeed = 1;

// The seed is shared by every thread without a lock: concurrent callers may
// see repeated or skipped values, which is accepted. Relaxed atomic loads and
// stores (not a read-modify-write) keep exactly that behaviour while making
// the sharing well-defined.
uint32_t advanceEngineSeed() {
  std::atomic_ref<uint32_t> seed(g_random.engineSeed);
  const uint32_t next = seed.load(std::memory_order_relaxed) * 214013u + 2531011u;
  seed.store(next, std::memory_order_relaxed);
  return next >> 17;
}

}  // namespace

int RandomIntRange(int min, int max) {
  const int64_t r = advanceEngineSeed();
  const int64_t span = static_cast<int64_t>(max) - static_cast<int64_t>(min);
  return static_cast<int>(((r * span) >> 15) + min);
}

float RandomFloatRange(float min, float max) {
  const float r = static_cast<float>(advanceEngineSeed());
  return r * (max - min) * (1.0f / 32768.0f) + min;
}

uint32_t* RandomGetSeedPtr() { return &g_random.engineSeed; }

int Rand_Crt() {
  t_crtSeed = t_crtSeed * 214013u + 2531011u;
  return static_cast<int>((t_crtSeed >> 16) & 0x7FFFu);
}

void Rand_CrtSeed(uint32_t seed) { t_crtSeed = seed; }

float RandomFloat() { return static_cast<float>(Rand_Crt()) * (1.0f / 32768.0f); }

float RandomSignedFloat() { return static_cast<float>(Rand_Crt()) * (1.0f / 32768.0f) * 2.0f - 1.0f; }

int RandWithSeed(uint32_t* seed) {
  *seed = *seed * 1103515245u + 12345u;
  // Signed division truncates toward zero, unlike a shift.
  return (static_cast<int32_t>(*seed) / 65536) & 0x7FFF;
}

void RandomPerpendicularVectors(const float* dir, float* out1, float* out2) {
  const float t[3] = {-dir[2], dir[0], -dir[1]};
  float p[3];
  Vec3Mad(t, -Vec3Dot(dir, t), dir, p);
  // For dir along +-(1, 1, -1) the swizzle is parallel to dir and p
  // vanishes; fall back to a true perpendicular so the result stays a unit
  // vector.
  if (Vec3LengthSq(p) < 1e-12f) PerpendicularVector(dir, p);
  const float degrees = static_cast<float>(Rand_Crt()) * (1.0f / 32768.0f) * 360.0f;
  RotatePointAroundVector(out1, dir, p, degrees);
  Vec3Normalize(out1);
  Vec3Cross(dir, out1, out2);
}
