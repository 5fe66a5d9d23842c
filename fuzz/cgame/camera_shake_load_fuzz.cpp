// Input: the bytes of a saved camera-shake block, stored in a memory file as
// a level save stores them.
//
// The restore either takes the block or fails the load with the engine's
// recoverable error and leaves the slots as they were. Slots it takes name
// no entity outside the entity records, and the frame's shake step then runs
// on them without leaving the records.
#include <cstdint>
#include <cstring>
#include <vector>

#include "cgame/cg_camera_shake.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "fuzz_engine.h"
#include "fuzz_save.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine_StartOnce();
  if (size > 4096) return 0;
  CG_ResetSnapshotState();
  const CameraShakeSet before = *CG_GetCameraShakeSet(0);

  std::vector<uint8_t> file = FuzzSave_Image(data, size);
  MemFile f;
  bool loaded = false;
  try {
    MemFile_InitForReading(&f, file.size(), file.data(), false);
    CG_LoadShakeCamera(0, &f);
    loaded = !f.failed;
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
  }
  MemFile_Reset();

  const CameraShakeSet& after = *CG_GetCameraShakeSet(0);
  if (!loaded) {
    FuzzCheck(std::memcmp(&before, &after, sizeof(before)) == 0);
    return 0;
  }
  for (const CameraShake& s : after.shakes) FuzzCheck(s.entityNum >= -1 && s.entityNum < int32_t(MAX_GENTITIES));
  ClientGameState* cgs = CG_GetClientGameState(0);
  for (int32_t t : {0, 500, 100000}) {
    cgs->time = t;
    CG_ApplyCameraShake(0);
  }
  return 0;
}
