// The field of view and the view tangents that follow from it.
#include "cgame/cg_fov.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_accessors.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_lens.h"
#include "cgame/cg_mech.h"
#include "cgame/cg_playerview.h"
#include "cgame/cg_vehicle_hooks.h"
#include "cgame/cg_public.h"
#include "cgame/cg_servercmds.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_view.h"
#include "core/dvars/dvar.h"
#include "core/memory/memfile.h"

namespace {

// Works out a client's field of view each frame from the weapon zoom, the turret, missile or
// linked view, the lerps the server starts and a set of dvars, then turns it into view tangents
// and a focal length. CG_ComputeFovAndFocalLength drives this: it calls CG_ComputeFieldOfView,
// passes the lerp counters through the view state to CG_SetViewTangents and copies them back. The
// lerps live in the server command state, while the dvar pointers and the variable zoom are kept
// here. The radar jam queries stand apart and read a distance from the frame state.
struct FovDvars {
  dvar* fovScale;
  dvar* fovMin;
  dvar* playerFovScale[2];
  dvar* accurateFov;
};
FovDvars dv{};

// A direction that is neither of the two CG_VARIABLE_ZOOM values, such as the initial 0, means no
// variable zoom. The fraction is the weight of the level being zoomed toward.
struct VariableZoom {
  int32_t direction;
  float fraction;
};
VariableZoom g_variableZoom[CG_MAX_LOCAL_CLIENTS]{};

// The pointers in dv are null until CG_RegisterFovDvars has run; the fallback covers that time.
float fval(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
// Looks the dvar up on every call, so it works for dvars registered elsewhere, whenever that
// happens.
float fvalByName(const char* name, float fallback) {
  const dvar* d = Dvar_FindVar(name);
  return d ? d->current.value : fallback;
}

// The lerp's fraction of its start: 0 on its last frame.
float lerpFraction(const CgFovLerp& lerp, int32_t frameTime) {
  // This frame's time is taken off here because the counter itself is lowered only later, in
  // CG_SetViewTangents. The cap at duration keeps the fraction at 1 or below. With 300 remaining
  // of 400 and a 16 ms frame, 284 / 400 gives 0.71.
  const int32_t t = std::min(lerp.remaining - frameTime, lerp.duration);
  if (t < 1 || lerp.duration == 0) return 0.0f;
  return float(t) / float(lerp.duration);
}

// View flag: the view is linked to an entity.
constexpr uint16_t VIEW_LINKED = 1u << 2;

bool onTurretOrVehicle(const PlayerState& ps) { return (ps.eFlags & EF_TURRET_OR_VEHICLE_WEAPON) != 0; }

// Zoom level of a held weapon (0 when it is not held).
bool zoomLevelOf(const PlayerState& ps, uint32_t weapon) { return BG_GetWeaponZoomLevel(&ps, weapon) != 0; }

}  // namespace

void CG_RegisterFovDvars() {
  dv.fovScale = Dvar_RegisterFloat("cg_fovScale", 1.0f, 0.01f, 2.0f, 0x44);
  dv.fovMin = Dvar_RegisterFloat("cg_fovMin", 1.0f, 1.0f, 180.0f, 0x44);
  dv.playerFovScale[0] = Dvar_RegisterFloat("cg_playerFovScale0", 1.0f, 0.01f, 2.0f, 0x44);
  dv.playerFovScale[1] = Dvar_RegisterFloat("cg_playerFovScale1", 1.0f, 0.01f, 2.0f, 0x44);
  dv.accurateFov = Dvar_RegisterBool("r_dof_physical_accurateFov", false, 0);
  // Registering again also drops a variable zoom in progress, for all clients.
  for (VariableZoom& z : g_variableZoom) z = VariableZoom{};
}

void CG_SetVariableZoom(int32_t lc, int32_t direction, float fraction) {
  if (lc < 0 || lc >= CG_MAX_LOCAL_CLIENTS) return;
  g_variableZoom[lc] = {direction, fraction};
}

// A result of 0 tells CG_ComputeFieldOfView to use the plain zoom of the held level instead. Only
// the first hand's weapon state is looked at.
float CG_GetVariableZoomFov(int32_t lc, const PlayerState* ps, uint32_t weapon) {
  if (!ps || lc < 0 || lc >= CG_MAX_LOCAL_CLIENTS || weapon == 0) return 0.0f;
  const uint32_t state = ps->weaponHands[0].weaponState;
  if (state != CG_WEAPON_STATE_ZOOM_IN && state != CG_WEAPON_STATE_ZOOM_OUT) return 0.0f;
  const bool alt = BG_IsAltWeaponActive(ps);
  const float z0 = BG_GetWeaponAdsZoomFov(weapon, alt, false);
  const float z1 = BG_GetWeaponAdsZoomFov(weapon, alt, true);
  // A weapon whose two zoom levels agree has no variable zoom.
  if (z0 == z1) return 0.0f;
  const float f = g_variableZoom[lc].fraction;
  switch (g_variableZoom[lc].direction) {
    // With levels 40 and 20 and a fraction of 0.25, zooming to level 1 gives 0.75 × 40 + 0.25 × 20
    // = 35; zooming to level 0 gives 25.
    case CG_VARIABLE_ZOOM_TO_1: return (1.0f - f) * z0 + f * z1;
    case CG_VARIABLE_ZOOM_TO_0: return (1.0f - f) * z1 + f * z0;
    default: return 0.0f;
  }
}

// Not a pure query: while the scale lerp runs it stores the new fovScale. It leaves the remaining
// counters alone, so the caller has to see to the countdown.
float CG_ComputeFieldOfView(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  CgServerCommandState* sc = CG_GetServerCommandState(lc);
  const CgViewState* vs = CG_GetViewState(lc);
  if (!cgs || !sc || !vs) return 65.0f;
  const PlayerState& ps = cgs->predictedPlayerState;
  // A used turret's or vehicle's weapon sets the zoom; else the player's own.
  const uint32_t turretWeapon = CG_GetUsedTurretWeapon(&ps);
  const uint32_t weapon = turretWeapon != 0 ? turretWeapon : ps.weapon;

  float base;
  // A linked view without a valid weapon falls through to the cases below.
  if ((ps.linkFlags & VIEW_LINKED) && BG_GetWeaponIndex(weapon) != 0) {
    // A linked view looks through the weapon's zoom at its held zoom level.
    base = BG_GetWeaponAdsZoomFov(weapon, BG_IsAltWeaponActive(&ps), zoomLevelOf(ps, weapon));
  } else if (vs->missileCameraActive) {
    base = fvalByName("missileRemoteFOV", 15.0f);
  } else if (onTurretOrVehicle(ps)) {
    base = sc->turretFov;
  } else {
    base = fvalByName(lc == 0 ? "cg_fov" : "cg_fov1", 65.0f);
    if (weapon != 0) {
      const bool alt = BG_IsAltWeaponActive(&ps);
      float zoom = CG_GetVariableZoomFov(lc, &ps, weapon);
      if (zoom == 0.0f) zoom = BG_GetWeaponAdsZoomFov(weapon, alt, zoomLevelOf(ps, weapon));
      if (zoom > 0.0f) {
        const float f = ps.adsFraction;
        // The min keeps aiming from ever widening the view. From 65 with a zoom of 40, half aimed
        // gives 52.5; a zoom of 80 leaves 65.
        base = (1.0f - f) * base + f * std::min(zoom, base);
      }
    }
  }

  const float s = fval(dv.fovScale, 1.0f);
  float fov;
  // The field-of-view lerp has priority: while it runs, base and fovScale play no part and the
  // scale lerp is not evaluated. Only the target is multiplied by cg_fovScale; the start is used
  // as stored.
  if (sc->fovLerp.remaining > 0) {
    const float fraction = lerpFraction(sc->fovLerp, cgs->frameTime);
    fov = sc->fovLerp.start * fraction + sc->fovLerp.target * s * (1.0f - fraction);
  } else {
    if (sc->fovScaleLerp.remaining > 0) {
      const float fraction = lerpFraction(sc->fovScaleLerp, cgs->frameTime);
      // Stored rather than kept local, so the scale outlives its lerp. On the last frame the
      // fraction is 0 and exactly the target remains.
      sc->fovScale = (1.0f - fraction) * sc->fovScaleLerp.target + fraction * sc->fovScaleLerp.start;
    }
    fov = sc->fovScale * base * s;
  }
  CG_MechAdjustFov(lc, &ps, &fov);

  // Client 0 has its own scale; every other client uses the second one.
  fov *= fval(dv.playerFovScale[lc == 0 ? 0 : 1], 1.0f);
  if (!(ps.eFlags & EF_VEHICLE_SEAT)) {
    fov += fvalByName("cg_fovNonVehAdd", 0.0f);
  } else if (const CgVehicleHooks* vehicles = CG_GetVehicleHooks(); vehicles && vehicles->mapFov) {
    fov = vehicles->mapFov(lc, fov);
  }
  // The upper bound wins: a minimum above it still gives the bound.
  return std::min(std::max(fov, fval(dv.fovMin, 1.0f)), CG_FOV_MAX);
}

float CG_GetViewFov(int32_t localClientNum) {
  const CgViewState* vs = CG_GetViewState(localClientNum);
  return vs ? vs->fieldOfView : 0.0f;
}

void CG_ComputeFovAndFocalLength(int32_t lc) {
  ClientGameState* cgs = CG_GetClientGameState(lc);
  CgServerCommandState* sc = CG_GetServerCommandState(lc);
  CgViewState* vs = CG_GetViewState(lc);
  if (!cgs || !sc || !vs) return;
  const float fov = CG_ComputeFieldOfView(lc);
  vs->fieldOfView = fov;
  // The tangent setter counts the lerps down and writes the field of view
  // back when lerp A ends; it keeps its counters in the view state.
  vs->fovLerpRemaining = sc->fovLerp.remaining;
  vs->fovScaleLerpRemaining = sc->fovScaleLerp.remaining;
  vs->fovScaleTarget = sc->fovScaleLerp.target;
  vs->fovScaleCurrent = sc->fovScale;
  CG_SetViewTangents(lc, fov);
  // The view state is only a carrier here. Without this copy back, the next frame would reload the
  // old counters and the lerps would not advance.
  sc->fovLerp.remaining = vs->fovLerpRemaining;
  sc->fovScaleLerp.remaining = vs->fovScaleLerpRemaining;
  sc->fovScale = vs->fovScaleCurrent;

  ViewDefinition& v = cgs->refdef;
  // Guards the division below. Written as a negated comparison so that NaN is turned away too; the
  // focal length then keeps its former value.
  if (!(v.tanHalfFovY > 0.0f)) return;
  const float a = v.tanHalfFovX / v.tanHalfFovY;
  const float diagonal = fvalByName("r_dof_physical_filmDiagonal", LENS_REFERENCE_DIAGONAL);
  v.focalLength = Lens_FocalLength(v.tanHalfFovY, diagonal, a) * LENS_MM_TO_INCH;

  const CgLensBlock* lens = CG_GetLensBlock(lc);
  const float ads = cgs->predictedPlayerState.adsFraction;
  if (!dv.accurateFov || !dv.accurateFov->current.enabled || !lens) return;
  if (!(ads > 0.0f) && !lens->vmLensOverride) return;
  const float image = Lens_ImageDistance(v.focalLength, lens->focusDistance,
                                         fvalByName("r_dof_physical_minFocusDistance", 9.0f));
  const float angle = Lens_VerticalFov(image, diagonal * LENS_MM_TO_INCH, a);
  // The angle is in degrees: 0.0174533 converts it to radians and 0.5 halves it. The
  // focus-dependent tangent fades in with the aim fraction, so there is no jump when aiming
  // starts.
  v.tanHalfFovY = (1.0f - ads) * v.tanHalfFovY + ads * std::tan(angle * 0.0174533f * 0.5f);
  // Rebuilt from the aspect ratio measured before the blend, so the picture keeps its shape.
  v.tanHalfFovX = v.tanHalfFovY * a;
}

float CG_GetZoomScale(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!cgs) return 1.0f;
  const float s = fval(dv.fovScale, 1.0f);
  return cgs->refdef.tanHalfFovY * 2.118673f / (s != 0.0f ? s : 1.0f);
}

