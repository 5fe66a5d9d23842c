// The client game's record of services for the effects system.
#include "cgame/cg_effects_hooks.h"

#include "cgame/cg_accessors.h"
#include "cgame/cg_bullet_impacts.h"
#include "cgame/cg_controllers.h"
#include "cgame/cg_dynent_hooks.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_fov.h"
#include "cgame/cg_init.h"
#include "cgame/cg_public.h"
#include "cgame/cg_sound_media.h"
#include "cgame/cg_sound_play.h"
#include "cgame/cg_tags.h"
#include "cgame/cg_view_weapon.h"
#include "cgame/cg_world.h"
#include "cgame/hud/cg_hud.h"
#include "collision/cm_public.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "anim/dobj_pool.h"
#include "bgame/bg_trajectory.h"
#include "anim/dobj.h"
#include "effects/fx_client_hooks.h"
#include "effects/marks/fx_marks.h"
#include "effects/marks/fx_marks_draw.h"
#include "anim/dobj_skel.h"
#include "anim/xmodel.h"
#include "renderer/front/r_mark_fragments.h"
#include "renderer/front/r_mark_projection.h"
#include "anim/dobj_render.h"
#include "anim/dobj_surfaces.h"
#include "anim/xmodel_fields.h"
#include "anim/xmodel_trace.h"
#include "core/math/math_quat.h"
#include "effects/fx_system.h"
#include "effects/fx_public.h"
#include "effects/fx_glass_system.h"
#include "effects/glass/fx_glass.h"
#include "renderer/front/r_glass.h"
#include "database/records/db_records.h"
#include "sound/frontend/snd_alias.h"
#include "sound/frontend/snd_voice.h"

