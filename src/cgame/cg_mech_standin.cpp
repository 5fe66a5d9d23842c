// Stand-in of the mech suit's client state in a level save until the suit's
// client effects are built: the five values (barrel phase, damage pause
// timer, tracked missile, field-of-view blend, rocket track timer) are kept
// and written in their order and sizes.
#include <cstring>

#include "cgame/cg_public.h"
#include "core/calllog.h"
#include "core/memory/memfile.h"

namespace {

#pragma pack(push, 1)
struct MechSaveState {
  uint32_t barrelPhase;
  float damagePauseTimer;
  uint16_t trackedMissile;
  float fovBlend;
  float rocketTrackTimer;
};
#pragma pack(pop)
static_assert(sizeof(MechSaveState) == CG_MECH_SAVE_BYTES);

// No missile tracked: entity 3999.
MechSaveState cgMech{0, 0.0f, 3999, 0.0f, 0.0f};

}  // namespace

void CG_MechSaveState(MemFile* file) {
  CallLog_Record("CG_MechSaveState");
  MemFile_WriteData(file, sizeof(cgMech.barrelPhase), &cgMech.barrelPhase);
  MemFile_WriteData(file, sizeof(cgMech.damagePauseTimer), &cgMech.damagePauseTimer);
  MemFile_WriteData(file, sizeof(cgMech.trackedMissile), &cgMech.trackedMissile);
  MemFile_WriteData(file, sizeof(cgMech.fovBlend), &cgMech.fovBlend);
  MemFile_WriteData(file, sizeof(cgMech.rocketTrackTimer), &cgMech.rocketTrackTimer);
}

void CG_MechLoadState(MemFile* file) {
  CallLog_Record("CG_MechLoadState");
  MechSaveState read{};
  MemFile_ReadData(file, sizeof(read.barrelPhase), &read.barrelPhase);
  MemFile_ReadData(file, sizeof(read.damagePauseTimer), &read.damagePauseTimer);
  MemFile_ReadData(file, sizeof(read.trackedMissile), &read.trackedMissile);
  MemFile_ReadData(file, sizeof(read.fovBlend), &read.fovBlend);
  MemFile_ReadData(file, sizeof(read.rocketTrackTimer), &read.rocketTrackTimer);
  if (!file->failed) cgMech = read;
}
