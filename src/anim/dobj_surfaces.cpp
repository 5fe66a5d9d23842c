// The renderer's reads of a DObj's surfaces (dobj_surfaces.h).
#include "anim/dobj_surfaces.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "anim/dobj.h"
#include "anim/xmodel.h"
#include "database/db_lookup.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_subdiv.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_xmodel_surfs.h"

namespace {

// Where a surface record keeps what the descriptions read (the model file's
// XSurface layout).
constexpr size_t FLAGS_AT = 0x00;
constexpr size_t VERT_COUNT_AT = 0x02;
constexpr size_t BLEND_COUNTS_AT = 0x08;
constexpr size_t VERTS_AT = 0x18;
constexpr size_t BLEND_INFO_AT = 0x58;
constexpr size_t PART_BITS_AT = 0xDC;
constexpr int32_t MAX_BONES = 256;
constexpr int32_t PART_WORDS = 8;

// T must have the exact width of the field in the record. The copy goes byte by byte, so the
// offset need not suit T's alignment.
template <typename T>
T readAt(const XSurface* s, size_t offset) {
  T v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(s) + offset, sizeof(v));
  return v;
}

// Names a run of surfaces by index and count rather than by pointer, because the surface table may
// still move while later models are described.
struct LodEntry {
  const XModel* model;
  int32_t lod;
  uint32_t firstSurface;  // into surfaces
  int32_t surfaceCount;
};

// The tables the hooks read and hand out pointers into. Nothing here locks them, so no reader may
// run during DObjSurfaces_Clear or a prepare call, and pointers obtained earlier are dead
// afterwards. materials and materialKeys run in parallel: the same index serves both.
struct State {
  std::vector<LodEntry> lods;  // sorted by model, then level
  std::vector<RDObjSurface> surfaces;
  std::vector<RModelSurfaceMaterial> materials;
  std::vector<const Material*> materialKeys;
  std::vector<uint8_t> boneLists;
  int32_t modelCount = 0;
};
State g_s;

bool lodBefore(const LodEntry& a, const XModel* model, int32_t lod) {
  return a.model != model ? a.model < model : a.lod < lod;
}

// Binary search over lods. lower_bound gives the first entry not before the pair asked for, so the
// match must still be checked: with levels 0 and 2 described, asking for 1 lands on 2 and returns
// null.
const LodEntry* findLod(const XModel* model, int32_t lod) {
  auto it = std::lower_bound(g_s.lods.begin(), g_s.lods.end(), model,
                             [lod](const LodEntry& e, const XModel* m) { return lodBefore(e, m, lod); });
  return it == g_s.lods.end() || it->model != model || it->lod != lod ? nullptr : &*it;
}

// Gives an index into materials, shared by all surfaces using the same material, or -1 for none.
// It is not a pointer, since a later push_back may move the table. A material the renderer refuses
// is not remembered and is asked for again at its next use.
int32_t describeMaterial(const Material* material) {
  if (!material) return -1;
  auto it = std::find(g_s.materialKeys.begin(), g_s.materialKeys.end(), material);
  if (it != g_s.materialKeys.end()) return static_cast<int32_t>(it - g_s.materialKeys.begin());
  RModelSurfaceMaterial m{};
  if (!R_DescribeModelMaterial(material, &m)) return -1;
  g_s.materialKeys.push_back(material);
  g_s.materials.push_back(m);
  return static_cast<int32_t>(g_s.materials.size() - 1);
}

// Bone 0 is the top bit of word 0. Bone 33 is in word 1 (33 >> 5) under 0x80000000 >> 1 =
// 0x40000000. The bone must be 0 to 255, as nothing checks it.
bool partBit(const uint32_t* bits, int32_t bone) { return (bits[bone >> 5] & (0x80000000u >> (bone & 31))) != 0; }

// Pointers into the growing tables are set once everything is described.
struct Pending {
  // Index into materials, -1 for no material.
  int32_t material;
  uint32_t boneListStart;
};

