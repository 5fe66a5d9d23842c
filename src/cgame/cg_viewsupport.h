// View support: the player state's extra view angles composed onto the
// view, and what other systems read of an entity's view placement.
#pragma once

#include <cstdint>

struct PlayerState;

// When the extra view angles are not all zero, the view angles become the
// angles of (axis of the extra angles) x (axis of the view angles).
void CG_ComposeExtraViewAngles(int32_t localClientNum, float* viewAngles, const PlayerState* ps);

// Request 0: the entity's lerp angles and origin and its pose word.
// Request 1 (players and actors only): angles and origin and the fixed view
// extents 0, 0, 35, 15, 15, 35.
struct CgEntityViewInfo {
  int32_t request;
  float angles[3];
  float origin[3];
  float extents[6];
  uint16_t poseWord;
};
// False for an entity that is not valid, or a request it cannot answer.
bool CG_GetEntityViewInfo(int32_t localClientNum, int32_t entityNum, CgEntityViewInfo* info);
