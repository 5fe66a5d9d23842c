// What the cinematic builtins ask of the client shell's cinematic playback.
// The client shell sits above the game; its cinematic module installs the
// record when it starts (R_Cinematic_Init). A null member does nothing (the
// queries answer false and 0).
#pragma once

#include <cstdint>

struct GCinematicHooks {
  // Queues a video (flags of the cinematic queue, playback rate).
  void (*cinematicQueue)(const char* name, uint32_t flags, float rate);
  // Clears the queue and stops what plays.
  void (*cinematicStop)();
  void (*cinematicSetPause)(int32_t state, bool force);
  // What plays now: playing or about to, open, its frame and time.
  bool (*cinematicPlayingOrPending)();
  bool (*cinematicOpen)();
  uint32_t (*cinematicFrame)();
  uint32_t (*cinematicTime)();
};
void G_SetCinematicHooks(const GCinematicHooks* hooks);  // null: none
// The record installed now (all members null when none).
const GCinematicHooks* G_GetCinematicHooks();
