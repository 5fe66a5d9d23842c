// The view of a used turret (its eye, axis and sway), the smoothing of the
// turret's drawn angles, the view model's "tag_camera" taking the view, the
// crosshair's vertical offset and the save's vehicle-view block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "bgame/bg_weapon_fields.h"
#include "bgame_test_env.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_entity_types.h"
#include "cgame/cg_fov.h"
#include "cgame/cg_lens.h"
#include "cgame/cg_servercmds.h"
#include "cgame/cg_vehicle_hooks.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_view.h"
#include "cgame/cg_viewmodel.h"
#include "core/com_dvars.h"
#include "core/memory/memfile.h"
#include "core/memory/scratch_stack.h"
#include "script/scr_stringlist.h"
#include "cg_test_skel_scratch.h"
#include "xmodel_builder.h"

namespace {

// Entity and weapon that SetUp turns into the turret the player uses; the other weapon indexes in
// the tests stay clear of 3.
constexpr int32_t TURRET = 12;
constexpr uint32_t TURRET_WEAPON = 3;

// SetUp leaves the player mounted on a hand-built turret entity, without models. A test adds the
// models it needs, changes the player state, calls one view function and reads the result from the
// client game state or the view state. Most of these functions change angles or origins in place,
// so tests with a table of cases write the inputs again before each call.
class TurretView : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    // The string table may already be up; only a table started here is shut down in TearDown.
    ownStrings_ = !ScrString_IsInitialized();
    if (ownStrings_) ScrString_Init();
    ScratchStack_Init();
    DObjInit();
    Com_InitDObjs();
    CgTestSkelScratch::install();
    CG_ResetSnapshotState();
    CG_ResetViewState(0);
    ClientEntity* cent = CG_GetEntity(TURRET);
    cent->inUse = 1;
    cent->currentState.eType = CG_ET_TURRET;
    cent->currentState.eFlags = EF_TURRET_OR_VEHICLE_WEAPON;
    cent->currentState.weapon = TURRET_WEAPON;
    const float at[3] = {100.0f, 0.0f, 0.0f};
    std::memcpy(cent->lerpOrigin, at, sizeof(at));
    // The smoothing test turns these 50 ms into its angle steps, and the crosshair test takes its
    // lift from the 0.75 below.
    cgs().frameTime = 50;
    cgs().refdef.tanHalfFovX = 1.0f;
    cgs().refdef.tanHalfFovY = 0.75f;
    // The flag 0x1000 marks the player as mounted and the link names the turret. Tests of the view
    // on foot clear eFlags first.
    ps().eFlags = 0x1000;
    ps().linkedEntityNum = TURRET;
    // These two limits, 2 degrees of pitch and 3 of yaw, are the bounds the sway test checks.
    BgTest_SetWeaponFloatField(TURRET_WEAPON, WEAPON_FIELD_TURRET_SWAY_PITCH, 2.0f);
    BgTest_SetWeaponFloatField(TURRET_WEAPON, WEAPON_FIELD_TURRET_SWAY_YAW, 3.0f);
  }
  void TearDown() override {
    // Models are freed while the object pools and the string table still exist, so this comes
    // before the shutdowns below.
    Com_SafeClientDObjFree(TURRET);
    Com_SafeClientDObjFree(CG_GetViewModelHandEntityNum(0, 0));
    *CG_GetEntity(TURRET) = ClientEntity{};
    // The sway test points this at a dvar of its own; the pointer saved when the fixture was
    // constructed goes back.
    com_dvars.cl_paused = savedPaused_;
    CG_ResetViewState(0);
    CG_ResetSnapshotState();
    CgTestSkelScratch::remove();
    Com_ShutdownDObjs();
    DObjShutdown();
    ScratchStack_Shutdown();
    if (ownStrings_) ScrString_Shutdown();
    BgameTest::TearDown();
  }
  // These look the state up for client 0 and return references, so a test's writes go straight
  // into the state the view code reads.
  static ClientGameState& cgs() { return *CG_GetClientGameState(0); }
  static PlayerState& ps() { return cgs().predictedPlayerState; }
  static CgViewState& vs() { return *CG_GetViewState(0); }
  // Puts tag_player, bone 1, 40 units above the turret's origin. With the entity at x = 100 the
  // eye is expected at (100, 0, 40).
  void giveTurretModel() {
    XModel* m = models_.model("turret", {"tag_origin", "tag_player"});
    const float up[3] = {0.0f, 0.0f, 40.0f};
    XModelBuilder::setLocalPose(m, 1, up);
    // Works from the local poses, so it has to follow the call that sets them.
    XModelBuilder::computeBasePose(m);
    DObjModelEntry entry{m, 0, 0};
    ASSERT_NE(Com_ClientDObjCreate(&entry, 1, nullptr, TURRET), nullptr);
  }
  // Both variants have their second bone 5 units up and differ only in its name, so a different
  // view can only come from the tag.
  void giveHandsModel(bool withCamera) {
    XModel* m = withCamera ? models_.model("vm_hands_cam", {"tag_origin", "tag_camera"})
                           : models_.model("vm_hands", {"tag_origin", "tag_weapon"});
    const float offset[3] = {0.0f, 0.0f, 5.0f};
    XModelBuilder::setLocalPose(m, 1, offset);
    XModelBuilder::computeBasePose(m);
    DObjModelEntry entry{m, 0, 0};
    ASSERT_NE(Com_ClientDObjCreate(&entry, 1, nullptr, CG_GetViewModelHandEntityNum(0, 0)), nullptr);
  }
  XModelBuilder models_;
  bool ownStrings_ = false;
  // Read at construction, before SetUp or a test can change the pointer.
  dvar* savedPaused_ = com_dvars.cl_paused;
};