namespace {

// A bolted effect's owner: its client model, type and client. Entity
// numbers are not yet told apart by generation (0 always).
bool entityOwner(int32_t localClientNum, int32_t entityNum, FxEntityOwner* out) {
  *out = FxEntityOwner{nullptr, 0, 0, -1};
  const ClientEntity* cent = CG_GetEntityIfValid(localClientNum, entityNum, true);
  if (!cent) return false;
  out->obj = Com_GetClientDObj(entityNum, localClientNum);
  out->eType = cent->currentState.eType;
  out->clientNum = cent->currentState.clientByte;
  return true;
}

const SoundAliasList* soundAliasFor(const char* name) {
  return SND_AnyListenerActive() ? SND_FindAliasList(name) : nullptr;
}

// A spark's arc chord against the world and every client entity.
void particleTrace(int32_t, const float* start, const float* end, uint32_t contentMask, float* outFraction,
                   float* outNormal) {
  TraceResult trace{};
  CG_PointTrace(&trace, start, end, int32_t(ENTITYNUM_NONE), contentMask);
  *outFraction = trace.fraction;
  outNormal[0] = trace.normal[0], outNormal[1] = trace.normal[1], outNormal[2] = trace.normal[2];
}

// A moving element's sweep in the effects' own result record.
void elemTrace(int32_t, const float* start, const float* end, const float* mins, const float* maxs,
               uint32_t contentMask, FxElemTraceResult* out) {
  TraceResult trace{};
  CG_EffectTrace(&trace, start, end, mins, maxs, contentMask, int32_t(ENTITYNUM_NONE));
  out->fraction = trace.fraction;
  out->normal[0] = trace.normal[0], out->normal[1] = trace.normal[1], out->normal[2] = trace.normal[2];
  out->surfaceFlags = trace.surfaceFlags;
  out->startSolid = trace.startSolid;
  out->allSolid = trace.allSolid;
}

// An effect's trajectory as the game sent it (9 words).
void evaluateTrajectory(const uint32_t* words, int32_t time, float* outOrigin) {
  static_assert(sizeof(Trajectory) == 9 * sizeof(uint32_t));
  Trajectory tr;
  std::memcpy(&tr, words, sizeof(tr));
  BG_EvaluateTrajectory(&tr, time, outOrigin);
}

// The map-wide record of the collision map's volume table holds the
// exposure of the first effect frame.
bool CG_GetMapLightExposure(float* out) {
  uint32_t count = 0;
  const CollisionVolumeRecord* records = CM_GetCollisionVolumeRecords(&count);
  if (!records || count == 0) return false;
  *out = records[0].mapExposure;
  return true;
}

const FxClientGameHooks EFFECTS_HOOKS = {
    .entityOrientation = CG_GetEntityAxisAndOrigin,
    .boneOrientation = CG_GetDObjBoneOrientation,
    .entityOwner = entityOwner,
    .currentTime = CG_CurrentTime,
    .isBeforePreviousFrameTime = CG_IsTimeBeforeOldTime,
    .viewFov = CG_GetViewFov,
    .effectTrace = CG_EffectTrace,
    .elemTrace = elemTrace,
    .evaluateTrajectory = evaluateTrajectory,
    .playSoundAliasAt = CG_PlaySoundAliasIfCurrent,
    .queueSoundAliasAt = CG_QueueSoundAliasAt,
    .playSoundAliasByName = CG_PlaySoundAliasByName,
    .soundAliasFor = soundAliasFor,
    .meleeDynEntSound = [] { return cgMeleeDynEntSound; },
    .impactTables = CG_GetImpactTables,
    .surfaceEffects = CG_GetSurfaceEffects,
    .stepEffectsPhysics = CG_UpdatePlayerPhysicsBody,
    .updateAfterEffects = CG_UpdateAfterEffects,
    .updateAfterEffects2 = CG_UpdateAfterEffects2,
    .mapLightExposure = CG_GetMapLightExposure,
    .particleTrace = particleTrace,
};

// What impact marks need of the client models: their model lists, and
// an owner entity's client model near a new mark.
uint32_t dobjModelCount(const DObj* obj) { return static_cast<uint32_t>(DObjGetNumModels(obj)); }
const XModel* dobjModel(const DObj* obj, uint32_t index) { return DObjGetModel(obj, static_cast<int32_t>(index)); }
uint32_t dobjModelValue(const DObj* obj, uint32_t index) { return DObjGetModelExtra(obj, static_cast<int32_t>(index)); }
bool entityDObj(int32_t localClientNum, int32_t entityNum, const DObj** outObj, float* outOrigin, float* outRadius) {
  const ClientEntity* cent = CG_GetEntityIfValid(localClientNum, entityNum, true);
  if (!cent) return false;
  const DObj* obj = Com_GetClientDObj(entityNum, localClientNum);
  if (!obj) return false;
  *outObj = obj;
  std::memcpy(outOrigin, cent->lerpOrigin, sizeof(cent->lerpOrigin));
  *outRadius = DObjGetRadius(obj);
  return true;
}

// The world surface a new mark's box lies on, for the mark clipper: the
// collision world is traced through the box along its normal, and the
// plane hit becomes a square twice the box's size around the hit point
// (the clipper cuts it to the box). This marks flat surfaces exactly;
// corners and curved surfaces get the plane of the nearest hit only.
constexpr uint32_t MARK_SURFACE_CONTENTS = 1;  // solid
void markWorldTriangles(const MarkFragmentBox* box, uint8_t kind, uint32_t, RMarkEmitFn emit, void* ctx) {
  if (kind != R_MARK_CANDIDATE_WORLD) return;
  const float* n = box->axis[0];
  const float r = box->radius;
  const float start[3] = {box->origin[0] + n[0] * r, box->origin[1] + n[1] * r, box->origin[2] + n[2] * r};
  const float end[3] = {box->origin[0] - n[0] * r, box->origin[1] - n[1] * r, box->origin[2] - n[2] * r};
  TraceResult trace{};
  CG_PointTrace(&trace, start, end, int32_t(ENTITYNUM_NONE), MARK_SURFACE_CONTENTS);
  if (!(trace.fraction < 1.0f) || trace.startSolid) return;
  float hit[3], s[3], t[3];
  for (int i = 0; i < 3; ++i) hit[i] = start[i] + (end[i] - start[i]) * trace.fraction;
  const float* normal = trace.normal;
  // s: the box's s axis in the plane; t = normal x s, so s x t = normal.
  const float along = box->axis[1][0] * normal[0] + box->axis[1][1] * normal[1] + box->axis[1][2] * normal[2];
  for (int i = 0; i < 3; ++i) s[i] = box->axis[1][i] - normal[i] * along;
  const float len = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  if (!(len > 1e-4f)) return;
  for (float& v : s) v *= 2.0f * r / len;
  t[0] = normal[1] * s[2] - normal[2] * s[1];
  t[1] = normal[2] * s[0] - normal[0] * s[2];
  t[2] = normal[0] * s[1] - normal[1] * s[0];
  float corner[4][3];
  const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 3; ++i) corner[c][i] = hit[i] + s[i] * signs[c][0] + t[i] * signs[c][1];
  RMarkSourceTri tri{};
  for (const std::array<int, 3>& k : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{0, 2, 3}}) {
    for (int v = 0; v < 3; ++v) std::memcpy(tri.xyz[v], corner[k[v]], sizeof(tri.xyz[v]));
    emit(ctx, &tri);
  }
}

