// Input: the bytes of a saved view-weapon state, stored in a memory file as
// a level save stores them.
//
// The restore either takes the state or fails the load with the engine's
// recoverable error. Whatever it leaves, the hidden-bone list holds at most
// 15 names, the custom-model count is within its 16 slots and every kept
// saved index lies inside the 1024-entry model-index map.
#include <cstdint>
#include <vector>

#include "cgame/cg_view_weapon.h"
#include "cgame/cg_viewmodel.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "fuzz_engine.h"
#include "fuzz_save.h"
#include "script/scr_stringlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine_StartOnce();
  if (size > 8192) return 0;
  CG_ResetViewWeapon(0);
  // Saved bone and model names go into the script strings; each input
  // starts from an empty table, as a level load does.
  ScrString_Init();
  std::vector<uint8_t> file = FuzzSave_Image(data, size);
  MemFile f;
  try {
    MemFile_InitForReading(&f, file.size(), file.data(), false);
    CG_ArchiveViewWeaponState(0, &f);
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
  }
  MemFile_Reset();

  FuzzCheck(CG_GetHiddenViewModelBoneCount(0) >= 0 && CG_GetHiddenViewModelBoneCount(0) <= CG_VIEWMODEL_HIDDEN_BONES);
  const CgViewWeaponSave* s = CG_GetViewWeaponSave(0);
  FuzzCheck(s->customModelCount >= 0 && s->customModelCount <= 16);
  for (int32_t i = 0; i < s->customModelCount; ++i)
    FuzzCheck(s->customModelIndices[i] >= 0 && s->customModelIndices[i] < CG_SAVED_MODEL_INDEX_LIMIT);
  return 0;
}
