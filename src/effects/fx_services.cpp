// The effect system's side services: resting shell casings, code sprites,
// sight-blocking points and the map's effects asset.
#include "effects/fx_services.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "core/hook_records.h"
#include "core/math/math_half.h"
#include "core/math/math_vector.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_elem_update.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/r_fx_services.h"

namespace {

// Keeps a few independent helpers that share only this file's variables. A casing's effect name is
// matched to a kind, which together with the surface type picks the resting effect to spawn.
// Sprites are copied into one list, and drawing settles an entry's size in world units before it
// builds the quad. Sight-blocking points enter a system's filling list, become readable at the
// swap and are copied out under the same lock. The map lookup forwards to the source installed
// last.
constexpr const char* SHELL_EJECT_NAMES[FX_SHELL_EJECT_KIND_COUNT] = {
    "shelleject/20mm_resting",     "shelleject/ammo_case_resting", "shelleject/pistol_resting",
    "shelleject/rifle_resting",    "shelleject/saw_link_resting",  "shelleject/shotgun_resting",
};

// Returns a pointer into the caller's string, so the result lives only as long as name does. A
// name shorter than the prefix simply fails to match, as the comparison stops at its terminator.
const char* skipPrefix(const char* name, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return strncasecmp(name, prefix, n) == 0 ? name + n : name;
}


// The list is filled on the frame's main path and read by the drawing
// after it: no lock.
FxCodeSpriteList g_codeSprites;

// Client 0 is reported until the first completed swap stores another.
std::atomic<int32_t> g_visibilityClient{0};
// Holds the pointer only, so an installed source must stay alive while lookups can run. The
// release store and acquire load make the source's fields visible to the thread that reads the
// pointer.
std::atomic<const FxMapEffectsSource*> g_mapSource{nullptr};
const HookRecordRegistration FX_MAP_EFFECTS_SOURCE_RECORD{
    "FxMapEffectsSource", [] { return hookRecord(g_mapSource.load(std::memory_order_acquire)); },
    HOOK_MEMBERS(FxMapEffectsSource, HOOK_NEEDED(find))};

}  // namespace

int32_t FX_GetShellEjectKind(const char* name) {
  if (!name) return -1;
  // The order matters: "fx/vfx/shelleject/rifle_resting" loses both prefixes and gives 3, while
  // "vfx/fx/shelleject/rifle_resting" keeps its inner "fx/" and gives -1.
  name = skipPrefix(skipPrefix(name, "fx/"), "vfx/");
  for (int32_t k = 0; k < FX_SHELL_EJECT_KIND_COUNT; ++k)
    if (strcasecmp(name, SHELL_EJECT_NAMES[k]) == 0) return k;
  return -1;
}

// A casing that lands spawns the resting effect that fits the surface.
void FX_SpawnSurfaceImpactEffect(FxSystem* system, FxElemUpdateState* state, const FxEffectDef* impact, int32_t msec,
                                 const float* normal, uint32_t surfaceType) {
  // The surface type is unsigned, so this one comparison bounds the column of the table read
  // below.
  if (!impact || surfaceType >= static_cast<uint32_t>(FX_SURFACE_TYPE_COUNT)) return;
  const int32_t kind = FX_GetShellEjectKind(impact->name);
  if (kind < 0) return;
  const auto table = FX_GetClientGameHooks().surfaceEffects;
  const auto* surfaces = reinterpret_cast<const FxSurfaceFxLayout*>(table ? table() : nullptr);
  if (!surfaces || !surfaces->effects) return;
  // One row of 53 entries per kind: kind 3 on surface type 7 reads entry 3 * 53 + 7 = 166. A null
  // entry means that nothing is spawned.
  const FxEffectDef* effect = surfaces->effects[kind * FX_SURFACE_TYPE_COUNT + static_cast<int32_t>(surfaceType)];
  if (effect) FX_SpawnImpactEffect(system, state, effect, msec, normal);
}

