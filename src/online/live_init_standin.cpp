// The online stand-in's parts that register dvars or use the error and
// print paths.
#include "online/live_public.h"

#include "core/calllog.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/print.h"
#include "online/live_standin.h"
#include "online/live_standin_local.h"

// Registers the stats dvar and passes two kinds of failure on to the engine: a failed stats read
// is noted in liveStandIn and shown as a menu error, and a failed library assertion is printed on
// the error channel.
void LiveStorage_RegisterDvars() {
  CallLog_Record("LiveStorage_RegisterDvars");
  Dvar_RegisterBool("useStatsGroups", true, 0);
}

void LiveStorage_OnStatsReadError(int32_t controller, int32_t arg, int32_t reason, int32_t arg2) {
  CallLog_Recordf("LiveStorage_OnStatsReadError %d %d %d %d", controller, arg, reason, arg2);
  liveStandIn.lastReadError = reason;
  // Reasons outside 0 to 3 have no text, so they are noted but show nothing.
  if (const char* text = LiveStorage_StatsReadErrorText(reason)) Com_SetErrorMessage(text);
}

void Live_AssertHandler(const char* condition, const char* file, int line, const char* message) {
  Com_PrintError(CON_CHANNEL_ERROR, "online library assertion failed: %s (%s:%d) %s\n", condition ? condition : "",
                 file ? file : "", line, message ? message : "");
}
