// Model queries on model assets and on the models of a DObj.
#include "anim/xmodel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/dobj.h"
#include "anim/anim_public.h"
#include "anim/xmodel_fields.h"
#include "collision/cm_public.h"
#include "database/db_image_stream.h"
#include "database/db_lookup.h"
#include "database/db_public.h"
#include "renderer/r_public.h"

// Answers questions about a model from its named members, from values copied out at fixed byte
// offsets, or, for a composite, from its parts. The DObj queries either ask slot 0 alone or walk
// the slots in order, mostly handing each model to the single-model query. DObjGetLods writes one
// level byte per slot, and DObjGetLodBoneBits takes such bytes back to gather the bones and
// surfaces in use. The two install functions at the end pass some of these queries to the
// collision and streaming code as hooks. Nothing is remembered here between calls.
static_assert(sizeof(XModelBasePose) == sizeof(DObjAnimMat), "base poses are bone matrices");

namespace {

// Half extents of the box XModelGetCollBounds answers for no surface.
constexpr float EMPTY_BOX_HALF_SIZE = -131072.0f;

bool isComposite(const XModel* model) { return (model->flags & XMODEL_FLAG_COMPOSITE) != 0; }

// The part answering for a composite's "first part" queries; the model
// itself for an ordinary one or a composite without parts.
const XModel* firstPart(const XModel* model) {
  // Only slot 0 of the parts is tried: when it is null the composite itself answers, even if a
  // later part exists.
  if (isComposite(model) && model->numParts && model->parts[0]) return model->parts[0];
  return model;
}

XModelBounds ownBounds(const XModel* model) {
  XModelBounds box;
  // Copies six floats, centre then half extents, in the order XModelBounds declares them.
  std::memcpy(&box, reinterpret_cast<const uint8_t*>(model) + XMODEL_BOUNDS_OFFSET, sizeof(box));
  return box;
}

// Grows `into` to the box around it and `box`.
void addBox(XModelBounds* into, const XModelBounds& box) {
  for (int i = 0; i < 3; ++i) {
    // Both sides are computed before `into` changes, since each needs its old centre and extent.
    // Centre 0, half 1 joined with centre 4, half 2 gives low -1 and high 6, so centre 2.5 and
    // half 3.5.
    const float low = std::min(into->midPoint[i] - into->halfSize[i], box.midPoint[i] - box.halfSize[i]);
    const float high = std::max(into->midPoint[i] + into->halfSize[i], box.midPoint[i] + box.halfSize[i]);
    into->midPoint[i] = (high + low) * 0.5f;
    into->halfSize[i] = into->midPoint[i] - low;
  }
}

int32_t lodCount(const XModel* model) { return std::min<int32_t>(model->numLods, XMODEL_MAX_LODS); }

// The limit is the room in lodInfo, not numLods, so a level from numLods up to 5 still yields its
// stored record.
const XModelLod* lodOf(const XModel* model, int32_t lod) {
  if (lod < 0 || lod >= XMODEL_MAX_LODS) return nullptr;
  return &model->lodInfo[lod];
}

// out |= the mask moved by `shift` bones (bone b becomes bone b + shift;
// bones moved past the mask are dropped).
void orShifted(uint32_t* out, const uint32_t* mask, uint32_t shift) {
  // Bone 0 is the top bit of word 0, so a right shift raises the bone number. With shift 40, words
  // is 1 and bits is 8: bone 0 lands in word 1 at 0x00800000, which is bone 40.
  const uint32_t words = shift >> 5, bits = shift & 31;
  for (uint32_t w = 0; w + words < uint32_t(DOBJ_BONE_MASK_WORDS); ++w) {
    out[w + words] |= mask[w] >> bits;
    // Carries the bits pushed off the low end into the next word. The test on `bits` matters
    // because shifting a 32-bit value by 32 is undefined.
    if (bits && w + words + 1 < uint32_t(DOBJ_BONE_MASK_WORDS)) out[w + words + 1] |= mask[w] << (32 - bits);
  }
}

// The renderer's ramps: a ramp type it does not know uses the first.
int32_t rampOf(const XModel* model) {
  // The type is read as an unsigned byte, so it cannot be negative and only the upper bound needs
  // a check.
  const int32_t t = XModelGetLodRampType(model);
  return t < R_LOD_RAMP_TYPE_COUNT ? t : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// One model
// ---------------------------------------------------------------------------

const char* XModelGetName(const XModel* model) { return model->name; }

int32_t XModelNumBones(const XModel* model) {
  if (!isComposite(model)) return model->numBones;
  int32_t total = 0;
  for (uint32_t p = 0; p < model->numParts; ++p)
    if (model->parts[p]) total += model->parts[p]->numBones;
  return total;
}

const DObjAnimMat* XModelGetBasePose(const XModel* model) {
  // The cast relies on the size assertion above: indexing by bone steps correctly only while both
  // records have the same size.
  return reinterpret_cast<const DObjAnimMat*>(firstPart(model)->baseMat);
}

void XModelGetBounds(const XModel* model, XModelBounds* out) {
  if (!isComposite(model) || !model->numParts) {
    *out = ownBounds(model);
    return;
  }
  // Tracks the first part that is present, not index 0, because leading parts may be null and
  // addBox must not read `out` before it holds a box.
  bool first = true;
  for (uint32_t p = 0; p < model->numParts; ++p) {
    const XModel* part = model->parts[p];
    if (!part) continue;
    if (first) {
      *out = ownBounds(part);
      first = false;
    } else {
      addBox(out, ownBounds(part));
    }
  }
  // Every part was null, so the composite's own box fills `out`.
  if (first) *out = ownBounds(model);
}

float XModelGetRadius(const XModel* model) { return XModelReadField<float>(model, XMODEL_RADIUS_OFFSET); }

// This is the word at the contents offset, not the `flags` member that isComposite tests.
uint32_t XModelGetFlags(const XModel* model) { return XModelReadField<uint32_t>(model, XMODEL_CONTENTS_OFFSET); }

uint16_t XModelGetBlendShapeTargetCount(const XModel* model) {
  if (!isComposite(model)) return XModelReadField<uint16_t>(model, XMODEL_BLEND_SHAPE_TARGET_COUNT_OFFSET);
  // The sum wraps at 16 bits: 40000 and 30000 give 4464.
  uint16_t total = 0;
  for (uint32_t p = 0; p < model->numParts; ++p)
    if (model->parts[p])
      total = uint16_t(total + XModelReadField<uint16_t>(model->parts[p], XMODEL_BLEND_SHAPE_TARGET_COUNT_OFFSET));
  return total;
}

uint16_t XModelGetBlendShapeWeightCount(const XModel* model) {
  if (!isComposite(model)) return model->numScriptStrings;
  uint16_t total = 0;
  for (uint32_t p = 0; p < model->numParts; ++p)
    if (model->parts[p]) total = uint16_t(total + model->parts[p]->numScriptStrings);
  return total;
}

PhysPreset* XModelGetPhysPreset(const XModel* model) { return firstPart(model)->physPreset; }
PhysCollmap* XModelGetPhysCollmap(const XModel* model) { return firstPart(model)->physCollmap; }

uint8_t XModelGetLodRampType(const XModel* model) { return XModelReadField<uint8_t>(model, XMODEL_LOD_RAMP_TYPE_OFFSET); }

int32_t XModelGetLodForDist(const XModel* model, float dist, float cullDist) {
  // With no levels `last` is -1, so the loop and the test after it are both skipped and the answer
  // is -1.
  const int32_t last = lodCount(model) - 1;
  // The first match wins, so distances are expected to rise with the level. With 100, 300 and 900,
  // dist 250 picks level 1, while dist 500 leaves level 2 to be decided by cullDist. A dist equal
  // to a level's distance moves on to the next.
  for (int32_t i = 0; i < last; ++i)
    if (model->lodInfo[i].dist > dist) return i;
  if (last >= 0 && model->lodInfo[last].dist > cullDist) return last;
  return -1;
}

Material* const* XModelGetLodMaterials(const XModel* model, int32_t lod) {
  const XModelLod* info = lodOf(model, lod);
  if (!info || !model->materialHandles) return nullptr;
  // The levels share one handle table and surfIndex is where this level's run starts: with
  // surfIndex 5, its surface 2 uses handle 7.
  return model->materialHandles + info->surfIndex;
}

int32_t XModelGetLodSurfaceCount(const XModel* model, int32_t lod) {
  const XModelLod* info = lodOf(model, lod);
  return info ? info->numsurfs : 0;
}

int32_t XModelGetLodSurfaces(const XModel* model, const XSurface** outSurfaces, int32_t lod) {
  const XModelLod* info = lodOf(model, lod);
  *outSurfaces = info ? info->surfs : nullptr;
  return info ? info->numsurfs : 0;
}

bool XModelGetCollBounds(const XModel* model, XModelBounds* out) {
  // The negative half extents put the low side at 131072 and the high side at -131072, so joining
  // this box with a real one inside that range through addBox yields just the real one.
  if (!model->numEntries208 || !model->entries208) {
    *out = {{0.0f, 0.0f, 0.0f}, {EMPTY_BOX_HALF_SIZE, EMPTY_BOX_HALF_SIZE, EMPTY_BOX_HALF_SIZE}};
    return false;
  }
  for (uint32_t i = 0; i < model->numEntries208; ++i) {
    const XModelCollSurf surf = XModelReadCollSurf(model, i);
    XModelBounds box;
    std::memcpy(&box, surf.bounds, sizeof(box));
    // The first record seeds the box, as `out` holds nothing usable yet.
    if (i == 0)
      *out = box;
    else
      addBox(out, box);
  }
  return true;
}

// The question is put to the database by name, not by the model's address.
bool XModelIsDefault(const XModel* model) { return DB_IsAssetDefault(ASSET_TYPE_XMODEL, model->name); }

XModel* XModelPrecache(const char* name) { return DB_FindAssetHeader(ASSET_TYPE_XMODEL, name, true).model; }

// ---------------------------------------------------------------------------
// The models of a DObj
// ---------------------------------------------------------------------------

XModel* DObjGetFirstModel(const DObj* obj) { return obj->numModels ? obj->models[0] : nullptr; }

const char* DObjGetName(const DObj* obj) { return obj->numModels ? XModelGetName(obj->models[0]) : nullptr; }

void DObjGetBounds(const DObj* obj, XModelBounds* out) {
  if (!obj->numModels) {
    *out = {};
    return;
  }
  XModelGetBounds(obj->models[0], out);
}

void DObjGetRadiusBounds(const DObj* obj, XModelBounds* out) {
  *out = {{0.0f, 0.0f, 0.0f}, {obj->radius, obj->radius, obj->radius}};
}

int32_t DObjGetNumRootBones(const DObj* obj) { return obj->numModels ? obj->models[0]->numRootBones : 0; }

PhysPreset* DObjGetPhysPreset(const DObj* obj) {
  return obj->numModels ? XModelGetPhysPreset(obj->models[0]) : nullptr;
}

PhysCollmap* DObjGetPhysCollmap(const DObj* obj) {
  return obj->numModels ? XModelGetPhysCollmap(obj->models[0]) : nullptr;
}

uint32_t DObjGetContents(const DObj* obj) {
  uint32_t contents = 0;
  for (int32_t i = 0; i < obj->numModels; ++i) contents |= XModelGetFlags(obj->models[i]);
  return contents;
}

uint32_t DObjGetModelFlags(const DObj* obj) { return DObjGetContents(obj); }

// Stops at the first model sharing a bit with the mask; a mask of 0 matches none.
bool DObjHasContents(const DObj* obj, uint32_t mask) {
  for (int32_t i = 0; i < obj->numModels; ++i)
    if (XModelGetFlags(obj->models[i]) & mask) return true;
  return false;
}

bool DObjHasBlendShapes(const DObj* obj) {
  for (int32_t i = 0; i < obj->numModels; ++i)
    if (XModelGetBlendShapeTargetCount(obj->models[i])) return true;
  return false;
}

void DObjGetLods(const DObj* obj, const float* position, uint8_t* outLods) {
  const RLodSettings* lod = R_GetLodSettings();
  float delta[3];
  for (int i = 0; i < 3; ++i) delta[i] = position[i] - lod->viewOrigin[i];
  const float dist = std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2]);
  for (int32_t slot = 0; slot < obj->numModels; ++slot) {
    XModel* model = obj->models[slot];
    const int32_t ramp = rampOf(model);
    // The ramp is linear: distance 200 with scale 0.5 and bias 10 becomes 110. A lodScale of 2
    // then compares 220 with the nearer levels, while a cullScale of 1 compares 110 with the last
    // one.
    const float scaled = dist * lod->rampScale[ramp] + lod->rampBias[ramp];
    // Reported before the level is chosen and without lodScale or cullScale, so models that end up
    // not drawn are noted too.
    DB_NoteModelDistance(model, scaled, 2.0f * lod->streamingFactor);
    const int32_t chosen = XModelGetLodForDist(model, scaled * lod->lodScale, scaled * lod->cullScale);
    // The -1 of a model that is not drawn is stored as 255.
    outLods[slot] = uint8_t(chosen);
  }
}

