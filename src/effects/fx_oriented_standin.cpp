// Recording stand-in of the effects played at a point with an orientation.
#include <cstring>
#include <mutex>
#include <vector>

#include "core/calllog.h"
#include "effects/fx_public.h"
#include "effects/fx_standin.h"

namespace {

// Logs each oriented effect play and keeps its full arguments, so that tests can read them back or
// clear them. The records sit in one shared list, and every access to it takes the lock.
struct OrientedPlays {
  std::mutex lock;
  std::vector<OrientedEffectRecord> plays;
};
OrientedPlays oriented;

// Most plays kept for the tests; older ones are dropped.
constexpr size_t MAX_RECORDED_PLAYS = 256;

}  // namespace

void FX_PlayOrientedEffect(int32_t localClientNum, const FxEffectDef* def, int32_t startTime, const float* origin,
                           const float (*axis)[3]) {
  CallLog_Record("FX_PlayOrientedEffect");
  FX_StandInRecorder().record("FX_PlayOrientedEffect", "%d %p %d %g %g %g", localClientNum,
                              static_cast<const void*>(def), startTime, origin[0], origin[1], origin[2]);
  std::lock_guard<std::mutex> hold(oriented.lock);
  // Dropping the oldest before adding keeps the list at 256 at most.
  if (oriented.plays.size() >= MAX_RECORDED_PLAYS) oriented.plays.erase(oriented.plays.begin());
  OrientedEffectRecord r;
  r.localClientNum = localClientNum;
  r.def = def;
  r.startTime = startTime;
  // Origin and axes are copied by value, so a record stays valid after the caller's arrays are
  // gone; neither pointer may be null.
  std::memcpy(r.origin, origin, sizeof(r.origin));
  std::memcpy(r.axis, axis, sizeof(r.axis));
  oriented.plays.push_back(r);
}

// Returns a copy made under the lock, so later plays do not disturb the caller's list.
std::vector<OrientedEffectRecord> FX_StandInOrientedEffects() {
  std::lock_guard<std::mutex> hold(oriented.lock);
  return oriented.plays;
}

void FX_StandInClearOrientedEffects() {
  std::lock_guard<std::mutex> hold(oriented.lock);
  oriented.plays.clear();
}