// Zero and negative distances mean no jam; the frame state uses -1 for that.
bool CG_IsRadarJammedAt(float d) { return d > 0.0f && d <= fvalByName("radarjamDistMax", 1000.0f); }

float CG_GetRadarJamFraction(float d) {
  const float lo = fvalByName("radarjamDistMin", 0.0f);
  const float hi = fvalByName("radarjamDistMax", 1000.0f);
  // Equal bounds would divide by zero below, so they count as no jam.
  if (d <= 0.0f || d > hi || hi - lo == 0.0f) return 0.0f;
  if (d <= lo) return 1.0f;
  // Falls from 1 at the near bound to 0 at the far one. With bounds 200 and 1000, a distance of
  // 600 gives 0.5, or about 0.71 with the sine curve on.
  const float f = 1.0f - (d - lo) / (hi - lo);
  const dvar* sine = Dvar_FindVar("radarjamSinCurve");
  return sine && sine->current.enabled ? std::sin(f * 3.14159265f * 0.5f) : f;
}

bool CG_IsRadarJammed() {
  const CgFrameState* f = CG_GetFrameState();
  return f && CG_IsRadarJammedAt(float(f->radarJamDistance));
}

namespace {

// Save and restore both walk this list, so their order cannot drift apart. Moving, adding or
// removing an entry changes the layout of the save.
template <typename F>
void forEachLerpValue(CgServerCommandState& sc, F&& f) {
  f(&sc.fovLerp.start);
  f(&sc.fovLerp.target);
  f(&sc.fovLerp.remaining);
  f(&sc.fovLerp.duration);
  f(&sc.fovScaleLerp.start);
  f(&sc.fovScale);
  f(&sc.fovScaleLerp.target);
  f(&sc.fovScaleLerp.remaining);
  f(&sc.fovScaleLerp.duration);
}

}  // namespace

void CG_SaveFovState(MemFile* file) {
  CgServerCommandState* sc = CG_GetServerCommandState(0);
  if (!sc || !file) return;
  forEachLerpValue(*sc, [&](auto* v) {
    // The walk visits floats and integers alike; each has to fill exactly the four bytes written.
    static_assert(sizeof(*v) == 4);
    MemFile_WriteData(file, 4, v);
  });
}

void CG_RestoreFovState(MemFile* file) {
  CgServerCommandState* sc = CG_GetServerCommandState(0);
  if (!sc || !file) return;
  forEachLerpValue(*sc, [&](auto* v) { MemFile_ReadData(file, 4, v); });
}

void CG_SaveViewByte(MemFile* file) {
  CgViewState* vs = CG_GetViewState(0);
  if (vs && file) MemFile_WriteData(file, 1, &vs->turretViewActive);
}

void CG_RestoreViewByte(MemFile* file) {
  CgViewState* vs = CG_GetViewState(0);
  if (vs && file) MemFile_ReadData(file, 1, &vs->turretViewActive);
}