// ---------------------------------------------------------------------------
// Code sprites
// ---------------------------------------------------------------------------

bool FX_AddCodeSprite(const FxCodeSprite* sprite) {
  // A null sprite is refused in the same way as a full list, and the list is left as it was.
  if (!sprite || g_codeSprites.count >= FX_CODE_SPRITE_LIMIT) return false;
  // The struct is copied, but its material is still only a pointer and must remain valid until the
  // list is drawn.
  g_codeSprites.sprites[g_codeSprites.count++] = *sprite;
  return true;
}

// Hands out the live list and not a snapshot, so later adds and clears show through the pointer.
const FxCodeSpriteList* FX_GetCodeSpriteList() { return &g_codeSprites; }
// Only the count is reset; old entries stay in memory until they are overwritten, so readers must
// stop at the count.
void FX_ClearCodeSprites() { g_codeSprites.count = 0; }

// Component i takes the ten bits from 10 * i upwards, x lowest. For (0, 0, 1) the fields are 511,
// 511 and 1023, which gives 0xFFF7FDFF.
uint32_t FX_PackCodeMeshUnitVec(const float* v) {
  uint32_t word = 0xC0000000u;
  for (int32_t i = 0; i < 3; ++i) {
    float c = v[i];
    // Written as a negated test because every comparison with NaN is false; the later conversion
    // to an integer would be undefined for NaN.
    if (!(c >= -1.0f)) c = -1.0f;  // NaN lands on -1
    if (c > 1.0f) c = 1.0f;
    uint32_t q = static_cast<uint32_t>((c + 1.0f) * 511.5f);
    if (q > 1023u) q = 1023u;
    word |= q << (10 * i);
  }
  return word;
}

void FX_BuildCodeSpriteQuad(CodeMeshBuffer* buffer, const Material* material, const float* centre, float size,
                            const float* color, const FxCamera* camera) {
  uint32_t vertexBase = 0;
  uint16_t firstVertex = 0;
  uint16_t* indices = nullptr;
  // Space is reserved before anything is written, so a full buffer leaves no partial quad and no
  // draw surface.
  if (!R_ReserveCodeMeshSpace(buffer, 4, 6, 0, &vertexBase, &firstVertex, &indices, nullptr)) return;
  float L[3], U[3], normal[3], tangent[3];
  for (int32_t i = 0; i < 3; ++i) {
    L[i] = size * camera->axis[1][i];
    U[i] = size * camera->axis[2][i];
    // The normal is the reversed view direction, so it points back towards the viewer.
    normal[i] = -camera->axis[0][i];
    tangent[i] = -L[i];
  }
  // Corners run +L+U, -L+U, -L-U, +L-U. The texture coordinates below follow the same order: the
  // first grows along -L and the second along -U.
  const float signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const uint32_t packedNormal = FX_PackCodeMeshUnitVec(normal);
  const uint32_t packedTangent = FX_PackCodeMeshUnitVec(tangent);
  GfxCodeMeshVertex* v = R_GetCodeMeshVerts(buffer, vertexBase) + firstVertex;
  for (int32_t k = 0; k < 4; ++k) {
    for (int32_t i = 0; i < 3; ++i) v[k].xyzw[i] = centre[i] + signs[k][0] * L[i] + signs[k][1] * U[i];
    v[k].xyzw[3] = 1.0f;
    std::memcpy(v[k].color, color, sizeof(v[k].color));
    // Two half floats share one word, the first coordinate in the low 16 bits: corner 1 at (1, 0)
    // packs to 0x00003C00.
    v[k].texCoord = static_cast<uint32_t>(FloatToHalf(st[k][0])) | (static_cast<uint32_t>(FloatToHalf(st[k][1])) << 16);
    v[k].normal = packedNormal;
    v[k].tangent = packedTangent;
  }
  const uint16_t f = firstVertex;
  // Two triangles share the diagonal between corners 0 and 2. The indices count from vertexBase,
  // which the surface carries separately, so they fit in 16 bits.
  const uint16_t tri[6] = {f, uint16_t(f + 1), uint16_t(f + 2), uint16_t(f + 2), uint16_t(f + 3), f};
  std::memcpy(indices, tri, sizeof(tri));
  CodeMeshDrawSurf surf{};
  surf.material = material;
  surf.vertexBase = vertexBase;
  surf.firstIndex = indices;
  surf.indexCount = 6;
  surf.name = "CodeSprite";
  // Only the translucent buffer gets a key from the distance to the camera; surfaces in other
  // buffers all carry 0.
  surf.sortKey = R_GetCodeMeshBufferIndex(buffer) == R_CODE_MESH_TRANSLUCENT
                     ? static_cast<uint16_t>(R_CalcDepthSortKey(centre, camera->origin, 0))
                     : 0;
  R_AddCodeMeshDrawSurf(buffer, &surf);
}