// Appends the model's levels, surfaces and bone lists to the tables, and one Pending per surface.
// Call it in ascending model order: findLod's search relies on lods being appended sorted.
void describeModel(const XModel* model, std::vector<Pending>* pending) {
  const int32_t bones = std::min(XModelNumBones(model), MAX_BONES);
  bool any = false;
  for (int32_t lod = 0; lod < XMODEL_MAX_LODS; ++lod) {
    const XSurface* surfs = nullptr;
    const int32_t n = XModelGetLodSurfaces(model, &surfs, lod);
    // An empty level gets no entry, so a lookup of it fails instead of returning zero surfaces.
    if (n <= 0 || !surfs) continue;
    Material* const* materials = XModelGetLodMaterials(model, lod);
    g_s.lods.push_back(LodEntry{model, lod, static_cast<uint32_t>(g_s.surfaces.size()), n});
    for (int32_t i = 0; i < n; ++i) {
      const XSurface* s = R_SurfaceAt(surfs, i);
      RDObjSurface d{};
      d.surface = s;
      d.flags = readAt<uint8_t>(s, FLAGS_AT);
      d.verts = readAt<const SkinnedVertex*>(s, VERTS_AT);
      // The record's counts are unsigned and the description's signed. Clamping keeps a large one
      // positive: 40000 becomes 32767, where a plain cast would give -25536.
      for (int32_t b = 0; b < R_SKIN_MAX_BONES_PER_VERTEX; ++b)
        d.skin.vertCounts[b] = static_cast<int16_t>(
            std::min<uint16_t>(readAt<uint16_t>(s, BLEND_COUNTS_AT + 2 * size_t(b)), INT16_MAX));
      d.skin.blendData = readAt<const uint16_t*>(s, BLEND_INFO_AT);
      // A surface without vertices has nothing to skin on the processor.
      if (readAt<uint16_t>(s, VERT_COUNT_AT) == 0) d.flags &= uint8_t(~R_SURF_FLAG_CPU_SKINNED);
      std::memcpy(d.partBits, reinterpret_cast<const unsigned char*>(s) + PART_BITS_AT, sizeof(d.partBits));
      // Drawn with per-bone transforms: the bones its parts name, in bone
      // order.
      const uint32_t listStart = static_cast<uint32_t>(g_s.boneLists.size());
      // These are the model's own bone numbers, and they stay so for models in later slots:
      // modelSurfaces shifts only the part bits. The limit of 256 bones lets each fit a byte.
      for (int32_t b = 0; b < bones; ++b)
        if (partBit(d.partBits, b)) g_s.boneLists.push_back(static_cast<uint8_t>(b));
      d.boneListCount = static_cast<int32_t>(g_s.boneLists.size() - listStart);
      g_s.surfaces.push_back(d);
      pending->push_back(Pending{materials ? describeMaterial(materials[i]) : -1, listStart});
    }
    any = true;
  }
  if (any) ++g_s.modelCount;
}

// The thread's copy of a slot's surfaces with their part bits moved to the
// slot's first DObj bone (kept on the heap: see the frame's worker stacks).
struct SlotScratch {
  // One vector per slot, so a thread can hold the surfaces of several slots at once. Asking for
  // the same slot again overwrites the earlier copy.
  std::vector<RDObjSurface> slots[R_SCENE_DOBJ_MODELS];
};
thread_local std::unique_ptr<SlotScratch> t_scratch;

// in and out may be the same words.
void shiftBits(const uint32_t* in, int32_t first, uint32_t* out) {
  // The copy is what allows in and out to be the same words, since out is cleared before the bits
  // are read.
  uint32_t model[PART_WORDS];
  std::memcpy(model, in, sizeof(model));
  std::memset(out, 0, sizeof(uint32_t) * PART_WORDS);
  // With first = 30, model bone 3 becomes DObj bone 33, word 1, mask 0x40000000. Bits that would
  // land at 256 or beyond are dropped.
  for (int32_t b = 0; b + first < MAX_BONES; ++b)
    if (partBit(model, b)) out[(b + first) >> 5] |= 0x80000000u >> ((b + first) & 31);
}

// Describes one attached model with part bits in DObj bone numbers. False leaves out untouched. A
// result for a slot with bones before it lasts only until this thread asks for that slot again.
bool modelSurfaces(const DObj* obj, int32_t slot, int32_t lod, RDObjModelSurfaces* out) {
  if (!obj || slot < 0 || slot >= DObjGetNumModels(obj) || slot >= R_SCENE_DOBJ_MODELS) return false;
  int32_t firstBone = 0;
  for (int32_t k = 0; k < slot; ++k)
    if (const XModel* m = DObjGetModel(obj, k)) firstBone += XModelNumBones(m);
  const XModel* model = DObjGetModel(obj, slot);
  if (!model) return false;
  const LodEntry* entry = findLod(model, lod);
  if (!entry) return false;
  *out = RDObjModelSurfaces{};
  out->firstBone = firstBone;
  out->boneCount = XModelNumBones(model);
  out->basePose = reinterpret_cast<const float*>(XModelGetBasePose(model));
  out->surfaceCount = entry->surfaceCount;
  out->subdivision = false;
  const RDObjSurface* surfaces = g_s.surfaces.data() + entry->firstSurface;
  // No bones come before this model, so its numbers already match the DObj's and the shared table
  // serves without a copy.
  if (firstBone == 0) {
    out->surfaces = surfaces;
    return true;
  }
  if (!t_scratch) t_scratch = std::make_unique<SlotScratch>();
  std::vector<RDObjSurface>& copy = t_scratch->slots[slot];
  // Only the descriptions are copied. Their material and boneList pointers still lead into the
  // shared tables.
  copy.assign(surfaces, surfaces + entry->surfaceCount);
  for (RDObjSurface& s : copy) shiftBits(s.partBits, firstBone, s.partBits);
  out->surfaces = copy.data();
  return true;
}

