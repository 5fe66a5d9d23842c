// The fog constants of a view (see the header).
#include "renderer/back/frame/r_fog_constants.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/dvars/dvar.h"
#include "core/memory/static_state.h"
#include "renderer/front/r_client_services.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_scene.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

constexpr float DEG = 0.017453292f;
constexpr float HALF_PI = 1.5707964f;
// The smallest channel of the summed atmospheric colour: the constants
// divide by it, and black colours must not divide by zero.
constexpr float ATMOS_COLOR_FLOOR = 1e-9f;
// The smallest angle term of the atmospheric model (its reciprocal is a
// constant).
constexpr float ATMOS_ANGLE_FLOOR = 0.001f;
// The sky-fog band must have a width: its reciprocal is a constant.
constexpr float SKY_FOG_MIN_BAND = 0.01f;
// Used when the cosine band of the sun fog has no positive width, so the reciprocal stays finite
// and positive.
constexpr float SUN_FOG_FLAT_RECIPROCAL = 100.0f;
constexpr float AUTHORED_EV = -8.0f;

// The kept fog run of each view index, plus the calibration shared by all views. There is no lock:
// calls for one view index must not overlap, nor run while the calibration is set or the state is
// reset.
struct ViewFog {
  float consts[R_MAX_FRAME_VIEWS][R_FOG_CONST_COUNT][4];
  float calibration;
  bool calibrationSet;
};
constinit StaticState<ViewFog> g_fog;

// The id counts from the start of the whole code constant table, so consts must point at that
// table and not at a stored fog run, which begins at R_FOG_CONST_FIRST.
void set4(float (*consts)[4], uint32_t id, float x, float y, float z, float w) {
  consts[id][0] = x;
  consts[id][1] = y;
  consts[id][2] = z;
  consts[id][3] = w;
}

struct Rgba {
  float r, g, b, a;
};

// Bytes in memory: blue, green, red, alpha.
Rgba unpack(uint32_t packed) {
  // On a little-endian machine 0x80FF4000 lies in memory as 00 40 FF 80 and unpacks to r 1.0, g
  // 0.251, b 0, a 0.502.
  uint8_t bytes[4];
  std::memcpy(bytes, &packed, 4);
  constexpr float INV = 0.003921569f;
  return Rgba{bytes[2] * INV, bytes[1] * INV, bytes[0] * INV, bytes[3] * INV};
}

// The standard sRGB decoding with its divisions turned into factors (1/12.92 and 1/1.055); an
// input of 0.5 gives about 0.214.
float srgbToLinear(float v) { return v <= 0.03928f ? v * 0.07739938f : std::pow((v + 0.055f) * 0.94786733f, 2.4f); }
// Alpha is not a colour and passes through undecoded.
Rgba lin(Rgba c) { return Rgba{srgbToLinear(c.r), srgbToLinear(c.g), srgbToLinear(c.b), c.a}; }

// A zero vector comes out as zero instead of NaN.
void normalise(const float* in, float* out) {
  const float len = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
  const float inv = len > 0.0f ? 1.0f / len : 0.0f;
  for (int32_t i = 0; i < 3; ++i) out[i] = in[i] * inv;
}

bool dvarOn(const dvar* d, bool fallback) { return d ? d->current.enabled != 0 : fallback; }
float dvarFloat(const dvar* d, float fallback) { return d ? d->current.value : fallback; }

// Writes the fog vector and the atmospheric parameters and leaves the other fog constants as they
// were. (0, 1, 0, 0) is what the distance model gives for zero opacity and density.
void writeDefaults(float (*consts)[4]) {
  set4(consts, CONST_SRC_CODE_FOG, 0.0f, 1.0f, 0.0f, 0.0f);
  set4(consts, CONST_SRC_CODE_ATMOS_FOG_PARMS_0, 1, 1, 1, 1);
  set4(consts, CONST_SRC_CODE_ATMOS_FOG_PARMS_1, 1, 1, 1, 1);
  set4(consts, CONST_SRC_CODE_ATMOS_FOG_PARMS_2, 1, 1, 1, 0);
  // Relies on the ids from PARMS_3 to PARMS_6 being consecutive. PARMS_6 is set here but not by
  // writeAtmospheric, which therefore leaves it at its earlier value.
  for (uint32_t id = CONST_SRC_CODE_ATMOS_FOG_PARMS_3; id <= CONST_SRC_CODE_ATMOS_FOG_PARMS_6; ++id)
    set4(consts, id, 1, 1, 1, 1);
}