void FX_DrawCodeSprite(CodeMeshBuffer* buffer, const Material* material, const float* centre, float size,
                       const float* color, uint32_t flags, const FxCamera* camera) {
  float at[3] = {centre[0], centre[1], centre[2]};
  // Lifts a copy, so the caller's centre is unchanged. The size is already final here, so a sprite
  // grown to its minimum is lifted by the grown size.
  if (flags & FX_CODE_SPRITE_LIFT) at[2] += size;
  FX_BuildCodeSpriteQuad(buffer, material, at, size, color, camera);
}

void FX_DrawCodeSpriteMinSize(CodeMeshBuffer* buffer, const Material* material, const float* centre, float size,
                              float minSize, const float* color, uint32_t flags, const FxCamera* camera) {
  if (minSize > 0.0f) {
    const float rel[3] = {centre[0] - camera->origin[0], centre[1] - camera->origin[1], centre[2] - camera->origin[2]};
    // Depth is measured along the view axis, not as straight-line distance, so a sprite at the
    // screen's edge is scaled like one in the middle.
    const float depth = Vec3Dot(rel, camera->axis[0]);
    if (depth < 1e-6f) return;
    // Compares the half-size with the full view width at that depth. With size 1, depth 100 and a
    // tangent of 1 this is 1 / 200 = 0.005; a minSize of 0.01 then doubles the size to 2.
    const float apparent = size / camera->tanHalfFov[0] / (2.0f * depth);
    if (minSize > apparent) size = minSize / apparent * size;
  }
  FX_DrawCodeSprite(buffer, material, centre, size, color, flags, camera);
}

void FX_DrawCodeSprites(CodeMeshBuffer* buffer, const FxCamera* camera) {
  const int32_t count = g_codeSprites.count;
  for (int32_t i = 0; i < count && i < FX_CODE_SPRITE_LIMIT; ++i) {
    const FxCodeSprite& s = g_codeSprites.sprites[i];
    if (s.flags & FX_CODE_SPRITE_VIEW_SIZE) {
      const float rel[3] = {s.origin[0] - camera->origin[0], s.origin[1] - camera->origin[1],
                            s.origin[2] - camera->origin[2]};
      const float depth = Vec3Dot(rel, camera->axis[0]);
      if (depth < 1e-6f) continue;
      // The inverse of the apparent-size formula above: a size of 0.01 at depth 100 with a tangent
      // of 1 becomes 2 world units. minSize plays no part for these sprites.
      FX_DrawCodeSprite(buffer, s.material, s.origin, depth * s.size * 2.0f * camera->tanHalfFov[0], s.color, s.flags,
                        camera);
    } else {
      FX_DrawCodeSpriteMinSize(buffer, s.material, s.origin, s.size, s.minSize, s.color, s.flags, camera);
    }
  }
}

// ---------------------------------------------------------------------------
// Sight-blocking points
// ---------------------------------------------------------------------------

