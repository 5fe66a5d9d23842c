// The near-miss shot-stream parameters: a game script sets them, the client
// game's simulated near-miss streams read them. Written from the server
// thread, read on the main thread, so they go through a lock.
#pragma once

#include <cstdint>

struct NearMissShotStreamParams {
  float startSpread;  // units: each axis of a shot's start is moved within ±spread/2
  float endSpread;
  int32_t minDelay;  // ms between shots: [minDelay, maxDelay)
  int32_t maxDelay;
  int32_t minShots;  // shots per stream: [minShots, maxShots)
  int32_t maxShots;
};

// Until a script sets them: no spread, 100 to 200 ms apart, 3 to 6 shots.
inline constexpr NearMissShotStreamParams NEAR_MISS_SHOT_STREAM_DEFAULTS{0.0f, 0.0f, 100, 200, 3, 6};

NearMissShotStreamParams GScr_GetNearMissShotStreamParams();
// Ranges given upside down are swapped and a negative spread, delay or count
// becomes 0, so the reader never draws from an empty or negative range.
void GScr_SetNearMissShotStreamParams(const NearMissShotStreamParams& params);
void GScr_ResetNearMissShotStreamParams();
