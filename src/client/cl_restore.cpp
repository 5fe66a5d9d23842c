// The local clients' pending restore values.
#include "client/cl_restore.h"

namespace {
// Static storage starts zeroed, so no client has values pending before the first store.
ClRestoreValues g_restore[CL_RESTORE_CLIENT_COUNT];

bool inRange(int32_t localClientNum) { return localClientNum >= 0 && localClientNum < CL_RESTORE_CLIENT_COUNT; }
}  // namespace

void CL_SetRestoreValues(int32_t localClientNum, int32_t number, ScrString text1, ScrString text2) {
  if (!inRange(localClientNum)) return;
  // Overwrites values not yet taken; only the latest set is kept.
  g_restore[localClientNum] = {number, text1, text2, true};
}

const ClRestoreValues* CL_GetRestoreValues(int32_t localClientNum) {
  // Points into the live table, also when nothing is pending, so callers must check the flag.
  return inRange(localClientNum) ? &g_restore[localClientNum] : nullptr;
}

void CL_ClearRestoreValues(int32_t localClientNum) {
  // The number and strings stay readable.
  if (inRange(localClientNum)) g_restore[localClientNum].pending = false;
}
