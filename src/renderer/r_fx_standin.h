// Test controls of the renderer's stand-in answers to effects. Only tests
// include this header.
#pragma once

#include <cstdint>

#include "core/standin_recorder.h"

// Every call effects made (off until turned on).
StandInRecorder& R_FxStandInRecorder();
// What R_SceneEntityExists answers (true by default).
void R_FxStandInSetSceneEntitiesExist(bool exist);
// The colour R_SampleLightGridAtPoint answers before scaling (white).
void R_FxStandInSetLightGridColor(const float* color);
