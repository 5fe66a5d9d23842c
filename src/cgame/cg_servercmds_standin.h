// Test controls of the server-command handlers' stand-in services: every
// call is recorded as "name args" (texts in double quotes, numbers with
// %g), and the field of view it answers can be set. Only tests include
// this header.
#pragma once

#include "core/standin_recorder.h"

StandInRecorder& CG_StandInServerCommandRecorder();
// CG_ComputeFieldOfView's answer (65 by default).
void CG_StandInSetFieldOfView(float fov);
