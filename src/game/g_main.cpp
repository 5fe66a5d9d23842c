// The server game's start and its level time.
#include "bgame/bg_dvars.h"
#include "bgame/bg_pmove.h"
#include "game/g_pmove.h"
#include "game/g_public.h"
#include "vehicle/veh_dvars.h"

namespace {

struct LevelState {
  int32_t time;
};
LevelState level;

}  // namespace

void G_Init() {
  BG_RegisterDvars();
  VEH_RegisterDvars();
  BG_SetPmoveHandler(PMOVE_HANDLER_SERVER, G_GetPmoveHandler());
  BG_SetPmoveHandler(PMOVE_HANDLER_TRACE_ONLY, G_GetTraceOnlyHandler());
}

int32_t G_GetTime() { return level.time; }
void G_SetTime(int32_t time) { level.time = time; }
