// The user-interface stand-in's parts that register or change dvars, and the
// "SetRecommended" engine function.
#include "ui/ui_public.h"

#include "core/calllog.h"
#include "core/com_config.h"
#include "core/dvars/dvar.h"
#include "client/cl_public.h"

void LUI_RegisterDvars() {
  CallLog_Record("LUI_RegisterDvars");
  Dvar_RegisterBool("lui_menuFlowEnabled", true, 0);
  Dvar_RegisterBool("lui_hud_motion_enabled", true, DVAR_SAVED);
  Dvar_RegisterBool("lui_FFotDSupportEnabled", true, 0);
  // The legacy menus' cheat flag, set by the gamepad button sequence.
  Dvar_RegisterBool("mis_cheat", false, 0);
  // The Lua interface draws the pause menu itself (the HUD leaves it layer 2
  // and the screen fade).
  Dvar_RegisterBool("lui_pausemenu", true, 0);
}

void UI_SetMisCheat(bool value) {
  if (dvar* d = Dvar_FindVar("mis_cheat")) Dvar_SetBool(d, value);
}

bool UI_GetMisCheat() {
  const dvar* d = Dvar_FindVar("mis_cheat");
  return d && d->current.enabled;
}

void UI_ResetAfterError() {
  CallLog_Record("UI_ResetAfterError");
  if (dvar* d = Dvar_FindVar("com_errorResolveCommand")) Dvar_SetString(d, "");
}

void SetRecommended() {
  CallLog_Record("SetRecommended");
  Com_ApplyHardwarePresets(CL_ControllerIndexForLocalClient(0), true);
}
