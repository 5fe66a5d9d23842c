// The profile row the local server installs.
#include "game/g_profile_hooks.h"

#include <atomic>

namespace {
std::atomic<const GProfileHooks*> g_profileHooks{nullptr};
}  // namespace

void G_SetProfileHooks(const GProfileHooks* hooks) { g_profileHooks.store(hooks); }
const GProfileHooks* G_GetProfileHooks() { return g_profileHooks.load(); }
