// The client game's side of the reliable server commands: the copy of the
// server's queue handed over with every snapshot, the loop that runs the
// commands once each in order, and the dispatcher with the general
// commands' handlers.
#include "cgame/cg_servercmds.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "bgame/bg_reliable_commands.h"
#include "bgame/bg_weapon_states.h"
#include "cgame/cg_configstrings.h"
#include "cgame/cg_fogcmds.h"
#include "cgame/cg_menus.h"
#include "cgame/cg_public.h"
#include "cgame/cg_servercmds_services.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_soundcmds.h"
#include "cgame/cg_start.h"
#include "cgame/cg_weapon_names.h"
#include "cgame/hud/cg_hud.h"
#include "core/com_clock.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/text/com_string.h"
#include "core/text/localize.h"
#include "effects/fx_public.h"
#include "renderer/back/model/r_stages.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "online/live_public.h"
#include "physics/engine/phys_impulse.h"
#include "physics/engine/phys_world.h"

void CG_StandInRecordExecutedServerCommand(const char* text);  // cg_servercmds_standin.cpp

namespace {

// Configstring ranges the commands index into.
constexpr int32_t CS_MODEL_NAMES = 2431;  // "addviewmodel": 2431 + model index
// 3454 - 2431 + 1 = 1024 names, so model index 1023 is the last one accepted.
constexpr int32_t CS_MODEL_NAMES_LAST = 3454;
constexpr int32_t CS_TAG_NAMES = 5295;  // view-model commands: 5295 + tag index
// 64 tag names; the weapon set and the configuration text follow them.
constexpr int32_t CS_TAG_NAMES_LAST = 5358;
// Centre-print texts keep at most this many characters.
constexpr size_t CENTER_PRINT_CHARS = 1024;
// Controls the online services and menus are asked for: local client 0's.
int32_t controllerOf(int32_t localClientNum) { return localClientNum; }

// One slot per local client in each array. In copies, acknowledge is the number of the last
// command passed; awaited means something only while waiting is set; state holds what the handlers
// leave behind for the rest of the client game.
struct ServerCommandGlobals {
  ReliableCommandQueue copies[CG_MAX_LOCAL_CLIENTS];
  int32_t awaited[CG_MAX_LOCAL_CLIENTS];
  bool waiting[CG_MAX_LOCAL_CLIENTS];
  CgServerCommandState state[CG_MAX_LOCAL_CLIENTS];
};

// Zero is the resting value for most fields, but a scale has to rest at 1. The scale's lerp starts
// and ends there too, so it changes nothing until a command starts it.
void resetState(CgServerCommandState& s) {
  s = CgServerCommandState{};
  s.fovScale = 1.0f;
  s.fovScaleLerp.start = s.fovScaleLerp.target = 1.0f;
  s.effectsTimeScale = CG_START_EFFECTS_TIME_SCALE;
}

// Built through resetState so that the scales are already 1 before anyone calls
// CG_ResetServerCommandState.
ServerCommandGlobals cgCommands = [] {
  ServerCommandGlobals g{};
  for (CgServerCommandState& s : g.state) resetState(s);
  return g;
}();

// ---- argument readers: the C library's conversions -------------------------------

// A decimal integer as strtol reads it, saturated to 32 bits the way a
// 32-bit long saturates.
int32_t argInt(int32_t index) {
  // Text without leading digits reads as 0, and 5000000000 comes back as 2147483647. Reading into
  // 64 bits first makes the clamp below independent of the platform's long.
  const long long v = std::strtoll(Cmd_Argv(index), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}
// strtod also accepts "nan" and "inf", so a handler that converts the result to an integer has to
// clamp it first, as cmdScreenFade does.
float argFloat(int32_t index) { return float(std::strtod(Cmd_Argv(index), nullptr)); }
// Reads three arguments in a row, starting at first.
void argVector(int32_t first, float* out) {
  for (int32_t i = 0; i < 3; ++i) out[i] = argFloat(first + i);
}

// The text of configstring base + offset when that index lies in
// [base, last], else null.
const char* indexedConfigstring(int32_t base, int32_t last, int32_t offset) {
  // Comparing the offset with last - base avoids overflowing base + offset when argInt has
  // saturated. For tags, 63 passes (5295 + 63 = 5358) and 64 gives null.
  if (offset < 0 || offset > last - base) return nullptr;
  return CL_GetConfigstring(base + offset);
}

// Does no range check: the handlers rely on CG_DispatchServerCommand having refused invalid
// clients.
CgServerCommandState& stateOf(int32_t lc) { return cgCommands.state[lc]; }
int32_t clientTime(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  return cgs ? cgs->time : 0;
}

// ---- the general commands --------------------------------------------------------

using Handler = void (*)(int32_t lc, const char* text);

// Has the same effect as a word missing from the table, which the dispatcher ignores silently.
void cmdNothing(int32_t, const char*) {}
void cmdDropTwoIntegers(int32_t, const char*) {
  (void)argInt(1);
  (void)argInt(2);
}

void cmdCenterPrint(int32_t lc, const char*) {
  // The extra byte is for the terminator. The text is copied into this buffer, so a longer one is
  // cut to fit, and a null localization becomes an empty print.
  char text[CENTER_PRINT_CHARS + 1];
  const char* localized = Loc_LocalizeTextMessage(Cmd_Argv(1), "Center Print", 0);
  I_strncpyz(text, localized ? localized : "", int32_t(sizeof(text)));
  CG_SetCenterPrint(lc, text, CG_GetServerTime());
}

// The raw line after the word and its blank: further blanks stay in the text.
const char* rawRest(const char* text, size_t skip) {
  // The length test covers a line that is only the word: "gm" has 2 characters, fewer than the 3
  // to skip, and yields an empty message instead of a pointer past the terminator.
  return std::strlen(text) >= skip ? text + skip : "";
}
void cmdGameMessage(int32_t lc, const char* text) {
  // Skips "gm" and one blank, so "gm  hello" keeps its second blank. Cmd_Argv would give only a
  // single token.
  const char* localized = Loc_LocalizeTextMessage(rawRest(text, 3), "game message", 0);
  CG_GameMessage(lc, localized ? localized : "", 0);
}
void cmdBoldGameMessage(int32_t lc, const char* text) {
  // One more than for "gm", because the word has three letters; the skip must match the word's
  // length in the command table.
  const char* localized = Loc_LocalizeTextMessage(rawRest(text, 4), "bold game message", 0);
  CG_BoldGameMessage(lc, localized ? localized : "", 0);
}
// The kind goes to CG_GameMessage unchanged; plain game messages pass 0 there.
void objectiveMessage(int32_t lc, int32_t kind) {
  const char* localized = Loc_LocalizeTextMessage(Cmd_Argv(1), "game message", 0);
  CG_GameMessage(lc, localized ? localized : "", kind);
}
void cmdObjectiveUpdate(int32_t lc, const char*) { objectiveMessage(lc, 3); }
void cmdObjectiveComplete(int32_t lc, const char*) { objectiveMessage(lc, 5); }
void cmdObjectiveFailed(int32_t lc, const char*) { objectiveMessage(lc, 9); }

// Keeps the client time of the opening, and closing writes 0. The same 0 results when there is no
// client state to read a time from.
void cmdOpenDeadScreen(int32_t lc, const char*) { stateOf(lc).deadScreenStartTime = clientTime(lc); }
void cmdCloseDeadScreen(int32_t lc, const char*) { stateOf(lc).deadScreenStartTime = 0; }
void cmdOpenVictoryScreen(int32_t lc, const char*) { CG_OpenVictoryScreen(lc, "victoryscreen"); }
void cmdGameSaveStart(int32_t lc, const char*) { stateOf(lc).gameSaveInProgress = 1; }
// Both "gamesaved" and "gamesavefailed" lead here, so the flag is cleared whatever the outcome.
void cmdGameSaveEnd(int32_t lc, const char*) { stateOf(lc).gameSaveInProgress = 0; }

void cmdSwitchWeapon(int32_t lc, const char*) {
  const uint32_t weapon = uint32_t(argInt(1));
  // The command carries only the weapon. The alternate mode comes from the first held slot with
  // that weapon, so the switch returns to the mode last used; a weapon not held gets 0.
  uint8_t altMode = 0;
  if (const ClientGameState* cgs = CG_GetClientGameState(lc)) {
    const PlayerState& ps = cgs->predictedPlayerState;
    for (int32_t i = 0; i < MAX_HELD_WEAPONS; ++i) {
      if (ps.heldWeapons[i] != weapon) continue;
      altMode = ps.heldWeaponStates[i].altModeLastUsed;
      break;
    }
  }
  CG_SelectServerWeapon(lc, weapon, altMode);
}

void cmdOffhand(int32_t lc, const char*) {
  CG_SetHudOffhandItem(lc, argInt(1));
  CG_FlagHudItemChanged(lc, 2);
}

void cmdScreenBlur(int32_t lc, const char*) { CG_StartScreenBlur(lc, argInt(1), argFloat(2), argInt(3), argInt(4)); }
void cmdClearBlur(int32_t lc, const char*) { CG_ClearScreenBlur(lc); }

// The alpha 0..1 as a byte, truncated; the server's number is clamped first
// so that no out-of-range or NaN value reaches the conversion.
void cmdScreenFade(int32_t lc, const char*) {
  float alpha = argFloat(1);
  if (!(alpha > 0.0f)) alpha = 0.0f;
  if (alpha > 1.0f) alpha = 1.0f;
  // The conversion truncates: an alpha of 0.5 is 127.5 and becomes 127.
  CG_StartScreenFade(lc, int32_t(alpha * 255.0f), argInt(2), argInt(3));
}

void cmdTimeSlow(int32_t lc, const char*) { CG_StartSlowMotion(lc, argInt(1), argFloat(2), argFloat(3)); }

void cmdSlowAim(int32_t lc, const char*) {
  // The first argument is the switch; when it is 0 the four values after it are not read.
  if (argInt(1) == 0) {
    AimAssist_ClearSlowdown(lc);
    return;
  }
  const float values[4] = {argFloat(2), argFloat(3), argFloat(4), argFloat(5)};
  AimAssist_SetSlowdown(lc, values);
}

void cmdWaterSheeting(int32_t lc, const char*) {
  if (argInt(1) == 0) {
    CG_StopWaterSheeting(lc);
    return;
  }
  const int32_t duration = argInt(2);
  // A negative duration asks for the default of 3000, while 0 is passed on as it is.
  CG_StartWaterSheeting(lc, duration < 0 ? 3000 : duration);
}

void cmdAddViewModel(int32_t lc, const char*) {
  const int32_t modelIndex = argInt(1);
  // The name is looked up only to check the index: the attachment call receives the index itself,
  // but the tag by its name.
  const char* model = indexedConfigstring(CS_MODEL_NAMES, CS_MODEL_NAMES_LAST, modelIndex);
  const char* tag = indexedConfigstring(CS_TAG_NAMES, CS_TAG_NAMES_LAST, argInt(2));
  if (!model || !tag) return;
  float offset[3], angles[3];
  // Arguments 3 to 5 are the offset and 6 to 8 the angles.
  argVector(3, offset);
  argVector(6, angles);
  CG_AddCustomAttachment(lc, modelIndex, tag, offset, angles);
}
void cmdClearViewModels(int32_t lc, const char*) { CG_ClearCustomAttachments(lc); }

void viewModelBone(int32_t lc, bool hide) {
  // The command sends a tag index. It is turned into a name through the configstrings and then
  // into the script string that the view model's bones are addressed by.
  const char* tag = indexedConfigstring(CS_TAG_NAMES, CS_TAG_NAMES_LAST, argInt(1));
  if (!tag) return;
  const ScrString bone = ScrString_Find(tag);
  if (hide)
    CG_HideViewModelBone(lc, bone);
  else
    CG_UnhideViewModelBone(lc, bone);
}
void cmdHidePartViewModel(int32_t lc, const char*) { viewModelBone(lc, true); }
void cmdUnhidePartViewModel(int32_t lc, const char*) { viewModelBone(lc, false); }
void cmdShowViewModel(int32_t lc, const char*) { stateOf(lc).viewModelHidden = 0; }
void cmdHideViewModel(int32_t lc, const char*) {
  // Hiding also resets the predicted player's weapon state; showing the model again only clears
  // the flag.
  stateOf(lc).viewModelHidden = 1;
  if (ClientGameState* cgs = CG_GetClientGameState(lc)) PM_ResetWeaponState(&cgs->predictedPlayerState, 0);
}

void cmdReticleLockOn(int32_t lc, const char*) {
  // Only the low 16 bits of the first number are kept, so -1 arrives as 65535.
  CG_SetVehicleReticleLock(lc, argInt(1) & 0xFFFF, argInt(2), clientTime(lc));
}

void cmdPhysicsGravity(int32_t lc, const char*) {
  // Cmd_Argc counts the command word too: 4 means the word and three numbers. A line of any other
  // length is ignored.
  if (Cmd_Argc() != 4) return;
  float gravity[3];
  argVector(1, gravity);
  // A zero vector is replaced by (0, 0, -1), so the physics never receives a gravity without a
  // direction from this command.
  if (gravity[0] == 0.0f && gravity[1] == 0.0f && gravity[2] == 0.0f) gravity[2] = -1.0f;
  Phys_SetGravityAll(gravity);
  // Called after the new gravity is set, so that what wakes up moves under the new vector.
  DynEnt_WakeForGravityChange(lc);
}
void cmdPhysicsWakeup(int32_t, const char*) {
  // The word, the three coordinates of the point and the radius.
  if (Cmd_Argc() != 5) return;
  float point[3];
  argVector(1, point);
  DynEnt_WakeInRadius(point, argFloat(4));
}
void cmdPhysicsJitter(int32_t, const char*) {
  float point[3];
  argVector(1, point);
  // World 1, the client world of the effects and marks.
  Phys_AddExplosion(PHYS_ID_EFFECTS, point, argFloat(4), argFloat(5), argFloat(6), argFloat(7));
}

void cmdUploadScore(int32_t lc, const char*) { LB_RecordScore(controllerOf(lc), Cmd_Argv(1), argInt(2)); }
void cmdUploadLeaderboards(int32_t lc, const char*) { LB_WriteLeaderboards(controllerOf(lc)); }
void cmdGiveAchievement(int32_t lc, const char*) { Live_GiveAchievement(controllerOf(lc), Cmd_Argv(1)); }

void cmdSetWaterEffects(int32_t lc, const char*) {
  for (int32_t i = 0; i < 4; ++i) stateOf(lc).waterTransitionEffects[i] = argInt(1 + i);
}
void cmdRenderCommand(int32_t lc, const char*) {
  const char* letter = Cmd_Argv(1);
  // Any letter other than "a" and "b" leaves the flag as it was.
  if (std::strcmp(letter, "a") == 0) CG_SetViewRenderCmdFlag(lc, 1);
  else if (std::strcmp(letter, "b") == 0) CG_SetViewRenderCmdFlag(lc, 0);
}
// The portal group named by a targetname's canonical string (both numbers
// must be sent).
void cmdEnablePortalGroup(int32_t, const char*) {
  // The word and both numbers make 3. Further arguments are tolerated, unlike in the gravity and
  // wakeup commands.
  if (Cmd_Argc() < 3) return;
  R_EnablePortalGroup(argInt(1), argInt(2) != 0);
}

void cmdSetTurretFov(int32_t lc, const char*) { stateOf(lc).turretFov = argFloat(1); }
// The caller supplies the start value; the target and the duration are arguments 1 and 2 of the
// current command.
void startLerp(CgFovLerp& lerp, float start) {
  lerp.start = start;
  lerp.target = argFloat(1);
  lerp.duration = argInt(2);
  // The remaining time starts at 1 or more even when the duration sent is 0 or negative. The
  // duration itself is stored as sent, so code that divides by it has to allow for 0.
  lerp.remaining = lerp.duration > 1 ? lerp.duration : 1;
}
// Both lerps start from the value in effect now, so a command that arrives during a running lerp
// continues from there without a jump.
void cmdSetLerpFov(int32_t lc, const char*) { startLerp(stateOf(lc).fovLerp, CG_ComputeFieldOfView(lc)); }
void cmdSetLerpFovScale(int32_t lc, const char*) { startLerp(stateOf(lc).fovScaleLerp, stateOf(lc).fovScale); }
void cmdDigitalDistort(int32_t lc, const char*) { CG_SetDigitalDistortion(lc, argFloat(1), argFloat(2)); }

void cmdSetHudDynamicLighting(int32_t lc, const char*) {
  CgServerCommandState& s = stateOf(lc);
  const int32_t time = argInt(1);
  for (int32_t i = 0; i < 3; ++i) {
    // Starting from the current values lets a new command take over in the middle of a change
    // without a jump.
    s.hudDynStart[i] = s.hudDynCurrent[i];
    s.hudDynTarget[i] = argFloat(2 + i);
  }
  s.hudDynDuration = time;
  s.hudDynRemaining = time;
}

void cmdRemapStage(int32_t, const char*) {
  float a[3], b[3];
  argVector(2, a);
  argVector(5, b);
  // Argument 1 is the switch, 2 to 4 fill the first vector and 5 to 7 the second.
  R_RemapStage(argInt(1) != 0, a, b);
}
void cmdViewModelMaterialScript(int32_t lc, const char*) { CG_FadeViewModel(lc, argFloat(1), argFloat(2)); }

void cmdSetClientDvar(int32_t, const char*) {
  const char* name = Cmd_Argv(1);
  // This is the one dvar the server may set through this command, compared without regard to case.
  // Any other name raises a drop error, which unwinds out of the handler before the set below.
  if (I_stricmp(name, "hud_drawHUD") != 0)
    Com_Error(ERR_DROP, "\x1f\"%s\" is not a valid dvar to set using setclientdvar", name);
  // Uses the fixed name rather than the spelling received, which may differ in case.
  Dvar_SetFromStringByNameFromSource("hud_drawHUD", Cmd_Argv(2), DvarSetSource(4));
}
void cmdSetWatchedDvar(int32_t lc, const char*) {
  // An unknown name gets no answer. The update carries the dvar's registered name, not the text
  // that was sent.
  if (const dvar* d = Dvar_FindVar(Cmd_Argv(1))) CG_SendWatchedDvarUpdate(controllerOf(lc), d->name);
}

// Words whose handling is not built here yet.
void cmdSound(int32_t lc, const char*) { CG_DispatchSoundCommand(lc, Cmd_Argv(0)); }
// One handler serves all the fog, vision and light words; word 0 goes along so that the callee can
// tell them apart.
void cmdFogVision(int32_t lc, const char*) { CG_FogVisionServerCommand(lc, Cmd_Argv(0)); }
// Passes the raw line as well, as the message commands need it, since tokens alone lose the
// original spacing.
void cmdConfigstring(int32_t lc, const char* text) { CG_ServerConfigstringCommand(lc, text); }
// Only the client number is passed on. The line stays tokenized during the call, so the command's
// arguments are still available through Cmd_Argv.
void cmdOpenMenu(int32_t lc, const char*) { CG_ServerOpenMenu(lc); }
void cmdCloseMenu(int32_t lc, const char*) { CG_ServerCloseMenu(lc); }
void cmdOpenPopup(int32_t lc, const char*) { CG_ServerOpenPopup(lc); }
void cmdClosePopup(int32_t lc, const char*) { CG_ServerClosePopup(lc); }
void cmdShowNotify(int32_t lc, const char*) { CG_ServerShowNotify(lc); }
void cmdSplash(int32_t lc, const char*) { CG_ServerSplash(lc); }
void cmdLuiNotifyEvent(int32_t lc, const char*) { CG_ServerLuiNotifyEvent(lc); }
void cmdLuiOpenMenu(int32_t lc, const char*) { CG_ServerLuiOpenMenu(lc); }
void cmdStatsDelta(int32_t lc, const char*) { CG_ServerStatsDelta(lc); }
// Takes no client number: the call is the same for whichever local client ran the command.
void cmdTransient(int32_t, const char*) { CG_ServerTransient(); }

// A row ties a command word to its handler. Several words may share one handler, which then looks
// at word 0 if it has to tell them apart.
struct CommandWord {
  const char* word;
  Handler handler;
};
// Searched from the top with an exact, case-sensitive comparison, so "eqLerp" and "showViewModel"
// match only in this spelling. A new command needs a handler and a row here.
constexpr CommandWord COMMANDS[] = {
    // general commands
    {"cp", cmdCenterPrint},
    {"gm", cmdGameMessage},
    {"gmb", cmdBoldGameMessage},
    {"obj_update", cmdObjectiveUpdate},
    {"obj_complete", cmdObjectiveComplete},
    {"obj_failed", cmdObjectiveFailed},
    {"opendeadscreen", cmdOpenDeadScreen},
    {"closedeadscreen", cmdCloseDeadScreen},
    {"openvictoryscreen", cmdOpenVictoryScreen},
    {"gamesavestart", cmdGameSaveStart},
    {"gamesaved", cmdGameSaveEnd},
    {"gamesavefailed", cmdGameSaveEnd},
    {"print", cmdNothing},
    {"O", cmdDropTwoIntegers},
    {"sw", cmdSwitchWeapon},
    {"offhand", cmdOffhand},
    {"scr_blur", cmdScreenBlur},
    {"clear_blur", cmdClearBlur},
    {"scr_fade", cmdScreenFade},
    {"time_slow", cmdTimeSlow},
    {"slowaim", cmdSlowAim},
    {"watersheeting", cmdWaterSheeting},
    {"addviewmodel", cmdAddViewModel},
    {"clearviewmodels", cmdClearViewModels},
    {"hidepartvm", cmdHidePartViewModel},
    {"unhidepartvm", cmdUnhidePartViewModel},
    {"showViewModel", cmdShowViewModel},
    {"hideViewModel", cmdHideViewModel},
    {"ret_lock_on", cmdReticleLockOn},
    {"phys_grav", cmdPhysicsGravity},
    {"phys_wakeup", cmdPhysicsWakeup},
    {"physjit", cmdPhysicsJitter},
    {"upscore", cmdUploadScore},
    {"upleaderboards", cmdUploadLeaderboards},
    {"give_achievement", cmdGiveAchievement},
    {"setwfx", cmdSetWaterEffects},
    {"rendercmd", cmdRenderCommand},
    {"enablepg", cmdEnablePortalGroup},
    {"set_turret_fov", cmdSetTurretFov},
    {"set_lerp_fov", cmdSetLerpFov},
    {"set_lerp_fov_scale", cmdSetLerpFovScale},
    {"digitaldistort", cmdDigitalDistort},
    {"set_hud_dyn", cmdSetHudDynamicLighting},
    {"remapstage", cmdRemapStage},
    {"vm_mat_scr", cmdViewModelMaterialScript},
    {"setclientdvar", cmdSetClientDvar},
    {"setwatcheddvar", cmdSetWatchedDvar},
    // menus, popups and notices
    {"openmenu", cmdOpenMenu},
    {"closemenu", cmdCloseMenu},
    {"popupopen", cmdOpenPopup},
    {"popupclose", cmdClosePopup},
    {"menu_show_notify", cmdShowNotify},
    {"splash", cmdSplash},
    {"luinotifyevent", cmdLuiNotifyEvent},
    {"luiopenmenu", cmdLuiOpenMenu},
    // configstrings
    {"cs", cmdConfigstring},
    // sound-table presets
    {"eqtable", cmdSound},
    {"occlusiontable", cmdSound},
    {"reverbtable", cmdSound},
    {"timescaletable", cmdSound},
    {"volmodtable", cmdSound},
    {"whizbytable", cmdSound},
    // sounds
    {"s", cmdSound},
    {"as", cmdSound},
    {"ls", cmdSound},
    {"ls_stop", cmdSound},
    {"checksound", cmdSound},
    {"snd_fade", cmdSound},
    {"level_snd_fade", cmdSound},
    {"snd_time", cmdSound},
    {"snd_trace", cmdSound},
    {"snd_timereset", cmdSound},
    {"mu_play", cmdSound},
    {"mu_stop", cmdSound},
    {"foley", cmdSound},
    {"playdamb", cmdSound},
    {"stopdamb", cmdSound},
    {"addsubmix", cmdSound},
    {"clearsubmix", cmdSound},
    {"clearallsubmixes", cmdSound},
    {"blendsubmix", cmdSound},
    {"makestickysubmix", cmdSound},
    {"makeunstickysubmix", cmdSound},
    {"cwepctxt", cmdSound},
    {"enablecontext", cmdSound},
    {"disablecontext", cmdSound},
    {"addmutedevice", cmdSound},
    {"removemutedevice", cmdSound},
    {"eq", cmdSound},
    {"eqbands", cmdSound},
    {"deactivateeq", cmdSound},
    {"eqLerp", cmdSound},
    {"painvisioneq", cmdSound},
    {"occlusion", cmdSound},
    {"deactocc", cmdSound},
    {"deactallocc", cmdSound},
    {"reverb", cmdSound},
    {"deactivatereverb", cmdSound},
    {"setvolmod", cmdSound},
    {"enablezoom", cmdSound},
    {"disablezoom", cmdSound},
    {"enablefocus", cmdSound},
    {"disablefocus", cmdSound},
    {"whizbyoffset", cmdSound},
    {"whizbyprobs", cmdSound},
    {"whizbyspreads", cmdSound},
    {"whizbyradii", cmdSound},
    {"setctaudzone", cmdSound},
    {"setctaudzonelerp", cmdSound},
    {"setctaudzonepartial", cmdSound},
    {"clrctaudzone", cmdSound},
    // fog, vision and light
    {"fog", cmdFogVision},
    {"atmosfog", cmdFogVision},
    {"wfog", cmdFogVision},
    {"thermalfog", cmdFogVision},
    {"nightfog", cmdFogVision},
    {"clearthermalfog", cmdFogVision},
    {"clearnightfog", cmdFogVision},
    {"visionset_stage", cmdFogVision},
    {"visionset_script", cmdFogVision},
    {"visionset_script_slerp", cmdFogVision},
    {"visionset_night", cmdFogVision},
    {"visionset_missilecam", cmdFogVision},
    {"visionset_thermal", cmdFogVision},
    {"visionset_pain", cmdFogVision},
    {"visionset_water", cmdFogVision},
    {"visionset_overdrive", cmdFogVision},
    {"lightset", cmdFogVision},
    {"clut", cmdFogVision},
    {"setvsovrd", cmdFogVision},
    // stats and transient zones
    {"N", cmdStatsDelta},
    {"transient", cmdTransient},
};

// Ends the tokenization however the dispatch leaves (the common error
// unwinds through it).
struct TokenizedLine {
  // The handlers read their arguments through Cmd_Argv, so an object of this type has to be alive
  // for the whole dispatch.
  explicit TokenizedLine(const char* text) { Cmd_TokenizeString(text, 0); }
  ~TokenizedLine() { Cmd_EndTokenizedString(); }
  // A copy would end the same tokenization a second time.
  TokenizedLine(const TokenizedLine&) = delete;
  TokenizedLine& operator=(const TokenizedLine&) = delete;
};

// Every per-client array here is indexed by this number, so the public functions test it before
// they touch one.
bool validClient(int32_t lc) { return lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS; }

// The text of command number in the copy, or null when the copy no longer
// holds it or its text is not inside the used block.
const char* commandText(const ReliableCommandQueue& copy, int32_t number) {
  // The copy holds the last SV_MAX_RELIABLE_COMMANDS numbers up to its sequence. Were the ring 256
  // long and the sequence 1000, 745 to 1000 would be held and 744 refused. The 64-bit difference
  // cannot overflow.
  if (number > copy.sequence || int64_t(copy.sequence) - number >= SV_MAX_RELIABLE_COMMANDS) return nullptr;
  // The last used byte must be a terminator, so a string that starts anywhere in the used block
  // also ends inside it.
  if (copy.used <= 0 || copy.used > SV_RELIABLE_TEXT_BYTES || copy.text[copy.used - 1] != '\0') return nullptr;
  // Masking picks the ring slot and equals a modulo only while the ring's size is a power of two.
  const uint32_t offset = copy.offsets[uint32_t(number) & (SV_MAX_RELIABLE_COMMANDS - 1)];
  if (offset >= uint32_t(copy.used)) return nullptr;
  return copy.text + offset;
}

}  // namespace

// ---- the reliable copy -----------------------------------------------------------

ReliableCommandQueue* CG_GetReliableCopy(int32_t localClientNum) {
  if (!validClient(localClientNum)) return nullptr;
  return &cgCommands.copies[localClientNum];
}

// Moves the point where CG_RunServerCommands picks up: after an acknowledge of 10 the next command
// run is 11. Nothing happens for an invalid client.
void CG_SetReliableAcknowledge(int32_t localClientNum, int32_t acknowledge) {
  if (ReliableCommandQueue* copy = CG_GetReliableCopy(localClientNum)) copy->acknowledge = acknowledge;
}

// The order matters to commands such as "addviewmodel" and "hidepartvm", whose handlers look names
// up in the configstrings: the changed strings are processed before any command can use them.
void CG_ExecuteNewServerCommands(int32_t localClientNum) {
  // The table's changes came with the hand-over, before its commands.
  CG_RunChangedConfigstrings(localClientNum);
  if (const ReliableCommandQueue* copy = CG_GetReliableCopy(localClientNum))
    CG_RunServerCommands(localClientNum, copy->sequence);
}

const char* CG_GetConfigString(int32_t index) { return CL_GetConfigstring(index); }

void CG_ClearServerCommandState() {
  for (ReliableCommandQueue& copy : cgCommands.copies) copy = ReliableCommandQueue{};
  for (int32_t lc = 0; lc < CG_MAX_LOCAL_CLIENTS; ++lc) {
    // Waits are dropped along with the copies, because the numbers they name belong to the queue
    // that has just been emptied.
    cgCommands.awaited[lc] = 0;
    cgCommands.waiting[lc] = false;
  }
  CG_ResetServerCommandState();
  CG_ClearConfigstringState();
  for (int32_t lc = 0; lc < CG_MAX_LOCAL_CLIENTS; ++lc) CG_ResetMenuState(lc);
  CG_ReleaseConfigstrings();
}

// ---- the loop ------------------------------------------------------------------------

void CG_RunServerCommands(int32_t localClientNum, int32_t targetSequence) {
  // Not const, because the loop below advances the copy's acknowledge.
  ReliableCommandQueue* copy = CG_GetReliableCopy(localClientNum);
  if (!copy) return;
  // Never past what the copy holds: the rest has not arrived.
  if (targetSequence > copy->sequence) targetSequence = copy->sequence;
  // Commands more than a ring behind are gone from the copy: start after
  // them rather than walk the gap.
  if (int64_t(targetSequence) - copy->acknowledge > SV_MAX_RELIABLE_COMMANDS) {
    // Leaves exactly one ring of commands to run. With a ring of 256, an acknowledge of 100 and a
    // target of 1000, it moves to 744, and the first command run is 745, the oldest a copy with
    // sequence 1000 still holds.
    copy->acknowledge = targetSequence - SV_MAX_RELIABLE_COMMANDS;
    // A wait for a skipped number would never be met by the loop, so it ends here.
    if (cgCommands.awaited[localClientNum] <= copy->acknowledge) cgCommands.waiting[localClientNum] = false;
  }
  while (copy->acknowledge < targetSequence) {
    // Counted before it runs: a command that leaves through an error is not run again by the next
    // call.
    const int32_t number = ++copy->acknowledge;
    // The wait ends when its number is reached, before the text is looked up, so a command without
    // usable text ends it too. The handler already sees the wait as over.
    if (cgCommands.waiting[localClientNum] && cgCommands.awaited[localClientNum] == number)
      cgCommands.waiting[localClientNum] = false;
    const char* text = commandText(*copy, number);
    // A number without usable text is passed over; it stays acknowledged and the commands after it
    // still run.
    if (!text) continue;
    CG_StandInRecordExecutedServerCommand(text);
    // Lives until the end of this pass, so each command's tokens are released before the next line
    // is tokenized.
    TokenizedLine line(text);
    CG_DispatchServerCommand(localClientNum, text);
  }
}

// Expects the line to be tokenized already: the word comes from Cmd_Argv, while text only serves
// the handlers that need the raw line.
void CG_DispatchServerCommand(int32_t localClientNum, const char* text) {
  if (!validClient(localClientNum) || !text) return;
  const char* word = Cmd_Argv(0);
  // Checked ahead of the table because it ends the session through the error path instead of
  // running a handler.
  if (std::strcmp(word, "disconnect") == 0) Com_Error(ERR_SERVERDISCONNECT, "EXE_SERVER_DISCONNECTED");
  if (!*word) return;
  for (const CommandWord& c : COMMANDS) {
    if (std::strcmp(word, c.word) != 0) continue;
    c.handler(localClientNum, text);
    // The first match ends the search. A word that matches no row runs off the end of the loop
    // without a message.
    return;
  }
}

// ---- the waiting pair and the commands' state -------------------------------------

void CG_SetServerCommandWait(int32_t localClientNum, int32_t sequence) {
  // The number should be one that has not run yet, since the loop ends the wait only when it
  // reaches or skips past it. A second call replaces the earlier number.
  if (!validClient(localClientNum)) return;
  cgCommands.awaited[localClientNum] = sequence;
  cgCommands.waiting[localClientNum] = true;
}

bool CG_IsWaitingForServerCommand(int32_t localClientNum) {
  return validClient(localClientNum) && cgCommands.waiting[localClientNum];
}

int32_t CG_GetAwaitedServerCommand(int32_t localClientNum) {
  // The number stays readable after the wait has ended, because the loop clears only the flag. Ask
  // CG_IsWaitingForServerCommand whether it still counts.
  return validClient(localClientNum) ? cgCommands.awaited[localClientNum] : 0;
}

CgServerCommandState* CG_GetServerCommandState(int32_t localClientNum) {
  // Hands out the live record, so writes through the pointer are seen by the handlers and last
  // until the next reset.
  return validClient(localClientNum) ? &cgCommands.state[localClientNum] : nullptr;
}

void CG_ResetServerCommandState() {
  // Resets what the commands have set for every local client, but leaves the reliable copies and
  // the waits alone; CG_ClearServerCommandState clears those as well.
  for (CgServerCommandState& s : cgCommands.state) resetState(s);
}