void writeAtmospheric(const GfxFogSettings& f, const GfxFogView& view, float k, float (*consts)[4]) {
  const float t = f.atmosBlend;
  const float intensity = f.atmosIntensity;
  const Rgba c1 = lin(unpack(f.atmosColor1));
  const Rgba c2 = lin(unpack(f.atmosColor2));
  const float e = R_FogColorScale(f.atmosEv, k);
  // The blend splits the intensity between the two colours: with t 0.25 and intensity 2 the first
  // is weighted 1.5 and the second 0.5.
  const float p[3] = {c1.r * (1.0f - t) * intensity, c1.g * (1.0f - t) * intensity, c1.b * (1.0f - t) * intensity};
  const float q[3] = {c2.r * t * intensity, c2.g * t * intensity, c2.b * t * intensity};
  float s[3];
  for (int32_t i = 0; i < 3; ++i) s[i] = std::max(p[i] + q[i], ATMOS_COLOR_FLOOR);
  set4(consts, CONST_SRC_CODE_ATMOS_FOG_PARMS_0, p[0], p[1], p[2], f.atmosInScatter);
  // Maps a spread of 0 to 1 onto -1 to 1; 0.75 becomes 0.5.
  set4(consts, CONST_SRC_CODE_ATMOS_FOG_PARMS_1, q[0], q[1], q[2], f.atmosHazeSpread * 2.0f - 1.0f);
  set4(consts, CONST_SRC_CODE_ATMOS_FOG_PARMS_2, s[0], s[1], s[2], f.atmosHazeStrength);
  set4(consts, CONST_SRC_CODE_ATMOS_FOG_PARMS_3, e / s[0], e / s[1], e / s[2], -f.atmosExtinction);
  float dir[3];
  normalise(f.atmosDir, dir);
  set4(consts, CONST_SRC_CODE_ATMOS_FOG_PARMS_4, dir[0], dir[1], dir[2], f.atmosSunHalo);
  const float a2 = f.atmosAngle2 * DEG;
  // Extends the sine past 90 degrees so that it keeps rising, by 1 for each quarter turn: 30
  // degrees gives 0.5, 120 degrees gives sin(30) + 1 = 1.5. A negative angle such as -30 gives a
  // negative sum, which the floor lifts to 0.001.
  const float n = std::floor(a2 / HALF_PI);
  const float m = std::max(std::sin(a2 - n * HALF_PI) + n, ATMOS_ANGLE_FLOOR);
  const float ka = f.atmosHeightDensity;
  // An eye below the base height counts as being at it, so the exponential below is 1 there
  // instead of growing.
  const float h = std::max(0.0f, view.eyeHeight - f.atmosBaseHeight);
  set4(consts, CONST_SRC_CODE_ATMOS_FOG_PARMS_5, 1.0f / m, -std::sin(f.atmosAngle1 * DEG) / m, ka,
       std::exp(-ka * h));
}

