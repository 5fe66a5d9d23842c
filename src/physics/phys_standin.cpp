// Recording stand-in of the physics frame time.
#include "physics/phys_public.h"
#include "physics/phys_standin.h"

#include "core/calllog.h"
#include "physics/engine/phys_bones.h"
#include "physics/engine/phys_world.h"

namespace {

struct PhysState {
  bool paused;
  uint32_t accumulatedMsec;
};
PhysState phys;

}  // namespace

void Phys_AccumulateFrameMsec(uint32_t msec) {
  CallLog_Recordf("Phys_AccumulateFrameMsec %u", msec);
  if (Phys_IsInitialized() && !phys.paused) {
    phys.accumulatedMsec += msec;
    // The clock of the animated models' physics runs with the client's.
    DObjPhysics_AdvanceTime(static_cast<int32_t>(msec));
  }
}

uint32_t Phys_StandInGetAccumulatedMsec() { return phys.accumulatedMsec; }
void Phys_StandInSetPaused(bool paused) { phys.paused = paused; }
void Phys_StandInReset() { phys = PhysState{}; }
