// Wires the info-string reader's asset fields to the subsystems that own
// those assets: the one place where the reader learns about them.
#include "core/text/info_string.h"
#include "effects/fx_public.h"
#include "renderer/r_public.h"
#include "sound/snd_public.h"

namespace {

// Material fields of info strings name ordinary 2D materials.
constexpr int32_t INFO_MATERIAL_FLAGS = 0;

void* registerFx(const char* name) { return const_cast<FxEffectDef*>(FX_Register(name)); }
void* registerModel(const char* name) { return R_RegisterModel(name); }
void* registerMaterial(const char* name) { return R_RegisterMaterial(name, INFO_MATERIAL_FLAGS); }
void* findAliasList(const char* name) { return const_cast<SoundAliasList*>(SND_FindAliasList(name)); }

}  // namespace

void Info_InstallEngineHooks() {
  InfoAssetHooks hooks{};
  hooks.registerFx = registerFx;
  hooks.registerModel = registerModel;
  hooks.registerMaterial = registerMaterial;
  hooks.findAliasList = findAliasList;
  // Tracer and laser records come from the asset database, which has no
  // lookup yet; such fields stay empty.
  hooks.findAsset = nullptr;
  Info_SetAssetHooks(hooks);
}