const RMarkGeometryHooks MARK_GEOMETRY_HOOKS = {markWorldTriangles};

// What the renderer's mark projection needs of static models and glass:
// a model's level-0 surfaces, their materials and the triangles of their
// triangle lists near a box; the glass pieces near the mark.
uint32_t markLod0SurfaceCount(const XModel* model) {
  const int32_t n = model ? XModelGetLodSurfaceCount(model, 0) : 0;
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}
const Material* markSurfaceMaterial(const XModel* model, uint32_t surface) {
  Material* const* materials = model ? XModelGetLodMaterials(model, 0) : nullptr;
  return materials && surface < markLod0SurfaceCount(model) ? materials[surface] : nullptr;
}
struct MarkTriangleRelay {
  MarkModelTriangleFn fn;
  void* context;
};
bool markSurfaceTriangles(const XModel* model, uint32_t surface, int32_t part, const float* mins, const float* maxs,
                          MarkModelTriangleFn fn, void* context) {
  const uint32_t count = markLod0SurfaceCount(model);
  if (surface >= count) return true;
  const XSurface* surfaces = nullptr;
  const int32_t n = XModelGetLodSurfaces(model, &surfaces, 0);
  if (!surfaces || surface >= static_cast<uint32_t>(n > 0 ? n : 0)) return true;
  const XSurface* surf = &surfaces[surface];
  MarkTriangleRelay relay{fn, context};
  const XModelTriangleCallback cb = [](void* c, const XModelTriangleVertex* corners) {
    auto* r = static_cast<MarkTriangleRelay*>(c);
    MarkModelCorner out[3];
    for (int k = 0; k < 3; ++k) {
      std::memcpy(out[k].xyz, corners[k].position, sizeof(out[k].xyz));
      std::memcpy(out[k].normal, corners[k].normal, sizeof(out[k].normal));
    }
    return r->fn(r->context, out);
  };
  if (part >= 0) {
    // A part's triangles: every list of a surface of one part; of a surface
    // of several, the lists whose collision records name the part's bone
    // (records exist for the model's collision level only, one a list in
    // list order across its surfaces).
    const int32_t parts = XSurfacePartCount(model, surf);
    if (part >= parts) return true;
    if (parts > 1) {
      if (XModelGetCollLod(model) != 0 || !model->entries208) return true;
      const int32_t bone = XSurfacePartBone(model, surf, part);
      uint32_t record = 0;
      for (uint32_t s = 0; s < surface; ++s) record += surfaces[s].sectionCount;
      for (int32_t list = 0; list < int32_t(surf->sectionCount); ++list, ++record) {
        if (record >= model->numEntries208) break;
        if (int32_t(XModelReadCollSurf(model, record).boneIdx) != bone) continue;
        if (!XModelSurfaceTrianglesInBox(surf, list, mins, maxs, cb, &relay)) return false;
      }
      return true;
    }
  }
  for (int32_t list = 0; list < int32_t(surf->sectionCount); ++list)
    if (!XModelSurfaceTrianglesInBox(surf, list, mins, maxs, cb, &relay)) return false;
  return true;
}

