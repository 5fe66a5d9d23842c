// Profile commands, the menu-option dvars and the bookkeeping that keeps the
// profile in step with the game: time played, the daily stats summary, the
// gamepad configuration files, the dvars fed from the profile each frame,
// the clan items and the derived gear-unlock bits.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <strings.h>

#include "client/cl_gamepad.h"
#include "client/cl_profile.h"

#include "cgame/cg_unlocks.h"
#include "core/com_clock.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "core/stringtable.h"
#include "online/live_profile.h"

namespace {

// The menu works with step numbers 1 to 20, and step n stands for element n - 1, so step 3 is 1.0.
// Values must ascend, because Profile_MenuDvarsSetup takes the first one that reaches the
// profile's sensitivity. The count of 20 is repeated in that loop and in the clamp of
// Profile_MenuDvarsFinish.
constexpr float SENSITIVITY_STEPS[20] = {0.6f, 0.8f, 1.0f, 1.2f, 1.4f, 1.6f, 1.8f, 1.9f, 2.0f, 2.1f,
                                         2.2f, 2.4f, 2.6f, 2.8f, 3.0f, 3.25f, 3.5f, 3.7f, 3.9f, 4.0f};

// Names that Profile_ExecGamepadConfig accepts from the profile. Any other name is replaced by
// buttons_default there, so a new layout has to be added here before it can take effect.
constexpr const char* BUTTON_CONFIGS[] = {
    "buttons_default",     "buttons_tactical",     "buttons_lefty",      "buttons_legacy",
    "buttons_nomad",       "buttons_nomad_tactical", "buttons_default_alt", "buttons_tactical_alt",
    "buttons_lefty_alt",   "buttons_legacy_alt",   "buttons_nomad_alt",  "buttons_nomad_tactical_alt",
};
// The same kind of list for the sticks, with thumbstick_default as the fallback.
constexpr const char* STICK_CONFIGS[] = {
    "thumbstick_default",      "thumbstick_southpaw",    "thumbstick_legacy",
    "thumbstick_legacysouthpaw", "thumbstick_southpaw_ns", "thumbstick_legacysouthpaw_ns",
};

// Purchased-upgrade bit for each gear-unlock bit 1 to 11 (-1: none).
constexpr int32_t GEAR_UNLOCK_SOURCES[11] = {4, 1, 10, 6, -1, -1, 16, 18, 12, 8, 24};

constexpr int32_t GAME_MODE_SP = 1;
constexpr int32_t GAME_MODE_SO = 2;
constexpr int32_t GAME_MODE_MP = 3;
constexpr int32_t DAILY_CHECK_SECONDS = 86400;

// Records made by Profile_RegisterCommands and set back to null by Profile_UnregisterCommands.
// Code that can run outside that span has to test for null first; the menu functions test
// sensitivity on behalf of the whole set.
struct ProfileDvars {
  dvar* blacklevel;
  dvar* volume;
  dvar* safeAreaHorz;
  dvar* safeAreaVert;
  dvar* sensitivity;
  dvar* offensiveContentMode;
  dvar* reservedClanTags;
};
ProfileDvars profileDvars;

// Held by value, so a hook that was not installed is a null member; difficultyLoad_f tests for
// that before calling.
ProfileHooks profileHooks;
// When each controller's playing session began (raw milliseconds).
uint32_t sessionStart[MAX_LOCAL_CLIENTS];

// Resolves the profile of the controller that issued the running command, so it is meaningful
// inside a command handler. It returns null for an index outside the local clients, and the
// handlers then do nothing.
GamerProfile* issuerProfile() { return GamerProfile_GetForController(Cmd_GetControllerIndex()); }

// With an argument: whether its integer value is non-zero; without one: the
// option inverted.
void toggleOption(uint8_t GamerProfile::*field) {
  // An argument goes through atoi: "1" or "2" turns the option on, while "0" or a word without
  // leading digits turns it off. The result is stored as 0 or 1, whatever number was given.
  GamerProfile* profile = issuerProfile();
  if (!profile) return;
  if (Cmd_Argc() > 1)
    profile->*field = std::atoi(Cmd_Argv(1)) != 0;
  else
    profile->*field = !(profile->*field);
}

// Unlike toggleOption, this inverts the option even if the command carries an argument.
void invertOption(uint8_t GamerProfile::*field) {
  if (GamerProfile* profile = issuerProfile()) profile->*field = !(profile->*field);
}

void setOption(uint8_t GamerProfile::*field, uint8_t value) {
  if (GamerProfile* profile = issuerProfile()) profile->*field = value;
}

// Builds a command with the value in quotes, for example automantle "1", and queues it as a
// reliable command. The toggles that use it change the profile first, so the text carries the new
// value.
void queueOptionCommand(const char* name, int32_t value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%s \"%d\"", name, value);
  CL_AddReliableCommand(0, text);
}

