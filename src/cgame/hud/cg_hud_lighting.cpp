// The HUD-lighting view, its once-a-frame record and the saved state behind
// it.
#include "cgame/hud/cg_hud_lighting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cgame/cg_snapshot.h"
#include "core/dvars/dvar.h"
#include "core/math/math_half.h"
#include "core/math/math_vector.h"
#include "core/memory/memfile.h"
#include "renderer/back/draw/r_surface_lights.h"
#include "renderer/device/r_2d.h"
#include "renderer/r_backend.h"

namespace {

constexpr uint32_t DVAR_FLAGS = DVAR_SAVEGAME;
constexpr float AMBIENT_CAP = 0.5f;
// Equal to AMBIENT_CAP, so a frame without a sample gets the brightest ambient that the cap lets
// through.
constexpr float NO_SAMPLE_AMBIENT = 0.5f;
// Compared with a squared length, so vectors shorter than about 0.032 count as having no
// direction.
constexpr float MIN_DIRECTION_LENGTH_SQ = 0.001f;

// The tuning dvars of one preset: each term is
// colour x scale x lumScale + offset + lumOffset.
struct TermDvars {
  // lumScale and lumOffset are single numbers applied to all three channels alike, while scale and
  // offset hold one value per channel.
  const dvar* lumScale;
  const dvar* lumOffset;
  const dvar* scale;
  const dvar* offset;
};
struct PresetDvars {
  const dvar* specExponent;
  TermDvars ambient, diffuse, spec, additive;
};

// Defaults of one preset's dvars, in registration order.
struct TermDefaults {
  float lumScale, lumOffset;
  float scale[3], offset[3];
};
struct PresetDefaults {
  const char* name;
  float specExponent;
  TermDefaults ambient, diffuse, spec, additive;
};
// With these values each term returns its input colour unchanged: colour x 1 x 1 + 0 + 0.
constexpr PresetDefaults BASIC = {"basic",
                                  33.0f,
                                  {1.0f, 0.0f, {1, 1, 1}, {0, 0, 0}},
                                  {1.0f, 0.0f, {1, 1, 1}, {0, 0, 0}},
                                  {1.0f, 0.0f, {1, 1, 1}, {0, 0, 0}},
                                  {1.0f, 0.0f, {1, 1, 1}, {0, 0, 0}}};
// Diffuse has a lumScale of 0 and no offsets, so by default the light's colour reaches this preset
// through the specular term alone. An ambient red of 0.5 becomes 0.5 x 1 x 1.978 + 0.058 + 0.909 =
// 1.956.
constexpr PresetDefaults BLOOD = {"blood",
                                  100.0f,
                                  {1.978f, 0.909f, {1, 0.95f, 0.95f}, {0.058f, 0, 0}},
                                  {0.0f, 0.0f, {1, 1, 1}, {0, 0, 0}},
                                  {0.03f, -0.039f, {1, 0.233f, 0.233f}, {0, 0, 0}},
                                  {1.0f, 0.0f, {1, 1, 1}, {0, 0, 0}}};

struct HudLighting {
  CgHudLightingView view;
  HudLightingState state;
  const dvar* fadeSharpness;
  PresetDvars presets[2];
  bool ambientOverride;
  float ambientOverrideColor[3];
};
// The dvar pointers are null until CG_RegisterHudLightingDvars runs; value() and component() then
// return the defaults compiled in above.
HudLighting g{};

// The preset dvars' names, made once: a dvar keeps the name it was
// registered with, so they live as long as the program.
constexpr int32_t PRESET_DVAR_COUNT = 2 * 17;
constexpr size_t DVAR_NAME_SIZE = 64;
// Each preset takes 17 slots: one for specExponent and four for each of its four terms. A new
// preset dvar needs a higher PRESET_DVAR_COUNT, or the index wraps and overwrites the name of a
// dvar already registered.
char g_dvarNames[PRESET_DVAR_COUNT][DVAR_NAME_SIZE];
int32_t g_dvarNamesUsed;

const char* dvarName(const char* preset, const char* suffix) {
  if (g_dvarNamesUsed >= PRESET_DVAR_COUNT) g_dvarNamesUsed = 0;
  char* name = g_dvarNames[g_dvarNamesUsed++];
  std::snprintf(name, DVAR_NAME_SIZE, "cg_hudLighting_%s_%s", preset, suffix);
  return name;
}

// suffix is refilled for each dvar, which works because dvarName formats it into a lasting slot
// before the next snprintf. A full name reads like cg_hudLighting_basic_additiveLumOffset.
TermDvars registerTerm(const char* preset, const char* term, const TermDefaults& d) {
  char suffix[32];
  TermDvars out{};
  std::snprintf(suffix, sizeof(suffix), "%sLumScale", term);
  out.lumScale = Dvar_RegisterFloat(dvarName(preset, suffix), d.lumScale, 0.0f, 10.0f, DVAR_FLAGS);
  std::snprintf(suffix, sizeof(suffix), "%sLumOffset", term);
  out.lumOffset = Dvar_RegisterFloat(dvarName(preset, suffix), d.lumOffset, -10.0f, 10.0f, DVAR_FLAGS);
  std::snprintf(suffix, sizeof(suffix), "%sScale", term);
  out.scale = Dvar_RegisterColorVec3(dvarName(preset, suffix), d.scale[0], d.scale[1], d.scale[2], 10.0f, DVAR_FLAGS);
  std::snprintf(suffix, sizeof(suffix), "%sOffset", term);
  out.offset =
      Dvar_RegisterColorVec3(dvarName(preset, suffix), d.offset[0], d.offset[1], d.offset[2], 10.0f, DVAR_FLAGS);
  return out;
}

// The order of these calls decides which slot each name gets. It must stay the same from one
// registration to the next, since dvars from the earlier one still use those slots.
PresetDvars registerPreset(const PresetDefaults& d) {
  PresetDvars out{};
  out.specExponent = Dvar_RegisterFloat(dvarName(d.name, "specExponent"), d.specExponent, 0.0f, 100.0f, DVAR_FLAGS);
  out.ambient = registerTerm(d.name, "ambient", d.ambient);
  out.diffuse = registerTerm(d.name, "diffuse", d.diffuse);
  out.spec = registerTerm(d.name, "spec", d.spec);
  out.additive = registerTerm(d.name, "additive", d.additive);
  return out;
}

float value(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
float component(const dvar* d, int32_t i, float fallback) { return d ? d->current.vector[i] : fallback; }

// The dvars are read on each call, so a changed value shows in the next record. Nothing is
// clamped, and results can lie outside 0 to 1.
void term(const TermDvars& t, const TermDefaults& fallback, const float* color, float* out) {
  const float lumScale = value(t.lumScale, fallback.lumScale);
  const float lumOffset = value(t.lumOffset, fallback.lumOffset);
  for (int32_t i = 0; i < 3; ++i)
    out[i] = color[i] * component(t.scale, i, fallback.scale[i]) * lumScale +
             component(t.offset, i, fallback.offset[i]) + lumOffset;
}

// The light's colour feeds both diffuse and specular, while the tint reaches the record through
// the additive term alone.
void preset(const PresetDvars& d, const PresetDefaults& fallback, const float* ambient, const float* light,
            const float* tint, HudLightingPreset* out) {
  term(d.ambient, fallback.ambient, ambient, out->ambient);
  term(d.diffuse, fallback.diffuse, light, out->diffuse);
  term(d.spec, fallback.spec, light, out->specular);
  out->specExponent = value(d.specExponent, fallback.specExponent);
  term(d.additive, fallback.additive, tint, out->additive);
}


// Tiny, infinite and NaN input becomes forward, so callers get a unit vector either way. NaN
// passes the less-than test, which is why isfinite is checked as well.
void normaliseOrForward(float* v) {
  const float len2 = Vec3Dot(v, v);
  if (len2 < MIN_DIRECTION_LENGTH_SQ || !std::isfinite(len2)) {
    v[0] = v[1] = 0.0f;
    v[2] = 1.0f;
    return;
  }
  const float inv = 1.0f / std::sqrt(len2);
  for (int32_t i = 0; i < 3; ++i) v[i] *= inv;
}

// A world direction in view space: (left, up, forward).
void toView(const float* d, const float (*axis)[3], float* out) {
  // The axis rows are stored forward, left, up, hence the order 1, 2, 0.
  out[0] = Vec3Dot(d, axis[1]);
  out[1] = Vec3Dot(d, axis[2]);
  out[2] = Vec3Dot(d, axis[0]);
}

// The world's primary light of that index; an index past the world's
// lights (a restored one among them) is no light at all.
bool primaryLight(int32_t index, GfxPrimaryLight* out) {
  return index >= 0 && uint32_t(index) < R_GetPrimaryLightCount() && R_GetPrimaryLight(uint32_t(index), out);
}

// A failed lookup passes null on, which yields black and the forward direction, so callers need no
// separate case for a missing light.
void lightOf(int32_t index, const CgHudLightingView& v, float* color, float* dir, float* half) {
  GfxPrimaryLight light{};
  CG_HudLightFromPrimaryLight(color, dir, half, v.origin, v.axis, primaryLight(index, &light) ? &light : nullptr);
}

int32_t frameMsOf(int32_t localClientNum) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  // A missing client or a negative frame time counts as 0 ms: the cross-fade and the tint then
  // hold still instead of running backwards.
  return cgs ? std::max(0, cgs->frameTime) : 0;
}

}  // namespace

