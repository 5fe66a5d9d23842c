// State shared by the online stand-in's files (not part of the interface).
#pragma once

#include <cstdint>

struct OnlineStandInState {
  int32_t lastReadError;  // -1: none
};

extern OnlineStandInState liveStandIn;
// The client side's answers back to their defaults.
void Live_StandInResetClient();