void copyText(char* out, size_t size, const char* text) {
  const size_t length = strnlen(text ? text : "", size - 1);
  std::memcpy(out, text, length);
  out[length] = '\0';
}

// A missing gameMode dvar gives 0, which equals none of the three GAME_MODE constants, so no play
// time is then counted.
int32_t currentGameMode() {
  const dvar* mode = Dvar_FindVar("gameMode");
  return mode ? mode->current.integer : 0;
}

// Case is ignored, as it is when Profile_SetGamepadConfig compares names.
bool isOneOf(const char* name, const char* const* names, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (strcasecmp(name, names[i]) == 0) return true;
  return false;
}

// Returns a reference so that Profile_AccumulateTimePlayed can add to the counter in place. For an
// unknown mode the reference leads to a shared static zero, and found is false; a caller must
// check found before writing, or that zero would change for everyone.
int32_t& timePlayedCounter(GamerProfile* profile, int32_t mode, bool* found) {
  static int32_t none;
  *found = true;
  if (mode == GAME_MODE_SP) return profile->timePlayedSP;
  if (mode == GAME_MODE_SO) return profile->timePlayedSO;
  if (mode == GAME_MODE_MP) return profile->timePlayedMP;
  *found = false;
  return none;
}

// Combines the stored seconds with the running session, in hundredths of a second. With 12 stored
// and 3450 ms since the session began, the result is 1200 + 345 = 1545.
int32_t timePlayedHundredths(int32_t controller, int32_t mode) {
  GamerProfile* profile = GamerProfile_GetForController(controller);
  if (!profile) return 0;
  bool found = false;
  const int32_t counter = timePlayedCounter(profile, mode, &found);
  int32_t hundredths = counter * 100;
  // The running session counts towards the mode being played and no other. The unsigned
  // subtraction still gives the right span if the millisecond clock wraps once in between. The
  // index is in range here because a profile was found for this controller.
  if (currentGameMode() == mode) hundredths += static_cast<int32_t>((Sys_MillisecondsRaw() - sessionStart[controller]) / 10);
  return hundredths;
}

// Skips a profile that has not been loaded, so its in-memory contents do not go out to storage.
// After the write the saved copy is brought level with the live record, so the two agree.
void writeIfLoaded(int32_t controller) {
  GamerProfile* profile = GamerProfile_GetForController(controller);
  if (!profile || !profile->loaded) return;
  GamerProfile_Write(controller);
  *GamerProfile_GetSavedForController(controller) = *profile;
}

// A dvar that does not exist leaves the profile field as it was.
void setFromMenuDvar(float* field, const dvar* record) {
  if (record) *field = record->current.value;
}

// Runs for four dvars on each profile update, so the value is compared first and an unchanged dvar
// is not set again. A missing dvar is skipped.
void setDvarIfDiffers(DvarKeptLookup* lookup, float value) {
  dvar* record = Dvar_FindVarKept(lookup);
  if (record && record->current.value != value) Dvar_SetFloat(record, value);
}

// ---- commands ----

void difficultySave_f() {
  if (Cmd_Argc() < 2) return;
  if (GamerProfile* profile = issuerProfile()) profile->difficulty = std::atoi(Cmd_Argv(1));
}
// Hands the stored difficulty to the game through the setGameSkill hook; without a profile or an
// installed hook the command has no effect.
void difficultyLoad_f() {
  if (GamerProfile* profile = issuerProfile())
    if (profileHooks.setGameSkill) profileHooks.setGameSkill(profile->difficulty);
}
void setViewSensitivity_f() {
  if (Cmd_Argc() < 2) return;
  GamerProfile* profile = issuerProfile();
  if (!profile) return;
  const float value = static_cast<float>(std::atof(Cmd_Argv(1)));
  // The floor of 0.01 keeps the sensitivity above zero. Text that is not a number reads as 0
  // through atof and so ends up as 0.01.
  profile->viewSensitivity = value < 0.01f ? 0.01f : value;
}
void setVolume_f() {
  if (Cmd_Argc() < 2) return;
  GamerProfile* profile = issuerProfile();
  if (!profile) return;
  const float value = static_cast<float>(std::atof(Cmd_Argv(1)));
  // Clamps to 0 to 1, the same range as the menu's volume dvar: "1.5" is stored as 1 and "-2" as
  // 0.
  profile->volume = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}
