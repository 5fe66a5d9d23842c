// The game frame on the server thread: the stages in their fixed order, the
// local players' begin and think.
#include "game/g_client_services.h"
#include "game/g_frame.h"

#include "game/g_cursor_hint.h"
#include "game/g_trigger_hurt.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_pmove.h"
#include "collision/cm_public.h"
#include "core/dvars/dvar.h"
#include "database/db_image_stream.h"
#include "database/db_stream_priority.h"
#include "core/hook_records.h"
#include "game/builtins/gscr_player.h"
#include "game/ai/actor_spawn.h"
#include "game/ai/corpse.h"
#include "game/ai/actor_state.h"
#include "game/ai/badplace.h"
#include "game/ai/badplace_flee.h"
#include "game/g_entity.h"
#include "game/g_scripted_anim.h"
#include "game/g_entity_link.h"
#include "game/g_events.h"
#include "game/g_level.h"
#include "game/g_lifecycle.h"
#include "game/g_pmove.h"
#include "game/g_physics_object.h"
#include "game/g_public.h"
#include "script/scr_vm.h"
#include "game/g_vehicle_hooks.h"
#include "localchan/lchan.h"

namespace {

// Seconds of game time one server frame stands for; the physics steps
// divide it.
constexpr float FRAME_SECONDS = 0.05f;
// Used when the physics start-up has not registered "physVeh_StepsPerFrame".
constexpr int32_t DEFAULT_PHYSICS_STEPS = 3;
// The level's client records (one local player; co-op is not built).
constexpr int32_t LOCAL_CLIENT_COUNT = static_cast<int32_t>(G_MAX_CLIENTS);

// A player's box (centre offset and half sizes) and movement defaults.
constexpr float PLAYER_HALF_WIDTH = 15.0f;
constexpr float PLAYER_HALF_HEIGHT = 35.0f;
constexpr int16_t PLAYER_GRAVITY = 800;
constexpr int16_t PLAYER_SPEED = 190;
constexpr int32_t PLAYER_VIEW_HEIGHT = 60;

struct FrameState {
  GFrameHooks hooks;
  void (*trace)(int32_t stage, const char* name);
  int32_t initState;
  bool coopSyncActive;
  int32_t frameCount;
  bool begun[LOCAL_CLIENT_COUNT];
};
FrameState g_frame;

void enterStage(int32_t stage) {
  if (g_frame.trace) g_frame.trace(stage, G_FRAME_STAGE_NAMES[stage]);
}

void runScriptThreads(int32_t stage) {
  enterStage(stage);
  if (Scr_IsSystemActive()) Scr_RunCurrentThreads();
}

int32_t physicsStepsPerFrame() {
  const dvar* steps = Dvar_FindVar("physVeh_StepsPerFrame");
  return steps ? std::max(1, steps->current.integer) : DEFAULT_PHYSICS_STEPS;
}

// The entity thinks through their handler rows, and the moving
// trajectories; then the actors' anim trees advance over the frame.
// The vehicle the local player rides moves first, so that every other think
// of the frame (his own among them) sees it placed; its second visit in
// the walk finds its think done.
void runEntityThinks() {
  GameEntity* vehicle = G_VehOccupiedVehicle(G_GetEntity(0));
  if (vehicle && vehicle->inUse) G_RunEntityFrame(vehicle);
  // A lowered "ai_count" trims the actors before they think.
  Actor_TrimToCount();
  Corpse_RunFrame();
  G_RunEntityFrames();
  Actor_UpdateServerAnimTrees(FRAME_SECONDS);
  G_UpdateEntityAnimTrees(FRAME_SECONDS);
  // Models hung on a player's view follow the view of this frame.
  G_UpdatePlayerLinkedModels();
}

// The origin of the entity string's first "info_player_start", if any.
bool findPlayerStart(float* origin, float* yaw) {
  const char* text = CM_GetEntityString();
  if (!text) return false;
  const char* hit = std::strstr(text, "\"info_player_start\"");
  if (!hit) return false;
  // The block the classname stands in: from its "{" to its "}".
  const char* open = hit;
  while (open > text && *open != '{') --open;
  const char* close = std::strchr(hit, '}');
  if (!close) return false;
  auto keyValue = [&](const char* key, char* out, size_t size) {
    char quoted[64];
    std::snprintf(quoted, sizeof(quoted), "\"%s\"", key);
    const char* k = std::strstr(open, quoted);
    if (!k || k > close) return false;
    const char* v = std::strchr(k + std::strlen(quoted), '"');
    if (!v || v > close) return false;
    const char* end = std::strchr(v + 1, '"');
    if (!end || end > close) return false;
    const size_t n = std::min(size - 1, static_cast<size_t>(end - v - 1));
    std::memcpy(out, v + 1, n);
    out[n] = '\0';
    return true;
  };
  char value[64];
  if (!keyValue("origin", value, sizeof(value))) return false;
  if (std::sscanf(value, "%f %f %f", &origin[0], &origin[1], &origin[2]) != 3) return false;
  if (keyValue("angle", value, sizeof(value))) *yaw = std::strtof(value, nullptr);
  return true;
}

}  // namespace

