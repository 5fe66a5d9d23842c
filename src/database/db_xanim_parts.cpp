// Loading the root-motion delta parts of the animation being loaded: each
// part's head, then the body its size picks, with frame indices as wide as
// the animation's frame count asks.
#include "database/records/db_records.h"

#include "database/db_load.h"

namespace {

uint16_t partSize(const uint8_t* head) {
  uint16_t n;
  std::memcpy(&n, head, sizeof(n));
  return n;
}

// The head at the next 4-aligned place, or null for a null member.
uint8_t* loadHead(void* member) {
  if (!DB_LoadInlinePointer(member, 4, 8)) return nullptr;
  return static_cast<uint8_t*>(DB_ReadPointer(member));
}

uint64_t indexBytes(uint16_t n, bool wide) { return (uint64_t{n} + 1) * (wide ? 2 : 1); }

void loadTrans(void* member, bool wide) {
  uint8_t* head = loadHead(member);
  if (!head) return;
  const uint16_t n = partSize(head);
  if (!n) {
    Load_Stream(true, head + 8, sizeof(float) * 3);
    return;
  }
  Load_Stream(true, head + 8, sizeof(XAnimDeltaTransFrames));
  Load_Stream(true, head + sizeof(XAnimDeltaTrans), indexBytes(n, wide));
  const bool small = head[offsetof(XAnimDeltaTrans, smallTrans)] != 0;
  DB_LoadInlinePointer(head + offsetof(XAnimDeltaTrans, u.frames.frames), small ? 1 : 4,
                       (uint64_t{n} + 1) * (small ? 3 : 6));
}

template <typename Part>
void loadQuat(void* member, bool wide, uint32_t frameBytes) {
  uint8_t* head = loadHead(member);
  if (!head) return;
  const uint16_t n = partSize(head);
  if (!n) {
    Load_Stream(true, head + 8, frameBytes);
    return;
  }
  Load_Stream(true, head + 8, sizeof(XAnimDeltaQuatFrames));
  Load_Stream(true, head + sizeof(Part), indexBytes(n, wide));
  DB_LoadInlinePointer(head + offsetof(Part, u.frames.frames), 4, (uint64_t{n} + 1) * frameBytes);
}

}  // namespace

void Load_XAnimDeltaPartBodies(XAnimDeltaPart* part) {
  const XAnim* anim = DBCursor<XAnim>::current;
  const bool wide = anim && XAnimDeltaFramesAreWide(anim->numframes);
  loadTrans(&part->trans, wide);
  loadQuat<XAnimDeltaQuat2>(&part->quat2, wide, 4);
  loadQuat<XAnimDeltaQuat>(&part->quat, wide, 8);
}

uint32_t XAnim_SumIndexCounts(const XAnim* anim) {
  if (anim == nullptr || anim->entryCount == 0 || anim->entryCounts == nullptr) return 0;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < anim->entryCount; ++i) sum += anim->entryCounts[i];
  return sum;
}
