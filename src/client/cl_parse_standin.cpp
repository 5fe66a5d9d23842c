// Test controls over what the client's server-message reader kept.
#include "client/cl_parse.h"
#include "client/cl_standin.h"

namespace {

// Reads and resets the last snapshot's record, counting snapshots from a remembered baseline.
int32_t parsedAtReset;

}  // namespace

ClientSnapshotRecord CL_StandInGetLastSnapshot() {
  const ClientActive* ca = CL_GetClientActive(0);
  return {ca->snapshotSequence, ca->serverTime, int32_t(ca->snapshotFlags)};
}

int32_t CL_StandInGetSnapshotsParsed() { return CL_GetClientActive(0)->snapshotsRead - parsedAtReset; }

void CL_StandInResetParser() {
  ClientActive* ca = CL_GetClientActive(0);
  ca->snapshotSequence = 0;
  ca->serverTime = 0;
  ca->snapshotFlags = 0;
  // snapshotsRead itself keeps running: with 12 at the reset and 15 now, the count is 3.
  parsedAtReset = ca->snapshotsRead;
}
