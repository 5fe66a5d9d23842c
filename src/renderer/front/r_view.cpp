// The renderer's copy of a view: its matrices, its level-of-detail
// parameters and the culling view frozen by "r_lockPvs".
#include "renderer/front/r_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/math/math_matrix.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_scene_services.h"
#include "renderer/front/r_sun_override.h"
#include "renderer/front/r_world.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

// Written by R_SetClientFrameView when "r_lockPvs" has been modified, and read by R_SetLodParms
// while that dvar is on.
GfxViewParms s_lockedViewParms;
GfxLodParms s_clientFrameLod;
GfxFrameTimeBlock s_frameTime;

// What the models' own LOD choice reads, the client-frame parameters in
// its terms: ramp type 0 takes the rigid scale and bias, type 1 the
// skinned ones; the LOD distance factor is the ramp and the cull factor
// the clamped ramp (the last LOD is held only to that one). Before the
// first client frame nothing scales the distances.
constexpr RLodSettings DEFAULT_LOD_SETTINGS = {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}, 1.0f, 1.0f, 1.0f};
RLodSettings s_lodSettings = DEFAULT_LOD_SETTINGS;

// Replaces the whole block, so settings given to R_OverrideLodSettings last only until the next
// R_SetClientFrameView.
void storeModelLodSettings(const GfxLodParms& lod) {
  RLodSettings out{};
  std::memcpy(out.viewOrigin, lod.origin, sizeof(out.viewOrigin));
  out.rampScale[0] = lod.lodScaleRigid;
  out.rampBias[0] = lod.lodBiasRigid;
  out.rampScale[1] = lod.lodScaleSkinned;
  out.rampBias[1] = lod.lodBiasSkinned;
  out.lodScale = lod.ramp;
  out.cullScale = lod.clampedRamp;
  // Model streaming notes twice the LOD distance, as the scene models'
  // notes do.
  out.streamingFactor = 1.0f;
  s_lodSettings = out;
}

// Registered by the renderer's dvar set; their defaults hold until then.
DvarKeptLookup s_blur{"r_blur"};
DvarKeptLookup s_subwindow{"r_subwindow"};
DvarKeptLookup s_znear{"r_znear"};
DvarKeptLookup s_lockPvs{"r_lockPvs"};
DvarKeptLookup s_clampLodScale{"r_clampLodScale"};
DvarKeptLookup s_lodScaleRigid{"r_lodScaleRigid"};
DvarKeptLookup s_lodBiasRigid{"r_lodBiasRigid"};
DvarKeptLookup s_lodScaleSkinned{"r_lodScaleSkinned"};
DvarKeptLookup s_lodBiasSkinned{"r_lodBiasSkinned"};
DvarKeptLookup s_lightMap{"r_lightMap"};

// The override images in force (names of built-in images; null: each
// lightmap's own image).
const char* s_lightmapPrimary = nullptr;
const char* s_lightmapSecondary = nullptr;

// Null equals only null: the pointer test catches two nulls, and a null against a name is a
// difference.
bool sameImage(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }

// Sample offsets of the two alternating frames of temporal anti-aliasing.
constexpr float kJitterEven[2] = {-0.25f, 0.25f};
constexpr float kJitterOdd[2] = {0.25f, -0.25f};

void ViewJitter(const RefDef* refdef, float* jitterX, float* jitterY) {
  *jitterX = 0.0f;
  *jitterY = 0.0f;
  // Any blur, from the dvar or the scene, switches the jitter off; both outputs are already zero
  // by then, as on the other early returns.
  if (Dvar_GetKeptFloat(&s_blur, 0.0f) > 0.0f || refdef->sceneBlur > 0.0f) return;
  const int32_t mode = refdef->antiAlias.mode;
  if (mode != REFDEF_AA_SMAA_T2X && mode != REFDEF_AA_FILMIC_SMAA_T2X) return;
  const VidConfig* vid = R_GetVidConfig();
  const int16_t viewport[4] = {refdef->x, refdef->y, refdef->width, refdef->height};
  int16_t render[4];
  R_ConvertRectToRenderPixels(viewport, vid->renderWidth, vid->renderHeight, vid->displayWidth, vid->displayHeight,
                              render);
  // An empty viewport would divide by zero below.
  if (render[2] <= 0 || render[3] <= 0) return;
  // The offsets are fractions of a render pixel, and the two frames' offsets are opposite, so they
  // cancel over a pair. Clip space is 2 wide across the viewport, hence the factor 2 / width: a
  // quarter pixel at a width of 1920 is 0.5 / 1920, about 0.00026.
  const float* offset = (R_GetFrameCount() & 1) ? kJitterOdd : kJitterEven;
  *jitterX = offset[0] * 2.0f / static_cast<float>(render[2]);
  *jitterY = offset[1] * 2.0f / static_cast<float>(render[3]);
}

}  // namespace

