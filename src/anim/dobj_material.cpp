// Material overrides of DObjs and their node pool.
//
// Invariant: every node is either on the free list (head to tail, linked by
// `next`) or on exactly one DObj's list; the free list changes only inside
// CRITSECT_MATERIAL_OVERRIDES.
#include "anim/dobj_material.h"

#include <algorithm>
#include <cstring>

#include "anim/dobj.h"
#include "anim/xmodel.h"
#include "anim/xmodel_fields.h"
#include "core/text/com_string.h"
#include "database/db_asset_types.h"
#include "database/db_lookup.h"
#include "database/db_public.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "renderer/r_public.h"

namespace {

struct OverridePool {
  DObjMaterialOverride nodes[DOBJ_MATERIAL_OVERRIDE_COUNT];
  DObjMaterialOverride* freeHead;
  DObjMaterialOverride* freeTail;
};
OverridePool g_overrides;

// Registration flags of the materials overrides draw.
constexpr int32_t OVERRIDE_MATERIAL_FLAGS = 0;

// A node from the head of the free list; null when it is empty.
DObjMaterialOverride* takeNode() {
  CriticalSectionScope lock(CRITSECT_MATERIAL_OVERRIDES);
  DObjMaterialOverride* node = g_overrides.freeHead;
  if (!node) return nullptr;
  g_overrides.freeHead = node->next;
  if (!g_overrides.freeHead) g_overrides.freeTail = nullptr;
  node->next = nullptr;
  return node;
}

void fillNode(DObjMaterialOverride* node, Material* source, Material* draw) {
  node->sourceMaterial = source;
  node->drawMaterial = draw;
  node->materialIndex = DB_GetMaterialIndex(draw);
  std::memset(node->textures, 0, sizeof(node->textures));
  const int32_t count = std::min<int32_t>(draw->textureCount, DOBJ_MATERIAL_OVERRIDE_TEXTURES);
  if (count > 0 && draw->textures) std::memcpy(node->textures, draw->textures, sizeof(MaterialTexture) * count);
}

// The node of the DObj that overrides `material`, or null.
DObjMaterialOverride* findNode(const DObj* obj, const Material* material) {
  for (DObjMaterialOverride* node = obj->materialOverrides; node; node = node->next)
    if (node->sourceMaterial == material) return node;
  return nullptr;
}

// The text after the first '/', or all of it.
const char* afterFolder(const char* text) {
  const char* slash = std::strchr(text, '/');
  return slash ? slash + 1 : text;
}

// Calls fn(material) for every LOD 0 material of the DObj's models whose
// name contains the pattern's text after its first '/'.
template <typename Fn>
void forEachMatch(const DObj* obj, const char* pattern, Fn fn) {
  const char* wanted = afterFolder(pattern);
  for (int32_t slot = 0; slot < obj->numModels; ++slot) {
    const XModel* model = obj->models[slot];
    Material* const* materials = XModelGetLodMaterials(model, 0);
    if (!materials) continue;
    const int32_t count = XModelGetLodSurfaceCount(model, 0);
    for (int32_t i = 0; i < count; ++i) {
      Material* material = materials[i];
      if (material && std::strstr(material->info.name, wanted)) fn(material);
    }
  }
}

}  // namespace

void DObjInitMaterialOverridePool() {
  CriticalSectionScope lock(CRITSECT_MATERIAL_OVERRIDES);
  for (int32_t i = 0; i < DOBJ_MATERIAL_OVERRIDE_COUNT; ++i) {
    g_overrides.nodes[i] = DObjMaterialOverride{};
    g_overrides.nodes[i].next = i + 1 < DOBJ_MATERIAL_OVERRIDE_COUNT ? &g_overrides.nodes[i + 1] : nullptr;
  }
  g_overrides.freeHead = &g_overrides.nodes[0];
  g_overrides.freeTail = &g_overrides.nodes[DOBJ_MATERIAL_OVERRIDE_COUNT - 1];
}

