// The per-map records in the engine as its own start-up leaves it: a
// collision map written by the writer (a world of brushes, cut brushes and
// a triangle patch, a brush model and entities) loads from a fast file with
// its geometry pointing at the collision model's copy and its shared
// arrays where the map had them, and the collision model makes it current
// where the stream left it; the map's common world is found through the
// core's world lookup that start-up installs.
#include <gtest/gtest.h>

#include <string>

#include "collision/cm_public.h"
#include "core/com_world.h"
#include "core/common/test_env.h"
#include "core/error.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_messages.h"
#include "core/dvars/dvar.h"
#include "core/memory/hunk.h"
#include "core/text/com_parse.h"
#include "database/db_file.h"
#include "database/db_lookup.h"
#include "ff_zone.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/startup.h"
#include "test_map_builder.h"
#include "q7sp/test_engine.h"

namespace {

void run();

TEST(FFMapStartup, AWrittenCollisionMapAndCommonWorldLoadAfterStartUp) {
  try {
    run();
  } catch (const ComErrorUnwind&) {
    ADD_FAILURE() << Com_GetErrorText();
  } catch (const ShimProcessExit&) {
    ADD_FAILURE() << Sys_GetFatalMessage();
  }
}

void run() {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();

  TestMapBuilder b;
  b.setName("sp_written");
  b.setChecksum(0x5EED);
  b.setEntityString("{\n\"classname\" \"worldspawn\"\n}\n");
  b.addFloor(0.0f, -256.0f, -256.0f, 256.0f, 256.0f);
  const float cutMins[3] = {100.0f, -32.0f, 0.0f}, cutMaxs[3] = {164.0f, 32.0f, 64.0f};
  b.addCutBox(cutMins, cutMaxs, {TestPlane{{0.70710678f, 0.0f, 0.70710678f}, 150.0f * 0.70710678f}});
  b.beginPatch(b.addMaterial("mtl_ramp", 0, TEST_CONTENTS_SOLID));
  b.addRamp(-200.0f, -100.0f, -50.0f, 50.0f, 0.0f, 50.0f, 2);
  b.beginModel();
  const float boxMins[3] = {-8.0f, -8.0f, -8.0f}, boxMaxs[3] = {8.0f, 8.0f, 8.0f};
  b.addBox(boxMins, boxMaxs);
  b.endModel();
  CollisionMap* built = b.build();
  // The stored form holds one side and one edge byte for every brush whose
  // pointers are set; the builder points brushes without extra sides just
  // past the arrays' ends.
  for (uint32_t i = 0; i < built->world.brushCount; ++i)
    if (!built->world.brushes[i].extraSideCount) {
      built->world.brushes[i].sides = nullptr;
      built->world.brushes[i].edges = nullptr;
    }

  FFZone zone("sp_written");
  zone.addAsset(ASSET_TYPE_COL_MAP_SP, built);
  ComMap* com = zone.make<ComMap>();
  com->name = zone.keep("sp_written");
  com->primaryLightCount = 1;
  com->primaryLights = zone.make<ComMapEntry>();
  com->primaryLights[0].type = PRIMARY_LIGHT_OMNI;
  com->primaryLights[0].radius = 128.0f;
  zone.addAsset(ASSET_TYPE_COM_MAP, com);
  FFWriteOptions o;
  o.compression = FFCompression::BLOCKS_LZ4;
  const std::vector<uint8_t> bytes = zone.write(o);
  XZoneFile file{};
  file.fd = -1;
  file.memory = bytes.data();
  file.memoryLength = bytes.size();
  std::snprintf(file.name, sizeof(file.name), "sp_written");
  const uint16_t index = DB_LoadZoneFile(&file, DB_ZONE_LEVEL);
  ASSERT_NE(index, 0);

  const ColMap* loaded = DB_FindAssetHeader(ASSET_TYPE_COL_MAP_SP, "sp_written", false).colMap;
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->geometry, CM_GetColMapGlobalCollisionTables());
  // The world came through whole.
  EXPECT_EQ(loaded->world.brushCount, built->world.brushCount);
  EXPECT_EQ(loaded->world.triangleCount, built->world.triangleCount);
  EXPECT_EQ(loaded->world.partitionCount, built->world.partitionCount);
  EXPECT_EQ(loaded->modelCount, built->modelCount);
  // (Loaded records lie 4-aligned: read through the loader's structures.)
  const dbrec::ColMap& d = *reinterpret_cast<const dbrec::ColMap*>(loaded);
  for (uint32_t i = 0; i < loaded->modelCount; ++i)
    EXPECT_EQ(static_cast<void*>(d.models[i].geometry), CM_GetColMapGlobalCollisionTables()) << i;
  const MapCollisionTables& w = *reinterpret_cast<const MapCollisionTables*>(&loaded->world);
  for (uint32_t i = 0; i < loaded->world.partitionCount; ++i)
    EXPECT_EQ(w.mesh.partitions[i].data - w.mesh.borders,
              reinterpret_cast<const uint8_t*>(built->world.partitions[i].borders) -
                  reinterpret_cast<const uint8_t*>(built->world.borders)) << i;
  for (uint32_t i = 0; i < loaded->world.brushCount; ++i) {
    if (!built->world.brushes[i].extraSideCount) continue;
    EXPECT_EQ(w.brushData.brushes[i].sides - w.brushData.sides,
              reinterpret_cast<const uint8_t*>(built->world.brushes[i].sides) -
                  reinterpret_cast<const uint8_t*>(built->world.brushSides)) << i;
  }
  ASSERT_EQ(loaded->mapEnts->entityStringLength, built->mapEnts->entityStringLength);
  EXPECT_EQ(std::string(loaded->mapEnts->entityString, size_t(loaded->mapEnts->entityStringLength)),
            std::string(built->mapEnts->entityString, size_t(built->mapEnts->entityStringLength)));
  EXPECT_EQ(loaded->checksum, 0x5EEDu);