// Besides changing the profile, this option is also sent on as a command, which is why it does not
// go through toggleOption. An argument is ignored.
void toggleAutoMantle_f() {
  GamerProfile* profile = issuerProfile();
  if (!profile) return;
  profile->autoMantle = !profile->autoMantle;
  queueOptionCommand("automantle", profile->autoMantle);
}
void toggleExoShieldHold_f() {
  GamerProfile* profile = issuerProfile();
  if (!profile) return;
  profile->exoShieldHoldEnabled = !profile->exoShieldHoldEnabled;
  queueOptionCommand("exoShieldHoldEnabled", profile->exoShieldHoldEnabled);
}
void toggleEnableGamepad_f() {
  const int32_t controller = Cmd_GetControllerIndex();
  GamerProfile* profile = GamerProfile_GetForController(controller);
  if (!profile) return;
  // The test must come before the toggle, as it asks whether the gamepad was in use until now.
  // After the toggle it would see the new state and reset when the gamepad is switched on.
  if (profile->gpadEnabled) IN_GamepadReset(controller);
  toggleOption(&GamerProfile::gpadEnabled);
}

// One row ties a console name to its handler. The lambdas in the table capture nothing, which is
// what lets them convert to a plain function pointer.
struct ProfileCommand {
  const char* name;
  xcommand_t function;
};

// Registration and removal both walk this table, so a new row needs no other change. Most handlers
// act on the issuing controller, but updateGamerProfile updates and writes controller 0 whoever
// issues it.
const ProfileCommand PROFILE_COMMANDS[] = {
    {"profile_difficultySave", difficultySave_f},
    {"profile_difficultyLoad", difficultyLoad_f},
    {"profile_toggleSubtitles", [] { invertOption(&GamerProfile::subtitles); }},
    {"profile_toggleInvertedFlightPitch", [] { toggleOption(&GamerProfile::invertedFlightPitch); }},
    {"profile_menuDvarsSetup", [] { Profile_MenuDvarsSetup(Cmd_GetControllerIndex()); }},
    {"profile_menuDvarsFinish", [] { Profile_MenuDvarsFinish(Cmd_GetControllerIndex()); }},
    {"profile_toggleInvertedPitch", [] { toggleOption(&GamerProfile::invertedPitch); }},
    {"profile_setViewSensitivity", setViewSensitivity_f},
    {"profile_setButtonsConfig",
     [] {
       // Without a name the command leaves the current layout alone.
       if (Cmd_Argc() > 1) Profile_SetGamepadConfig(Cmd_GetControllerIndex(), true, Cmd_Argv(1));
     }},
    {"profile_setSticksConfig",
     [] {
       if (Cmd_Argc() > 1) Profile_SetGamepadConfig(Cmd_GetControllerIndex(), false, Cmd_Argv(1));
     }},
    {"profile_toggleAutoAim", [] { toggleOption(&GamerProfile::autoAim); }},
    {"profile_toggleRenderColorBlind", [] { invertOption(&GamerProfile::renderColorBlind); }},
    {"profile_toggleLean", [] { toggleOption(&GamerProfile::leanEnabled); }},
    {"profile_toggleAutoWeaponSwitch", [] { toggleOption(&GamerProfile::autoWeaponSwitch); }},
    {"profile_toggleAutoMantle", toggleAutoMantle_f},
    {"profile_SetHasEverPlayed_MainMenu", [] { setOption(&GamerProfile::hasEverPlayed_MainMenu, 1); }},
    {"profile_SetHasEverPlayed_SP", [] { setOption(&GamerProfile::hasEverPlayed_SP, 1); }},
    {"profile_SetSpeechReduced", [] { setOption(&GamerProfile::speechReduced, 1); }},
    {"profile_ClearSpeechReduced", [] { setOption(&GamerProfile::speechReduced, 0); }},
    {"profile_setVolume", setVolume_f},
    {"profile_toggleCanSkipOffensiveMissions", [] { toggleOption(&GamerProfile::canSkipOffensiveMissions); }},
    {"profile_toggleRumble", [] { toggleOption(&GamerProfile::rumble); }},
    {"profile_updatePatchNotesVersion", [] {}},
    {"profile_updateGameInfosVersion", [] {}},
    {"profile_toggleEnableGamepad", toggleEnableGamepad_f},
    {"profile_enableGamepad", [] { setOption(&GamerProfile::gpadEnabled, 1); }},
    {"profile_toggleAimAssistLockon", [] { invertOption(&GamerProfile::aimAssistLockon); }},
    {"profile_toggleAimAssistSlowdown", [] { invertOption(&GamerProfile::aimAssistSlowdown); }},
    {"profile_toggleExoShieldHold", toggleExoShieldHold_f},
    {"updateGamerProfile", [] { GamerProfile_UpdateAndWrite(0); }},
};

}  // namespace

// Copies the caller's struct, so it need not outlive the call. Passing null puts back an empty
// set, after which loading the difficulty does nothing.
void Profile_SetHooks(const ProfileHooks* hooks) { profileHooks = hooks ? *hooks : ProfileHooks{}; }

