// Recording stand-in of the server-side game logic.
#include "game/g_public.h"
#include "game/g_standin.h"

#include <mutex>

#include "core/calllog.h"
#include "game/g_entity.h"

namespace {

struct GameState {
  int32_t frameCounter;
  int32_t saveState;
  bool scriptableTablesBuilt;
};
GameState game;

// Most notifies kept for the tests; older ones are dropped.
constexpr size_t MAX_RECORDED_NOTIFIES = 64;
std::mutex notifyLock;
std::vector<GameNotifyRecord> notifies;
std::vector<GlassBreakRecord> glassBreaks;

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

void Scr_Notify(GameEntity* ent, ScrString name, uint32_t argCount) {
  std::lock_guard<std::mutex> hold(notifyLock);
  if (notifies.size() >= MAX_RECORDED_NOTIFIES) notifies.erase(notifies.begin());
  const char* text = ScrString_GetTextOrNull(name);
  notifies.push_back({ent ? ent->number : ENTITYNUM_NONE, text ? text : "", argCount});
}

void G_BreakGlassPiece(uint16_t pieceId, int32_t breakerNum) {
  std::lock_guard<std::mutex> hold(notifyLock);
  if (glassBreaks.size() >= MAX_RECORDED_NOTIFIES) glassBreaks.erase(glassBreaks.begin());
  glassBreaks.push_back({pieceId, breakerNum});
}

std::vector<GlassBreakRecord> G_StandInGlassBreaks() {
  std::lock_guard<std::mutex> hold(notifyLock);
  return glassBreaks;
}

std::vector<GameNotifyRecord> Scr_StandInNotifies() {
  std::lock_guard<std::mutex> hold(notifyLock);
  return notifies;
}

void SaveGame_StandInSetState(int32_t state) { game.saveState = state; }
void G_StandInSetFrameCounter(int32_t count) { game.frameCounter = count; }
bool Scriptable_StandInTablesBuilt() { return game.scriptableTablesBuilt; }
void G_StandInReset() {
  game = GameState{};
  std::lock_guard<std::mutex> hold(notifyLock);
  notifies.clear();
  glassBreaks.clear();
}