void R_ConvertRectToRenderPixels(const int16_t* rectIn, int32_t renderWidth, int32_t renderHeight,
                                 int32_t windowWidth, int32_t windowHeight, int16_t* rectOut) {
  if (windowWidth <= 0 || windowHeight <= 0) {
    // No window yet: window and render pixels are the same.
    std::memcpy(rectOut, rectIn, sizeof(int16_t) * 4);
    return;
  }
  // Widened to 32 bits because the products with the render size would not fit 16.
  const int32_t x = rectIn[0], y = rectIn[1], w = rectIn[2], h = rectIn[3];
  const int32_t x0 = x * renderWidth / windowWidth;
  const int32_t y0 = y * renderHeight / windowHeight;
  // The far edges are converted, not the sizes, so rectangles that touch in the window still touch
  // in render pixels. At half scale x 0, width 3 and x 3, width 3 become 0 to 1 and 1 to 3: widths
  // 1 and 2, with no gap, where converting the widths would give 1 and 1.
  const int32_t x1 = (x + w) * renderWidth / windowWidth;
  const int32_t y1 = (y + h) * renderHeight / windowHeight;
  rectOut[0] = static_cast<int16_t>(x0);
  rectOut[1] = static_cast<int16_t>(y0);
  rectOut[2] = static_cast<int16_t>(x1 - x0);
  rectOut[3] = static_cast<int16_t>(y1 - y0);
}

