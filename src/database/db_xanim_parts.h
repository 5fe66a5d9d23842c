// The root-motion delta parts of an animation (XAnimDeltaPart): records of
// variable size. Each part is an 8-byte head whose `size` n picks its body:
// 0, a single value; n > 0, n + 1 keyed frames with n + 1 frame indices,
// one byte wide below 256 animation frames (XAnim::numframes), two bytes
// from 256 on (XAnimDeltaFramesAreWide). The indices follow the part's
// fixed bytes at once; the frames, when present, follow the indices.
// Included at the end of database/records/db_records.h; include that header
// instead of this one.
#pragma once

#include <cstdint>

#pragma pack(push, 4)

struct XAnimDeltaTransFrames {
  float mins[3];
  float size[3];
  // n + 1 frames of 3 bytes (smallTrans) or 6 bytes; null: none stored.
  uint8_t* frames;
};

struct XAnimDeltaTrans {
  uint16_t size;
  uint8_t smallTrans;
  uint8_t pad[5];
  union {
    float frame0[3];               // size 0: the part is 20 bytes
    XAnimDeltaTransFrames frames;  // size > 0: the indices follow at 40
  } u;
};
static_assert(sizeof(XAnimDeltaTrans) == 40);
static_assert(offsetof(XAnimDeltaTrans, u.frames.frames) == 32);

// The rotations: n + 1 frames of 4 bytes (two components) or 8 bytes (four).
struct XAnimDeltaQuatFrames {
  uint8_t* frames;  // null: none stored
};

struct XAnimDeltaQuat2 {
  uint16_t size;
  uint8_t pad[6];
  union {
    int16_t frame0[2];            // size 0: the part is 12 bytes
    XAnimDeltaQuatFrames frames;  // size > 0: the indices follow at 16
  } u;
};
static_assert(sizeof(XAnimDeltaQuat2) == 16);

struct XAnimDeltaQuat {
  uint16_t size;
  uint8_t pad[6];
  union {
    int16_t frame0[4];            // size 0: the part is 16 bytes
    XAnimDeltaQuatFrames frames;  // size > 0: the indices follow at 16
  } u;
};
static_assert(sizeof(XAnimDeltaQuat) == 16);

#pragma pack(pop)

// Frame indices are 16 bits wide from this many animation frames on.
inline constexpr uint32_t XANIM_WIDE_FRAME_COUNT = 256;
inline bool XAnimDeltaFramesAreWide(uint32_t numframes) { return numframes >= XANIM_WIDE_FRAME_COUNT; }

// Sum of the u16 values of the array at byte 168 of a loaded 216-byte XAnim
// over the u16 count at byte 146; 0 when the count is 0. Sizes the arrays at
// 0xB0 and 0xB8 for the animation loader.
struct XAnim;
uint32_t XAnim_SumIndexCounts(const XAnim* anim);

// The frame indices of a keyed part (size > 0), right after its fixed bytes.
template <typename Part>
inline const uint8_t* XAnimDeltaIndices(const Part* part) {
  return reinterpret_cast<const uint8_t*>(part) + sizeof(Part);
}
