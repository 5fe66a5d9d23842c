// Player movement, input and state methods: the movement and control bits
// of the player state, buttons, aim target, placement, perks, omnvars,
// command notifies, stance, view kick, depth of field and shell shock, and
// the player's script fields. Each reads its arguments from the script
// stack and pushes at most one result; a failed check is a script error.
#pragma once

#include <cstdint>

#include "script/scr_value.h"

// ======== buttons ========
void GScr_IsButtonPressed1(ScrEntRef self, uint32_t index);
void GScr_IsButtonPressed2(ScrEntRef self, uint32_t index);
void GScr_IsButtonPressed4(ScrEntRef self, uint32_t index);
void GScr_IsUseButtonPressed(ScrEntRef self, uint32_t index);
void GScr_IsButtonPressed400(ScrEntRef self, uint32_t index);
void GScr_IsButtonPressed4000(ScrEntRef self, uint32_t index);
void GScr_IsButtonPressed8000(ScrEntRef self, uint32_t index);
void GScr_IsButtonPressed4000000(ScrEntRef self, uint32_t index);
void GScr_IsButtonPressed800(ScrEntRef self, uint32_t index);

// ======== movement flags ========
void GScr_AllowMovementBit27(ScrEntRef self, uint32_t index);
void GScr_AllowMovementBit28(ScrEntRef self, uint32_t index);
void GScr_AllowMovementBit24(ScrEntRef self, uint32_t index);
void GScr_AllowMovementBit25(ScrEntRef self, uint32_t index);
void GScr_AllowMovementBit26(ScrEntRef self, uint32_t index);
void GScr_AllowMovementBit29(ScrEntRef self, uint32_t index);
void GScr_AllowMovementBit30(ScrEntRef self, uint32_t index);
void GScr_AllowMovementBit17(ScrEntRef self, uint32_t index);
void GScr_AllowMovementBit18(ScrEntRef self, uint32_t index);
void GScr_AllowMovementBit23(ScrEntRef self, uint32_t index);
void GScr_SetMovementBit22(ScrEntRef self, uint32_t index);
void GScr_SetMovementBit14(ScrEntRef self, uint32_t index);
void GScr_IsMovementBit2Set(ScrEntRef self, uint32_t index);
void GScr_IsMovementBit14Set(ScrEntRef self, uint32_t index);
void GScr_IsMovementBit20Set(ScrEntRef self, uint32_t index);
void GScr_IsMovementBit13Active(ScrEntRef self, uint32_t index);
void GScr_IsControlAFlag1Active(ScrEntRef self, uint32_t index);
void GScr_ForceStand(ScrEntRef self, uint32_t index);
void GScr_SetStanceEventBit5(ScrEntRef self, uint32_t index);

// ======== other flag words ========
void GScr_SetControlAFlag0(ScrEntRef self, uint32_t index);
void GScr_SetControlAFlag2(ScrEntRef self, uint32_t index);
void GScr_SetControlAFlag3(ScrEntRef self, uint32_t index);
void GScr_SetControlBFlag1(ScrEntRef self, uint32_t index);
void GScr_IsControlBFlag0Set(ScrEntRef self, uint32_t index);
void GScr_SetControlCFlag6(ScrEntRef self, uint32_t index);
void GScr_IsControlCFlag7Set(ScrEntRef self, uint32_t index);
void GScr_SetThirdFlagBit21(ScrEntRef self, uint32_t index);
void GScr_SetThirdFlagBit0(ScrEntRef self, uint32_t index);
void GScr_ClearThirdFlagBit0(ScrEntRef self, uint32_t index);
void GScr_SetThirdFlagBit16(ScrEntRef self, uint32_t index);
void GScr_ClearThirdFlagBit16(ScrEntRef self, uint32_t index);
void GScr_SetThirdFlagBit26(ScrEntRef self, uint32_t index);
void GScr_ClearThirdFlagBit26(ScrEntRef self, uint32_t index);
void GScr_SetThirdFlagBit17(ScrEntRef self, uint32_t index);
void GScr_ClearThirdFlagBit17(ScrEntRef self, uint32_t index);
void GScr_SetThirdFlagBit18(ScrEntRef self, uint32_t index);
void GScr_IsViewLinked(ScrEntRef self, uint32_t index);
void GScr_IsPlayerLinked(ScrEntRef self, uint32_t index);
void GScr_SetClientStatusBit2(ScrEntRef self, uint32_t index);
void GScr_SetClientStatusBit3(ScrEntRef self, uint32_t index);
void GScr_ClearClientStatusBit3(ScrEntRef self, uint32_t index);
void GScr_SetClientByteInverse(ScrEntRef self, uint32_t index);
void GScr_SetClientByteA(ScrEntRef self, uint32_t index);
void GScr_SetClientByteB(ScrEntRef self, uint32_t index);
void GScr_IsClientFlagByteSet(ScrEntRef self, uint32_t index);
void GScr_HasClientCount(ScrEntRef self, uint32_t index);

