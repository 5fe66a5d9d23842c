// Three input modes that replace or bend the normal user command: choosing
// a point (and a direction) on a map overlay with the stick, steering a
// remotely controlled object, and a view the game pulls toward a target
// while the stick may only offset it within a range.
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"
#include "client/cl_cmd_queue.h"

// While KEYCATCH_LOCATION_SELECT is set. False (and the catcher removed)
// once the client game's mode is off: the normal input runs in the same
// command. True: only CL_FinishMove follows.
bool CL_LocationSelectMove(int32_t localClientNum, UserCmd* cmd);
// In place of the normal input while the player is under remote control.
void CL_RemoteControlMove(int32_t localClientNum, UserCmd* cmd);
// Blends the angles aim assist gave (pitch and yaw, degrees) toward the
// player state's view target; true when it ran.
bool CL_ViewTargetConvergence(int32_t localClientNum, UserCmd* cmd, float frameSeconds, float* pitch, float* yaw);
