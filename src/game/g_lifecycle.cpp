// The game's entry points around its start, frames and end.
#include "game/g_lifecycle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/commands/cmd.h"
#include "core/commands/key_commands.h"
#include "core/print.h"
#include "core/text/com_string.h"
#include "database/db_asset_types.h"
#include "database/db_stream.h"
#include "database/db_stream_priority.h"
#include "game/ai/actor_grenade_plan.h"
#include "game/ai/ai_entity.h"
#include "game/ai/corpse.h"
#include "game/g_entity.h"
#include "game/g_frame.h"
#include "game/g_level.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "game/g_scr_load.h"
#include "game/g_spawn.h"
#include "game/g_vehicle_hooks.h"
#include "script/scr_vm.h"

namespace {

// "spmap ", the name and the line end.
constexpr int32_t NEXT_LEVEL_COMMAND_SIZE = G_MAP_NAME_SIZE + 16;

struct ClientCommandRow {
  const char* name;
  void (*run)(int32_t clientNum);
};
constexpr ClientCommandRow CLIENT_COMMANDS[] = {
    {"n", [](int32_t clientNum) { Cmd_NotifyButtonCommand(clientNum); }},
    {"removecorpse", G_ClientCommandRemoveCorpse},
};

// The next map becomes a command line: only a map name may reach it.
bool isMapName(const char* name) {
  if (!name[0] || std::strlen(name) >= static_cast<size_t>(G_MAP_NAME_SIZE)) return false;
  for (const char* c = name; *c; ++c) {
    const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_' ||
                    *c == '-' || *c == '/';
    if (!ok) return false;
  }
  return true;
}

void startStructSetup() {
  const uint32_t setup = GScr_GetData()->structSetupThread;
  if (setup && Scr_IsSystemActive()) Scr_FreeThread(Scr_ExecThread(setup, 0));
}

}  // namespace

void G_PreInit() {
  G_ResetFrameCounter();
  G_GetLevel()->startState = G_LEVEL_START_SPAWNING;
}

void G_SetTimeHook(uint32_t mapChecksum, int32_t gameTime) {
  LevelLocals* level = G_GetLevel();
  // The thinks already set are due by the clock they were set on, and move
  // with it: a clock set back (or on) makes no entity wait out, or skip,
  // the difference before it thinks.
  if (const int32_t shift = gameTime - level->time; shift != 0) {
    for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
      GameEntity* ent = G_GetEntity(i);
      if (ent && ent->inUse && ent->nextthink > 0) ent->nextthink = std::max(1, ent->nextthink + shift);
    }
  }
  level->mapChecksum = mapChecksum;
  level->time = gameTime;
  level->previousTime = gameTime;
  level->startState = G_LEVEL_START_RUNNING;
}

void G_SpawnLevel() {
  LevelLocals* level = G_GetLevel();
  if (level->levelSpawned) return;
  level->levelSpawned = 1;
  // The level still sets itself up: its precaches may add configstrings.
  level->initializing = 1;
  level->spawning = 1;
  G_ClearCulledSounds();
  // The map's grenade hints come with its entities.
  GrenadePlan_ClearLevel();
  // Clears the spawning flag when the last entity spawned.
  G_SpawnEntitiesFromString();
  // Node parents, path blockers and vehicles settle once everything spawned.
  AI_LevelSpawned();
  G_VehLevelSpawned();
  startStructSetup();
  // The level script's main still counts as spawning up to its first wait,
  // so that it may precache.
  level->spawning = 1;
  GScr_RunLevelScriptMain();
  level->spawning = 0;
  // The level's first frame: what the entities and the level script
  // started runs now, at the level's start time.
  if (Scr_IsSystemActive()) Scr_RunCurrentThreads();
  level->startState = G_LEVEL_START_RUNNING;
  // A loaded save's body (level time, entities, script state, path nodes,
  // disconnections, threat biases, badplaces, physics vehicles) is laid
  // over the level just spawned. The init found it restorable; a save gone
  // since is the save error, which ends the map.
  if (level->restorePending) {
    level->restorePending = 0;
    int32_t savedTime = 0;
    if (!G_RestoreLevelFromSave(level->mapChecksum, &savedTime))
      G_SaveError(0, "G_SpawnLevel: the save '%s' can no longer be restored", G_GetSaveToLoad());
    level->time = level->previousTime = savedTime;
  }
  level->initializing = 0;
}