TEST_F(TurretView, TheEyeIsAtTagPlayerAndTheTurretAxisIsKept) {
  giveTurretModel();
  // The tag's offset is purely vertical, so this yaw turns the axis without moving the eye.
  CG_GetEntity(TURRET)->lerpAngles[1] = 90.0f;
  cgs().viewAngles[0] = 5.0f;
  cgs().viewAngles[1] = 30.0f;
  CG_ComputeTurretView(0);
  EXPECT_EQ(vs().turretViewActive, 1);
  EXPECT_NEAR(cgs().refdef.origin[0], 100.0f, 1e-3f);
  EXPECT_NEAR(cgs().refdef.origin[2], 40.0f, 1e-3f);
  // The turret's axis: yawed 90 degrees, forward along +y.
  EXPECT_NEAR(vs().turretViewAxis[0][1], 1.0f, 1e-5f);
  // Without the tag-axis flag the view keeps its own angles.
  EXPECT_FLOAT_EQ(cgs().viewAngles[1], 30.0f);
  // With bit 27 the view takes over the turret's angles, so the yaw goes from 30 to the turret's
  // 90.
  ps().otherFlags |= 1u << 27;
  CG_ComputeTurretView(0);
  EXPECT_NEAR(vs().turretViewAngles[1], 90.0f, 1e-3f);
  EXPECT_NEAR(cgs().viewAngles[1], 90.0f, 1e-3f);
}

TEST_F(TurretView, SwayOnlyInTheSwayModeAndNotWhilePaused) {
  giveTurretModel();
  dvar* paused = Dvar_RegisterInt("cl_paused", 0, 0, 2, 0);
  // The view code reads the pause through this pointer, so the test's dvar has to take its place
  // for the cases to work.
  com_dvars.cl_paused = paused;
  struct Case {
    const char* what;
    uint8_t mode;
    int32_t paused;
    bool sways;
  };
  const Case cases[] = {
      {"mode 0", 0, 0, false}, {"mode 1", 1, 0, false}, {"mode 2", 2, 0, true}, {"mode 2 paused", 2, 1, false}};
  for (const Case& c : cases) {
    // Only mode 2 sways, and only while the game is not paused; the last case differs from the one
    // before it in the pause alone.
    ps().turretViewMode = c.mode;
    Dvar_SetInt(paused, c.paused);
    bool moved = false;
    // The sway differs from call to call, so a case counts as moving if any of its eight calls
    // changes an angle, while the limits hold for each call.
    for (int32_t i = 0; i < 8; ++i) {
      // The call adds its sway to these angles in place. Without writing them again the sways
      // would add up and could leave the limits.
      cgs().viewAngles[0] = 10.0f;
      cgs().viewAngles[1] = 20.0f;
      CG_ComputeTurretView(0);
      // Within the weapon's sway of the view either way.
      EXPECT_LE(std::fabs(cgs().viewAngles[0] - 10.0f), 2.0f) << c.what;
      EXPECT_LE(std::fabs(cgs().viewAngles[1] - 20.0f), 3.0f) << c.what;
      // An exact comparison is right here: without sway the angles must come back untouched.
      moved = moved || cgs().viewAngles[0] != 10.0f || cgs().viewAngles[1] != 20.0f;
    }
    EXPECT_EQ(moved, c.sways) << c.what;
  }
}

