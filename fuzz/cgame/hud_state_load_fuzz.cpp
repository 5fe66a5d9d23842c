// Input: the bytes of a saved HUD state, stored in a memory file as a level
// save stores them.
//
// The restore either takes the state or fails the load with the engine's
// recoverable error. A refused load leaves the active rumbles as they were;
// rumbles it takes name one of the 32 rumbles and an entity inside the
// entity records.
#include <cstdint>
#include <cstring>
#include <vector>

#include "cgame/cg_hudstate.h"
#include "cgame/cg_start_services.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "fuzz_engine.h"
#include "fuzz_save.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    FuzzEngine_Start();
    return true;
  }();
  (void)started;
  if (size > 8192) return 0;
  CgActiveRumbles* rumbles = CG_GetActiveRumbles(0);
  *rumbles = CgActiveRumbles{};
  rumbles->count = 1;
  rumbles->rumbles[0].rumbleIndex = 7;
  const CgActiveRumbles before = *rumbles;

  std::vector<uint8_t> file = FuzzSave_Image(data, size);
  MemFile f;
  bool refused = false;
  try {
    MemFile_InitForReading(&f, file.size(), file.data(), false);
    CG_SerializeHudState(0, &f);
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
    refused = true;
  }
  MemFile_Reset();

  if (refused) {
    check(std::memcmp(&before, rumbles, sizeof(before)) == 0);
    return 0;
  }
  check(rumbles->count >= 0 && rumbles->count <= CG_MAX_ACTIVE_RUMBLES);
  for (int32_t i = 0; i < rumbles->count; ++i) {
    check(rumbles->rumbles[i].rumbleIndex >= 0 && rumbles->rumbles[i].rumbleIndex < CG_RUMBLE_TYPES);
    check(rumbles->rumbles[i].entityNum >= 0 && rumbles->rumbles[i].entityNum < 4000);
  }
  return 0;
}
