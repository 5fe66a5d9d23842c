// Input: the damage done to a renderer world of a grid of cells (node
// words, planes, portal targets, cull-sphere words, vertex counts, counts)
// and the eyes to walk it from. A world the checks refuse is never walked;
// one they accept is looked up and walked without a fault.
#include <cstdint>

#include "core/dvars/dvar.h"
#include "renderer/front/r_workers.h"
#include "test_world_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    Dvar_Init();
    TestWorldFuzz_RegisterDvars();
    R_InitWorkerCmdQueues();
    return true;
  }();
  (void)started;
  if (size > 1024) return 0;
  TestWorldFuzz_RunOne(data, size);
  return 0;
}
