// View angles: rebuilt every slice from the command's absolute angles plus
// the player state's deltaAngles. Every clamp holds the view by moving
// deltaAngles, so that the next command's angles land on the same limit.
#pragma once

#include <cstdint>

struct Pmove;
struct PlayerState;
struct UserCmd;

// Degrees per command-angle unit (360 / 65536).
inline constexpr float PM_CMD_ANGLE_TO_DEGREES = 0.0054931641f;
// On a ladder while airborne the view may turn this far from facing it.
inline constexpr float PM_LADDER_YAW_LIMIT = 100.0f;
// Prone: the body turns at this rate once the view is more than the lag off.
inline constexpr float PM_PRONE_TURN_RATE = 55.0f;
inline constexpr float PM_PRONE_BODY_LAG = 80.0f;
inline constexpr float PM_PRONE_VIEW_YAW_LIMIT = 85.0f;

void PM_UpdateViewAngles(Pmove* pm, PlayerState* ps, float msec, UserCmd* cmd, uint8_t handler);
void PM_SetViewAnglesFromCmd(PlayerState* ps, const UserCmd* cmd);
void PM_SetViewAnglesUnclamped(PlayerState* ps, const UserCmd* cmd);
void PM_ClampLinkedView(PlayerState* ps, float oldYaw);
void PM_ClampLadderYaw(PlayerState* ps);
void PM_UpdateProneYaw(Pmove* pm, PlayerState* ps, float msec, const UserCmd* cmd, uint8_t handler, float oldYaw);
void PM_ClampProneViewYaw(PlayerState* ps, float delta);
void PM_ClampProneViewPitch(PlayerState* ps);
// Linked to an entity without free view, following a link, or mounted.
bool PM_IsViewLinked(const PlayerState* ps);
// Angle wraps: to -180..180 and to 0..360.
float PM_AngleWrap180(float angle);
float PM_AngleWrap360(float angle);
