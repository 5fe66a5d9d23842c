// Recording stand-in of the beams, and the bolted play of the client game's
// weapon presentations, which is recorded and then spawned for real.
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
};
ClientEffects client;

}  // namespace

bool FX_AddBeam(const FxBeam* beam) {
  FX_StandInRecorder().record("FX_AddBeam", "%g %g %g %g %g %g", beam->start[0], beam->start[1], beam->start[2],
                              beam->end[0], beam->end[1], beam->end[2]);
  std::lock_guard<std::mutex> hold(client.lock);
  if (static_cast<int32_t>(client.beams.size()) >= FX_MAX_BEAMS_PER_FRAME) return false;
  client.beams.push_back(*beam);
  return true;
}

// The real spawn, with no owner.
void FX_PlayBoltedEffect(int32_t localClientNum, const FxEffectDef* def, int32_t msecBegin, int32_t entityNum,
                         uint32_t boneIndex, bool killOnLoss) {
  CallLog_Record("FX_PlayBoltedEffect");
  FX_StandInRecorder().record("FX_PlayBoltedEffect", "%p %d %d %u", static_cast<const void*>(def), msecBegin,
                              entityNum, boneIndex);
  FX_PlayBoltedEffectEx(localClientNum, def, msecBegin, entityNum, boneIndex, 65535, 255, killOnLoss);
}

std::vector<FxBeam> FX_StandInBeams() {
  std::lock_guard<std::mutex> hold(client.lock);
  return client.beams;
}

void FX_StandInClearClientEffects() {
  std::lock_guard<std::mutex> hold(client.lock);
  client.beams.clear();
}
