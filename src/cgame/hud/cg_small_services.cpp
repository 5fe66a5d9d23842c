// Small services of the client game.
#include "cgame/hud/cg_small_services.h"

#include <cmath>

#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "core/dvars/dvar.h"
#include "database/db_asset_types.h"
#include "database/db_lookup.h"
#include "renderer/r_public.h"

namespace {

// The material kind the thermal body is registered as (a model's material).
constexpr int32_t THERMAL_MATERIAL_KIND = 0;

// Kept per local client. The material changes when its configstring is parsed, the fade with each
// reflection update, and a reset clears both.
struct Globals {
  const Material* thermal[CG_MAX_LOCAL_CLIENTS];
  float reflectionFade[CG_MAX_LOCAL_CLIENTS];
};
Globals g_small{};

bool validClient(int32_t lc) { return lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS; }

// Rounds to the nearest byte and clamps: 0.5 gives 128, since 127.5 + 0.5 is 128. The negated test
// sends NaN to 0 along with the small and negative values.
uint8_t channelByte(float v) {
  const float scaled = std::floor(v * 255.0f + 0.5f);
  if (!(scaled >= 1.0f)) return 0;
  return scaled >= 255.0f ? 255 : uint8_t(scaled);
}

}  // namespace

void CG_ResetSmallServices(int32_t lc) {
  if (!validClient(lc)) return;
  g_small.thermal[lc] = nullptr;
  // Back to 0, so the reflections fade in again from nothing.
  g_small.reflectionFade[lc] = 0.0f;
}

void CG_ParseThermalMaterial(int32_t lc) {
  if (!validClient(lc)) return;
  const char* name = CG_GetConfigString(CG_CS_THERMAL_MATERIAL);
  // An empty configstring clears the material instead of keeping the previous one.
  g_small.thermal[lc] = name && name[0] ? R_RegisterMaterial(name, THERMAL_MATERIAL_KIND) : nullptr;
}

const Material* CG_GetThermalMaterial(int32_t lc) { return validClient(lc) ? g_small.thermal[lc] : nullptr; }

const ImpactFx* CG_FindImpactEffects(const char* name) {
  return static_cast<const ImpactFx*>(DB_FindAssetHeader(ASSET_TYPE_IMPACTFX, name ? name : "", false).data);
}

// The argument is ignored: every name gets the same table.
const SurfaceFxTable* CG_FindSurfaceEffects(const char*) {
  return static_cast<const SurfaceFxTable*>(DB_FindAssetHeader(ASSET_TYPE_SURFACEFX, "", false).data);
}

// Advances the fade of local client 0 only, once per call. A 16 ms frame of an 800 ms duration
// adds 0.02, so the fade is full after about 50 frames.
void CG_UpdateReflectionFadeIn() {
  constexpr int32_t lc = 0;
  ClientGameState* cgs = CG_GetClientGameState(lc);
  const dvar* duration = Dvar_FindVar("r_ssrFadeInDuration");
  // The duration is registered in milliseconds (800 by default): the frame's
  // milliseconds are its share.
  const float durationMs = duration ? float(duration->current.integer) : 0.0f;
  const float frameMs = cgs ? float(cgs->frameTime) : 0.0f;
  float& fraction = g_small.reflectionFade[lc];
  // No duration: the reflections are there at once rather than divided by 0.
  fraction = durationMs > 0.0f ? fraction + frameMs / durationMs : 1.0f;
  // Written as a negated test so that NaN also ends up at 1.
  if (!(fraction <= 1.0f)) fraction = 1.0f;
  if (fraction < 0.0f) fraction = 0.0f;
  if (!cgs) return;
  cgs->refdef.reflectionFade = fraction;
  cgs->refdef.reflectionWord = 0;
}

float CG_GetReflectionFade(int32_t lc) { return validClient(lc) ? g_small.reflectionFade[lc] : 0.0f; }

// Writes four bytes in the order blue, green, red, alpha: opaque red (1, 0, 0, 1) becomes 0, 0,
// 255, 255.
void CG_ColorToBytes(float r, float g, float b, float a, uint8_t* out) {
  if (!out) return;
  out[0] = channelByte(b);
  out[1] = channelByte(g);
  out[2] = channelByte(r);
  out[3] = channelByte(a);
}

void CG_SetLightingCache(uint16_t* cacheWord, uint16_t value) {
  if (cacheWord) *cacheWord = value;
}
