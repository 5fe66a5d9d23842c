// Test controls of the client shell's server-side stand-in. Only tests and
// the client stand-in include this header.
#pragma once

#include <cstdint>

struct UserCmd;

// The command CL_GetUserCmd hands over from now on.
void CL_StandInQueueUserCmd(int32_t localClientNum, const UserCmd& cmd);
void CL_StandInSetMenuOpen(int32_t localClientNum, bool open);
void CL_StandInResetServerSide();
