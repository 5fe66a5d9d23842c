// A level of the server game in memory for tests: the entity array and
// level record fresh at a start time, the server's game services installed
// (configstrings emptied, the commands and configstrings the game sends
// captured at the server's row), and
// helpers that add entities and players and step the level's frames. It
// needs the engine services the game runs on (script strings at least);
// it does not start the engine itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/g_entity.h"
#include "server/sv_game_standin.h"

// A reliable command the game sent, with its client number (-1: all).
struct ServerCommandRecord {
  int32_t clientNum;
  std::string text;
};
// A configstring the game set.
struct ConfigstringRecord {
  int32_t index;
  std::string text;
};

class TestLevel {
 public:
  explicit TestLevel(int32_t startTime = 0);
  ~TestLevel();
  TestLevel(const TestLevel&) = delete;
  TestLevel& operator=(const TestLevel&) = delete;

  // A fresh entity (G_Spawn) with the classname, placed at origin (null:
  // the world's origin), not linked.
  GameEntity* spawn(const char* classname = nullptr, const float* origin = nullptr);
  // A solid entity with a box (centre offset, half size) linked into the
  // world.
  GameEntity* spawnSolid(const float* origin, const float* halfSize, uint32_t contents = CONTENTS_SOLID);
  // Player clientNum as the shared code expects him: entity clientNum of
  // type ET_PLAYER with the level's client record, a live standing player
  // state (ground, throwback, throwback candidate and melee charge entities
  // all ENTITYNUM_NONE, gravity 800, speed 190, view height 60, move speed
  // scale 1), a 30 x 30 x 70 body box, linked.
  GameEntity* addPlayer(int32_t clientNum = 0, const float* origin = nullptr);

  // Runs n game frames (G_PreFrame, then G_RunFrame).
  void runFrames(int32_t n);
  int32_t time() const;

  // What the game sent: reliable commands in order, configstrings set in
  // order, and a configstring's current text.
  std::vector<ServerCommandRecord> commands() const;
  std::vector<ConfigstringRecord> configstringSets() const;
  std::string configstring(int32_t index) const;
};
