// Input: the text of a sun settings file, as "r_loadsun" reads it.
//
// Whatever the text, the read sets only the 21 sun variables (a variable
// outside the list, here "r_sunsprite_size_override" and "sv_cheats", keeps
// its value), every float it sets stays within its domain, and nothing
// crashes or reads past the text.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/dvars/dvar.h"
#include "core/error.h"
#include "fuzz_engine.h"
#include "renderer/front/r_commands.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine_StartOnce();
  // The sun file sets the renderer's sun dvars, whose string values are
  // interned.
  static const bool registered = [] {
    if (!ScrString_IsInitialized()) ScrString_Init();
    if (!Dvar_IsInitialized()) Dvar_Init();
    R_RegisterDvars();
    return true;
  }();
  (void)registered;
  if (size > R_SUN_FILE_BUFFER_BYTES) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);  // the reader's terminating zero
  Dvar_SetFromStringByName("r_sunsprite_size_override", "-1");
  const float overrideBefore = Dvar_GetFloatByName("r_sunsprite_size_override");
  const bool cheatsBefore = Dvar_GetBoolByName("sv_cheats");
  try {
    R_LoadSunSettingsFromText(text.c_str(), "sun/fuzz.sun");
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
  }
  FuzzCheck(Dvar_GetFloatByName("r_sunsprite_size_override") == overrideBefore);
  FuzzCheck(Dvar_GetBoolByName("sv_cheats") == cheatsBefore);
  for (int32_t i = 0; i < R_SUN_DVAR_COUNT; ++i) {
    const dvar* d = Dvar_FindVar(R_GetSunDvarNames()[i]);
    FuzzCheck(d != nullptr);
    if (d->type == DVAR_TYPE_FLOAT)
      FuzzCheck(d->current.value >= d->domain.value.min && d->current.value <= d->domain.value.max);
  }
  return 0;
}