void R_BuildViewParms(const RefDef* refdef, GfxViewParms* out) {
  std::memset(out, 0, sizeof(*out));
  // Has to follow the clearing above, and it only computes the jitter; the projection takes it
  // further down.
  ViewJitter(refdef, &out->jitterX, &out->jitterY);

  const RefDefView& view = refdef->view;
  std::memcpy(out->origin, view.origin, sizeof(out->origin));
  std::memcpy(out->axis, view.axis, sizeof(out->axis));

  // "r_subwindow" is x0, x1, y0, y1; the record keeps x0, y0, x1, y1.
  float x0 = 0.0f, x1 = 1.0f, y0 = 0.0f, y1 = 1.0f;
  // Until the dvar is registered the window is the whole view, which leaves the projection as it
  // is apart from the jitter.
  if (const dvar* record = Dvar_FindVarKept(&s_subwindow)) {
    x0 = record->current.vector[0];
    x1 = record->current.vector[1];
    y0 = record->current.vector[2];
    y1 = record->current.vector[3];
  }
  // Keeps the extents positive for the divisions below; an empty or reversed range shrinks to a
  // sliver starting at x0.
  x1 = std::max(x1, x0 + 0.0001f);
  y1 = std::max(y1, y0 + 0.0001f);
  out->subWindow[0] = x0;
  out->subWindow[1] = y0;
  out->subWindow[2] = x1;
  out->subWindow[3] = y1;

  out->tanHalfFovX = view.tanHalfFovX;
  out->tanHalfFovY = view.tanHalfFovY;
  // A view without a near distance of its own, zero or negative, takes the dvar's.
  out->zNear = view.zNear > 0.0f ? view.zNear : Dvar_GetKeptFloat(&s_znear, 4.0f);
  out->depthHackNear = 0.1f;
  out->viewExtra = view.extra;

  // Only the axes go into the view matrix, not the origin: this matrix and the view-projection
  // work on positions relative to the eye.
  MatrixForViewerRotation(out->axis, out->viewMatrix);
  InfinitePerspectiveMatrix(out->tanHalfFovX, out->tanHalfFovY, out->zNear, out->projectionMatrix);

  // The [x0, x1] x [y0, y1] part of the view fills the viewport.
  const float a = 1.0f - x0 - x1;
  // y has the opposite sign because the window counts down from the top while clip y points up.
  // With y0 0 and y1 0.5, b is -0.5: clip y 1 stays 1 and clip y 0 becomes -1, so the top half
  // fills the viewport. Likewise x0 0.5 and x1 1 give a = -0.5, which maps clip x 0 to -1 and
  // keeps 1.
  const float b = y0 + y1 - 1.0f;
  for (int32_t r = 0; r < 4; ++r) {
    float* row = out->projectionMatrix[r];
    // Vectors are rows here, so column 0 yields clip x and column 3 yields w. Adding a multiple of
    // column 3 is a shift that survives the perspective divide at every depth.
    row[0] = (row[0] + a * row[3]) / (x1 - x0);
    row[1] = (row[1] + b * row[3]) / (y1 - y0);
  }

  if (out->jitterX != 0.0f || out->jitterY != 0.0f) {
    // Clip x and y move by the jitter times w.
    for (int32_t r = 0; r < 4; ++r) {
      float* row = out->projectionMatrix[r];
      // Applied after the sub-window's scaling; before it, the division by the window's extent
      // would enlarge the jitter beyond its part of a pixel.
      row[0] += out->jitterX * row[3];
      row[1] += out->jitterY * row[3];
    }
  }

  MatrixMultiply44(out->viewMatrix, out->projectionMatrix, out->viewProjectionMatrix);
  Mat44 inverse;
  MatrixInverse44(out->viewProjectionMatrix, inverse);
  Mat44 toOrigin;
  MatrixIdentity44(toOrigin);
  toOrigin[3][0] = out->origin[0];
  toOrigin[3][1] = out->origin[1];
  toOrigin[3][2] = out->origin[2];
  // The inverse leads back to eye-relative positions, and the translation then adds the origin. So
  // this matrix goes from clip space to world space and is not the plain inverse of
  // viewProjectionMatrix.
  MatrixMultiply44(inverse, toOrigin, out->inverseViewProjectionMatrix);
}

// Clears the record first, so a field that is not copied here reads as zero.
void R_BuildSceneDef(const RefDef* refdef, uint32_t primaryLightCount, GfxSceneDef* out) {
  std::memset(out, 0, sizeof(*out));
  out->time = refdef->time;
  out->tonemapAdaptation = refdef->tonemapAdaptation;
  out->view = refdef->view;
  std::memcpy(out->timeValues, refdef->timeValues, sizeof(out->timeValues));
  out->viewInfoValue = refdef->viewInfoValue;
  out->viewInfoFlag = refdef->viewInfoFlag;
  out->noDynamicLights = refdef->noDynamicLights;
  out->sceneBlur = refdef->sceneBlur;
  out->sceneFlag = refdef->sceneFlag;
  out->waitForStaticWorld = refdef->waitForStaticWorld;
  out->shadowTweaks = refdef->shadowTweaks;
  out->viewInfoValue2 = refdef->viewInfoValue2;
  out->antiAlias = refdef->antiAlias;
  out->ragdollLocalClient = refdef->ragdollLocalClient;
  out->sunIntensityOverride = refdef->sunIntensityOverride;
  out->post = refdef->post;
  out->ambientOcclusion = refdef->ambientOcclusion;
  out->colorLut = refdef->colorLut;
  out->hudFx = refdef->hudFx;
  std::memcpy(out->ui3dParms, refdef->ui3dParms, sizeof(out->ui3dParms));

  const VidConfig* vid = R_GetVidConfig();
  const int16_t viewport[4] = {refdef->x, refdef->y, refdef->width, refdef->height};
  // The window-pixel rectangle is kept next to the converted one.
  std::memcpy(out->viewportUnconverted, viewport, sizeof(viewport));
  R_ConvertRectToRenderPixels(viewport, vid->renderWidth, vid->renderHeight, vid->displayWidth, vid->displayHeight,
                              out->viewport);
  R_ConvertRectToRenderPixels(refdef->secondRect, vid->renderWidth, vid->renderHeight, vid->displayWidth,
                              vid->displayHeight, out->secondRect);
  if (refdef->altViewportUsed) {
    R_ConvertRectToRenderPixels(refdef->altViewport, vid->renderWidth, vid->renderHeight, vid->displayWidth,
                                vid->displayHeight, out->altViewport);
  } else {
    // Without an alternative viewport the main one, already converted, stands in, so readers need
    // not test the flag. The main conversion has to come first.
    std::memcpy(out->altViewport, out->viewport, sizeof(out->altViewport));
  }
  out->primaryLightCount = primaryLightCount;
}