void G_SetFrameHooks(const GFrameHooks* hooks) { g_frame.hooks = hooks ? *hooks : GFrameHooks{}; }
void G_SetFrameStageTrace(void (*trace)(int32_t stage, const char* name)) { g_frame.trace = trace; }

namespace {
const HookRecordRegistration G_FRAME_HOOKS_RECORD{
    "GFrameHooks", [] { return hookRecord(&g_frame.hooks); },
    HOOK_MEMBERS(GFrameHooks,
                 HOOK_NEEDED(coopFrameWait),
                 HOOK_NEEDED(runPhysicsStep))};
const HookRecordRegistration G_SET_FRAME_STAGE_TRACE_RECORD{
    "G_SetFrameStageTrace", [] { return hookRecord(&g_frame.trace); },
    HOOK_POINTER(decltype(g_frame.trace), trace, HOOK_USE_SEAM)};
}  // namespace

void G_PreFrame() {
  G_AdvanceLevelTime();
  ++g_frame.frameCount;
}

int32_t G_RunFrame(int32_t restart, int32_t) {
  int32_t stage = 0;
  enterStage(stage++);
  if (g_frame.coopSyncActive && g_frame.hooks.coopFrameWait) g_frame.hooks.coopFrameWait();

  enterStage(stage++);
  // The event entities of the last frame have gone out with its snapshot.
  G_FreeSentEventEntities();
  G_VehRunVehicles();

  // The physics vehicles and the server's world step together so that each
  // world step sees the vehicle forces of its own sub-step.
  enterStage(stage++);
  const int32_t steps = physicsStepsPerFrame();
  const float dt = FRAME_SECONDS / static_cast<float>(steps);
  for (int32_t i = 0; i < steps; ++i) {
    G_VehStepPhysics(dt);
    if (g_frame.hooks.runPhysicsStep) g_frame.hooks.runPhysicsStep(dt);
  }
  // The simulated entities stand where the steps left their bodies.
  G_UpdatePhysicsObjects();
  // Physics contacts notify scripts.
  runScriptThreads(stage++);

  enterStage(stage++);
  // Badplaces expire and repeat their events before the actors think.
  BadPlace_Frame();
  BadPlace_RecheckFleeing();
  runEntityThinks();
  runScriptThreads(stage++);

  enterStage(stage++);
  for (int32_t c = 0; c < LOCAL_CLIENT_COUNT; ++c) {
    G_ClientThink(c);
  }
  // The image streaming looks from where the player's think left him.
  G_ReportStreamPlayerView();
  runScriptThreads(stage++);

  enterStage(stage++);
  // The aim targets take the bounds and velocities the frame left, the
  // client's actor fades the plants.
  G_UpdateAimTargets();
  G_UpdateActorFades();
  if (Scr_IsSystemActive()) Scr_IncTime();
  G_CheckChangeLevel();
  return G_IsFrameHistoryDue(restart) ? 1 : 0;
}

int32_t G_GetInitState() { return g_frame.initState; }
void G_SetInitState(int32_t state) { g_frame.initState = state; }
void G_SetCoopSyncActive(bool active) { g_frame.coopSyncActive = active; }

void G_ReportStreamPlayerView() {
  const GameEntity* ent = G_GetEntity(0);
  if (!g_frame.begun[0] || !ent || !ent->inUse || ent->client != &G_GetLevel()->clients[0]) {
    DB_StreamClearPlayerView();
    return;
  }
  const PlayerState& ps = ent->client->ps;
  const float eye[3] = {ps.origin[0], ps.origin[1], ps.origin[2] + ps.viewHeightCurrent};
  // Weapon 0 is the empty hand; the player holds no model of his own
  // beside his weapon's.
  const int32_t weapon = ps.weapon ? static_cast<int32_t>(ps.weapon) : -1;
  DB_StreamSetPlayerView(eye, weapon, STREAM_MAX_MODELS);
}

GameClient* G_GetLocalClient(int32_t clientNum) {
  if (clientNum < 0 || clientNum >= LOCAL_CLIENT_COUNT) return nullptr;
  return &G_GetLevel()->clients[clientNum];
}

void G_ClearLocalClients() {
  for (int32_t c = 0; c < LOCAL_CLIENT_COUNT; ++c) {
    G_GetLevel()->clients[c] = GameClient{};
    g_frame.begun[c] = false;
  }
}

