// The restarts the client asks of a running local server: queued there as
// its internal commands and run between its frames.
#include <atomic>
#include <cstring>

#include "client/cl_services.h"
#include "core/hook_records.h"

namespace {
std::atomic<const ClInternalCommandHooks*> g_internalHooks{nullptr};
}  // namespace

void CL_SetInternalCommandHooks(const ClInternalCommandHooks* hooks) { g_internalHooks.store(hooks); }

namespace {
const HookRecordRegistration CL_INTERNAL_COMMAND_HOOKS_RECORD{
    "ClInternalCommandHooks", [] { return hookRecord(g_internalHooks.load()); },
    HOOK_MEMBERS(ClInternalCommandHooks,
                 HOOK_NEEDED(queueVidRestart),
                 HOOK_NEEDED(queueSndRestart))};
}  // namespace

void CL_QueueInternalServerCommand(const char* text) {
  if (!text) text = "";
  const ClInternalCommandHooks* hooks = g_internalHooks.load();
  if (!hooks) return;
  if (std::strcmp(text, "internal/vid_restart") == 0 && hooks->queueVidRestart)
    hooks->queueVidRestart();
  else if (std::strcmp(text, "internal/snd_restart") == 0 && hooks->queueSndRestart)
    hooks->queueSndRestart();
}