// While the culling view is locked, distances and field of view come from the frozen view, so the
// levels of detail stay put as the camera moves; lodScale still applies.
void R_SetLodParms(const RefDefView* view, GfxLodParms* out, float lodScale) {
  float tanHalfFovY;
  if (Dvar_GetKeptBool(&s_lockPvs, false)) {
    std::memcpy(out->origin, s_lockedViewParms.origin, sizeof(out->origin));
    tanHalfFovY = s_lockedViewParms.tanHalfFovY;
  } else {
    std::memcpy(out->origin, view->origin, sizeof(out->origin));
    tanHalfFovY = view->tanHalfFovY;
  }
  out->ramp = tanHalfFovY * 2.118673f * lodScale;
  // Taken before the dvar's floor below, so the clamped ramp can still end above 1. With
  // tanHalfFovY 0.5 and lodScale 1 the ramp is about 1.059 and this is 1; an "r_clampLodScale" of
  // 1.2 then raises both to 1.2.
  out->clampedRamp = std::min(out->ramp, 1.0f);
  out->lodScaleRigid = Dvar_GetKeptFloat(&s_lodScaleRigid, 1.0f);
  out->lodBiasRigid = Dvar_GetKeptFloat(&s_lodBiasRigid, 0.0f);
  out->lodScaleSkinned = Dvar_GetKeptFloat(&s_lodScaleSkinned, 1.0f);
  out->lodBiasSkinned = Dvar_GetKeptFloat(&s_lodBiasSkinned, 0.0f);
  const float clamp = Dvar_GetKeptFloat(&s_clampLodScale, 0.0f);
  // Despite its name the value is a lower bound; 0 turns it off.
  if (clamp != 0.0f) {
    out->ramp = std::max(out->ramp, clamp);
    out->clampedRamp = std::max(out->clampedRamp, clamp);
  }
}

void R_SetClientFrameView(const RefDef* refdef, float lodScale) {
  // The modified flag marks a change of the dvar, so the view is captured once per change and not
  // every frame. It must happen before R_SetLodParms, which may read the locked view in this same
  // call.
  if (dvar* lockPvs = Dvar_FindVarKept(&s_lockPvs); lockPvs && lockPvs->modified) {
    Dvar_ClearModified(lockPvs);
    R_BuildViewParms(refdef, &s_lockedViewParms);
    s_lockedViewParms.tanHalfFovY = refdef->view.tanHalfFovY;
  }
  R_SetLodParms(&refdef->view, &s_clientFrameLod, lodScale);
  // The models' settings are derived from the parameters just computed, so the two stay in step.
  storeModelLodSettings(s_clientFrameLod);
  std::memcpy(s_frameTime.values, refdef->timeValues, sizeof(s_frameTime.values));
  s_frameTime.timeMs = refdef->time;
  s_frameTime.timeSeconds = static_cast<float>(refdef->time) * 0.001f;
}

const GfxLodParms* R_GetClientFrameLodParms() { return &s_clientFrameLod; }
const RLodSettings* R_GetLodSettings() { return &s_lodSettings; }
void R_OverrideLodSettings(const RLodSettings& settings) { s_lodSettings = settings; }
const GfxViewParms* R_GetLockedViewParms() { return &s_lockedViewParms; }
const GfxFrameTimeBlock* R_GetFrameTimeBlock() { return &s_frameTime; }

