// Recording stand-in of the shared game code.
#include "bgame/bg_public.h"
#include "bgame/bg_standin.h"

#include <cstring>

#include "core/calllog.h"
#include "core/com_weapondefs.h"

namespace {

// Offset of the scripted-viewmodel data pointer in a loaded XAnim.
constexpr int32_t XANIM_SCRIPTED_VIEWMODEL_OFFSET = 208;

struct BgState {
  int32_t scriptedViewmodelAnims;
};
BgState bg;

}  // namespace

// The shared game code's start-up step; it also installs the reset of the
// shared weapon registration that the core's owner record calls.
void BG_LoadOmnvarDefs() {
  CallLog_Record("BG_LoadOmnvarDefs");
  Com_SetWeaponDefResetHook(BG_ResetWeaponDefs);
}

void BG_ResetWeaponDefs() { CallLog_Record("BG_ResetWeaponDefs"); }

void BG_RegisterScriptedViewmodelAnim(XAnim* xanim) {
  CallLog_Record("BG_RegisterScriptedViewmodelAnim");
  if (!xanim) return;
  const void* data;
  std::memcpy(&data, reinterpret_cast<const unsigned char*>(xanim) + XANIM_SCRIPTED_VIEWMODEL_OFFSET,
              sizeof(data));
  if (data) ++bg.scriptedViewmodelAnims;
}

void BG_RefreshWeaponDefs() { CallLog_Record("BG_RefreshWeaponDefs"); }

const XModel* BG_GetWeaponViewModel(uint32_t, int32_t, int32_t) { return nullptr; }

int32_t BG_GetWeaponAttachments(uint32_t, const void** outList) {
  if (outList) *outList = nullptr;
  return 0;
}

void BG_GetWeaponWorldModelIndex(const WeaponDef*, uint32_t, int32_t* outIndex) {
  if (outIndex) *outIndex = 0;
}

int32_t BG_StandInGetScriptedViewmodelAnimCount() { return bg.scriptedViewmodelAnims; }
void BG_StandInReset() { bg = BgState{}; }
