// Writing the root-motion delta parts of an animation, as the engine's
// loader reads them (src/database/db_xanim_parts.cpp). A part in memory is
// its fixed bytes with its frame indices right after them.
#include <cstring>

#include "ff_records_save.h"
#include "ff_writer.h"

namespace {

// Writes up to three delta parts, in the order trans, quat2, quat, each through a pointer field of
// the XAnimDeltaPart at a known output position. Both savers branch on the part's size: zero means
// one value held in the part itself, anything else means a frames header, then the indices, then
// the separate frame data. savePointer is handed the first 8 bytes, so the records that follow
// start at p + 8.
uint16_t partSize(const uint8_t* part) {
  uint16_t n;
  std::memcpy(&n, part, sizeof(n));
  return n;
}

const void* framesOf(const uint8_t* part, size_t at) {
  const void* frames;
  std::memcpy(&frames, part + at, sizeof(frames));
  return frames;
}

// A part of size n has n + 1 indices: n = 4 gives 5 bytes, or 10 when wide.
uint64_t indexBytes(uint16_t n, bool wide) { return (uint64_t{n} + 1) * (wide ? 2 : 1); }

void saveTrans(FFWriter& w, uint64_t at, const XAnimDeltaTrans* trans, bool wide) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(trans);
  const int64_t head = w.savePointer(at, p, false, 4, 8);
  if (head < 0) return;
  const uint16_t n = partSize(p);
  if (!n) {
    w.writeRecord(p + 8, sizeof(float) * 3);
    return;
  }
  w.writeRecord(p + 8, sizeof(XAnimDeltaTransFrames));
  w.writeRecord(p + sizeof(XAnimDeltaTrans), indexBytes(n, wide));
  const bool small = trans->smallTrans != 0;
  // The frames pointer lies inside the part already written, so its position is counted from head.
  // With n = 4 the data is 15 bytes when small, otherwise 30.
  w.savePointer(uint64_t(head) + offsetof(XAnimDeltaTrans, u.frames.frames),
                framesOf(p, offsetof(XAnimDeltaTrans, u.frames.frames)), false, small ? 1 : 4,
                (uint64_t{n} + 1) * (small ? 3 : 6));
}

template <typename Part>
void saveQuat(FFWriter& w, uint64_t at, const Part* part, bool wide, uint32_t frameBytes) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(part);
  const int64_t head = w.savePointer(at, p, false, 4, 8);
  if (head < 0) return;
  const uint16_t n = partSize(p);
  if (!n) {
    w.writeRecord(p + 8, frameBytes);
    return;
  }
  w.writeRecord(p + 8, sizeof(XAnimDeltaQuatFrames));
  w.writeRecord(p + sizeof(Part), indexBytes(n, wide));
  w.savePointer(uint64_t(head) + offsetof(Part, u.frames.frames), framesOf(p, offsetof(Part, u.frames.frames)), false,
                4, (uint64_t{n} + 1) * frameBytes);
}

}  // namespace

void Save_XAnimDeltaPartBodies(FFWriter& w, const XAnimDeltaPart* part, uint64_t at) {
  const XAnim* anim = DBCursor<XAnim>::current;
  // With no current animation the indices are written one byte wide.
  const bool wide = anim && XAnimDeltaFramesAreWide(anim->numframes);
  saveTrans(w, at + offsetof(XAnimDeltaPart, trans), part->trans, wide);
  saveQuat(w, at + offsetof(XAnimDeltaPart, quat2), part->quat2, wide, 4);
  saveQuat(w, at + offsetof(XAnimDeltaPart, quat), part->quat, wide, 8);
}
