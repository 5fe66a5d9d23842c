// Shell shock.
#include "bgame/bg_shock.h"

#include "bgame/bg_dvars.h"

ShockDvars shock_dvars;

namespace {

ShockDvars& d = shock_dvars;
constexpr uint32_t F = BG_SHOCK_DVAR_FLAGS;

constexpr const char* SCREEN_TYPE_NAMES[] = {"blurred", "flashed", "none", nullptr};

constexpr BgDvarDef SHOCK_DVARS[] = {
    BG_DvarString("bg_shock_soundLoop", "shellshock_loop", F, &d.bg_shock_soundLoop),
    BG_DvarString("bg_shock_soundLoopSilent", "shellshock_loop_silent", F, &d.bg_shock_soundLoopSilent),
    BG_DvarString("bg_shock_soundEnd", "shellshock_end", F, &d.bg_shock_soundEnd),
    BG_DvarString("bg_shock_soundEndAbort", "shellshock_end_abort", F, &d.bg_shock_soundEndAbort),
    BG_DvarEnum("bg_shock_screenType", SCREEN_TYPE_NAMES, 0, F, &d.bg_shock_screenType),
    BG_DvarFloat("bg_shock_screenBlurBlendTime", 0.4f, 0.0f, 10.0f, F, &d.bg_shock_screenBlurBlendTime),
    BG_DvarFloat("bg_shock_screenBlurBlendFadeTime", 1.0f, 0.0f, 1000.0f, F, &d.bg_shock_screenBlurBlendFadeTime),
    BG_DvarFloat("bg_shock_screenFlashWhiteFadeTime", 0.0f, 0.0f, 1000.0f, F, &d.bg_shock_screenFlashWhiteFadeTime),
    BG_DvarFloat("bg_shock_screenFlashShotFadeTime", 0.0f, 0.0f, 1000.0f, F, &d.bg_shock_screenFlashShotFadeTime),
    BG_DvarFloat("bg_shock_viewKickPeriod", 0.75f, 0.0f, 1000.0f, F, &d.bg_shock_viewKickPeriod),
    BG_DvarFloat("bg_shock_viewKickRadius", 0.05f, 0.0f, 1.0f, F, &d.bg_shock_viewKickRadius),
    BG_DvarFloat("bg_shock_viewKickFadeTime", 3.0f, 0.0f, 1000.0f, F, &d.bg_shock_viewKickFadeTime),
    BG_DvarBool("bg_shock_sound", true, F, &d.bg_shock_sound),
    BG_DvarFloat("bg_shock_soundFadeInTime", 0.25f, 0.0f, 1000.0f, F, &d.bg_shock_soundFadeInTime),
    BG_DvarFloat("bg_shock_soundFadeOutTime", 2.5f, 0.0f, 1000.0f, F, &d.bg_shock_soundFadeOutTime),
    BG_DvarFloat("bg_shock_soundLoopFadeTime", 1.5f, 0.0f, 1000.0f, F, &d.bg_shock_soundLoopFadeTime),
    BG_DvarFloat("bg_shock_soundLoopEndDelay", -3.0f, -10.0f, 1000.0f, F, &d.bg_shock_soundLoopEndDelay),
    BG_DvarString("bg_shock_soundRoomType", "default", F, &d.bg_shock_soundRoomType),
    BG_DvarFloat("bg_shock_soundDryLevel", 1.0f, 0.0f, 1.0f, F, &d.bg_shock_soundDryLevel),
    BG_DvarFloat("bg_shock_soundWetLevel", 0.5f, 0.0f, 1.0f, F, &d.bg_shock_soundWetLevel),
    BG_DvarFloat("bg_shock_soundModEndDelay", 2.0f, -1000.0f, 1000.0f, F, &d.bg_shock_soundModEndDelay),
    BG_DvarString("bg_shock_soundSubmix", "", F, &d.bg_shock_soundSubmix),
    BG_DvarBool("bg_shock_lookControl", true, F, &d.bg_shock_lookControl),
    BG_DvarFloat("bg_shock_lookControl_maxpitchspeed", 90.0f, 0.0f, BG_FLT_MAX, F,
                 &d.bg_shock_lookControl_maxpitchspeed),
    BG_DvarFloat("bg_shock_lookControl_maxyawspeed", 90.0f, 0.0f, BG_FLT_MAX, F, &d.bg_shock_lookControl_maxyawspeed),
    BG_DvarFloat("bg_shock_lookControl_mousesensitivityscale", 0.5f, 0.0f, 2.0f, F,
                 &d.bg_shock_lookControl_mousesensitivityscale),
    BG_DvarFloat("bg_shock_lookControl_fadeTime", 2.0f, 0.001f, 1000.0f, F, &d.bg_shock_lookControl_fadeTime),
    BG_DvarBool("bg_shock_movement", true, F, &d.bg_shock_movement),
};

}  // namespace

void BG_RegisterShockDvars() { BG_RegisterDvarTable(SHOCK_DVARS); }
