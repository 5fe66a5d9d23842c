// What the client game asks of the cinematic player: a map restart stops
// the video that plays. The cinematic player lies above the client game and
// installs the record when it starts (R_Cinematic_Init); a null member does
// nothing.
#pragma once

struct CgCinematicHooks {
  void (*stopPlayback)();
};
void CG_SetCinematicHooks(const CgCinematicHooks* hooks);  // null: none
// The record installed now (all members null when none).
const CgCinematicHooks* CG_GetCinematicHooks();
