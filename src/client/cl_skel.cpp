// The per-frame scratch memory in which animated skeletons are built: two
// halves used by alternate frames, handed out 16 bytes at a time by an
// atomic counter that worker threads advance concurrently.
//
// Invariant: `used` only ever grows by a request that fits, so it never
// exceeds CL_SKEL_HALF_LIMIT and never wraps; a request that does not fit
// leaves it unchanged (compare-exchange), and every pointer handed out lies
// wholly inside the current half.
#include <atomic>
#include <cstdint>

#include "anim/dobj.h"
#include "anim/dobj_skel.h"
#include "cgame/cg_tags.h"
#include "client/cl_main.h"
#include "core/error.h"
#include "renderer/r_public.h"

namespace {

struct SkelScratch {
  alignas(16) uint8_t block[2 * CL_SKEL_HALF_BYTES + 16];
  uint8_t* half;
  std::atomic<uint32_t> used;
  uint32_t stamp;
};
SkelScratch skel;

uint8_t* halfStart(uint32_t parity) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(skel.block + parity * CL_SKEL_HALF_BYTES);
  return reinterpret_cast<uint8_t*>((start + 15u) & ~uintptr_t(15));
}

}  // namespace

void CL_AdvanceSkelFrame() {
  const uint32_t next = skel.stamp + 1;
  skel.half = halfStart(next & 1u);
  skel.stamp = next == 0 ? 1 : next;
  skel.used.store(0);
  R_SetSkelTimeStamp(skel.stamp, false);
}

void* CL_AllocSkelMemory(uint32_t size) {
  if (!skel.half) skel.half = halfStart(skel.stamp & 1u);
  // A size this large can never fit; rounding it would wrap.
  if (size > CL_SKEL_HALF_LIMIT) return nullptr;
  const uint32_t rounded = (size + 15u) & ~15u;
  uint32_t old = skel.used.load(std::memory_order_relaxed);
  do {
    if (old + rounded > CL_SKEL_HALF_LIMIT) return nullptr;
  } while (!skel.used.compare_exchange_weak(old, old + rounded, std::memory_order_relaxed));
  return skel.half + old;
}

uint32_t CL_GetSkelTimeStamp() { return skel.stamp; }

void CL_InstallSkelHooks() {
  static const CgSkelHooks row{
      .timeStamp = CL_GetSkelTimeStamp, .alloc = CL_AllocSkelMemory, .advanceFrame = CL_AdvanceSkelFrame};
  CG_SetSkelHooks(&row);
}
uint32_t CL_GetSkelUsed() { return skel.used.load(); }
void CL_SetSkelTimeStampForTest(uint32_t stamp) { skel.stamp = stamp; }

int32_t CL_GetSkelMemory(DObj* obj, void** outBones, const uint32_t* boneMask) {
  if (!DObjSkelExists(obj, skel.stamp)) {
    const uint32_t size = uint32_t(DObjGetSkelAllocSize(obj));
    void* memory = CL_AllocSkelMemory(size);
    if (!memory) {
      *outBones = nullptr;
      Sys_Error("TOO MANY ANIMATED BONES - check if the total game bone count can be reduced");
    }
    DObjSetSkel(obj, static_cast<DObjAnimMat*>(memory), skel.stamp);
    *outBones = memory;
    return 0;
  }
  *outBones = DObjGetBoneMatrices(obj);
  return boneMask && DObjSkelAreBonesUpToDate(obj, boneMask) ? 1 : 0;
}
