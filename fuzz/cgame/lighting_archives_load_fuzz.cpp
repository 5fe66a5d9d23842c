// Input: a selector byte, then the bytes of a saved HUD-lighting state,
// colour-table block or light-set block, stored in a memory file as a level
// save stores them.
//
// Each restore either takes the block or fails the load with the engine's
// recoverable error. A colour-table or light-set block it takes leaves the
// active slot at 0 or 1 and every slot empty or one of the level's; a
// failed one leaves the active slot as it was. The frame's steps then run
// on what was taken without leaving their records.
#include <cstdint>
#include <cstring>
#include <vector>

#include "cgame/cg_lightsets.h"
#include "cgame/cg_snapshot.h"
#include "cgame/hud/cg_colorlut.h"
#include "cgame/hud/cg_hud_lighting.h"
#include "cgame/hud/cg_lightset_slots.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "fuzz_engine.h"
#include "fuzz_save.h"
#include "renderer/front/r_view.h"
#include "script/scr_stringlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine_StartOnce();
  static const bool dvars = [] {
    if (!Dvar_IsInitialized()) Dvar_Init();
    // A level save's strings are script strings, as they are in a load.
    ScrString_Init();
    return true;
  }();
  (void)dvars;
  if (size < 1 || size > 8192) return 0;
  const uint8_t which = data[0] % 3;
  ColorLUTState* lut = CG_GetColorLUTState(0);
  LightSetState* sets = CG_GetLightSetState(0);
  HudLightingState* lighting = CG_GetHudLightingState();
  CG_InitColorLUTState(0, lut);
  CG_ResetLightSetState(0);
  CG_ResetHudLightingState(lighting);
  const int32_t lutActiveBefore = lut->activeSlot, setsActiveBefore = sets->activeSlot;

  std::vector<uint8_t> file = FuzzSave_Image(data + 1, size - 1);
  MemFile f;
  bool loaded = false;
  try {
    MemFile_InitForReading(&f, file.size(), file.data(), false);
    if (which == 0)
      CG_ArchiveHudLightingState(&f, lighting);
    else if (which == 1)
      CG_ArchiveColorLUT(0, &f);
    else
      CG_ArchiveLightSets(0, &f);
    loaded = !f.failed;
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
  }
  MemFile_Reset();

  if (!loaded) {
    FuzzCheck(lut->activeSlot == lutActiveBefore);
    FuzzCheck(sets->activeSlot == setsActiveBefore);
    return 0;
  }
  FuzzCheck(lut->activeSlot == 0 || lut->activeSlot == 1);
  FuzzCheck(sets->activeSlot == 0 || sets->activeSlot == 1);
  for (const Lightset* slot : sets->slots) FuzzCheck(!slot || CG_LightsetIndex(slot) >= 0);
  ClientGameState* cgs = CG_GetClientGameState(0);
  for (int32_t t : {0, 500, 100000}) {
    cgs->time = t;
    CG_UpdateLightSets(0, sets, t);
    CG_UpdateColorLUTBlend(0, lut, t);
    RefDef view{};
    CG_ApplyLightSetToView(0, &view, sets);
    CG_SetupColorLUTForView(0, &view, lut);
    FuzzCheck(view.colorLut.blendImage == &lut->blendImage);
  }
  return 0;
}
