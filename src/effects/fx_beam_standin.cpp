// Recording stand-in of the beams and the timed and bolted effects the
// client game's weapon presentations play.
#include <cstring>
#include <mutex>
#include <vector>

#include "core/calllog.h"
#include "effects/fx_public.h"
#include "effects/fx_standin.h"

namespace {

struct ClientEffects {
  std::mutex lock;
  std::vector<FxBeam> beams;
  std::vector<TimedEffectRecord> timed;
  std::vector<BoltedEffectRecord> bolted;
};
ClientEffects client;

// Most plays kept for the tests; older ones are dropped.
constexpr size_t MAX_RECORDED_PLAYS = 256;

template <typename T>
void keep(std::vector<T>& list, const T& r) {
  if (list.size() >= MAX_RECORDED_PLAYS) list.erase(list.begin());
  list.push_back(r);
}

}  // namespace

bool FX_AddBeam(const FxBeam* beam) {
  FX_StandInRecorder().record("FX_AddBeam", "%g %g %g %g %g %g", beam->start[0], beam->start[1], beam->start[2],
                              beam->end[0], beam->end[1], beam->end[2]);
  std::lock_guard<std::mutex> hold(client.lock);
  if (static_cast<int32_t>(client.beams.size()) >= FX_MAX_BEAMS_PER_FRAME) return false;
  client.beams.push_back(*beam);
  return true;
}

void FX_PlayOrientedEffectTimed(int32_t, const FxEffectDef* def, int32_t startTime, const float* origin,
                                const float (*axis)[3], int32_t endTime) {
  CallLog_Record("FX_PlayOrientedEffectTimed");
  TimedEffectRecord r;
  r.def = def;
  r.startTime = startTime;
  r.endTime = endTime;
  std::memcpy(r.origin, origin, sizeof(r.origin));
  std::memcpy(r.axis, axis, sizeof(r.axis));
  std::lock_guard<std::mutex> hold(client.lock);
  keep(client.timed, r);
}

void FX_PlayBoltedEffect(int32_t, const FxEffectDef* def, int32_t time, int32_t entityNum, uint32_t tag, int32_t) {
  CallLog_Record("FX_PlayBoltedEffect");
  FX_StandInRecorder().record("FX_PlayBoltedEffect", "%p %d %d %u", static_cast<const void*>(def), time, entityNum,
                              tag);
  std::lock_guard<std::mutex> hold(client.lock);
  keep(client.bolted, BoltedEffectRecord{def, time, entityNum, tag});
}

std::vector<FxBeam> FX_StandInBeams() {
  std::lock_guard<std::mutex> hold(client.lock);
  return client.beams;
}

std::vector<TimedEffectRecord> FX_StandInTimedEffects() {
  std::lock_guard<std::mutex> hold(client.lock);
  return client.timed;
}

std::vector<BoltedEffectRecord> FX_StandInBoltedEffects() {
  std::lock_guard<std::mutex> hold(client.lock);
  return client.bolted;
}

void FX_StandInClearClientEffects() {
  std::lock_guard<std::mutex> hold(client.lock);
  client.beams.clear();
  client.timed.clear();
  client.bolted.clear();
}
