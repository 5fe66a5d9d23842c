// The effects' added lights and particle clouds: lock-free claims in the
// frame's arrays, and the clouds' draw order.
#include "renderer/front/r_added_lights.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/memory/static_state.h"
#include "renderer/front/r_codemesh.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_world.h"

namespace {

// Hands out slots for lights and particle clouds to effects that may run on several threads, then
// puts the clouds into draw order. A claim is one atomic add on a counter, and a claim past the
// end is taken back and warned about. Clouds and sort entries share their index, and a group of
// three writes an entry at its first index only. The count rises before entry and record are
// filled, so sorting has to wait until the frame's adds are done, and clearing must not overlap
// either.
struct CloudState {
  std::atomic<uint32_t> count;
  GfxParticleCloud clouds[R_MAX_PARTICLE_CLOUDS];
  GfxParticleCloudEntry entries[R_MAX_PARTICLE_CLOUDS];
};
constinit StaticState<CloudState> g_clouds;

// A dvar that is not registered counts as off.
bool dvarSet(dvar* d) { return d && Dvar_GetBool(d); }

void copy3(float* out, const float* in) {
  for (int32_t i = 0; i < 3; ++i) out[i] = in ? in[i] : 0.0f;
}

// An index of the array, or -1 after taking the claim back and warning.
int32_t claimLight(std::atomic<int32_t>& count, int32_t capacity, int32_t warning) {
  // fetch_add returns the old count, which is this caller's own index. With 32 slots the 33rd
  // caller gets 32, is refused and restores the count.
  const int32_t at = count.fetch_add(1, std::memory_order_acq_rel);
  if (at >= capacity) {
    count.fetch_sub(1, std::memory_order_acq_rel);
    R_WarnOncePerFrame(warning);
    return -1;
  }
  return at;
}

GfxParticleCloud* claimClouds(const Material* material, uint32_t n, uint8_t kind) {
  CloudState& s = g_clouds.value;
  const uint32_t first = s.count.fetch_add(n, std::memory_order_acq_rel);
  // A group needs all three slots. At 254 used, 254 + 3 is 257, so the group is refused and the
  // count returns to 254, where two single clouds still fit. Until the subtraction the count can
  // read above 256.
  if (first + n > R_MAX_PARTICLE_CLOUDS) {
    s.count.fetch_sub(n, std::memory_order_acq_rel);
    R_WarnOncePerFrame(R_WARN_PARTICLE_CLOUD_LIMIT);
    return nullptr;
  }
  R_WriteParticleCloudEntry(first, material, kind);
  return &s.clouds[first];
}

}  // namespace

// ---- lights ------------------------------------------------------------------

void R_AddOmniLight(const float* origin, const float* size, float radius, float r, float g, float b,
                    const GfxOmniLightParams* params) {
  // Written as a negated comparison so that a NaN radius is refused too. Refusals come before the
  // claim and cost no slot.
  if (!R_GetWorld() || !(radius > 0.0f)) return;
  GfxSceneLights* lights = R_GetSceneLights();
  const int32_t at = claimLight(lights->omniCount, R_MAX_ADDED_OMNI_LIGHTS, R_WARN_MAX_ADDED_DLIGHTS);
  if (at < 0) return;
  // Without params the scale is 0, so the physical size becomes zero whatever size holds.
  const GfxOmniLightParams p = params ? *params : GfxOmniLightParams{};
  SceneLight& l = lights->omni[at];
  // Slots are reused, so the old light's fields are wiped before the new ones are set.
  std::memset(&l, 0, sizeof(l));
  l.def = R_GetDefaultLightDef();
  l.type = R_LIGHT_OMNI;
  copy3(l.origin, origin);
  l.physicalSizeW = p.physicalSizeW;
  for (int32_t i = 0; i < 3; ++i) l.physicalSize[i] = (size ? size[i] : 0.0f) * p.physicalSizeScale;
  l.color[0] = r, l.color[1] = g, l.color[2] = b;
  l.fadeOffset[0] = p.fadeOffset[0], l.fadeOffset[1] = p.fadeOffset[1];
  l.inverseSquare = 1;
  l.slot = -1;
  l.radius = std::max(radius, 1.01f);
}

