// Seeded random numbers of the shared game code.
#include "bgame/bg_random.h"

namespace {

// n steps of the generator folded into one multiply and add.
struct Step {
  uint32_t multiplier;
  uint32_t increment;
};
constexpr Step compose(Step first, Step then) {
  return {then.multiplier * first.multiplier, then.multiplier * first.increment + then.increment};
}
constexpr Step ONE_STEP = {BG_RANDOM_MULTIPLIER, BG_RANDOM_INCREMENT};
constexpr Step FOUR_STEPS = compose(compose(ONE_STEP, ONE_STEP), compose(ONE_STEP, ONE_STEP));

int32_t draw(uint32_t* seed) {
  *seed = *seed * BG_RANDOM_MULTIPLIER + BG_RANDOM_INCREMENT;
  return static_cast<int32_t>((*seed >> 17) & 0x7FFF);
}

}  // namespace

int32_t BG_Random(uint32_t* seed) { return draw(seed); }

float BG_RandomFloat(uint32_t* seed) { return static_cast<float>(draw(seed)) / 32768.0f; }

float BG_RandomFloatRange(float min, float max, uint32_t* seed) {
  return min + (max - min) * static_cast<float>(draw(seed)) / 32768.0f;
}

int32_t BG_RandomIntRange(int32_t min, int32_t max, uint32_t* seed) {
  // The span may not fit 32 bits (min and max of opposite signs).
  const int64_t span = static_cast<int64_t>(max) - min;
  return static_cast<int32_t>(min + ((static_cast<int64_t>(draw(seed)) * span) >> 15));
}

void BG_AdvanceRandomSeed(uint32_t* seed) { *seed = *seed * FOUR_STEPS.multiplier + FOUR_STEPS.increment; }

uint32_t BG_PackRandomBits(uint32_t* seed, uint32_t flag) {
  const uint32_t first = static_cast<uint32_t>(draw(seed));
  const uint32_t second = static_cast<uint32_t>(draw(seed));
  return (((second & 7u) | ((first & 15u) << 3)) << 1) | flag;
}
