// The client game's record of the console's game-message windows.
#include "cgame/cg_game_message_hooks.h"

#include "core/hook_records.h"

namespace {
// One record is held by value: installing copies the caller's struct, and the getter returns the
// address of this copy, so a pointer obtained earlier sees later installs.
CgGameMessageHooks g_gameMessageHooks;

const HookRecordRegistration CG_GAME_MESSAGE_HOOKS_RECORD{
    "CgGameMessageHooks", [] { return hookRecord(&g_gameMessageHooks); },
    HOOK_MEMBERS(CgGameMessageHooks,
                 HOOK_NEEDED(resetWindows),
                 HOOK_NEEDED(print),
                 HOOK_NEEDED(archiveChannels),
                 HOOK_NEEDED(archiveWindows),
                 HOOK_NEEDED(windowActive))};
}  // namespace

void CG_SetGameMessageHooks(const CgGameMessageHooks* hooks) {
  // Null stores a value-initialized record, so every member becomes null.
  g_gameMessageHooks = hooks ? *hooks : CgGameMessageHooks{};
}

const CgGameMessageHooks* CG_GetGameMessageHooks() { return &g_gameMessageHooks; }
