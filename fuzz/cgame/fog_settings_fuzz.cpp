// Input: the text of a map's fog settings file (a terminated copy of the
// bytes, as the raw-file read hands it over).
//
// The reader never reads past the terminator, never fills more than its
// 128 sets or 16 staged names a set, and every index it keeps names a set
// it read; reading the same text again gives the same table.
#include <cstdint>
#include <cstring>
#include <vector>

#include "cgame/cg_fogsets.h"
#include "fuzz_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine_StartOnce();
  if (size > FOG_SETTINGS_SCRATCH_BYTES - 1) return 0;
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  CG_LoadFogSettingsFile(text.data(), "fuzz_fog_hdr.gsc");
  const int32_t count = CG_GetFogSetCount();
  FuzzCheck(count >= 0 && count <= FOG_SET_MAX);
  std::vector<VisionFogSet> first;
  for (int32_t i = 0; i < count; ++i) {
    const VisionFogSet& s = *CG_GetFogSet(i);
    FuzzCheck(std::memchr(s.name, '\0', sizeof(s.name)) != nullptr);
    FuzzCheck(s.sunFogEnabled <= 1 && s.atmosFogEnabled <= 1);
    FuzzCheck(s.fogOverride == FOG_SET_NONE || s.fogOverride < count);
    FuzzCheck(s.stagedCount <= FOG_SET_STAGED_MAX);
    for (int32_t k = 0; k < s.stagedCount; ++k) FuzzCheck(s.stagedSets[k] < count);
    first.push_back(s);
  }
  CG_LoadFogSettingsFile(text.data(), "fuzz_fog_hdr.gsc");
  FuzzCheck(CG_GetFogSetCount() == count);
  for (int32_t i = 0; i < count; ++i) FuzzCheck(std::memcmp(&first[size_t(i)], CG_GetFogSet(i), sizeof(VisionFogSet)) == 0);
  return 0;
}
