// Reading back what the capture audio device received.
#include "capture_reader.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

// The first period's index may be any number, since just the steps between neighbours are checked:
// 7, 8, 9 joins, 7, 9 does not. An empty log joins to an empty stream and returns true.
bool SoundCapture_Join(const std::vector<ShimAudioCapturePeriod>& log, int32_t channels, std::vector<float>* out) {
  out->clear();
  for (size_t i = 0; i < log.size(); ++i) {
    const ShimAudioCapturePeriod& p = log[i];
    const bool gap = i > 0 && p.index != log[i - 1].index + 1;
    if (gap || p.samples.size() != static_cast<size_t>(p.frames) * static_cast<size_t>(channels)) {
      out->clear();
      return false;
    }
    out->insert(out->end(), p.samples.begin(), p.samples.end());
  }
  return true;
}

// Lengths are compared last, so a differing sample inside the common part is reported ahead of a
// length difference. Streams of 5 and 3 samples that agree so far give 3.
int64_t SoundCapture_FirstMismatch(const std::vector<float>& got, const std::vector<float>& want, float tolerance) {
  const size_t n = got.size() < want.size() ? got.size() : want.size();
  // The negated <= also stops at a NaN on either side, which a plain > would let pass as equal.
  for (size_t i = 0; i < n; ++i)
    if (!(std::fabs(got[i] - want[i]) <= tolerance)) return static_cast<int64_t>(i);
  return got.size() == want.size() ? -1 : static_cast<int64_t>(n);
}

// A channel outside the range gives an empty result. A cut last frame still counts for the
// channels it holds: 5 samples of 2 channels give three for channel 0 and two for channel 1.
std::vector<float> SoundCapture_Channel(const std::vector<float>& interleaved, int32_t channels, int32_t channel) {
  std::vector<float> out;
  if (channels <= 0 || channel < 0 || channel >= channels) return out;
  for (size_t i = static_cast<size_t>(channel); i < interleaved.size(); i += static_cast<size_t>(channels))
    out.push_back(interleaved[i]);
  return out;
}

namespace {
// Builds the value from the last byte down, so the first byte ends up lowest: 0x44 0xAC gives
// 0xAC44, 44100. Four bytes are the most that fit.
uint32_t little(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
}  // namespace

bool SoundCapture_ReadWav(const std::string& path, SoundCaptureWav* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 44 bytes are the 12 of the RIFF header, 24 of a format chunk and 8 of the data chunk's header.
  if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    *error = "not a RIFF WAVE file";
    return false;
  }
  // Chunks after the RIFF header: the format first, then the data.
  size_t at = 12;
  bool haveFormat = false;
  uint32_t tag = 0;
  *out = SoundCaptureWav{};
  while (at + 8 <= bytes.size()) {
    const uint32_t size = little(&bytes[at + 4], 4);
    const uint8_t* body = &bytes[at + 8];
    const size_t left = bytes.size() - at - 8;
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16 && left >= 16) {
      tag = little(body, 2);
      out->channels = static_cast<int32_t>(little(body + 2, 2));
      out->rate = static_cast<int32_t>(little(body + 4, 4));
      out->bitsPerSample = static_cast<int32_t>(little(body + 14, 2));
      out->isFloat = tag == 3;
      haveFormat = true;
    } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
      // Tag 1 is integer PCM and tag 3 is float. A data chunk ahead of the format ends here too,
      // as its samples could not be read yet.
      if (!haveFormat || !((tag == 1 && out->bitsPerSample == 16) || (tag == 3 && out->bitsPerSample == 32))) {
        *error = "a format the capture device does not write";
        return false;
      }
      // A chunk that claims more than the file holds is read up to the file's end.
      const size_t n = size < left ? size : left;
      if (out->isFloat) {
        out->samples.resize(n / 4);
        std::memcpy(out->samples.data(), body, out->samples.size() * 4);
      } else {
        for (size_t i = 0; i + 1 < n; i += 2)
          out->samples.push_back(static_cast<float>(static_cast<int16_t>(little(body + i, 2))) / 32767.0f);
      }
      return true;
    }
    // RIFF pads chunks to an even length: a body of 5 bytes moves on by 14.
    at += 8 + size + (size & 1);
  }
  *error = "no data chunk";
  return false;
}
