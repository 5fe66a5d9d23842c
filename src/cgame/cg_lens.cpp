// The physical lens: formulas, lens sources and the depth-of-field update.
#include "cgame/cg_lens.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_queries.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_water.h"
#include "collision/cm_public.h"
#include "core/dvars/dvar.h"

namespace {

// Computes the camera's physical lens each frame and keeps it in one block that others read
// through CG_GetLensBlock. CG_UpdateLensAndHud stores the weapon's focus distances, then
// CG_UpdatePhysicalDof builds a hip and an aim target, mixes them by the aim fraction and moves
// the block towards the result. The Lens_ functions are pure formulas without state.
// CG_RegisterLensDvars supplies the tunables, with constants used until it has run, and
// CG_ResetLens gives the values the smoothing starts from.
struct LensDvars {
  dvar* filmDiagonal;
  dvar* minFocusDistance;
  dvar* maxCocDiameter;
  dvar* hipEnable;
  dvar* hipFstop;
  dvar* hipSharpCocDiameter;
  dvar* hipFocusSpeed;
  dvar* adsFocusSpeed;
  dvar* adsMinFstop;
  dvar* adsMaxFstop;
  dvar* bokehRotation;
  dvar* bokehSharpness;
  dvar* hudFx;
};
LensDvars dv{};

// The aim and view-model distances are inputs, written by the setters before each update; the
// block and the HUD record are the results.
struct LensClient {
  CgLensBlock block;
  float aimNear, aimFar;
  float viewModelFocus;
  HudFxState hudFx;
};
LensClient g_client{};

// Only local client 0 has lens state. For others the getters return null, the setters do nothing
// and the computed targets are all zero.
LensClient* clientOf(int32_t lc) { return lc == 0 ? &g_client : nullptr; }

float fval(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
bool bval(const dvar* d) { return d && d->current.enabled; }
float vec(const dvar* d, int i, float fallback) { return d ? d->current.vector[i] : fallback; }


// Mixes each field linearly, speeds included: stops of 8 and 2 at t 0.25 give 6.5. It does not
// limit t, so the caller has to keep it within 0 to 1.
LensTarget mix(const LensTarget& a, const LensTarget& b, float t) {
  return {(1.0f - t) * a.fStop + t * b.fStop, (1.0f - t) * a.focusDistance + t * b.focusDistance,
          (1.0f - t) * a.blend + t * b.blend, (1.0f - t) * a.focusSpeed + t * b.focusSpeed,
          (1.0f - t) * a.fStopSpeed + t * b.fStopSpeed};
}

}  // namespace

// The diagonal over sqrt(aspect^2 + 1) is the film's height. With a diagonal of 43.2 and an aspect
// of 4:3 that is 25.92; half of it over a tangent of 0.5 gives a focal length of 25.92, in the
// diagonal's unit.
float Lens_FocalLength(float tanHalfFovY, float filmDiagonal, float aspect) {
  return filmDiagonal / std::sqrt(aspect * aspect + 1.0f) * 0.5f / tanHalfFovY;
}

// The thin lens equation solved for the image side: f 50 focused at 1050 gives 50 * 1050 / 1000 =
// 52.5. The epsilon keeps the divisor positive when the subject is at or inside the focal length.
float Lens_ImageDistance(float f, float D, float m) {
  const float d = std::max(D, m);
  return f * d / std::max(d - f, LENS_EPSILON);
}

// Lens_FocalLength turned round, with the image distance in place of the focal length, in degrees.
// Nearer focus lengthens the image distance and so narrows the view.
float Lens_VerticalFov(float imageDistance, float filmDiagonal, float aspect) {
  return 2.0f * std::atan(filmDiagonal / std::sqrt(aspect * aspect + 1.0f) * 0.5f / imageDistance) * 57.2957795f;
}

// The short form, without the extra focal length term: f 2, N 8 and a circle of 0.001 give 4 /
// 0.008 = 500.
float Lens_Hyperfocal(float f, float N, float coc) { return f * f / (N * coc); }
float Lens_ScaleCoc(float coc, float filmDiagonal) { return filmDiagonal / LENS_REFERENCE_DIAGONAL * coc; }
// Sizes are given for a screen 480 lines high: 2 becomes 4.5 at 1080.
float Lens_ScaleToScreen(float x, float renderTargetHeight) { return x * renderTargetHeight / 480.0f; }

void Lens_AimFocus(float f, float nearDist, float farDist, float coc, float minFstop, float maxFstop, float m,
                   float* outFstop, float* outFocus) {
  const float n = std::max(nearDist, m);
  const float fa = std::max(farDist, m);
  // The harmonic mean, at which the near and far limits blur equally: 100 and 300 give 60000 / 400
  // = 150, and 50/100 equals 150/300.
  const float D = 2.0f * n * fa / std::max(n + fa, LENS_EPSILON);
  // The aperture diameter at which the near limit's blur is just the allowed circle; f divided by
  // it is the stop.
  const float denom = std::fabs((D - f) * (n * coc) / (std::max(D - n, LENS_EPSILON) * f));
  float N = denom > 0.0f ? f / denom : maxFstop;
  // The negated test catches NaN as well as small values; NaN takes the largest stop. Equal limits
  // make the diameter huge, so they end at the smallest stop.
  if (!(N >= minFstop)) N = std::isnan(N) ? maxFstop : minFstop;
  N = std::min(N, maxFstop);
  *outFstop = N;
  *outFocus = D;
}

float Lens_SmoothFstop(float target, float speed, float dt, float current) {
  // Moves the reciprocal of the stop, which is proportional to the aperture's diameter, so the
  // opening changes evenly. From 8 towards 2 with speed * dt 0.5: (0.5 - 0.125) * 0.5 + 0.125 =
  // 0.3125, a stop of 3.2.
  const float inv = (1.0f / target - 1.0f / current) * speed * dt + 1.0f / current;
  float N = 1.0f / inv;
  // A reciprocal through zero or below gives no usable aperture: the widest
  // stop beyond the largest.
  if (!(N > 0.0f)) N = LENS_MAX_FSTOP;
  return std::clamp(N, LENS_MIN_FSTOP, LENS_MAX_FSTOP);
}

float Lens_SmoothBlend(float target, float rate, float dt, float current) {
  return current + (target - current) * rate * dt;
}

// Steps the focus on the image side of the lens, where a given move matters equally near and far.
// The velocity passed in drives this step, and the one computed here takes effect on the next
// call.
void Lens_SmoothFocus(float f, float N, float target, float dt, float speed, float damping, float m, float* focus,
                      float* velocity) {
  const float goal = std::max(target, m);
  const float A = f / N;
  float D = *focus;
  // The blur a subject at the goal would show with the present focus; c1 is the same after the
  // step, and comparing the two tells whether the step helped.
  const float c0 = (goal - D) * f * A / std::max((D - f) * goal, LENS_EPSILON);
  const float image = std::max(LENS_EPSILON, D * f / std::max(D - f, LENS_EPSILON) + dt * *velocity);
  D = image * f / std::max(image - f, LENS_EPSILON);
  const float c1 = (goal - D) * f * A / std::max((D - f) * goal, LENS_EPSILON);
  // A step that made the blur worse turns the velocity round. From rest the direction is -1, which
  // moves the focus farther; if the goal is nearer, the next step sees the blur grow and reverses.
  const float away = std::fabs(c1) > std::fabs(c0) ? -1.0f : 1.0f;
  const float dir = *velocity > 0.0f ? 1.0f : -1.0f;
  *velocity = (1.0f - damping) * speed * N * std::fabs(c1) * away * dir + *velocity * damping;
  *focus = D;
}

// For an input x, scale * x + bias is the signed blur A * f / d * (1 - d2 * (p[1] + p[2] * x) /
// (z0 * p[0])), before the factor k. It is zero where (p[1] + p[2] * x) / (z0 * p[0]) equals 1 /
// d2, the point in focus.
void Lens_CocScaleBias(float f, float N, float D, float w, float h, float divisor, float m, float z0,
                       const float* p, float* outScale, float* outBias) {
  const float d2 = std::max(D, m);
  const float d = std::max(d2 - f, LENS_EPSILON);
  const float A = f / N;
  const float scale = -(A * p[2] * f * d2 / (z0 * p[0] * d));
  const float bias = (1.0f - d2 / (z0 * p[0]) * p[1]) * A * f / d;
  // Converts both results by the ratio of the diagonal to the divisor: 1600 by 1200 has a diagonal
  // of 2000, so a divisor of 40 gives 50.
  const float k = std::sqrt(w * w + h * h) / divisor;
  *outScale = scale * k;
  *outBias = bias * k;
}

void CG_RegisterLensDvars() {
  dv.filmDiagonal = Dvar_RegisterFloat("r_dof_physical_filmDiagonal", 43.2f, 1.6f, 87.91f, 0);
  dv.minFocusDistance = Dvar_RegisterFloat("r_dof_physical_minFocusDistance", 9.0f, 0.0f, 25.0f, 0);
  dv.maxCocDiameter = Dvar_RegisterFloat("r_dof_physical_maxCocDiameter", 12.0f, 4.0f, 32.0f, 0);
  dv.hipEnable = Dvar_RegisterBool("r_dof_physical_hipEnable", false, 0);
  dv.hipFstop = Dvar_RegisterFloat("r_dof_physical_hipFstop", 8.0f, LENS_MIN_FSTOP, LENS_MAX_FSTOP, 0);
  dv.hipSharpCocDiameter = Dvar_RegisterFloat("r_dof_physical_hipSharpCocDiameter", 0.03f, 0.0001f, 1.0f, 0);
  // The four speeds are, in order: focus coming nearer, focus going farther, stop falling, stop
  // rising. The aim speeds below use the same order.
  dv.hipFocusSpeed = Dvar_RegisterVec4("r_dof_physical_hipFocusSpeed", 1.5f, 8.0f, 2.0f, 2.0f, 0.0f, 1000.0f, 0);
  dv.adsFocusSpeed = Dvar_RegisterVec4("r_dof_physical_adsFocusSpeed", 8.0f, 12.0f, 2.0f, 2.0f, 0.0f, 1000.0f, 0);
  dv.adsMinFstop = Dvar_RegisterFloat("r_dof_physical_adsMinFstop", 1.4f, LENS_MIN_FSTOP, LENS_MAX_FSTOP, 0);
  dv.adsMaxFstop = Dvar_RegisterFloat("r_dof_physical_adsMaxFstop", 22.0f, LENS_MIN_FSTOP, LENS_MAX_FSTOP, 0);
  // The renderer owns these two; whichever side registers first fixes the
  // default and range, so both sides give the renderer's definition.
  dv.bokehRotation = Dvar_RegisterFloat("r_dof_physical_bokehRotation", 5.0f, 0.0f, 360.0f, DVAR_NO_CONFIG);
  dv.bokehSharpness = Dvar_RegisterFloat("r_dof_physical_bokehSharpness", 0.8f, 0.0f, 1.0f, DVAR_SAVEGAME);
  dv.hudFx = Dvar_RegisterBool("r_hudFx", true, 0);
}

void CG_ResetLens() {
  // Also sets the last aim fraction to 0, so the next aim saves the view-model lens afresh.
  g_client = LensClient{};
  g_client.block.fStop = 8.0f;
  g_client.block.focusDistance = 1000.0f;
  g_client.block.vmFStop = 22.0f;
  g_client.block.viewModelFStop = 22.0f;
  g_client.block.viewModelFocusDistance = 29.301f;
}

CgLensBlock* CG_GetLensBlock(int32_t lc) {
  LensClient* c = clientOf(lc);
  return c ? &c->block : nullptr;
}

HudFxState* CG_GetHudFxRecord(int32_t lc) {
  LensClient* c = clientOf(lc);
  return c ? &c->hudFx : nullptr;
}

const HudFxState* CG_GetHudFxState(int32_t lc) {
  const LensClient* c = clientOf(lc);
  return c ? &c->hudFx : nullptr;
}

void CG_SetAimFocusDistances(int32_t lc, float nearDist, float farDist) {
  if (LensClient* c = clientOf(lc)) {
    c->aimNear = nearDist;
    c->aimFar = farDist;
  }
}

void CG_SetViewModelFocus(int32_t lc, float distance) {
  if (LensClient* c = clientOf(lc)) c->viewModelFocus = distance;
}

float CG_ReadHipFstop() { return fval(dv.hipFstop, 8.0f); }
float CG_ReadHipSharpCoc() { return fval(dv.hipSharpCocDiameter, 0.03f); }

LensTarget CG_ComputeAimLens(int32_t lc, const PlayerState*, const ClientGameState* cgs) {
  const LensClient* c = clientOf(lc);
  LensTarget t{};
  if (!c || !cgs) return t;
  const float coc = Lens_ScaleCoc(0.001181103f, fval(dv.filmDiagonal, LENS_REFERENCE_DIAGONAL));
  Lens_AimFocus(cgs->refdef.focalLength, c->aimNear, c->aimFar, coc, fval(dv.adsMinFstop, 1.4f),
                fval(dv.adsMaxFstop, 22.0f), fval(dv.minFocusDistance, 9.0f), &t.fStop, &t.focusDistance);
  t.blend = 1.0f;
  // The speed depends on the way the focus has to travel: from 1000 to a target of 150 it comes
  // nearer and takes the first value, by default 8.
  t.focusSpeed = c->block.focusDistance > t.focusDistance ? vec(dv.adsFocusSpeed, 0, 8.0f) : vec(dv.adsFocusSpeed, 1, 12.0f);
  t.fStopSpeed = c->block.fStop > t.fStop ? vec(dv.adsFocusSpeed, 2, 2.0f) : vec(dv.adsFocusSpeed, 3, 2.0f);
  return t;
}

LensTarget CG_ComputeHipLens(int32_t lc, const PlayerState* ps, const ClientGameState* cgs) {
  const LensClient* c = clientOf(lc);
  LensTarget t{};
  if (!c || !cgs || !ps) return t;
  const float coc = Lens_ScaleCoc(CG_ReadHipSharpCoc() * LENS_MM_TO_INCH, fval(dv.filmDiagonal, LENS_REFERENCE_DIAGONAL));
  t.fStop = CG_ReadHipFstop();
  // The default focus is the hyperfocal distance, which keeps the far scene acceptably sharp
  // without a trace.
  const float H = Lens_Hyperfocal(cgs->refdef.focalLength, t.fStop, coc);
  t.focusDistance = H;
  t.blend = 0.0f;
  // NaN in the second focus value counts as set: it does not ask for the trace.
  const float s0 = ps->scriptLens.fStop, s1 = ps->scriptLens.focusDistance;
  // A script that sets a stop but leaves the focus distance at 0 asks for autofocus: stop 4 with
  // distance 0 traces, stop 4 with distance 200 does not.
  const bool scriptAsks = !(s1 != 0.0f) && s0 > 0.0f;
  if (bval(dv.hipEnable) || scriptAsks) {
    const ViewDefinition& v = cgs->refdef;
    float end[3];
    for (int i = 0; i < 3; ++i) end[i] = v.origin[i] + LENS_HIP_TRACE_LENGTH * v.axis[0][i];
    TraceResult trace{};
    trace.fraction = 1.0f;
    CG_TraceLine(&trace, v.origin, end, ps->clientNum, LENS_HIP_TRACE_MASK);
    // Focuses on what lies at the centre of the view, ignoring the player itself, but never beyond
    // the hyperfocal distance. A miss has fraction 1 and so gives the smaller of the trace length
    // and that distance.
    t.focusDistance = std::min(trace.fraction * LENS_HIP_TRACE_LENGTH, H);
    t.blend = 1.0f;
  }
  t.focusSpeed = c->block.focusDistance > t.focusDistance ? vec(dv.hipFocusSpeed, 0, 1.5f) : vec(dv.hipFocusSpeed, 1, 8.0f);
  t.fStopSpeed = c->block.fStop > t.fStop ? vec(dv.hipFocusSpeed, 2, 2.0f) : vec(dv.hipFocusSpeed, 3, 2.0f);
  return t;
}

void CG_CopyLensConstants(int32_t lc, const PlayerState* ps) {
  CgLensBlock* b = CG_GetLensBlock(lc);
  if (!b || !ps) return;
  b->hipAutoFocus = ps->scriptLens.physicalMode == 0 && bval(dv.hipEnable);
  b->scriptedLens = ps->scriptLens.physicalMode != 0;
  b->physicalDofEnabled = 1;
  b->bokehRotation = fval(dv.bokehRotation, 0.0f);
  b->bokehSharpness = fval(dv.bokehSharpness, 1.0f);
  b->filmDiagonal = fval(dv.filmDiagonal, LENS_REFERENCE_DIAGONAL);
  b->minFocusDistance = fval(dv.minFocusDistance, 9.0f);
  b->maxCocDiameter = fval(dv.maxCocDiameter, 12.0f);
}

bool CG_UpdateViewModelLens(int32_t lc) {
  LensClient* c = clientOf(lc);
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!c || !cgs) return false;
  CgLensBlock& b = c->block;
  const float a = cgs->predictedPlayerState.adsFraction;
  const float l = b.lastAimFraction;
  const float d = c->viewModelFocus;
  // Nothing to override without a focus distance, or while the aim fraction was 0 last time and
  // still is. The fraction is stored on this way out too, because the next call detects the start
  // of an aim from it.
  if (!(d > 0.0f) || (l == 0.0f && a == l)) {
    b.lastAimFraction = a;
    b.vmLensOverride = 0;
    return false;
  }
  // The first step out of the hip position saves the view-model lens. The values below are mixed
  // from this copy and not from the changing fields, which would compound from frame to frame.
  if (l == 0.0f && a > l) {
    b.savedVmLens[0] = b.vmFocusDistance;
    b.savedVmLens[1] = b.vmFStop;
    b.savedVmLens[2] = b.vmBlend;
  }
  b.vmAimFraction = a;
  // Goes from the saved focus to twice the weapon's distance: distance 20, saved 30 and fraction
  // 0.5 give 20 + 15 = 35. On the return to fraction 0 the saved values come back exactly, and the
  // override ends on the next call.
  b.vmFocusDistance = a * 2.0f * d + (1.0f - a) * b.savedVmLens[0];
  b.vmFStop = (1.0f - a) * b.savedVmLens[1] + a * LENS_MIN_FSTOP;
  b.vmBlend = (1.0f - a) * b.savedVmLens[2];
  b.lastAimFraction = a;
  b.vmLensOverride = 1;
  return true;
}

