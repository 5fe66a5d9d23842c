// The builtins whose routines the local server owns: the table rows point
// here, and each call goes on to the routine the server installed.
#include "core/hook_records.h"
#include "game/builtins/scr_builtin_routines.h"
#include "game/builtins/scr_builtins.h"

namespace {
GScrServerBuiltins serverBuiltins;
}  // namespace

void GScr_SetServerBuiltins(const GScrServerBuiltins* row) { serverBuiltins = row ? *row : GScrServerBuiltins{}; }

namespace {
const HookRecordRegistration G_SCR_SERVER_BUILTINS_RECORD{
    "GScrServerBuiltins", [] { return hookRecord(&serverBuiltins); },
    HOOK_MEMBERS(GScrServerBuiltins,
                 HOOK_NEEDED(addCulledSound))};
}  // namespace

const GScrServerBuiltins& GScr_GetServerBuiltins() { return serverBuiltins; }

void GScr_AddCulledSound(ScrEntRef self, uint32_t id) {
  if (serverBuiltins.addCulledSound)
    serverBuiltins.addCulledSound(self, id);
  else
    GScr_NotBuilt(self, id);
}
