// The world's brush-model table (r_brush_models.h).
#include "renderer/front/r_brush_models.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <functional>
#include <vector>

#include "core/memory/static_state.h"
#include "renderer/front/r_entity_merge.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_world.h"

namespace {

// Keeps the world's brush models in a fixed table and turns their surfaces into inputs for the
// model surface path. R_CheckBrushModels tests records without touching the table, and
// R_SetBrushModels copies them in and drops the old material descriptions.
// R_DescribeBrushModelMaterials must then run with the world in place, because
// R_GetBrushSurfaceInputs returns nothing until descriptions exist. Surfaces are not copied: they
// are read from the current world through each model's first surface and count.
struct BrushModelTable {
  GfxBrushModel models[R_MAX_BRUSH_MODELS];
  uint32_t count;
};
constinit StaticState<BrushModelTable> g_brushes;

// Distance from the local origin to the box's farthest corner, not from the box's centre. A centre
// of (-2, 0, 0) with half sizes (1, 4, 0) reaches (3, 4, 0), so the radius is 5.
float boxRadius(const GfxBrushModel& b) {
  float far[3];
  for (int32_t k = 0; k < 3; ++k) far[k] = std::fabs(b.localCenter[k]) + b.localHalfSize[k];
  return std::sqrt(far[0] * far[0] + far[1] * far[1] + far[2] * far[2]);
}

// The brush models' material descriptions: one per distinct material,
// found by the material itself. The world's preparation puts each brush
// model's surfaces into draw order after these are made, so a surface's
// place in the world table says nothing about its material.
struct MaterialDesc {
  const Material* material;
  // An index and not a pointer, because descs may move its elements as it grows.
  int32_t desc;
};
struct BrushMaterials {
  std::vector<MaterialDesc> byMaterial;  // sorted by material
  std::vector<RModelSurfaceMaterial> descs;
};
// std::less gives a total order even for pointers into unrelated objects, which a plain < does not
// promise. The sort uses the same order, as the binary search requires.
bool materialBefore(const MaterialDesc& a, const Material* b) { return std::less<const Material*>()(a.material, b); }
// Null for a material without a description. A pointer returned from here lasts until the
// descriptions are next rebuilt or dropped.
const RModelSurfaceMaterial* describedMaterial(const BrushMaterials& m, const Material* material) {
  if (!material) return nullptr;
  const auto it = std::lower_bound(m.byMaterial.begin(), m.byMaterial.end(), material, materialBefore);
  return it != m.byMaterial.end() && it->material == material ? &m.descs[static_cast<size_t>(it->desc)] : nullptr;
}
BrushMaterials& brushMaterials() {
  static BrushMaterials m;
  return m;
}

}  // namespace

void R_SetBrushModels(const GfxBrushModel* records, uint32_t count) {
  BrushModelTable& t = g_brushes.value;
  t.count = records ? (count < R_MAX_BRUSH_MODELS ? count : R_MAX_BRUSH_MODELS) : 0;
  // The table is cleared before the copy, so records must not point into it.
  std::memset(static_cast<void*>(t.models), 0, sizeof(t.models));
  // A new table (or none): the old world's descriptions go with it.
  brushMaterials() = BrushMaterials{};
  if (t.count) std::memcpy(static_cast<void*>(t.models), records, sizeof(GfxBrushModel) * t.count);
  // A radius that is zero, negative or NaN is replaced by the one worked out from the box.
  for (uint32_t i = 0; i < t.count; ++i)
    if (!(t.models[i].radius > 0.0f)) t.models[i].radius = boxRadius(t.models[i]);
}

// Stops at the first bad record and describes it in error, which may be null if only the answer
// matters.
bool R_CheckBrushModels(const GfxBrushModel* records, uint32_t count, uint32_t surfaceCount, char* error,
                        size_t errorSize) {
  auto fail = [&](const char* fmt, uint32_t a, uint32_t b) {
    if (error && errorSize) std::snprintf(error, errorSize, fmt, a, b);
    return false;
  };
  if (count > R_MAX_BRUSH_MODELS) return fail("%u brush models (at most %u)", count, R_MAX_BRUSH_MODELS);
  if (count && !records) return fail("%u brush models without their records", count, 0);
  for (uint32_t i = 0; i < count; ++i) {
    GfxBrushModel b;
    std::memcpy(&b, &records[i], sizeof(b));
    // Added in 64 bits so that the sum cannot wrap: a first surface of 0xFFFFFFFF with a count of
    // 2 would come to 1 in 32 bits and pass.
    if (uint64_t{b.firstSurface} + b.surfaceCount > surfaceCount)
      return fail("brush model %u names surfaces past the %u of the world", i, surfaceCount);
    // The negated test refuses NaN as well as negative sizes.
    for (int32_t k = 0; k < 3; ++k)
      if (!(b.localHalfSize[k] >= 0.0f)) return fail("brush model %u has a negative box on axis %u", i, uint32_t(k));
  }
  return true;
}

