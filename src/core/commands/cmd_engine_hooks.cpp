// Wires the command module to the engine's dvars, file system, asset
// database, server, client, menus, script VM and script builtins. Kept apart so that
// tests of the command module link none of them.
#include "client/cl_public.h"
#include "core/commands/cmd.h"
#include "core/commands/key_commands.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/files/fs.h"
#include "database/db_public.h"
#include "game/builtins/scr_builtins_public.h"
#include "script/scr_vm.h"
#include "server/sv_public.h"
#include "ui/ui_public.h"

void Cmd_InstallEngineHooks() {
  CmdHooks hooks{};
  hooks.dvarCommand = Dvar_Command;
  hooks.setDvarPermit = Dvar_SetPermit;
  hooks.readFile = FS_ReadFile;
  hooks.freeFile = FS_FreeFile;
  hooks.readRawFile = DB_ReadRawFile;
  hooks.forwardUnknownCommand = CL_ForwardUnknownCommand;
  hooks.waitServer = SV_WaitServer;
  hooks.checkError = Com_CheckError;
  hooks.bumpExpressionCounter = UI_BumpExpressionCounter;
  Cmd_SetHooks(hooks);
  ButtonNotifyHooks buttonHooks{};
  buttonHooks.notifyEntityNum = Scr_NotifyEntityNum;
  buttonHooks.scriptError = [](const char* text) { Scr_Error(text); };
  Cmd_SetButtonNotifyHooks(buttonHooks);
}
