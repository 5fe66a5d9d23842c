// Watching the "trigger" notifies of vehicle path nodes (tests and tools):
// the observer sees every trigger before it is sent, scripts running or not.
#pragma once

#include <cstdint>

using VehNodeTriggerObserver = void (*)(int32_t nodeIndex, int32_t entnum);
void VehicleNode_SetTriggerObserver(VehNodeTriggerObserver observer);  // null: none