void R_AddSpotLight(const float* origin, const float* dir, const float* size, float radius, float innerAngle,
                    float outerAngle, float r, float g, float b, const LightDef* def,
                    const GfxSpotLightParams* params) {
  const GfxSpotLightParams p = params ? *params : GfxSpotLightParams{};
  // Null params read as all zeros, radiusScale included, so the reach is 0 and no light is added.
  float reach = radius * p.radiusScale;
  if (!R_GetWorld() || !(reach > 0.0f)) return;
  GfxSceneLights* lights = R_GetSceneLights();
  const int32_t at = claimLight(lights->spotCount, R_MAX_ADDED_SPOT_LIGHTS, R_WARN_MAX_ADDED_SPOT_LIGHTS);
  if (at < 0) return;
  SceneLight& l = lights->spot[at];
  std::memset(&l, 0, sizeof(l));
  l.type = R_LIGHT_SPOT;
  l.def = def ? def : R_GetDefaultLightDef();
  copy3(l.origin, origin);
  // Stored reversed: the light's dir points against the direction passed in.
  for (int32_t i = 0; i < 3; ++i) l.dir[i] = dir ? -dir[i] : 0.0f;
  copy3(l.size, size);
  l.color[0] = r * p.colorScale, l.color[1] = g * p.colorScale, l.color[2] = b * p.colorScale;
  // The lower limit is applied last and wins over maxRadius. A reach of 500 with a maxRadius of
  // 300 gives 300; a reach of 5 gives 12.
  reach = std::max(std::min(reach, p.maxRadius), R_SPOT_MIN_RADIUS);
  l.radius = reach;
  // Keeps at least a tenth of the reach beyond the near distance, so farLength stays positive. A
  // reach of 100 with a nearDist of 95 gives 90 and 10.
  l.nearDist = std::min(p.nearDist, 0.9f * reach);
  l.farLength = reach - l.nearDist;
  l.physicalSizeW = p.physicalSizeW;
  for (int32_t i = 0; i < 3; ++i) l.physicalSize[i] = (size ? size[i] : 0.0f) * p.physicalSizeScale;
  l.fadeOffset[0] = p.fadeOffset[0], l.fadeOffset[1] = p.fadeOffset[1];
  l.exponent = p.exponent;
  l.dopl = dvarSet(rdv.r_dynamicOPL) && p.dynamicOpl ? 1 : 0;
  const float outer = std::clamp(outerAngle * p.outerAngleScale, R_SPOT_MIN_OUTER_ANGLE, R_SPOT_MAX_OUTER_ANGLE);
  // The inner angle stays half a degree inside the outer one, so cosInner is always greater than
  // cosOuter and their difference is never zero. An outer angle of 30 degrees with an inner of 40
  // gives 29.5.
  const float inner = std::max(std::min(innerAngle * p.innerAngleScale, outer - R_SPOT_INNER_ANGLE_GAP), 0.0f);
  l.cosInner = std::cos(inner);
  l.cosOuter = std::cos(outer);
  l.dynamicShadow = dvarSet(rdv.r_dynamicSpotLightShadows) && dvarSet(rdv.r_spotLightShadows) ? 1 : 0;
  l.slot = -1;
  l.inverseSquare = 1;
  l.diffuseW = 1.0f;
  l.specularW = 1.0f;
}

// ---- particle clouds -----------------------------------------------------------

GfxParticleCloud* R_AddParticleCloud(const Material* material, int32_t, int32_t) {
  return claimClouds(material, 1, R_CLOUD_KIND_SINGLE);
}

// Returns the first of three neighbouring records; the caller fills all three through that
// pointer.
GfxParticleCloud* R_AddParticleCloudGroup(const Material* material, int32_t, int32_t, int32_t) {
  return claimClouds(material, 3, R_CLOUD_KIND_GROUP);
}

