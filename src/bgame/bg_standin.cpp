// Recording stand-in of the shared game code.
#include "bgame/bg_public.h"

#include <cstring>

#include "core/calllog.h"

namespace {

// Offset of the scripted-viewmodel data pointer in a loaded XAnim.
constexpr int32_t XANIM_SCRIPTED_VIEWMODEL_OFFSET = 208;

struct BgState {
  int32_t scriptedViewmodelAnims;
};
BgState bg;

}  // namespace

void BG_LoadOmnvarDefs() { CallLog_Record("BG_LoadOmnvarDefs"); }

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