// Settles direction, colour and intensity in that order, each override replacing what the map
// gave, then stores the result in the frame and passes the direction to the client game's hook. A
// null sceneDef counts as time 0, and without frame data only the hooks are served.
void R_SetSunLight(int32_t localClientNum, GfxSceneDef* sceneDef, GfxSceneLighting* lighting) {
  GfxBackEndData* frame = R_GetFrameData();
  const RClientGameHooks hooks = R_GetClientGameHooks();
  // The map's sun (its first primary light, directional), then what the
  // scripts override of it.
  const GfxWorldFront* w = R_GetWorld();
  float dir[3] = {0.0f, 0.0f, 0.0f};
  float colour[3] = {1.0f, 1.0f, 1.0f};
  bool haveSun = false;
  if (w && w->primaryLights && w->sunLightCount >= 1 && w->primaryLightCount > 1) {
    std::memcpy(dir, w->primaryLights[1].dir, sizeof(dir));
    std::memcpy(colour, w->primaryLights[1].color, sizeof(colour));
    haveSun = true;
  }
  if (frame) frame->sunCasterTestOverride = R_SunOverrideLeavesBake();
  const int32_t time = sceneDef ? static_cast<int32_t>(sceneDef->time) : 0;
  // A direction override is enough to make a sun in a map without one; its colour is then white
  // unless that is overridden too. A colour override alone does not make a sun.
  if (R_SunOverrideGetDirection(time, dir)) haveSun = true;
  (void)R_SunOverrideGetColour(colour);
  float intensity = 0.0f;
  // Comes after the colour override, as it rescales whatever colour is in force to the given
  // length: (3, 4, 0) at intensity 10 becomes (6, 8, 0). A black colour has no length to divide by
  // and stays black.
  if (R_SunOverrideGetIntensity(&intensity)) {
    const float len = std::sqrt(colour[0] * colour[0] + colour[1] * colour[1] + colour[2] * colour[2]);
    for (float& c : colour) c = len > 0.0f ? c / len * intensity : 0.0f;
  }
  // A scene that names no sun light of its own still takes the map's sun or
  // the override; without either there is none.
  (void)R_SceneSunLightNumber(lighting);
  if (!haveSun) {
    if (frame) {
      // Zero flags also drop GFX_SUN_DYNAMIC, which R_UpdateLightmapOverride tests. The path with
      // a sun leaves the flags alone.
      frame->sunFlags = 0;
      std::memset(frame->sunDirection, 0, sizeof(frame->sunDirection));
      std::memset(frame->sunColor, 0, sizeof(frame->sunColor));
    }
    if (hooks.clearSunPosition) hooks.clearSunPosition(localClientNum);
    return;
  }
  if (frame) {
    std::memcpy(frame->sunDirection, dir, sizeof(frame->sunDirection));
    std::memcpy(frame->sunColor, colour, sizeof(frame->sunColor));
  }
  if (hooks.computeSunPosition) hooks.computeSunPosition(localClientNum, dir);
}

