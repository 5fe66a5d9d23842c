// The movement test course.
#include "movement_course.h"

namespace {

constexpr float FLOOR_X0 = -256.0f;
constexpr float FLOOR_X1 = 1024.0f;

// Lane centres lie 512 apart and lanes are 256 wide, so neighbours never touch: LANE_STEP_18 (2)
// is centred on y = 1024 and covers 896 to 1152, and the next lane begins at 1408.
float laneY(int32_t lane) { return static_cast<float>(lane) * MOVEMENT_LANE_SPACING; }

// The clip lane's floor is built as a box because its contents must be MOVEMENT_CLIP_CONTENTS. Its
// top is at z = 0, level with the other floors, so a spot's height holds for every lane.
void laneFloor(TestMapBuilder* b, int32_t lane, uint16_t material) {
  const float y = laneY(lane);
  if (lane == LANE_CLIP_FLOOR) {
    const float mins[3] = {FLOOR_X0, y - MOVEMENT_LANE_HALF_WIDTH, -16.0f};
    const float maxs[3] = {FLOOR_X1, y + MOVEMENT_LANE_HALF_WIDTH, 0.0f};
    b->addBox(mins, maxs, MOVEMENT_CLIP_CONTENTS, material);
    return;
  }
  b->addFloor(0.0f, FLOOR_X0, y - MOVEMENT_LANE_HALF_WIDTH, FLOOR_X1, y + MOVEMENT_LANE_HALF_WIDTH, material);
}

// A box across the lane from x0 to x1 and z0 to z1.
void laneBox(TestMapBuilder* b, int32_t lane, float x0, float x1, float z0, float z1, uint16_t material) {
  const float y = laneY(lane);
  const float mins[3] = {x0, y - MOVEMENT_LANE_HALF_WIDTH, z0};
  const float maxs[3] = {x1, y + MOVEMENT_LANE_HALF_WIDTH, z1};
  b->addBox(mins, maxs, TEST_CONTENTS_SOLID, material);
}

}  // namespace

// The z is the floor's surface itself; a player that should rest clear of it needs MOVEMENT_REST_Z
// instead, as the fixture's standOn sets.
void MovementCourse_Spot(MovementLane lane, float* out) {
  out[0] = 0.0f;
  out[1] = laneY(lane);
  out[2] = 0.0f;
}

