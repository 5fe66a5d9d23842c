// Animation records: decoding the part streams, lengths, blend-shape key
// packing, and the root-motion delta samplers.
#include "anim/xanim_data.h"

#include "anim/anim_public.h"

#include <cstring>

namespace {

// ======== part streams ========

// A bounded reader over one stream of the record.
template <typename T>
struct Stream {
  const T* data;
  uint32_t count;
  uint32_t pos = 0;
  // Sticky: after one failed take every later one fails too, so a caller may read on and test once
  // at the end.
  bool failed = false;

  const T* take(uint32_t n) {
    // pos never passes count, so the subtraction cannot wrap, whereas pos + n could for a huge n.
    if (failed || data == nullptr || n > count - pos) {
      failed = true;
      return nullptr;
    }
    const T* p = data + pos;
    pos += n;
    return p;
  }
  T next() {
    const T* p = take(1);
    // A failed read yields zero, so a key count read past the end becomes 0.
    return p ? *p : T{};
  }
};

// The cursors are shared by all parts of a record. Each part starts where the previous one
// stopped, so the order of the takes is the data format itself.
struct Streams {
  Stream<uint8_t> bytes;
  Stream<uint16_t> shorts;
  Stream<float> floats;
  Stream<int16_t> keyShorts;
  Stream<uint8_t> keyBytes;
  Stream<uint16_t> frameIndices;
  bool wide;

  bool failed() const {
    return bytes.failed || shorts.failed || floats.failed || keyShorts.failed || keyBytes.failed ||
           frameIndices.failed;
  }
};

// n and the frame table (or coarse table) of a keyed part.
void readKeyTable(Streams& s, XAnimPartTrack& track) {
  // The stored number is the index of the last key, so every table holds n + 1 entries.
  const uint16_t n = s.shorts.next();
  track.lastKey = n;
  if (!s.wide) {
    track.frames8 = s.bytes.take(uint32_t(n) + 1);
  } else if (n < XANIM_COARSE_KEY_COUNT) {
    track.frames16 = s.shorts.take(uint32_t(n) + 1);
  } else {
    // A long table keeps its coarse entries in the shorts stream, while the full frame table comes
    // from the separate frame index stream.
    track.coarseCount = uint16_t(XAnimCoarseCount(n));
    track.coarse = s.shorts.take(track.coarseCount);
    track.frames16 = s.frameIndices.take(uint32_t(n) + 1);
  }
}

// ======== delta tracks ========

struct KeyPos {
  uint32_t k;
  float f;
};

// The key k with frames[k] <= frame < frames[k + 1] (clamped to 0 .. n - 1),
// searched from the guess trunc(n * t) toward the answer by halving. The
// table may sit at any 2-aligned place of the stream: it is read bytewise.
template <typename F>
KeyPos locate(const uint8_t* indices, uint32_t n, float t, uint32_t numFrames) {
  // Copying through memcpy avoids an unaligned or wrongly typed read of the byte stream.
  auto frameAt = [indices](uint32_t i) {
    F v;
    std::memcpy(&v, indices + i * sizeof(F), sizeof(F));
    return uint32_t(v);
  };
  const float at = float(numFrames) * t;
  const uint32_t frame = at > 0.0f ? uint32_t(at) : 0u;
  uint32_t k = uint32_t(float(n) * t);
  // At t = 1 the guess is n itself; stepping back keeps k + 1 inside the table. n must not be 0
  // here, or n - 1 wraps, so the samplers handle single-value tracks beforehand.
  if (k >= n) k = n - 1;
  uint32_t lo = 0, hi = 0;  // the answer lies in [lo, hi)
  if (frameAt(k) > frame) {
    lo = 0;
    hi = k;
  } else if (frameAt(k + 1) <= frame) {
    lo = k + 1;
    hi = n;
  }
  // The range is empty when the guess was right, and also when the time lies at or past the last
  // frame with k = n - 1; k then stays. Example: frames 0 2 3 20 30, n = 4, 30 frames, t = 0.25
  // gives frame 7 and guess 1. The range 2 .. 4 narrows to k = 2.
  if (hi > lo) {
    while (hi - lo > 1) {
      const uint32_t mid = (lo + hi) / 2;
      if (frameAt(mid) <= frame) lo = mid;
      else hi = mid;
    }
    k = lo;
  }
  const float f0 = float(frameAt(k));
  const float span = float(frameAt(k + 1)) - f0;
  // The fraction uses the unrounded position: in that example (7.5 - 3) / 17, about 0.26. Two keys
  // on the same frame give 0 instead of a division by zero.
  return {k, span > 0.0f ? (at - f0) / span : 0.0f};
}

// The index width follows from the animation's frame count, not from the track, so numFrames must
// be that of the animation owning the track.
KeyPos locateKey(const uint8_t* indices, uint32_t n, float t, uint32_t numFrames) {
  return XAnimDeltaFramesAreWide(numFrames) ? locate<uint16_t>(indices, n, t, numFrames)
                                            : locate<uint8_t>(indices, n, t, numFrames);
}

// Gives the raw quantised key, three bytes or three shorts; the callers apply the track's size and
// mins.
void transKey(const XAnimDeltaTrans* trans, uint32_t k, float* key) {
  const uint8_t* keys = trans->u.frames.frames;
  if (trans->smallTrans) {
    for (int i = 0; i < 3; ++i) key[i] = float(keys[k * 3 + i]);
  } else {
    for (int i = 0; i < 3; ++i) {
      uint16_t v;
      std::memcpy(&v, keys + (k * 3 + i) * 2, 2);
      key[i] = float(v);
    }
  }
}

template <int N>
void quatKey(const uint8_t* keys, uint32_t k, int16_t* out) {
  std::memcpy(out, keys + k * N * sizeof(int16_t), N * sizeof(int16_t));
}

// Rotations stay in the keys' 16-bit scale, where 32767 stands for 1, so a missing track matches a
// sampled one.
void identity4(float* r) {
  r[0] = r[1] = r[2] = 0.0f;
  r[3] = 32767.0f;
}

void rotationEnd(const XAnimDeltaQuat* q, float* r) {
  if (q == nullptr) return identity4(r);
  int16_t v[4];
  // Size 0 marks a single constant value; otherwise size is the index of the last key.
  if (q->size == 0) std::memcpy(v, q->u.frame0, sizeof(v));
  else quatKey<4>(q->u.frames.frames, q->size, v);
  for (int i = 0; i < 4; ++i) r[i] = float(v[i]);
}

void rotationEnd2D(const XAnimDeltaQuat2* q, float* r) {
  if (q == nullptr) {
    r[0] = 0.0f;
    r[1] = 32767.0f;
    return;
  }
  int16_t v[2];
  if (q->size == 0) std::memcpy(v, q->u.frame0, sizeof(v));
  else quatKey<2>(q->u.frames.frames, q->size, v);
  r[0] = float(v[0]);
  r[1] = float(v[1]);
}

}  // namespace