void CG_UpdatePhysicalDof(int32_t lc) {
  LensClient* c = clientOf(lc);
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!c || !cgs) return;
  const PlayerState& ps = cgs->predictedPlayerState;
  const float a = std::clamp(ps.adsFraction, 0.0f, 1.0f);
  const LensTarget S{ps.scriptLens.fStop, ps.scriptLens.focusDistance, 1.0f, ps.scriptLens.focusSpeed,
                     ps.scriptLens.apertureSpeed};
  LensTarget T{};
  // The script's lens can replace either end of the mix: mode 3 uses it throughout, 2 for aiming,
  // 1 for the hip, and other modes leave both ends computed.
  switch (ps.scriptLens.physicalMode) {
    case 3: T = S; break;
    case 2: T = mix(CG_ComputeHipLens(lc, &ps, cgs), S, a); break;
    case 1: T = mix(S, CG_ComputeAimLens(lc, &ps, cgs), a); break;
    default: T = mix(CG_ComputeHipLens(lc, &ps, cgs), CG_ComputeAimLens(lc, &ps, cgs), a); break;
  }
  CgLensBlock& b = c->block;
  b.physicalDofEnabled = 1;
  b.physicalDofActive = 1;
  b.bokehRotation = fval(dv.bokehRotation, 0.0f);
  b.bokehSharpness = fval(dv.bokehSharpness, 1.0f);
  b.hipAutoFocus = ps.scriptLens.physicalMode == 0 && bval(dv.hipEnable);
  b.scriptedLens = ps.scriptLens.physicalMode != 0;
  b.filmDiagonal = fval(dv.filmDiagonal, LENS_REFERENCE_DIAGONAL);
  b.minFocusDistance = fval(dv.minFocusDistance, 9.0f);
  // While the view-model lens is overridden, the block's main stop, focus and blend keep their
  // last values and no smoothing runs.
  if (CG_UpdateViewModelLens(lc)) return;
  const float dt = float(cgs->frameTime);
  // On the first frame of aiming, with hip autofocus off, the lens jumps to its target; the
  // velocity is cleared so that no earlier movement carries on.
  if (!bval(dv.hipEnable) && ps.adsFractionPrev == 0.0f && a > 0.0f) {
    b.fStop = T.fStop;
    b.focusDistance = T.focusDistance;
    b.blend = T.blend;
    b.focusVelocity = 0.0f;
  } else {
    // The stop goes first because the focus step uses the new one. The factor 0.001 turns speeds
    // per second into speeds per millisecond of frame time.
    b.fStop = Lens_SmoothFstop(T.fStop, T.fStopSpeed * 0.001f, dt, b.fStop);
    Lens_SmoothFocus(cgs->refdef.focalLength, b.fStop, T.focusDistance, dt, T.focusSpeed * 0.001f, 0.0f,
                     fval(dv.minFocusDistance, 9.0f), &b.focusDistance, &b.focusVelocity);
    // Only the product of the two middle arguments matters: a 16 ms frame closes 0.16 of the
    // remaining gap.
    b.blend = Lens_SmoothBlend(T.blend, dt, 0.01f, b.blend);
  }
  CG_CopyLensConstants(lc, &ps);
}

