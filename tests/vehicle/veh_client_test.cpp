// Client-side vehicles on records made in the test: the client record's
// velocities and track scroll, the entity events, the vision set, the
// engine sounds and fades in the sound recorder, the cameras' free look,
// shake and chase swing, and the compass icons through a recording HUD.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "bgame/bg_trajectory.h"
#include "cgame/cg_tags.h"
#include "cgame/cg_test_skel_scratch.h"
#include "core/math/math_angles.h"
#include "core/memory/scratch_stack.h"
#include "script/scr_stringlist.h"
#include "xmodel_builder.h"
#include "cgame/cg_controllers.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_vision.h"
#include "core/dvars/dvar.h"
#include "database/records/db_records.h"
#include "sound/snd_standin.h"
#include "vehicle/client/cg_vehicle.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_record.h"
#include "sound/snd_test_requests.h"

namespace {

// Each client test drives one vehicle entity through the real client calls and reads back the
// vehicle's state or the calls that a recorder wrote down. SetUp builds two snapshots 50 ms apart,
// a zeroed definition and an entity whose network fields name that definition and a slot, and then
// spawns the vehicle. A test changes the definition, often by byte offset, or the entity, runs
// frames and compares results. The sound lists, the compass draws and the camera state live
// outside the fixture, so they have to be set afresh before each use.
constexpr int32_t ENT = 70;
constexpr int32_t SLOT = 5;
constexpr int32_t DEF_INDEX = 3;

// These live at namespace scope because the definition keeps bare pointers to them after list()
// has returned. The address of an alias is also its identity in the recorded calls.
SoundAlias g_alias[8];
SoundAliasList g_list[8];
// Rebuilds slot i, which must be 0 to 7, and returns its address. Sounds that a test wants to tell
// apart need different slots, since volumes() matches on the alias address and a second call with
// the same i wipes the first.
const SoundAliasList* list(int32_t i, bool fadeFlag = false) {
  g_list[i] = SoundAliasList{};
  g_list[i].name = "vehicle_test_alias";
  g_list[i].head = &g_alias[i];
  g_list[i].count = 1;
  g_alias[i] = SoundAlias{};
  const float level = 1.0f;
  // The level is written by byte offset, with memcpy because the target is raw bytes. At 1.0 a
  // recorded volume can be compared directly with a fade factor, as the 0.5 in the spawn fade test
  // is.
  std::memcpy(reinterpret_cast<uint8_t*>(&g_alias[i]) + 60, &level, 4);
  reinterpret_cast<uint8_t*>(&g_alias[i])[92] = fadeFlag ? 1 : 0;
  return &g_list[i];
}

class VehicleClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CG_SetClientHooks(nullptr);
    CG_ResetSnapshotState();
    Dvar_Init();
    CG_RegisterVehicleClientDvars();
    CG_VehicleInit(0);
    // Zeroing comes before any field is set, so a test sees only the sounds, speeds and icons it
    // puts in itself.
    std::memset(&def, 0, sizeof(def));
    def.type = VEH_TYPE_CAR;
    // The tests go on changing def after this call and expect the client code to see it, so what
    // is registered is the address of the member, not its present contents.
    CG_VehicleSetDefRecord(DEF_INDEX, &def);
    snapA = ServerSnapshot{};
    snapB = ServerSnapshot{};
    // The 50 ms between these two times is the divisor for the velocities: a 5 unit move between
    // the states reads as 5 / 0.05 = 100 units a second.
    snapA.serverTime = 1000;
    snapB.serverTime = 1050;
    cgs().prevSnap = &snapA;
    cgs().snap = &snapB;
    cgs().time = 1000;
    cent = CG_GetEntity(ENT);
    std::memset(cent, 0, sizeof(*cent));
    cent->inUse = 1;
    for (EntityState* s : {&cent->currentState, &cent->nextState}) {
      s->eType = ET_VEHICLE;
      s->number = ENT;
      VehicleEntityNet net{};
      // The slot sits in the low six bits and the definition index above them: 3 * 64 + 5 = 197.
      // SLOT must therefore stay below 64, or it would spill into the definition index.
      net.vehicleIndex = uint16_t(DEF_INDEX * 64 + SLOT);
      VEH_WriteEntityNet(s, net);
    }
    // The spawn has to follow the network fields and the registered definition, because the slot
    // and the definition are found through the packed index.
    CG_VehicleSpawn(0, cent);
    // Cleared after the spawn, so calls made while spawning are not counted in a test's results.
    SND_StandInRecorder().clear();
    SND_StandInRecorder().enable(true);
    SndTest_RecordRequests(true);
    SndTest_SetPickFirstAlias(true);
  }
  void TearDown() override {
    SND_StandInRecorder().enable(false);
    SndTest_RecordRequests(false);
    SndTest_SetPickFirstAlias(false);
    // The client state points at snapA and snapB and the vehicle code at def. All three are
    // members, so they are let go here, before the fixture is destroyed.
    CG_ResetSnapshotState();
    CG_VehicleInit(0);
  }
  ClientGameState& cgs() { return *CG_GetClientGameState(0); }
  VehicleClientState& st() { return *Vehicle_GetClientStateBySlot(SLOT); }
  // The car moves from `from` to `to` (world) over the snapshot interval,
  // facing yaw.
  void move(const float* from, const float* to, float yaw) {
    // Only the two trajectory bases are set; the velocity comes out of their difference when the
    // next frame runs.
    for (int32_t i = 0; i < 3; ++i) {
      cent->currentState.pos.trBase[i] = from[i];
      cent->nextState.pos.trBase[i] = to[i];
    }
    // Both states get the same yaw, so the vehicle does not turn. A test that wants a turn
    // overwrites the yaw of nextState after calling this.
    cent->currentState.apos.trBase[1] = cent->nextState.apos.trBase[1] = yaw;
    cent->lerpAngles[1] = yaw;
  }
  void setFlags(uint32_t flags) {
    for (EntityState* s : {&cent->currentState, &cent->nextState}) {
      // Read, change and write back, so the packed definition and slot in the same fields survive.
      // The cast keeps only the low 16 bits of the flags.
      VehicleEntityNet net = VEH_ReadEntityNet(*s);
      net.eFlags2 = uint16_t(flags);
      VEH_WriteEntityNet(s, net);
    }
  }
  // Frames of `ms` each of the client record step.
  void frames(int32_t count, int32_t ms) {
    for (int32_t i = 0; i < count; ++i) {
      // The clock moves before the step, so a call with 0 ms still runs one full step at an
      // unchanged time. The tests use that to apply new flags without letting time pass.
      cgs().time += ms;
      CG_VehicleFrame(0, cent);
    }
  }
  std::vector<std::string> sounds(const char* name) {
    std::vector<std::string> out;
    // Returns the argument text of the calls with this name in the order they were made, counted
    // from the last clear() of the recorder.
    for (const StandInCall& c : SND_StandInRecorder().calls())
      if (c.name == name) out.push_back(c.args);
    return out;
  }
  // The volume (second field) of the recorded plays of an alias.
  std::vector<float> volumes(const SoundAliasList* l) {
    std::vector<float> out;
    char address[32];
    // The recorder's text begins with the alias address, so printing the head with %p gives a
    // prefix to look for.
    std::snprintf(address, sizeof(address), "%p", static_cast<const void*>(l->head));
    for (const std::string& a : sounds("SND_PlaySoundAliasWithParams"))
      if (a.rfind(address, 0) == 0) out.push_back(std::stof(a.substr(a.find(' ') + 1)));
    return out;
  }
  VehicleDef def;
  ServerSnapshot snapA, snapB;
  ClientEntity* cent = nullptr;
};

