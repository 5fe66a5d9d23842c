// A vehicle track through the engine's own start-up: a writer-made level
// carries a closed "vehicle_track" of four segments round a square ring
// beside its physics car; the level start finds it by the map's name, and
// the car, put in track drive (mode 4) on the first segment, drives itself
// round the ring over the headless server's frames: two laps within 1200
// game frames, every frame inside a sector of the track.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/common/test_env.h"
#include "core/error.h"
#include "database/db_public.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "physics/engine/phys_zone_pieces.h"
#include "physics/library/qv_polytope_builders.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_level_content.h"
#include "test_map_builder.h"
#include "vehicle/veh_physveh.h"
#include "vehicle/veh_public.h"
#include "vehicle/veh_track.h"
#include "veh_track_fixture.h"

namespace {

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"track_car\"\n\"model\" \"track_car\"\n"
    "\"origin\" \"0 -350 40\"\n\"angles\" \"0 0 0\"\n}\n";

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void put(VehicleDef* def, size_t offset, float value) {
  std::memcpy(reinterpret_cast<uint8_t*>(def) + offset, &value, sizeof(value));
}

void loadVehicleZone(const std::filesystem::path& install) {
  FFZone z("track_content");
  PhysPreset* preset = z.make<PhysPreset>();
  preset->name = z.keep("track_car");
  preset->mass = 100.0f;
  preset->friction = 0.5f;
  preset->bulletForceScale = 1.0f;
  z.addAsset(ASSET_TYPE_PHYSPRESET, preset);
  PhysCollmap* collmap = z.make<PhysCollmap>();
  collmap->name = z.keep("track_car");
  collmap->geomCount = 1;
  collmap->geoms = z.make<qvPolytopeData*>(1);
  collmap->geoms[0] = z.make<qvPolytopeData>();
  const float c[3] = {0, 0, 12}, h[3] = {45, 25, 6};
  PhysTest_BoxPiece(z, collmap->geoms[0], c, h);
  collmap->center[2] = 12;
  collmap->mins[0] = -45;
  collmap->mins[1] = -25;
  collmap->mins[2] = 6;
  collmap->maxs[0] = 45;
  collmap->maxs[1] = 25;
  collmap->maxs[2] = 18;
  z.addAsset(ASSET_TYPE_PHYS_COLLMAP, collmap);
  const char* wheels[] = {"tag_wheel_front_left", "tag_wheel_front_right", "tag_wheel_back_left",
                          "tag_wheel_back_right"};
  for (const char* name : {"track_car", "defaultvehicle"}) {
    std::vector<std::string> bones = {"tag_origin"};
    for (const char* w : wheels) bones.push_back(w);
    XModel* m = z.makeModel(name, bones, nullptr, {});
    for (int32_t i = 0; i < 4; ++i) {
      m->baseMat[i + 1].values[4] = i < 2 ? 40.0f : -40.0f;
      m->baseMat[i + 1].values[5] = i % 2 ? -20.0f : 20.0f;
    }
    m->physCollmap = collmap;
    z.addAsset(ASSET_TYPE_XMODEL, m);
  }
  for (const char* name : {"track_car", "defaultvehicle"}) {
    VehicleDef* v = z.make<VehicleDef>();
    v->name = z.keep(name);
    v->type = 6;
    v->health = 300;
    v->phys.physicsEnabled = 1;
    v->phys.graphName = z.keep("track_speed");
    v->phys.physPreset = preset;
    // The top speed the track drive asks for on a clear lane (48).
    const std::pair<size_t, float> block[] = {
        {48, 150.0f},   {260, 1000.0f}, {268, 400.0f}, {272, 5000.0f}, {284, 10.0f}, {288, 10.0f},
        {292, 10.0f},   {296, 4000.0f}, {300, 400.0f}, {304, 4000.0f}, {308, 400.0f}, {324, 1.0f},
        {328, 1.0f},    {416, 0.2f},    {316, 1.0f},   {452, 1.0f},    {456, 0.2f},   {484, 30.0f}};
    for (const auto& [offset, value] : block) put(v, offset, value);
    z.addAsset(ASSET_TYPE_VEHICLE, v);
  }
  z.addRawFile("vehicle/track_speed", "GRAPH_FLOAT_FILE2 0 1 1 1");
  FFWriteOptions options;
  options.compression = FFCompression::BLOCKS_LZ4;
  writeFile(install / "zone" / "track_content.ff", z.write(options));
  FFZone language("eng_track_content");
  writeFile(install / "zone" / "english" / "eng_track_content.ff", language.write(options));
  const XZoneInfo zone{"track_content", DB_ZONE_FLAG_10 | DB_ZONE_NO_COMPANIONS, 0};
  DB_LoadZones(&zone, 1, DB_LOAD_SYNC);
}

void addTrack(FFZone& zone, const char* bspName) {
  VehicleTrack* track = zone.make<VehicleTrack>();
  VehicleTrackSegment* segs = zone.make<VehicleTrackSegment>(4);
  VehicleTrackSector* secs = zone.make<VehicleTrackSector>(4);
  VehicleTrackSegmentLink* links = zone.make<VehicleTrackSegmentLink>(8);
  const char* names[4] = {zone.keep("side_south"), zone.keep("side_east"), zone.keep("side_north"),
                          zone.keep("side_west")};
  VehTestTrack_Fill(track, zone.keep(bspName), segs, secs, links, names);
  zone.addAsset(ASSET_TYPE_VEHICLE_TRACK, track);
}

GameEntity* findVehicle() {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* e = G_GetEntity(i);
    if (e->inUse && e->eType == ET_VEHICLE) return e;
  }
  return nullptr;
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  loadVehicleZone(install.path());
  TestMapBuilder map;
  TestLevel_DescribeMap(&map);
  map.setEntityString(ENTITY_TEXT);
  TestLevelContent level;
  level.name = "sp_track";
  level.map = &map;
  level.addAssets = [](FFZone& zone, const char* bspName) {
    TestLevel_AddPhysicsWorld(&zone, bspName);
    addTrack(zone, bspName);
  };
  std::string error;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), level, &error)) << error;

  ShimClock_AdvanceMs(10);
  Com_Frame();
  SV_SpawnServer("sp_track", false, 0, 0, 1);
  SV_WaitServer();
  EXPECT_STREQ(Com_GetErrorText(), "");
  ASSERT_EQ(VehTrack_GetSegmentCount(), 4u) << "the level start found the map's track";
  GameEntity* car = findVehicle();
  ASSERT_NE(car, nullptr);
  Vehicle* veh = car->vehicle;
  ASSERT_NE(veh, nullptr);
  ASSERT_NE(veh->physVehicle, nullptr);
  VehicleTrack view{};
  view.segments = VehTrack_GetSegment(0);
  view.segmentCount = 4;

  // Settle on the floor, then drive the track from the first segment.
  auto frames = [&](int32_t n, const std::function<void()>& each) {
    int32_t done = 0;
    int32_t last = G_GetTime();
    for (int32_t i = 0; done < n && i < n * 40; ++i) {
      ShimClock_AdvanceMs(10);
      Com_Frame();
      SV_WaitServer();
      if (G_GetTime() == last) continue;
      last = G_GetTime();
      ++done;
      if (each) each();
    }
    return done;
  };
  ASSERT_EQ(frames(20, nullptr), 20);
  VehTrack_SetPosition(veh, 0);
  veh->moveMode = VEH_MODE_TRACK;
  int32_t laps = 0, lapFrame = -1, frame = 0, outside = 0;
  VehicleTrackSegment* last = veh->trackSegment;
  float fastest = 0.0f;
  frames(1200, [&] {
    ++frame;
    if (laps >= 2) return;
    if (!VehTestTrack_Inside(&view, car->currentOrigin, 1.0f)) ++outside;
    fastest = std::max(fastest, veh->driveInput.targetSpeed);
    VehicleTrackSegment* now = veh->trackSegment;
    if (now == VehTrack_GetSegment(0) && last == VehTrack_GetSegment(3)) {
      ++laps;
      lapFrame = frame;
    }
    last = now;
  });
  EXPECT_EQ(laps, 2) << "two laps; fastest " << fastest << " at " << car->currentOrigin[0] << " "
                     << car->currentOrigin[1] << " segment " << VehTrack_SaveSegment(veh->trackSegment);
  EXPECT_LE(lapFrame, 1200);
  EXPECT_EQ(outside, 0) << "never outside the sectors";
  EXPECT_EQ(veh->moveMode, VEH_MODE_TRACK);
  EXPECT_FLOAT_EQ(fastest, 150.0f) << "a clear lane asks for the definition's top speed, never more";
  std::printf("two laps in %d game frames\n", lapFrame);
}

TEST(VehicleTrackStartup, APhysicsCarInTrackDriveLapsAClosedTrackTwiceInsideItsSectors) {
  TestRunInStartedEngine(run);
}

}  // namespace
