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
#include "veh_level_start.h"
#include "veh_zone_writer.h"

namespace {

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"track_car\"\n\"model\" \"track_car\"\n"
    "\"origin\" \"0 -350 40\"\n\"angles\" \"0 0 0\"\n}\n";

void loadVehicleZone(const std::filesystem::path& install) {
  FFZone z("track_content");
  // The top speed the track drive asks for on a clear lane (48).
  VehTest_AddPhysCar(z, "track_car", "track_speed", {{48, 150.0f}});
  z.addRawFile("vehicle/track_speed", "GRAPH_FLOAT_FILE2 0 1 1 1");
  VehTest_WriteAndLoadZone(install, z, "track_content");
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
  std::string error;
  ASSERT_TRUE(VehTest_StartLevel(install.path(), "sp_track", map, "", &error, addTrack)) << error;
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