// ---- the pose step -----------------------------------------------------------------

// The part angles of the vehicle's update turn its turret and barrel on the
// client game's skeleton passes: a muzzle tag ahead of the barrel follows
// the turret's yaw and the barrel's pitch, and the body, unturned, stays.
TEST_F(VehicleClientTest, TheTurretAndBarrelTurnTheirTagsOnTheModelsPose) {
  // The string table may already be running from elsewhere in the process. It is shut down at the
  // end only if this test started it.
  const bool ownStrings = !ScrString_IsInitialized();
  if (ownStrings) ScrString_Init();
  ScratchStack_Init();
  DObjInit();
  Com_InitDObjs();
  CgTestSkelScratch::install();
  CG_VehicleInstallClientHooks();
  {
    // tag_origin; tag_body; tag_turret 20 up; tag_barrel 10 forward;
    // tag_flash 50 ahead of the barrel.
    XModelBuilder models;
    // The position in this list is the bone index used by the setLocalPose calls below: 2 is the
    // turret, 3 the barrel, 4 the muzzle.
    XModel* model =
        models.model("veh_turret_test", {"tag_origin", "tag_body", "tag_turret", "tag_barrel", "tag_flash"});
    const float turret[3] = {0.0f, 0.0f, 20.0f}, barrel[3] = {10.0f, 0.0f, 0.0f}, flash[3] = {50.0f, 0.0f, 0.0f};
    XModelBuilder::setLocalPose(model, 2, turret);
    XModelBuilder::setLocalPose(model, 3, barrel);
    XModelBuilder::setLocalPose(model, 4, flash);
    // The base pose is built from the local offsets, so it has to come after all three of them are
    // set.
    XModelBuilder::computeBasePose(model);
    DObjModelEntry entry{model, 0, 0};
    // The object is registered under ENT, which is how the tag lookup by entity number finds it
    // later.
    DObj* obj = Com_ClientDObjCreate(&entry, 1, nullptr, ENT);
    ASSERT_NE(obj, nullptr);
    struct Case {
      float turretYaw, turretPitch;
    };
    // The last case goes back to zero, which shows that a turn is replaced by the next one and not
    // added to it.
    for (const Case& c : {Case{90.0f, 0.0f}, Case{90.0f, 30.0f}, Case{-45.0f, -20.0f}, Case{0.0f, 0.0f}}) {
      // Both states carry the same angles, so interpolating between them gives exactly the case's
      // values at any time.
      for (EntityState* es : {&cent->currentState, &cent->nextState}) {
        VehicleEntityNet net = VEH_ReadEntityNet(*es);
        net.angles[3] = c.turretPitch;
        net.angles[4] = c.turretYaw;
        VEH_WriteEntityNet(es, net);
      }
      CG_VehicleBoneControllers(0, obj, cent, false);
      CgTestSkelScratch::nextFrame();
      float at[3];
      ASSERT_TRUE(CG_GetEntityTagPos(0, ENT, "tag_flash", at));
      // The barrel 10 ahead of the turret along its yaw, the muzzle 50
      // further along the barrel's pitch and that yaw.
      const float turned[3] = {c.turretPitch, c.turretYaw, 0.0f};
      float forward[3];
      AngleVectors(turned, forward, nullptr, nullptr);
      const float yawRad = c.turretYaw * 3.14159265f / 180.0f;
      // For yaw 90 and pitch 30 the forward vector is about (0, 0.87, -0.5), as a positive pitch
      // points down. The muzzle is then expected near (0, 10 + 43.3, 20 - 25) = (0, 53.3, -5).
      const float want[3] = {10.0f * std::cos(yawRad) + 50.0f * forward[0],
                             10.0f * std::sin(yawRad) + 50.0f * forward[1], 20.0f + 50.0f * forward[2]};
      // (The angles travel as short angles: a few thousandths of a unit.)
      for (int32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(at[i], want[i], 0.01f) << c.turretYaw << " " << c.turretPitch << " " << i;
      ASSERT_TRUE(CG_GetEntityTagPos(0, ENT, "tag_body", at));
      EXPECT_NEAR(at[2], 0.0f, 1e-5f);
    }
    // Freed inside the inner scope, while the builder that made the model is still alive, and
    // before the object pools are shut down below.
    Com_SafeClientDObjFree(ENT);
  }
  // Taken down in the reverse order of the set-up, so that each part goes before those started
  // ahead of it.
  CG_VehicleRemoveClientHooks();
  CgTestSkelScratch::remove();
  Com_ShutdownDObjs();
  DObjShutdown();
  ScratchStack_Shutdown();
  if (ownStrings) ScrString_Shutdown();
}

// What the client game's vehicle controller is handed: the part angles in
// the update's order, "tag_mobile_cover_upright" as the tilt bone, the
// wheels' ground fractions over the foot search distance and the legs'
// joints as links; a slot no vehicle has looked its tags up in names no
// bone at all (never bone 0).
TEST_F(VehicleClientTest, TheControllerIsHandedTheLastUpdatesValuesAndAFreshSlotNamesNoBones) {
  // The values are written straight into the slot's bone record with no vehicle update in between.
  // They all differ, so two swapped fields would show up.
  VehicleClientBones* b = Vehicle_GetClientBones(SLOT);
  ASSERT_NE(b, nullptr);
  // The order is body pitch, turret yaw, body roll, barrel pitch, steering yaw; the checks below
  // pin each place to its field.
  const int16_t angles[5] = {100, 200, -300, 400, -500};
  std::memcpy(b->controllerAngles, angles, sizeof(angles));
  b->footSearchDistance = 24.0f;
  const uint8_t parts[4] = {1, 2, 3, 4};
  std::memcpy(b->partBones, parts, sizeof(parts));
  b->wheelBones[2] = 7;
  b->fraction[2] = 30000;
  b->hipBones[5] = 8;
  b->kneeBones[5] = 9;
  b->footFlatBones[5] = 10;
  b->hipAngles[5] = 1820;
  b->kneeAngles[5] = -910;
  CgVehicleControl c{};
  ASSERT_TRUE(CG_VehicleGetControls(0, cent, &c));
  EXPECT_EQ(c.bodyPitch, 100);
  EXPECT_EQ(c.turretYaw, 200);
  EXPECT_EQ(c.bodyRoll, -300);
  EXPECT_EQ(c.barrelPitch, 400);
  EXPECT_EQ(c.steeringYaw, -500);
  EXPECT_EQ(c.bodyBone, 1);
  EXPECT_EQ(c.turretBone, 2);
  EXPECT_EQ(c.barrelBone, 3);
  EXPECT_EQ(c.tiltBone, 4);
  EXPECT_EQ(c.suspensionHeight, 24.0f);
  EXPECT_EQ(c.wheelBones[2], 7);
  EXPECT_EQ(c.wheelCompression[2], 30000);
  EXPECT_EQ(c.linkBones[0][5], 8);
  EXPECT_EQ(c.linkBones[1][5], 9);
  EXPECT_EQ(c.linkBones[2][5], 10);
  EXPECT_EQ(c.linkAnglesA[5], 1820);
  EXPECT_EQ(c.linkAnglesB[5], -910);
  b->footSearchDistance = -1.0f;
  ASSERT_TRUE(CG_VehicleGetControls(0, cent, &c));
  EXPECT_EQ(c.suspensionHeight, CG_VEHICLE_NO_SUSPENSION) << "no foot traces: no suspension";

  // Starts the slots afresh, so the bone numbers written above are gone. The struct c still holds
  // the old ones, which proves that the next call overwrites them.
  CG_VehicleInit(0);
  ASSERT_TRUE(CG_VehicleGetControls(0, cent, &c));
  // A value at or above CG_NO_BONE means no bone. A zero would name the model's first bone and
  // turn the wrong part.
  for (uint8_t bone : {c.bodyBone, c.turretBone, c.barrelBone, c.tiltBone}) EXPECT_GE(bone, CG_NO_BONE);
  for (int32_t w = 0; w < VEH_CLIENT_WHEELS; ++w) {
    EXPECT_GE(c.wheelBones[w], CG_NO_BONE) << w;
    for (int32_t set = 0; set < 3; ++set) EXPECT_GE(c.linkBones[set][w], CG_NO_BONE) << w << " " << set;
  }
  EXPECT_FALSE(CG_VehicleGetControls(0, nullptr, &c));
}

// ---- the record ----------------------------------------------------------------

TEST_F(VehicleClientTest, LocalVelocityIsInTheVehiclesAxesAndDropsSlowComponents) {
  // Facing +y; 5 units forward and 0.075 sideways (1.5 units/s) in 50 ms.
  const float from[3] = {0, 0, 0};
  // At yaw 90 the vehicle's left is -x, so the negative x move is a positive sideways speed: 0.075
  // / 0.05 = 1.5.
  const float to[3] = {-0.075f, 5.0f, 0};
  move(from, to, 90.0f);
  frames(1, 16);
  EXPECT_NEAR(st().localVelocity[0], 100.0f, 0.01f);
  EXPECT_EQ(st().localVelocity[1], 0.0f) << "1.5 units/s sideways reads as standing still";
  // This is the frame's own 16 ms, not the 50 ms between the snapshots that the velocity is
  // divided by.
  EXPECT_EQ(st().timeStep, 16);
  // 3 units/s sideways counts.
  const float to2[3] = {-0.15f, 5.0f, 0};
  move(from, to2, 90.0f);
  frames(1, 16);
  EXPECT_NEAR(st().localVelocity[1], 3.0f, 0.01f);
}

TEST_F(VehicleClientTest, NoTimeBetweenSnapshotsKeepsOrZeroesTheVelocities) {
  const float from[3] = {0, 0, 0};
  const float to[3] = {5.0f, 0, 0};
  move(from, to, 0.0f);
  frames(1, 16);
  ASSERT_NEAR(st().localVelocity[0], 100.0f, 0.01f);
  // The same snapshot twice: unchanged.
  cgs().prevSnap = &snapB;
  // With both pointers on one snapshot there is no interval to measure, so the last velocity of
  // 100 stays.
  frames(1, 16);
  EXPECT_NEAR(st().localVelocity[0], 100.0f, 0.01f);
  // Two snapshots of one time: zero.
  cgs().prevSnap = &snapA;
  // Two different snapshots with equal times would mean a division by zero; the velocity is set to
  // 0 instead.
  snapA.serverTime = snapB.serverTime;
  frames(1, 16);
  EXPECT_EQ(st().localVelocity[0], 0.0f);
}

TEST_F(VehicleClientTest, ATrackedVehicleTurningOnTheSpotScrollsItsTracks) {
  def.type = VEH_TYPE_PHYS_CAR;
  // A factor on the scroll, which the expected value below multiplies in.
  VEH_DefWrite<float>(&def, 44, 2.0f);
  const float at[3] = {0, 0, 0};
  move(at, at, 0.0f);
  cent->nextState.apos.trBase[1] = 4.4f;  // 88 degrees a second
  frames(1, 100);
  ASSERT_NEAR(st().angularVelocity[1], 88.0f, 0.01f);
  const float time = CG_VehicleScrollTracks(&st(), &def, 2000);
  // The numbers give 88 / 176 = 0.5, times the 0.1 s frame and the factor 2, so 0.1. The returned
  // time is then 2000 ms as 2.0 s, less 0.1, so 1.9.
  EXPECT_NEAR(st().trackScroll, 88.0f / 176.0f * 0.1f * 2.0f, 1e-5f);
  EXPECT_NEAR(time, 2.0f - st().trackScroll, 1e-5f);
  // A wheeled car turning on the spot does not.
  def.type = VEH_TYPE_CAR;
  // The scroll is cleared but the turn rate of 88 stays, so the vehicle type is the only thing
  // that differs from the first half.
  st().trackScroll = 0.0f;
  CG_VehicleScrollTracks(&st(), &def, 2000);
  EXPECT_EQ(st().trackScroll, 0.0f);
}

TEST_F(VehicleClientTest, TheCollisionEventAtFullStrengthPlaysAtFullVolume) {
  def.collisionSound = const_cast<SoundAliasList*>(list(0));
  // The last argument is the event's strength as a byte, where 255 stands for full and gives the
  // volume 1.0.
  CG_VehicleEntityEvent(0, cent, 134, 255);
  ASSERT_EQ(volumes(def.collisionSound).size(), 1u);
  EXPECT_FLOAT_EQ(volumes(def.collisionSound)[0], 1.0f);
  // The suspension events play their sounds; other events nothing.
  def.suspensionSoftSound = const_cast<SoundAliasList*>(list(1));
  def.suspensionHardSound = const_cast<SoundAliasList*>(list(2));
  CG_VehicleEntityEvent(0, cent, 135, 0);
  CG_VehicleEntityEvent(0, cent, 136, 0);
  // Event 137 plays neither suspension sound: the counts below would be 2 if it did.
  CG_VehicleEntityEvent(0, cent, 137, 0);
  EXPECT_EQ(volumes(def.suspensionSoftSound).size(), 1u);
  EXPECT_EQ(volumes(def.suspensionHardSound).size(), 1u);
}

TEST_F(VehicleClientTest, AVisionSetNeedsANameTheClientKnows) {
  VisionState* vision = CG_GetVisionState(0);
  ASSERT_NE(vision, nullptr);
  PlayerState& ps = cgs().predictedPlayerState;
  // The flag and the linked entity together make the predicted player a rider of this vehicle.
  ps.eFlags |= VEH_PLAYER_IN_VEHICLE_FLAG;
  ps.linkedEntityNum = ENT;
  // Copied into a string, so a later write to the slot's buffer cannot change the value it is
  // compared with.
  const std::string before = vision->names[VISION_SLOT_SCRIPT];
  // The cast gives all three list elements the type const char*; a bare nullptr would not let the
  // list's type be deduced.
  for (const char* name : {static_cast<const char*>(nullptr), "", "no_such_vision"}) {
    VEH_DefWrite<const char*>(&def, 2240, name);
    CG_VehicleVisionSet(0);
    EXPECT_EQ(CG_VehicleVisionEntity(), ENT);
    EXPECT_EQ(vision->names[VISION_SLOT_SCRIPT], before) << (name ? name : "(none)") << " starts nothing";
    // Leaving sets the remembered vehicle back to -1, so the next pass counts as a fresh entry and
    // tries its own name.
    ps.eFlags &= ~VEH_PLAYER_IN_VEHICLE_FLAG;  // out and back in for the next case
    CG_VehicleVisionSet(0);
    EXPECT_EQ(CG_VehicleVisionEntity(), -1);
    ps.eFlags |= VEH_PLAYER_IN_VEHICLE_FLAG;
  }
  // The player state belongs to the client state, not to the fixture, so it is put back by hand.
  ps = PlayerState{};
}

// ---- audio -------------------------------------------------------------------------

TEST_F(VehicleClientTest, TheEngineFadesInOverTheSpawnVolumeTime) {
  Dvar_SetFloat(Dvar_FindVar("vehAudio_spawnVolumeTime"), 2.0f);
  // Spawned a second time because the fade starts at the spawn, and the one in SetUp ran before
  // the two seconds were set.
  CG_VehicleSpawn(0, cent);
  ASSERT_EQ(st().engineState, uint32_t(VEH_ENGINE_IDLE)) << "the engine is on: idle at once";
  def.idleSound = const_cast<SoundAliasList*>(list(0, true));
  // No time has passed since the spawn, so the fade is at 0 and no play is recorded.
  frames(1, 0);
  EXPECT_TRUE(volumes(def.idleSound).empty()) << "silent at first";
  SND_StandInRecorder().clear();
  // One of the two seconds is over, which gives 1000 / 2000 = 0.5; the second call of 1000 ms
  // reaches 1.0.
  frames(1, 1000);
  ASSERT_EQ(volumes(def.idleSound).size(), 1u);
  EXPECT_NEAR(volumes(def.idleSound)[0], 0.5f, 1e-4f);
  SND_StandInRecorder().clear();
  frames(1, 1000);
  ASSERT_EQ(volumes(def.idleSound).size(), 1u);
  EXPECT_FLOAT_EQ(volumes(def.idleSound)[0], 1.0f);
}

TEST_F(VehicleClientTest, ThrottleReleasedHalfwayThroughTheSpeedUpStartsTheSlowDownHalfwayIn) {
  def.idleSound = const_cast<SoundAliasList*>(list(0));
  def.speedUpSound = const_cast<SoundAliasList*>(list(1));
  def.speedUpSoundLength = 1000;
  def.slowDownSound = const_cast<SoundAliasList*>(list(2));
  def.slowDownSoundLength = 1000;
  def.runningSound = const_cast<SoundAliasList*>(list(3));
  // The first frame with the throttle only enters the speed-up. The 500 ms after it bring the 1000
  // ms sound to its middle.
  setFlags(VEH_CL_FLAG_THROTTLE);
  frames(1, 10);
  ASSERT_EQ(st().engineState, uint32_t(VEH_ENGINE_SPEEDING_UP));
  frames(1, 500);
  setFlags(0);
  SND_StandInRecorder().clear();
  // A frame of 0 ms sees the released throttle while the sound's progress stays at 500 of 1000.
  frames(1, 0);
  ASSERT_EQ(st().engineState, uint32_t(VEH_ENGINE_SLOWING_DOWN));
  bool found = false;
  char address[32];
  std::snprintf(address, sizeof(address), "%p", static_cast<const void*>(def.slowDownSound->head));
  for (const std::string& a : sounds("SND_PlaySoundAliasWithParams")) {
    // Other aliases may play in the same frame, so only the texts that start with the slow-down
    // alias are parsed.
    if (a.rfind(address, 0) != 0) continue;
    int offset = -1;
    float v, p, x, y, z;
    int e, flag;
    char ptr[32];
    // All nine fields must parse for the offset, the eighth, to be the right one. The width 31
    // leaves room for the terminator in the 32 byte buffer.
    ASSERT_EQ(std::sscanf(a.c_str(), "%31s %g %g %d %g %g %g %d %d", ptr, &v, &p, &e, &x, &y, &z, &offset, &flag), 9);
    EXPECT_EQ(offset, 500);
    found = true;
  }
  EXPECT_TRUE(found) << "the slow-down sound started";
  EXPECT_EQ(sounds("SND_StopSoundsOnEnt").size(), 1u) << "the speed-up sound stopped";
}

TEST_F(VehicleClientTest, ASecondCollisionWithin500msPlaysOnlyWhenAsStrong) {
  def.collisionSound = const_cast<SoundAliasList*>(list(0));
  VehicleAudio_PlayCollision(0, cent, 0.6f);
  cgs().time += 200;
  VehicleAudio_PlayCollision(0, cent, 0.5f);
  // The recorder is not cleared in this test, so the counts 1, 2 and 3 are running totals.
  EXPECT_EQ(volumes(def.collisionSound).size(), 1u) << "weaker within 500 ms: dropped";
  VehicleAudio_PlayCollision(0, cent, 0.6f);
  EXPECT_EQ(volumes(def.collisionSound).size(), 2u) << "as strong: played";
  cgs().time += 600;
  VehicleAudio_PlayCollision(0, cent, 0.1f);
  EXPECT_EQ(volumes(def.collisionSound).size(), 3u) << "after 500 ms anything plays";
}

TEST_F(VehicleClientTest, AtHalfTheFullSpeedBothEngineLayersBlendHalf) {
  def.engineLowSounds[0] = const_cast<SoundAliasList*>(list(0));
  def.engineLowSounds[1] = const_cast<SoundAliasList*>(list(1));
  def.engineHighSounds[0] = const_cast<SoundAliasList*>(list(2));
  def.engineHighSounds[1] = const_cast<SoundAliasList*>(list(3));
  // The speed at which the blend is complete. The car does 5 / 0.05 = 100, so the blend is 100 /
  // 200 = 0.5.
  VEH_DefWrite<float>(&def, 1592, 200.0f);
  const float from[3] = {0, 0, 0};
  const float to[3] = {5.0f, 0, 0};  // 100 units a second
  move(from, to, 0.0f);
  frames(1, 16);
  const std::vector<std::string> plays = sounds("SND_PlayBlendedSoundAlias");
  // One play for the low layer and one for the high layer; each names its two aliases first and
  // the blend third.
  ASSERT_EQ(plays.size(), 2u);
  for (const std::string& a : plays) {
    char p0[32], p1[32];
    float blend = -1.0f;
    ASSERT_EQ(std::sscanf(a.c_str(), "%31s %31s %g", p0, p1, &blend), 3);
    EXPECT_FLOAT_EQ(blend, 0.5f) << a;
  }
}

TEST_F(VehicleClientTest, WithoutTheSoundTagTheSoundComesFromTheOrigin) {
  def.engineSoundTag = 12345;  // a tag, but no model instance has it
  cent->lerpOrigin[0] = 10.0f;
  cent->lerpOrigin[1] = 20.0f;
  frames(1, 16);
  EXPECT_FLOAT_EQ(st().soundOrigin[0], 10.0f);
  EXPECT_FLOAT_EQ(st().soundOrigin[1], 20.0f);
}

TEST_F(VehicleClientTest, WithoutAWheelOnKnownGroundNoSurfaceSoundPlays) {
  def.surfaceSounds[0] = const_cast<SoundAliasList*>(list(0));
  def.surfaceSounds[4] = const_cast<SoundAliasList*>(list(1));
  // The same as the car's 100 units a second, so the forward speed gives the surface sound its
  // full volume of 1.0 below.
  def.surfaceForwardSpeed = 100.0f;
  const float from[3] = {0, 0, 0};
  const float to[3] = {5.0f, 0, 0};
  move(from, to, 0.0f);
  // Left as if an earlier frame had found surface 4, to show that the step works the surface out
  // anew and does not keep it.
  st().surface = 4;
  VehicleClientBones* b = Vehicle_GetClientBones(SLOT);
  for (int32_t w = 0; w < VEH_CLIENT_WHEELS; ++w) {
    b->wheelBones[w] = uint8_t(w);
    // Surface 0 counts as unknown ground. Its entry in the table has a sound too, so silence here
    // is not just a missing alias.
    b->surface[w] = 0;
    b->fraction[w] = 30000;
  }
  frames(1, 16);
  EXPECT_EQ(st().surface, 0) << "reset";
  EXPECT_TRUE(volumes(def.surfaceSounds[0]).empty());
  EXPECT_TRUE(volumes(def.surfaceSounds[4]).empty());
  // One wheel on surface 4: its sound at full volume.
  b->surface[2] = 4;
  frames(1, 16);
  EXPECT_EQ(st().surface, 4);
  ASSERT_EQ(volumes(def.surfaceSounds[4]).size(), 1u);
  EXPECT_FLOAT_EQ(volumes(def.surfaceSounds[4])[0], 1.0f);
}

// ---- cameras -----------------------------------------------------------------------

class VehicleCamTest : public VehicleClientTest {
 protected:
  void SetUp() override {
    VehicleClientTest::SetUp();
    // The camera state is not part of the fixture, so free look left by an earlier test has to be
    // dropped.
    VehicleCam_Reset();
    row = VehicleCamSettings{};
    row.pitchTurnRate = 90.0f;
    row.yawTurnRate = 100.0f;
    row.pitchClamp = 15.0f;
    row.yawClamp = 45.0f;
    Dvar_SetBool(Dvar_FindVar("vehCam_freeLook"), false);
  }
  void stick(float x) {
    VehicleCamInput in{};
    in.gamepad = true;
    // The yaw input is the negative of this axis, so stick(1) turns the view toward positive yaw.
    in.axis3 = -x;  // yaw input x
    VehicleCam_SetInput(in);
  }
  VehicleCamSettings row;
};

TEST_F(VehicleCamTest, TheStickHasADeadZoneAndAFullZone) {
  const float view[3] = {0, 0, 0};
  struct Case {
    float deflection;
    float yaw;  // after one second
  };
  // The rate is 100 degrees a second and the step lasts one second, so the yaw reads as a
  // percentage. A deflection of 0.25 is still dead, 0.63 gives half and 0.995 already the full
  // rate.
  const Case cases[] = {{0.25f, 0.0f}, {0.63f, 50.0f}, {0.995f, 100.0f}, {1.0f, 100.0f}};
  Dvar_SetBool(Dvar_FindVar("vehCam_freeLook"), true);  // no clamps in the way
  for (const Case& c : cases) {
    // Free look adds up from step to step, so every case has to start from zero.
    VehicleCam_Reset();
    stick(c.deflection);
    VehicleCam_FreeLookStep(&def, row, 0.0f, 1.0f, view, false);
    EXPECT_NEAR(VehicleCam_GetState()->freeLook[1], c.yaw, 1e-3f) << c.deflection;
  }
}

TEST_F(VehicleCamTest, FreeLookDvarLeavesTheAnglesUnclampedAndUncentred) {
  const float view[3] = {0, 0, 0};
  // The speed at which re-centring reaches its full rate, followed by the value that sets how
  // strong it is.
  VEH_DefWrite<float>(&def, 1200, 10.0f);
  VEH_DefWrite<float>(&def, 1204, 5.0f);
  stick(1.0f);
  // One second at 100 degrees a second would give 100, and yawClamp cuts it to 45. The next step
  // goes on from there and reaches 145.
  VehicleCam_FreeLookStep(&def, row, 0.0f, 1.0f, view, false);
  EXPECT_FLOAT_EQ(VehicleCam_GetState()->freeLook[1], 45.0f) << "clamped";
  Dvar_SetBool(Dvar_FindVar("vehCam_freeLook"), true);
  VehicleCam_GetState()->initialised = 1;
  VehicleCam_FreeLookStep(&def, row, 0.0f, 1.0f, view, false);
  EXPECT_FLOAT_EQ(VehicleCam_GetState()->freeLook[1], 145.0f) << "not clamped";
  stick(0.0f);
  // The speed of 100 is far above the 10 set here and the stick is at rest, so only the dvar keeps
  // the view from swinging back.
  VehicleCam_FreeLookStep(&def, row, 100.0f, 1.0f, view, false);
  EXPECT_FLOAT_EQ(VehicleCam_GetState()->freeLook[1], 145.0f) << "not re-centred";
}

TEST_F(VehicleCamTest, StandingStillNeverRecentresAndFullSpeedRecentresAtTheFullRate) {
  const float view[3] = {0, 0, 0};
  VEH_DefWrite<float>(&def, 1200, 100.0f);
  VEH_DefWrite<float>(&def, 1204, 2.0f);
  VehicleCamState* s = VehicleCam_GetState();
  s->initialised = 1;
  stick(0.0f);
  s->freeLook[1] = 30.0f;
  VehicleCam_FreeLookStep(&def, row, 0.0f, 0.5f, view, false);
  EXPECT_FLOAT_EQ(s->freeLook[1], 30.0f) << "standing still";
  VehicleCam_FreeLookStep(&def, row, 100.0f, 0.1f, view, false);
  const float atFull = s->freeLook[1];
  EXPECT_LT(atFull, 30.0f);
  // Put back to the same 30 degrees, and stepped by the same 0.1 s, so the two results can be
  // compared directly.
  s->freeLook[1] = 30.0f;
  VehicleCam_FreeLookStep(&def, row, 300.0f, 0.1f, view, false);
  EXPECT_FLOAT_EQ(s->freeLook[1], atFull) << "faster than the re-centre speed: the same full rate";
}

TEST_F(VehicleCamTest, TheShakeBlendRunsFromTheLowToTheHighEnd) {
  VEH_DefWrite<float>(&def, 1220, 0.0f);
  VEH_DefWrite<float>(&def, 1224, 20.0f);
  EXPECT_EQ(VehicleCam_ShakeFactor(&def, 0.0f), 0.0f) << "standing: the low end";
  // The definition's ends are in a unit 17.6 times that of the speed argument. 176 is thus 10 on
  // the scale from 0 to 20, or 0.5, and 40 on that scale is held at 1.
  EXPECT_NEAR(VehicleCam_ShakeFactor(&def, 10.0f * 17.6f), 0.5f, 1e-5f);
  EXPECT_EQ(VehicleCam_ShakeFactor(&def, 40.0f * 17.6f), 1.0f);
  VEH_DefWrite<float>(&def, 1224, 0.0f);
  // Equal ends leave no range to divide by, so the factor is 1 even at speed 0.
  EXPECT_EQ(VehicleCam_ShakeFactor(&def, 0.0f), 1.0f) << "equal speeds: always the high end";
}

TEST_F(VehicleCamTest, UpsideDownTheChaseSwingReverses) {
  Dvar_SetFloat(Dvar_FindVar("vehCam_chaseMinRollTime"), 0.0f);
  auto lateralAfter = [&](float roll) {
    // Each call starts from a fresh chase state; otherwise the second swing would build on the
    // first.
    VehicleChaseState* c = VehicleCam_GetChaseState();
    *c = VehicleChaseState{};
    cent->lerpAngles[2] = roll;
    st().angularVelocity[1] = 30.0f;
    float origin[3], angles[3];
    VehicleCam_CalcChase(0, cent, 0.1f, origin, angles);
    return c->lateral;
  };
  const float upright = lateralAfter(0.0f);
  const float upsideDown = lateralAfter(180.0f);
  EXPECT_LT(upright, 0.0f);
  EXPECT_FLOAT_EQ(upsideDown, -upright);
}

// ---- compass ---------------------------------------------------------------------------

struct CompassDraw {
  float x, y, w, h, angle;
  const Material* material;
};
// Kept outside the fixture because the services are lambdas without captures, which can reach only
// globals.
std::vector<CompassDraw> g_draws;
bool g_inside = true;
const Material* g_map = reinterpret_cast<const Material*>(0x10);
// The entries are matched to the struct by position, so their order matters. World positions
// shrink to a tenth, the inside answer is whatever g_inside says, and the second yaw service
// returns 90, the north yaw of the angle check.
const VehCompassServices COMPASS{
    [](int32_t, int32_t) { return g_map; },
    [](int32_t, int32_t) { return 1.0f; },
    [](int32_t, int32_t, const float* r, float* out) { std::memcpy(out, r, 4 * sizeof(float)); },
    [](int32_t, int32_t, const float*, const float* origin, float* out) {
      out[0] = origin[0] * 0.1f;
      out[1] = origin[1] * 0.1f;
      return g_inside;
    },
    [](int32_t) { return 0.0f; },
    [](int32_t) { return 90.0f; },
    [](float x, float y, float w, float h, float angle, const float*, const Material* m, int32_t, int32_t,
       const float*) { g_draws.push_back({x, y, w, h, angle, m}); }};

class VehicleCompassTest : public VehicleClientTest {
 protected:
  void SetUp() override {
    VehicleClientTest::SetUp();
    CG_SetCompassServices(&COMPASS);
    g_draws.clear();
    g_inside = true;
    Dvar_RegisterBool("compassHideVehicles", false, 0);
    Dvar_RegisterBool("compassClampIcons", false, 0);
    Dvar_RegisterBool("compassRotation", false, 0);
    Dvar_RegisterFloat("compassSize", 1.0f, 0.0f, 10.0f, 0);
    // The icon's width and height. It is drawn centred, so half of each, 10 and 5, comes off the
    // position.
    VEH_DefWrite<int32_t>(&def, 1544, 20);
    VEH_DefWrite<int32_t>(&def, 1548, 10);
  }
  void TearDown() override {
    // The services are taken away before the client state they are asked about is torn down.
    CG_SetCompassServices(nullptr);
    VehicleClientTest::TearDown();
  }
  void draw() {
    // The corner is at 100, 100 and the size 200 by 200, which puts the compass centre at 200,
    // 200.
    const float rect[4] = {100, 100, 200, 200};
    const float color[4] = {1, 1, 1, 1};
    CG_DrawVehiclesOnCompass(0, 0, rect, 0, 0, color, nullptr);
  }
};

TEST_F(VehicleCompassTest, IconsFollowTheDefinitionTheClampAndTheHideDvar) {
  draw();
  EXPECT_TRUE(g_draws.empty()) << "no icons in the definition";
  // Only the address is used, as a material pointer that can be recognised in the recorded draw.
  static int icon;
  const Material* material = reinterpret_cast<const Material*>(&icon);
  VEH_DefWrite<const Material*>(&def, 1512 + 16, material);  // the second kind's primary
  cent->lerpOrigin[0] = 100.0f;
  cent->lerpAngles[1] = 30.0f;
  draw();
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_EQ(g_draws[0].material, material);
  // The car at world x 100 lands 10 right of the centre, and half the width takes that off again:
  // 200. The y value is 200 + 0 - 5 = 195, and the angle 90 - 30 = 60.
  EXPECT_FLOAT_EQ(g_draws[0].x, 100 + 100 + 10 - 10);
  EXPECT_FLOAT_EQ(g_draws[0].y, 100 + 100 + 0 - 5);
  EXPECT_FLOAT_EQ(g_draws[0].angle, 60.0f) << "north yaw less the heading";
  // Beyond the compass: only with clamping.
  g_draws.clear();
  g_inside = false;
  draw();
  EXPECT_TRUE(g_draws.empty());
  Dvar_SetBoolByName("compassClampIcons", true);
  draw();
  EXPECT_EQ(g_draws.size(), 1u);
  Dvar_SetBoolByName("compassClampIcons", false);
  // Hidden.
  g_draws.clear();
  g_inside = true;
  Dvar_SetBoolByName("compassHideVehicles", true);
  draw();
  EXPECT_TRUE(g_draws.empty());
  Dvar_SetBoolByName("compassHideVehicles", false);
}

}  // namespace
