// The records through which physics reaches the games above it.
#include "physics/phys_game_hooks.h"

#include "core/hook_records.h"

namespace {

// Keeps one copy of each hook record that physics calls to reach the server game, the client game
// and the ragdoll entity code. A setter overwrites the whole record and a getter hands out the
// address of that same storage, so a pointer fetched earlier sees hooks installed later. The
// registration objects describe the same three records by name and member list.
PhysServerGameHooks g_server;
PhysClientGameHooks g_client;
RagdollEntityHooks g_ragdoll;

const HookRecordRegistration PHYS_SERVER_GAME_HOOKS_RECORD{
    "PhysServerGameHooks", [] { return hookRecord(&g_server); },
    HOOK_MEMBERS(PhysServerGameHooks,
                 HOOK_NEEDED(time),
                 HOOK_NEEDED(modelPhysCollmap),
                 HOOK_NEEDED(modelHasBounds),
                 HOOK_NEEDED(isPartPresent),
                 HOOK_NEEDED(contact))};

const HookRecordRegistration PHYS_CLIENT_GAME_HOOKS_RECORD{
    "PhysClientGameHooks", [] { return hookRecord(&g_client); },
    HOOK_MEMBERS(PhysClientGameHooks,
                 HOOK_NEEDED(time),
                 HOOK_NEEDED(isGlassPieceIntact),
                 HOOK_NEEDED(impactSound),
                 HOOK_NEEDED(renderOrigin),
                 HOOK_NEEDED(playerProxy))};

const HookRecordRegistration RAGDOLL_ENTITY_HOOKS_RECORD{
    "RagdollEntityHooks", [] { return hookRecord(&g_ragdoll); },
    HOOK_MEMBERS(RagdollEntityHooks,
                 HOOK_NEEDED(placement),
                 HOOK_NEEDED(addFlags),
                 HOOK_NEEDED(skelOrigin),
                 HOOK_NEEDED(boneMatrixOrigin))};

}  // namespace

// Null resets the record to its default values rather than leaving the old hooks in place. The
// getter never returns null, so a caller tests the member it needs, as waveTime does with time.
void Phys_SetServerGameHooks(const PhysServerGameHooks* hooks) { g_server = hooks ? *hooks : PhysServerGameHooks{}; }
const PhysServerGameHooks* Phys_GetServerGameHooks() { return &g_server; }

void Phys_SetClientGameHooks(const PhysClientGameHooks* hooks) { g_client = hooks ? *hooks : PhysClientGameHooks{}; }
const PhysClientGameHooks* Phys_GetClientGameHooks() { return &g_client; }

void Ragdoll_SetEntityHooks(const RagdollEntityHooks* hooks) { g_ragdoll = hooks ? *hooks : RagdollEntityHooks{}; }
const RagdollEntityHooks* Ragdoll_GetEntityHooks() { return &g_ragdoll; }
