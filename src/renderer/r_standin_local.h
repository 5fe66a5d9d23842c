// State shared by the renderer stand-in's files (not part of the interface).
#pragma once

#include <cstdint>

struct RendererStandInState {
  int32_t updateNesting;
  bool renderThreadStarted;
  bool renderThreadPaused;
  bool errorRecovery;
  bool workerThreadsStarted;
  bool workerThreadStartFails;
  bool deviceStateBad;
  int32_t gfxContextLocks;
  uint64_t memoryRangeTotal;
  int32_t frameTime;
};

extern RendererStandInState rStandIn;
