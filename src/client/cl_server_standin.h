// Test controls of the client shell's server-side stand-in. Only tests and
// the client stand-in include this header.
#pragma once

#include <cstdint>

struct UserCmd;

// Queues a command of the test's own; from then on the frame builds none
// from the input until the server side is reset.
void CL_StandInQueueUserCmd(int32_t localClientNum, const UserCmd& cmd);
void CL_SetFrameCommandsSuppressed(bool suppressed);
void CL_StandInSetMenuOpen(int32_t localClientNum, bool open);
void CL_StandInResetServerSide();
