// Recording stand-in of the online-services client library's core.
#include "core/hook_records.h"
#include "onlinelib/zq_public.h"
#include "onlinelib/zq_standin.h"

#include "core/calllog.h"
#include "core/print.h"

namespace {

// Keeps the assertion callback and a started flag, and logs the calls that change them. Start and
// quit must alternate, while the callback may be set at any time and survives a quit.
struct ZqState {
  zqAssertHandler assertHandler;
  bool coreInitialized;
};
ZqState zq;

}  // namespace

void zq_SetAssertHandler(zqAssertHandler handler) {
  CallLog_Record("zq_SetAssertHandler");
  zq.assertHandler = handler;
}

namespace {
const HookRecordRegistration ZQ_SET_ASSERT_HANDLER_RECORD{
    "zq_SetAssertHandler", [] { return hookRecord(&zq.assertHandler); },
    HOOK_POINTER(decltype(zq.assertHandler), handler, HOOK_USE_NEEDED)};
}  // namespace

zqAssertHandler zq_GetAssertHandler() { return zq.assertHandler; }

bool zqCore_Init(bool flag) {
  CallLog_Recordf("zqCore_Init %d", flag ? 1 : 0);
  // The call is logged before this test, so a refused second start shows in the log too; the core
  // stays started.
  if (zq.coreInitialized) {
    Com_PrintError(CON_CHANNEL_ERROR, "zqCore: init() has been called twice without an intermediate quit()\n");
    return false;
  }
  zq.coreInitialized = true;
  return true;
}

void zqCore_Quit() {
  CallLog_Record("zqCore_Quit");
  zq.coreInitialized = false;
}

bool zqCore_IsInitialized() { return zq.coreInitialized; }

// Unlike zqCore_Quit, this also drops the assertion callback, and it logs nothing.
void zq_StandInReset() { zq = ZqState{}; }
