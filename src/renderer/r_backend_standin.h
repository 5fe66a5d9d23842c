// Test controls of the render backend's stand-in: the record of the calls
// the front end and the HUD make of it, and a reset of the tables its
// services answer from. Only tests include this header.
#pragma once

#include "core/standin_recorder.h"
#include "renderer/r_backend.h"

// The calls of the backend's services, with their arguments (off until a
// test turns it on).
StandInRecorder& R_StandInBackendRecorder();
// Forgets the HUD effects, the lighting, light-set and colour-table sources
// and the cell marks.
void R_StandInForgetBackendServices();
