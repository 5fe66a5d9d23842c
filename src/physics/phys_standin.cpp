// Recording stand-in of the physics system.
#include "physics/phys_public.h"
#include "physics/phys_standin.h"

#include "core/calllog.h"

namespace {

struct PhysState {
  bool initialized;
  bool paused;
  uint32_t accumulatedMsec;
  uint32_t ragdollFrameMsec;
};
PhysState phys;

}  // namespace

void Phys_Init() {
  CallLog_Record("Phys_Init");
  phys.initialized = true;
}

void Phys_FreeMemory() {
  CallLog_Record("Phys_FreeMemory");
  phys.initialized = false;
  phys.accumulatedMsec = 0;
}

void Phys_AccumulateFrameMsec(uint32_t msec) {
  CallLog_Recordf("Phys_AccumulateFrameMsec %u", msec);
  if (phys.initialized && !phys.paused) phys.accumulatedMsec += msec;
}

void Ragdoll_SetFrameMsec(uint32_t msec) {
  CallLog_Recordf("Ragdoll_SetFrameMsec %u", msec);
  phys.ragdollFrameMsec = msec;
}

void Phys_WaitForWorkerCmds() { CallLog_Record("Phys_WaitForWorkerCmds"); }

uint32_t Phys_StandInGetAccumulatedMsec() { return phys.accumulatedMsec; }
uint32_t Phys_StandInGetRagdollFrameMsec() { return phys.ragdollFrameMsec; }
void Phys_StandInSetPaused(bool paused) { phys.paused = paused; }
bool Phys_StandInIsInitialized() { return phys.initialized; }
void Phys_StandInReset() { phys = PhysState{}; }

void DObjPhysicsCreate(DObj*) {}
void DObjPhysicsFree(DObj*) {}
