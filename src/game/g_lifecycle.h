// The game's entry points around its start, its frames and its end that the
// local server calls besides G_InitGame, G_RunFrame and G_ShutdownGame: the
// pre-init and time hooks, the level's spawn step, the pause and
// frame-history steps, the entity-handle reset, the change to the next
// level and the clients' commands.
#pragma once

#include <cstdint>

// Before the game's init: the frame counter starts over and the level is
// marked as starting (spawning a map; G_InitGame tells a save apart).
void G_PreInit();
// The server's time start: the map checksum and the game time the server
// runs from. A level restored from a save runs from here on; the entities'
// pending thinks move by as much as the clock does.
void G_SetTimeHook(uint32_t mapChecksum, int32_t gameTime);
// The level's spawn step, once per game: the spawning flag set, the culled
// sounds emptied (the server's list), the map's entities spawned, then the
// struct set-up thread and the level script's main started and the
// level's first frame of threads run (no time passes); when the game's init
// accepted a save, its body is then laid over the spawned level and the
// level time becomes the saved one. A second call in the same game does
// nothing.
void G_SpawnLevel();
// The level's start for the image streaming, once the client's map start
// set the renderer's world up: the player's slot, the frame distances of
// the entities' models from every view position and the player's, then a
// tabulation on the calling thread under the stream lock (it waits for the
// database thread's load), whose urgent parts the load's progress counts.
// Nothing for a level without a renderer world.
void G_StreamLevelStart();
// One step while the game is paused: no level time passes.
void G_PauseStep();
// Whether the frame-history step is due after a game frame: every running
// frame of a level past its spawn (not during restarts' frames).
bool G_IsFrameHistoryDue(int32_t restart);
// Records the frame's level time and the local players' origins into the
// level's frame history (G_FRAME_HISTORY_SIZE frames).
void G_RecordFrameHistory();
// The level's frame-history entry `back` frames ago (0 the newest); false
// when not recorded.
bool G_GetFrameHistory(int32_t back, int32_t* time, float* origin0);
// Every entity handle the records hold is cleared (the server clears its
// state between games: no handle may outlive the entities).
void G_ResetEntityHandles();
// The change to the next level: "spmap <next map>\n" when the game names a
// next map; else outside co-op "disconnect\n"; in co-op the co-op launch
// with an empty map name.
void G_NextLevel();
// A client command of a local client: tokenized on the server's argument
// stack and run by name ("n <key command>" notifies the scripts that asked
// for that button). Unknown commands are ignored.
void G_ClientCommand(int32_t clientNum, const char* text);
