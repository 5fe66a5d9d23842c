// Skeleton calculation: the model-space bone matrices of a DObj for one frame
// stamp, computed on demand for the bones a caller asks for (a 256-bit mask)
// and what they depend on. Bones already computed in the frame are never
// computed again. Local poses come from the pose calculation
// (anim/xanim_pose.h) or from bone controllers, which claim bones before
// the calculation or turn them on top of it in a caller's pose step;
// duplicated bones copy the matrix of the bone they duplicate; the
// model-defined IK chains and the hand IK take part through hooks their
// owners install, the physics bones through physics.
//
// The skeleton buffer belongs to the caller's frame memory
// (DObjGetSkelAllocSize bytes, attached with DObjSetSkel). Callers
// serialise the work on one DObj (DObjLock). Bone numbers of 254 or more
// are ignored by the controllers; nothing here fails loudly.
#pragma once

#include <cstdint>

#include "anim/dobj.h"

struct XAnimIKConfig;

// The hand-IK record of one skeleton pass, on the calculation's stack: filled
// by the prepare hook, read by the apply hook.
struct XAnimIKState {
  float weight;
  uint32_t valid;
  uint32_t shoulderChain[DOBJ_BONE_MASK_WORDS];
  uint32_t elbowChain[DOBJ_BONE_MASK_WORDS];
  uint32_t handChain[DOBJ_BONE_MASK_WORDS];
  uint32_t shoulder, elbow, wrist, target;  // 255 while not found
  const XAnimIKConfig* config;
};

// Chains a DObj's IK record can hold, each with a weight per frame.
inline constexpr int32_t DOBJ_IK_MAX_CHAINS = 8;

// What the skeleton calculation asks of the IK code. Any hook may be null:
// that step is skipped (the IK levels then compute the whole work mask at
// once). Physics bones are asked of physics directly (physics/phys_public.h).
struct DObjSkelHooks {
  // Hand IK: first and last step of every pass; prepare may add bones.
  void (*handIkPrepare)(DObj* obj, XAnimIKState* state, uint32_t* boneMask);
  void (*handIkApply)(DObj* obj, XAnimIKState* state, const uint32_t* boneMask);
  // Model-defined IK chains (DObjs with an ikInfo record).
  void (*ikAddBoneBits)(uint32_t* boneMask, const DObjIkInfo* info);
  void (*ikCalcWeights)(DObj* obj, float* weights);
  // Runs the chains of level - 1 and gives the bones of the level within the
  // work mask; false, running nothing, when no level is left.
  bool (*ikRunLevel)(DObj* obj, const float* weights, int32_t level, const uint32_t* workMask, uint32_t* levelMask);
  // Gives a client DObj this frame's skeleton memory when it has none yet
  // (the caller holds the DObj's lock); false when none can be had. The
  // renderer's pose of a scene model asks it first.
  bool (*frameSkeleton)(DObj* obj);
  // The client game's pose of a client model for the renderer, on the
  // renderer's thread with the DObj's lock held: the bones of the mask
  // posed under the model's bone controllers as the client game saw them
  // when it handed the model to the scene. Null: the client game has
  // nothing for the model, and the caller poses it itself.
  DObjAnimMat* (*clientPose)(DObj* obj, uint32_t* mask);
};
// Replaces the hooks (null restores none); the owners install theirs in
// their own start-up, keeping the others' (DObjGetSkelHooks, change their
// own fields, set the record back).
void DObjSetSkelHooks(const DObjSkelHooks* hooks);
DObjSkelHooks DObjGetSkelHooks();

// ---------------------------------------------------------------------------
// Buffer and frame stamp
// ---------------------------------------------------------------------------

// (blend-shape targets + 8 x bones) x 4 bytes, rounded up to 32: one
// DObjAnimMat per bone, then one f32 per blend-shape target.
int32_t DObjGetSkelAllocSize(const DObj* obj);
void DObjSetSkel(DObj* obj, DObjAnimMat* buffer, uint32_t timeStamp);
// A different stamp clears the whole skeleton and answers false; the same
// stamp answers whether a buffer is attached.
bool DObjSkelExists(DObj* obj, uint32_t timeStamp);
bool DObjSkelIsValid(const DObj* obj, uint32_t timeStamp);
DObjAnimMat* DObjGetBoneMatrices(const DObj* obj);
bool DObjSkelIsBoneUpToDate(const DObj* obj, int32_t bone);
bool DObjSkelAreBonesUpToDate(const DObj* obj, const uint32_t* mask);
// The four masks and blendShapesDone; the buffer and stamp stay.
void DObjSkelClearBits(DObj* obj);
// Posed and computed bits only.
void DObjSkelClearAll(DObj* obj);
// Computed bones lose their pose; bones a controller posed keep theirs.
void DObjSkelInvalidate(DObj* obj);
void DObjSkelClearBone(DObj* obj, int32_t bone);
void DObjGetPosedBits(const DObj* obj, uint32_t* out);
// Null pointers skip that mask.
void DObjGetSkelBits(const DObj* obj, uint32_t* outComputed, uint32_t* outPosed);
void DObjSetSkelBits(DObj* obj, const uint32_t* inComputed, const uint32_t* inPosed);
// The offset this frame's skeleton was placed against (world position =
// offset + bone translation, bone rotations in world axes); false for a
// skeleton in its model's own space. Kept with the skeleton until a new
// frame's stamp clears it: every later pass of the frame places against
// the offset the first one recorded.
bool DObjSkelGetPlacementOffset(const DObj* obj, float* outOffset);
// Records the placement: the offset and the entity's rotation (a quaternion
// of any length) and origin the roots took. A null offset clears it.
void DObjSkelSetPlacement(DObj* obj, const float* offset, const float* entityQuat, const float* entityOrigin);
// A matrix of the object's frame skeleton in its model's own space: as it
// is when the skeleton is not placed; else with the recorded placement
// undone (the rotation keeps its length and weight). out may be mat.
void DObjSkelBoneToModel(const DObj* obj, const DObjAnimMat* mat, DObjAnimMat* out);

