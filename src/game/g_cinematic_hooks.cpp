// The cinematic builtins' record of the client shell's playback.
#include "game/g_cinematic_hooks.h"

#include "core/hook_records.h"

namespace {
// Static storage starts zeroed, so every member is null until a record is installed.
GCinematicHooks g_cinematicHooks;

const HookRecordRegistration G_CINEMATIC_HOOKS_RECORD{
    "GCinematicHooks", [] { return hookRecord(&g_cinematicHooks); },
    HOOK_MEMBERS(GCinematicHooks,
                 HOOK_NEEDED(cinematicQueue),
                 HOOK_NEEDED(cinematicStop),
                 HOOK_NEEDED(cinematicSetPause),
                 HOOK_NEEDED(cinematicPlayingOrPending),
                 HOOK_NEEDED(cinematicOpen),
                 HOOK_NEEDED(cinematicFrame),
                 HOOK_NEEDED(cinematicTime))};
}  // namespace

// The record is copied, so the caller's own need not outlive the call.
void G_SetCinematicHooks(const GCinematicHooks* hooks) { g_cinematicHooks = hooks ? *hooks : GCinematicHooks{}; }

// The address stays the same across installs, so a kept pointer sees later changes; test each
// member before calling it.
const GCinematicHooks* G_GetCinematicHooks() { return &g_cinematicHooks; }