TEST_F(TurretView, TheDrawnAnglesTurnWithinTheSpeedLimits) {
  ClientEntity* cent = CG_GetEntity(TURRET);
  struct Case {
    const char* what;
    float speed, adsSpeed, accel, ads;
    int32_t frameTime;
    float rawYaw;       // the turret's raw yaw after the first frame at 0
    float expectedYaw;  // the drawn yaw after one more frame
  };
  // The step limit is the speed times the number of 60 Hz frames, with the yaw starting at 0. Half
  // aimed, the limits 2 and 6 blend to 4, and three frames give 12. A follow rate of 10 over 0.05
  // seconds takes half of the 6 degrees, so 3. Toward -178 the turn goes backwards, so the limit
  // gives -6.
  const Case cases[] = {
      // 50 ms is three 60 Hz frames: at most 3 x 2 degrees.
      {"limited", 2.0f, 0.0f, 0.0f, 0.0f, 50, 30.0f, 6.0f},
      {"within the limit", 2.0f, 0.0f, 0.0f, 0.0f, 50, 4.0f, 4.0f},
      {"backwards across 180", 2.0f, 0.0f, 0.0f, 0.0f, 50, -178.0f, -6.0f},
      // Half aimed: halfway between the hip and aimed limits.
      {"aimed limits blend", 2.0f, 6.0f, 0.0f, 0.5f, 50, 30.0f, 12.0f},
      // The follow rate takes a part of the limited step per second.
      {"follow rate", 2.0f, 0.0f, 10.0f, 0.0f, 50, 30.0f, 3.0f},
      // No speed: the turret is drawn at its raw angles.
      {"no smoothing", 0.0f, 0.0f, 0.0f, 0.0f, 50, 30.0f, 30.0f},
      {"no frame time", 2.0f, 0.0f, 0.0f, 0.0f, 0, 30.0f, 30.0f},
  };
  for (const Case& c : cases) {
    BgTest_SetWeaponFloatField(TURRET_WEAPON, WEAPON_FIELD_TURRET_VIEW_PITCH_SPEED, c.speed);
    BgTest_SetWeaponFloatField(TURRET_WEAPON, WEAPON_FIELD_TURRET_VIEW_YAW_SPEED, c.speed);
    BgTest_SetWeaponFloatField(TURRET_WEAPON, WEAPON_FIELD_TURRET_VIEW_ADS_PITCH_SPEED, c.adsSpeed);
    BgTest_SetWeaponFloatField(TURRET_WEAPON, WEAPON_FIELD_TURRET_VIEW_ADS_YAW_SPEED, c.adsSpeed);
    BgTest_SetWeaponFloatField(TURRET_WEAPON, WEAPON_FIELD_TURRET_VIEW_ACCEL, c.accel);
    ps().adsFraction = c.ads;
    // Forgets the last case's drawn angles, so that the next call counts as a first frame.
    CG_ResetViewState(0);
    // The first frame has a normal length in each case; the case's own frame time, which may be 0,
    // applies only to the second.
    cgs().frameTime = 50;
    cent->lerpAngles[1] = 0.0f;
    CG_SmoothTurretViewAngles(0);  // the first frame starts from the raw angles
    cgs().frameTime = c.frameTime;
    // The function reads the raw yaw from lerpAngles and writes the drawn yaw back to the same
    // place, so the raw value is set right before the call.
    cent->lerpAngles[1] = c.rawYaw;
    CG_SmoothTurretViewAngles(0);
    EXPECT_NEAR(cent->lerpAngles[1], c.expectedYaw, 1e-3f) << c.what;
  }
  // Leaving the turret starts the smoothing over.
  ps().eFlags = 0;
  // Off the turret the flag is cleared, so mounting again starts from the raw angles and does not
  // turn from old ones.
  CG_SmoothTurretViewAngles(0);
  EXPECT_EQ(vs().turretSmoothingStarted, 0);
}

