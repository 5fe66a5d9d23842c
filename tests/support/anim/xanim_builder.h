// Animation records for the anim tests, made in memory: parts of every kind
// with their streams (u8 or u16 frame tables, coarse tables), root-motion
// deltas, notetracks, blend-shape channels and variant chains; and small
// XAnims tables. The builder owns everything it made; names are canonical
// strings (script strings must be started).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "anim/xanim.h"

class XAnimBuilder {
 public:
  struct Part {
    std::string bone;
    XAnimPartKind rotation;     // kinds 0 .. 4
    XAnimPartKind translation;  // kinds 5 .. 8
    uint16_t lastKey = 0;       // keys of the keyed kinds: lastKey + 1
  };

  XAnimBuilder() = default;
  XAnimBuilder(const XAnimBuilder&) = delete;
  XAnimBuilder& operator=(const XAnimBuilder&) = delete;

  // An animation of numFrames frames at 30 per second with these parts
  // (any order; they are stored by rotation kind). Key k of a keyed part
  // lies at frame k * numFrames / lastKey; rotation keys are (k, k + 1,
  // k + 2, k + 3) and translation keys (k, 2k, 3k) truncated to the key
  // width.
  XAnim* anim(const std::string& name, uint16_t numFrames, const std::vector<Part>& parts = {},
              uint8_t flags = 0);

  // Root-motion tracks: keys of two or four i16, or of three u8/u16 with
  // min and size; frames are lastKey + 1 frame numbers.
  void deltaTrans(XAnim* anim, const std::vector<uint16_t>& keys, const std::vector<uint16_t>& frames, bool small,
                  const float* min, const float* size);
  void deltaTransConst(XAnim* anim, const float* value);
  void deltaQuat(XAnim* anim, const std::vector<int16_t>& keys, const std::vector<uint16_t>& frames);
  void deltaQuat2D(XAnim* anim, const std::vector<int16_t>& keys, const std::vector<uint16_t>& frames);

  void notetracks(XAnim* anim, const std::vector<std::pair<std::string, float>>& tracks);
  void blendShapeChannels(XAnim* anim, const std::vector<std::string>& names);
  // Chains further variants after `first` (their names first_1, ...), with
  // `weights` for the first and each further one.
  std::vector<XAnim*> variants(XAnim* first, const std::vector<uint8_t>& weights);

  // A table of `size` entries, every entry a leaf without an animation.
  XAnims* anims(uint32_t size);

  static void* allocate(int32_t size);

 private:
  template <typename T>
  T* array(size_t count) {
    auto& block = blocks_.emplace_back(count * sizeof(T) + alignof(T) + 8, uint8_t(0));
    void* p = block.data();
    size_t space = block.size();
    return static_cast<T*>(std::align(alignof(T), count * sizeof(T), p, space));
  }
  uint8_t* bytes(size_t count) { return array<uint8_t>(count); }
  XAnimDeltaPart* delta(XAnim* anim);
  const char* keep(const std::string& text);

  std::deque<XAnim> anims_;
  std::deque<std::string> texts_;
  std::deque<std::vector<uint8_t>> blocks_;
};