// What the per-bone projection onto animated and view models needs: a
// level-0 surface's parts (the bones its part words name), the models'
// base poses, the DObj's models, and the entity's pose from the client
// game's skeleton.
const XSurface* markLod0Surface(const XModel* model, uint32_t surface) {
  const XSurface* surfaces = nullptr;
  const int32_t n = model ? XModelGetLodSurfaces(model, &surfaces, 0) : 0;
  return surfaces && surface < static_cast<uint32_t>(n > 0 ? n : 0) ? &surfaces[surface] : nullptr;
}
uint32_t markSurfacePartCount(const XModel* model, uint32_t surface) {
  return static_cast<uint32_t>(XSurfacePartCount(model, markLod0Surface(model, surface)));
}
uint32_t markSurfacePartBone(const XModel* model, uint32_t surface, uint32_t part) {
  const int32_t bone = XSurfacePartBone(model, markLod0Surface(model, surface), static_cast<int32_t>(part));
  return bone >= 0 ? static_cast<uint32_t>(bone) : UINT32_MAX;
}
static_assert(sizeof(DObjAnimMat) == sizeof(MarkBoneMat));
static_assert(offsetof(DObjAnimMat, quat) == offsetof(MarkBoneMat, quat));
static_assert(offsetof(DObjAnimMat, trans) == offsetof(MarkBoneMat, trans));
static_assert(offsetof(DObjAnimMat, transWeight) == offsetof(MarkBoneMat, transWeight));
const MarkBoneMat* markBasePose(const XModel* model) {
  return model ? reinterpret_cast<const MarkBoneMat*>(XModelGetBasePose(model)) : nullptr;
}
uint32_t markBoneCount(const XModel* model) {
  const int32_t n = model ? XModelNumBones(model) : 0;
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}
uint32_t markDObjModelCount(const void* dobj) {
  const int32_t n = dobj ? DObjGetNumModels(static_cast<const DObj*>(dobj)) : 0;
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}
const XModel* markDObjModel(const void* dobj, uint32_t index) {
  if (index >= markDObjModelCount(dobj)) return nullptr;
  return DObjGetModel(static_cast<const DObj*>(dobj), static_cast<int32_t>(index));
}
// Every bone of the DObj, relative to the effects camera's view offset
// (the local view origin the marks' projection is begun with). The client
// game's skeletons are in the model's own space (the scene places the
// model by its entity), so each bone is carried by the entity's
// interpolated origin and angles here. The entity is the client entity the
// DObj belongs to; without one the bones stay where the skeleton has them.
// A model first posed here is posed under its entity's controllers (a
// turret's aim, a vehicle's parts, a planted body's turn), as the frame
// draws it.
thread_local MarkBoneMat t_markBones[DOBJ_BONE_MASK_WORDS * 32];
const MarkBoneMat* markBoneMatrices(const void* dobj, const void* entity, uint32_t* outHiddenBits) {
  if (!dobj) return nullptr;
  DObj* obj = const_cast<DObj*>(static_cast<const DObj*>(dobj));
  const auto* cent = static_cast<const ClientEntity*>(entity);
  CgControlledEntity ent{};
  if (cent) {
    // The values kept when the model went to this frame's scene, as the
    // renderer poses it; else the entity's now.
    uint32_t stamp = 0;
    if (!CG_GetSkelTimeStamp(&stamp) || !CG_GetSceneControls(obj, stamp, &ent))
      CG_GetControlledEntity(int32_t(DObjGetEntNum(obj)) - 1, &ent);
    std::memcpy(ent.origin, cent->lerpOrigin, sizeof(ent.origin));
    std::memcpy(ent.angles, cent->lerpAngles, sizeof(ent.angles));
    ent.ragdoll = cent->ragdoll;
    ent.ragdollHandle = cent->ragdollHandle;
    if (ent.ragdoll && ent.ragdollHandle) ent.placeRoots = 0;
  }
  uint32_t mask[DOBJ_BONE_MASK_WORDS] = {};
  const int32_t bones = std::min<int32_t>(DObjGetNumBones(obj), DOBJ_BONE_MASK_WORDS * 32);
  for (int32_t b = 0; b < bones; ++b) mask[b >> 5] |= 0x80000000u >> (b & 31);
  const DObjAnimMat* mats = CG_DObjCalcBaseSkel(&ent, obj, mask, CG_ControlledViewOrigin(&ent));
  DObjGetHidePartBits(obj, outHiddenBits);
  if (!mats) return nullptr;
  const FxSystem* fx = FX_GetSystem(0);
  float place[4] = {0.0f, 0.0f, 0.0f, 1.0f}, offset[3] = {0.0f, 0.0f, 0.0f};
  float placedAt[3];
  if (DObjSkelGetPlacementOffset(obj, placedAt)) {
    // The skeleton's roots were placed in the world already, against an
    // offset of their own: only the offset moves to the effects camera's.
    for (int i = 0; i < 3; ++i) offset[i] = placedAt[i] - (fx ? fx->camera.viewOffset[i] : 0.0f);
  } else if (cent) {
    AnglesToQuatNormalized(cent->lerpAngles, place);
    for (int i = 0; i < 3; ++i) offset[i] = cent->lerpOrigin[i] - (fx ? fx->camera.viewOffset[i] : 0.0f);
  }
  for (int32_t b = 0; b < bones; ++b) {
    const DObjAnimMat& m = mats[b];
    // The stored rotation is a quaternion of squared length 2 / weight.
    const float len = m.transWeight > 0.0f ? std::sqrt(2.0f / m.transWeight) : 1.0f;
    float q[4];
    for (int i = 0; i < 4; ++i) q[i] = m.quat[i] / len;
    MarkBoneMat& out = t_markBones[b];
    QuatMultiply(q, place, out.quat);
    QuatTransform(place, m.trans, out.trans);
    for (int i = 0; i < 3; ++i) out.trans[i] += offset[i];
    out.transWeight = 2.0f;
  }
  return t_markBones;
}