uint32_t R_GetParticleCloudCount() {
  return std::min(g_clouds.value.count.load(std::memory_order_acquire), R_MAX_PARTICLE_CLOUDS);
}
const GfxParticleCloudEntry* R_GetParticleCloudEntries() { return g_clouds.value.entries; }
// Checked against the array and not the claimed count, so an unclaimed index yields a record with
// old contents.
GfxParticleCloud* R_GetParticleCloud(uint32_t index) {
  return index < R_MAX_PARTICLE_CLOUDS ? &g_clouds.value.clouds[index] : nullptr;
}
// Only the count is reset; records and entries keep their old contents until claimed again.
void R_ClearParticleClouds() { g_clouds.value.count.store(0, std::memory_order_release); }

void R_WriteParticleCloudEntry(uint32_t cloudIndex, const Material* material, uint8_t kind) {
  if (cloudIndex >= R_MAX_PARTICLE_CLOUDS) return;
  GfxParticleCloudEntry& e = g_clouds.value.entries[cloudIndex];
  // Keeps the low 13 bits, so indices up to 8191 survive unchanged.
  e.materialSortedIndex = static_cast<uint16_t>(R_CodeMeshMaterialIndex(material) & 0x1FFF);
  e.cloudIndex = static_cast<uint8_t>(cloudIndex);
  e.kind = kind;
}

// Builds one 64-bit key per cloud or group, sorts the keys and copies the entries out in that
// order. out must not be the entries array, since it is written while entries is still being read.
uint32_t R_SortParticleCloudEntries(const GfxParticleCloudEntry* entries, uint32_t claimedCount,
                                    int32_t inOrderSortValue, GfxParticleCloudEntry* out) {
  if (!entries || !out) return 0;
  uint32_t lo = 0, hi = 0;
  R_GetInOrderMaterialRangeOf(inOrderSortValue, &lo, &hi);
  const uint32_t claimed = std::min(claimedCount, R_MAX_PARTICLE_CLOUDS);
  uint64_t order[R_MAX_PARTICLE_CLOUDS];
  uint32_t taken[R_MAX_PARTICLE_CLOUDS];
  uint32_t n = 0;
  for (uint32_t at = 0; at < claimed;) {
    const GfxParticleCloudEntry& e = entries[at];
    // Walk numbers and entry indices part company after a group. A single at 0, a group at 1 and a
    // single at 4 give taken = 0, 1, 4.
    taken[n] = at;
    order[n] = R_InOrderSortValue(e.materialSortedIndex, n, lo, hi);
    ++n;
    // A group's entry stands for its three numbers; an entry of any other
    // kind (never written) counts as one, so the walk always advances.
    at += e.kind == R_CLOUD_KIND_GROUP ? 3 : 1;
  }
  std::sort(order, order + n);
  // The key's low 30 bits give back the walk number, which taken turns into an entry index. Those
  // numbers differ, so no two keys are equal and the unstable sort still gives a fixed order.
  for (uint32_t i = 0; i < n; ++i) out[i] = entries[taken[order[i] & 0x3FFFFFFF]];
  return n;
}

void R_SortFrameParticleClouds(GfxParticleCloudStream* stream) {
  if (!stream) return;
  stream->count = R_SortParticleCloudEntries(g_clouds.value.entries, R_GetParticleCloudCount(),
                                             R_GetWorldInOrderSortValue(), stream->entries);
}

// For entries with material and kind (5, 19), (5, 19), (5, 20), successive calls advance by two
// and then by one. Only neighbours are joined, so the entries should already be sorted.
void R_NextParticleCloudGroup(GfxParticleCloudCursor* c) {
  if (!c || c->current >= c->end) return;
  const GfxParticleCloudEntry first = *c->current;
  ++c->current;
  while (c->current < c->end && c->current->materialSortedIndex == first.materialSortedIndex &&
         c->current->kind == first.kind)
    ++c->current;
}
