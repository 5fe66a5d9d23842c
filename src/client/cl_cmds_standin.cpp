// The client stand-in's parts that use the command buffer: the intro movie
// and the client reset.
#include "client/cl_public.h"

#include <cstdio>

#include "client/cl_standin_local.h"
#include "core/calllog.h"

#if __has_include("core/commands/cmd.h")
#include "core/commands/cmd.h"
// Records the intro movie and client reset calls in the call log, and uses the command buffer only
// when its header is found at build time.
#define Q7_STANDIN_HAVE_CBUF 1
#endif

void CL_PlayIntroCinematic(const char* movieName) {
  char text[256];
  std::snprintf(text, sizeof(text), "autocinematic %s\n", movieName ? movieName : "");
  CallLog_Recordf("CL_PlayIntroCinematic %s", movieName ? movieName : "");
#ifdef Q7_STANDIN_HAVE_CBUF
  Cbuf_AddText(0, text);
#endif
}

void CL_ResetClient(int32_t localClientNum) {
  CallLog_Recordf("CL_ResetClient %d", localClientNum);
  // The call is logged before this check, so an out-of-range number still shows in the log but
  // changes nothing.
  if (localClientNum < 0 || localClientNum >= MAX_LOCAL_CLIENTS) return;
  clStandIn.connectionState[localClientNum] = 0;
#ifdef Q7_STANDIN_HAVE_CBUF
  Cbuf_Execute(localClientNum, CL_ControllerIndexForLocalClient(localClientNum));
#endif
}