TEST_F(TurretView, TheViewModelsTagCameraTakesTheViewOnFootOnly) {
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // A level view along +x from (10, 0, 60). It is restored before each call, since a taken view
  // would otherwise rise another 5 units each time.
  auto reset = [&] {
    std::memcpy(cgs().refdef.axis, axis, sizeof(axis));
    const float at[3] = {10.0f, 0.0f, 60.0f};
    std::memcpy(cgs().refdef.origin, at, sizeof(at));
    cgs().viewAngles[0] = cgs().viewAngles[1] = cgs().viewAngles[2] = 0.0f;
  };
  ps().eFlags = 0;
  ps().weapon = 1;
  // No view model yet: the view stays.
  reset();
  // With no model to ask, the function has to leave the view as it is.
  CG_ComputeCameraTagView(0);
  EXPECT_FLOAT_EQ(cgs().refdef.origin[2], 60.0f);
  // A view model without the tag: the view stays.
  giveHandsModel(false);
  reset();
  CG_ComputeCameraTagView(0);
  EXPECT_FLOAT_EQ(cgs().refdef.origin[2], 60.0f);
  // The next model uses the same entity number, so the one without the tag has to go first.
  Com_SafeClientDObjFree(CG_GetViewModelHandEntityNum(0, 0));
  // With "tag_camera" 5 units above the hands' origin.
  giveHandsModel(true);
  struct Case {
    const char* what;
    uint32_t eFlags;
    uint8_t pmType;
    uint32_t weapon;
    float expectedZ;
  };
  // On foot the tag's 5 units raise the eye from 60 to 65. Each other case changes one condition,
  // and that alone must keep the view at 60.
  const Case cases[] = {
      {"on foot", 0, PM_NORMAL, 1, 65.0f},
      {"on a turret", 0x1000, PM_NORMAL, 1, 60.0f},
      {"driving", 1u << 20, PM_NORMAL, 1, 60.0f},
      {"noclip", 0, PM_NOCLIP, 1, 60.0f},
      {"no weapon", 0, PM_NORMAL, 0, 60.0f},
  };
  for (const Case& c : cases) {
    ps().eFlags = c.eFlags;
    ps().pmType = c.pmType;
    ps().weapon = c.weapon;
    reset();
    CG_ComputeCameraTagView(0);
    EXPECT_NEAR(cgs().refdef.origin[2], c.expectedZ, 1e-3f) << c.what;
    EXPECT_NEAR(cgs().refdef.origin[0], 10.0f, 1e-3f) << c.what;
  }
  // The view it replaced is kept, and the hands were placed at it.
  ps().eFlags = 0;
  ps().pmType = PM_NORMAL;
  ps().weapon = 1;
  reset();
  CG_ComputeCameraTagView(0);
  // The saved origin is the 60 from before the tag took over, not the 65 that the view ends up
  // with.
  EXPECT_FLOAT_EQ(vs().cameraTagSavedOrigin[2], 60.0f);
  const CgViewModelPose* pose = CG_GetViewModelPose(0, 0);
  ASSERT_NE(pose, nullptr);
  // The hands stand at the original eye. Placed at the raised one, they would carry the tag up
  // with them.
  EXPECT_FLOAT_EQ(pose->origin[2], 60.0f);
}

TEST_F(TurretView, TheCrosshairOffsetLiftsThePitchUnlessTheViewHasNoOffsets) {
  Dvar_RegisterFloat("cg_crosshairVerticalOffset", 0.0f, -1.0f, 1.0f, 0);
  Dvar_SetFloatByName("cg_crosshairVerticalOffset", 0.2f);
  // The offset is a part of half the view's height: atan(0.75 * 0.2) is about 0.149 radians or
  // 8.53 degrees, so a pitch of 10 is expected to become about 18.53.
  const float lift = std::atan(0.75f * 0.2f) * 57.2958f;
  struct Case {
    const char* what;
    uint8_t pmType;
    uint32_t eFlags;
    float expectedPitch;
  };
  const Case cases[] = {
      {"normal", PM_NORMAL, 0, 10.0f + lift},
      {"noclip", PM_NOCLIP, 0, 10.0f},
      {"ufo", PM_UFO, 0, 10.0f},
      {"driving", PM_NORMAL, 1u << 20, 10.0f},
  };
  for (const Case& c : cases) {
    ps().pmType = c.pmType;
    ps().eFlags = c.eFlags;
    // The lift is added to the pitch in place, so each case starts again from 10.
    cgs().viewAngles[0] = 10.0f;
    CG_ApplyCrosshairVerticalOffset(0, &cgs());
    EXPECT_NEAR(cgs().viewAngles[0], c.expectedPitch, 1e-4f) << c.what;
    // The pitch from before the offset is stored in all four cases, also where no lift is applied.
    EXPECT_FLOAT_EQ(vs().anglesBeforeCrosshairOffset[0], 10.0f) << c.what;
  }
}

