// The water surface, water sheeting and the remote camera's sound room.
#include "cgame/cg_water.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>

#include "bgame/bg_player_state.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_media.h"
#include "cgame/cg_public.h"
#include "cgame/cg_servercmds.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_vision.h"
#include "collision/cm_public.h"
#include "core/dvars/dvar.h"
#include "renderer/r_public.h"
#include "sound/frontend/snd_env.h"
#include "sound/snd_public.h"

namespace {

// Handles kept by CG_RegisterWaterDvars. They are null until it has run, so the functions below
// test a handle before reading through it.
struct WaterDvars {
  dvar* remoteRoomType;
  dvar* remoteDryLevel;
  dvar* remoteWetLevel;
  dvar* sheetDistortion;
  dvar* sheetMagnitude;
  dvar* sheetRadius;
  dvar* surfaceTransitionFx;
};
WaterDvars dv;

// Carries the last distance and side from one frame to the next, which is how
// CG_UpdateWaterSurface notices a crossing.
CgWaterSurfaceState surfaces[CG_MAX_LOCAL_CLIENTS];

constexpr int32_t REMOTE_CAMERA_SOUND_PRIORITY = 4;
constexpr int32_t DEFAULT_SHEETING_MS = 3000;
constexpr float SHEET_CONSTANT = 0.3f;
constexpr int32_t NO_ENTITY = 3999;

// The four effects "setwfx" names.
enum WaterEffect { UNDER_WATER, ABOVE_WATER, FAST_ENTRY, FAST_EXIT };

// Copies the bits of the word as they lie, with no numeric conversion; setUnderwaterFogWord writes
// them back the same way.
int32_t fogWord(const GfxFogBlock& fog, int32_t word) {
  int32_t v = 0;
  std::memcpy(&v, &fog.values[word], sizeof(v));
  return v;
}

// The underwater fog slot's word, rewritten only when it changes.
void setUnderwaterFogWord(int32_t localClientNum, int32_t value) {
  // The whole block goes back to the renderer, so the change is made in a copy that keeps the
  // other words. With no fog slot nothing is written.
  const GfxFogBlock* fog = R_GetFogSlot(localClientNum, R_FOG_SLOT_UNDERWATER);
  if (!fog || fogWord(*fog, CG_UNDERWATER_FOG_WORD) == value) return;
  GfxFogBlock copy = *fog;
  std::memcpy(&copy.values[CG_UNDERWATER_FOG_WORD], &value, sizeof(value));
  R_SetFogSlot(localClientNum, &copy, R_FOG_SLOT_UNDERWATER);
}

// The masked type is compared as a whole value, not bit by bit: flags 0x1500001 mask to 0x1500000
// and match, while 0x1400000 shares bits with that entry and does not.
bool isWaterSurface(uint32_t surfaceFlags) {
  const uint32_t type = surfaceFlags & CG_SURFACE_TYPE_MASK;
  return std::find(std::begin(CG_WATER_SURFACE_TYPES), std::end(CG_WATER_SURFACE_TYPES), type) !=
         std::end(CG_WATER_SURFACE_TYPES);
}

// The first view-linked entity that carries the water effects and can show
// them: in the snapshot, with a model.
int32_t waterEffectsCarrier(int32_t localClientNum, const PlayerState& ps) {
  // The count is capped at the array's size before it is used as a bound; zero or less finds no
  // carrier and gives -1.
  const int32_t count = std::min<int32_t>(ps.viewLinkedEntityCount, MAX_VIEW_LINKED_ENTITIES);
  for (int32_t i = 0; i < count; ++i) {
    const ViewLinkedEntity& link = ps.viewLinkedEntities[i];
    if (!(link.linkFlags & VLE_WATER_EFFECTS)) continue;
    const ClientEntity* cent = CG_GetEntityIfValid(localClientNum, link.entityNum, true);
    if (cent && cent->currentState.index != 0) return link.entityNum;
  }
  return -1;
}

// The enum value indexes waterTransitionEffects directly, so the order of WaterEffect must follow
// the order the server command stores them in. A null result makes kill and play do nothing.
const FxEffectDef* waterEffect(int32_t localClientNum, WaterEffect which) {
  const CgServerCommandState* commands = CG_GetServerCommandState(localClientNum);
  return commands ? CG_GetMediaConfigstringEffect(commands->waterTransitionEffects[which]) : nullptr;
}

void kill(int32_t localClientNum, WaterEffect which, int32_t entityNum) {
  if (const FxEffectDef* fx = waterEffect(localClientNum, which))
    CG_KillBoltedEffectOnTag(localClientNum, fx, entityNum, "tag_origin");
}

void play(int32_t localClientNum, WaterEffect which, int32_t entityNum) {
  if (const FxEffectDef* fx = waterEffect(localClientNum, which))
    CG_PlayBoltedEffectOnTag(localClientNum, fx, entityNum, "tag_origin");
}

}  // namespace

