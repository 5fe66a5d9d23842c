// The renderer's reads of a DObj (dobj_render.h).
#include "anim/dobj_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/anim_public.h"
#include "anim/dobj.h"
#include "anim/dobj_material.h"
#include "anim/dobj_skel.h"
#include "anim/xmodel.h"
#include "anim/xmodel_trace.h"
#include "database/db_public.h"
#include "renderer/front/r_reactive_motion.h"
#include "renderer/device/r_mdao.h"
#include "renderer/front/r_scene_ent.h"

// Forwards to DObjGetSkelBits, which skips a null destination, so a caller can fetch just one
// mask.
void DObjGetBoneMasks(const DObj* obj, uint32_t* outComputed, uint32_t* outSecond) {
  DObjGetSkelBits(obj, outComputed, outSecond);
}

// Overwrites the masks whole and touches no matrix: a bit set here claims that the bone's matrix
// in the current buffer is already finished.
void DObjSetBoneMasks(DObj* obj, const uint32_t* computed, const uint32_t* second) {
  DObjSetSkelBits(obj, computed, second);
}

bool DObjIsBoneInSecondMask(const DObj* obj, int32_t bone) {
  // The range test comes first because the shift below would index outside the mask. Bone 37, for
  // example, is word 1 (37 >> 5), bit 0x80000000 >> 5 = 0x04000000.
  if (bone < 0 || bone >= DOBJ_BONE_MASK_WORDS * 32) return false;
  return (obj->skel.posedBits[bone >> 5] & (0x80000000u >> (bone & 31))) != 0;
}

uint8_t DObjGetFadeFlag(const DObj* obj) { return obj->fadeEnabled; }
float DObjGetFadeValue(const DObj* obj) { return DObjGetFade(obj); }
bool DObjHasHeadFlag(const DObj* obj) { return (obj->flags & DOBJ_FLAG_MODEL_FLAG_100) != 0; }
void DObjRegisterMaterialOverrides(const DObj* obj) { DObjQueueMaterialRemaps(obj); }
void DObjGetRenderBounds(const DObj* obj, float* outBox) { DObjGetPoseBounds(obj, outBox); }

namespace {
// Carries the caller's box and callback through the tree query's void pointer, since a lambda
// without captures has no other way to reach them. It lives on the stack of
// XModelSurfaceTrianglesInBox for one query.
struct BoxQuery {
  const float* mins;
  const float* maxs;
  XModelTriangleCallback callback;
  void* context;
  bool stopped;
};

// Compares the triangle's bounding box with the query box axis by axis, and touching edges count.
// It can accept a triangle that misses the box: corners (0,0,0), (10,0,0), (0,10,0) pass for a box
// from 8 to 9 in x and y around z = 0, though the slanted edge x + y = 10 lies short of it.
bool touches(const float (*corners)[3], const float* mins, const float* maxs) {
  for (int a = 0; a < 3; ++a) {
    const float lo = std::min({corners[0][a], corners[1][a], corners[2][a]});
    const float hi = std::max({corners[0][a], corners[1][a], corners[2][a]});
    if (hi < mins[a] || lo > maxs[a]) return false;
  }
  return true;
}
}  // namespace

bool XModelSurfaceTrianglesInBox(const XSurface* surface, int32_t part, const float* boxMin, const float* boxMax,
                                 XModelTriangleCallback callback, void* context) {
  // A missing argument counts as a finished walk: true, with no callback made.
  if (!surface || !boxMin || !boxMax || !callback) return true;
  BoxQuery q{boxMin, boxMax, callback, context, false};
  // The tree hands over the triangles of the leaves near the box; each is
  // tested on its own bounds.
  const bool whole = XSurfaceQueryTriangles(
      surface, part, boxMin, boxMax,
      [](void* c, const XSurfaceTriangleBatch& batch) {
        BoxQuery& query = *static_cast<BoxQuery*>(c);
        for (int32_t i = 0; i < batch.count; ++i) {
          if (!touches(batch.positions[i], query.mins, query.maxs)) continue;
          // The corners exist for this one call, so a callback must copy what it wants to keep.
          XModelTriangleVertex corners[3];
          for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a) {
              corners[k].position[a] = batch.positions[i][k][a];
              corners[k].normal[a] = batch.normals[i][k][a];
            }
          if (!query.callback(query.context, corners)) {
            // Recorded apart from the walk's own result, so the final answer is false after a stop
            // whatever the query returns.
            query.stopped = true;
            return false;
          }
        }
        return true;
      },
      &q);
  return whole && !q.stopped;
}

namespace {
// A reactive model's data for the renderer's reactive motion: its bones'
// rest positions are their base-pose translations.
bool reactiveModelData(const XModel* model, RReactiveModelData* out) {
  // On false, out is left unwritten.
  if (!model || !model->reactive) return false;
  const int32_t bones = XModelNumBones(model);
  const DObjAnimMat* pose = XModelGetBasePose(model);
  // The count is 0 whenever there is no base pose, which matches the null position pointer set
  // next.
  out->boneCount = bones > 0 && pose ? static_cast<uint32_t>(bones) : 0;
  // Points into the model's base pose instead of copying it, so it is valid only as long as the
  // model. The stride is counted in floats: a matrix is 8 floats, so bone 2's position begins 16
  // floats after bone 0's.
  out->restPositions = pose ? pose[0].trans : nullptr;
  out->restStride = sizeof(DObjAnimMat) / sizeof(float);
  std::memcpy(out->factors, model->reactive, sizeof(out->factors));
  std::memcpy(out->extent, model->reactive + 4, sizeof(out->extent));
  return true;
}
}  // namespace