namespace {
// Registers the hooks under the name "ProfileHooks" during static initialisation. The lambda gives
// access to the live struct, so hooks set later through Profile_SetHooks are the ones seen, and
// setGameSkill is listed as needed.
const HookRecordRegistration PROFILE_HOOKS_RECORD{
    "ProfileHooks", [] { return hookRecord(&profileHooks); },
    HOOK_MEMBERS(ProfileHooks,
                 HOOK_NEEDED(setGameSkill))};
}  // namespace

void Profile_RegisterCommands() {
  profileDvars.blacklevel = Dvar_RegisterFloat("profileMenuOption_blacklevel", 0.0f, -0.99f, 0.99f, 4);
  profileDvars.volume = Dvar_RegisterFloat("profileMenuOption_volume", 1.0f, 0.0f, 1.0f, 4);
  profileDvars.safeAreaHorz = Dvar_RegisterFloat("profileMenuOption_safeAreaHorz", 1.0f, 0.0f, 1.0f, 4);
  profileDvars.safeAreaVert = Dvar_RegisterFloat("profileMenuOption_safeAreaVert", 1.0f, 0.0f, 1.0f, 4);
  // Holds a step number, not a sensitivity: the default of 3 maps to 1.0, the value
  // GamerProfile_SetDefaults gives viewSensitivity. The range of 1 to 20 matches the length of
  // SENSITIVITY_STEPS.
  profileDvars.sensitivity = Dvar_RegisterFloat("profileMenuOption_sensitivity", 3.0f, 1.0f, 20.0f, 4);
  profileDvars.offensiveContentMode = Dvar_RegisterInt("profileMenuOption_offensiveContentMode", 0, 0, 2, 0);
  profileDvars.reservedClanTags =
      Dvar_RegisterString("profile_reservedClanTags", PROFILE_RESERVED_CLAN_TAGS_DEFAULT, 0);
  for (const ProfileCommand& command : PROFILE_COMMANDS) Cmd_AddCommand(command.name, command.function);
}

void Profile_UnregisterCommands() {
  for (const ProfileCommand& command : PROFILE_COMMANDS) Cmd_RemoveCommand(command.name);
  // Clearing the pointers makes the menu functions return early and sends Profile_IsClanTagAllowed
  // back to its built-in list, until the dvars are registered again.
  profileDvars = ProfileDvars{};
}

// Copies the profile's options into the menu dvars when the options menu opens;
// Profile_MenuDvarsFinish carries the edited values back. It needs Profile_RegisterCommands to
// have run and otherwise does nothing.
void Profile_MenuDvarsSetup(int32_t controller) {
  const GamerProfile* profile = GamerProfile_GetForController(controller);
  if (!profile || !profileDvars.sensitivity) return;
  Dvar_SetFloat(profileDvars.blacklevel, profile->blackLevel);
  Dvar_SetFloat(profileDvars.volume, profile->volume);
  Dvar_SetFloat(profileDvars.safeAreaHorz, profile->safeareaHorizontal);
  Dvar_SetFloat(profileDvars.safeAreaVert, profile->safeareaVertical);
  for (int32_t k = 0; k < 20; ++k) {
    // Picks the first step that reaches the stored sensitivity. The 0.01 margin keeps a value that
    // sits a rounding error above a step from moving up to the next one. For 1.9 the match is
    // index 7, so the dvar becomes 8; for 3.1 it is 3.25 at index 15, so it becomes 16.
    if (SENSITIVITY_STEPS[k] + 0.01f >= profile->viewSensitivity) {
      Dvar_SetFloat(profileDvars.sensitivity, static_cast<float>(k + 1));
      break;
    }
  }
}

// Moves the menu values into the live profile in memory and writes nothing to storage itself.
void Profile_MenuDvarsFinish(int32_t controller) {
  GamerProfile* profile = GamerProfile_GetForController(controller);
  if (!profile || !profileDvars.sensitivity) return;
  setFromMenuDvar(&profile->blackLevel, profileDvars.blacklevel);
  setFromMenuDvar(&profile->volume, profileDvars.volume);
  setFromMenuDvar(&profile->safeareaHorizontal, profileDvars.safeAreaHorz);
  setFromMenuDvar(&profile->safeareaVertical, profileDvars.safeAreaVert);
  // The dvar is a float, so it is rounded to the nearest whole step and then clamped before it
  // indexes the table. A value of 7.6 becomes step 8 and stores 1.9.
  int32_t step = static_cast<int32_t>(std::lround(profileDvars.sensitivity->current.value));
  if (step < 1) step = 1;
  if (step > 20) step = 20;
  profile->viewSensitivity = SENSITIVITY_STEPS[step - 1];
}