// ======== aim target ========
void GScr_SetAimTarget(ScrEntRef self, uint32_t index);
void GScr_SetAimTargetLockOn(ScrEntRef self, uint32_t index);
void GScr_ClearAimTarget(ScrEntRef self, uint32_t index);
void GScr_SetAimTargetBit4(ScrEntRef self, uint32_t index);
void GScr_SetAimTargetBit5(ScrEntRef self, uint32_t index);

// ======== placement and view ========
void GScr_SetPlayerOrigin(ScrEntRef self, uint32_t index);
void GScr_SetPlayerAngles(ScrEntRef self, uint32_t index);
void GScr_GetPlayerAngles(ScrEntRef self, uint32_t index);
void GScr_SetVelocity(ScrEntRef self, uint32_t index);
void GScr_GetPlayerStateVelocity(ScrEntRef self, uint32_t index);
void GScr_GetViewHeight(ScrEntRef self, uint32_t index);
void GScr_GetSpread(ScrEntRef self, uint32_t index);
void GScr_GetViewTraceInfoStub(ScrEntRef self, uint32_t index);
void GScr_GetZeroVector(ScrEntRef self, uint32_t index);
void GScr_SetOverrideValue(ScrEntRef self, uint32_t index);
void GScr_ClearOverrideValue(ScrEntRef self, uint32_t index);
void GScr_GetOverrideValue(ScrEntRef self, uint32_t index);
void GScr_GetPlayerFloatA(ScrEntRef self, uint32_t index);
void GScr_SetPlayerFloatA(ScrEntRef self, uint32_t index);
void GScr_GetPlayerFloatB(ScrEntRef self, uint32_t index);
void GScr_SetPlayerFloatB(ScrEntRef self, uint32_t index);
void GScr_GetPlayerTimeValue(ScrEntRef self, uint32_t index);
void GScr_SetMapOverlay(ScrEntRef self, uint32_t index);
void GScr_ClearMapOverlay(ScrEntRef self, uint32_t index);

// ======== input and identity ========
void GScr_GetMoveCommandAxes(ScrEntRef self, uint32_t index);
void GScr_GetLookCommandAxes(ScrEntRef self, uint32_t index);
void GScr_GetControllerAxesA(ScrEntRef self, uint32_t index);
void GScr_GetControllerAxesB(ScrEntRef self, uint32_t index);
void GScr_GetPlayerXuidHex(ScrEntRef self, uint32_t index);
void GScr_IsKeyDown(ScrEntRef self, uint32_t index);
void GScr_IsClientLinkedEntity(ScrEntRef self, uint32_t index);

// ======== perks, omnvars, commands ========
void GScr_SetPerk(ScrEntRef self, uint32_t index);
void GScr_HasPerk(ScrEntRef self, uint32_t index);
void GScr_UnsetPerk(ScrEntRef self, uint32_t index);
void GScr_ClearPerks(ScrEntRef self, uint32_t index);
void GScr_SetOmnvarForPlayer(ScrEntRef self, uint32_t index);
void GScr_GetOmnvarForPlayer(ScrEntRef self, uint32_t index);
void GScr_NotifyOnPlayerCommand(ScrEntRef self, uint32_t index);
void GScr_NotifyOnPlayerCommandRemove(ScrEntRef self, uint32_t index);
void GScr_ReturnEmptyString(ScrEntRef self, uint32_t index);

