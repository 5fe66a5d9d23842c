// Recording stand-ins of the client game's effect plays.
#include "cgame/cg_standin.h"

#include <cstring>
#include <mutex>

#include "cgame/cg_public.h"
#include "core/calllog.h"

namespace {

// Most plays kept for the tests; older ones are dropped.
constexpr size_t MAX_RECORDED_EFFECTS = 64;
std::mutex effectLock;
std::vector<ImpactEffectRecord> effects;

}  // namespace

void CG_PlayImpactEffect(int32_t localClientNum, int32_t entityNum, const float* origin, const float* direction,
                         int32_t) {
  ImpactEffectRecord record{localClientNum, entityNum, {}, {}};
  std::memcpy(record.origin, origin, sizeof(record.origin));
  std::memcpy(record.direction, direction, sizeof(record.direction));
  std::lock_guard<std::mutex> hold(effectLock);
  if (effects.size() >= MAX_RECORDED_EFFECTS) effects.erase(effects.begin());
  effects.push_back(record);
}

std::vector<ImpactEffectRecord> CG_StandInImpactEffects() {
  std::lock_guard<std::mutex> hold(effectLock);
  return effects;
}

void CG_StandInReset() {
  std::lock_guard<std::mutex> hold(effectLock);
  effects.clear();
}

void CG_ProcessSnapshot(int32_t localClientNum) {
  CallLog_Recordf("CG_ProcessSnapshot %d", localClientNum);
  // The commands the snapshot's hand-over brought, in order.
  CG_ExecuteNewServerCommands(localClientNum);
}