TEST_F(TurretView, TheVehicleViewBlockSavesInItsOrder) {
  vs().turretSmoothingStarted = 1;
  // Numbers the axis 1 to 9 row by row, so that each element can be told apart: flat index 4 holds
  // 5 and element [2][2] holds 9.
  for (int32_t i = 0; i < 9; ++i) vs().turretViewAxis[i / 3][i % 3] = float(i + 1);
  vs().turretViewActive = 1;
  vs().turretViewAngles[0] = 7.0f;
  vs().turretViewAngles[1] = 8.0f;
  vs().turretViewAngles[2] = 9.0f;
  // The block takes 4 + 36 + 1 + 12 = 53 bytes, which leaves ample room in the buffer.
  uint8_t buffer[128];
  MemFile out{};
  MemFile_InitForWriting(&out, sizeof(buffer), buffer, true, false);
  // The same function saves and loads; the mode the MemFile was opened in decides the direction.
  CG_ArchiveVehicleViewState(0, &out);
  MemFile_StartSegment(&out, -1);
  // Wipes the state, so the values checked at the end can only have come from the buffer.
  CG_ResetViewState(0);

  MemFile in{};
  // This first pass reads the raw fields and pins down their order and sizes. A second pass loads
  // the block through the archive function, which alone would not notice a change made to both
  // directions.
  MemFile_InitForReading(&in, out.size, buffer, false);
  // The flag (4 bytes), the axis, the byte, the angles.
  int32_t flag = 0;
  float axis[9];
  uint8_t byte = 0;
  float angles[3];
  MemFile_ReadData(&in, 4, &flag);
  MemFile_ReadData(&in, 36, axis);
  // A single byte between two groups of floats: read with any other size, it would shift the
  // angles after it.
  MemFile_ReadData(&in, 1, &byte);
  MemFile_ReadData(&in, 12, angles);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(axis[4], 5.0f);
  EXPECT_EQ(byte, 1);
  EXPECT_EQ(angles[2], 9.0f);
  MemFile_MoveToSegment(&in, -1);

  MemFile again{};
  MemFile_InitForReading(&again, out.size, buffer, false);
  CG_ArchiveVehicleViewState(0, &again);
  MemFile_MoveToSegment(&again, -1);
  MemFile_Reset();
  EXPECT_EQ(vs().turretSmoothingStarted, 1);
  EXPECT_EQ(vs().turretViewAxis[2][2], 9.0f);
  EXPECT_EQ(vs().turretViewActive, 1);
  EXPECT_EQ(vs().turretViewAngles[1], 8.0f);
}

