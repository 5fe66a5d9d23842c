// The server stand-in's parts that read or register dvars: start-up, leaving
// co-op and the shutdown that clears `sv_running`.
#include "server/sv_public.h"

#include "client/cl_public.h"
#include "core/calllog.h"
#include "core/commands/cmd.h"
#include "core/error.h"
#include "core/dvars/dvar.h"
#include "core/text/com_string.h"
#include "server/sv_commands.h"
#include "server/sv_snapshot.h"
#include "server/sv_standin.h"
#include "server/sv_world.h"

namespace {
// Kept for tests: the reason of the last shutdown.
char lastShutdownReason[256];
}  // namespace

namespace {

// A dvar change the main thread may not make while the server thread runs
// first brings the server to its wait point, then stops if an error came up.
void waitServerForDvarChange() {
  SV_WaitServer();
  Com_CheckError();
}

}  // namespace

void SV_Init() {
  CallLog_Record("SV_Init");
  Dvar_RegisterBool("coop", false, 0);
  // The co-operative survival mode: movement's sprint reads it.
  Dvar_RegisterBool("so_survival", false, 0x80);
  // What the core services call of the server: the wait before a dvar
  // change or a server command, and the error path's frame flag and wait.
  Dvar_SetServerSyncFunc(waitServerForDvarChange);
  Cmd_SetServerSyncHooks(SV_WaitServer, Com_CheckError);
  // Console lines no list knows are offered to the game first.
  Cmd_SetGameCommandHook(SV_GameCommand);
  // The builtin table's rows of the builtins the server owns.
  SV_InstallSnapshotBuiltins();
  Com_SetErrorServerHooks({SV_ClearThreadFrameFlag, SV_WaitServer});
  // The collision model's entity walks call the server's routines.
  SV_InstallCollisionHooks();
  // The collision model's maps load through the database.
  CM_InstallDatabaseHooks();
  // The game places its entities in the server's world.
  SV_InstallGameHooks();
  // Received co-op packets come to the server.
  SV_InstallNetHooks();
}

void SV_CoopReset() {
  CallLog_Record("SV_CoopReset");
  CL_SetCoopSession(false);
  if (dvar* coop = Dvar_FindVar("coop")) Dvar_SetBool(coop, false);
}

void SV_Shutdown(const char* reason) {
  CallLog_Recordf("SV_Shutdown %s", reason ? reason : "");
  I_strncpyz(lastShutdownReason, reason ? reason : "", sizeof(lastShutdownReason));
  dvar* running = Dvar_FindVar("sv_running");
  if (!running || !running->current.enabled) return;
  Dvar_SetBool(running, false);
  Dvar_SetFloatByName("com_timescale", 1.0f);
  Dvar_SetBoolByName("com_cinematicEndInWhite", false);
}

const char* SV_StandInGetShutdownReason() { return lastShutdownReason; }
void SV_StandInClearShutdownReason() { lastShutdownReason[0] = '\0'; }
