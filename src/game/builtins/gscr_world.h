// Builtins over the level's fixtures and the flag words the client reads:
// the glass panes, prompt texts and cursor icons of usable entities,
// trigger flags, missile guidance, entity flag bits and contents, and the
// player's scripted view-model animations, flag bits and small client
// commands. Each reads its arguments from the script stack and pushes at
// most one result; a failed check is a script error (Scr_Error), after
// which the routine returns: what it stored before the check stays.
#pragma once

#include <cstdint>

#include "script/scr_value.h"

// ======== glass (gscr_glass.cpp) ========
void GScr_GetGlass(ScrEntRef self, uint32_t id);
void GScr_GetGlassArray(ScrEntRef self, uint32_t id);
void GScr_GetGlassOrigin(ScrEntRef self, uint32_t id);
void GScr_IsGlassDestroyed(ScrEntRef self, uint32_t id);
void GScr_DestroyGlass(ScrEntRef self, uint32_t id);
void GScr_DeleteGlass(ScrEntRef self, uint32_t id);

// ======== prompts and triggers (gscr_hint.cpp), methods ========
// Cursor-hint kinds: -1 (stored as 0xff) inherits (use triggers only).
inline constexpr uint8_t CURSOR_HINT_INHERIT = 0xff;
inline constexpr uint8_t CURSOR_HINT_NOICON = 1;
inline constexpr uint8_t CURSOR_HINT_ACTIVATE = 2;
inline constexpr uint8_t CURSOR_HINT_HEALTH = 3;
inline constexpr uint8_t CURSOR_HINT_FRIENDLY = 4;
void GScr_SetCursorHint(ScrEntRef self, uint32_t index);
void GScr_SetHintString(ScrEntRef self, uint32_t index);
void GScr_SetPlayerHintString(ScrEntRef self, uint32_t index);
void GScr_ClearPlayerHintString(ScrEntRef self, uint32_t index);
void GScr_SetUseTriggerFlag(ScrEntRef self, uint32_t index);
void GScr_SetUseTouchSpawnFlag2(ScrEntRef self, uint32_t index);
void GScr_SetDamageTriggerFlag14(ScrEntRef self, uint32_t index);
void GScr_ClearDamageTriggerFlag14(ScrEntRef self, uint32_t index);

// ======== missiles, entity flags, contents (gscr_entity_flags.cpp) ========
// GameEntity::missileGuidanceFlags phase bits of the flight code.
inline constexpr uint32_t MISSILE_GUIDANCE_PHASE_8 = 0x8;
inline constexpr uint32_t MISSILE_GUIDANCE_PHASE_10 = 0x10;
// GameEntity::missileAttackMode.
inline constexpr uint32_t MISSILE_ATTACK_TOP = 0;
inline constexpr uint32_t MISSILE_ATTACK_DIRECT = 1;
void GScr_SetMissileTargetEntity(ScrEntRef self, uint32_t index);
void GScr_SetMissileTargetPos(ScrEntRef self, uint32_t index);
void GScr_ClearMissileTarget(ScrEntRef self, uint32_t index);
void GScr_SetMissileAttackDirect(ScrEntRef self, uint32_t index);
void GScr_SetMissileAttackTop(ScrEntRef self, uint32_t index);
void GScr_GetMissileOwner(ScrEntRef self, uint32_t id);
void GScr_SetEntityFlagBit10(ScrEntRef self, uint32_t index);
void GScr_ClearEntityFlagBit10(ScrEntRef self, uint32_t index);
void GScr_SetEntityFlagBit11(ScrEntRef self, uint32_t index);
void GScr_ClearEntityFlagBit11(ScrEntRef self, uint32_t index);
void GScr_SetEntityFlagBit14(ScrEntRef self, uint32_t index);
void GScr_ClearEntityFlagBit14(ScrEntRef self, uint32_t index);
void GScr_SetEntityFlagBit4(ScrEntRef self, uint32_t index);
void GScr_ClearEntityFlagBit4(ScrEntRef self, uint32_t index);
void GScr_SetEntityFlagBit16(ScrEntRef self, uint32_t index);
void GScr_ClearEntityFlagBit16(ScrEntRef self, uint32_t index);
void GScr_SetEntityFlagBit27(ScrEntRef self, uint32_t index);
void GScr_ClearEntityFlagBit27(ScrEntRef self, uint32_t index);
void GScr_SetEntityFlagBit21(ScrEntRef self, uint32_t index);
void GScr_GetEntityFlagBit21(ScrEntRef self, uint32_t index);
void GScr_SetContents(ScrEntRef self, uint32_t index);
void GScr_MakeUsable(ScrEntRef self, uint32_t index);
void GScr_MakeUnusable(ScrEntRef self, uint32_t index);
void GScr_SetMoverEntityRef(ScrEntRef self, uint32_t index);

