/*
 * Prepares the command and dvar modules for one test and takes them down again, collecting the
 * lines that the command module forwards in a single static list, which Begin empties after
 * installing the hooks and before starting the dvars.
 */
#include "dvar_test_env.h"

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

std::vector<std::string>& DvarTestEnv_Forwarded() {
  static std::vector<std::string> lines;
  return lines;
}

void DvarTestEnv_Begin() {
  Sys_InitMainThread();
  ScrString_Init();
  Cmd_Init();
  CmdHooks hooks{};
  hooks.dvarCommand = Dvar_Command;
  hooks.setDvarPermit = Dvar_SetPermit;
  hooks.forwardUnknownCommand = [](int32_t, const char* line) { DvarTestEnv_Forwarded().push_back(line); };
  Cmd_SetHooks(hooks);
  DvarTestEnv_Forwarded().clear();
  Dvar_Init();
}

void DvarTestEnv_End() {
  Dvar_Shutdown();
  Cmd_ClearAll();
  Cmd_SetHooks(CmdHooks{});
}

void DvarTestEnv_ExecuteLine(const char* line) { Cmd_ExecuteSingleCommand(0, 0, line); }
