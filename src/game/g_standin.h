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

// Physics' questions: which glass pieces are gone, and the game contacts
// reported so far (oldest first).
// A piece whose state is 2 or more is gone.
void G_StandInSetPhysicsPartState(uint16_t pieceIndex, uint8_t state);
struct GameContactRecord {
  float position[3];
  float normal[3];
};
std::vector<GameContactRecord> G_StandInGameContacts();
void G_StandInResetPhysics();
