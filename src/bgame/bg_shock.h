// Shell shock: a named shock file ("shock/<name>.shock", a raw file of
// "key value" lines) sets the 28 bg_shock_ dvars; a compact parameter
// record per shell-shock index is then filled from those dvars for player
// movement and the client's view and sound code. The sound-alias keys stay
// in the dvars, where the client's sound code reads them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/dvars/dvar.h"

struct PlayerState;

// Every shock dvar: not changeable from the console while the permit is off,
// and marked as a shock setting.
inline constexpr uint32_t BG_SHOCK_DVAR_FLAGS = 0x10004;

struct ShockDvars {
  dvar* bg_shock_soundLoop;
  dvar* bg_shock_soundLoopSilent;
  dvar* bg_shock_soundEnd;
  dvar* bg_shock_soundEndAbort;
  dvar* bg_shock_screenType;
  dvar* bg_shock_screenBlurBlendTime;
  dvar* bg_shock_screenBlurBlendFadeTime;
  dvar* bg_shock_screenFlashWhiteFadeTime;
  dvar* bg_shock_screenFlashShotFadeTime;
  dvar* bg_shock_viewKickPeriod;
  dvar* bg_shock_viewKickRadius;
  dvar* bg_shock_viewKickFadeTime;
  dvar* bg_shock_sound;
  dvar* bg_shock_soundFadeInTime;
  dvar* bg_shock_soundFadeOutTime;
  dvar* bg_shock_soundLoopFadeTime;
  dvar* bg_shock_soundLoopEndDelay;
  dvar* bg_shock_soundRoomType;
  dvar* bg_shock_soundDryLevel;
  dvar* bg_shock_soundWetLevel;
  dvar* bg_shock_soundModEndDelay;
  dvar* bg_shock_soundSubmix;
  dvar* bg_shock_lookControl;
  dvar* bg_shock_lookControl_maxpitchspeed;
  dvar* bg_shock_lookControl_maxyawspeed;
  dvar* bg_shock_lookControl_mousesensitivityscale;
  dvar* bg_shock_lookControl_fadeTime;
  dvar* bg_shock_movement;
};
// Null until BG_RegisterShockDvars has run.
extern ShockDvars shock_dvars;

// Run by BG_RegisterDvars after the sprint dvars: the four sound-alias
// strings, then the screen and view-kick dvars, then the rest.
void BG_RegisterShockDvars();

// ---------------------------------------------------------------------------
// Shock files and parameter records
// ---------------------------------------------------------------------------

// Shell-shock indices; index 0 is never given a name.
inline constexpr int32_t SHOCK_PARAMS_COUNT = 16;
// A shock file is read whole into a scratch block of this size.
inline constexpr int32_t SHOCK_FILE_BUFFER_SIZE = 0x18000;
// The file's path is built in this many bytes; a name too long for it has
// no file of its own.
inline constexpr int32_t SHOCK_PATH_SIZE = 64;
inline constexpr const char* SHOCK_DEFAULT_FILE = "shock/default.shock";
// Keys a complete shock file names.
inline constexpr int32_t SHOCK_KEY_COUNT = 28;

enum ShockScreenType : int32_t {
  SHOCK_SCREEN_BLURRED = 0,
  SHOCK_SCREEN_FLASHED = 1,
  SHOCK_SCREEN_NONE = 2,
};

// Times are whole ms (seconds rounded to nearest).
struct ShockParams {
  int32_t blurBlendFadeTime;  // at least 1
  int32_t blurBlendTime;      // at least 1
  int32_t flashWhiteFadeTime;
  int32_t flashShotFadeTime;
  int32_t screenType;        // ShockScreenType
  int32_t viewKickFadeTime;  // at least 1
  float viewKickRate;        // cycles per ms
  float viewKickRadius;
  uint8_t lookControl;
  uint8_t pad0[3];
  int32_t lookControlFadeTime;
  float lookControlSensitivityScale;
  float lookControlMaxPitchSpeed;
  float lookControlMaxYawSpeed;
  uint8_t movement;
  uint8_t pad1[3];
};
static_assert(sizeof(ShockParams) == 14 * 4);
static_assert(offsetof(ShockParams, lookControl) == 32);
static_assert(offsetof(ShockParams, movement) == 52);

// Loads "shock/<name>.shock", or "shock/default.shock" when that is missing,
// into the dvars (each reset to its default first). False when neither file
// exists or the text did not name all 28 keys (the named ones are applied
// all the same).
bool BG_LoadShockFile(const char* name);
// Fills a record from the dvars' current values.
void BG_SetShockParamsFromDvars(ShockParams* params);
// The record of a shell-shock index; indices outside 0-15 answer index 0's
// (never named, so never filled by a shock).
ShockParams* BG_GetShockParams(int32_t index);

// Whether the player's active shock file (its shockIndex record) lets a
// shell shock slow movement; the walk and swim speeds ask this only while
// the player is shell-shocked.
bool BG_ShockSlowsMovement(const PlayerState* ps);