// Chooses the pair of override images from "r_lightMap" and the frame's dynamic sun flag, and
// touches the world's lightmaps only when the pair differs from the one in force.
void R_UpdateLightmapOverride() {
  const char* primary = nullptr;
  const char* secondary = nullptr;
  const char* mode = "Unchanged";
  if (const dvar* record = Dvar_FindVarKept(&s_lightMap)) mode = Dvar_CurrentValueToString(record);
  const GfxBackEndData* frame = R_GetFrameData();
  const bool dynamicSun = frame && (frame->sunFlags & GFX_SUN_DYNAMIC);
  if (std::strcmp(mode, "Black") == 0) {
    primary = secondary = "$black";
  } else if (std::strcmp(mode, "White") == 0) {
    primary = secondary = "$white";
  } else if (std::strcmp(mode, "Gray") == 0) {
    primary = secondary = "$gray";
  } else if (std::strcmp(mode, "Visibility Only") == 0) {
    // The primary stays null, so each lightmap keeps its own primary image.
    secondary = "$black";
  } else if (dynamicSun) {
    // Reached only when none of the named modes matched: an explicit choice in the dvar wins over
    // the dynamic sun.
    primary = "$white";
  }
  // Without this test every call would pause the render thread, even with nothing to change.
  if (sameImage(primary, s_lightmapPrimary) && sameImage(secondary, s_lightmapSecondary)) return;
  // Recorded before the test for lightmaps, so R_GetLightmapOverride reports the choice even in a
  // world that has none.
  s_lightmapPrimary = primary;
  s_lightmapSecondary = secondary;
  // The backend reads the world's lightmap slots: they change only with the
  // render thread paused (the view resumes it). A world without lightmaps
  // has no slot to change.
  if (R_GetWorldLightmapCount() == 0) return;
  R_PauseRenderThread();
  R_ApplyLightmapOverride(primary, secondary);
}

namespace {
// The registered default of a dvar; fallback while no dvar has the name.
const DvarValue* resetValue(const char* name) {
  // Looks the dvar up by name on each call; the pointer returned leads into the dvar's own record.
  const dvar* record = Dvar_FindVar(name);
  return record ? &record->reset : nullptr;
}
// The three readers take different members of the value, so the caller must pick the one that
// matches the dvar's type.
float resetFloat(const char* name, float fallback) {
  const DvarValue* v = resetValue(name);
  return v ? v->value : fallback;
}
int32_t resetInt(const char* name, int32_t fallback) {
  const DvarValue* v = resetValue(name);
  return v ? v->integer : fallback;
}
int32_t resetBool(const char* name, bool fallback) {
  const DvarValue* v = resetValue(name);
  return (v ? v->enabled : fallback) ? 1 : 0;
}
}  // namespace

// Takes the dvars' registered defaults, not their current values, so a changed setting does not
// show in the result. Only shadowTweaks is written; the rest of the refdef is left as it was.
void R_ResetRefDefTweaks(RefDef* refdef) {
  if (!refdef) return;
  RefDefShadowTweaks& t = refdef->shadowTweaks;
  t.sunShadowsEnabled = resetBool("sm_sunEnable", true);
  t.spotShadowLimit = resetInt("sm_spotLimit", 4);
  t.spotShadowQuality = resetBool("sm_qualitySpotShadow", true);
  t.sunShadowScale = resetFloat("sm_sunShadowScale", 1.0f);
  t.sunCascadeCount = resetInt("sm_usedSunCascadeCount", 2);
  t.sunSampleSizeNear = resetFloat("sm_sunSampleSizeNear", 0.25f);
  t.sunFilterRadius = resetFloat("sm_sunFilterRadius", 4.0f);
  t.spotFilterRadius = resetFloat("sm_spotFilterRadius", 4.0f);
  t.specularColorScale = resetFloat("r_specularColorScale", 1.0f);
  t.diffuseColorScale = resetFloat("r_diffuseColorScale", 1.0f);
}

// Either pointer may be null when the caller wants just one name; a null name means no override.
void R_GetLightmapOverride(const char** primary, const char** secondary) {
  if (primary) *primary = s_lightmapPrimary;
  if (secondary) *secondary = s_lightmapSecondary;
}

// Forgets the override names without touching the lightmap slots. The next
// R_UpdateLightmapOverride compares against null, so a mode still in force counts as a change and
// is applied again.
void R_ClearViewState() {
  s_lightmapPrimary = nullptr;
  s_lightmapSecondary = nullptr;
  std::memset(&s_lockedViewParms, 0, sizeof(s_lockedViewParms));
  std::memset(&s_clientFrameLod, 0, sizeof(s_clientFrameLod));
  // Back to the defaults and not to zeros: their scale factors of 1 leave the distances as they
  // are.
  s_lodSettings = DEFAULT_LOD_SETTINGS;
  std::memset(&s_frameTime, 0, sizeof(s_frameTime));
}
