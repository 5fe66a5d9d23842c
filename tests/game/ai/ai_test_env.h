// The engine the AI service tests run on: the movement tests' engine (locks,
// hunk, strings, dvars, the game's start and entity array), the AI's level
// state cleared, and a path graph installed as the level's data.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "bgame_test_env.h"
#include "game/ai/ai_entity.h"
#include "game/ai/badplace.h"
#include "game/ai/path_links.h"
#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "game/ai/suppression.h"
#include "game/ai/threat_bias.h"
#include "path_graph_builder.h"

class AiTest : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    Dvar_RegisterBool("g_spawnai", true, 0);
    Suppression_RegisterDvars();
    Path_ClearDisconnects();
    BadPlace_ClearAll();
    Sentient_InitGame();
    G_SetTime(0);
  }
  void TearDown() override {
    Path_SetLevelData(nullptr);
    BadPlace_ClearAll();
    BadPlace_SetEventSink(nullptr);
    ThreatBias_Clear();
    if (mapInstalled_) CM_Shutdown();
    BgameTest::TearDown();
  }

  void install(const PathGraphBuilder& b) {
    Path_SetLevelData(nullptr);
    graph_ = b.Build("maps/ai_test.d3dbsp");
    Path_SetLevelData(graph_.data());
  }
  void installMap() {
    map_.install();
    mapInstalled_ = true;
  }
  PathNode* node(uint32_t i) { return Path_NodeByIndex(i); }

  // An entity in use at the origin with a box of half size (15, 15, 36)
  // standing on it.
  GameEntity* spawn(uint32_t num, float x, float y, float z) {
    GameEntity* ent = G_InitEntity(num);
    ent->currentOrigin[0] = x;
    ent->currentOrigin[1] = y;
    ent->currentOrigin[2] = z;
    const bounds box{{0.0f, 0.0f, 36.0f}, {15.0f, 15.0f, 36.0f}};
    ent->box = box;
    return ent;
  }
  Sentient* sentientFor(GameEntity* ent, int32_t team, int32_t kind = SENTIENT_SCRIPT) {
    Sentient* s = Sentient_Alloc(kind);
    if (s) Sentient_Init(s, ent, team);
    return s;
  }

  TestMapBuilder map_;
  bool mapInstalled_ = false;
  PathGraph graph_;
};
