// What the server-command handlers hand to parts of the client game and of
// other subsystems that are not built yet (HUD, aim assist, view model,
// physics worlds, online services, menus, and the handlers of the sound,
// sound-table, fog and vision commands).
// A recording stand-in (cg_servercmds_standin.cpp) answers them; its test
// controls are in cg_servercmds_standin.h.
#pragma once

#include <cstdint>

using ScrString = uint32_t;

// HUD.
void CG_SetCenterPrint(int32_t localClientNum, const char* text, int32_t startTime);
// Game messages to the Lua interface and the game-message windows of
// channels 2 ("gamenotify") and 3 ("boldgame") (cg_init.cpp).
void CG_GameMessage(int32_t localClientNum, const char* text, int32_t flags);
void CG_BoldGameMessage(int32_t localClientNum, const char* text, int32_t flags);
void CG_SetHudOffhandItem(int32_t localClientNum, int32_t item);
void CG_FlagHudItemChanged(int32_t localClientNum, int32_t flag);
// The screen blur, fade and slow motion: cgame/hud/cg_hud.h.
// The custom attachment slots: cg_weapon_names.h.
void CG_SetVehicleReticleLock(int32_t localClientNum, int32_t entityNum, int32_t value, int32_t time);
// Aim assist.
void AimAssist_ClearSlowdown(int32_t localClientNum);
void AimAssist_SetSlowdown(int32_t localClientNum, const float* values);
// Water sheeting, digital distortion, the view's render-command flag.
void CG_StartWaterSheeting(int32_t localClientNum, int32_t duration);
void CG_StopWaterSheeting(int32_t localClientNum);
void CG_SetDigitalDistortion(int32_t localClientNum, float amount, float rate);
void CG_SetViewRenderCmdFlag(int32_t localClientNum, int32_t flag);
// The weapon view model.
void CG_SelectServerWeapon(int32_t localClientNum, uint32_t weapon, uint8_t altMode);
int32_t CG_HideViewModelBone(int32_t localClientNum, ScrString bone);
void CG_UnhideViewModelBone(int32_t localClientNum, ScrString bone);
// Fades the view model's instance when it has one.
void CG_FadeViewModel(int32_t localClientNum, float amount, float time);
// The local client's current field of view.
float CG_ComputeFieldOfView(int32_t localClientNum);
// Physics worlds (world 1 is the client's).
void Phys_SetGravityAll(const float* gravity);
// Online services; the menus of the client shell (its UI_OpenVictoryScreen
// and LUI_SendDvarUpdate sit above the client game).
void CG_OpenVictoryScreen(int32_t localClientNum, const char* menuName);
void CG_SendWatchedDvarUpdate(int32_t controller, const char* dvarName);

// The handler of a word whose own handling is not built yet (sounds, sound
// tables, fog and vision).
void CG_PendingServerCommand(int32_t localClientNum, const char* word);