const RMarkProjectionHooks MARK_PROJECTION_HOOKS = {
    .modelTakesMarks = nullptr,
    .lod0SurfaceCount = markLod0SurfaceCount,
    .surfaceMaterial = markSurfaceMaterial,
    .surfacePartCount = markSurfacePartCount,
    .surfacePartBone = markSurfacePartBone,
    .surfaceTriangles = markSurfaceTriangles,
    .basePose = markBasePose,
    .boneCount = markBoneCount,
    .dobjModelCount = markDObjModelCount,
    .dobjModel = markDObjModel,
    // CG_DObjCalcBaseSkel takes the DObj's lock itself, and the lock does
    // not nest: holding it around the skeleton call would never return.
    .lockDObj = nullptr,
    .unlockDObj = nullptr,
    .boneMatrices = markBoneMatrices,
    .glassPiecesNearSphere = Glass_GetPiecesNearSphere,
    .glassPieceMaterial = [](int32_t piece) -> const Material* { return Glass_GetPieceMaterial(piece); },
    .glassPieceTriangles = Glass_GetPieceTriangles,
};

// What drawing the marks of animated models needs of their skeletons.
bool skeletonReady(const DObj* obj) {
  uint32_t stamp = 0;
  return CG_GetSkelTimeStamp(&stamp) && DObjSkelExists(const_cast<DObj*>(obj), stamp);
}
uint32_t modelBoneCount(const XModel* model) { return model ? static_cast<uint32_t>(XModelNumBones(model)) : 0; }
bool basePose(const XModel* model, uint32_t bone, float* outQuat, float* outTrans) {
  if (!model || bone >= modelBoneCount(model)) return false;
  const DObjAnimMat* pose = XModelGetBasePose(model);
  if (!pose) return false;
  std::memcpy(outQuat, pose[bone].quat, sizeof(pose[bone].quat));
  std::memcpy(outTrans, pose[bone].trans, sizeof(pose[bone].trans));
  return true;
}
bool boneHidden(const DObj* obj, uint32_t bone) {
  if (bone >= static_cast<uint32_t>(DObjGetNumBones(obj))) return true;
  uint32_t bits[DOBJ_BONE_MASK_WORDS];
  DObjGetHidePartBits(obj, bits);
  if (bits[bone / 32] & (0x80000000u >> (bone % 32))) return true;
  return !DObjSkelIsBoneUpToDate(obj, static_cast<int32_t>(bone));
}
bool boneMatrix(const DObj* obj, uint32_t bone, float* outQuat, float* outTrans, float* outFactor) {
  const DObjAnimMat* mats = DObjGetBoneMatrices(obj);
  if (!mats || bone >= static_cast<uint32_t>(DObjGetNumBones(obj))) return false;
  std::memcpy(outQuat, mats[bone].quat, sizeof(mats[bone].quat));
  std::memcpy(outTrans, mats[bone].trans, sizeof(mats[bone].trans));
  *outFactor = mats[bone].transWeight;
  // The marks are drawn against the effects camera's offset: a skeleton
  // placed against another offset has it moved there.
  float placedAt[3];
  if (DObjSkelGetPlacementOffset(obj, placedAt)) {
    const FxSystem* fx = FX_GetSystem(0);
    for (int i = 0; i < 3; ++i) outTrans[i] += placedAt[i] - (fx ? fx->camera.viewOffset[i] : 0.0f);
  }
  return true;
}