// The profile of controller 0 is the source for these four dvars. If one of them is changed
// directly, the next call puts the profile's value back, so a lasting change must be made in the
// profile.
void Profile_UpdateDvarsFromProfile() {
  const GamerProfile* profile = GamerProfile_GetForController(0);
  if (!profile) return;
  // Every frame: the records are kept, not searched for.
  static DvarKeptLookup blackLevel{"r_blacklevel"};
  static DvarKeptLookup volume{"snd_volume"};
  static DvarKeptLookup safeAreaHorizontal{"safeArea_adjusted_horizontal"};
  static DvarKeptLookup safeAreaVertical{"safeArea_adjusted_vertical"};
  setDvarIfDiffers(&blackLevel, profile->blackLevel);
  setDvarIfDiffers(&volume, profile->volume);
  setDvarIfDiffers(&safeAreaHorizontal, profile->safeareaHorizontal);
  setDvarIfDiffers(&safeAreaVertical, profile->safeareaVertical);
}

void Profile_SetGamepadConfig(int32_t controller, bool buttons, const char* name) {
  GamerProfile* profile = GamerProfile_GetForController(controller);
  if (!profile || !name) return;
  char* field = buttons ? profile->gpadButtonsConfig : profile->gpadSticksConfig;
  // Key states are cleared only when the layout really changes, and the comparison has to happen
  // before the new name overwrites the old one. Names that differ in case alone count as the same.
  if (strcasecmp(field, name) != 0) Key_ClearStates();
  // The size is taken from the array member because field is a pointer, whose sizeof would be that
  // of a pointer. Both config members are 32 bytes, so one size serves either. Longer names are
  // cut to 31 characters; whether the name is known is checked when it is executed.
  copyText(field, sizeof(profile->gpadButtonsConfig), name);
}

// Applies the profile's layouts by running config files: buttons, then sticks, then the menu
// buttons. With the gamepad disabled, the unbind file runs instead. Setting a layout name or the
// enabled flag does not do this by itself, so the caller has to follow up with this call.
void Profile_ExecGamepadConfig(int32_t controller) {
  const GamerProfile* profile = GamerProfile_GetForController(controller);
  if (!profile) return;
  char text[64];
  if (profile->gpadEnabled) {
    // The stored name becomes part of a command, so it is used only if it is in the list; anything
    // else, an empty name included, falls back to the default layout.
    const char* buttons = isOneOf(profile->gpadButtonsConfig, BUTTON_CONFIGS, std::size(BUTTON_CONFIGS))
                              ? profile->gpadButtonsConfig
                              : "buttons_default";
    const char* sticks = isOneOf(profile->gpadSticksConfig, STICK_CONFIGS, std::size(STICK_CONFIGS))
                             ? profile->gpadSticksConfig
                             : "thumbstick_default";
    std::snprintf(text, sizeof(text), "exec %s\n", buttons);
    Cbuf_ExecuteText(controller, controller, text);
    std::snprintf(text, sizeof(text), "exec %s\n", sticks);
    Cbuf_ExecuteText(controller, controller, text);
    Cbuf_ExecuteText(controller, controller, "exec buttons_menu_sp\n");
  } else {
    Cbuf_ExecuteText(controller, controller, "exec buttons_unbind\n");
  }
  const ClLuiHooks& lui = CL_GetLuiHooks();
  // The menu is told in both cases, gamepad enabled or not, so it can show the current layout.
  // Both hooks are optional, and the event is sent only while the menu system is running.
  if (lui.luiRunning && lui.luiRunning() && lui.luiEvent) lui.luiEvent(controller, "button_config_updated");
}

void Profile_StartPlayingSession(int32_t controller) {
  // The controller is checked here because it indexes sessionStart directly, with no profile
  // lookup to reject a bad value first.
  if (controller >= 0 && controller < MAX_LOCAL_CLIENTS) sessionStart[controller] = Sys_MillisecondsRaw();
}

// Moves the time since the session start into the counter of the current mode and restarts the
// session from now. Without the restart, the next call would count the same span twice. In a mode
// without a counter the span is dropped, but the session still restarts.
void Profile_AccumulateTimePlayed(int32_t controller) {
  GamerProfile* profile = GamerProfile_GetForController(controller);
  if (!profile) return;
  const uint32_t now = Sys_MillisecondsRaw();
  bool found = false;
  int32_t& counter = timePlayedCounter(profile, currentGameMode(), &found);
  // Counters hold whole seconds while the clock runs in milliseconds: a span of 2500 ms adds 2.
  if (found) counter += static_cast<int32_t>((now - sessionStart[controller]) / 1000);
  sessionStart[controller] = now;
}