void CG_RegisterHudLightingDvars() {
  // A second registration writes the same names into the same slots.
  g_dvarNamesUsed = 0;
  g.fadeSharpness = Dvar_RegisterFloat("cg_hudLighting_fadeSharpness", 4.0f, 0.0f, 100.0f, DVAR_FLAGS);
  g.presets[0] = registerPreset(BASIC);
  g.presets[1] = registerPreset(BLOOD);
}

// Has to precede the CG_UpdateHudLighting call it is meant for, as active is the gate there. Both
// inputs are copied. A null axis becomes all zero, which makes light directions fall back to
// forward.
void CG_BeginHudLightingView(int32_t localClientNum, const float* origin, const float (*axis)[3]) {
  CgHudLightingView& view = g.view;
  view.localClientNum = localClientNum;
  if (origin)
    std::memcpy(view.origin, origin, sizeof(view.origin));
  else
    std::memset(view.origin, 0, sizeof(view.origin));
  if (axis)
    std::memcpy(view.axis, axis, sizeof(view.axis));
  else
    std::memset(view.axis, 0, sizeof(view.axis));
  view.active = 1;
}

// Only the gate closes; the origin, the axis and the last record stay readable through
// CG_GetHudLightingView.
void CG_EndHudLightingView(int32_t) { g.view.active = 0; }

