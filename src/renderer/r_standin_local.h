// State shared by the renderer stand-in's files (not part of the interface).
#pragma once

#include <cstdint>

#include "renderer/r_public.h"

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
  RLodSettings lodSettings = {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}, 1.0f, 1.0f, 1.0f};
  uint8_t lightingHandle;
  Material* (*materialLookup)(const char* name);
  GfxImage* (*imageLookup)(const char* name);
  uint8_t streamReduction;
  uint32_t frameCount;
  bool deferredWork;
  bool worldSetUp;
  void (*shaderObserver)(void* bytecodeMember, const void* shader);
};

extern RendererStandInState rStandIn;

// Installs what the core services call of the renderer: the device hand-over
// of the error path, the screen-update suspension of the scratch stack, the
// range allocator of physical memory, the window's device calls and the
// model and material lookups of info strings. The renderer's first start-up
// step does it.
void R_InstallCoreHooks();