namespace {

// The frame distances of the models the level's entities show (their own
// and what they carry), seen from one view position.
void reportEntityModelDistances(const float* view) {
  auto report = [](uint16_t modelIndex, float distance) {
    const XModel* model = modelIndex ? G_GetCachedModel(modelIndex) : nullptr;
    if (model) DB_StreamReportModelFrameDistance(DB_GetXModelIndex(model), distance, 1.0f);
  };
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    const GameEntity* ent = G_GetEntity(i);
    if (!ent || !ent->inUse) continue;
    const float* o = ent->currentOrigin;
    const float d = std::sqrt((o[0] - view[0]) * (o[0] - view[0]) + (o[1] - view[1]) * (o[1] - view[1]) +
                              (o[2] - view[2]) * (o[2] - view[2]));
    report(ent->modelIndex, d);
    for (const EntityAttachment& a : ent->attachments) report(a.modelIndex, d);
  }
}

}  // namespace

void G_StreamLevelStart() {
  // A level whose content has no renderer world never has it set up: its
  // tabulation would wait for ever, and streams from the frames instead.
  if (!DB_StreamWorldIsSetUp()) return;
  G_ReportStreamPlayerView();
  // The last frame's tabulation may still run on a worker, reading the
  // frame distances: they are written under the stream lock, which the
  // inline tabulation takes again.
  DB_StreamLock();
  // From each position: the entities' own models, then what the client's
  // dynamic entities and the glass show (at the same scale).
  auto reportFrom = [](const float* view) {
    reportEntityModelDistances(view);
    DB_StreamReportDynEntDistances(view, 1.0f);
  };
  float view[3];
  for (int32_t slot = 0; slot < STREAM_VIEW_SLOTS; ++slot)
    if (DB_StreamGetViewPosition(slot, view)) reportFrom(view);
  if (DB_StreamGetPlayerView(view, nullptr, nullptr)) reportFrom(view);
  DB_StreamSyncTabulate();
  DB_StreamUnlock();
}

void G_PauseStep() {
  LevelLocals* level = G_GetLevel();
  // The paused frame shows the same moment: the previous time catches up.
  level->previousTime = level->time;
  ++level->pauseSteps;
}

bool G_IsFrameHistoryDue(int32_t restart) {
  const LevelLocals* level = G_GetLevel();
  return !restart && level->started && level->levelSpawned && level->startState == G_LEVEL_START_RUNNING;
}

void G_RecordFrameHistory() {
  LevelLocals* level = G_GetLevel();
  const int32_t slot = level->historyHead % G_FRAME_HISTORY_SIZE;
  level->historyTimes[slot] = level->time;
  int32_t inUse = 0;
  const uint32_t count = G_GetEntityCount();
  for (uint32_t i = 0; i < count; ++i) inUse += G_GetEntity(i)->inUse ? 1 : 0;
  level->entitiesInUse = inUse;
  for (uint32_t c = 0; c < G_MAX_CLIENTS; ++c) {
    const GameEntity* ent = G_GetEntity(c);
    for (int i = 0; i < 3; ++i) level->historyOrigins[slot][c][i] = ent->inUse ? ent->currentOrigin[i] : 0.0f;
  }
  ++level->historyHead;
}

bool G_GetFrameHistory(int32_t back, int32_t* time, float* origin0) {
  const LevelLocals* level = G_GetLevel();
  if (back < 0 || back >= G_FRAME_HISTORY_SIZE || back >= level->historyHead) return false;
  const int32_t slot = (level->historyHead - 1 - back) % G_FRAME_HISTORY_SIZE;
  if (time) *time = level->historyTimes[slot];
  if (origin0) std::memcpy(origin0, level->historyOrigins[slot][0], sizeof(float) * 3);
  return true;
}

void G_ResetEntityHandles() {
  for (uint32_t i = 0; i < MAX_GENTITIES; ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (!ent) continue;
    ent->pickerHandle = 0;
    ent->parent = 0;
    ent->turretOwner = 0;
  }
}

void G_NextLevel() {
  const char* next = G_GetNextMapName();
  if (next && next[0]) {
    if (!isMapName(next)) {
      Com_Printf(CON_CHANNEL_DONT_FILTER, "G_NextLevel: '%s' is not a map name\n", next);
      return;
    }
    char line[NEXT_LEVEL_COMMAND_SIZE];
    std::snprintf(line, sizeof(line), "spmap %s\n", next);
    Cbuf_AddText(0, line);
    return;
  }
  if (G_GetCoopPlayerCount() > 0) {
    G_CoopLaunchMap("");
    return;
  }
  Cbuf_AddText(0, "disconnect\n");
}

void G_ClientCommand(int32_t clientNum, const char* text) {
  if (!text || clientNum < 0 || clientNum >= static_cast<int32_t>(G_MAX_CLIENTS)) return;
  SV_Cmd_TokenizeString(text);
  struct End {
    ~End() { SV_Cmd_EndTokenizedString(); }
  } end;
  const char* name = SV_Cmd_Argv(0);
  for (const ClientCommandRow& row : CLIENT_COMMANDS)
    if (!I_stricmp(row.name, name)) {
      row.run(clientNum);
      return;
    }
}