// ======== player view-model animations, flag bits, commands
// (gscr_player_flags.cpp), methods on a player ========
void GScr_PlayScriptedViewmodelAnim(ScrEntRef self, uint32_t index);
void GScr_SetNextScriptedViewmodelAnim(ScrEntRef self, uint32_t index);
void GScr_SetScriptedViewmodelAnimFraction(ScrEntRef self, uint32_t index);
void GScr_SetPlayerFlagBit5(ScrEntRef self, uint32_t index);
void GScr_ClearPlayerFlagBit5(ScrEntRef self, uint32_t index);
void GScr_SetPlayerFlagBit3(ScrEntRef self, uint32_t index);
void GScr_ClearPlayerFlagBit3(ScrEntRef self, uint32_t index);
void GScr_SetPlayerFlagBit4(ScrEntRef self, uint32_t index);
void GScr_SetPlayerFlagBits10And11(ScrEntRef self, uint32_t index);
void GScr_SetPlayerFlagBit13Off(ScrEntRef self, uint32_t index);
void GScr_SetWeaponFlagBit29(ScrEntRef self, uint32_t index);
void GScr_SetMovementFlagBit21(ScrEntRef self, uint32_t index);
void GScr_ResetShellShock(ScrEntRef self, uint32_t index);
void GScr_SetDigitalDistort(ScrEntRef self, uint32_t index);
void GScr_EnablePortalGroup(ScrEntRef self, uint32_t index);

// ======== player links, view limits, projections (gscr_player_link.cpp),
// methods on a player ========
void GScr_SetLinkFlag8(ScrEntRef self, uint32_t index);
void GScr_SetLinkStyleD(ScrEntRef self, uint32_t index);
void GScr_SetLinkFlag20(ScrEntRef self, uint32_t index);
void GScr_ClearLinkFlag20(ScrEntRef self, uint32_t index);
void GScr_SetLinkFlag40(ScrEntRef self, uint32_t index);
void GScr_SetLinkFlag80(ScrEntRef self, uint32_t index);
void GScr_ClearLinkFlag80(ScrEntRef self, uint32_t index);
void GScr_SetLinkFlag100(ScrEntRef self, uint32_t index);
// (parent, [tag], [time s = 1], [accel s = 0], [decel s = 0]).
void GScr_PlayerLinkToBlendTimed(ScrEntRef self, uint32_t index);
// (parent, [tag], [view fraction = 0], [right], [left], [top], [bottom]
// arcs = 180, [style flag], [clamp flag]); the absolute link's tag must be
// "tag_player".
void GScr_PlayerLinkTo(ScrEntRef self, uint32_t index);
void GScr_PlayerLinkToDelta(ScrEntRef self, uint32_t index);
void GScr_PlayerLinkToAbsolute(ScrEntRef self, uint32_t index);
// (parent, [tag]): full view fraction, a free view.
void GScr_PlayerLinkToBlend(ScrEntRef self, uint32_t index);
// A linked player's second-flag-word script bit.
void GScr_SetLinkedFlag2(ScrEntRef self, uint32_t index);
void GScr_ClearLinkedFlag2(ScrEntRef self, uint32_t index);
// (entity, tag): the view follows the entity's tag.
void GScr_LinkViewToTag(ScrEntRef self, uint32_t index);
void GScr_LerpViewAngleClamp(ScrEntRef self, uint32_t index);
void GScr_SetViewArcsSecondary(ScrEntRef self, uint32_t index);
void GScr_EnablePlayerMotionOffsets(ScrEntRef self, uint32_t index);
void GScr_DisablePlayerMotionOffsets(ScrEntRef self, uint32_t index);
// Screen offsets from the view's centre on the 640 (853 with "wideScreen")
// by 480 virtual screen.
void GScr_WorldPointToScreenPos(ScrEntRef self, uint32_t index);
void GScr_WorldPointToScreenPosSafe(ScrEntRef self, uint32_t index);
void GScr_WorldPointInReticle(ScrEntRef self, uint32_t index);
void GScr_WorldPointInReticleBox(ScrEntRef self, uint32_t index);
void GScr_GetPlayerVelocity(ScrEntRef self, uint32_t index);
void GScr_GetPlayerRefEntity(ScrEntRef self, uint32_t index);
void GScr_SetStreamingOrigin(ScrEntRef self, uint32_t index);
void GScr_ClearStreamingOrigin(ScrEntRef self, uint32_t index);

// ======== profile, action slots, menus (gscr_player_profile.cpp), methods
// on a player ========
void GScr_GetProfileData(ScrEntRef self, uint32_t index);
void GScr_SetProfileData(ScrEntRef self, uint32_t index);
void GScr_GetProfileFlag(ScrEntRef self, uint32_t index);
void GScr_SetProfileFlag(ScrEntRef self, uint32_t index);
void GScr_SetActionSlotIcon(ScrEntRef self, uint32_t index);
void GScr_GetActionSlotIcon(ScrEntRef self, uint32_t index);
void GScr_LUIOpenMenu(ScrEntRef self, uint32_t index);
