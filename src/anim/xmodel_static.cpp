// The static-model source the renderer's surface lists read: each model's
// level of detail for a distance, its flags word, per level its surfaces
// with what the lists need of their materials, and the model-lighting slot
// of a model lit through the cache. The levels of the world's models are
// described once, at the world's load, so that the frame's jobs only read
// fixed tables from any thread.
#include "anim/xmodel_static.h"

#include <algorithm>
#include <vector>

#include "anim/dobj_surfaces.h"
#include "anim/xmodel.h"
#include "renderer/back/model/r_model_lighting.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_subdiv.h"
#include "renderer/front/r_world.h"

namespace {

struct LodEntry {
  const XModel* model;
  int32_t lod;
  uint32_t firstSurface;  // into surfaces
  int32_t surfaceCount;
  const void* surfacesRecord;
  uint8_t flags;  // bit 0: some surface carries subdivision data
};

struct StaticSourceState {
  std::vector<LodEntry> lods;  // by model, then level
  std::vector<StaticModelLodSurface> surfaces;
  std::vector<RModelSurfaceMaterial> materials;
  std::vector<const Material*> materialKeys;  // materials[k] describes materialKeys[k]
  // The world's draw records: a static model's number is its place there.
  const GfxStaticModelDrawInst* insts = nullptr;
  uint32_t instCount = 0;
};
StaticSourceState g_static;

bool lodBefore(const LodEntry& a, const XModel* model, int32_t lod) {
  return a.model != model ? a.model < model : a.lod < lod;
}

// Index of the material's description; -1 when the renderer refused it.
int32_t describe(const Material* material) {
  auto it = std::find(g_static.materialKeys.begin(), g_static.materialKeys.end(), material);
  if (it != g_static.materialKeys.end()) return static_cast<int32_t>(it - g_static.materialKeys.begin());
  RModelSurfaceMaterial m{};
  if (!R_DescribeModelMaterial(material, &m)) return -1;
  g_static.materialKeys.push_back(material);
  g_static.materials.push_back(m);
  return static_cast<int32_t>(g_static.materials.size() - 1);
}

void prepareWorld(const GfxStaticModelDrawInst* insts, uint32_t count) {
  XModelStatic_Clear();
  std::vector<const XModel*> models;
  for (uint32_t i = 0; insts && i < count; ++i)
    if (insts[i].model) models.push_back(insts[i].model);
  std::sort(models.begin(), models.end());
  models.erase(std::unique(models.begin(), models.end()), models.end());
  // Surfaces hold material indices until every material is described (the
  // descriptions' table grows meanwhile).
  std::vector<int32_t> materialOf;
  std::vector<bool> subdivOf;
  for (const XModel* model : models)
    for (int32_t lod = 0; lod < XMODEL_MAX_LODS; ++lod) {
      const int32_t n = XModelGetLodSurfaceCount(model, lod);
      Material* const* materials = XModelGetLodMaterials(model, lod);
      if (n <= 0) continue;
      const XSurface* surfs = nullptr;
      XModelGetLodSurfaces(model, &surfs, lod);
      uint8_t flags = 0;
      for (int32_t s = 0; s < n; ++s) {
        materialOf.push_back(materials && materials[s] ? describe(materials[s]) : -1);
        const bool subdiv = surfs && R_GetSubdivLevelCount(R_SurfaceAt(surfs, s)) > 0;
        subdivOf.push_back(subdiv);
        if (subdiv) flags |= 1;
      }
      g_static.lods.push_back(LodEntry{model, lod, static_cast<uint32_t>(materialOf.size()) - uint32_t(n), n, surfs,
                                       flags});
    }
  g_static.surfaces.resize(materialOf.size());
  for (size_t s = 0; s < materialOf.size(); ++s)
    g_static.surfaces[s] = StaticModelLodSurface{
        materialOf[s] >= 0 ? &g_static.materials[static_cast<size_t>(materialOf[s])] : nullptr, subdivOf[s], false};
  g_static.insts = insts;
  g_static.instCount = count;
  // The animated models' surfaces take their materials into the world's
  // sorted order at the same time.
  DObjSurfaces_PrepareModels();
}

int32_t chooseLod(const XModel* model, float dist, float clampedDist) {
  return XModelGetLodForDist(model, dist, clampedDist);
}

bool lodInfo(const XModel* model, int32_t lod, StaticModelLodInfo* out) {
  auto it = std::lower_bound(g_static.lods.begin(), g_static.lods.end(), model,
                             [lod](const LodEntry& e, const XModel* m) { return lodBefore(e, m, lod); });
  if (it == g_static.lods.end() || it->model != model || it->lod != lod) return false;
  *out = StaticModelLodInfo{};
  out->surfaces = g_static.surfaces.data() + it->firstSurface;
  out->surfaceCount = it->surfaceCount;
  out->surfacesRecord = it->surfacesRecord;
  out->flags = it->flags;
  return true;
}

// A static model drawn with subdivision surfaces requests its level's
// subdivision this frame and queues one static instance command per
// subdivision surface; the answer is the evaluated level + 1 (0: drawn
// without subdivision, also when the commands could not be queued).
constexpr GfxSubdivEntity STATIC_MODEL_ENTITY{R_SUBDIV_ENTITY_STATIC_MODEL};

uint8_t subdivCount(const XModel* model, int32_t lod, const GfxStaticModelDrawInst& inst,
                    const GfxStaticModelLighting*) {
  if (!R_SubdivEnabled()) return 0;
  auto it = std::lower_bound(g_static.lods.begin(), g_static.lods.end(), model,
                             [lod](const LodEntry& e, const XModel* m) { return lodBefore(e, m, lod); });
  if (it == g_static.lods.end() || it->model != model || it->lod != lod || !(it->flags & 1)) return 0;
  if (!g_static.insts || &inst < g_static.insts || &inst >= g_static.insts + g_static.instCount) return 0;
  const GfxSubdivRequestInfo info{static_cast<uint32_t>(&inst - g_static.insts)};
  if (!R_RequestModelSubdiv(model, lod, &STATIC_MODEL_ENTITY, &info)) return 0;
  GfxComputeCmdList* stream = R_GetSubdivCmdBuffer();
  const auto* surfs = static_cast<const XSurface*>(it->surfacesRecord);
  int32_t level = -1;
  for (int32_t s = 0; s < it->surfaceCount; ++s) {
    if (!g_static.surfaces[it->firstSurface + uint32_t(s)].subdiv) continue;
    const int32_t chosen = R_ChooseSubdivLevel(R_SurfaceAt(surfs, s));
    const uint32_t values[3] = {info.staticModelIndex, static_cast<uint32_t>(lod), static_cast<uint32_t>(s)};
    if (!R_QueueSubdivStaticInstance(stream, R_SurfaceAt(surfs, s), chosen, values)) return 0;
    level = std::max(level, chosen);
  }
  return level < 0 ? 0 : static_cast<uint8_t>(level + 1);
}

// A static model lit through the model-lighting cache holds a static slot
// of the cache while it is drawn; false when every slot is taken this
// frame (the camera job then leaves the model out).
bool takeLightingEntry(uint32_t smodel) { return R_AllocStaticModelLighting(smodel); }

constexpr StaticModelSource SOURCE{chooseLod, XModelGetFlags, lodInfo, subdivCount, takeLightingEntry, prepareWorld};

}  // namespace

void XModelStatic_InstallRendererSource() { R_SetStaticModelSource(&SOURCE); }

void XModelStatic_Clear() {
  g_static.lods.clear();
  g_static.surfaces.clear();
  g_static.materials.clear();
  g_static.materialKeys.clear();
  g_static.insts = nullptr;
  g_static.instCount = 0;
}
