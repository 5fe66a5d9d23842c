// The local server's side of the client game.
#include "server/sv_cgame.h"

#include "cgame/cg_entities.h"
#include "cgame/cg_start.h"
#include "client/cl_cinematic.h"
#include "game/g_save.h"
#include "script/scr_stringlist.h"
#include "server/sv_configstrings.h"

void SV_InstallClientGameSaveHooks() {
  static const GClientGameSaveHooks row = {
      .saveEntities = CG_SaveEntities,
      .loadEntities = CG_LoadEntities,
      .saveRestore = CG_SaveRestore,
      .saveCinematic = R_Cinematic_SaveInfo,
      .loadCinematic = R_Cinematic_LoadInfo,
  };
  G_SetClientGameSaveHooks(&row);
}

void SV_SendConfigstringsToClientGame() {
  static_assert(SV_MAX_CONFIGSTRINGS == CG_MAX_CONFIGSTRINGS);
  if (!SV_ConfigstringsActive()) return;
  for (int32_t i = 0; i < SV_MAX_CONFIGSTRINGS; ++i) {
    const char* text = ScrString_GetText(SV_GetConfigstringConst(i));
    CG_SetConfigstring(i, text ? text : "");
  }
}
