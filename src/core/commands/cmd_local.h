// Shared between the files of the command module only.
#pragma once

#include <cstdint>

namespace cmd_internal {

// The wait count: executions of a non-empty buffer still to be skipped.
void SetWaitCount(int32_t count);
// Empties both argument stacks.
void ResetArgStacks();
// Records who issued the command on the current client-side level.
void SetIssuer(int32_t localClientNum, int32_t controllerIndex);

}  // namespace cmd_internal