  // The stream places records holding pointers only 4-aligned: here the
  // materials and the partitions lie 4 past a multiple of 8. The collision
  // model checks the map and makes it current in place.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(loaded->world.materials) % 8, 4u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(loaded->world.partitions) % 8, 4u);
  uint32_t checksum = 0;
  CM_LoadMap("sp_written", &checksum);
  EXPECT_EQ(checksum, 0x5EEDu);
  EXPECT_STREQ(CM_GetCurrentMapName(), "sp_written");
  EXPECT_EQ(CM_GetModelCount(), built->modelCount);
  // Down onto the floor (z 0), the cut box's slanted side (x + z = 150) and
  // the ramp's triangles (rising from z 0 at x -200 to 50 at x -100).
  const struct {
    float x;
    float surfaceZ;
  } drops[] = {{0.0f, 0.0f}, {120.0f, 30.0f}, {-150.0f, 25.0f}};
  const CmBounds point = {};
  for (const auto& d : drops) {
    const float start[3] = {d.x, 0.0f, 200.0f}, end[3] = {d.x, 0.0f, -100.0f};
    TraceResult r;
    CM_BoxTrace(&r, start, end, &point, TEST_CONTENTS_SOLID, nullptr);
    EXPECT_NEAR(start[2] + r.fraction * (end[2] - start[2]), d.surfaceZ, 0.25f) << d.x;
  }

  const ComMap* found = Com_GetComMap("sp_written");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, DB_FindAssetHeader(ASSET_TYPE_COM_MAP, "sp_written", false).data);
  const ComPrimaryLight* light = reinterpret_cast<const ComPrimaryLight*>(found->primaryLights);
  const Vec3 near = {10.0f, 0.0f, 0.0f}, far = {200.0f, 0.0f, 0.0f};
  EXPECT_TRUE(Com_PrimaryLightReachesPoint(light, near));
  EXPECT_FALSE(Com_PrimaryLightReachesPoint(light, far));

  DB_UnloadZoneFile(index);
  ShimClock_UninstallVirtual();
}

}  // namespace
