// Stand-in of the program start: it starts nothing, since tests must never
// launch programs, and answers success.
#include "platform/win/sys_process.h"

#include "core/calllog.h"

bool Sys_CreateProcess(const char* path, const char* arguments) {
  CallLog_Recordf("Sys_CreateProcess %s %s", path ? path : "", arguments ? arguments : "");
  return true;
}
