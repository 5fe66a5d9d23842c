// The vehicle's bone controllers through the engine's own start-up and
// frames: a physics car with a body tag and an upright tag drops rolled
// onto the level's floor; each frame the client game draws it, its model's
// skeleton has the upright tag turned against the car's pitch and roll
// (held to 20 and 10 degrees) and each wheel moved along the body's up axis
// by the travel of its ground contact, as the vehicle's last update found
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "anim/xmodel.h"
#include "cgame/cg_controllers.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_tags.h"
#include "core/common/test_env.h"
#include "core/error.h"
#include "core/math/math_angles.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_level_content.h"
#include "test_map_builder.h"
#include "vehicle/client/cg_vehicle.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_public.h"
#include "vehicle/veh_record.h"
#include "veh_level_start.h"
#include "veh_zone_writer.h"

int32_t CG_VehicleSceneAdds();

namespace {

// The car's model: the root, four wheels, then the body and upright tags.
constexpr int32_t WHEELS = 4;
constexpr int32_t UPRIGHT_BONE = 6;

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"ctl_physcar\"\n\"model\" \"ctl_physcar\"\n"
    "\"origin\" \"0 0 160\"\n\"angles\" \"6 30 16\"\n}\n";

GameEntity* findVehicle() {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* e = G_GetEntity(i);
    if (e->inUse && e->eType == ET_VEHICLE) return e;
  }
  return nullptr;
}

float normalize180(float a) {
  a = std::fmod(a, 360.0f);
  if (a >= 180.0f) a -= 360.0f;
  if (a < -180.0f) a += 360.0f;
  return a;
}

float clampedCorrection(float angle, float limit) { return std::clamp(normalize180(-angle), -limit, limit); }

float quatMatch(const float* a, const float* b) {
  return std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]);
}