// A glass slot whose piece the glass pass drew this frame: where the piece
// is and how thick, for the marks on its faces.
bool glassPiece(uint16_t slot, uint8_t* outSurfParam, uint16_t* outOwner, float* outOrigin, float* outQuat,
                float* outHalfThickness) {
  const GfxGlassPieceRenderInfo info = R_GetGlassPieceRenderInfo(slot);
  if (!info.visible) return false;
  const GlassSystem* gs = Glass_GetSystem();
  if (!gs || !gs->places || !gs->halfThickness || !gs->inUse || slot >= gs->pieceLimit) return false;
  if (!(gs->inUse[slot >> 5] & (0x80000000u >> (slot & 31)))) return false;
  const GlassPiecePlace& place = gs->places[slot];
  std::memcpy(outOrigin, place.origin, sizeof(place.origin));
  std::memcpy(outQuat, place.orientation, sizeof(place.orientation));
  *outHalfThickness = gs->halfThickness[slot];
  *outSurfParam = info.surfParam;
  *outOwner = info.owner;
  return true;
}

const FxMarksDrawHooks MARKS_DRAW_HOOKS = {
    .lockDObj = [](const DObj* obj) { DObjLock(const_cast<DObj*>(obj)); },
    .unlockDObj = [](const DObj* obj) { DObjUnlock(const_cast<DObj*>(obj)); },
    .skeletonReady = skeletonReady,
    .modelBoneCount = modelBoneCount,
    .basePose = basePose,
    .boneHidden = boneHidden,
    .boneMatrix = boneMatrix,
    .glassPiece = glassPiece,
};

const FxMarksClientHooks MARKS_HOOKS = {
    .dobjModelCount = dobjModelCount,
    .dobjModel = dobjModel,
    .dobjModelValue = dobjModelValue,
    .entityBrushModel = nullptr,
    .entityDObj = entityDObj,
    .viewModel = nullptr,
};

}  // namespace

void CG_UpdateAfterEffects(int32_t) {}

void CG_InstallEffectsHooks() {
  FX_SetClientGameHooks(&EFFECTS_HOOKS);
  FX_SetMarksClientHooks(&MARKS_HOOKS);
  R_SetMarkGeometryHooks(&MARK_GEOMETRY_HOOKS);
  R_SetMarkProjectionHooks(&MARK_PROJECTION_HOOKS);
  FX_SetMarksDrawHooks(&MARKS_DRAW_HOOKS);
  CG_InstallDynEntHooks();
}

void CG_RemoveEffectsHooks() {
  FX_SetClientGameHooks(nullptr);
  FX_SetMarksClientHooks(nullptr);
  R_SetMarkGeometryHooks(nullptr);
  R_SetMarkProjectionHooks(nullptr);
  FX_SetMarksDrawHooks(nullptr);
  CG_RemoveDynEntHooks();
}
