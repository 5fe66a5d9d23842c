// Client-side vehicles through the engine's own start-up and frames: a
// level's script drives a physics car round a loop of path nodes on the
// headless server, the client game receives it in its snapshots, and the
// vehicles' hooks give it a client record whose forward speed follows the
// server's, while its high engine layer rises with the speed in the sound
// recorder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/xmodel.h"
#include "bgame/bg_trajectory.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_vehicle_hooks.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/records/db_records.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_load.h"
#include "script/scr_vm.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "sound/snd_standin.h"
#include "test_level_content.h"
#include "test_map_builder.h"
#include "vehicle/client/cg_vehicle.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_public.h"
#include "vehicle/veh_record.h"
#include "veh_level_start.h"
#include "veh_zone_writer.h"
#include "sound/snd_test_requests.h"

namespace {

// Text of a script with one function, drive, which the test later starts on the car, so PushSelf
// pushes the car. Loop0 is looked up again for each of the two methods that take it. PopTop drops
// each method's unused result.
std::string levelScript() {
  std::string s = "file maps/sp_clientveh\nfunc drive\n  CheckArgumentCount\n";
  s += "  PushString \"targetname\"\n  PushString \"loop0\"\n  InvokeBuiltin2 0x1E7\n"
       "  PushSelf\n  InvokeBuiltinMethod1 0x827D\n  PopTop\n";
  s += "  PushString \"targetname\"\n  PushString \"loop0\"\n  InvokeBuiltin2 0x1E7\n"
       "  PushSelf\n  InvokeBuiltinMethod1 0x827F\n  PopTop\n";
  s += "  PushF32 5\n  PushF32 10\n  PushSelf\n  InvokeBuiltinMethod2 0x8283\n  PopTop\n  ReturnNothing\n";
  return s;
}

// Four nodes form a square of 600 units a side, each targeting the next and loop3 leading back to
// loop0, so the car does not run out of path. The car starts at the middle, 40 units up and turned
// by 30 degrees. Its type and model name must match the ones the test adds to its zone.
constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"client_physcar\"\n\"model\" \"client_physcar\"\n"
    "\"origin\" \"0 0 40\"\n\"angles\" \"0 30 0\"\n}\n"
    "{\n\"classname\" \"info_vehicle_node\"\n\"targetname\" \"loop0\"\n\"target\" \"loop1\"\n"
    "\"origin\" \"-300 -300 0\"\n\"speed\" \"10\"\n\"lookahead\" \"0.5\"\n}\n"
    "{\n\"classname\" \"info_vehicle_node\"\n\"targetname\" \"loop1\"\n\"target\" \"loop2\"\n"
    "\"origin\" \"300 -300 0\"\n\"speed\" \"10\"\n\"lookahead\" \"0.5\"\n}\n"
    "{\n\"classname\" \"info_vehicle_node\"\n\"targetname\" \"loop2\"\n\"target\" \"loop3\"\n"
    "\"origin\" \"300 300 0\"\n\"speed\" \"10\"\n\"lookahead\" \"0.5\"\n}\n"
    "{\n\"classname\" \"info_vehicle_node\"\n\"targetname\" \"loop3\"\n\"target\" \"loop0\"\n"
    "\"origin\" \"-300 300 0\"\n\"speed\" \"10\"\n\"lookahead\" \"0.5\"\n}\n";

// Gives the lowest-numbered vehicle in use, or null. The level's text holds a single vehicle, so
// the first one found is the car.
GameEntity* findVehicle() {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* e = G_GetEntity(i);
    if (e->inUse && e->eType == ET_VEHICLE) return e;
  }
  return nullptr;
}

// Common frames of 10 ms until `count` game frames have run (bounded).
template <typename F>
int32_t gameFrames(int32_t count, F each) {
  // A game frame counts when the game time has changed, which can take several common frames. The
  // bound is 40 common frames, 400 ms of shim time, for each game frame asked for. On an error or
  // at the bound the result is below `count`, so callers that need all frames must check it.
  int32_t frames = 0;
  int32_t lastTime = G_GetTime();
  for (int32_t i = 0; frames < count && i < 40 * count; ++i) {
    ShimClock_AdvanceMs(10);
    Com_Frame();
    SV_WaitServer();
    if (Com_IsHandlingError()) {
      ADD_FAILURE() << Com_GetErrorText();
      return frames;
    }
    // Runs after each common frame, also when the game time stands still, so a callback can see
    // the same game time several times.
    each();
    if (G_GetTime() == lastTime) continue;
    lastTime = G_GetTime();
    ++frames;
  }
  return frames;
}

