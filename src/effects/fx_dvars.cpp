/*
 * Registers the settings of the effects and the breakable glass with the dvar system and hands the
 * renderer the callbacks through which it reaches the effects code. FX_InstallRendererHooks has to
 * run before the renderer comes to its own registration, because the call to FX_RegisterDvars
 * arrives through that hook. FX_RegisterDvars then stores the returned records in the global
 * fxDvars, and effects code reads the settings through those pointers. The int and float
 * registrations take the default first, then the lowest and the highest value.
 */
#include "effects/fx_dvars.h"

#include <cfloat>
#include <cstdint>

#include "core/dvars/dvar.h"
#include "effects/fx_public.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_light_lists.h"

// Static storage makes the pointers null before registration, so a reader that can run earlier
// must test them, as cullSpawnsOn in the element spawner does before it reads fx_cull_elem_spawn.
FxDvars fxDvars;

namespace {

// The closing null marks the end of the list, since the registration is passed no count. The
// default is given as an index into it, so 0 selects "cost", and a new name belongs before the
// null.
const char* const PROFILE_SORT_NAMES[] = {"cost", "name", "age", "active elem count", nullptr};

}  // namespace

void FX_RegisterDvars() {
  FxDvars& d = fxDvars;
  d.fx_enable = Dvar_RegisterBool("fx_enable", true, DVAR_NO_CONFIG);
  d.fx_draw = Dvar_RegisterBool("fx_draw", true, DVAR_NO_CONFIG);
  d.fx_draw_spotLight = Dvar_RegisterBool("fx_draw_spotLight", true, DVAR_NO_CONFIG);
  d.fx_draw_omniLight = Dvar_RegisterBool("fx_draw_omniLight", true, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  d.fx_cull_elem_spawn = Dvar_RegisterBool("fx_cull_elem_spawn", true, 0);
  d.fx_cull_elem_draw = Dvar_RegisterBool("fx_cull_elem_draw", true, 0);
  d.fx_flare = Dvar_RegisterBool("fx_flare", true, DVAR_SAVED);
  d.fx_marks = Dvar_RegisterBool("fx_marks", true, DVAR_SAVED);
  d.fx_marks_smodels = Dvar_RegisterBool("fx_marks_smodels", true, DVAR_SAVED);
  d.fx_marks_ents = Dvar_RegisterBool("fx_marks_ents", true, DVAR_SAVED);
  d.fx_marks_nearlimit = Dvar_RegisterInt("fx_marks_nearlimit", 5, 0, 1000, DVAR_SAVED);
  d.fx_freeze = Dvar_RegisterBool("fx_freeze", false, DVAR_NO_CONFIG);
  d.fx_debugBolt = Dvar_RegisterFloat("fx_debugBolt", 0.0f, 0.0f, 1000.0f, DVAR_NO_CONFIG);
  d.fx_count = Dvar_RegisterBool("fx_count", false, DVAR_NO_CONFIG);
  d.fx_visMinTraceDist = Dvar_RegisterFloat("fx_visMinTraceDist", 80.0f, 0.0f, 1000.0f, DVAR_NO_CONFIG);
  d.fx_profileSort = Dvar_RegisterEnum("fx_profileSort", PROFILE_SORT_NAMES, 0, DVAR_NO_CONFIG);
  d.fx_profileSkip = Dvar_RegisterInt("fx_profileSkip", 0, 0, 1000, DVAR_NO_CONFIG);
  d.fx_profileFilter = Dvar_RegisterString("fx_profileFilter", "", DVAR_NO_CONFIG);
  d.fx_profileFilterElemCountZero = Dvar_RegisterBool("fx_profileFilterElemCountZero", false, DVAR_NO_CONFIG);
  d.fx_profile = Dvar_RegisterInt("fx_profile", 0, 0, 1, DVAR_NO_CONFIG);
  d.fx_mark_profile = Dvar_RegisterInt("fx_mark_profile", 0, 0, 1, DVAR_NO_CONFIG);
  d.fx_drawClouds = Dvar_RegisterBool("fx_drawClouds", true, DVAR_NO_CONFIG);
  d.fx_deferelem = Dvar_RegisterBool("fx_deferelem", true, DVAR_NO_CONFIG);
  d.fx_draw_simd = Dvar_RegisterBool("fx_draw_simd", true, DVAR_NO_CONFIG);
  d.fx_killEffectOnRewind = Dvar_RegisterBool("fx_killEffectOnRewind", false, DVAR_NO_CONFIG);
  // 256 puts the threshold just above 1: every element is culled.
  d.fx_alphaThreshold = Dvar_RegisterInt("fx_alphaThreshold", 0, 0, 256, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  d.fx_physicsImpactVelocityThreshold =
      Dvar_RegisterFloat("fx_physicsImpactVelocityThreshold", 100.0f, 0.0f, FLT_MAX, DVAR_NO_CONFIG);
  d.fx_cast_shadow = Dvar_RegisterBool("fx_cast_shadow", true, DVAR_SAVEGAME);
  d.fx_lightGridSampleOffset = Dvar_RegisterFloat("fx_lightGridSampleOffset", 0.0f, 0.0f, 500.0f, 0);
  d.fx_showLightGridSampleOffset = Dvar_RegisterBool("fx_showLightGridSampleOffset", false, 0);

  d.glass_break = Dvar_RegisterBool("glass_break", true, DVAR_NO_CONFIG);
  // The two-part settings take both defaults first and then one range for the two parts: here 5
  // and 10, within 0 to 90.
  d.glass_edge_angle = Dvar_RegisterVec2("glass_edge_angle", 5.0f, 10.0f, 0.0f, 90.0f, DVAR_NO_CONFIG);
  d.glass_fall_ratio = Dvar_RegisterVec2("glass_fall_ratio", 1.5f, 3.0f, 0.0f, 100.0f, DVAR_NO_CONFIG);
  d.glass_fall_delay = Dvar_RegisterVec2("glass_fall_delay", 0.2f, 0.9f, 0.0f, 30.0f, DVAR_NO_CONFIG);
  d.glass_fx_chance = Dvar_RegisterFloat("glass_fx_chance", 0.25f, 0.0f, 1.0f, DVAR_NO_CONFIG);
  d.glass_hinge_friction = Dvar_RegisterFloat("glass_hinge_friction", 50.0f, 0.0f, 10000.0f, DVAR_NO_CONFIG);
  // The lower limit of 1 rules out a budget of zero, and INT32_MAX leaves it in effect without an
  // upper limit.
  d.glass_max_pieces_per_frame = Dvar_RegisterInt("glass_max_pieces_per_frame", 100, 1, INT32_MAX, DVAR_NO_CONFIG);
  d.glass_max_shatter_fx_per_frame =
      Dvar_RegisterInt("glass_max_shatter_fx_per_frame", 6, 1, INT32_MAX, DVAR_NO_CONFIG);
  d.glass_shard_maxsize = Dvar_RegisterFloat("glass_shard_maxsize", 300.0f, 1.0f, FLT_MAX, DVAR_NO_CONFIG);
  d.glass_fringe_maxsize = Dvar_RegisterFloat("glass_fringe_maxsize", 150.0f, 0.0f, 10000.0f, DVAR_NO_CONFIG);
  d.glass_fringe_maxcoverage = Dvar_RegisterFloat("glass_fringe_maxcoverage", 0.2f, 0.0f, 1.0f, DVAR_NO_CONFIG);
  d.glass_trace_interval = Dvar_RegisterInt("glass_trace_interval", 100, 1, INT32_MAX, DVAR_NO_CONFIG);
  d.glass_physics_chance = Dvar_RegisterFloat("glass_physics_chance", 0.15f, 0.0f, 1.0f, DVAR_NO_CONFIG);
  d.glass_physics_maxdist = Dvar_RegisterFloat("glass_physics_maxdist", 512.0f, 0.0f, FLT_MAX, DVAR_NO_CONFIG);
  // FLT_MIN is the smallest positive normal float, not the most negative one, so this range keeps
  // the scale above zero. A range that admits negative values needs -FLT_MAX, as
  // glass_fall_gravity has.
  d.glass_shattered_scale = Dvar_RegisterFloat("glass_shattered_scale", 48.0f, FLT_MIN, FLT_MAX, DVAR_NO_CONFIG);
  d.glass_crack_pattern_scale = Dvar_RegisterFloat("glass_crack_pattern_scale", 1.0f, 0.0f, FLT_MAX, DVAR_NO_CONFIG);
  d.glass_fall_gravity =
      Dvar_RegisterFloat("glass_fall_gravity", 800.0f, -FLT_MAX, FLT_MAX, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  d.glass_linear_vel =
      Dvar_RegisterVec2("glass_linear_vel", 200.0f, 400.0f, 0.0f, 10000.0f, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  d.glass_angular_vel =
      Dvar_RegisterVec2("glass_angular_vel", 5.0f, 35.0f, 0.0f, 180.0f, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  d.glass_simple_duration =
      Dvar_RegisterInt("glass_simple_duration", 5000, 0, 60000, DVAR_NO_CONFIG | DVAR_SAVEGAME);
}

void FX_InstallRendererHooks() {
  const RFxDvarHooks hooks{FX_RegisterDvars};
  R_SetFxDvarHooks(&hooks);
  // The light lists leave the owners of the spot-light effects out of
  // those lights.
  static constexpr RFxLightHooks LIGHT_HOOKS{FX_GetSpotLightOwners};
  // The light hook table has static storage, so its address stays valid after this function
  // returns.
  R_SetFxLightHooks(&LIGHT_HOOKS);
}
