// The vehicle dvars as their readers rely on them: the records in the
// module's members, the camera mode's four names, unlimited helicopter
// altitude by default, the integer ranges of the submarine and walker, and
// a second registration that keeps changed values.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "core/dvars/dvar.h"
#include "vehicle/veh_dvars.h"
#include "veh_test_env.h"

namespace {

// Registers the vehicle dvars and checks them from two sides: the pointers kept in veh_dvars, and
// the dvar system's own lookup, domain test and record count. The fixture runs the base set-up
// first and then VEH_RegisterDvars, so a test body starts with the members already filled.
// Table-driven cases name a member by pointer-to-member, which lets one loop read different fields
// of the one global.
class VehicleDvarTest : public VehicleTest {
 protected:
  void SetUp() override {
    VehicleTest::SetUp();
    VEH_RegisterDvars();
  }
};

TEST_F(VehicleDvarTest, EveryMemberHoldsTheRecordOfItsName) {
  struct Case {
    dvar* VehDvars::*member;
    const char* name;
  };
  const Case cases[] = {
      {&VehDvars::vehCam_mode, "vehCam_mode"},
      {&VehDvars::veh_drawTrack, "veh_drawTrack"},
      {&VehDvars::vehHelicopterControlsAltitude, "vehHelicopterControlsAltitude"},
      {&VehDvars::vehHelicopterTiltFromFwdAndYaw_VelAtMaxTilt, "vehHelicopterTiltFromFwdAndYaw_VelAtMaxTilt"},
      {&VehDvars::vehSubmarineBodyRelRotation, "vehSubmarineBodyRelRotation"},
      {&VehDvars::vehUGVRollTrack, "vehUGVRollTrack"},
      {&VehDvars::vehWalkerControlMode, "vehWalkerControlMode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ruled out first, because a null member would compare equal to a lookup that also came back
    // null.
    ASSERT_NE(veh_dvars.*c.member, nullptr);
    EXPECT_EQ(veh_dvars.*c.member, Dvar_FindVar(c.name));
  }
  // The members run in registration order: the first and last bound the
  // block of 96 records.
  EXPECT_EQ(veh_dvars.vehWalkerControlMode - veh_dvars.vehCam_mode, 95);
}

TEST_F(VehicleDvarTest, TheCameraModeKnowsExactlyFourNamesAndStartsInFirstPerson) {
  const dvar* d = veh_dvars.vehCam_mode;
  ASSERT_EQ(d->type, DVAR_TYPE_ENUM);
  EXPECT_EQ(d->reset.integer, VEH_CAM_FIRST_PERSON);
  // An assert, so that a shorter list ends the test before the loop below reads past its strings.
  ASSERT_EQ(d->domain.enumeration.stringCount, 4);
  const char* names[] = {"first_person", "third_person", "both", "chase"};
  for (int32_t i = 0; i < 4; ++i) EXPECT_STREQ(d->domain.enumeration.strings[i], names[i]);
  Dvar_SetStringByName("vehCam_mode", "chase");
  // The value was set by name and is read through the member's pointer, so this passes only if
  // both reach one record.
  EXPECT_EQ(d->current.integer, VEH_CAM_CHASE);
  DvarValue v{};
  // Four names take the indices 0 to 3, which makes 4 the first one outside.
  v.integer = 4;
  EXPECT_FALSE(Dvar_ValueInDomain(DVAR_TYPE_ENUM, v, d->domain));
}

TEST_F(VehicleDvarTest, HelicopterAltitudeIsUnlimitedByDefault) {
  EXPECT_EQ(veh_dvars.vehHelicopterMinAltitude->reset.value, -FLT_MAX);
  EXPECT_EQ(veh_dvars.vehHelicopterMaxAltitude->reset.value, FLT_MAX);
  EXPECT_TRUE(std::isfinite(veh_dvars.vehHelicopterMaxAltitude->current.value));
}

TEST_F(VehicleDvarTest, TheIntegerSettingsAcceptOnlyTheirRanges) {
  struct Case {
    dvar* VehDvars::*member;
    int32_t min, max;
  };
  const Case cases[] = {
      {&VehDvars::vehSubmarineControls, 0, 2},
      {&VehDvars::vehSubmarineBodyRelRotation, 0, 7},
      {&VehDvars::vehWalkerControlMode, 0, 2},
  };
  for (const Case& c : cases) {
    const dvar* d = veh_dvars.*c.member;
    SCOPED_TRACE(d->name);
    ASSERT_EQ(d->type, DVAR_TYPE_INT);
    // Runs from one below the range to one above: for 0 to 2 it tries -1, 0, 1, 2 and 3, and the
    // two ends must be refused.
    for (int32_t v = c.min - 1; v <= c.max + 1; ++v) {
      DvarValue value{};
      value.integer = v;
      EXPECT_EQ(Dvar_ValueInDomain(DVAR_TYPE_INT, value, d->domain), v >= c.min && v <= c.max) << v;
    }
  }
}

TEST_F(VehicleDvarTest, ASecondRegistrationKeepsRecordsAndValues) {
  dvar* rocking = veh_dvars.vehBoatRockingScale;
  Dvar_SetFloat(rocking, 1.5f);
  // Counted after the fixture's registration, so a second set of records would show as a higher
  // number.
  const int32_t count = Dvar_GetCount();
  VEH_RegisterDvars();
  EXPECT_EQ(Dvar_GetCount(), count);
  EXPECT_EQ(veh_dvars.vehBoatRockingScale, rocking);
  EXPECT_EQ(rocking->current.value, 1.5f);
}

}  // namespace