// Two engine-layer alias lists of one alias each.
SoundAlias g_aliases[4];
// Lists and aliases have static storage because the vehicle definition is given pointers to them
// and the recorded calls are matched by alias address.
SoundAliasList g_lists[4];
// Keeps the name's pointer, not a copy, so `name` has to outlive the list; the callers pass
// literals.
void makeList(int32_t i, const char* name) {
  g_lists[i] = SoundAliasList{};
  g_lists[i].name = name;
  g_lists[i].head = &g_aliases[i];
  g_lists[i].count = 1;
  g_aliases[i] = SoundAlias{};
  g_aliases[i].aliasName = name;
  const float level = 1.0f;
  // The byte offset ties this line to the layout of SoundAlias: if its members move, the offset
  // must follow.
  std::memcpy(reinterpret_cast<uint8_t*>(&g_aliases[i]) + 60, &level, 4);
}

// Runs in four stages: start the level and wait until the car reaches the client, drive it while
// comparing speeds and collecting blends, test the wheels' traces at changing detail distances,
// then repeat the bone update with foot traces turned off. Each stage relies on the state the one
// before left.
TEST(VehicleClientStartup, ADrivenCarsClientSpeedFollowsTheServerAndItsEngineRises) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    ASSERT_NE(CG_GetVehicleHooks(), nullptr) << "the vehicles' start-up installed the client hooks";
    EXPECT_NE(CG_GetVehicleHooks()->pose, nullptr) << "with the bone controllers of the pose step";
    TestLevel_LoadCommonZone(install.path());
    {
      FFZone z("clientveh_content");
      VehTest_AddPhysCar(z, "client_physcar", "client_speed");
      // The file's name matches the "client_speed" handed to VehTest_AddPhysCar above, and both
      // have to be in the zone before the level starts.
      z.addRawFile("vehicle/client_speed", "GRAPH_FLOAT_FILE2 0 1 1 1");
      VehTest_WriteAndLoadZone(install.path(), z, "clientveh_content");
    }
    TestMapBuilder map;
    TestLevel_DescribeMap(&map);
    map.setEntityString(ENTITY_TEXT);
    std::string error;
    ASSERT_TRUE(VehTest_StartLevel(install.path(), "sp_clientveh", map, levelScript(), &error)) << error;
    GameEntity* car = findVehicle();
    ASSERT_NE(car, nullptr);
    Vehicle* veh = car->vehicle;
    ASSERT_NE(veh, nullptr);
    VehicleDef* def = VEH_GetVehicleDef(veh->defIndex);
    ASSERT_NE(def, nullptr);
    makeList(0, "veh_low_a");
    makeList(1, "veh_low_b");
    makeList(2, "veh_high_a");
    makeList(3, "veh_high_b");
    // The loaded definition is changed in place, after the level start and before the car drives.
    // Lists 0 and 1 serve the low layer, 2 and 3 the high one.
    def->engineLowSounds[0] = &g_lists[0];
    def->engineLowSounds[1] = &g_lists[1];
    def->engineHighSounds[0] = &g_lists[2];
    def->engineHighSounds[1] = &g_lists[3];
    VEH_DefWrite<float>(def, 1592, 200.0f);  // full speed of the layers
    VEH_DefWrite<float>(def, VEH_DEF_SUSPENSION_TRAVEL, 20.0f);  // the wheels search 20 units down

    // The client's model instance of the car.
    const int32_t num = int32_t(car - G_GetEntity(0));
    DObjModelEntry entry{XModelPrecache("client_physcar"), 0, 0};
    // The instance is made just when the client has none for this entity number, so one that
    // start-up already made is kept.
    if (!Com_GetClientDObj(num, 0)) {
      ASSERT_NE(Com_ClientDObjCreate(&entry, 1, nullptr, num), nullptr);
    }
    // Gives the car time to reach the client through snapshots before the client's entity and
    // vehicle record are read.
    ASSERT_EQ(gameFrames(20, [] {}), 20);
    const ClientEntity* cent = CG_GetEntity(num);
    ASSERT_TRUE(cent && cent->inUse) << "the car reached the client";
    {
      const ServerSnapshot* snap = CG_GetClientGameState(0)->snap;
      // Collects the snapshot's entity numbers just for the failure message, to show whether the
      // car was missing or had another type.
      std::string list;
      for (int32_t i = 0; snap && i < snap->entityCount; ++i) list += std::to_string(snap->entities[i]) + " ";
      ASSERT_EQ(cent->nextState.eType, ET_VEHICLE) << "entity " << num << " number " << car->s.number << ": " << list;
    }
    const VehicleClientState* st = Vehicle_GetClientState(cent);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->entityNum, num) << "the client record was spawned for the car";
    // Compares addresses: client and server must share one definition, so the sounds and values
    // written above also hold for the client.
    EXPECT_EQ(Vehicle_GetClientDef(st), def) << "the client's definition table follows the configstrings";

    // The function's handle is fetched between begin and end, while the scripts are being loaded;
    // the script's name is the one levelScript puts in its "file" line.
    Scr_BeginLoadScripts();
    ASSERT_NE(Scr_LoadScript("maps/sp_clientveh"), 0u);
    const uint32_t drive = Scr_GetFunctionHandle("maps/sp_clientveh", Scr_GetCanonicalName("drive"));
    Scr_EndLoadScripts();
    ASSERT_NE(drive, 0u);
    // The car is passed as the thread's entity, with no arguments. The thread's handle is freed at
    // once, since nothing here refers to it later.
    Scr_FreeThread(Scr_ExecEntThread(car, drive, 0));

    SndTest_SetPickFirstAlias(true);
    // Recording starts after the settling frames and with an empty log, so the first blend
    // collected belongs to the drive.
    SND_StandInRecorder().clear();
    SND_StandInRecorder().enable(true);
    SndTest_RecordRequests(true);
    std::vector<float> highBlend;
    // The server record at each game time: where its entity stood and its
    // speed.
    std::map<int32_t, std::array<float, 4>> record;
    // Samples and `close` decide the test. The comparison with the speed value, closeToSpeed and
    // worstToSpeed, is just printed.
    int32_t samples = 0, close = 0, closeToSpeed = 0;
    float worst = 0.0f, worstToSpeed = 0.0f;
    gameFrames(300, [&] {
      // Keyed by game time: a further common frame at the same time overwrites its entry with
      // fresh values instead of adding one. The first three floats are the position, the fourth
      // the speed.
      std::array<float, 4>& r = record[G_GetTime()];
      BG_EvaluateTrajectory(&car->pos, G_GetTime(), r.data());
      r[3] = veh->speed;
      const ClientGameState* cgs = CG_GetClientGameState(0);
      // Leaving early also skips the sound calls and the clear below, so they stay in the recorder
      // and are read on the next complete pass.
      if (!cgs->snap || !cgs->prevSnap) return;
      // The client shows the motion between its two snapshots, not the server's present one, so
      // the server's side is looked up at the snapshots' own times. A time that was not recorded,
      // or the same one twice, gives no motion to compare.
      const auto a = record.find(int32_t(cgs->prevSnap->serverTime));
      const auto b = record.find(int32_t(cgs->snap->serverTime));
      if (a == record.end() || b == record.end() || a == b) return;
      // Milliseconds to seconds: 10 units moved between snapshots 50 ms apart are 200 units per
      // second.
      const float dt = float(b->first - a->first) * 0.001f;
      float d[3];
      for (int32_t i = 0; i < 3; ++i) d[i] = (b->second[i] - a->second[i]) / dt;
      const float server = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      const float* v = st->localVelocity;
      const float client = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      // Slow motion is left out; near standstill the relative error would divide by almost
      // nothing.
      if (server > 100.0f) {
        ++samples;
        const float err = std::fabs(client - server) / server;
        worst = std::max(worst, err);
        if (err <= 0.01f) ++close;
        // The mean of the speeds at both snapshots, to match a motion measured across the whole
        // interval.
        const float mean = 0.5f * (a->second[3] + b->second[3]);
        const float errToSpeed = std::fabs(client - mean) / mean;
        worstToSpeed = std::max(worstToSpeed, errToSpeed);
        if (errToSpeed <= 0.01f) ++closeToSpeed;
      }
      for (const StandInCall& call : SND_StandInRecorder().calls()) {
        if (call.name != "SND_PlayBlendedSoundAlias") continue;
        void* pa = nullptr;
        void* pb = nullptr;
        float blend = 0.0f;
        // Takes just the calls whose first alias is the high layer's, g_aliases[2]; the low
        // layer's calls go through the same function and are skipped.
        if (std::sscanf(call.args.c_str(), "%p %p %g", &pa, &pb, &blend) == 3 && pa == &g_aliases[2])
          highBlend.push_back(blend);
      }
      SND_StandInRecorder().clear();
    });
    std::printf("client speed against the record's motion: %d of %d within 1 %% (worst %g); against its speed "
                "value: %d within 1 %% (worst %g)\n",
                close, samples, worst, closeToSpeed, worstToSpeed);
    // The recorder and both sound switches are set back here, ahead of the checks, so a failing
    // assertion below does not leave them on.
    SND_StandInRecorder().enable(false);
    SndTest_RecordRequests(false);
    SndTest_SetPickFirstAlias(false);
    // Without this, a car that stood still would pass the next check with 0 of 0 samples.
    ASSERT_GT(samples, 20) << "the car drove steadily for a while";
    // Demands that every sample lies within 1 %, so a single bad frame fails, and the message
    // gives the worst one.
    EXPECT_EQ(close, samples) << "the client's speed stays within 1 % of the server record's (worst " << worst << ")";
    ASSERT_GT(highBlend.size(), 20u) << "the engine layers play every frame";
    EXPECT_LT(highBlend.front(), 0.2f) << "quiet at the start";
    EXPECT_GT(*std::max_element(highBlend.begin(), highBlend.end()), 0.7f) << "the high layer rose with the speed";

    // The wheels' ground contact: traced once when the car came into range,
    // then only the cached tags; beyond the level-of-detail distance no
    // traces and the caches cleared, back within the un-LOD distance one
    // full update.
    const VehicleClientBones* bones = Vehicle_GetClientBones(int32_t(st->slot));
    ASSERT_NE(bones, nullptr);
    // Fractions are 16-bit values. Strictly between 0 and 65535 means that the trace ended part of
    // the way down, with neither a zero nor a full-length result.
    for (int32_t w = 0; w < 4; ++w) {
      EXPECT_LT(bones->wheelBones[w], VEH_BONE_UNKNOWN) << "wheel " << w << " found";
      EXPECT_GT(bones->fraction[w], 0) << "wheel " << w << " traced";
      EXPECT_LT(bones->fraction[w], 65535) << "wheel " << w << " on the floor";
    }
    EXPECT_GE(bones->wheelBones[4], VEH_BONE_UNKNOWN) << "no middle wheels";
    EXPECT_EQ(bones->traceCount, 0) << "in range with cached tags: no traces";
    dvar* lod = Dvar_FindVar("veh_boneControllerLodDist");
    ASSERT_NE(lod, nullptr);
    // A limit of 1 unit puts the car out of range without moving it or the view.
    Dvar_SetFloat(lod, 1.0f);
    gameFrames(2, [] {});
    EXPECT_EQ(bones->traceCount, 0);
    EXPECT_EQ(bones->wheelBones[0], VEH_BONE_UNKNOWN) << "beyond the LOD distance the caches are cleared";
    Dvar_SetFloat(lod, 2000.0f);
    int32_t fullUpdates = 0;
    // Summed over common frames, not game frames: the first update back in range traces and fills
    // the cleared caches, and a second traced one anywhere in the three game frames would make the
    // sum 2.
    gameFrames(3, [&] { fullUpdates += bones->traceCount > 0 ? 1 : 0; });
    EXPECT_EQ(fullUpdates, 1) << "back within range: one full update";
    // No foot traces (bit 0x1000, which the server sets while the car's
    // animation runs on its path): on the client's next full update every
    // wheel reads fraction 0 and surface 0, with no traces.
    SV_WaitServer();
    ClientEntity* ce = CG_GetEntity(num);
    // Both states get the flag, so it holds whichever of the two the controllers read. Reading the
    // net fields, adding the bit and writing them back keeps the other flags.
    for (EntityState* es : {&ce->currentState, &ce->nextState}) {
      VehicleEntityNet net = VEH_ReadEntityNet(*es);
      net.eFlags2 |= VEH_CL_FLAG_NO_FOOT_TRACE;
      VEH_WriteEntityNet(es, net);
    }
    // Called directly, with no Com_Frame since the edit, so no new snapshot can replace the
    // changed states first.
    CG_VehicleBoneControllers(0, CG_VehicleGetDObj(ce), ce, true);
    EXPECT_EQ(bones->traceCount, 0);
    EXPECT_EQ(bones->footSearchDistance, -1.0f);
    // The wheels had fractions above 0 while they were traced, so a zero here shows that this
    // update wrote them anew and did not keep old values.
    for (int32_t w = 0; w < 4; ++w) EXPECT_EQ(bones->fraction[w], 0) << "wheel " << w;
    EXPECT_EQ(bones->surface[0], 0);
  });
}

}  // namespace