// ---------------------------------------------------------------------------
// Controllers: called before DObjCalcSkel with the mask it will be given.
// ---------------------------------------------------------------------------

// A bone of the mask not posed yet becomes posed: true, and the caller
// writes its local pose.
bool DObjClaimBone(DObj* obj, const uint32_t* mask, int32_t bone);
// Local pose: rotation of the angles (identity for null), translation, and
// transWeight 0. Nothing without a buffer.
void DObjWriteLocalBone(DObj* obj, const float* trans, const float* angles, int32_t bone);
bool DObjSetLocalBoneAngles(DObj* obj, const uint32_t* mask, int32_t bone, const float* trans, const float* angles);
void DObjSetLocalBoneIfRequested(DObj* obj, const uint32_t* mask, int32_t bone, const float* trans,
                                 const float* angles);
// A rotation already in model space (identity for null) whose translation
// still follows the parent.
void DObjSetModelSpaceBone(DObj* obj, const uint32_t* mask, int32_t bone, const float* trans, const float* quat);
// The caller writes the bone's model-space matrix itself (ragdolls). True
// for a bone outside the mask, false for a posed one.
bool DObjSetBoneComputed(DObj* obj, const uint32_t* mask, int32_t bone);
bool DObjSkelBoneNeedsPose(const DObj* obj, const uint32_t* mask, int32_t bone);
bool DObjSkelIsBonePosed(const DObj* obj, int32_t bone);
void MatSetTranslation(DObjAnimMat* mat, const float* trans);
// Pitch, yaw, roll in degrees to a unit quaternion (x, y, z, w).
void AnglesToQuatScalar(float* out, const float* angles);

// ---------------------------------------------------------------------------
// Masks
// ---------------------------------------------------------------------------

// The bone, its ancestors (through attach and duplicated bones) and bone 0;
// all zero for a bone beyond the last model.
void DObjGetHierarchyBits(const DObj* obj, int32_t bone, uint32_t* out);
// Adds bone 0 and the ancestors of every bone of the mask.
void DObjCompleteHierarchyBits(const DObj* obj, uint32_t* mask);

// ---------------------------------------------------------------------------
// Calculation
// ---------------------------------------------------------------------------

// Computes the model-space matrices of the mask's bones and of what they
// depend on (the mask is extended in place). The DObj needs a buffer.
void DObjCalcSkel(DObj* obj, uint32_t* mask);
// The same from the models' base pose, without animation or IK.
void DObjCalcBaseSkel(DObj* obj, uint32_t* mask);
// One bone's model-space matrix as the DObj stands now, for a caller that
// keeps no skeleton memory of its own (tag queries of the movement code):
// the skeleton's matrix when the DObj's frame already computed the bone,
// else the bone and its ancestors computed in a scratch skeleton of the
// calling thread, the DObj's own skeleton (buffer, stamp, masks) left as it
// was. The caller holds the DObj's lock. False for a bone the DObj lacks.
bool DObjCalcBoneMatrix(DObj* obj, int32_t bone, DObjAnimMat* out);
// The named bone's matrix the same way, taking and giving back the DObj's
// lock itself. False for a name of 0 or a bone the DObj lacks.
bool DObjCalcNamedBoneMatrix(DObj* obj, ScrString name, DObjAnimMat* out);
// The same for several bones in one scratch skeleton (their shared
// ancestors computed once): out[i] is the matrix of bones[i]. False, with
// nothing written, when a bone lies outside the DObj.
bool DObjCalcBoneMatrices(DObj* obj, const uint8_t* bones, int32_t count, DObjAnimMat* out);
// One bone's model-space matrix in the base pose.
void DObjGetBaseBoneMatrix(const DObj* obj, int32_t bone, DObjAnimMat* out);
// The pass over the work mask (its bits are cleared), model by model:
// duplicates copied, roots, then the other bones, parent before child.
void DObjCalcSkelModels(DObj* obj, DObjAnimMat* mat, uint32_t* workMask, const uint32_t* rootFrameBits,
                        const uint32_t* modelRotationBits);

// ---------------------------------------------------------------------------
// Previous skeleton (pool records only)
// ---------------------------------------------------------------------------

void DObjSavePrevSkel(const DObj* obj);
// The saved skeleton when it has a stamp, the DObj's bone count is unchanged
// and it is at most maxAge stamps old; else null.
const DObjPrevSkel* DObjGetPrevSkel(const DObj* obj, uint32_t timeStamp, uint32_t maxAge);
void DObjClearPrevSkel(const DObj* obj);
