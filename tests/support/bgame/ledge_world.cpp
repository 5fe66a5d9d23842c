// The mantle tests' ledges.
#include "ledge_world.h"

namespace {

// Lays the mantle lanes into a caller's TestMapBuilder, each lane a floor and one box standing on
// it. Floors, boxes and player spots all take their y from laneY, so a spot lies in the middle of
// its lane's geometry. The climb blocks reach to the end of the floor, while the vault walls are
// thin and leave room behind them.
constexpr float FLOOR_X0 = -256.0f;
constexpr float FLOOR_X1 = 1024.0f;

// Lane 2 is centred on y = 1024 and its geometry spans 896 to 1152, so 256 units stay empty
// between neighbouring lanes.
float laneY(int32_t lane) { return static_cast<float>(lane) * LEDGE_LANE_SPACING; }

void laneBox(TestMapBuilder* b, int32_t lane, float x0, float x1, float z0, float z1, uint32_t contents,
             uint16_t material) {
  const float y = laneY(lane);
  const float mins[3] = {x0, y - LEDGE_LANE_HALF_WIDTH, z0};
  const float maxs[3] = {x1, y + LEDGE_LANE_HALF_WIDTH, z1};
  b->addBox(mins, maxs, contents, material);
}

}  // namespace

void LedgeWorld_Spot(LedgeLane lane, float* out) {
  out[0] = 0.0f;
  out[1] = laneY(lane);
  out[2] = 0.0f;
}

void LedgeWorld_Add(TestMapBuilder* b) {
  const uint16_t climb = b->addMaterial("mantle_on", LEDGE_SURF_CLIMB, LEDGE_CONTENTS);
  const uint16_t vault = b->addMaterial("mantle_over", LEDGE_SURF_VAULT, LEDGE_CONTENTS);
  const float x = LEDGE_FACE_X;
  const struct {
    LedgeLane lane;
    float height;
  } blocks[] = {{LEDGE_LANE_52, 52.0f}, {LEDGE_LANE_58, 58.0f}, {LEDGE_LANE_60, 60.0f}, {LEDGE_LANE_HIGH, LEDGE_HIGH}};
  for (const auto& block : blocks) {
    b->addFloor(0.0f, FLOOR_X0, laneY(block.lane) - LEDGE_LANE_HALF_WIDTH, FLOOR_X1,
                laneY(block.lane) + LEDGE_LANE_HALF_WIDTH);
    laneBox(b, block.lane, x, FLOOR_X1, 0.0f, block.height, LEDGE_CONTENTS, climb);
  }
  b->addFloor(0.0f, FLOOR_X0, laneY(LEDGE_LANE_VAULT) - LEDGE_LANE_HALF_WIDTH, FLOOR_X1,
              laneY(LEDGE_LANE_VAULT) + LEDGE_LANE_HALF_WIDTH);
  laneBox(b, LEDGE_LANE_VAULT, x, x + LEDGE_WALL_DEPTH, 0.0f, LEDGE_VAULT_HEIGHT, LEDGE_CONTENTS, vault);
  // The pit's lane: floor up to the wall, then nothing down to the pit.
  b->addFloor(0.0f, FLOOR_X0, laneY(LEDGE_LANE_VAULT_PIT) - LEDGE_LANE_HALF_WIDTH, x,
              laneY(LEDGE_LANE_VAULT_PIT) + LEDGE_LANE_HALF_WIDTH);
  laneBox(b, LEDGE_LANE_VAULT_PIT, x, x + LEDGE_WALL_DEPTH, 0.0f, LEDGE_VAULT_HEIGHT, LEDGE_CONTENTS, vault);
  // The pit's floor starts at the wall's front face, x = 128, so it also runs below the wall,
  // which itself ends at z = 0.
  b->addFloor(LEDGE_PIT_Z, x, laneY(LEDGE_LANE_VAULT_PIT) - LEDGE_LANE_HALF_WIDTH, FLOOR_X1,
              laneY(LEDGE_LANE_VAULT_PIT) + LEDGE_LANE_HALF_WIDTH);
}