int32_t DObjGetFreeMaterialOverrideCount() {
  CriticalSectionScope lock(CRITSECT_MATERIAL_OVERRIDES);
  int32_t count = 0;
  for (const DObjMaterialOverride* node = g_overrides.freeHead; node; node = node->next) ++count;
  return count;
}

void DObjSetMaterialOverride(DObj* obj, Material* material, const char* replacementName) {
  Material* replacement = replacementName ? R_RegisterMaterial(replacementName, OVERRIDE_MATERIAL_FLAGS) : nullptr;
  DObjMaterialOverride* node = findNode(obj, material);
  if (!node) {
    node = takeNode();
    if (!node) return;
    node->next = obj->materialOverrides;
    obj->materialOverrides = node;
  }
  fillNode(node, material, replacement ? replacement : material);
}

void DObjReplaceMaterial(DObj* obj, const char* pattern, const char* newName) {
  const char* name = afterFolder(newName);
  forEachMatch(obj, pattern, [&](Material* material) {
    // The matched material's folder, up to and including its first '/'.
    char replacement[DOBJ_MATERIAL_NAME_MAX + 1] = "";
    const char* own = material->info.name;
    if (const char* slash = std::strchr(own, '/')) {
      const size_t folder = std::min<size_t>(size_t(slash - own) + 1, DOBJ_MATERIAL_NAME_MAX);
      std::memcpy(replacement, own, folder);
      replacement[folder] = '\0';
    }
    I_strncat(replacement, int32_t(sizeof(replacement)), name);
    DObjSetMaterialOverride(obj, material, replacement);
  });
}

void DObjReplaceMaterialTexture(DObj* obj, const char* pattern, const char* samplerName, const char* imageName) {
  forEachMatch(obj, pattern, [&](Material* material) {
    const uint32_t currentIndex = DB_GetMaterialIndexByName(material->info.name);
    DObjSetMaterialOverride(obj, material, nullptr);
    DObjMaterialOverride* node = findNode(obj, material);
    if (!node) return;  // the pool is empty
    GfxImage* image = Image_FindByName(imageName);
    const uint32_t hash = R_HashString(samplerName);
    // Only the matched material's node: another material's sampler of the
    // same name is not asked for, nor is its index the one drawn.
    const int32_t count = std::min<int32_t>(node->drawMaterial->textureCount, DOBJ_MATERIAL_OVERRIDE_TEXTURES);
    for (int32_t i = 0; i < count; ++i) {
      if (MaterialTextureNameHash(node->textures[i]) != hash) continue;
      if (image) node->textures[i].image = image;
      node->materialIndex = currentIndex;
      break;
    }
  });
}

void DObjClearMaterialOverrides(DObj* obj) {
  DObjMaterialOverride* first = obj->materialOverrides;
  if (!first) return;
  DObjMaterialOverride* last = first;
  while (last->next) last = last->next;
  {
    CriticalSectionScope lock(CRITSECT_MATERIAL_OVERRIDES);
    if (g_overrides.freeTail)
      g_overrides.freeTail->next = first;
    else
      g_overrides.freeHead = first;
    g_overrides.freeTail = last;
  }
  obj->materialOverrides = nullptr;
}

void DObjCopyMaterialOverrides(DObj* obj, const DObjMaterialOverride* list) {
  if (list == obj->materialOverrides) return;  // its own list: nothing changes
  DObjClearMaterialOverrides(obj);
  DObjMaterialOverride** tail = &obj->materialOverrides;
  for (const DObjMaterialOverride* from = list; from; from = from->next) {
    DObjMaterialOverride* node = takeNode();
    if (!node) return;
    *node = *from;
    node->next = nullptr;
    *tail = node;
    tail = &node->next;
  }
}

void DObjQueueMaterialRemaps(const DObj* obj) {
  for (const DObjMaterialOverride* node = obj->materialOverrides; node; node = node->next)
    DB_QueueMaterialRemap(DB_GetMaterialIndex(node->sourceMaterial), node->materialIndex);
}