// Points into the table itself, so the next R_SetBrushModels changes what it shows.
GfxBrushModel* R_GetBrushModel(uint32_t index) {
  BrushModelTable& t = g_brushes.value;
  return index < t.count ? &t.models[index] : nullptr;
}

uint32_t R_GetBrushModelCount() { return g_brushes.value.count; }

// outCount must not be null, as it is written before any check. Null with a count of 0 covers a
// missing world, a range outside it and a model without surfaces.
const GfxSurface* R_GetBrushModelSurfaces(const GfxBrushModel* brush, uint32_t* outCount) {
  *outCount = 0;
  const GfxWorldFront* w = R_GetWorld();
  if (!brush || !w || !w->surfaces) return nullptr;
  // The range is tested against the world loaded now, which need not be the one the records were
  // checked with.
  if (uint64_t{brush->firstSurface} + brush->surfaceCount > w->surfaceCount) return nullptr;
  *outCount = brush->surfaceCount;
  return brush->surfaceCount ? w->surfaces + brush->firstSurface : nullptr;
}

void R_DescribeBrushModelMaterials() {
  BrushMaterials& m = brushMaterials();
  m = BrushMaterials{};
  const GfxWorldFront* w = R_GetWorld();
  const BrushModelTable& t = g_brushes.value;
  if (!w || !w->surfaces) return;
  // Model 0 is the world's own range, drawn by the world's runs.
  std::vector<const Material*> tried;
  for (uint32_t b = 1; b < t.count; ++b) {
    const GfxBrushModel& brush = t.models[b];
    for (uint32_t k = 0; k < brush.surfaceCount; ++k) {
      const uint32_t surface = brush.firstSurface + k;
      if (surface >= w->surfaceCount) break;
      const Material* material = w->surfaces[surface].material;
      if (!material || std::find(tried.begin(), tried.end(), material) != tried.end()) continue;
      // Noted before the description is attempted, so a material that fails is not tried again for
      // each surface that uses it.
      tried.push_back(material);
      RModelSurfaceMaterial desc{};
      if (!R_DescribeModelMaterial(material, &desc)) continue;
      // The size before the push is the index that the new description takes on the next line, so
      // these two lines must keep their order.
      m.byMaterial.push_back(MaterialDesc{material, static_cast<int32_t>(m.descs.size())});
      m.descs.push_back(desc);
    }
  }
  // Only the lookup list is sorted; descs stays put, so the stored indices remain right.
  std::sort(m.byMaterial.begin(), m.byMaterial.end(), [](const MaterialDesc& a, const MaterialDesc& b) {
    return std::less<const Material*>()(a.material, b.material);
  });
}

// Writes one input per surface, up to max, and returns how many. The inputs point at the shared
// descriptions, so they must not be kept past a new description pass or a new table.
int32_t R_GetBrushSurfaceInputs(const GfxBrushModel* brush, uint16_t recordOffset, RBModelSurfaceInput* out,
                                int32_t max) {
  const BrushMaterials& m = brushMaterials();
  uint32_t count = 0;
  const GfxSurface* surfaces = brush ? R_GetBrushModelSurfaces(brush, &count) : nullptr;
  if (!surfaces || !out || max <= 0 || m.descs.empty()) return 0;
  const int32_t n = static_cast<int32_t>(std::min<uint32_t>(count, static_cast<uint32_t>(max)));
  // Record offsets count in units of four bytes, so each surface's record lies this many units
  // after the one before.
  constexpr uint32_t RECORD_UNITS = R_BRUSH_SURFACE_RECORD_BYTES / 4;
  for (int32_t k = 0; k < n; ++k) {
    const GfxSurface& s = surfaces[k];
    // A surface whose material has no description still takes its place with a null pointer, so
    // out[k] always belongs to surface k. Of the first lighting byte only the low five bits are
    // passed on.
    out[k] = RBModelSurfaceInput{describedMaterial(m, s.material),
                                 static_cast<uint16_t>(recordOffset + RECORD_UNITS * static_cast<uint32_t>(k)),
                                 static_cast<uint8_t>(s.lighting[0] & 0x1F), R_SurfaceLightSet(s)};
  }
  return n;
}
