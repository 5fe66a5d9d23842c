// Effect lights into the renderer's added-light lists. The lists claim
// their records atomically, so the four pass-5 workers add lights at once.
#include "effects/fx_lights.h"

#include <cstring>

#include "core/dvars/dvar.h"
#include "effects/fx_draw.h"
#include "effects/fx_dvars.h"
#include "effects/fx_system.h"
#include "renderer/front/r_added_lights.h"
#include "renderer/r_fx_services.h"

// Turns omni-light and spot-light elements into lights added to the renderer's lists. Both drawers
// share one preparation, which places the element, lets a cull test end the work early and only
// then samples colour and scale. What survives is multiplied by an exposure-dependent factor and
// handed on with parameters from the element definition. Those parameters are filled by raw
// memcpy, so the asserts here stop the build if their layouts change.
static_assert(sizeof(GfxOmniLightParams) == 16);
static_assert(sizeof(GfxSpotLightParams) == 48 && offsetof(GfxSpotLightParams, radiusScale) == 8);

namespace {

// A null dvar pointer counts as on.
bool dvarOn(dvar* d) { return !d || Dvar_GetBool(d); }

// Life, position, visual state, then the full colour lit by the lighting
// mode (the tint reduced to grey) and the scale; true when culled.
bool prepareLight(FxDrawState* ds, bool (*cull)(FxDrawState*, float), float cullScale) {
  FX_SetupElemLifeTime(ds, ds->elem->msecBegin, nullptr);
  FX_GetElemWorldOrigin(ds, ds->elem->origin);
  FX_SetupElemVisualState(ds);
  // Culling before the colour work spares hidden lights the sampling and lighting; after a true
  // return the colour and scale are not set up for use.
  if (cull(ds, cullScale)) return true;
  FX_SampleVisStateColor(&ds->sampler, ds->msecLifeSpan, &ds->visState);
  if (ds->elemDef->lightingMode == 0)
    FX_ApplyHdrMultipliers(ds);
  else
    FX_LightElemColor(ds, false, true);
  FX_SampleVisStateScale(&ds->sampler, &ds->visState);
  return false;
}

bool cullOmni(FxDrawState* ds, float) { return FX_CullOmniLight(ds); }
bool cullSpot(FxDrawState* ds, float radiusScale) { return FX_CullSpotLight(ds, radiusScale); }

}  // namespace

void FX_DrawOmniLight(FxDrawState* ds) {
  if (!dvarOn(fxDvars.fx_draw) || !dvarOn(fxDvars.fx_draw_omniLight)) return;
  if (prepareLight(ds, cullOmni, 1.0f)) return;
  GfxOmniLightParams params{};
  // Without a parameter record the zeroed params are passed on.
  if (ds->elemDef->extra16) std::memcpy(&params, ds->elemDef->extra16, sizeof(params));
  const float factor = R_ScaleLightIntensity(ds->visState.scale * 1000.0f, ds->system->lightExposure);
  const float* c = ds->visState.color;
  R_AddOmniLight(ds->origin, ds->axis[2], ds->visState.size[0], c[0] * factor, c[1] * factor, c[2] * factor,
                 &params);
}

void FX_DrawSpotLight(FxDrawState* ds) {
  GfxSpotLightParams params{};
  // Copied ahead of prepareLight because the cull test needs radiusScale, which is 0 when there is
  // no record.
  if (ds->elemDef->extra48) std::memcpy(&params, ds->elemDef->extra48, sizeof(params));
  if (prepareLight(ds, cullSpot, params.radiusScale)) return;
  // The scale travels as its own argument here, whereas the omni drawer folds it into the
  // intensity: a scale of 0.5 gives 500 there.
  const float factor = R_ScaleLightIntensity(1000.0f, ds->system->lightExposure);
  const FxVisual* visual = FX_GetElemVisual(ds->elemDef, ds->randomSeed);
  const float* c = ds->visState.color;
  R_AddSpotLight(ds->origin, ds->axis[0], ds->axis[2], ds->visState.size[0], ds->visState.size[1],
                 ds->visState.scale, c[0] * factor, c[1] * factor, c[2] * factor, visual ? visual->lightDef : nullptr,
                 &params);
}

void FX_RegisterLightDrawers() {
  FX_SetElemDrawRoutine(FX_ELEM_TYPE_OMNI_LIGHT, FX_DrawOmniLight);
  FX_SetElemDrawRoutine(FX_ELEM_TYPE_SPOT_LIGHT, FX_DrawSpotLight);
}