// ======== parts ========

int32_t XAnimDecodeParts(const XAnim* anim, XAnimPartTrack* out) {
  uint32_t rotationParts = 0;
  for (int k = XANIM_PART_NO_ROT; k <= XANIM_PART_CONST_QUAT; ++k) rotationParts += anim->partCounts[k];
  // Every bone must have exactly one rotation kind, so the rotation counts have to add up to the
  // bone count.
  if (rotationParts != anim->boneCount) return -1;
  Streams s{};
  s.wide = XAnimDeltaFramesAreWide(anim->numframes);
  s.bytes = {anim->dataByte, anim->dataByteCount};
  s.shorts = {reinterpret_cast<const uint16_t*>(anim->dataShort), anim->dataShortCount};
  s.floats = {reinterpret_cast<const float*>(anim->dataInt), anim->dataIntCount};
  s.keyShorts = {anim->randomDataShort, anim->randomDataShortCount};
  s.keyBytes = {anim->randomDataByte, anim->randomDataByteCount};
  s.frameIndices = {s.wide ? anim->indices16 : nullptr, s.wide ? anim->indexCount : 0};

  int32_t count = 0;
  // Rotation parts carry no stored bone number: it is the running count across the kinds. With 2
  // parts of the first kind, the second kind starts at bone 2.
  uint32_t part = 0;
  for (int kind = XANIM_PART_NO_ROT; kind <= XANIM_PART_CONST_QUAT; ++kind) {
    for (uint32_t i = 0; i < anim->partCounts[kind]; ++i, ++part) {
      // The caller's array needs room for the sum of all the part counts, since a bone can have a
      // rotation and a translation track.
      XAnimPartTrack& t = out[count++];
      t = XAnimPartTrack{};
      t.kind = XAnimPartKind(kind);
      t.part = uint8_t(part);
      switch (kind) {
        case XANIM_PART_YAW:
          readKeyTable(s, t);
          t.rotKeys = s.keyShorts.take((uint32_t(t.lastKey) + 1) * 2);
          break;
        case XANIM_PART_QUAT:
          readKeyTable(s, t);
          t.rotKeys = s.keyShorts.take((uint32_t(t.lastKey) + 1) * 4);
          break;
        case XANIM_PART_CONST_YAW:
          // Constant rotations lie in the shorts stream, unlike keyed ones, which use the key
          // stream.
          t.rotKeys = reinterpret_cast<const int16_t*>(s.shorts.take(2));
          break;
        case XANIM_PART_CONST_QUAT:
          t.rotKeys = reinterpret_cast<const int16_t*>(s.shorts.take(4));
          break;
        default:
          break;
      }
    }
  }
  for (int kind = XANIM_PART_SMALL_TRANS; kind <= XANIM_PART_NO_TRANS; ++kind) {
    for (uint32_t i = 0; i < anim->partCounts[kind]; ++i) {
      XAnimPartTrack& t = out[count++];
      t = XAnimPartTrack{};
      t.kind = XAnimPartKind(kind);
      // Translation parts name their bone explicitly, and a number outside the bones rejects the
      // whole record.
      t.part = s.bytes.next();
      if (!s.bytes.failed && t.part >= anim->boneCount) return -1;
      if (kind == XANIM_PART_SMALL_TRANS || kind == XANIM_PART_TRANS) {
        readKeyTable(s, t);
        t.floats = s.floats.take(6);
        // Three components per key: lastKey 9 means 10 keys and 30 values, as bytes for the small
        // kind and as shorts otherwise.
        const uint32_t keys = (uint32_t(t.lastKey) + 1) * 3;
        if (kind == XANIM_PART_SMALL_TRANS) t.smallKeys = s.keyBytes.take(keys);
        else t.keys = reinterpret_cast<const uint16_t*>(s.keyShorts.take(keys));
      } else if (kind == XANIM_PART_CONST_TRANS) {
        t.floats = s.floats.take(3);
      }
    }
  }
  // A stream that ran short is reported only here, so after -1 the output may be partly filled and
  // hold null pointers.
  return s.failed() ? -1 : count;
}

