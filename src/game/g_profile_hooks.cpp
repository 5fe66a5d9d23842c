// The profile row the local server installs.
#include "core/hook_records.h"
#include "game/g_profile_hooks.h"

#include <atomic>

namespace {
// Keeps one atomic pointer to the installed profile row, which the setter swaps, the getter hands
// out and the hook record reads.
std::atomic<const GProfileHooks*> g_profileHooks{nullptr};
}  // namespace

// Only the pointer is stored, so the row must outlive its installation.
void G_SetProfileHooks(const GProfileHooks* hooks) { g_profileHooks.store(hooks); }

namespace {
// The lambda loads the pointer anew on each call, so the record follows a row installed after this
// registration.
const HookRecordRegistration G_PROFILE_HOOKS_RECORD{
    "GProfileHooks", [] { return hookRecord(g_profileHooks.load()); },
    HOOK_MEMBERS(GProfileHooks,
                 HOOK_NEEDED(isLocalClient),
                 HOOK_NEEDED(controllerForClient),
                 HOOK_NEEDED(dataIndexByName),
                 HOOK_NEEDED(dataType),
                 HOOK_NEEDED(dataSize),
                 HOOK_NEEDED(getData),
                 HOOK_NEEDED(getGlobalData),
                 HOOK_NEEDED(setData),
                 HOOK_NEEDED(setGlobalData),
                 HOOK_NEEDED(getFlag),
                 HOOK_NEEDED(setFlag),
                 HOOK_NEEDED(gameHasPlayers),
                 HOOK_NEEDED(primaryControllerIndex),
                 HOOK_NEEDED(keyNamesForCommand),
                 HOOK_NEEDED(commandForKeyName))};
}  // namespace
// Null until a row is installed, so test the result before calling through it.
const GProfileHooks* G_GetProfileHooks() { return g_profileHooks.load(); }
