// What the capture audio device received, read back for comparisons: the
// frame log joined into one interleaved stream, frames compared with a
// tolerance, and the WAV files the device writes parsed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/shim/audio/audio.h"

// The logged writes joined in order: interleaved samples of `channels`
// channels. False (out cleared) when the log has a gap in its write
// numbers, or a write whose sample count is not frames x channels.
bool SoundCapture_Join(const std::vector<ShimAudioCapturePeriod>& log, int32_t channels, std::vector<float>* out);

// Where two interleaved streams first differ by more than tolerance: the
// sample index, or -1 when they agree (streams of different lengths differ
// at the end of the shorter one).
int64_t SoundCapture_FirstMismatch(const std::vector<float>& got, const std::vector<float>& want, float tolerance);

// The frames of one channel of an interleaved stream.
std::vector<float> SoundCapture_Channel(const std::vector<float>& interleaved, int32_t channels, int32_t channel);

// A WAV file of the capture device: its format and its samples as floats
// (16-bit integers divided by 32767, as the device logs them).
struct SoundCaptureWav {
  int32_t rate;
  int32_t channels;
  int32_t bitsPerSample;
  bool isFloat;
  std::vector<float> samples;
};
// False with a reason when the file is missing or not a WAV file of the
// kinds the device writes.
bool SoundCapture_ReadWav(const std::string& path, SoundCaptureWav* out, std::string* error);
