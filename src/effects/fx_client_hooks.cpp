// The client game's record of services for the effects system.
#include "effects/fx_client_hooks.h"

namespace {

FxClientGameHooks g_hooks{};

}  // namespace

void FX_SetClientGameHooks(const FxClientGameHooks* hooks) { g_hooks = hooks ? *hooks : FxClientGameHooks{}; }

const FxClientGameHooks& FX_GetClientGameHooks() { return g_hooks; }
