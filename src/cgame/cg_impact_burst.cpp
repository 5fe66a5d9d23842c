// Impact bursts.
#include "cgame/cg_impact_burst.h"

#include <cstring>

#include "bgame/bg_player_state.h"
#include "cgame/cg_public.h"
#include "core/math/math_random.h"

namespace {

// next is the slot the coming burst will take and stays within 0 to 3 through the mask in
// CG_AddImpactBurst.
struct BurstState {
  ImpactBurst ring[CG_IMPACT_BURST_COUNT];
  uint32_t next;
  ImpactBurstSettings settings;
};
BurstState bursts;

constexpr ImpactBurstSettings DEFAULT_SETTINGS = {0, 0, 0.0f, 0.0f, 1, 1};

// Centres the random value on zero: an amount of 10 gives about -5 to +5, and 0 gives none.
float jitter(float amount) { return RandomFloatRange(0.0f, amount) - amount * 0.5f; }

}  // namespace

void CG_ResetImpactBursts() {
  bursts = BurstState{};
  bursts.settings = DEFAULT_SETTINGS;
}

void CG_SetImpactBurstSettings(int32_t intervalMax, int32_t intervalMin, float directionJitter, float positionJitter,
                               int32_t countMin, int32_t countMax) {
  // The parameters come maximum first and direction first, while the struct holds minimum first
  // and position first, so the order is swapped here.
  bursts.settings = {intervalMin, intervalMax, positionJitter, directionJitter, countMin, countMax};
}

const ImpactBurstSettings* CG_GetImpactBurstSettings() { return &bursts.settings; }

void CG_AddImpactBurst(int32_t localClientNum, int32_t entityNum, const float* origin, const float* direction,
                       int32_t now) {
  ImpactBurst* burst = &bursts.ring[bursts.next];
  // After slot 3 the mask leads back to slot 0. A burst still running there is overwritten and
  // loses its remaining plays.
  bursts.next = (bursts.next + 1) & (CG_IMPACT_BURST_COUNT - 1);
  std::memset(burst, 0, sizeof(*burst));
  burst->localClientNum = localClientNum;
  burst->entityNum = static_cast<uint16_t>(entityNum);
  std::memcpy(burst->origin, origin, sizeof(burst->origin));
  std::memcpy(burst->direction, direction, sizeof(burst->direction));
  const ImpactBurstSettings& s = bursts.settings;
  burst->repeatsLeft = s.countMin == s.countMax ? s.countMin : RandomIntRange(s.countMin, s.countMax);
  burst->nextTime = now;
  // A count below 1 plays nothing, though the burst has still used up a slot.
  if (burst->repeatsLeft >= 1) CG_PlayImpactBurst(burst, now);
}

void CG_PlayImpactBurst(ImpactBurst* burst, int32_t now) {
  const ImpactBurstSettings& s = bursts.settings;
  float origin[3], direction[3];
  for (int i = 0; i < 3; ++i) {
    // Jitter is added to a copy of the stored place, so offsets do not add up from play to play.
    origin[i] = burst->origin[i] + jitter(s.positionJitter);
    direction[i] = burst->direction[i] + jitter(s.directionJitter);
  }
  CG_PlayImpactEffect(burst->localClientNum, burst->entityNum, origin, direction, 0);
  // The next time counts from this play, not from when it was due, so a late frame does not cause
  // a run of catch-up plays.
  burst->nextTime = now + RandomIntRange(s.intervalMin, s.intervalMax);
  --burst->repeatsLeft;
}

void CG_UpdateImpactBursts(int32_t now) {
  // A burst plays at most once per call, even with an interval of 0.
  for (ImpactBurst& burst : bursts.ring)
    if (burst.repeatsLeft > 0 && burst.nextTime <= now) CG_PlayImpactBurst(&burst, now);
}

const ImpactBurst* CG_GetImpactBurst(int32_t index) {
  return index >= 0 && index < CG_IMPACT_BURST_COUNT ? &bursts.ring[index] : nullptr;
}
