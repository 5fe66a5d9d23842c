// The track segments' script functions by their builtin ids, over a ring
// of four segments made the level's track: the searches by a string field
// of class 4, its errors, and a name that is no field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_call.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_scr_classes.h"
#include "script/scr_const_strings.h"
#include "scr_vm_test.h"
#include "vehicle/veh_public.h"
#include "vehicle/veh_track.h"
#include "veh_track_fixture.h"

namespace {

// Calls the three segment functions by number through BuiltinCall and checks the error flag, the
// value type and the segments returned. The fixture brings up the script VM, registers the
// functions and makes a four-segment ring the level's track, so an entnum in a result is an index
// into segs. The first test covers the search for one segment, the second both array functions.
constexpr uint32_t GET_SEGMENT = 0xc8;
constexpr uint32_t GET_SEGMENT_ARRAY = 0xc9;
constexpr uint32_t GET_ALL_SEGMENTS = 0xca;

// Two segments share a name, one has none.
const char* const NAMES[4] = {"straight", "Bend", "straight", ""};

class VehicleTrackBuiltinTest : public ScrVmTest {
 protected:
  void SetUp() override {
    ScrVmTest::SetUp();
    Scr_MakeConstStrings();
    G_InitEntities();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_AllocClassArrays(c);
    VEH_Init();
    GScr_RegisterSpFunctions();
    GScr_SetupEntityClasses();
    VehTestTrack_Fill(&track, "ring", segs, secs, links, NAMES);
    VehTrack_SetLevelTrack(segs, 4);
  }
  void TearDown() override {
    // The level track points into this fixture's segs, so it is dropped before the members are
    // destroyed.
    VehTrack_ShutdownLevel();
    Scr_ClearBuiltins();
    VEH_Shutdown();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_FreeClassArrays(c);
    G_InitEntities();
    ScrVmTest::TearDown();
  }
  // Keeps the order of the script array, so the comparisons in the tests check ascending segment
  // order too.
  static std::vector<uint32_t> segmentsOf(const BuiltinResult& r) {
    std::vector<uint32_t> out;
    for (const BuiltinResult& e : r.elements) out.push_back(e.entnum);
    return out;
  }

  VehicleTrack track{};
  VehicleTrackSegment segs[4];
  VehicleTrackSector secs[4];
  VehicleTrackSegmentLink links[8];
};

TEST_F(VehicleTrackBuiltinTest, OneSegmentByItsNameIgnoringCase) {
  struct Case {
    const char* value;
    const char* key;
    bool error;
    bool found;
    uint32_t segment;
  };
  // Segment 3 does have an empty name, so the third row shows that an empty search finds nothing
  // instead of that segment.
  const Case cases[] = {
      {"bend", "targetname", false, true, 1},      // case does not count
      {"straight", "targetname", true, false, 0},  // two segments hold it
      {"", "targetname", false, false, 0},         // an empty name matches nothing
      {"bend", "no_such_field", false, false, 0},  // no field: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + c.key);
    const BuiltinResult r = BuiltinCall(GET_SEGMENT, {BuiltinArg::String(c.value), BuiltinArg::String(c.key)});
    EXPECT_EQ(r.scriptError, c.error);
    // An error row ends here; type and entnum are checked only for calls that raised no error.
    if (c.error) continue;
    EXPECT_EQ(r.stackFault, "");
    if (!c.found) {
      EXPECT_EQ(r.type, VAR_UNDEFINED);
      continue;
    }
    ASSERT_EQ(r.type, VAR_POINTER);
    EXPECT_EQ(r.entnum, c.segment);
  }
}

TEST_F(VehicleTrackBuiltinTest, ArraysOfMatchesAndOfEverySegmentAndNoValueForANameThatIsNoField) {
  // Two matches, an error in the search for one segment, are a normal result here: segments 0 and
  // 2.
  BuiltinResult r = BuiltinCall(GET_SEGMENT_ARRAY, {BuiltinArg::String("STRAIGHT"), BuiltinArg::String("targetname")});
  ASSERT_FALSE(r.scriptError);
  EXPECT_EQ(segmentsOf(r), (std::vector<uint32_t>{0, 2}));
  r = BuiltinCall(GET_SEGMENT_ARRAY, {BuiltinArg::String("none"), BuiltinArg::String("targetname")});
  ASSERT_EQ(r.type, VAR_POINTER);
  EXPECT_TRUE(r.elements.empty()) << "no match: an empty array";
  // The value bend would match segment 1 under targetname, so the missing result comes from the
  // key alone.
  r = BuiltinCall(GET_SEGMENT_ARRAY, {BuiltinArg::String("bend"), BuiltinArg::String("speed")});
  EXPECT_FALSE(r.scriptError);
  EXPECT_EQ(r.type, VAR_UNDEFINED) << "a name that is no field: no value at all, not an empty array";
  EXPECT_EQ(r.stackFault, "");
  // Segment 3 has no name and is still listed, unlike in a search by name.
  r = BuiltinCall(GET_ALL_SEGMENTS);
  ASSERT_FALSE(r.scriptError);
  EXPECT_EQ(segmentsOf(r), (std::vector<uint32_t>{0, 1, 2, 3}));
}

}  // namespace
