// Input: the bytes of a saved HUD state, stored in a memory file as a level
// save stores them.
//
// The restore either takes the state or fails the load with the engine's
// recoverable error. The rumbles are one part of several: a load refused
// in a later part may have taken them already, so whatever it leaves, the
// rumbles held name one of the 32 rumbles and an entity inside the entity
// records, or are the ones there before.
#include <cstdint>
#include <cstring>
#include <vector>

#include "cgame/cg_hudstate.h"
#include "cgame/cg_start_services.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "fuzz_engine.h"
#include "fuzz_save.h"
#include "script/scr_stringlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine_StartOnce();
  if (size > 8192) return 0;
  // Saved bone and model names go into the script strings; each input
  // starts from an empty table, as a level load does.
  ScrString_Init();
  CgActiveRumbles* rumbles = CG_GetActiveRumbles(0);
  *rumbles = CgActiveRumbles{};
  rumbles->count = 1;
  rumbles->rumbles[0].rumbleIndex = 7;
  const CgActiveRumbles before = *rumbles;

  std::vector<uint8_t> file = FuzzSave_Image(data, size);
  MemFile f;
  try {
    MemFile_InitForReading(&f, file.size(), file.data(), false);
    CG_SerializeHudState(0, &f);
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
  }
  MemFile_Reset();

  if (std::memcmp(&before, rumbles, sizeof(before)) == 0) return 0;
  FuzzCheck(rumbles->count >= 0 && rumbles->count <= CG_MAX_ACTIVE_RUMBLES);
  for (int32_t i = 0; i < rumbles->count; ++i) {
    FuzzCheck(rumbles->rumbles[i].rumbleIndex >= 0 && rumbles->rumbles[i].rumbleIndex < CG_RUMBLE_TYPES);
    FuzzCheck(rumbles->rumbles[i].entityNum >= 0 && rumbles->rumbles[i].entityNum < 4000);
  }
  return 0;
}
