// The fields of a loaded alias record that callers outside sound read. The
// record's bytes are the fast file's: read unaligned, never written.
#include <cstring>

#include "core/dvars/dvar.h"
#include "sound/snd_public.h"

bool SND_GetAliasLevels(const SoundAlias* alias, float* outFirst, float* outSecond) {
  float levels[2] = {0.0f, 0.0f};
  if (alias) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(alias);
    std::memcpy(&levels[0], bytes + SND_ALIAS_LEVEL_OFFSETS[0], sizeof(float));
    std::memcpy(&levels[1], bytes + SND_ALIAS_LEVEL_OFFSETS[1], sizeof(float));
  }
  if (outFirst) *outFirst = levels[0];
  if (outSecond) *outSecond = levels[1];
  return alias != nullptr;
}

bool SND_AliasUsesVehicleFade(const SoundAlias* alias) {
  if (!alias) return false;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(alias);
  return (bytes[SND_ALIAS_FLAG_BYTE_OFFSET] & SND_ALIAS_FLAG_VEHICLE_FADE) != 0;
}

float SND_GetCinematicVolumeScale() {
  const dvar* d = Dvar_FindVar("snd_cinematicVolumeScale");
  return d ? d->current.value : 0.85f;
}