float XAnimGetAnimLength(const XAnim* anim) { return float(anim->numframes) / anim->framerate; }

// Fractions of a millisecond are dropped: 10 frames at 30 per second give 333.
uint32_t XAnimGetAnimLengthMsec(const XAnim* anim) { return uint32_t(XAnimGetAnimLength(anim) * 1000.0f); }

// ======== blend shapes ========

float XAnimDecodeBlendShapeScale(uint8_t code) {
  // The two linear pieces meet at code 16, where both give -0.4375. Code 80 gives x = 0 and so a
  // scale of 1, and code 0 gives a scale of 0.
  const float x = code >= 16 ? float(int32_t(code) - 80) * 0.0068359375f : float(code) * 0.03515625f - 1.0f;
  float s = 1.0f + x;
  // Four squarings raise 1 + x to the 16th power.
  for (int i = 0; i < 4; ++i) s *= s;
  return s;
}

XAnimBlendShapeDigits XAnimUnpackBlendShapeKey(uint16_t packed) {
  // Mixed-radix digits, with 25 steps for the middle one and 15 for the last: 1000 unpacks to 2,
  // 16 and 10, as 2 * 375 + 16 * 15 + 10.
  return {uint8_t(packed / 375), uint8_t((packed / 15) % 25), uint8_t(packed % 15)};
}

// ======== deltas ========

void XAnimLerpShorts4(const int16_t* a, const int16_t* b, float f, float* out) {
  // The result is not normalised; it keeps the scale of the keys.
  for (int i = 0; i < 4; ++i) out[i] = float(int32_t(b[i]) - int32_t(a[i])) * f + float(a[i]);
}