int32_t Profile_GetTimePlayedSP(int32_t controller) { return timePlayedHundredths(controller, GAME_MODE_SP); }
int32_t Profile_GetTimePlayedSO(int32_t controller) { return timePlayedHundredths(controller, GAME_MODE_SO); }
int32_t Profile_GetTimePlayedMP(int32_t controller) { return timePlayedHundredths(controller, GAME_MODE_MP); }

// Works in the opposite direction to Profile_UpdateDvarsFromProfile: here the dvars are the source
// and the profile receives their values. A dvar that does not exist leaves its field unchanged.
void Profile_CopySoundDvars(int32_t controller) {
  GamerProfile* profile = GamerProfile_GetForController(controller);
  if (!profile) return;
  if (const dvar* hitsound = Dvar_FindVar("snd_hitsoundDisabled")) profile->hitsoundDisabled = hitsound->current.enabled;
  if (const dvar* speakers = Dvar_FindVar("snd_speakerConfig")) profile->speakerConfig = speakers->current.integer;
}

// Answers true at most once per period, because a true answer also stamps the current time. The
// stamp stays in the live profile; nothing is written to storage here.
bool Profile_DailyCheck(int32_t controller) {
  GamerProfile* profile = GamerProfile_GetForController(controller);
  if (!profile) return false;
  const int64_t now = static_cast<int64_t>(Sys_UnixTime());
  // Taking the absolute difference means that a clock set back by more than a day also triggers
  // the check, where a signed one would block it until the clock caught up. Exactly 86400 seconds
  // is still too early. A zero stamp, as in a fresh profile, passes at once.
  if (std::llabs(now - profile->lastDailyCheck) <= DAILY_CHECK_SECONDS) return false;
  profile->lastDailyCheck = static_cast<int32_t>(now);
  return true;
}

void Profile_GetStatsSummary(int32_t controller, char* out, int32_t size) {
  const GamerProfile* profile = GamerProfile_GetForController(controller);
  if (!out || size <= 0) return;
  // The buffer is ended before the profile is tested, so a caller with a valid buffer gets an
  // empty string when there is no profile.
  out[0] = '\0';
  if (!profile) return;
  const int32_t rank = LiveStorage_GetSideModeRank(controller);
  // Two shares of up to 50 each are added. A percentcompleteso of 2400 gives 2400 / 100 / 48 * 50
  // = 25, and a rank of 49 gives the full 50, for a total of 75. Dividing by floating-point
  // constants keeps the fractions.
  const double percentSO = profile->percentcompleteso / 100.0 / 48.0 * 100.0 * 0.5 + rank / 49.0 * 100.0 * 0.5;
  std::snprintf(out, static_cast<size_t>(size),
                "tpSP:%d tpMP:%d intelp1:%d intelp2:%d expSO:%d presSO:%d starsSO:%d percentSP:%d diffSP:%s "
                "diffSO:%s, SORank:%d, percentSO:%f",
                timePlayedHundredths(controller, GAME_MODE_SP), timePlayedHundredths(controller, GAME_MODE_SO),
                static_cast<int32_t>(profile->intelBits[0]), static_cast<int32_t>(profile->intelBits[1]), 0, 0,
                profile->percentcompleteso, profile->percentcompletesp, profile->missionhighestdifficulty,
                profile->missionsohighestdifficulty, rank, percentSO);
}

// Derives the gear bits again from the purchased upgrades, clearing as well as setting, so a
// repeated call gives the same result. For example, gear bit 3 follows purchased bit 10. Bit 0 is
// not touched.
void Profile_UpdateGearUnlocks(int32_t controller) {
  if (!GamerProfile_GetForController(controller)) return;
  for (int32_t i = 0; i < 11; ++i) {
    const int32_t gearBit = i + 1;
    const int32_t source = GEAR_UNLOCK_SOURCES[i];
    if (source < 0) continue;
    if (GamerProfile_TestBit(controller, source, "sp_upgradePurchased"))
      GamerProfile_SetBit(controller, gearBit, "sp_mpGearUnlocks");
    else
      GamerProfile_ClearBit(controller, gearBit, "sp_mpGearUnlocks");
  }
  // Bits 5 and 6 have no source and are skipped by the loop, so they are cleared here, whatever
  // the profile held before.
  GamerProfile_ClearBit(controller, 5, "sp_mpGearUnlocks");
  GamerProfile_ClearBit(controller, 6, "sp_mpGearUnlocks");
}

