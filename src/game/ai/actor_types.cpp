// Running the AI types' spawn scripts on actor entities.
#include "game/ai/actor_types.h"

#include "core/hook_records.h"
#include "core/text/com_string.h"
#include "game/ai/actor.h"
#include "game/g_entity.h"
#include "script/scr_vm.h"

namespace {

// Starts the spawn script of an actor's type: the installed look-up turns the classname without
// its prefix into a function handle, which runs as a thread on the entity. The hooks are copied by
// value, so the caller's record need not outlive the call.
ActorTypeScriptHooks g_hooks;

}  // namespace

void Actor_SetTypeScriptHooks(const ActorTypeScriptHooks* hooks) { g_hooks = hooks ? *hooks : ActorTypeScriptHooks{}; }

namespace {
const HookRecordRegistration ACTOR_TYPE_SCRIPT_HOOKS_RECORD{
    "ActorTypeScriptHooks", [] { return hookRecord(&g_hooks); },
    HOOK_MEMBERS(ActorTypeScriptHooks,
                 HOOK_NEEDED(spawnFunction))};
}  // namespace

void Entity_RunActorTypeSpawnScript(GameEntity* ent) {
  if (!ent || !ent->inUse || !g_hooks.spawnFunction || !Scr_IsSystemActive()) return;
  const ScrString name = ent->codeClassname ? ent->codeClassname : ent->classname;
  const char* classname = name ? ScrString_GetText(name) : "";
  if (!Com_IsActorClassname(classname)) return;
  // A classname of "actor_abc" looks up "abc"; a handle of 0 ends the call without a thread.
  const uint32_t handle = g_hooks.spawnFunction(classname + ACTOR_CLASSNAME_PREFIX_LENGTH);
  if (!handle) return;
  Scr_FreeThread(Scr_ExecEntThread(ent, handle, 0));
}

void Actor_RunSpawnScript(Actor* actor) {
  if (actor && actor->inUse) Entity_RunActorTypeSpawnScript(actor->ent);
}