void CG_ResetHudLightingView() { g.view = CgHudLightingView{}; }

const CgHudLightingView* CG_GetHudLightingView() { return &g.view; }

HudLightingState* CG_GetHudLightingState() { return &g.state; }

// Both light indices and both timers become 0, so neither a cross-fade nor a tint is running
// afterwards.
void CG_ResetHudLightingState(HudLightingState* state) {
  if (state) *state = HudLightingState{};
}

// The sequence and sizes of these calls are the saved layout, so reordering them or changing a
// field's type breaks existing saves. sampleCache can be left out because CG_UpdateHudLighting
// writes it anew with each record.
void CG_ArchiveHudLightingState(MemFile* file, HudLightingState* state) {
  if (!file || !state) return;
  file->byteFunc(file, sizeof(state->currentLight), &state->currentLight);
  file->byteFunc(file, sizeof(state->previousLight), &state->previousLight);
  file->byteFunc(file, sizeof(state->fadeTimeLeft), &state->fadeTimeLeft);
  file->byteFunc(file, sizeof(state->tint), state->tint);
  file->byteFunc(file, sizeof(state->tintStart), state->tintStart);
  file->byteFunc(file, sizeof(state->tintTarget), state->tintTarget);
  file->byteFunc(file, sizeof(state->tintTimeLeft), &state->tintTimeLeft);
  file->byteFunc(file, sizeof(state->tintDuration), &state->tintDuration);
}

// Null clears only the flag; the old colour stays stored but is not read.
void CG_SetHudLightingAmbientOverride(const float* color) {
  g.ambientOverride = color != nullptr;
  if (color) std::memcpy(g.ambientOverrideColor, color, sizeof(g.ambientOverrideColor));
}

