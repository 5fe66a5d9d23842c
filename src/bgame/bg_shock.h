// Shell shock: the dvars a shock file sets. The parameter records filled
// from them and the shock file loader build on these.
#pragma once

#include "core/dvars/dvar.h"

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
