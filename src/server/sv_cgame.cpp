// The local server's side of the client game.
#include "server/sv_cgame.h"

#include "cgame/cg_entities.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "cgame/cg_weapon_names.h"
#include "cgame/hud/cg_names.h"
#include "client/cl_cinematic.h"
#include "game/builtins/gscr_weapon.h"
#include "game/g_client_services.h"
#include "game/g_save.h"
#include "game/g_snapshot.h"
#include "script/scr_stringlist.h"
#include "server/sv_configstrings.h"
#include "server/sv_coop_frame.h"

// The client keeps a copy of the whole block the game hands the snapshot.
static_assert(G_SCRIPTABLE_STATE_BYTES == CG_SCRIPTABLE_STATE_BYTES);

void SV_InstallClientGameSaveHooks() {
  static const GClientGameSaveHooks row = {
      .saveEntities = CG_SaveEntities,
      .loadEntities = CG_LoadEntities,
      .saveRestore = CG_SaveRestore,
      .saveCinematic = R_Cinematic_SaveInfo,
      .loadCinematic = R_Cinematic_LoadInfo,
      .saveGlass = CG_SaveGlass,
      .loadGlass = CG_LoadGlass,
      .saveMech = CG_MechSaveState,
      .loadMech = CG_MechLoadState,
  };
  G_SetClientGameSaveHooks(&row);
  // Each scriptable the snapshot lists takes the game's client step.
  static const CgEntityScriptableHooks scriptables = {
      .update = [](int32_t localClientNum, uint16_t index) { Scriptable_ClientUpdate(localClientNum, index); },
  };
  CG_SetEntityScriptableHooks(&scriptables);
}

void SV_InstallClientGameNameHooks() {
  GScr_SetWeaponNameHooks({CG_GetWeaponDisplayName});
  // The HUD's co-op notice pulses while the co-op game waits for the partner.
  static const CgCoopServerHooks coop = {.waitWarningAlpha = SV_CoopWaitPulse};
  CG_SetCoopServerHooks(&coop);
}

void SV_SendConfigstringsToClientGame() {
  static_assert(SV_MAX_CONFIGSTRINGS == CG_MAX_CONFIGSTRINGS);
  if (!SV_ConfigstringsActive()) return;
  for (int32_t i = 0; i < SV_MAX_CONFIGSTRINGS; ++i) {
    const char* text = ScrString_GetText(SV_GetConfigstringConst(i));
    CG_SetConfigstring(i, text ? text : "");
  }
}
