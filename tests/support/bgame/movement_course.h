// A collision map for movement tests: parallel lanes, each with one feature
// the movement code must handle (open floor, a wall, steps of 18 and 19
// units, a walkable and a steep slope, a low ceiling, a ladder, slick and
// soft floors, a glass pane, a platform). Every lane has its own floor at
// z = 0 from x = -256 to x = 1024 (the slick and soft lanes' floors carry
// their surface); a lane's spot is where a player stands facing +x toward
// the feature. Lanes lie MOVEMENT_LANE_SPACING apart along y.
// (The clip-floor lane's floor is not solid but MOVEMENT_CLIP_CONTENTS.)
#pragma once

#include <cstdint>

#include "test_map_builder.h"

inline constexpr float MOVEMENT_LANE_SPACING = 512.0f;
inline constexpr float MOVEMENT_LANE_HALF_WIDTH = 128.0f;
// The x at which each lane's feature starts.
inline constexpr float MOVEMENT_FEATURE_X = 128.0f;

// Surface flags of the course's special materials.
inline constexpr uint32_t MOVEMENT_SURF_SLICK = 0x2;
inline constexpr uint32_t MOVEMENT_SURF_LADDER = 0x8;
inline constexpr uint32_t MOVEMENT_SURF_SOFT = 0x1000;

enum MovementLane : int32_t {
  LANE_FLOOR,
  LANE_WALL,         // a wall across the lane, face at MOVEMENT_FEATURE_X, 256 high
  LANE_STEP_18,      // a step 18 high from MOVEMENT_FEATURE_X on
  LANE_STEP_19,      // a step 19 high
  LANE_SLOPE,        // rising along +x, 1 in 2 (normal z 0.894: walkable)
  LANE_STEEP_SLOPE,  // rising 2 in 1 (normal z 0.447: too steep to stand on)
  LANE_LOW_CEILING,  // a ceiling at MOVEMENT_LOW_CEILING_Z from MOVEMENT_FEATURE_X to x = 512
  LANE_LADDER,       // a ladder face at MOVEMENT_FEATURE_X, 512 high
  LANE_SLICK,        // the floor is slick
  LANE_SOFT,         // the floor is soft
  LANE_GLASS,        // a glass pane (piece 0) at MOVEMENT_FEATURE_X, 128 high, 4 thick
  LANE_PLATFORM,     // the platform model's place: see MovementCourse::platformOrigin
  LANE_STEP_10,      // a step 10 high (a prone player's step)
  LANE_CRAWL_CEILING,  // a ceiling at MOVEMENT_CRAWL_CEILING_Z from MOVEMENT_FEATURE_X to x = 512
  LANE_CLIP_FLOOR,   // the floor's contents are MOVEMENT_CLIP_CONTENTS alone
  LANE_STAIRS,       // MOVEMENT_STAIR_COUNT stairs up from MOVEMENT_FEATURE_X, then a landing
  MOVEMENT_LANE_COUNT,
};

inline constexpr float MOVEMENT_STEP_18 = 18.0f;
inline constexpr float MOVEMENT_STEP_19 = 19.0f;
inline constexpr float MOVEMENT_STEP_10 = 10.0f;
// Room for a crouched player (50) but not a standing one (70).
inline constexpr float MOVEMENT_LOW_CEILING_Z = 56.0f;
// Room for a prone player (30) but not a crouched one (50).
inline constexpr float MOVEMENT_CRAWL_CEILING_Z = 40.0f;
// Contents of a floor a player touches but never walks on.
inline constexpr uint32_t MOVEMENT_CLIP_CONTENTS = 0x4000;
// The staircase: each stair this high and this deep.
inline constexpr int32_t MOVEMENT_STAIR_COUNT = 8;
inline constexpr float MOVEMENT_STAIR_RISE = 12.0f;
inline constexpr float MOVEMENT_STAIR_RUN = 32.0f;

struct MovementCourse {
  uint16_t slickMaterial;
  uint16_t softMaterial;
  uint16_t ladderMaterial;
  // A brush model 128 x 128 wide whose top is its origin's height, for an
  // entity to carry; platformOrigin is where the lane expects it.
  uint32_t platformModel;
  float platformOrigin[3];
  float platformHalfSize[3];  // around the origin, for the entity's box
  float platformMidPoint[3];
};

// The spot of a lane: feet on its floor at x = 0, in the lane's middle.
void MovementCourse_Spot(MovementLane lane, float* out);
// Adds the whole course to the builder (before build() or install()).
MovementCourse MovementCourse_Add(TestMapBuilder* builder);
