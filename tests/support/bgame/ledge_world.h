// A collision map for the mantle tests: parallel lanes, each with a floor
// at z = 0 from x = -256 on and one ledge whose face stands at
// LEDGE_FACE_X, facing -x toward a player at the lane's spot. The faces carry
// the mantle clip and the climb (or vault) surface; the ledges are solid.
// Lanes lie LEDGE_LANE_SPACING apart along y.
#pragma once

#include <cstdint>

#include "test_map_builder.h"

inline constexpr float LEDGE_LANE_SPACING = 512.0f;
inline constexpr float LEDGE_LANE_HALF_WIDTH = 128.0f;
inline constexpr float LEDGE_FACE_X = 128.0f;
// The vault walls' thickness, and the depth of the pit behind one.
inline constexpr float LEDGE_WALL_DEPTH = 16.0f;
inline constexpr float LEDGE_PIT_Z = -512.0f;
// A ledge only a jump reaches: no probe of the normal check fits under it.
inline constexpr float LEDGE_HIGH = 90.0f;
inline constexpr float LEDGE_VAULT_HEIGHT = 40.0f;

// Contents and surface flags of the mantle faces.
inline constexpr uint32_t LEDGE_CONTENTS = 0x1 | 0x1000000;
inline constexpr uint32_t LEDGE_SURF_CLIMB = 0x4000000;
inline constexpr uint32_t LEDGE_SURF_VAULT = 0x8000000;

enum LedgeLane : int32_t {
  LEDGE_LANE_52,         // a block 52 high from LEDGE_FACE_X on
  LEDGE_LANE_58,         // 58 high
  LEDGE_LANE_60,         // 60 high
  LEDGE_LANE_HIGH,       // LEDGE_HIGH high
  LEDGE_LANE_VAULT,      // a vault wall LEDGE_VAULT_HEIGHT high, the floor going on behind it
  LEDGE_LANE_VAULT_PIT,  // the same wall with no floor behind it down to LEDGE_PIT_Z
  LEDGE_LANE_COUNT,
};

// The spot of a lane: feet on its floor at x = 0, in the lane's middle.
void LedgeWorld_Spot(LedgeLane lane, float* out);
// Adds the ledges to the builder (before build() or install()).
void LedgeWorld_Add(TestMapBuilder* builder);
