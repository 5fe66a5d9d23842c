// Input: the bytes of the client entities' part of a level save, stored in
// a memory file as a level save stores them.
//
// The loader takes entries until the end marker or refuses the load with
// the engine's recoverable error. An entry it refuses leaves nothing of
// itself behind; every pose type it stored is a known one.
#include <cstdint>
#include <cstring>
#include <vector>

#include "cgame/cg_entities.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "fuzz_engine.h"
#include "fuzz_save.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine_StartOnce();
  if (size > 16384) return 0;
  CG_ResetSnapshotState();
  std::vector<uint8_t> file = FuzzSave_Image(data, size);
  MemFile f;
  try {
    MemFile_InitForReading(&f, file.size(), file.data(), false);
    CG_LoadEntities(&f);
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
  }
  MemFile_Reset();
  for (int32_t n = 0; n < int32_t(MAX_GENTITIES); ++n) FuzzCheck(CG_GetTransitionState(n)->poseType <= CG_POSE_TYPE_POSE_ONLY);
  return 0;
}