// The view keeps the block as raw storage, so it is copied out and back by bytes. The assert stops
// the build if the record outgrows that storage.
ViewWaterSheeting CG_GetViewWaterSheeting(const ViewDefinition* view) {
  static_assert(sizeof(ViewWaterSheeting) <= sizeof(view->waterSheeting));
  ViewWaterSheeting s;
  std::memcpy(&s, view->waterSheeting, sizeof(s));
  return s;
}

void CG_SetViewWaterSheeting(ViewDefinition* view, const ViewWaterSheeting& sheeting) {
  std::memcpy(view->waterSheeting, &sheeting, sizeof(sheeting));
}

CgWaterSurfaceState* CG_GetWaterSurfaceState(int32_t localClientNum) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return nullptr;
  return &surfaces[localClientNum];
}

void CG_ResetWaterSurface(int32_t localClientNum) {
  // After a reset the eye counts as above the surface at distance 0, so an eye already below it
  // registers as a crossing on the next full update.
  if (CgWaterSurfaceState* s = CG_GetWaterSurfaceState(localClientNum)) *s = CgWaterSurfaceState{};
}

void CG_RegisterWaterDvars() {
  Dvar_RegisterFloat("cg_crosshairVerticalOffset", 0.0f, -1.0f, 1.0f, 4);
  dv.remoteRoomType = Dvar_RegisterString("RemoteCameraSounds_RoomType", "underwater", 4);
  dv.remoteDryLevel = Dvar_RegisterFloat("RemoteCameraSounds_DryLevel", 0.8f, 0.0f, 1.0f, 4);
  dv.remoteWetLevel = Dvar_RegisterFloat("RemoteCameraSounds_WetLevel", 0.5f, 0.0f, 1.0f, 4);
  Dvar_RegisterFloat("radarjamDistMin", 500.0f, 0.0f, FLT_MAX, 4);
  Dvar_RegisterFloat("radarjamDistMax", 1000.0f, 1.0f, FLT_MAX, 4);
  Dvar_RegisterBool("radarjamSinCurve", true, 4);
  Dvar_RegisterInt("thermalBlurFactorScope", 250, 0, 10000, 0x44);
  Dvar_RegisterInt("thermalBlurFactorNoScope", 250, 0, 10000, 0x44);
  dv.sheetDistortion =
      Dvar_RegisterVec4("cg_waterSheeting_distortionScaleFactor", 0.021961f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1);
  dv.sheetMagnitude = Dvar_RegisterFloat("cg_waterSheeting_magnitude", 0.0655388f, 0.0f, 1.0f, 1);
  dv.sheetRadius = Dvar_RegisterFloat("cg_waterSheeting_radius", 4.44051f, 0.0f, 32.0f, 1);
  // Off by default, and while it is off CG_UpdateWaterSurface leaves before its trace.
  dv.surfaceTransitionFx = Dvar_RegisterBool("cg_enableWaterSurfaceTransitionFx", false, 0x40);
}

void CG_StartWaterSheeting(int32_t localClientNum, int32_t duration) {
  ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!cgs) return;
  // Read, change and write back: sheetNow is not set here and keeps the value it had in the view.
  ViewWaterSheeting s = CG_GetViewWaterSheeting(&cgs->refdef);
  s.sheetActive = s.sheetActive2 = 1;
  s.sheetStart = cgs->time;
  s.sheetRadius = dv.sheetRadius ? dv.sheetRadius->current.value : 0.0f;
  s.sheetMagnitude = dv.sheetMagnitude ? dv.sheetMagnitude->current.value : 0.0f;
  s.sheetDistortionX = dv.sheetDistortion ? dv.sheetDistortion->current.vector[0] : 0.0f;
  s.sheetDistortionY = dv.sheetDistortion ? dv.sheetDistortion->current.vector[1] : 0.0f;
  // Only a negative duration takes the default: -1 becomes 3000 ms, while 0 stays 0.
  s.sheetDuration = duration < 0 ? DEFAULT_SHEETING_MS : duration;
  s.sheetConstant = SHEET_CONSTANT;
  CG_SetViewWaterSheeting(&cgs->refdef, s);
}

void CG_StopWaterSheeting(int32_t localClientNum) {
  ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!cgs) return;
  ViewWaterSheeting s = CG_GetViewWaterSheeting(&cgs->refdef);
  // Clears both flags, the duration and the radius; the start time, magnitude and distortion stay
  // as they were until the next start.
  s.sheetActive = s.sheetActive2 = 0;
  s.sheetDuration = 0;
  s.sheetRadius = 0.0f;
  CG_SetViewWaterSheeting(&cgs->refdef, s);
}

