/*
 * Drives the running engine by hand: the helpers advance the shim clock themselves and then run
 * common frames, so the level moves on by as many steps as a test asks for.
 */
#include "level_script_run.h"

#include <string>

#include "game/g_level.h"
#include "game/g_public.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "script/scr_load.h"
#include "script/scr_vm.h"
#include "server/sv_local.h"
#include "server/sv_public.h"

void TestLevel_RunGameFrame() {
  const int32_t before = G_GetTime();
  // The time at entry is the mark to beat. A pass that leaves it unchanged costs 50 ms of clock,
  // and after 20 of them (1000 ms) the loop ends without reporting it.
  for (int32_t i = 0; i < 20 && G_GetTime() == before; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    SV_WaitServer();
  }
}

bool TestLevel_WriteAndSpawn(const std::filesystem::path& install, const TestLevelContent& level,
                             std::string* error) {
  if (!TestLevel_WriteZone(install, level, error)) return false;
  ShimClock_AdvanceMs(10);
  Com_Frame();
  SV_SpawnServer(level.name.c_str(), false, 0, 0, 1);
  if (!G_GetLevel()->started) {
    *error = "the level '" + level.name + "' did not start";
    return false;
  }
  TestLevel_RunGameFrame();
  return true;
}

bool TestLevel_RunScriptFunction(const char* level, const char* name) {
  const std::string script = std::string("maps/") + level;
  Scr_BeginLoadScripts();
  const bool loaded = Scr_LoadScript(script.c_str()) != 0;
  // Handle 0 covers both a missing script and a missing function, and the load is closed in either
  // case before returning.
  const uint32_t handle = loaded ? Scr_GetFunctionHandle(script.c_str(), Scr_GetCanonicalName(name)) : 0;
  Scr_EndLoadScripts();
  if (handle == 0) return false;
  Scr_FreeThread(Scr_ExecThread(handle, 0));
  return true;
}