void CG_UpdateLensAndHud(int32_t lc) {
  // The current weapon's lens distances, then the lens itself.
  if (const ClientGameState* now = CG_GetClientGameState(lc)) {
    const PlayerState& ps = now->predictedPlayerState;
    float nearDist = 0.0f;
    float farDist = 0.0f;
    // Must come before CG_UpdatePhysicalDof, whose aim target reads these distances. Zero
    // distances are raised to the minimum focus distance there.
    BG_GetWeaponAimFocusDistances(ps.weapon, (ps.weaponFlags & WF_ALT_MODE) != 0, &nearDist, &farDist);
    CG_SetAimFocusDistances(lc, nearDist, farDist);
    CG_SetViewModelFocus(lc, BG_GetViewModelFocusDistance(&ps));
  }
  CG_UpdatePhysicalDof(lc);
  ClientGameState* cgs = CG_GetClientGameState(lc);
  LensClient* c = clientOf(lc);
  // Without a snapshot the lens has already been updated, but the water sheeting and the HUD
  // record stay as they were.
  if (!cgs || !c || !cgs->snap) return;
  ViewWaterSheeting sheet = CG_GetViewWaterSheeting(&cgs->refdef);
  if (sheet.sheetActive && sheet.sheetDuration > 0) {
    sheet.sheetNow = cgs->time;
    // The end is inclusive: started at 1000 with a duration of 500, the sheeting is still active
    // at 1500 and stops at 1501. The record is a local copy, hence the write back below.
    if (cgs->time - sheet.sheetStart > sheet.sheetDuration) sheet.sheetActive = 0;
    CG_SetViewWaterSheeting(&cgs->refdef, sheet);
  }
  c->hudFx.enabled = bval(dv.hudFx) ? 1 : 0;
  // The time stands still while the effect is off, so the record keeps the last moment it was on.
  if (c->hudFx.enabled) c->hudFx.time = cgs->time;
}
