// Test controls of the server-command handlers' stand-in services: every
// call is recorded as "name args" (texts in double quotes, numbers with
// %g). Only tests include this header.
#pragma once

#include "core/standin_recorder.h"

StandInRecorder& CG_StandInServerCommandRecorder();