void XModel_InstallRendererHooks() {
  const RReactiveModelHooks reactive{reactiveModelData};
  R_SetReactiveModelHooks(&reactive);
  // Value-initialised, so a hook not assigned below stays null.
  RSceneDObjHooks hooks{};
  hooks.numModels = [](const DObj* obj) { return DObjGetNumModels(obj); };
  hooks.model = [](const DObj* obj, int32_t slot) -> const XModel* { return DObjGetModel(obj, slot); };
  hooks.hasTree = [](const DObj* obj) { return obj->tree != nullptr; };
  hooks.hasPhysics = [](const DObj* obj) { return obj->physBones != nullptr; };
  hooks.radius = [](const DObj* obj) { return DObjGetRadius(obj); };
  hooks.fadeFlag = DObjGetFadeFlag;
  hooks.fadeValue = DObjGetFadeValue;
  hooks.hasHeadFlag = DObjHasHeadFlag;
  hooks.registerMaterialOverrides = DObjRegisterMaterialOverrides;
  hooks.bounds = DObjGetRenderBounds;
  hooks.modelRadius = XModelGetRadius;
  hooks.modelLod = XModelGetLodForDist;
  hooks.lowerStreamingDistance = [](const XModel* model, float dist) { DB_NoteModelDistance(model, dist, 1.0f); };
  hooks.modelIndex = DB_GetXModelIndex;
  R_SetSceneDObjHooks(&hooks);

  // The model ambient-occlusion gathering: authored volumes, and the bones
  // with hit volumes as occluders.
  MdaoModelHooks mdao{};
  // Hands out a pointer into the model, not a copy, and returns 0 when that pointer is null even
  // if the stored count is not.
  mdao.modelVolumes = [](const XModel* model, const MdaoModelVolume** out) -> uint32_t {
    uint16_t count = 0;
    GfxImageHolder* holders = nullptr;
    std::memcpy(&count, reinterpret_cast<const uint8_t*>(model) + offsetof(XModel, numImageHolders), sizeof(count));
    std::memcpy(&holders, reinterpret_cast<const uint8_t*>(model) + offsetof(XModel, imageHolders), sizeof(holders));
    // The cast below reads one type's array as the other's, and differing sizes would misplace
    // each element after the first.
    static_assert(sizeof(GfxImageHolder) == sizeof(MdaoModelVolume));
    *out = reinterpret_cast<const MdaoModelVolume*>(holders);
    return holders ? count : 0;
  };
  mdao.numModels = [](const DObj* obj) { return DObjGetNumModels(obj); };
  mdao.model = [](const DObj* obj, int32_t slot) -> const XModel* { return DObjGetModel(obj, slot); };
  mdao.numBones = [](const DObj* obj) { return DObjGetNumBones(obj); };
  mdao.occluderBones = DObjGetHitBoneBits;
  mdao.boneMatrix = [](const DObj* obj, int32_t bone, float* quat, float* position) {
    const DObjAnimMat* mats = DObjGetBoneMatrices(obj);
    // A bone without a finished matrix gives false, and quat and position are then left unwritten.
    if (!mats || !DObjSkelIsBoneUpToDate(obj, bone)) return false;
    // The volumes are placed by the entity: a skeleton placed in the world
    // is read back in model space.
    DObjAnimMat m;
    DObjSkelBoneToModel(obj, &mats[bone], &m);
    // Finished matrices keep quaternions of any length and make up for it in transWeight. That
    // weight is not passed on here, so the rotation is brought to unit length.
    const float len = std::sqrt(m.quat[0] * m.quat[0] + m.quat[1] * m.quat[1] + m.quat[2] * m.quat[2] + m.quat[3] * m.quat[3]);
    // Written as a negated comparison so that a NaN length is refused along with zero.
    if (!(len > 0.0f)) return false;
    for (int i = 0; i < 4; ++i) quat[i] = m.quat[i] / len;
    for (int i = 0; i < 3; ++i) position[i] = m.trans[i];
    return true;
  };
  mdao.boneBounds = [](const DObj* obj, float (*offsets)[3], float (*halfSizes)[3], int32_t max) {
    // Limited by the bones, the caller's arrays and the local table: 300 bones with max 128 give
    // 128.
    const int32_t count = std::min(DObjGetNumBones(obj), std::min<int32_t>(max, 256));
    const XBoneInfo* infos[256] = {};
    DObjGetBoneInfos(obj, infos);
    for (int32_t b = 0; b < count; ++b) {
      const XBoneInfo* info = infos[b];
      // A bone with no info or a zero radius gets a zero offset and size, which keeps the output
      // indexed by bone number.
      const bool has = info && info->radiusSq != 0.0f;
      for (int i = 0; i < 3; ++i) {
        offsets[b][i] = has ? info->offset[i] : 0.0f;
        halfSizes[b][i] = has ? info->halfSize[i] : 0.0f;
      }
    }
    return count;
  };
  R_SetMdaoModelHooks(&mdao);
}
