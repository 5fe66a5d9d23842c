// The program start goes to the platform shell, which records it: tests
// must never launch programs.
#include "platform/win/sys_process.h"

#include "core/calllog.h"
#include "platform/shim/shell/shell.h"

bool Sys_CreateProcess(const char* path, const char* arguments) {
  CallLog_Recordf("Sys_CreateProcess %s %s", path ? path : "", arguments ? arguments : "");
  return ShimShell_StartProcess(path, arguments);
}
