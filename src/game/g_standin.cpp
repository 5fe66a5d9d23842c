// Recording stand-in of the server-side game logic.
#include "game/g_public.h"
#include "game/g_standin.h"

#include "core/calllog.h"

namespace {

struct GameState {
  int32_t frameCounter;
  int32_t saveState;
  bool scriptableTablesBuilt;
};
GameState game;

}  // namespace

void G_ResetFrameCounter() {
  CallLog_Record("G_ResetFrameCounter");
  game.frameCounter = 0;
}

int32_t G_GetFrameCounter() { return game.frameCounter; }

void SaveGame_ClearBuffers() { CallLog_Record("SaveGame_ClearBuffers"); }

void SaveGame_ResetPending() {
  CallLog_Record("SaveGame_ResetPending");
  if (game.saveState == SAVEGAME_STATE_PENDING) game.saveState = SAVEGAME_STATE_IDLE;
}

int32_t SaveGame_GetState() { return game.saveState; }

void Scriptable_BuildRuntimeTables() {
  CallLog_Record("Scriptable_BuildRuntimeTables");
  game.scriptableTablesBuilt = true;
}

void Scriptable_ClearRuntimeTables() {
  CallLog_Record("Scriptable_ClearRuntimeTables");
  game.scriptableTablesBuilt = false;
}

void SaveGame_StandInSetState(int32_t state) { game.saveState = state; }
void G_StandInSetFrameCounter(int32_t count) { game.frameCounter = count; }
bool Scriptable_StandInTablesBuilt() { return game.scriptableTablesBuilt; }
void G_StandInReset() { game = GameState{}; }
