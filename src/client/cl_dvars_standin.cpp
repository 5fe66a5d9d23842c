// The client stand-in's parts that register or read dvars: the console's
// game-message window settings.
#include "client/cl_public.h"

#include <cstdio>

#include "client/cl_standin_local.h"
#include "core/calllog.h"
#include "core/dvars/dvar.h"

namespace {

// Per window: MsgTime, LineCount, ScrollTime, FadeInTime, FadeOutTime. The
// registry keeps the name pointers, so the texts live here.
constexpr int32_t GAME_MSG_WINDOW_DVARS = 5;
constexpr int32_t DVAR_NAME_SIZE = 48;
char gameMsgWindowNames[CON_GAME_MSG_WINDOW_COUNT][GAME_MSG_WINDOW_DVARS][DVAR_NAME_SIZE];

}  // namespace

void Con_InitGameMsgWindowDvars() {
  CallLog_Record("Con_InitGameMsgWindowDvars");
  CL_InstallCoreHooks();
  for (int32_t w = 0; w < CON_GAME_MSG_WINDOW_COUNT; ++w) {
    char(&n)[GAME_MSG_WINDOW_DVARS][DVAR_NAME_SIZE] = gameMsgWindowNames[w];
    std::snprintf(n[0], DVAR_NAME_SIZE, "con_gameMsgWindow%dMsgTime", w);
    std::snprintf(n[1], DVAR_NAME_SIZE, "con_gameMsgWindow%dLineCount", w);
    std::snprintf(n[2], DVAR_NAME_SIZE, "con_gameMsgWindow%dScrollTime", w);
    std::snprintf(n[3], DVAR_NAME_SIZE, "con_gameMsgWindow%dFadeInTime", w);
    std::snprintf(n[4], DVAR_NAME_SIZE, "con_gameMsgWindow%dFadeOutTime", w);
    Dvar_RegisterFloat(n[0], 5.0f, 0.0f, 100.0f, 0);
    Dvar_RegisterInt(n[1], 4, 1, 20, 0);
    Dvar_RegisterFloat(n[2], 0.25f, 0.0f, 100.0f, 0);
    Dvar_RegisterFloat(n[3], 0.25f, 0.0f, 100.0f, 0);
    Dvar_RegisterFloat(n[4], 0.5f, 0.0f, 100.0f, 0);
  }
  Dvar_RegisterInt("con_typewriterPrintSpeed", 50, 1, 10000, 0);
  Dvar_RegisterInt("con_typewriterDecayStartTime", 6000, 1, 60000, 0);
  Dvar_RegisterInt("con_typewriterDecayDuration", 700, 1, 60000, 0);
}