MovementCourse MovementCourse_Add(TestMapBuilder* b) {
  MovementCourse course{};
  course.slickMaterial = b->addMaterial("slick", MOVEMENT_SURF_SLICK, TEST_CONTENTS_SOLID);
  course.softMaterial = b->addMaterial("soft", MOVEMENT_SURF_SOFT, TEST_CONTENTS_SOLID);
  course.ladderMaterial = b->addMaterial("ladder", MOVEMENT_SURF_LADDER, TEST_CONTENTS_SOLID);

  for (int32_t lane = 0; lane < MOVEMENT_LANE_COUNT; ++lane) {
    // Material 0 serves every lane without a special surface.
    uint16_t floor = 0;
    if (lane == LANE_SLICK) floor = course.slickMaterial;
    if (lane == LANE_SOFT) floor = course.softMaterial;
    if (lane != LANE_PLATFORM) laneFloor(b, lane, floor);
  }
  const float fx = MOVEMENT_FEATURE_X;
  laneBox(b, LANE_WALL, fx, fx + 32.0f, 0.0f, 256.0f, 0);
  b->addStep(0.0f, MOVEMENT_STEP_18, fx, laneY(LANE_STEP_18) - MOVEMENT_LANE_HALF_WIDTH, FLOOR_X1,
             laneY(LANE_STEP_18) + MOVEMENT_LANE_HALF_WIDTH);
  b->addStep(0.0f, MOVEMENT_STEP_19, fx, laneY(LANE_STEP_19) - MOVEMENT_LANE_HALF_WIDTH, FLOOR_X1,
             laneY(LANE_STEP_19) + MOVEMENT_LANE_HALF_WIDTH);
  // Rises 128 over 256, so the normal's z is 256 / sqrt(256² + 128²) = 0.894, above the 0.7 that
  // TestStage_GroundTrace asks of walkable ground. The steep slope below rises 256 over 128,
  // giving 0.447, which fails it.
  b->addSlope(fx, fx + 256.0f, laneY(LANE_SLOPE) - MOVEMENT_LANE_HALF_WIDTH,
              laneY(LANE_SLOPE) + MOVEMENT_LANE_HALF_WIDTH, 0.0f, 0.0f, 128.0f);
  b->addSlope(fx, fx + 128.0f, laneY(LANE_STEEP_SLOPE) - MOVEMENT_LANE_HALF_WIDTH,
              laneY(LANE_STEEP_SLOPE) + MOVEMENT_LANE_HALF_WIDTH, 0.0f, 0.0f, 256.0f);
  b->addCeiling(MOVEMENT_LOW_CEILING_Z, fx, laneY(LANE_LOW_CEILING) - MOVEMENT_LANE_HALF_WIDTH, 512.0f,
                laneY(LANE_LOW_CEILING) + MOVEMENT_LANE_HALF_WIDTH);
  laneBox(b, LANE_LADDER, fx, fx + 16.0f, 0.0f, 512.0f, course.ladderMaterial);
  {
    const float y = laneY(LANE_GLASS);
    const float mins[3] = {fx, y - MOVEMENT_LANE_HALF_WIDTH, 0.0f};
    const float maxs[3] = {fx + 4.0f, y + MOVEMENT_LANE_HALF_WIDTH, 128.0f};
    b->addGlass(mins, maxs, 0);
  }

  b->addStep(0.0f, MOVEMENT_STEP_10, fx, laneY(LANE_STEP_10) - MOVEMENT_LANE_HALF_WIDTH, FLOOR_X1,
             laneY(LANE_STEP_10) + MOVEMENT_LANE_HALF_WIDTH);
  b->addCeiling(MOVEMENT_CRAWL_CEILING_Z, fx, laneY(LANE_CRAWL_CEILING) - MOVEMENT_LANE_HALF_WIDTH, 512.0f,
                laneY(LANE_CRAWL_CEILING) + MOVEMENT_LANE_HALF_WIDTH);
  // Each stair reaches to the lane's end, so the last one is the landing.
  for (int32_t i = 0; i < MOVEMENT_STAIR_COUNT; ++i) {
    // Each stair starts one run further on and stands on the height of those before it. The last
    // (i = 7) starts at x = 128 + 7 * 32 = 352 on base 84, so the landing lies at z = 96.
    const float x0 = fx + MOVEMENT_STAIR_RUN * static_cast<float>(i);
    const float base = MOVEMENT_STAIR_RISE * static_cast<float>(i);
    b->addStep(base, MOVEMENT_STAIR_RISE, x0, laneY(LANE_STAIRS) - MOVEMENT_LANE_HALF_WIDTH, FLOOR_X1,
               laneY(LANE_STAIRS) + MOVEMENT_LANE_HALF_WIDTH);
  }

  // The platform lane has no floor of its own: the platform is the floor.
  course.platformModel = static_cast<uint32_t>(b->beginModel());
  {
    // Coordinates are relative to the model's origin. With the top at 0, placing the model at
    // platformOrigin puts its surface at z = 0, level with the other lanes' floors.
    const float mins[3] = {-64.0f, -64.0f, -8.0f}, maxs[3] = {64.0f, 64.0f, 0.0f};
    b->addBox(mins, maxs);
  }
  b->endModel();
  course.platformOrigin[0] = 0.0f;
  course.platformOrigin[1] = laneY(LANE_PLATFORM);
  course.platformOrigin[2] = 0.0f;
  // The middle and half size must describe the box above: z from -8 to 0 gives middle -4 and half
  // height 4. The middle's x and y stay 0 from the initialisation of course.
  course.platformMidPoint[2] = -4.0f;
  course.platformHalfSize[0] = 64.0f;
  course.platformHalfSize[1] = 64.0f;
  course.platformHalfSize[2] = 4.0f;
  return course;
}