void G_ClientBegin(int32_t clientNum) {
  GameClient* client = G_GetLocalClient(clientNum);
  if (!client) return;
  GameEntity* ent = G_InitEntity(static_cast<uint32_t>(clientNum));
  if (!ent) return;
  *client = GameClient{};
  float origin[3] = {0.0f, 0.0f, 0.0f};
  float yaw = 0.0f;
  findPlayerStart(origin, &yaw);
  PlayerState& ps = client->ps;
  ps.clientNum = static_cast<int8_t>(clientNum);
  ps.pmType = PM_NORMAL;
  std::memcpy(ps.origin, origin, sizeof(ps.origin));
  ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  ps.linkedEntityNum = ps.missileEntityNum = ps.trackedEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  ps.gravity = PLAYER_GRAVITY;
  ps.speed = PLAYER_SPEED;
  ps.viewHeightTarget = PLAYER_VIEW_HEIGHT;
  ps.viewHeightCurrent = static_cast<float>(PLAYER_VIEW_HEIGHT);
  ps.moveSpeedScale = 1.0f;
  ps.damageViewKickScale = 1.0f;
  // The bob cycle paces the footsteps: at 0 it never turns, and the
  // player's steps are neither heard nor played.
  ps.bobSpeedScale = 1.0f;
  ps.commandTime = G_GetTime();
  ps.viewAngles[1] = yaw;

  ent->eType = ET_PLAYER;
  ent->client = client;
  ent->clipmask = PM_PLAYER_TRACE_MASK;
  // The player's body: what actors that collide with bodies walk around.
  ent->contents = CONTENTS_PLAYER_BODY;
  ent->health = ent->maxhealth = 100;
  // The player can be hurt (hurt triggers, blasts, shots).
  ent->takeDamage = 1;
  std::memcpy(ent->origin, origin, sizeof(ent->origin));
  std::memcpy(ent->currentOrigin, origin, sizeof(ent->currentOrigin));
  ent->box.midPoint[0] = ent->box.midPoint[1] = 0.0f;
  ent->box.midPoint[2] = PLAYER_HALF_HEIGHT;
  ent->box.halfSize[0] = ent->box.halfSize[1] = PLAYER_HALF_WIDTH;
  ent->box.halfSize[2] = PLAYER_HALF_HEIGHT;
  g_frame.begun[clientNum] = true;
  G_LinkEntity(ent);
}

namespace {
// What the script state methods read each frame: the reference entity's
// angles (zero without one; a reset mark lasts one think) and the
// command's movement.
void updateScriptState(GameClient* client, const UserCmd& cmd) {
  const GameEntity* reference = client->angleReferenceEntNum != ENTITYNUM_NONE
                                    ? G_GetEntity(client->angleReferenceEntNum)
                                    : nullptr;
  for (int i = 0; i < 3; ++i)
    client->angleReferenceAngles[i] = reference && reference->inUse ? reference->currentAngles[i] : 0.0f;
  client->angleReferenceReset = 0;
  client->moveVector[0] = static_cast<float>(cmd.forwardMove) / 127.0f;
  client->moveVector[1] = static_cast<float>(cmd.rightMove) / 127.0f;
}
}  // namespace

void G_ClientThink(int32_t clientNum) {
  if (clientNum < 0 || clientNum >= LOCAL_CLIENT_COUNT || !g_frame.begun[clientNum]) return;
  GameEntity* ent = G_GetEntity(static_cast<uint32_t>(clientNum));
  if (!ent || !ent->inUse || ent->client != &G_GetLevel()->clients[clientNum]) return;
  UserCmd cmd{};
  // The newest command the server holds for the client.
  LChan_GetHeldUserCmd(clientNum, &cmd);
  updateScriptState(ent->client, cmd);
  // A command the player already ran (or none yet) moves nothing.
  if (cmd.serverTime > ent->client->ps.commandTime) {
    const int32_t eventsBefore = ent->client->ps.eventSequence;
    G_PlayerMove(ent, &cmd);
    std::memcpy(ent->currentOrigin, ent->client->ps.origin, sizeof(ent->currentOrigin));
    // The steps the move took are heard where the player now stands.
    G_BroadcastPlayerMoveEvents(ent, eventsBefore);
  } else if (!ent->tagInfo) {
    return;
  }
  // A player riding a tag (a vehicle seat) goes where the tag is now.
  G_UpdateLinkedEntity(ent);
  G_LinkEntity(ent);
  G_TouchHurtTriggers(ent);
  G_UpdatePlayerCursorHint(ent);
}

namespace {
char g_nextMap[64];
}  // namespace

const char* G_GetNextMapName() { return g_nextMap; }

void G_SetNextMapName(const char* name) {
  std::snprintf(g_nextMap, sizeof(g_nextMap), "%s", name ? name : "");
}
