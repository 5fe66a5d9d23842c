// Test controls of the game logic stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One notify sent to a game entity.
struct GameNotifyRecord {
  uint32_t entityNum;
  std::string name;
  uint32_t argCount;
};
// The notifies sent so far, oldest first.
std::vector<GameNotifyRecord> Scr_StandInNotifies();

// One glass break asked of the glass system.
struct GlassBreakRecord {
  uint16_t pieceId;
  int32_t breakerNum;
};
std::vector<GlassBreakRecord> G_StandInGlassBreaks();

void SaveGame_StandInSetState(int32_t state);
void G_StandInSetFrameCounter(int32_t count);
bool Scriptable_StandInTablesBuilt();
void G_StandInReset();
