// What the client game hands the client shell each frame (its view
// sensitivity, weapon choice, view-input values and command bits), and the
// client game's readers of the shell (screen size, subtitles). The shell
// sits above the client game and installs the row in its start-up; every
// member may be null (a test that starts the client game alone).
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"

struct CgHandOffHooks {
  void (*setViewSensitivity)(int32_t localClientNum, float value);
  void (*setWeaponSelectState)(int32_t localClientNum, uint32_t weapon, uint32_t offhand, int32_t flag);
  void (*setViewInputLimits)(int32_t localClientNum, const UserCmdClientGameValues* values);
  void (*orCommandButtons)(int32_t localClientNum, uint32_t bits);
  void (*setViewAngleBase)(int32_t localClientNum, const float* angles);
  void (*setClientFlagByte)(int32_t localClientNum, uint8_t value);
  void (*screenDimensions)(int32_t* width, int32_t* height, float* aspect);
  // Prints a subtitle for msec milliseconds, wrapped at width.
  void (*printSubtitle)(int32_t localClientNum, const char* text, int32_t msec, int32_t width);
  // The shell shock's turn-speed limits (degrees per second, 0 none).
  void (*setLookControlSpeeds)(int32_t localClientNum, float maxPitchSpeed, float maxYawSpeed);
};
void CG_SetHandOffHooks(const CgHandOffHooks* hooks);  // null: none
const CgHandOffHooks& CG_GetHandOffHooks();

// The frame's values for the shell, kept by the client game's systems.
// The HUD's selected weapon is the frame state's (cg_frame.h).
inline constexpr uint32_t CG_HUD_ITEM_OFFHAND_CHANGED = 1u << 2;
struct CgShellHandOff {
  float baseSensitivity;        // 1 at a level's start
  float shockSensitivityScale;  // 0: none
  uint32_t offhandItem;
  int32_t selectionFlag;
  UserCmdClientGameValues viewInput;
  uint32_t pendingButtons;  // handed over and cleared each frame
  uint32_t hudChangedItems;  // bit n: HUD item n changed
  bool hudHidesOffhands;
};
CgShellHandOff* CG_GetShellHandOff(int32_t localClientNum);  // null for no local client
void CG_ResetShellHandOff();

// The frame's hand-off: sensitivity (the base, times the shell-shock scale
// when that is not 0), the weapon choice, the view-input values, then the
// pending command bits are or-ed into the client's and cleared.
void CG_FinishFrameToClient(int32_t localClientNum);
// The value becomes the HUD's offhand item; HUD item 2 is marked changed.
void CG_SetOffhandItem(int32_t localClientNum, uint32_t value);
uint32_t CG_GetOffhandItem(int32_t localClientNum);

// The screen's size and aspect as the shell reports it (640 x 480, 4:3
// without a shell).
void CL_GetScreenDimensions(int32_t* width, int32_t* height, float* aspect);
// Prints text as a subtitle for at least msec and at least
// "cg_subtitleMinTime" seconds, "cg_subtitleWidthWidescreen" wide on a
// screen wider than 4:3, else "cg_subtitleWidthStandard". Returns the time
// it is shown for (0: nothing printed).
int32_t CG_ShowSubtitle(int32_t msec, const char* text);
