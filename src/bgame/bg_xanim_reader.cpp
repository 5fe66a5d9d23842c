// Reading the mantle's animation records.
#include "bgame/bg_xanim_reader.h"

#include <cmath>
#include <cstring>

#include "database/records/db_records.h"
#include "script/scr_stringlist.h"

namespace {

// Key bytes: three u8 (small keys) or three u16.
constexpr uint32_t SMALL_KEY_BYTES = 3;
constexpr uint32_t KEY_BYTES = 6;

// Records lie at 4-byte alignment in the loaded blocks: wider values are
// copied out.
uint32_t readFrameIndex(const uint8_t* indices, uint32_t i, bool wide) {
  if (!wide) return indices[i];
  uint16_t v;
  std::memcpy(&v, indices + 2 * i, sizeof(v));
  return v;
}

void readKey(const uint8_t* keys, uint32_t i, bool small, float* out) {
  for (uint32_t c = 0; c < 3; ++c) {
    if (small) {
      out[c] = static_cast<float>(keys[i * SMALL_KEY_BYTES + c]);
    } else {
      uint16_t v;
      std::memcpy(&v, keys + i * KEY_BYTES + 2 * c, sizeof(v));
      out[c] = static_cast<float>(v);
    }
  }
}

const XAnimDeltaTrans* translationTrack(const XAnim* anim) {
  if (!anim || !anim->deltaPart) return nullptr;
  return anim->deltaPart->trans;
}

void keyed(const XAnimDeltaTrans* track, uint32_t key, float* out) {
  const XAnimDeltaTransFrames& f = track->u.frames;
  float k[3] = {0.0f, 0.0f, 0.0f};
  if (f.frames) readKey(f.frames, key, track->smallTrans != 0, k);
  for (int c = 0; c < 3; ++c) out[c] = k[c] * f.size[c] + f.mins[c];
}

}  // namespace

int32_t BG_XAnimLengthMs(const XAnim* anim) {
  if (!anim || anim->framerate <= 0.0f) return 0;
  return static_cast<int32_t>(static_cast<float>(anim->numframes) / anim->framerate * 1000.0f);
}

float BG_XAnimNotetrackTime(const XAnim* anim, const char* name) {
  if (!anim || !anim->notify) return -1.0f;
  const ScrString id = ScrString_Find(name);
  if (!id) return -1.0f;
  for (uint32_t i = 0; i < anim->notifyCount; ++i)
    if (anim->notify[i].name == id) return anim->notify[i].time;
  return -1.0f;
}

void BG_XAnimRootTranslation(const XAnim* anim, float t, float* out) {
  out[0] = out[1] = out[2] = 0.0f;
  const XAnimDeltaTrans* track = translationTrack(anim);
  if (!track) return;
  const uint32_t last = track->size;
  if (last == 0) {
    for (int c = 0; c < 3; ++c) out[c] = track->u.frame0[c];
    return;
  }
  if (t >= 1.0f || anim->numframes == 0) {
    keyed(track, last, out);
    return;
  }
  if (t < 0.0f) t = 0.0f;
  const bool wide = XAnimDeltaFramesAreWide(anim->numframes);
  const uint8_t* indices = XAnimDeltaIndices(track);
  const float frame = static_cast<float>(anim->numframes) * t;
  const uint32_t whole = static_cast<uint32_t>(frame);
  // The key whose frame span holds the frame (frame numbers ascend from 0
  // to the frame count).
  uint32_t key = 0;
  while (key + 1 < last && readFrameIndex(indices, key + 1, wide) <= whole) ++key;
  const uint32_t f0 = readFrameIndex(indices, key, wide);
  const uint32_t f1 = readFrameIndex(indices, key + 1, wide);
  const float span = f1 > f0 ? static_cast<float>(f1 - f0) : 1.0f;
  const float fraction = (frame - static_cast<float>(f0)) / span;
  // Interpolated in key units, then scaled: the stored keys' own rounding.
  const XAnimDeltaTransFrames& f = track->u.frames;
  float ka[3] = {0.0f, 0.0f, 0.0f}, kb[3] = {0.0f, 0.0f, 0.0f};
  if (f.frames) {
    readKey(f.frames, key, track->smallTrans != 0, ka);
    readKey(f.frames, key + 1, track->smallTrans != 0, kb);
  }
  for (int c = 0; c < 3; ++c) out[c] = (ka[c] + (kb[c] - ka[c]) * fraction) * f.size[c] + f.mins[c];
}