// A tag outside the reserved list is open to everyone. A reserved one is allowed only if the
// player's name is found in column 0 of the gamertag table; a missing table or name means refusal.
bool Profile_IsClanTagAllowed(const char* tag, const char* playerName) {
  if (!tag) return false;
  const char* reserved = profileDvars.reservedClanTags ? Dvar_GetString(profileDvars.reservedClanTags)
                                                       : PROFILE_RESERVED_CLAN_TAGS_DEFAULT;
  bool isReserved = false;
  const size_t tagLength = std::strlen(tag);
  // Walks the comma-separated list in place. Lengths are compared first, so "AB" does not match an
  // entry "ABC". Empty entries are passed over, and matching is case-sensitive.
  for (const char* p = reserved; *p && !isReserved;) {
    const char* end = std::strchr(p, ',');
    const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (length == tagLength && length > 0 && std::strncmp(p, tag, length) == 0) isReserved = true;
    // Steps over the comma if there was one; after the last entry p lands on the terminator, which
    // ends the loop.
    p += length + (end ? 1 : 0);
  }
  if (!isReserved) return true;
  const StringTable* table = nullptr;
  StringTable_GetAsset("mp/qxgamertags_pc.csv", &table);
  return table && playerName && StringTable_LookupRowNumForValue(table, 0, playerName) >= 0;
}

// Drops control characters and turns '^' into a space, so "A^B" becomes "A B". It works in place:
// the write position cannot pass the read position, as each character yields one at most.
void Profile_SanitizeText(char* text) {
  if (!text) return;
  char* out = text;
  for (const char* in = text; *in; ++in) {
    // The unsigned cast keeps bytes of 128 and above; as a signed char they would be negative,
    // fall below 32 and be dropped.
    const unsigned char c = static_cast<unsigned char>(*in);
    if (c < 32) continue;
    *out++ = c == '^' ? ' ' : static_cast<char>(c);
  }
  *out = '\0';
}

void Profile_SetClanPrefix(int32_t controller, const char* text) {
  GamerProfile* profile = GamerProfile_GetForController(controller);
  if (!profile) return;
  // The text is cut to the field before it is cleaned, so a removed control character still uses
  // up one of the four places. This changes the profile in memory and does not write it.
  copyText(profile->clanPrefix, sizeof(profile->clanPrefix), text ? text : "");
  Profile_SanitizeText(profile->clanPrefix);
}

void Profile_ClearClanTag(int32_t controller) {
  GamerProfile* profile = GamerProfile_GetForController(controller);
  if (!profile) return;
  profile->useVexelClanTag = 0;
  profile->vexelClanTagText[0] = '\0';
  profile->vexelClanLevel = 0;
  // The write comes after all three fields are reset, so storage gets the cleared tag as a whole.
  writeIfLoaded(controller);
}

void Profile_UpdateClanFromOnline(int32_t controller) {
  GamerProfile* profile = GamerProfile_GetForController(controller);
  if (!profile) return;
  profile->vexelClanLevel = 0;
  // The online tag is cut to the field's size and then cleaned in the same way as a typed prefix,
  // before it can reach storage. The useVexelClanTag choice is left as it is.
  copyText(profile->vexelClanTagText, sizeof(profile->vexelClanTagText), Live_GetClanTag(controller));
  Profile_SanitizeText(profile->vexelClanTagText);
  writeIfLoaded(controller);
}

void GamerProfile_SetUseVexelClanTag(int32_t controller, bool use) {
  GamerProfile* profile = GamerProfile_GetForController(controller);
  if (!profile) return;
  profile->useVexelClanTag = use ? 1 : 0;
  writeIfLoaded(controller);
}

bool Profile_HasIntel(int32_t controller, int32_t item) {
  const GamerProfile* profile = GamerProfile_GetForController(controller);
  if (!profile) return false;
  // Items are numbered from 1 and spread over two 32-bit words: item 32 is the top bit of the
  // first, and item 40 is bit 7 of the second. Numbers outside 1 to 64 count as not found.
  if (item >= 1 && item <= 32) return (profile->intelBits[0] >> (item - 1)) & 1u;
  if (item >= 33 && item <= 64) return (profile->intelBits[1] >> (item - 33)) & 1u;
  return false;
}

void Profile_SetIntel(int32_t controller, int32_t item) {
  GamerProfile* profile = GamerProfile_GetForController(controller);
  if (!profile) return;
  // Uses the same numbering as Profile_HasIntel, and the two must stay in step. The unsigned 1u
  // matters for items 32 and 64, which shift into the top bit. Other item numbers change nothing.
  if (item >= 1 && item <= 32) profile->intelBits[0] |= 1u << (item - 1);
  if (item >= 33 && item <= 64) profile->intelBits[1] |= 1u << (item - 33);
}

// Generates a getter and setter pair for an on/off field. The getter answers false for an invalid
// controller, and the setter then does nothing. Setters change the live record without writing it
// to storage.
#define PROFILE_BOOL_ACCESSORS(getter, setter, field)                               \
  bool getter(int32_t controller) {                                                  \
    const GamerProfile* profile = GamerProfile_GetForController(controller);        \
    return profile && profile->field;                                                \
  }                                                                                  \
  void setter(int32_t controller, bool value) {                                      \
    if (GamerProfile* profile = GamerProfile_GetForController(controller)) profile->field = value; \
  }