void XAnimGetDeltaTranslationEnd(const XAnimDeltaPart* delta, float* tr) {
  const XAnimDeltaTrans* trans = delta ? delta->trans : nullptr;
  // The fourth component is cleared on every path, so tr must have room for four floats.
  tr[3] = 0.0f;
  if (trans == nullptr) {
    tr[0] = tr[1] = tr[2] = 0.0f;
  } else if (trans->size == 0) {
    for (int i = 0; i < 3; ++i) tr[i] = trans->u.frame0[i];
  } else {
    float key[3];
    transKey(trans, trans->size, key);
    // Dequantises per axis: key 40 with size 0.5 and mins -10 gives 10.
    for (int i = 0; i < 3; ++i) tr[i] = key[i] * trans->u.frames.size[i] + trans->u.frames.mins[i];
  }
}

void XAnimSampleDeltaTrans(const XAnimDeltaPart* delta, float t, uint32_t numFrames, float* tr) {
  const XAnimDeltaTrans* trans = delta ? delta->trans : nullptr;
  tr[3] = 0.0f;
  if (trans == nullptr) {
    tr[0] = tr[1] = tr[2] = 0.0f;
    return;
  }
  // A constant track has no frame table to search, so it must return before locateKey.
  if (trans->size == 0) {
    for (int i = 0; i < 3; ++i) tr[i] = trans->u.frame0[i];
    return;
  }
  const KeyPos p = locateKey(XAnimDeltaIndices(trans), trans->size, t, numFrames);
  float a[3], b[3];
  transKey(trans, p.k, a);
  transKey(trans, p.k + 1, b);
  for (int i = 0; i < 3; ++i)
    tr[i] = (a[i] + (b[i] - a[i]) * p.f) * trans->u.frames.size[i] + trans->u.frames.mins[i];
}

void XAnimSampleDeltaQuat(const XAnimDeltaPart* delta, float t, uint32_t numFrames, float* r) {
  const XAnimDeltaQuat* q = delta ? delta->quat : nullptr;
  // Missing and constant tracks do not depend on the time, so the end value serves for any t.
  if (q == nullptr || q->size == 0) return rotationEnd(q, r);
  const KeyPos p = locateKey(XAnimDeltaIndices(q), q->size, t, numFrames);
  int16_t a[4], b[4];
  quatKey<4>(q->u.frames.frames, p.k, a);
  quatKey<4>(q->u.frames.frames, p.k + 1, b);
  XAnimLerpShorts4(a, b, p.f, r);
}

void XAnimSampleDeltaQuat2D(const XAnimDeltaPart* delta, float t, uint32_t numFrames, float* r) {
  const XAnimDeltaQuat2* q = delta ? delta->quat2 : nullptr;
  if (q == nullptr || q->size == 0) return rotationEnd2D(q, r);
  const KeyPos p = locateKey(XAnimDeltaIndices(q), q->size, t, numFrames);
  // The interpolation helper works on four components, so the two unused ones are zeroed and the
  // result goes through a local array, as r need only hold two.
  int16_t a[4] = {}, b[4] = {};
  quatKey<2>(q->u.frames.frames, p.k, a);
  quatKey<2>(q->u.frames.frames, p.k + 1, b);
  float out[4];
  XAnimLerpShorts4(a, b, p.f, out);
  r[0] = out[0];
  r[1] = out[1];
}

void XAnimGetDeltaRotation(const XAnim* anim, float t, float* rotation, float* translation) {
  const XAnimDeltaPart* delta = anim->deltaPart;
  // The end of the animation, or one with no frames, takes the last keys directly without a search
  // or interpolation.
  if (t != 1.0f && anim->numframes != 0) {
    XAnimSampleDeltaQuat(delta, t, anim->numframes, rotation);
    XAnimSampleDeltaTrans(delta, t, anim->numframes, translation);
    return;
  }
  rotationEnd(delta ? delta->quat : nullptr, rotation);
  XAnimGetDeltaTranslationEnd(delta, translation);
}

// Works like XAnimGetDeltaRotation but reads the two-component track, so rotation receives two
// floats while translation still receives four.
void XAnimGetDeltaRotation2D(const XAnim* anim, float t, float* rotation, float* translation) {
  const XAnimDeltaPart* delta = anim->deltaPart;
  if (t != 1.0f && anim->numframes != 0) {
    XAnimSampleDeltaQuat2D(delta, t, anim->numframes, rotation);
    XAnimSampleDeltaTrans(delta, t, anim->numframes, translation);
    return;
  }
  rotationEnd2D(delta ? delta->quat2 : nullptr, rotation);
  XAnimGetDeltaTranslationEnd(delta, translation);
}