void writeDistanceSunHeight(const GfxFogSettings& f, const GfxFogView& view, const GfxFogSwitches& sw, float k,
                            float (*consts)[4]) {
  const float d = f.density;
  const float s0 = f.startDist;
  const Rgba g = unpack(f.color);
  const Rgba gl = lin(g);
  const float e = R_FogColorScale(f.colorEv, k);
  // The exposure scale goes into the linear colour alone; the gamma colour stays as authored.
  set4(consts, CONST_SRC_CODE_FOG_COLOR_LINEAR, gl.r * e, gl.g * e, gl.b * e, g.a);
  set4(consts, CONST_SRC_CODE_FOG_COLOR_GAMMA, g.r, g.g, g.b, g.a);
  // The last two terms make -d * x + d * s0, which is zero at the start distance: density 0.01 and
  // start 100 give -0.01 and 1.
  set4(consts, CONST_SRC_CODE_FOG, 0.0f, 1.0f - f.opacity, -d, d * s0);
  // Sun fog.
  const float c1 = std::cos(f.sunFogStartAngle * DEG);
  const float c2 = std::cos(f.sunFogEndAngle * DEG);
  // Cosine falls as the angle grows, so a start below the end gives c1 > c2: 0 and 60 degrees give
  // 1 / (1 - 0.5) = 2. Equal or reversed angles take the fixed value.
  const float r = c1 > c2 ? 1.0f / (c1 - c2) : SUN_FOG_FLAT_RECIPROCAL;
  set4(consts, CONST_SRC_CODE_FOG_SUN_CONSTS, -d * f.sunFogScale, c2, r, -d);
  const Rgba gs = unpack(f.sunFogColor);
  const Rgba gsl = lin(gs);
  const float es = R_FogColorScale(f.sunFogColorEv, k);
  set4(consts, CONST_SRC_CODE_FOG_SUN_COLOR_LINEAR, gsl.r * es, gsl.g * es, gsl.b * es, gs.a);
  set4(consts, CONST_SRC_CODE_FOG_SUN_COLOR_GAMMA, gs.r, gs.g, gs.b, gs.a);
  float dir[3];
  normalise(f.sunFogDir, dir);
  set4(consts, CONST_SRC_CODE_FOG_SUN_DIR, dir[0], dir[1], dir[2], 0.0f);
  // With the switch off, the sky direction and the depth-hack fog keep their earlier values.
  if (sw.combinePostOpaqueFx) {
    const float* u = view.worldUpInView;
    set4(consts, CONST_SRC_CODE_FOG_SKY_DIR, u[0], u[1], u[2], 0.0f);
    // Reads back the fog vector written above, so that write must come first. The scale blends
    // from no fog at 0 to the view's fog at 1: opacity 0.8 and scale 0.5 give y = (0.2 - 1) * 0.5
    // + 1 = 0.6.
    const float* F = consts[CONST_SRC_CODE_FOG];
    const float lift[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    float hack[4];
    for (int32_t i = 0; i < 4; ++i) hack[i] = (F[i] - lift[i]) * sw.depthHackScale + lift[i];
    set4(consts, CONST_SRC_CODE_FOG_DEPTHHACK, hack[0], hack[1], hack[2], hack[3]);
  }
  // Sky fog.
  float a, b, i;
  // The tweaks replace the angles and the intensity, but the fog's own opacity still multiplies
  // the result.
  if (!sw.skyFogUseTweaks) {
    a = f.skyFogStartAngle * DEG;
    b = f.skyFogEndAngle * DEG;
    i = f.skyFogIntensity;
  } else {
    a = sw.skyFogMinAngle * DEG;
    b = sw.skyFogMaxAngle * DEG;
    i = sw.skyFogIntensity;
  }
  // The angles are radians by now. A reversed band is not swapped: it shrinks to 0.01 above its
  // start, giving a reciprocal of about 100.
  if (a >= b) b = a + SKY_FOG_MIN_BAND;
  set4(consts, CONST_SRC_CODE_FOG_SKY_FOG, a, 1.0f / (b - a), i * f.opacity, 0.0f);
  // Height fog.
  const float h = std::max(0.0f, view.eyeHeight - f.heightFogBaseHeight);
  const float kh = f.heightFogDensity;
  set4(consts, CONST_SRC_CODE_FOG_HEIGHT_FOG, -s0, std::exp(-kh * h), kh, 0.0f);
}

}  // namespace

GfxFogSettings R_FogSettingsOf(const GfxFogBlock& block) {
  // This compares sizes only; memcpy matches fields by position, so both structs must keep the
  // same field order.
  static_assert(sizeof(GfxFogSettings) == sizeof(GfxFogBlock));
  GfxFogSettings s;
  std::memcpy(&s, &block, sizeof(s));
  return s;
}

GfxFogSwitches R_FogSwitchesFromDvars() {
  GfxFogSwitches s{};
  s.fog = dvarOn(rdv.r_fog, true);
  s.postFx = dvarOn(rdv.r_postfx_enable, true);
  s.combinePostOpaqueFx = dvarOn(rdv.r_combinePostOpaqueFx, true);
  s.depthHackScale = dvarFloat(rdv.r_fog_depthhack_scale, 1.0f);
  s.skyFogUseTweaks = dvarOn(rdv.r_skyFogUseTweaks, false);
  s.skyFogMinAngle = dvarFloat(rdv.r_sky_fog_min_angle, 0.0f);
  s.skyFogMaxAngle = dvarFloat(rdv.r_sky_fog_max_angle, 0.0f);
  s.skyFogIntensity = dvarFloat(rdv.r_sky_fog_intensity, 0.0f);
  return s;
}

bool R_SunDirectionFog(const GfxFogSettings& fog, const GfxFogView& view, const GfxFogSwitches& sw) {
  if (!sw.fog || !sw.postFx || view.fogOff || (fog.atmosMode & 0xFFu) != 0) return false;
  return (fog.sunDirFogFlag & 0xFFu) != 0;
}

float R_FogColorScale(float ev, float calibration) {
  // The comparison is exact, and the scale jumps beside it: -7.99 with calibration 1 already gives
  // about 0.0005.
  if (ev == AUTHORED_EV) return 1.0f;
  const float k = calibration > 0.0f ? calibration : 0.001f;
  return std::exp2(ev - 2.84f) * k;
}