// A model drawn whole at a level: its described surfaces as they are.
bool lodSurfaces(const XModel* model, int32_t lod, RDObjModelSurfaces* out) {
  const LodEntry* entry = model ? findLod(model, lod) : nullptr;
  if (!entry) return false;
  *out = RDObjModelSurfaces{};
  out->boneCount = XModelNumBones(model);
  out->basePose = reinterpret_cast<const float*>(XModelGetBasePose(model));
  out->surfaces = g_s.surfaces.data() + entry->firstSurface;
  out->surfaceCount = entry->surfaceCount;
  return true;
}

void hiddenBits(const DObj* obj, uint32_t* outBits) {
  if (!obj) {
    std::memset(outBits, 0, sizeof(uint32_t) * PART_WORDS);
    return;
  }
  DObjGetHidePartBits(obj, outBits);
}

}  // namespace

void DObjSurfaces_InstallRendererHooks() {
  // Static, so the records stay valid after this function returns.
  static const RDObjSurfaceHooks hooks{modelSurfaces, hiddenBits, nullptr, nullptr};
  R_SetDObjSurfaceHooks(&hooks);
  static const RModelLodSurfaceHooks lodHooks{lodSurfaces};
  R_SetModelLodSurfaceHooks(&lodHooks);
}

void DObjSurfaces_Clear() {
  g_s.lods.clear();
  g_s.surfaces.clear();
  g_s.materials.clear();
  g_s.materialKeys.clear();
  g_s.boneLists.clear();
  g_s.modelCount = 0;
}

void DObjSurfaces_PrepareModels() {
  std::vector<const XModel*> models;
  DB_ForEachXAsset(
      ASSET_TYPE_XMODEL,
      [](XAssetHeader header, void* arg) {
        if (header.model) static_cast<std::vector<const XModel*>*>(arg)->push_back(header.model);
      },
      &models);
  DObjSurfaces_PrepareModelList(models.data(), static_cast<int32_t>(models.size()));
}

void DObjSurfaces_PrepareModelList(const XModel* const* list, int32_t count) {
  DObjSurfaces_Clear();
  std::vector<const XModel*> models;
  for (int32_t i = 0; list && i < count; ++i)
    if (list[i]) models.push_back(list[i]);
  // Sorting serves twice: unique removes only adjacent duplicates, and lods must come out ordered
  // by model.
  std::sort(models.begin(), models.end());
  models.erase(std::unique(models.begin(), models.end()), models.end());
  std::vector<Pending> pending;
  for (const XModel* model : models) describeModel(model, &pending);
  // The tables have stopped growing, so pointers into them now hold. pending[i] belongs to
  // surfaces[i] because both started empty and describeModel appends to them together.
  for (size_t i = 0; i < g_s.surfaces.size(); ++i) {
    RDObjSurface& s = g_s.surfaces[i];
    s.material = pending[i].material >= 0 ? &g_s.materials[size_t(pending[i].material)] : nullptr;
    s.boneList = s.boneListCount > 0 ? g_s.boneLists.data() + pending[i].boneListStart : nullptr;
  }
}

// Counts distinct models with at least one non-empty level; the others were passed over.
int32_t DObjSurfaces_ModelCount() { return g_s.modelCount; }

int32_t DObjSurfaces_SurfaceCount(const XModel* model, int32_t lod) {
  const LodEntry* e = findLod(model, lod);
  return e ? e->surfaceCount : -1;
}

// Reads the record itself, so it works without any prepared table. A null surface gives all zero
// bits.
void XSurfaceGetPartBits(const XSurface* surface, uint32_t* outBits) {
  if (!surface) {
    std::memset(outBits, 0, sizeof(uint32_t) * PART_WORDS);
    return;
  }
  std::memcpy(outBits, reinterpret_cast<const unsigned char*>(surface) + PART_BITS_AT, sizeof(uint32_t) * PART_WORDS);
}

int32_t XSurfacePartCount(const XModel* model, const XSurface* surface) {
  if (!model || !surface) return 0;
  uint32_t bits[PART_WORDS];
  XSurfaceGetPartBits(surface, bits);
  const int32_t bones = std::min(XModelNumBones(model), MAX_BONES);
  int32_t count = 0;
  for (int32_t b = 0; b < bones; ++b) count += partBit(bits, b) ? 1 : 0;
  return count;
}

int32_t XSurfacePartBone(const XModel* model, const XSurface* surface, int32_t part) {
  if (!model || !surface || part < 0) return -1;
  uint32_t bits[PART_WORDS];
  XSurfaceGetPartBits(surface, bits);
  const int32_t bones = std::min(XModelNumBones(model), MAX_BONES);
  // part counts down only at bones whose bit is set. With bits 2, 5 and 9 and part 1, bone 2
  // lowers it to 0 and bone 5 is returned. The order matches the described boneList.
  for (int32_t b = 0; b < bones; ++b)
    if (partBit(bits, b) && part-- == 0) return b;
  return -1;
}