PROFILE_BOOL_ACCESSORS(Profile_GetInvertedPitch, Profile_SetInvertedPitch, invertedPitch)
PROFILE_BOOL_ACCESSORS(Profile_GetInvertedFlightPitch, Profile_SetInvertedFlightPitch, invertedFlightPitch)
PROFILE_BOOL_ACCESSORS(Profile_GetRenderColorBlind, Profile_SetRenderColorBlind, renderColorBlind)
PROFILE_BOOL_ACCESSORS(Profile_GetSubtitles, Profile_SetSubtitles, subtitles)
#undef PROFILE_BOOL_ACCESSORS

bool Profile_GetAutoWeaponSwitch(int32_t controller) {
  const GamerProfile* profile = GamerProfile_GetForController(controller);
  return profile && profile->autoWeaponSwitch;
}
bool Profile_GetAimAssistLockon(int32_t controller) {
  const GamerProfile* profile = GamerProfile_GetForController(controller);
  return profile && profile->aimAssistLockon;
}
bool Profile_GetAimAssistSlowdown(int32_t controller) {
  const GamerProfile* profile = GamerProfile_GetForController(controller);
  return profile && profile->aimAssistSlowdown;
}
const char* Profile_GetButtonsConfig(int32_t controller) {
  const GamerProfile* profile = GamerProfile_GetForController(controller);
  // The pointer leads into the live record, so the text changes under the caller when
  // Profile_SetGamepadConfig stores another name; copy it to keep it.
  return profile ? profile->gpadButtonsConfig : "";
}
const char* Profile_GetSticksConfig(int32_t controller) {
  const GamerProfile* profile = GamerProfile_GetForController(controller);
  return profile ? profile->gpadSticksConfig : "";
}
const char* Profile_GetSaveGameRecord(int32_t controller) {
  const GamerProfile* profile = GamerProfile_GetForController(controller);
  return profile ? profile->saveGameRecord : "";
}
void Profile_SetSaveGameRecord(int32_t controller, const char* name) {
  if (GamerProfile* profile = GamerProfile_GetForController(controller))
    copyText(profile->saveGameRecord, sizeof(profile->saveGameRecord), name ? name : "");
}
// Reads controller 0 and falls back to 1.0, the default a fresh profile holds as well. Either
// output may be null if the caller wants just the other.
void Profile_GetSafeArea(float* horizontal, float* vertical) {
  const GamerProfile* profile = GamerProfile_GetForController(0);
  if (horizontal) *horizontal = profile ? profile->safeareaHorizontal : 1.0f;
  if (vertical) *vertical = profile ? profile->safeareaVertical : 1.0f;
}
bool Profile_IsTitleUnlocked(int32_t controller, int32_t bit) {
  return GamerProfile_TestBit(controller, bit, "titleUnlocked");
}
bool Profile_IsEmblemUnlocked(int32_t controller, int32_t bit) {
  // Emblems share the titleUnlocked byte set with the titles and start 256 bits in, so emblem 3 is
  // bit 259, in byte 32.
  return GamerProfile_TestBit(controller, bit + 256, "titleUnlocked");
}
bool Profile_IsUnlockSet(int32_t controller, int32_t bit) { return GamerProfile_TestBit(controller, bit, "unlock"); }

void Profile_SetGamepadEnabled(int32_t controller, bool value) {
  GamerProfile* profile = GamerProfile_GetForController(controller);
  if (!profile) return;
  // Tests the old state, so the reset also happens when an enabled gamepad is enabled once more.
  // The test has to stay ahead of the assignment.
  if (profile->gpadEnabled) IN_GamepadReset(controller);
  profile->gpadEnabled = value ? 1 : 0;
}

void Profile_InstallUnlockHooks() {
  // The unlock tables decide bits of the profile's byte sets; the stats
  // storage tells when the player data they read is in.
  UnlockProfileHooks unlocks{};
  unlocks.setBit = GamerProfile_SetBit;
  unlocks.clearBit = GamerProfile_ClearBit;
  // Gives the size in bytes, not bits. An unknown name leads to row -1 and so to a null field,
  // which yields 0, as does a field that is not a byte set.
  unlocks.fieldSize = [](const char* fieldName) -> int32_t {
    const GamerProfileField* field = GamerProfile_GetField(GamerProfile_GetDataIndexByName(fieldName));
    return field && field->type == PROFILE_TYPE_BYTES ? static_cast<int32_t>(field->size) : 0;
  };
  CG_SetUnlockProfileHooks(&unlocks);
  // Unlock syncing waits for this notification, as the unlock tables depend on player data that
  // has to be read first.
  LiveStorage_SetStatsReadListener(Profile_SyncUnlocks);
}