void R_ComputeViewFogConstants(const GfxFogSettings& fog, const GfxFogView& view, const GfxFogSwitches& sw,
                               float calibration, float (*consts)[4]) {
  if (!consts) return;
  // Fog being off is tested before the model, so it also overrides the atmospheric one.
  if (!sw.fog || !sw.postFx || view.fogOff) {
    writeDefaults(consts);
    return;
  }
  if ((fog.atmosMode & 0xFFu) != 0) {
    writeAtmospheric(fog, view, calibration, consts);
    return;
  }
  writeDistanceSunHeight(fog, view, sw, calibration, consts);
}

namespace {

GfxFogView fogViewOf(const GfxViewInfo* view, const GfxViewInfo* eyeView) {
  GfxFogView fv{};
  fv.fogOff = view->setup.fogOff != 0;
  fv.eyeHeight = eyeView->viewParms.origin[2];
  for (int32_t i = 0; i < 3; ++i) fv.worldUpInView[i] = eyeView->viewParms.viewMatrix[2][i];
  return fv;
}

GfxFogSettings frameFogSettings() {
  const GfxFogBlock* block = R_GetFrameFog();
  // Without a fog block the zeroed settings select the distance model with no density or opacity,
  // which amounts to no fog.
  return block ? R_FogSettingsOf(*block) : GfxFogSettings{};
}

}  // namespace

void R_SetupViewFogConstants(const GfxViewInfo* view, GfxCodeInput* input, const GfxViewInfo* eyeView) {
  if (!view || !input) return;
  if (!eyeView) eyeView = view;
  const GfxFogView fv = fogViewOf(view, eyeView);
  const GfxFogSettings fog = frameFogSettings();
  const ViewFog& s = g_fog.value;
  const float k = s.calibrationSet ? s.calibration : 1.0f;
  R_ComputeViewFogConstants(fog, fv, R_FogSwitchesFromDvars(), k, input->consts);
}

void R_PrepareViewFogConstants(GfxViewInfo* viewInfo) {
  if (!viewInfo || viewInfo->viewIndex < 0 || viewInfo->viewIndex >= R_MAX_FRAME_VIEWS) return;
  // The code input is large: one per thread on the heap.
  thread_local std::unique_ptr<GfxCodeInput> scratch;
  if (!scratch) scratch = std::make_unique<GfxCodeInput>();
  // Seeding the scratch from this view's own run keeps values left by another view on the same
  // thread from leaking in.
  float (*last)[4] = g_fog.value.consts[viewInfo->viewIndex];
  std::memcpy(scratch->consts[R_FOG_CONST_FIRST], last, sizeof(g_fog.value.consts[0]));
  R_SetupViewFogConstants(viewInfo, scratch.get(), viewInfo);
  std::memcpy(last, scratch->consts[R_FOG_CONST_FIRST], sizeof(g_fog.value.consts[0]));
  std::memcpy(viewInfo->setup.fogConstants, last, sizeof(viewInfo->setup.fogConstants));
  viewInfo->setup.sunDirFog =
      R_SunDirectionFog(frameFogSettings(), fogViewOf(viewInfo, viewInfo), R_FogSwitchesFromDvars()) ? 1 : 0;
}

void R_ApplyViewFogConstants(const GfxViewInfo* viewInfo, GfxCodeInput* input) {
  if (!viewInfo || !input) return;
  // Copies what R_PrepareViewFogConstants stored in the record, so that must have run for the view
  // first.
  std::memcpy(input->consts[R_FOG_CONST_FIRST], viewInfo->setup.fogConstants, sizeof(viewInfo->setup.fogConstants));
}

void R_SetViewFogConstants(GfxSourceState* source, const GfxViewInfo* viewInfo) {
  if (!source || !viewInfo) return;
  for (uint32_t i = 0; i < R_FOG_CONST_COUNT; ++i)
    R_SetCodeConstantVec(source, R_FOG_CONST_FIRST + i, viewInfo->setup.fogConstants[i]);
}

void R_SetFogExposureCalibration(float calibration) {
  g_fog.value.calibration = calibration;
  g_fog.value.calibrationSet = true;
}

void R_ResetViewFogConstants() {
  // This also clears the calibration flag, so the scale falls back to 1.
  g_fog.value = ViewFog{};
  // Every view starts with the neutral fog.
  for (int32_t v = 0; v < R_MAX_FRAME_VIEWS; ++v) {
    // A full-size table is needed because writeDefaults indexes by whole id; only the fog run is
    // kept, and its unwritten constants start at zero.
    float consts[R_CODE_VECTOR_COUNT][4] = {};
    writeDefaults(consts);
    std::memcpy(g_fog.value.consts[v], consts[R_FOG_CONST_FIRST], sizeof(g_fog.value.consts[0]));
  }
}
