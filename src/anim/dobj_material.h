// Material overrides: a DObj can draw some of its models' materials as other
// materials, or with one sampler's image replaced, without touching the
// shared model assets. A DObj's overrides are a short list of nodes (at most
// one per overridden model material) taken from one pool of
// DOBJ_MATERIAL_OVERRIDE_COUNT nodes shared by all DObjs and guarded by
// critical section CRITSECT_MATERIAL_OVERRIDES. When the pool is empty an
// operation that needs a node adds nothing. A DObj's own list is changed
// only by the thread owning the DObj; the renderer only reads it.
#pragma once

#include <cstdint>

#include "database/records/db_records.h"

struct DObj;

inline constexpr int32_t DOBJ_MATERIAL_OVERRIDE_COUNT = 2048;
// Texture entries of the draw material a node keeps.
inline constexpr int32_t DOBJ_MATERIAL_OVERRIDE_TEXTURES = 16;
// Longest replacement material name DObjReplaceMaterial builds.
inline constexpr int32_t DOBJ_MATERIAL_NAME_MAX = 63;

struct DObjMaterialOverride {
  Material* sourceMaterial;  // the model material overridden
  Material* drawMaterial;    // drawn instead (the source itself when only textures change)
  DObjMaterialOverride* next;
  // The first min(texture count, 16) entries of the draw material's texture
  // table; the rest zero.
  MaterialTexture textures[DOBJ_MATERIAL_OVERRIDE_TEXTURES];
  uint32_t materialIndex;  // material pool index the renderer draws with
};

// Links every node into the free list (DObjInit does it; no DObj may hold a
// node then).
void DObjInitMaterialOverridePool();
// Nodes on the free list (tests and statistics).
int32_t DObjGetFreeMaterialOverrideCount();

// Draw `material` of the DObj's models as the material registered under
// `replacementName`, or as itself when the name is null or registers
// nothing.
void DObjSetMaterialOverride(DObj* obj, Material* material, const char* replacementName);
// Every LOD 0 material of the DObj's models whose name contains `pattern`
// (without its text up to its first '/') draws as the material named by the
// matched material's folder (its name up to its first '/') followed by
// `newName` (without its text up to its first '/'), at most 63 characters.
void DObjReplaceMaterial(DObj* obj, const char* pattern, const char* newName);
// In every matching material (as above) the sampler whose name hashes as
// `samplerName` shows the image `imageName`. A material without that sampler
// gets a node that changes nothing.
void DObjReplaceMaterialTexture(DObj* obj, const char* pattern, const char* samplerName, const char* imageName);
// Gives every node back to the pool.
void DObjClearMaterialOverrides(DObj* obj);
// Clears the DObj's overrides, then gives it a copy of every node of the
// list in the same order (as far as the pool has nodes).
void DObjCopyMaterialOverrides(DObj* obj, const DObjMaterialOverride* list);
// Queues (source material index, draw material index) of every node on the
// database's per-frame remap list.
void DObjQueueMaterialRemaps(const DObj* obj);
