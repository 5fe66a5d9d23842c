// The fields of a loaded alias record that callers outside sound read.
#include "core/dvars/dvar.h"
#include "sound/snd_public.h"

bool SND_GetAliasLevels(const SoundAlias* alias, float* outFirst, float* outSecond) {
  if (outFirst) *outFirst = alias ? alias->volMin : 0.0f;
  if (outSecond) *outSecond = alias ? alias->volMax : 0.0f;
  return alias != nullptr;
}

bool SND_AliasUsesVehicleFade(const SoundAlias* alias) { return alias && (alias->flags & SND_FLAG_LOOPING); }

float SND_GetCinematicVolumeScale() {
  const dvar* d = Dvar_FindVar("snd_cinematicVolumeScale");
  return d ? d->current.value : 0.85f;
}
