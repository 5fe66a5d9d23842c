// The effects' and the breakable glass's settings. They are registered
// once per renderer start at their place in the renderer's own sequence,
// which reaches FX_RegisterDvars through the hook the effects install from
// their start-up step (FX_InstallRendererHooks).
#pragma once

struct dvar;

struct FxDvars {
  dvar* fx_enable;
  dvar* fx_draw;
  dvar* fx_draw_spotLight;
  dvar* fx_draw_omniLight;
  dvar* fx_cull_elem_spawn;
  dvar* fx_cull_elem_draw;
  dvar* fx_flare;
  dvar* fx_marks;
  dvar* fx_marks_smodels;
  dvar* fx_marks_ents;
  dvar* fx_marks_nearlimit;
  dvar* fx_freeze;
  dvar* fx_debugBolt;
  dvar* fx_count;
  dvar* fx_visMinTraceDist;
  dvar* fx_profileSort;
  dvar* fx_profileSkip;
  dvar* fx_profileFilter;
  dvar* fx_profileFilterElemCountZero;
  dvar* fx_profile;
  dvar* fx_mark_profile;
  dvar* fx_drawClouds;
  dvar* fx_deferelem;
  dvar* fx_draw_simd;
  dvar* fx_killEffectOnRewind;
  dvar* fx_alphaThreshold;
  dvar* fx_physicsImpactVelocityThreshold;
  dvar* fx_cast_shadow;
  dvar* fx_lightGridSampleOffset;
  dvar* fx_showLightGridSampleOffset;
  dvar* glass_break;
  dvar* glass_edge_angle;
  dvar* glass_fall_ratio;
  dvar* glass_fall_delay;
  dvar* glass_fx_chance;
  dvar* glass_hinge_friction;
  dvar* glass_max_pieces_per_frame;
  dvar* glass_max_shatter_fx_per_frame;
  dvar* glass_shard_maxsize;
  dvar* glass_fringe_maxsize;
  dvar* glass_fringe_maxcoverage;
  dvar* glass_trace_interval;
  dvar* glass_physics_chance;
  dvar* glass_physics_maxdist;
  dvar* glass_shattered_scale;
  dvar* glass_crack_pattern_scale;
  dvar* glass_fall_gravity;
  dvar* glass_linear_vel;
  dvar* glass_angular_vel;
  dvar* glass_simple_duration;
};
// Null members until the first registration.
extern FxDvars fxDvars;

// Registers the 50 settings (again: the records already made).
void FX_RegisterDvars();
// Gives the renderer's registration its way to FX_RegisterDvars.
void FX_InstallRendererHooks();