// The direction is found in world space and then turned into view space. viewOrigin is read for
// spots and omnis and viewAxis for every nonzero type, so they must not be null then. Each of the
// three outputs may be null.
void CG_HudLightFromPrimaryLight(float* outColor, float* outDirection, float* outHalfVector, const float* viewOrigin,
                                 const float (*viewAxis)[3], const GfxPrimaryLight* light) {
  float color[3] = {0.0f, 0.0f, 0.0f};
  float dir[3] = {0.0f, 0.0f, 1.0f};
  if (light && light->type != 0) {
    float world[3];
    float factor = 1.0f;
    if (light->type == R_LIGHT_SPOT || light->type == R_LIGHT_OMNI) {
      // Local lights: toward the light from the view, fading with distance.
      for (int32_t i = 0; i < 3; ++i) world[i] = light->origin[i] - viewOrigin[i];
      const float distance = std::sqrt(Vec3Dot(world, world));
      // Linear falloff: distance 50 with radius 200 gives 0.75, and from the radius outwards the
      // factor is 0. A radius of 0 or less gives no light and is never divided by.
      factor = light->radius > 0.0f ? std::max(0.0f, 1.0f - distance / light->radius) : 0.0f;
      // With the view exactly at the light, world stays zero and later becomes forward.
      if (distance > 0.0f)
        for (float& w : world) w /= distance;
      if (light->type == R_LIGHT_SPOT) {
        // world points from the view to the light, so light->dir is taken as pointing back toward
        // the source too: c nears 1 in the middle of the cone.
        const float c = Vec3Dot(light->dir, world);
        float cone;
        // Equal cosines would divide by zero in the ramp, so they give a hard edge. Otherwise
        // cosOuter 0.7, cosInner 0.9 and c 0.8 give a cone of 0.5.
        if (light->cosInner == light->cosOuter)
          cone = c >= light->cosInner ? 1.0f : 0.0f;
        else
          cone = std::clamp((c - light->cosOuter) / (light->cosInner - light->cosOuter), 0.0f, 1.0f);
        factor *= cone;
      }
    } else {
      // The remaining types have no position here: dir itself is the direction toward the light,
      // and the colour does not fade.
      std::memcpy(world, light->dir, sizeof(world));
    }
    toView(world, viewAxis, dir);
    normaliseOrForward(dir);
    for (int32_t i = 0; i < 3; ++i) color[i] = light->color[i] * factor;
  }
  // Halfway between the light and forward: dir (1, 0, 0) gives about (0.707, 0, 0.707). A light
  // straight behind, (0, 0, -1), sums to zero and falls back to forward.
  float half[3] = {dir[0], dir[1], dir[2] + 1.0f};
  normaliseOrForward(half);
  if (outColor) std::memcpy(outColor, color, sizeof(color));
  if (outDirection) std::memcpy(outDirection, dir, sizeof(dir));
  if (outHalfVector) std::memcpy(outHalfVector, half, sizeof(half));
}

