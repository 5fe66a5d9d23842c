// Input: the bytes of a saved settings-slot block (eight records and the
// active record's index), stored in a memory file as a level save stores
// them.
//
// The restore either takes the block whole, with an active index of 0 to 7,
// or fails the load with the engine's recoverable error and leaves the
// slots as they were.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/error.h"
#include "core/memory/memfile.h"
#include "fuzz_engine.h"
#include "fuzz_save.h"
#include "renderer/front/r_services.h"
#include "renderer/r_public.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine_StartOnce();
  if (size > 4096) return 0;
  R_ResetFogSlots(0);
  GfxFogSlots* slots = R_GetFogSlotsForSave(0);
  FuzzCheck(slots != nullptr);
  const GfxFogSlots before = *slots;

  std::vector<uint8_t> file = FuzzSave_Image(data, size);
  MemFile f;
  bool loaded = false;
  try {
    MemFile_InitForReading(&f, file.size(), file.data(), false);
    R_ArchiveSettingsSlots(&f);
    loaded = !f.failed;
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
  }
  MemFile_Reset();

  if (!loaded) {
    FuzzCheck(std::memcmp(&before, slots, sizeof(before)) == 0);
    return 0;
  }
  FuzzCheck(size >= sizeof(GfxFogSlots));
  FuzzCheck(slots->activeSlots < uint32_t(R_FOG_SLOT_COUNT));
  FuzzCheck(std::memcmp(slots->slots, data, sizeof(slots->slots)) == 0);
  FuzzCheck(std::memcmp(&slots->activeSlots, data + sizeof(slots->slots), 4) == 0);
  return 0;
}
