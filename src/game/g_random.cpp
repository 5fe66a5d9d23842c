// The server game's linear-congruential generator.
#include "game/g_random.h"

namespace {

// Steps one shared 32-bit state and scales its top 15 bits into integers and floats, so draws of
// different kinds advance the same sequence.
constexpr uint32_t RANDOM_MULTIPLIER = 214013;
constexpr uint32_t RANDOM_INCREMENT = 2531011;
constexpr int32_t RANDOM_BITS_SHIFT = 17;  // 32 - 17 = 15 bits per value
constexpr float RANDOM_RANGE = 32768.0f;
static_assert((0xFFFFFFFFu >> RANDOM_BITS_SHIFT) == 32767u, "values hold 15 bits");

uint32_t holdrand;

}  // namespace

void G_SeedRandom(uint32_t seed) { holdrand = seed; }
uint32_t G_GetRandomSeed() { return holdrand; }

int32_t G_RandomInt15() {
  // Unsigned wrap is the modulus; seed 0 gives state 2531011 and value 19.
  holdrand = holdrand * RANDOM_MULTIPLIER + RANDOM_INCREMENT;
  return static_cast<int32_t>(holdrand >> RANDOM_BITS_SHIFT);
}

float G_Random() { return static_cast<float>(G_RandomInt15()) / RANDOM_RANGE; }

float G_CRandom() { return 2.0f * (G_Random() - 0.5f); }

int32_t G_RandomIntRange(int32_t min, int32_t max) {
  // An empty range returns without a draw, leaving the sequence unmoved.
  if (max <= min) return min;
  // 64 bits keep the difference and product from overflowing: span 10 and draw 16384 give 5.
  const int64_t span = int64_t{max} - min;
  return static_cast<int32_t>(min + (span * G_RandomInt15()) / 32768);
}

float G_RandomFloatRange(float min, float max) { return min + (max - min) * G_Random(); }
