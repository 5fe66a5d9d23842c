// What the client game asks of the cinematic player: a map restart stops
// the video that plays, and the timed sounds follow the frame it shows. The cinematic player lies above the client game and
// installs the record when it starts (R_Cinematic_Init); a null member does
// nothing.
#pragma once

#include <cstdint>

struct CgCinematicHooks {
  void (*stopPlayback)();
  bool (*isPlaying)();
  uint32_t (*currentFrame)();
};
void CG_SetCinematicHooks(const CgCinematicHooks* hooks);  // null: none
// The record installed now (all members null when none).
const CgCinematicHooks* CG_GetCinematicHooks();
