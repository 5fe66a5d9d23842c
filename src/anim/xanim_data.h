// Reading animation records (XAnim, database/records/db_records.h): the
// part kinds and the streams they consume, frame tables, notetracks,
// blend-shape key packing, and the root-motion (delta) samplers.
//
// Parts: the rotation kinds take the parts in name order (the first
// partCounts[0] have no rotation, the next partCounts[1] a keyed yaw, ...
// through kind 4); the translation kinds 5 to 8 name their parts by index
// in the byte stream. A keyed part has n + 1 keys, n being the next u16 of
// the short stream; its frame table is u8 in the byte stream below
// XANIM_WIDE_FRAME_COUNT frames, else u16 in the short stream, or, from
// XANIM_COARSE_KEY_COUNT keys on, a coarse u16 table there (keys 0, 256,
// 512, ... and n) with the full table in the frame-index stream.
#pragma once

#include <cstdint>

#include "database/records/db_records.h"

// XAnim::flags.
inline constexpr uint8_t XANIM_FLAG_LOOPING = 1;
inline constexpr uint8_t XANIM_FLAG_DELTA_ROTATION_2D = 2;
inline constexpr uint8_t XANIM_FLAG_DELTA_ROTATION = 4;

// Part kinds: the index into XAnim::partCounts (9 is the part count itself,
// XAnim::boneCount).
enum XAnimPartKind : uint8_t {
  XANIM_PART_NO_ROT = 0,
  XANIM_PART_YAW = 1,
  XANIM_PART_QUAT = 2,
  XANIM_PART_CONST_YAW = 3,
  XANIM_PART_CONST_QUAT = 4,
  XANIM_PART_SMALL_TRANS = 5,
  XANIM_PART_TRANS = 6,
  XANIM_PART_CONST_TRANS = 7,
  XANIM_PART_NO_TRANS = 8,
  XANIM_PART_KIND_COUNT = 9,
};

// A part with this many keys or more keeps a coarse table when frame
// numbers are 16 bits wide.
inline constexpr uint32_t XANIM_COARSE_KEY_COUNT = 64;
// Stored rotations are i16 components scaled by 32767.
inline constexpr float XANIM_SHORT_SCALE = 1.0f / 32767.0f;

// One part's track as the streams hold it. Pointers into the record's
// streams; unused ones are null.
struct XAnimPartTrack {
  XAnimPartKind kind;
  uint8_t part;       // index into XAnim::names
  uint16_t lastKey;   // n; 0 for the constant and empty kinds
  const uint8_t* frames8;    // n + 1 u8 frame numbers (below 256 frames)
  const uint16_t* frames16;  // n + 1 u16 frame numbers (from 256 frames)
  const uint16_t* coarse;    // coarse table (frames16 then in the frame-index stream)
  uint16_t coarseCount;
  const int16_t* rotKeys;    // kinds 1, 2: (n + 1) keys; kinds 3, 4: one key
  const uint8_t* smallKeys;  // kind 5: (n + 1) x (x, y, z)
  const uint16_t* keys;      // kind 6: (n + 1) x (x, y, z)
  const float* floats;       // kinds 5, 6: min x, y, z, size x, y, z; kind 7: x, y, z
};

// The number of entries of a coarse table for last key n (n >= 64).
inline uint32_t XAnimCoarseCount(uint32_t lastKey) { return ((lastKey - 1) >> 8) + 2; }
inline bool XAnimIsLooping(const XAnim* anim) { return (anim->flags & XANIM_FLAG_LOOPING) != 0; }

// Decodes every part of the animation into tracks (at most 255 rotation
// tracks then the translation tracks, so out needs 2 x 255 entries). The
// count of tracks, or -1 when the counts disagree or a stream is shorter
// than its parts need.
inline constexpr int32_t XANIM_MAX_TRACKS = 2 * 255;
int32_t XAnimDecodeParts(const XAnim* anim, XAnimPartTrack* out);

// Length in seconds and in whole milliseconds.
float XAnimGetAnimLength(const XAnim* anim);
uint32_t XAnimGetAnimLengthMsec(const XAnim* anim);

// Blend-shape channels: a scale code's scale ((1 + x) to the 16th), and
// the three digits of a packed key value.
float XAnimDecodeBlendShapeScale(uint8_t code);
struct XAnimBlendShapeDigits {
  uint8_t value;  // 0 .. 174
  uint8_t bend;   // 0 .. 24
  uint8_t ease;   // 0 .. 14
};
XAnimBlendShapeDigits XAnimUnpackBlendShapeKey(uint16_t packed);

// ---------------------------------------------------------------------------
// Root-motion deltas. Rotations come back in stored units (scaled by 32767,
// not normalised); translations as x, y, z, 0.
// ---------------------------------------------------------------------------

// The full rotation and the translation at time fraction t. The animation
// must have delta data.
void XAnimGetDeltaRotation(const XAnim* anim, float t, float* rotation4, float* translation4);
// The same with the yaw-only rotation (z, w).
void XAnimGetDeltaRotation2D(const XAnim* anim, float t, float* rotation2, float* translation4);
// The translation at the last key; zero without a track.
void XAnimGetDeltaTranslationEnd(const XAnimDeltaPart* delta, float* translation4);
// Samplers at a time fraction, with the owner's frame count (u8 frame
// tables below 256 frames, u16 from 256).
void XAnimSampleDeltaTrans(const XAnimDeltaPart* delta, float t, uint32_t numFrames, float* translation4);
void XAnimSampleDeltaQuat(const XAnimDeltaPart* delta, float t, uint32_t numFrames, float* rotation4);
void XAnimSampleDeltaQuat2D(const XAnimDeltaPart* delta, float t, uint32_t numFrames, float* rotation2);
// out[i] = a[i] + (b[i] - a[i]) * f over four i16 components.
void XAnimLerpShorts4(const int16_t* a, const int16_t* b, float f, float* out);
