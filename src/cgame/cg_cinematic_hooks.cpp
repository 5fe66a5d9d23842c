// The client game's record of the cinematic player.
#include "cgame/cg_cinematic_hooks.h"

#include "core/hook_records.h"

namespace {
// Holds the one record of cinematic callbacks, copied in by value, so the installer's struct need
// not outlive the call; readers get the address of this record.
CgCinematicHooks g_cinematicHooks;

const HookRecordRegistration CG_CINEMATIC_HOOKS_RECORD{
    "CgCinematicHooks", [] { return hookRecord(&g_cinematicHooks); },
    HOOK_MEMBERS(CgCinematicHooks, HOOK_NEEDED(stopPlayback), HOOK_NEEDED(isPlaying),
                                 HOOK_NEEDED(currentFrame), HOOK_NEEDED(startQueued), HOOK_NEEDED(isFinished),
                                 HOOK_NEEDED(isPending), HOOK_NEEDED(drawFullscreen), HOOK_NEEDED(drawLetterbox))};
}  // namespace

// Replaces the whole record: a member left null clears the callback installed before it.
void CG_SetCinematicHooks(const CgCinematicHooks* hooks) { g_cinematicHooks = hooks ? *hooks : CgCinematicHooks{}; }

const CgCinematicHooks* CG_GetCinematicHooks() { return &g_cinematicHooks; }
