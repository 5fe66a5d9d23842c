// What the client game asks of the cinematic player: a map restart stops
// the video that plays, the timed sounds follow the frame it shows, and the
// HUD starts a queued video, stops a finished one and draws it over the
// whole screen or its letterbox bars alone. The cinematic player lies above
// the client game and installs the record when it starts (R_Cinematic_Init);
// a null member does nothing.
#pragma once

#include <cstdint>

struct CgCinematicHooks {
  void (*stopPlayback)();
  bool (*isPlaying)();
  uint32_t (*currentFrame)();
  bool (*startQueued)();
  bool (*isFinished)();
  bool (*isPending)();
  // The playing video over the whole screen between black bars; the bars
  // alone at an alpha.
  void (*drawFullscreen)();
  void (*drawLetterbox)(float alpha);
};
void CG_SetCinematicHooks(const CgCinematicHooks* hooks);  // null: none
// The record installed now (all members null when none).
const CgCinematicHooks* CG_GetCinematicHooks();