void FX_QueueVisibilityPoint(FxSystem* system, const float* origin, float radius, float opacity) {
  FxVisibilityBuffer* list = system->visibilityFilling;
  if (!list) return;
  // Several drawing threads add at once: the index is taken and the count
  // raised in one step.
  std::atomic_ref<int32_t> count(list->count);
  int32_t index = count.load(std::memory_order_relaxed);
  do {
    // A failed exchange reloads index, so the limit is tested again on each try and the count
    // cannot pass 255 here.
    if (index >= FX_VISIBILITY_POINTS_USED) return;
  } while (!count.compare_exchange_weak(index, index + 1, std::memory_order_acq_rel));
  FxVisibilityPoint& p = list->points[index];
  std::memcpy(p.origin, origin, sizeof(p.origin));
  // Stored in sixteenths of a unit: a radius of 10 becomes 160, and anything from about 4096
  // upwards saturates at 65535. Negative and NaN radii become 0.
  const float r = radius * 16.0f;
  p.radius = static_cast<uint16_t>(r <= 0.0f || !(r == r) ? 0.0f : r >= 65535.0f ? 65535.0f : r);
  // Full opacity gives 0 and an opacity of 0.25 gives 49152. An opacity of 0 would give 65536,
  // which does not fit in 16 bits, hence the clamp to 65535.
  const float t = (1.0f - opacity) * 65536.0f;
  p.transparency = static_cast<uint16_t>(t <= 0.0f || !(t == t) ? 0.0f : t >= 65535.0f ? 65535.0f : t);
}

void FX_SwapVisibilityPointLists(int32_t localClientNum) {
  FxSystem* system = FX_GetSystem(localClientNum);
  if (!system) return;
  CriticalSectionScope hold(CRITSECT_FX_VISIBILITY);
  // Both lists must exist, otherwise nothing is exchanged and the visibility client stays the
  // same.
  if (!system->visibilityFilling || !system->visibilityReadable) return;
  FxVisibilityBuffer* filled = system->visibilityFilling;
  system->visibilityFilling = system->visibilityReadable;
  system->visibilityReadable = filled;
  // Runs after the exchange, so it empties the list that was readable until now. Holding the
  // section keeps a copy in progress from seeing its count drop.
  std::atomic_ref<int32_t>(system->visibilityFilling->count).store(0, std::memory_order_release);
  g_visibilityClient.store(localClientNum);
}

int32_t FX_GetVisibilityClient() { return g_visibilityClient.load(); }

int32_t FX_CopyReadableVisibilityPoints(int32_t localClientNum, FxVisibilityPoint* out, int32_t maxCount) {
  FxSystem* system = FX_GetSystem(localClientNum);
  if (!system) return 0;
  // The swap changes which list is readable under the same section.
  CriticalSectionScope hold(CRITSECT_FX_VISIBILITY);
  const FxVisibilityBuffer* list = system->visibilityReadable;
  if (!list) return 0;
  // atomic_ref needs a non-const object, hence the cast; the count is only read.
  int32_t n = std::atomic_ref<int32_t>(const_cast<int32_t&>(list->count)).load(std::memory_order_acquire);
  if (n > FX_VISIBILITY_POINTS_USED) n = FX_VISIBILITY_POINTS_USED;
  if (n > maxCount) n = maxCount;
  for (int32_t i = 0; i < n; ++i) out[i] = list->points[i];
  return n;
}

// ---------------------------------------------------------------------------
// Map effects
// ---------------------------------------------------------------------------

void FX_SetMapEffectsSource(const FxMapEffectsSource* source) { g_mapSource.store(source, std::memory_order_release); }

void* FX_LoadMapEffects(const char* mapName) {
  const FxMapEffectsSource* source = g_mapSource.load(std::memory_order_acquire);
  // A null map name reaches the source as an empty string, so find does not have to handle null.
  return source && source->find ? source->find(mapName ? mapName : "") : nullptr;
}
