// What the mixer-voice start-up tests share: the capture device they
// install (48000 Hz, stereo float), bounded waits, and the comparison of
// what the device received with a voice's expected samples.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "capture_reader.h"
#include "platform/shim/audio/audio.h"

// Polls every 10 ms, at most tenMs times.
template <typename F>
bool VoiceTest_WaitFor(F&& done, int tenMs = 1000) {
  for (int i = 0; i < tenMs; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

inline ShimAudioCaptureScript VoiceTest_CaptureScript() {
  ShimAudioCaptureScript s = ShimAudioCapture_DefaultScript();
  s.rate = 48000;
  s.channels = 2;
  s.bitsPerSample = 32;
  s.isFloat = true;
  s.bufferFrames = 48000 / 25;
  s.logLimit = 100000;
  return s;
}

// The device's stereo frames against the expected interleaved stereo
// samples. A loaded machine may leave the decode thread behind for a
// period: the mixer then plays what it has and pads the block with
// silence, so frames of silence are left out of both streams; what remains
// is compared after the one gain of the chain (the ratio at the loudest
// sample). The mixer keeps back a voice's last few frames (it interpolates
// toward the next one): the stream may end up to four frames early.
inline void VoiceTest_ExpectHeard(const std::vector<float>& gotAll, const std::vector<int16_t>& expectStereo) {
  auto audible = [](const std::vector<float>& in) {
    std::vector<float> out;
    for (size_t i = 0; i + 1 < in.size(); i += 2)
      if (in[i] != 0.0f || in[i + 1] != 0.0f) out.insert(out.end(), {in[i], in[i + 1]});
    return out;
  };
  std::vector<float> want(expectStereo.size());
  for (size_t i = 0; i < want.size(); ++i) want[i] = expectStereo[i] / 32767.0f;
  want = audible(want);
  const std::vector<float> got = audible(gotAll);
  ASSERT_LE(got.size(), want.size());
  ASSERT_GE(got.size() + 8, want.size());
  want.resize(got.size());
  size_t loudest = 0;
  for (size_t i = 0; i < want.size(); ++i)
    if (std::fabs(want[i]) > std::fabs(want[loudest])) loudest = i;
  const float gain = got[loudest] / want[loudest];
  EXPECT_GT(gain, 0.1f);
  for (float& w : want) w *= gain;
  EXPECT_EQ(SoundCapture_FirstMismatch(got, want, 2e-4f), -1);
}