TEST_F(TurretView, ALinkedViewZoomsAndASeatIsMappedByTheVehicle) {
  CG_RegisterFovDvars();
  CG_RegisterLensDvars();
  Dvar_RegisterFloat("cg_fov", 65.0f, 1.0f, 160.0f, 0);
  // Zero, so that nothing is added to the expected 65 degrees.
  Dvar_RegisterFloat("cg_fovNonVehAdd", 0.0f, -90.0f, 90.0f, 0);
  CG_ResetServerCommandState();
  constexpr uint32_t RIFLE = 2;
  BgTest_SetWeaponFloatField(RIFLE, WEAPON_FIELD_ADS_ZOOM_FOV, 20.0f);
  // Static because a lambda that becomes a plain function pointer cannot capture; the loop changes
  // it to steer the hook.
  static float added = 0.0f;
  static const CgVehicleHooks vehicles = [] {
    CgVehicleHooks row{};
    row.mapFov = [](int32_t, float fov) { return fov + added; };
    return row;
  }();
  struct Case {
    const char* what;
    uint16_t linkFlags;
    uint32_t eFlags;
    uint32_t weapon;
    float vehicleAdds;
    bool hooks;
    float expected;
  };
  // The aim fraction is 0 throughout, so the zoom to 20 comes from the link flag alone, and
  // without a weapon there is no zoom to take. In a seat the hook turns 65 into 75. The last two
  // cases also set 10, but one has no hooks installed and the other is on foot, so both stay at
  // 65.
  const Case cases[] = {
      {"on foot, not aiming", 0, 0, RIFLE, 0.0f, false, 65.0f},
      {"linked view: the weapon's zoom", 1u << 2, 0, RIFLE, 0.0f, false, 20.0f},
      {"linked view without a weapon", 1u << 2, 0, 0, 0.0f, false, 65.0f},
      {"in a seat, the vehicle adds", 0, EF_VEHICLE_SEAT, 0, 10.0f, true, 75.0f},
      {"in a seat, no vehicle code", 0, EF_VEHICLE_SEAT, 0, 10.0f, false, 65.0f},
      {"on foot, the vehicle is not asked", 0, 0, 0, 10.0f, true, 65.0f},
  };
  for (const Case& c : cases) {
    ps().linkFlags = c.linkFlags;
    ps().eFlags = c.eFlags;
    ps().weapon = c.weapon;
    ps().adsFraction = 0.0f;
    added = c.vehicleAdds;
    CG_SetVehicleHooks(c.hooks ? &vehicles : nullptr);
    EXPECT_NEAR(CG_ComputeFieldOfView(0), c.expected, 1e-3f) << c.what;
  }
  // The hooks are shared state, so they are taken out again for the tests that follow.
  CG_SetVehicleHooks(nullptr);
}

TEST_F(TurretView, TheFramesLensTakesTheWeaponsFocusDistances) {
  CG_RegisterLensDvars();
  // The lens dvars have to be registered before this lookup can find one.
  Dvar_SetBool(Dvar_FindVar("r_dof_physical_hipEnable"), false);
  constexpr uint32_t SCOPED = 2;
  constexpr uint32_t SIGHTED = 4;
  BgTest_SetWeaponFloatField(SCOPED, WEAPON_FIELD_AIM_FOCUS_NEAR, 100.0f);
  // Near and far are equal, so any focus between them is exactly 100 and the test needs no blend
  // formula.
  BgTest_SetWeaponFloatField(SCOPED, WEAPON_FIELD_AIM_FOCUS_FAR, 100.0f);
  BgTest_SetWeaponFloatField(SIGHTED, WEAPON_FIELD_VIEW_MODEL_FOCUS_DISTANCE, 20.0f);
  cgs().refdef.focalLength = 1.5f;
  ps().eFlags = 0;
  // Clears the script's lens settings, so the results come from the weapon fields.
  ps().scriptLens = PlayerScriptLens{};
  struct Case {
    const char* what;
    uint32_t weapon;
    float ads;
    uint32_t eFlags;
    bool viewModelLens;
    float focus;  // the world lens's focus after the frame (aim lens only)
  };
  // A focus of 0 in this table means the world lens's distance is not checked. The last two cases
  // repeat the aiming one with a single change each: the aim fraction, then the mounted flag.
  const Case cases[] = {
      {"the aim lens focuses between the weapon's distances", SCOPED, 1.0f, 0, false, 100.0f},
      {"the view model's focus drives its lens while aiming", SIGHTED, 1.0f, 0, true, 0.0f},
      {"not at the hip", SIGHTED, 0.0f, 0, false, 0.0f},
      {"not on a turret", SIGHTED, 1.0f, 0x1000, false, 0.0f},
  };
  for (const Case& c : cases) {
    // Drops the lens state of the last case; a view model override left from it would spoil the
    // cases that expect none.
    CG_ResetLens();
    ps().weapon = c.weapon;
    ps().adsFraction = c.ads;
    ps().adsFractionPrev = 0.0f;
    ps().eFlags = c.eFlags;
    CG_UpdateLensAndHud(0);
    const CgLensBlock& lens = *CG_GetLensBlock(0);
    EXPECT_EQ(lens.vmLensOverride != 0, c.viewModelLens) << c.what;
    if (c.viewModelLens) {
      // The lens block is expected to hold twice the weapon's distance: 20 becomes 40.
      EXPECT_FLOAT_EQ(lens.vmFocusDistance, 2.0f * 20.0f) << c.what;
    }
    if (c.focus > 0.0f) {
      EXPECT_NEAR(lens.focusDistance, c.focus, 1e-3f) << c.what;
    }
  }
}

}  // namespace
