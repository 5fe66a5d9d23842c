// Test control of the HUD lighting stand-in: every call is recorded as
// "name args" (names in double quotes). Only tests include this header.
#pragma once

#include "core/standin_recorder.h"

StandInRecorder& CG_StandInHudLightingRecorder();
