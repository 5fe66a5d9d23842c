/*
 * Opens and closes the AMD display library behind one flag, so repeated calls are harmless, and
 * asks the driver for its GPU count independently of that flag.
 */
#include "platform/win/sys_amd.h"

#include "platform/shim/gpuvendor/gpuvendor.h"

namespace {
constinit bool g_adlOpen = false;
}

int32_t Sys_AmdAdlOpen() {
  // A failed open is retried on the next call.
  if (!g_adlOpen) g_adlOpen = GpuAmd_AdlOpen();
  return g_adlOpen ? 1 : 0;
}

void Sys_AmdAdlClose() {
  if (!g_adlOpen) return;
  GpuAmd_AdlClose();
  g_adlOpen = false;
}

bool Sys_AmdGpuCount(int32_t displayIndex, int32_t* outCount) {
  (void)displayIndex;
  int32_t count = 0;
  if (!GpuAmd_EscapeGpuCount(0, &count) || count == 0) {
    *outCount = 1;
    return true;
  }
  if (count < 0) {
    *outCount = 1;
    return false;
  }
  *outCount = count;
  return true;
}
