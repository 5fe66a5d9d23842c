// Test control of the renderer stand-in's art zones. Only tests include
// this header.
#pragma once

#include "renderer/r_artzones.h"

// What R_GetWorldArtZones answers (null: none); the tables stay the
// caller's and must outlive their use.
void R_StandInSetWorldArtZones(const WorldArtZones* zones);
