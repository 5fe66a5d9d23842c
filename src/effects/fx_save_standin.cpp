// The effect system's block of a save game: the version words that let a
// load refuse a save of another build's effect records.
#include "core/error.h"
#include "core/memory/memfile.h"
#include "effects/fx_public.h"
#include "effects/fx_standin.h"

void FX_SaveSystem(int32_t localClientNum, MemFile* file) {
  FX_StandInRecorder().record("FX_SaveSystem", "%d", localClientNum);
  const uint32_t versions[2] = {FX_SYSTEM_VERSION, FX_SYSTEM_BUFFERS_VERSION};
  MemFile_WriteData(file, sizeof(versions), versions);
}

void FX_RestoreSystem(int32_t localClientNum, MemFile* file) {
  FX_StandInRecorder().record("FX_RestoreSystem", "%d", localClientNum);
  uint32_t versions[2] = {0, 0};
  MemFile_ReadData(file, sizeof(versions), versions);
  if (versions[0] != FX_SYSTEM_VERSION) Com_Error(ERR_DROP, "Invalid save file (FX_SYSTEM_VERSION mismatch)");
  if (versions[1] != FX_SYSTEM_BUFFERS_VERSION)
    Com_Error(ERR_DROP, "Invalid save file (FX_SYSTEM_BUFFERS_VERSION mismatch)");
}
