// The vehicle track on a square ring of four segments held in memory: the
// asset's check, the save numbering, the position update, the traces, the
// edge avoidance, the recovery and the lookahead.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/error.h"
#include "expect_error.h"
#include "game/g_entity.h"
#include "vehicle/veh_record.h"
#include "vehicle/veh_track.h"
#include "veh_track_fixture.h"

namespace {

const char* const NAMES[4] = {"south", "east", "north", "west"};

class VehicleTrackTest : public ::testing::Test {
 protected:
  void SetUp() override { build(false); }
  void TearDown() override { VehTrack_SetLevelTrack(nullptr, 0); }
  void build(bool open) {
    VehTestTrack_Fill(&track, "ring", segs, secs, links, NAMES, open);
    VehTrack_SetLevelTrack(segs, 4);
    ent = GameEntity{};
    veh = Vehicle{};
    veh.ent = &ent;
    ent.vehicle = &veh;
  }
  // The vehicle at (x, y) heading yaw at forward speed v on a segment.
  void place(float x, float y, float yaw = 0.0f, float v = 0.0f, uint32_t segment = 0) {
    ent.currentOrigin[0] = veh.origin[0] = x;
    ent.currentOrigin[1] = veh.origin[1] = y;
    ent.currentOrigin[2] = veh.origin[2] = 0.0f;
    veh.angles[1] = yaw;
    veh.localVelocity[0] = v;
    VehTrack_SetPosition(&veh, segment);
  }
  uint32_t segmentNow() const { return static_cast<uint32_t>(veh.trackSegment - segs); }

