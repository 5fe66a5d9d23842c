// The game's frame on the server thread and the local players' entry into
// the level: the pre-frame step, the frame's stages in their order, the
// client's begin and think.
#pragma once

#include <cstdint>

struct UserCmd;

// What the game frame asks of the layers above it; the server installs the
// row when it starts (SV_Init). A null member does nothing (no physics world
// steps, the co-op wait passes). The client's think takes the command the
// server holds from the local channel.
struct GFrameHooks {
  void (*coopFrameWait)();                              // the co-op wait for the peer's input
  void (*runPhysicsStep)(float dt);                     // one step of the server's physics world
};
void G_SetFrameHooks(const GFrameHooks* hooks);  // null: none

// The game's frame stages, in the order G_RunFrame runs them. Each name is
// handed to the stage trace (tests, profiling) before the stage runs.
inline constexpr const char* G_FRAME_STAGE_NAMES[] = {
    "coopFrameWait",  // the co-op wait hook (while the co-op frame wait is on)
    "VEH_RunVehicles",
    "physicsSteps",   // VEH_StepPhysics then the world step, physVeh_StepsPerFrame times
    "Scr_RunCurrentThreads",
    "entityThinks",   // the occupied vehicle first, then the others
    "Scr_RunCurrentThreads",
    "G_ClientThink",  // each local client's text commands, then its think with its newest command
    "Scr_RunCurrentThreads",
    "Scr_IncTime",
};
inline constexpr int32_t G_FRAME_STAGE_COUNT =
    static_cast<int32_t>(sizeof(G_FRAME_STAGE_NAMES) / sizeof(G_FRAME_STAGE_NAMES[0]));
void G_SetFrameStageTrace(void (*trace)(int32_t stage, const char* name));  // null: none

// The level time moves on by one frame (50 ms); the frame counters grow.
void G_PreFrame();
// One game frame (restart and flag: 0, 0 from the server); 1 when the
// frame-history step is due (G_IsFrameHistoryDue).
int32_t G_RunFrame(int32_t restart, int32_t flag);
// The game's init-state word: 1 during a fresh game init, 2 while a save is
// restored, else 0.
int32_t G_GetInitState();
void G_SetInitState(int32_t state);

// The co-op frame wait runs at the start of each game frame while it is on.
void G_SetCoopSyncActive(bool active);

// Spawns the client's player into the level: its entity in use as a
// player, its client record cleared and set up on the level's player
// start (the entity string's first "info_player_start", else the origin).
void G_ClientBegin(int32_t clientNum);
// One think of the client's player with the command its server client
// holds; nothing for a client that has not begun.
void G_ClientThink(int32_t clientNum);
// The image streaming's player slot: the player's eye (origin raised by
// the current view height), his weapon and his model; cleared while he is
// not in the level. Every game frame after the players' thinks.
void G_ReportStreamPlayerView();
// The game client record of a local client (0 or 1), or null.
struct GameClient;
GameClient* G_GetLocalClient(int32_t clientNum);
// Both local clients forgotten (game shutdown).
void G_ClearLocalClients();

// The map the level names as its successor ("" for none): "nextlevel"
// spawns it.
const char* G_GetNextMapName();
void G_SetNextMapName(const char* name);