TEST(VehicleControllersStartup, ADrawnCarsUprightTagAndWheelsFollowItsTiltAndGroundContact) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    {
      FFZone z("ctlveh_content");
      VehTest_AddPhysCar(z, "ctl_physcar", "ctl_speed", {}, {"tag_body", "tag_mobile_cover_upright"});
      z.addRawFile("vehicle/ctl_speed", "GRAPH_FLOAT_FILE2 0 1 1 1");
      VehTest_WriteAndLoadZone(install.path(), z, "ctlveh_content");
    }
    TestMapBuilder map;
    TestLevel_DescribeMap(&map);
    map.setEntityString(ENTITY_TEXT);
    std::string error;
    ASSERT_TRUE(VehTest_StartLevel(install.path(), "sp_ctlveh", map, "", &error)) << error;
    GameEntity* car = findVehicle();
    ASSERT_NE(car, nullptr);
    VehicleDef* def = VEH_GetVehicleDef(car->vehicle->defIndex);
    ASSERT_NE(def, nullptr);
    VEH_DefWrite<float>(def, VEH_DEF_SUSPENSION_TRAVEL, 20.0f);  // the wheels search 20 units down
    const int32_t num = int32_t(car - G_GetEntity(0));
    DObjModelEntry entry{XModelPrecache("ctl_physcar"), 0, 0};
    if (!Com_GetClientDObj(num, 0)) {
      ASSERT_NE(Com_ClientDObjCreate(&entry, 1, nullptr, num), nullptr);
    }

    int32_t drawnFrames = 0, tiltMatches = 0, clampedFrames = 0, wheelChecks = 0, wheelMatches = 0;
    int32_t movedWheels = 0;
    float worstTilt = 0.0f, worstWheel = 0.0f;
    const int32_t addsBefore = CG_VehicleSceneAdds();
    for (int32_t i = 0; i < 400 && (drawnFrames < 60 || clampedFrames == 0); ++i) {
      const int32_t adds = CG_VehicleSceneAdds();
      ShimClock_AdvanceMs(10);
      Com_Frame();
      SV_WaitServer();
      if (Com_IsHandlingError()) FAIL() << Com_GetErrorText();
      const ClientEntity* cent = CG_GetEntity(num);
      if (!cent || !cent->inUse || cent->nextState.eType != ET_VEHICLE || CG_VehicleSceneAdds() == adds) continue;
      DObj* obj = CG_VehicleGetDObj(cent);
      uint32_t stamp = 0;
      ASSERT_NE(obj, nullptr);
      ASSERT_TRUE(CG_GetSkelTimeStamp(&stamp));
      // The car has no tree: its skeleton's roots are placed in the world
      // relative to the view, and its bones are read back in model space.
      DObjLock(obj);
      const bool posed = DObjSkelIsValid(obj, stamp) && DObjSkelIsBoneUpToDate(obj, UPRIGHT_BONE);
      std::vector<DObjAnimMat> model;
      if (const DObjAnimMat* frame = posed ? DObjGetBoneMatrices(obj) : nullptr) {
        model.assign(frame, frame + DObjGetNumBones(obj));
        for (DObjAnimMat& m : model) DObjSkelBoneToModel(obj, &m, &m);
      }
      DObjUnlock(obj);
      const DObjAnimMat* mats = model.empty() ? nullptr : model.data();
      ASSERT_TRUE(posed && mats) << "the drawn car's skeleton was posed this frame";
      ++drawnFrames;
      const VehicleClientBones* bones = Vehicle_GetClientBones(VEH_ReadEntityNet(cent->nextState).vehicleIndex & 63);
      ASSERT_NE(bones, nullptr);
      ASSERT_EQ(bones->partBones[3], UPRIGHT_BONE) << "the upright tag was looked up";
      // The upright tag: the car's pitch and roll taken back, within limits
      // (the root turns nothing in the model's space).
      const float correction[3] = {clampedCorrection(cent->lerpAngles[0], 20.0f), 0.0f,
                                   clampedCorrection(cent->lerpAngles[2], 10.0f)};
      if (std::fabs(normalize180(cent->lerpAngles[2])) > 10.5f) ++clampedFrames;
      float want[4];
      AnglesToQuatScalar(want, correction);
      const float match = quatMatch(want, mats[UPRIGHT_BONE].quat);
      worstTilt = std::max(worstTilt, 1.0f - match);
      if (match > 1.0f - 1e-5f) ++tiltMatches;
      // The wheels: travel = max(fraction x (h + 40), 40 - h) with h the
      // search distance; the wheel sits 40 - travel along the body's up axis
      // from its base place.
      const float h = bones->footSearchDistance;
      if (h == -1.0f) continue;
      const float body[3] = {float(bones->controllerAngles[0]) * CG_SHORT_ANGLE_TO_DEGREES, 0.0f,
                             float(bones->controllerAngles[2]) * CG_SHORT_ANGLE_TO_DEGREES};
      Axis axis;
      AnglesToAxis(body, axis);
      const DObjAnimMat* base = XModelGetBasePose(DObjGetFirstModel(obj));
      for (int32_t w = 0; w < WHEELS; ++w) {
        const uint8_t bone = bones->wheelBones[w];
        if (bone >= VEH_BONE_UNKNOWN) continue;
        const float travel = std::max(float(bones->fraction[w]) / 65535.0f * (h + 40.0f), 40.0f - h);
        const float shift = 40.0f - travel;
        float off = 0.0f;
        for (int32_t c = 0; c < 3; ++c)
          off = std::max(off, std::fabs(mats[bone].trans[c] - (base[bone].trans[c] + axis[2][c] * shift)));
        ++wheelChecks;
        worstWheel = std::max(worstWheel, off);
        if (off < 1e-3f) ++wheelMatches;
        if (std::fabs(shift) > 0.5f) ++movedWheels;
      }
    }
    std::printf("drawn %d frames (%d rolled past the limit): upright tag matched %d (worst 1 - |dot| %g); wheels "
                "matched %d of %d (worst %g), %d moved off their base place\n",
                drawnFrames, clampedFrames, tiltMatches, worstTilt, wheelMatches, wheelChecks, worstWheel,
                movedWheels);
    ASSERT_GT(CG_VehicleSceneAdds(), addsBefore) << "the client game drew the car";
    ASSERT_GE(drawnFrames, 60);
    EXPECT_GT(clampedFrames, 0) << "the car came in rolled past the upright tag's limit";
    EXPECT_EQ(tiltMatches, drawnFrames) << "every drawn frame turned the upright tag by the car's tilt";
    ASSERT_GT(wheelChecks, 0);
    EXPECT_EQ(wheelMatches, wheelChecks) << "every wheel sat at its travel";
    EXPECT_GT(movedWheels, 0) << "the wheels moved off their base place";
  });
}

}  // namespace