 public:
  // The test stands where the error's recovery would be.
  ComErrorRecoveryPoint recovery;
  VehicleTrack track{};
  VehicleTrackSegment segs[4];
  VehicleTrackSector secs[4];
  VehicleTrackSegmentLink links[8];
  GameEntity ent{};
  Vehicle veh{};
};

TEST_F(VehicleTrackTest, TheRingPassesTheCheckAndBrokenRecordsAreRefusedWithTheirReason) {
  char error[256];
  EXPECT_TRUE(VehTrack_Validate(&track, error, sizeof(error)));
  VehicleTrackSegment stray{};
  struct Case {
    const char* name;
    void (*breakIt)(VehicleTrackTest* t, VehicleTrackSegment* stray);
    const char* reason;
  };
  const Case cases[] = {
      {"no sectors", [](VehicleTrackTest* t, VehicleTrackSegment*) { t->segs[2].sectorCount = 0; }, "no sectors"},
      {"a link carrying a segment of its own",
       [](VehicleTrackTest* t, VehicleTrackSegment* s) { t->links[2].segment = s; }, "outside the track's array"},
      {"a link between records",
       [](VehicleTrackTest* t, VehicleTrackSegment*) {
         t->links[5].segment = reinterpret_cast<VehicleTrackSegment*>(reinterpret_cast<uint8_t*>(&t->segs[1]) + 8);
       },
       "outside the track's array"},
      {"a null link", [](VehicleTrackTest* t, VehicleTrackSegment*) { t->links[0].segment = nullptr; },
       "outside the track's array"},
      {"a missing link array", [](VehicleTrackTest* t, VehicleTrackSegment*) { t->segs[1].prevSegments = nullptr; },
       "link array missing"},
      {"a sector of no length", [](VehicleTrackTest* t, VehicleTrackSegment*) { t->secs[3].length = 0.0f; },
       "bad planes or length"},
      {"a plane that is not a number",
       [](VehicleTrackTest* t, VehicleTrackSegment*) { t->secs[0].leftPlane[2] = std::nanf(""); },
       "bad planes or length"},
      {"an infinite end plane",
       [](VehicleTrackTest* t, VehicleTrackSegment*) { t->segs[0].endPlane[0] = INFINITY; }, "bad end plane"},
  };
  for (const Case& c : cases) {
    build(false);
    c.breakIt(this, &stray);
    EXPECT_FALSE(VehTrack_Validate(&track, error, sizeof(error))) << c.name;
    EXPECT_NE(std::string(error).find(c.reason), std::string::npos) << c.name << ": " << error;
  }
}

TEST_F(VehicleTrackTest, SaveNumbersAreIndexPlusOneAndALoadPastTheCountIsTheAssetError) {
  EXPECT_EQ(VehTrack_SaveSegment(nullptr), 0u);
  EXPECT_EQ(VehTrack_SaveSegment(&segs[2]), 3u);
  EXPECT_EQ(VehTrack_LoadSegment(0), nullptr);
  EXPECT_EQ(VehTrack_LoadSegment(4), &segs[3]) << "the count itself is the last segment";
  std::string text;
  EXPECT_EQ(ExpectComError([] { VehTrack_LoadSegment(5); }, &text), ERR_DROP);
  EXPECT_EQ(text, "VehTrack_LoadSegment: segment index (5) out of range (4)");
  VehicleTrackSegment stray{};
  EXPECT_EQ(ExpectComError([&] { VehTrack_SaveSegment(&stray); }), ERR_DROP);
  // A restored place: a sector the segment has, or the save error.
  VehTrack_LoadPosition(&veh, 2, 0);
  EXPECT_EQ(veh.trackSegment, &segs[1]);
  EXPECT_EQ(ExpectComError([&] { VehTrack_LoadPosition(&veh, 2, 1); }, &text), ERR_DROP);
  EXPECT_NE(text.find("sector 1 of segment 2 out of range (1)"), std::string::npos) << text;
}

TEST_F(VehicleTrackTest, ThePositionStepsOneSectorAtMostAndStaysWhereTheTrackEnds) {
  struct Case {
    bool open;
    uint32_t from;
    float x, y;
    uint32_t to;
  };
  const Case cases[] = {
      {false, 0, 0, -350, 0},     // inside
      {false, 0, -300, -300, 0},  // on the start line: s = 0 counts as inside
      {false, 0, -300, -299, 3},  // just before it: back into the previous segment
      {true, 0, -300, -299, 0},   // no previous segment: stays
      {false, 0, 360, -350, 1},   // past the end: on into the next
      {true, 3, -350, -360, 3},   // past the end of an open track: stays
      {false, 0, 350, 350, 1},    // far past: one step only
  };
  for (const Case& c : cases) {
    build(c.open);
    place(c.x, c.y, 0, 0, c.from);
    float D[4];
    ASSERT_TRUE(VehTrack_UpdatePosition(&veh, D));
    EXPECT_EQ(segmentNow(), c.to) << c.x << " " << c.y;
  }
  build(false);
  place(0, -350);
  float D[4];
  VehTrack_UpdatePosition(&veh, D);
  EXPECT_NEAR(D[0], 350.0f / std::sqrt(2.0f), 1e-3f);
  EXPECT_NEAR(D[1], 100.0f, 1e-3f) << "left distance less the 50-inch band";
  EXPECT_NEAR(D[2], 100.0f, 1e-3f);
  EXPECT_NEAR(D[3], 350.0f / std::sqrt(2.0f), 1e-3f);
  Vehicle none{};
  none.ent = &ent;
  EXPECT_FALSE(VehTrack_UpdatePosition(&none, D));
}

TEST_F(VehicleTrackTest, TracesPassSectorLinesByModeAndStopAtTheShrunkSides) {
  const float from[3] = {0, -350, 0};
  VehTrackHit hit{};
  const float ahead[3] = {100, -350, 0};
  EXPECT_TRUE(VehTrack_Trace(&segs[0], 0, from, ahead, 50, 0, &hit));
  // Into the outer side's band.
  const float wide[3] = {0, -470, 0};
  ASSERT_FALSE(VehTrack_Trace(&segs[0], 0, from, wide, 50, 2, &hit));
  EXPECT_EQ(hit.segment, &segs[0]);
  EXPECT_FLOAT_EQ(hit.plane.n[1], 1.0f);
  EXPECT_FLOAT_EQ(hit.plane.d, -450.0f) << "the side moved in by the margin";
  // Round the corner into the next segment: mode 2 follows, mode 1 stops.
  const float corner[3] = {350, -150, 0};
  const float start[3] = {250, -350, 0};
  EXPECT_TRUE(VehTrack_Trace(&segs[0], 0, start, corner, 50, 2, &hit));
  ASSERT_FALSE(VehTrack_Trace(&segs[0], 0, start, corner, 50, 1, &hit));
  EXPECT_EQ(hit.segment, &segs[0]);
  // Backward over the start line: mode 0 stops there.
  const float back[3] = {-350, -250, 0};
  const float near[3] = {-250, -350, 0};
  ASSERT_FALSE(VehTrack_Trace(&segs[0], 0, near, back, 50, 0, &hit));
  EXPECT_NEAR(hit.plane.n[0], 1.0f / std::sqrt(2.0f), 1e-6f);
  // An open track's end: a trace off it is clear.
  build(true);
  const float off[3] = {-350, -600, 0};
  const float west[3] = {-350, -150, 0};
  EXPECT_TRUE(VehTrack_Trace(&segs[3], 0, west, off, 0, 2, &hit));
}

TEST_F(VehicleTrackTest, TheAvoidanceSteersAwayFromTheNearerSideAndBrakesBeforeAnEdge) {
  struct Case {
    float y, yaw, speed;
    int32_t result;
    float w;
  };
  const Case cases[] = {
      {-350, 0, 50, 0, 0.0f},     // the middle of the lane: nothing
      {-260, 0, 50, 1, -0.6f},    // 10 inside the left band: steer right
      {-440, 0, 50, 1, 0.6f},     // 10 inside the right band: steer left
      {-251, 0, 50, 1, -0.96f},   // nearly at the left band: almost full
      {-350, -40, 800, 2, 0.0f},  // heading for the outer side fast: brake
  };
  for (const Case& c : cases) {
    place(0, c.y, c.yaw, c.speed);
    float D[4], w = 9.0f;
    VehTrack_UpdatePosition(&veh, D);
    EXPECT_EQ(VehTrack_AvoidEdges(&veh, D, &w), c.result) << c.y << " " << c.yaw;
    EXPECT_NEAR(w, c.w, 0.05f) << c.y << " " << c.yaw;
    EXPECT_LE(std::fabs(w), 1.0f);
  }
  // Outside the band: nothing (the recovery point takes over).
  place(0, -220);
  float D[4], w = 0.0f;
  VehTrack_UpdatePosition(&veh, D);
  EXPECT_EQ(VehTrack_AvoidEdges(&veh, D, &w), 0);
  float Q[3];
  ASSERT_TRUE(VehTrack_RecoverPoint(&veh, D, Q));
  EXPECT_NEAR(Q[1], -250.0f, 1e-3f) << "back to 50 inside the left side";
  place(0, -350);
  VehTrack_UpdatePosition(&veh, D);
  EXPECT_FALSE(VehTrack_RecoverPoint(&veh, D, Q));
}

TEST_F(VehicleTrackTest, TheLookaheadFollowsTheRingAndStopsFiftyBeforeAnOpenTracksEnd) {
  // Half way along the first side, 500 ahead lies 150 into the next side,
  // behind the inner corner: the point falls back to the end of this side
  // and the distance to it is what is left.
  place(0, -350);
  float D[4], Q[3], Lf = 0.0f;
  VehTrack_UpdatePosition(&veh, D);
  VehTrack_FindLookahead(&veh, D, 500.0f, Q, &Lf);
  EXPECT_TRUE(VehTestTrack_Inside(&track, Q));
  EXPECT_NEAR(Q[0], 350.0f, 2.0f);
  EXPECT_NEAR(Q[1], -350.0f, 2.0f);
  EXPECT_NEAR(Lf, 350.0f, 2.0f) << "the corner's line of sight shortens it";
  // Open track, half way along its last side: 150 past the end.
  build(true);
  place(-350, 0, -90, 0, 3);
  VehTrack_UpdatePosition(&veh, D);
  VehTrack_FindLookahead(&veh, D, 500.0f, Q, &Lf);
  EXPECT_NEAR(Lf, 500.0f - 150.0f - 50.0f, 1e-2f);
  EXPECT_TRUE(VehTestTrack_Inside(&track, Q));
  EXPECT_LT(Q[1], -200.0f) << "near the end of the last side";
  // A short lookahead stays on the side, straight ahead.
  place(0, -350);
  VehTrack_UpdatePosition(&veh, D);
  VehTrack_FindLookahead(&veh, D, 100.0f, Q, &Lf);
  EXPECT_FLOAT_EQ(Lf, 100.0f);
  EXPECT_NEAR(Q[0], 100.0f, 1.0f);
  EXPECT_NEAR(Q[1], -350.0f, 1.0f);
}

}  // namespace