// Finds the surface with one upward trace through the eye, then derives everything from d, the
// eye's height above it (negative when under). The previous distance and side must be stored last,
// since the crossing test compares against them.
void CG_UpdateWaterSurface(int32_t localClientNum) {
  ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  VisionState* vision = CG_GetVisionState(localClientNum);
  CgWaterSurfaceState* surface = CG_GetWaterSurfaceState(localClientNum);
  if (!cgs || !vision || !surface) return;
  if (!dv.surfaceTransitionFx || !dv.surfaceTransitionFx->current.enabled) {
    // Weight and fog word are zeroed on each disabled frame, so no underwater look lingers after
    // the dvar is switched off.
    vision->waterFraction = 0.0f;
    setUnderwaterFogWord(localClientNum, 0);
    return;
  }
  const float* eye = cgs->refdef.origin;
  const PlayerState& ps = cgs->predictedPlayerState;
  const int32_t eyeHeight = ps.viewHeightTarget;
  // Starts the trace below the eye, but one unit short of a low view height: a height of 11 starts
  // 10 units down, a height of 60 starts 24 down.
  const float below = eyeHeight < 24 ? float(eyeHeight - 1) : 24.0f;
  const float start[3] = {eye[0], eye[1], eye[2] - below};
  const float end[3] = {eye[0], eye[1], eye[2] + 240.0f};
  TraceResult trace{};
  CG_TraceLine(&trace, start, end, NO_ENTITY, CG_WATER_TRACE_CONTENTS);
  // Without a water hit the surface is taken to lie at the trace's start. For a standing player d
  // is then 24, which reads as above water with weight 0. A first hit on anything other than water
  // ends the same way.
  float surfaceHeight = start[2];
  if (trace.fraction < 1.0f && isWaterSurface(trace.surfaceFlags))
    surfaceHeight = start[2] + (end[2] - start[2]) * trace.fraction;
  const float d = eye[2] - surfaceHeight;

  // This reduces to d / 0.8, so w is 1 at 0.8 units above the surface and -1 at 0.8 below.
  const float w = ((d / 0.05f + 16.0f) * 0.03125f - 0.5f) * 2.0f;
  // The sign is taken out because pow of a negative base with a fractional exponent gives NaN; it
  // is multiplied back in below.
  const float sign = w < 0.0f ? -1.0f : (w > 0.0f ? 1.0f : 0.0f);
  // Equals 16 * sign * |w|^0.6: 0 at the surface and 16 at d = 0.8, changing fastest close to the
  // surface.
  const float u = (std::pow(std::fabs(w), 0.6f) * sign * 0.5f + 0.5f) * 32.0f - 16.0f;
  const float s = float(cgs->time) / 1000.0f;
  // The three sines bob the line by at most 0.37 in either direction, on client time in seconds.
  surface->waterLineOffset =
      -(u + std::sin(19.0f * s) * 0.09f + std::sin(6.23f * s) * 0.17f + std::sin(1.03f * s) * 0.11f);

  // Fades in before the eye reaches the water: 0 from one unit above, 1 from half a unit below. At
  // d = 0.25 it is 0.5, and the fog word becomes 50000.
  const float weight = std::clamp((1.0f - d) / 1.5f, 0.0f, 1.0f);
  vision->waterFraction = weight;
  setUnderwaterFogWord(localClientNum, weight > 0.0f ? int32_t(weight * 100000.0f) : 0);

  const bool under = d < 0.0f;
  // Effects change only on the frame the eye switches sides. Going from d = 0.5 to -0.5 in 16 ms
  // is 62.5 units per second and counts as fast; over 50 ms it is 20 and does not.
  if (under != (surface->wasUnder != 0)) {
    const int32_t carrier = waterEffectsCarrier(localClientNum, ps);
    if (carrier >= 0) {
      // Without a positive frame time there is no speed to measure: only a
      // crossing seen over a real frame can be fast.
      const bool fast = cgs->frameTime > 0 &&
                        std::fabs(d - surface->previousDistance) / (float(cgs->frameTime) / 1000.0f) >
                            CG_WATER_FAST_CROSSING;
      if (under) {
        // The other side's effects are killed before the new ones start, so the two sets do not
        // overlap on the carrier's tag.
        kill(localClientNum, ABOVE_WATER, carrier);
        kill(localClientNum, FAST_EXIT, carrier);
        play(localClientNum, UNDER_WATER, carrier);
        if (fast) play(localClientNum, FAST_ENTRY, carrier);
      } else {
        kill(localClientNum, UNDER_WATER, carrier);
        kill(localClientNum, FAST_ENTRY, carrier);
        play(localClientNum, ABOVE_WATER, carrier);
        if (fast) play(localClientNum, FAST_EXIT, carrier);
      }
    }
  }
  // Stored even when no carrier was found, so a crossing without one is dropped and not replayed
  // when a carrier appears later.
  surface->previousDistance = d;
  surface->wasUnder = under ? 1 : 0;
}

// Setting and clearing use the same priority, so turning the camera off removes just this entry.
// The one test of the room type covers the level handles too, as they are registered together.
void CG_SetRemoteCameraSound(bool on) {
  if (on && dv.remoteRoomType)
    SND_SetEnvironment(REMOTE_CAMERA_SOUND_PRIORITY, Dvar_LoadString(dv.remoteRoomType->current),
                       dv.remoteDryLevel->current.value, dv.remoteWetLevel->current.value, 0);
  else
    SND_ClearEnvironment(REMOTE_CAMERA_SOUND_PRIORITY, 0);
}