int32_t DObjGetLodBoneBits(const DObj* obj, uint32_t* outBits, const uint8_t* lods) {
  // orShifted only adds bits, so the mask has to start empty.
  std::memset(outBits, 0, DOBJ_BONE_MASK_WORDS * sizeof(uint32_t));
  int32_t surfaces = 0;
  uint32_t firstBone = 0;
  for (int32_t slot = 0; slot < obj->numModels; ++slot) {
    const XModel* model = obj->models[slot];
    // The signed cast turns 255 back into -1, for which lodOf answers null.
    if (const XModelLod* info = lodOf(model, int8_t(lods[slot]))) {
      surfaces += info->numsurfs;
      orShifted(outBits, info->partBits, firstBone);
    }
    // Advances for skipped models as well, or later slots would lose their numbering: after an
    // undrawn 40-bone model, bone 3 of the next is still DObj bone 43.
    firstBone += model->numBones;
  }
  return surfaces;
}

void XModel_InstallCollisionHooks() {
  CmStaticModelHooks hooks{};
  // Collision code hands models over as untyped pointers, so whatever reaches these hooks must
  // really be an XModel.
  hooks.contents = [](const void* model) { return XModelGetFlags(static_cast<const XModel*>(model)); };
  hooks.traceCollision = [](const void* model, TraceResult* result, const float* start, const float* end,
                            uint32_t contentsMask) {
    // Answers the bone hit or -1; `result` keeps its fraction and normal unless a triangle is hit
    // before that fraction.
    return XModel_TraceCollision(static_cast<const XModel*>(model), result, start, end, contentsMask);
  };
  CM_SetStaticModelHooks(&hooks);
}

void XModel_InstallStreamHooks() {
  DBStreamModelHooks hooks{};
  hooks.radius = XModelGetRadius;
  hooks.dobjModelCount = DObjGetNumModels;
  hooks.dobjModel = [](const DObj* obj, int32_t slot) -> const XModel* { return DObjGetModel(obj, slot); };
  DB_SetStreamModelHooks(&hooks);
}
