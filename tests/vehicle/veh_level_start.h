// How the vehicle start-up tests start their level: the test map with its
// entities, the level's scripts, the physics world the vehicles stand on
// (and any further assets), written as the level's zone and spawned on the
// server after one engine frame.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "ff_zone.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_level_content.h"
#include "test_map_builder.h"

// False, with the writer's error, when the zone could not be written.
inline bool VehTest_StartLevel(const std::filesystem::path& install, const char* name, TestMapBuilder& map,
                               std::string scripts, std::string* error,
                               std::function<void(FFZone& zone, const char* bspName)> moreAssets = {}) {
  TestLevelContent level;
  level.name = name;
  level.map = &map;
  level.scripts = std::move(scripts);
  level.addAssets = [&moreAssets](FFZone& zone, const char* bspName) {
    TestLevel_AddPhysicsWorld(&zone, bspName);
    if (moreAssets) moreAssets(zone, bspName);
  };
  if (!TestLevel_WriteZone(install, level, error)) return false;
  ShimClock_AdvanceMs(10);
  Com_Frame();
  SV_SpawnServer(name, false, 0, 0, 1);
  SV_WaitServer();
  return true;
}

// Runs the headless engine until `frames` game frames have passed (bounded),
// calling `each` with the level time after every one; how many passed.
template <class Fn>
int32_t VehTest_GameFrames(int32_t frames, Fn each) {
  int32_t done = 0;
  int32_t lastTime = G_GetTime();
  for (int32_t i = 0; done < frames && i < frames * 20; ++i) {
    ShimClock_AdvanceMs(10);
    Com_Frame();
    SV_WaitServer();
    if (G_GetTime() == lastTime) continue;
    lastTime = G_GetTime();
    ++done;
    each(lastTime);
  }
  return done;
}