// ======== stance, view kick, depth of field, shell shock ========
void GScr_GetStance(ScrEntRef self, uint32_t index);
void GScr_SetStance(ScrEntRef self, uint32_t index);
void GScr_ViewKick(ScrEntRef self, uint32_t index);
void GScr_IsMovementFlag8Set(ScrEntRef self, uint32_t index);
void GScr_SetDepthOfField(ScrEntRef self, uint32_t index);
void GScr_SetViewModelDepthOfField(ScrEntRef self, uint32_t index);
void GScr_EnablePhysicalDepthOfField(ScrEntRef self, uint32_t index);
void GScr_DisablePhysicalDepthOfField(ScrEntRef self, uint32_t index);
void GScr_SetPhysicalDepthOfField(ScrEntRef self, uint32_t index);
void GScr_SetPhysicalViewModelDepthOfField(ScrEntRef self, uint32_t index);
void GScr_SetDepthOfFieldPair(ScrEntRef self, uint32_t index);
void GScr_ShellShock(ScrEntRef self, uint32_t index);
void GScr_StopShellShock(ScrEntRef self, uint32_t index);

// ======== player flags, values, links ========
void GScr_SetPlayerFlagBit15(ScrEntRef self, uint32_t index);
void GScr_ClearPlayerFlagBit15(ScrEntRef self, uint32_t index);
void GScr_SetPlayerFlagBit14(ScrEntRef self, uint32_t index);
void GScr_ClearPlayerFlagBit14(ScrEntRef self, uint32_t index);
void GScr_ClearPlayerFlagBit4(ScrEntRef self, uint32_t index);
void GScr_SetClientFlagBit22(ScrEntRef self, uint32_t index);
void GScr_SetClientFlagBit30(ScrEntRef self, uint32_t index);
void GScr_SetPlayerFloatField(ScrEntRef self, uint32_t index);
void GScr_SetPlayerTimer(ScrEntRef self, uint32_t index);
void GScr_GetLocalPlayerProfileData(ScrEntRef self, uint32_t index);
void GScr_LinkToControlledEntity(ScrEntRef self, uint32_t index);
void GScr_UnlinkFromControlledEntity(ScrEntRef self, uint32_t index);
void GScr_UnlinkView(ScrEntRef self, uint32_t index);
void GScr_ClearPlayerLinkFlags(ScrEntRef self, uint32_t index);

// ======== placement test ([offset]), view trace ([with entity], [distance]) ========
void GScr_TryNudgePlayer(ScrEntRef self, uint32_t index);
void GScr_GetViewTraceInfo(ScrEntRef self, uint32_t index);

// ======== any sentient's entity: knowledge of another, nearest node ========
void GScr_UpdateSentientKnowledge(ScrEntRef self, uint32_t index);
void GScr_GetNearestNode(ScrEntRef self, uint32_t index);

// ======== in and out of a vehicle through its use handler ========
void GScr_EnterVehicle(ScrEntRef self, uint32_t index);
void GScr_ExitVehicle(ScrEntRef self, uint32_t index);

// ======== mantle probe ([start], [angles], [full rules], [jump height]) ========
void GScr_CanMantle(ScrEntRef self, uint32_t index);
void GScr_GetMantleInfo(ScrEntRef self, uint32_t index);

// The player's script fields (the client table, selector 0x6000): installed
// by G_Init, registered at every link.
void Player_AddScriptFields();
void Player_InstallFieldTable();

// What the player methods read of the client shell, which sits above the
// game: the client installs these at its start; without them keys read up,
// axes zero, no profile setting exists and no co-op game runs.
struct GClientShellHooks {
  bool (*isKeyDown)(int32_t localClientNum, const char* keyName);
  // The two axis values of pair 0 or 1 of a local client's controller.
  void (*controllerAxes)(int32_t localClientNum, int32_t pair, float* out);
  // The value text of the profile setting of that name; false when none.
  bool (*profileSetting)(const char* name, char* out, int32_t size);
  bool (*isCoop)();
};
void G_SetClientShellHooks(const GClientShellHooks* hooks);  // null: none
