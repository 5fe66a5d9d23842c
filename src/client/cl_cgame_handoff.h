// The client-shell setters through which the client game hands over its
// frame (view sensitivity, weapon choice, view-input values, command bits,
// the vehicle view's angle base and the flag byte), and what the client
// game reads back (the screen's size); installed from the client's start-up.
#pragma once

#include <cstdint>

struct UserCmdClientGameValues;

void CL_SetViewSensitivity(int32_t localClientNum, float value);
// The flag byte is 1 when flag is non-zero.
void CL_SetWeaponSelectState(int32_t localClientNum, uint32_t weapon, uint32_t offhand, int32_t flag);
// The five view-input values copied into every user command.
void CL_SetViewInputLimits(int32_t localClientNum, const UserCmdClientGameValues* values);
struct CgPlacementMetrics;
struct ScreenPlacement;
void CL_ReadPlacementMetrics(const ScreenPlacement* placement, CgPlacementMetrics* out);
void CL_SetLookControlSpeeds(int32_t localClientNum, float maxPitchSpeed, float maxYawSpeed);
void CL_OrCommandButtons(int32_t localClientNum, uint32_t bits);
void CL_SetViewAngleBase(int32_t localClientNum, const float* angles);
// The first byte of the client's record.
void CL_SetClientFlagByte(int32_t localClientNum, uint8_t value);
// The display's size and aspect (the client's display configuration).
void CL_ReadScreenDimensions(int32_t* width, int32_t* height, float* aspect);

// Installs the hand-off and placement rows of the client game; the remove
// empties them (client shutdown).
void CL_InstallClientGameHandOffHooks();
void CL_RemoveClientGameHandOffHooks();
