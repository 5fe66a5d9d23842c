// A source of 16-bit PCM blocks for the mixer in tests: a fixed buffer of
// interleaved frames handed to a mixer voice through SndMixSource, read on
// the mix thread. It can hold back part of its frames (a decoder that
// falls behind), report completion when it runs out, or loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "sound/mixer/snd_mixer.h"

struct SoundTestPcm {
  std::vector<int16_t> samples;  // interleaved
  uint32_t channels = 1;
  // Frames handed out so far (the mix thread's), and how many it may hand
  // out before it waits (the test's; all of them by default).
  std::atomic<uint32_t> position{0};
  std::atomic<uint32_t> released{UINT32_MAX};
  // Reports completion once everything is out (false: the source keeps
  // saying "nothing now"); looping sources never complete.
  bool completes = true;
  bool loop = false;

  uint32_t frames() const { return static_cast<uint32_t>(samples.size() / channels); }
};

// The source record for a mixer voice reading `pcm` (which outlives it).
SndMixSource SoundTestPcm_Source(SoundTestPcm* pcm);

// A sine of `frequency` Hz at `rate`, `frames` frames, peak amplitude
// `amplitude` (of full scale), the same on every channel.
std::vector<int16_t> SoundTestPcm_Tone(double frequency, uint32_t rate, uint32_t frames, double amplitude,
                                       uint32_t channels);
// A ramp 0, 1, 2, ... (frame index, wrapping at 32767) on every channel:
// which source frame a mixed sample came from is readable from its value.
std::vector<int16_t> SoundTestPcm_Ramp(uint32_t frames, uint32_t channels);
// Constant value on every sample.
std::vector<int16_t> SoundTestPcm_Constant(int16_t value, uint32_t frames, uint32_t channels);

// Mixer voice parameters for a 2D voice: gains `dry` to speakers 0 and 1
// from the (left) source channel, the right source channel (stereo) to
// speaker 1 only when `splitStereo`, nothing sent to the reverb, pitch 1.
SndMixVoiceParams SoundTestPcm_FrontParams(float dry, bool splitStereo = false);
