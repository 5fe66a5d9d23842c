// Writes videos of the engine's own video format for tests: every frame's
// planes filled with values derived from the frame number, so that a test
// can tell which frame a texture holds.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/shim/video/video.h"

struct TestVideoSpec {
  uint32_t frames = 10;
  uint32_t rate = 30;
  uint32_t rateDiv = 1;
  uint32_t width = 16;
  uint32_t height = 9;
  uint32_t keyInterval = 30;
  bool alpha = false;
  uint32_t tracks = 0;  // each 48000 Hz, track 0 stereo, the others mono
};

// The Y value of a frame (cR and cB are Y + 1 and Y + 2, alpha Y + 3).
inline uint8_t TestVideo_FrameValue(uint32_t frame) { return static_cast<uint8_t>(frame * 4); }

inline VideoFileHeader TestVideo_Header(const TestVideoSpec& spec) {
  VideoFileHeader h{};
  h.magic = VIDEO_FILE_MAGIC;
  h.frameCount = spec.frames;
  h.frameRate = spec.rate;
  h.frameRateDiv = spec.rateDiv;
  h.width = spec.width;
  h.height = spec.height;
  h.chromaWidth = (spec.width + 1) / 2;
  h.chromaHeight = (spec.height + 1) / 2;
  h.keyFrameInterval = spec.keyInterval;
  h.hasAlpha = spec.alpha ? 1 : 0;
  h.trackCount = spec.tracks;
  for (uint32_t t = 0; t < spec.tracks && t < static_cast<uint32_t>(VIDEO_MAX_TRACKS); ++t) {
    h.trackFrequency[t] = 48000;
    h.trackChannels[t] = t == 0 ? 2 : 1;
  }
  return h;
}

inline std::vector<uint8_t> TestVideo_Bytes(const TestVideoSpec& spec) {
  const VideoFileHeader h = TestVideo_Header(spec);
  std::vector<uint8_t> bytes(sizeof(h));
  std::memcpy(bytes.data(), &h, sizeof(h));
  const size_t y = size_t{h.width} * h.height, c = size_t{h.chromaWidth} * h.chromaHeight;
  for (uint32_t f = 1; f <= h.frameCount; ++f) {
    const uint8_t v = TestVideo_FrameValue(f);
    bytes.insert(bytes.end(), y, v);
    bytes.insert(bytes.end(), c, static_cast<uint8_t>(v + 1));
    bytes.insert(bytes.end(), c, static_cast<uint8_t>(v + 2));
    if (h.hasAlpha) bytes.insert(bytes.end(), y, static_cast<uint8_t>(v + 3));
  }
  return bytes;
}

// Writes the video as <folder>/<name>.bik, creating the folder.
inline void TestVideo_Write(const std::filesystem::path& folder, const std::string& name, const TestVideoSpec& spec) {
  std::filesystem::create_directories(folder);
  const std::vector<uint8_t> bytes = TestVideo_Bytes(spec);
  std::ofstream out(folder / (name + ".bik"), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