// Sample, cross-fade and tint are worked out in turn, combined by preset() into view.output and
// queued. The fade and tint timers advance here, so a second run in the same frame would make them
// go twice as fast; the hudLightingDone mark prevents that.
void CG_UpdateHudLighting() {
  CgHudLightingView& view = g.view;
  // Tested before the mark is set, so a call with the view closed does not use up the frame's one
  // record.
  if (!view.active) return;
  GfxBackEndData* frame = R_GetFrameData();
  if (!frame || frame->hudLightingDone) return;
  frame->hudLightingDone = true;
  HudLightingState& st = g.state;
  const int32_t frameMs = frameMsOf(view.localClientNum);

  // 1. The world's lighting around the view.
  const uint8_t handle = R_SampleLighting(view.origin, CG_HUD_LIGHTING_SAMPLE_HALF_EXTENT);
  st.sampleCache = handle;
  const GfxLightingData* sample = R_GetLightingData(handle);
  float ambient[3];
  for (int32_t i = 0; i < 3; ++i) {
    // The override wins over a valid sample. It is doubled before the cap: 0.2 becomes 0.4, and
    // values from 0.25 up end at 0.5.
    if (g.ambientOverride)
      ambient[i] = g.ambientOverrideColor[i] * 2.0f;
    else if (sample)
      ambient[i] = HalfToFloat(sample->ambient[i]);
    else
      ambient[i] = NO_SAMPLE_AMBIENT;
    ambient[i] = std::min(ambient[i], AMBIENT_CAP);
  }
  const int32_t sampledLight = sample ? sample->primaryLightIndex : 0;

  // 2. A new light waits for a running cross-fade to end.
  if (sampledLight != st.currentLight && st.fadeTimeLeft <= 0) {
    st.previousLight = st.currentLight;
    st.currentLight = sampledLight;
    st.fadeTimeLeft = CG_HUD_LIGHTING_FADE_MS;
  }

  // 3. The light, crossing through black from the previous one.
  float color[3], dir[3], half[3];
  lightOf(st.currentLight, view, color, dir, half);
  if (st.fadeTimeLeft > 0) {
    float prevColor[3], prevDir[3], prevHalf[3];
    lightOf(st.previousLight, view, prevColor, prevDir, prevHalf);
    st.fadeTimeLeft = std::max(0, st.fadeTimeLeft - frameMs);
    // f runs from 1 (previous light) to 0 (current light). A first frame of 16 ms leaves 134 of
    // 150 ms: f is 0.893 and dim 0.787. At 75 ms left dim is 0, the black point, and at 0 ms it is
    // back to 1.
    const float f = float(st.fadeTimeLeft) / float(CG_HUD_LIGHTING_FADE_MS);
    const float dim = std::fabs(2.0f * f - 1.0f);
    for (int32_t i = 0; i < 3; ++i) {
      color[i] = (prevColor[i] * f + color[i] * (1.0f - f)) * dim;
      dir[i] = prevDir[i] * f + dir[i] * (1.0f - f);
      half[i] = prevHalf[i] * f + half[i] * (1.0f - f);
    }
    // A blend of two unit vectors is shorter than 1, and opposite ones cancel out at f = 0.5,
    // where the colour is black too.
    normaliseOrForward(dir);
    normaliseOrForward(half);
  }

  // 4. The tint toward its target. A restored tint may have time left
  // with no duration: it is at its target.
  if (st.tintTimeLeft > 0) {
    st.tintTimeLeft = std::max(0, st.tintTimeLeft - frameMs);
    // Working from tintStart and the time left, not from the last tint, adds up no rounding errors
    // and lands exactly on the target. With 125 of 500 ms left, a quarter of the start's
    // difference remains.
    const float share = st.tintDuration > 0 ? float(st.tintTimeLeft) / float(st.tintDuration) : 0.0f;
    for (int32_t i = 0; i < 3; ++i) st.tint[i] = st.tintTarget[i] + (st.tintStart[i] - st.tintTarget[i]) * share;
  }

  // 5. The record.
  HudLightingOutput& out = view.output;
  out.fadeSharpness = value(g.fadeSharpness, 4.0f);
  for (int32_t i = 0; i < 3; ++i) {
    // Doubled after normalising, so both vectors leave with length 2.
    out.lightDir[i] = dir[i] * 2.0f;
    out.halfVector[i] = half[i] * 2.0f;
  }
  preset(g.presets[0], BASIC, ambient, color, st.tint, &out.basic);
  preset(g.presets[1], BLOOD, ambient, color, st.tint, &out.blood);

  // 6. Into the frame's 2D list.
  R_AddSetCodeConstantCmd(CG_HUD_LIGHTING_CODE_VECTOR_A, 255.0f, 30.0f, 15.0f, 0);
  R_AddSetCodeConstantCmd(CG_HUD_LIGHTING_CODE_VECTOR_B, 175.0f, 138.0f, 76.0f, 0);
  // A field added to HudLightingOutput without a matching change of the renderer's record size
  // stops the build here.
  static_assert(sizeof(HudLightingOutput) == R_HUD_LIGHTING_RECORD_SIZE);
  // out lies in the static g, so the pointer stays valid after this function returns.
  R_AddHudLightingCmd(&out);
}
