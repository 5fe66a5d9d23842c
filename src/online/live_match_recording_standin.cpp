// The offline match recording: samples are kept in a small ring and never
// sent.
#include "online/live_match_recording.h"

#include <cstring>

namespace {

struct RecordingState {
  MatchRecordingSample samples[MATCH_RECORDING_KEPT_SAMPLES];
  int32_t count;  // recorded since the reset; the ring keeps the newest
};
RecordingState recording;

}  // namespace

void MatchRecording_AddSample(int32_t clientNum, const float* origin, float healthFraction, uint32_t state,
                              int32_t code) {
  MatchRecordingSample sample{};
  sample.clientNum = clientNum;
  std::memcpy(sample.origin, origin, sizeof(sample.origin));
  // Truncated toward zero; a fraction that is not a number counts as none.
  const float steps = healthFraction * float(MATCH_RECORDING_HEALTH_STEPS);
  sample.health = steps >= float(MATCH_RECORDING_HEALTH_STEPS) ? uint8_t(MATCH_RECORDING_HEALTH_STEPS)
                                                                : (steps > 0.0f ? uint8_t(steps) : uint8_t(0));
  sample.code = uint8_t(code > MATCH_RECORDING_MAX_CODE ? MATCH_RECORDING_MAX_CODE : (code < 0 ? 0 : code));
  sample.state = state;
  recording.samples[recording.count % MATCH_RECORDING_KEPT_SAMPLES] = sample;
  if (recording.count < 0x7fffffff) ++recording.count;
}

int32_t MatchRecording_StandInGetSamples(MatchRecordingSample* out, int32_t capacity) {
  const int32_t kept = recording.count < MATCH_RECORDING_KEPT_SAMPLES ? recording.count : MATCH_RECORDING_KEPT_SAMPLES;
  const int32_t first = recording.count - kept;
  int32_t n = 0;
  for (int32_t i = 0; i < kept && n < capacity; ++i, ++n)
    out[n] = recording.samples[(first + i) % MATCH_RECORDING_KEPT_SAMPLES];
  return n;
}

void MatchRecording_StandInReset() { recording = RecordingState{}; }
