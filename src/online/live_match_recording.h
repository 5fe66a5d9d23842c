// The match recording: gameplay samples of players (where each is, how
// hurt, in what state, and a code a level script gives) kept for the
// online service's match reports. Offline nothing is sent; the stand-in
// keeps the last samples for the tests.
#pragma once

#include <cstdint>

// The largest sample code; larger codes are stored as it.
inline constexpr int32_t MATCH_RECORDING_MAX_CODE = 127;
// The health of a sample: the fraction of the maximum times this, 0 .. it.
inline constexpr int32_t MATCH_RECORDING_HEALTH_STEPS = 7;

struct MatchRecordingSample {
  int32_t clientNum;
  float origin[3];
  uint8_t health;  // 0 .. MATCH_RECORDING_HEALTH_STEPS
  uint8_t code;    // 0 .. MATCH_RECORDING_MAX_CODE
  uint8_t pad[2];
  uint32_t state;  // the player's movement state
};

// Records a sample of the player (the code and health are clamped into
// their ranges).
void MatchRecording_AddSample(int32_t clientNum, const float* origin, float healthFraction, uint32_t state,
                              int32_t code);

// ---- test controls ----
inline constexpr int32_t MATCH_RECORDING_KEPT_SAMPLES = 16;
// The samples recorded since the last reset (the newest kept), oldest
// first; their count.
int32_t MatchRecording_StandInGetSamples(MatchRecordingSample* out, int32_t capacity);
void MatchRecording_StandInReset();
