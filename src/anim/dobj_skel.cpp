// Skeleton calculation: frame stamps and masks of a DObj's skeleton, bone
// controllers, and the pass that turns local poses into model-space matrices.
#include "anim/dobj_skel.h"

#include <cmath>
#include <cstring>

#include "anim/dobj_physics_hooks.h"
#include "anim/dobj_pool.h"
#include "anim/xanim_pose.h"
#include "anim/xmodel.h"
#include "anim/xmodel_fields.h"
#include "core/hook_records.h"
#include "core/math/math_quat.h"
#include "core/memory/scratch_stack.h"
#include "core/memory/thread_storage.h"
#include "platform/win/sys_threads.h"

namespace {

// Each hook may be null, and DObjCalcSkel tests each one before calling it.
struct SkelState {
  DObjSkelHooks hooks{};
};
SkelState g_skel;

constexpr int32_t BONE_MASK_BITS = DOBJ_BONE_MASK_WORDS * 32;

// A pose computed aside, large enough for any DObj's skeleton (matrices,
// then blend-shape weights); one per thread and per user, as skeletons are
// computed on several threads at once.
struct alignas(32) SkelScratch {
  // Four bytes for each weight and 8 floats for each matrix; the extra 32 leave room for the
  // rounding that DObjGetSkelAllocSize does.
  uint8_t bytes[size_t(DOBJ_MAX_BLEND_SHAPE_TARGETS + 8 * DOBJ_MAX_BONES) * 4 + 32];
};
// Each USER value has its own static buffer. DObjCalcBoneMatrix takes 0 and DObjCalcBoneMatrices
// takes 1, so neither overwrites the other's pose on the same thread.
template <int USER>
uint8_t* skelScratch() {
  static thread_local std::unique_ptr<SkelScratch> t_scratch;
  return Mem_ThreadStorage(t_scratch).bytes;
}

// Bone 0 is the top bit of word 0, so counting leading zeros gives the lowest bone first, as
// visitBones relies on. testBit and setBit do no range check; callers need a valid bone.
inline uint32_t bitOf(int32_t bone) { return 0x80000000u >> (bone & 31); }
inline bool testBit(const uint32_t* bits, int32_t bone) { return (bits[bone >> 5] & bitOf(bone)) != 0; }
inline void setBit(uint32_t* bits, int32_t bone) { bits[bone >> 5] |= bitOf(bone); }
inline bool validBone(int32_t bone) { return bone >= 0 && bone < BONE_MASK_BITS; }

// ======== duplicate table ========

const uint8_t* duplicateTable(const DObj* obj) {
  return obj->duplicateParts ? DObjDuplicatePartsBytes(obj->duplicateParts) : nullptr;
}

// The table begins with this bit mask, and the pairs that DObjCalcSkelModels reads follow it.
// Without a table no bone is a duplicate.
void duplicateMask(const DObj* obj, uint32_t* out) {
  const uint8_t* table = duplicateTable(obj);
  if (table) std::memcpy(out, table, DOBJ_DUPLICATE_MASK_BYTES);
  else std::memset(out, 0, DOBJ_DUPLICATE_MASK_BYTES);
}

// ======== bones and parents ========

struct BoneModel {
  int32_t slot;      // -1 for a bone beyond the last model
  uint32_t base;     // first DObj bone of the model
  const XModel* model;
};

// Bones are numbered through the models in slot order. With models of 60 and 20 bones, bone 65
// gives slot 1 and base 60. A negative bone turns into a huge unsigned number and ends with slot
// -1.
BoneModel modelOf(const DObj* obj, int32_t bone) {
  uint32_t base = 0;
  for (int32_t m = 0; m < obj->numModels; ++m) {
    const uint32_t n = obj->models[m]->numBones;
    if (uint32_t(bone) < base + n) return {m, base, obj->models[m]};
    base += n;
  }
  return {-1, base, nullptr};
}

// The bone a bone's matrix depends on, or -1 for a root of an unattached
// model.
int32_t parentOf(const DObj* obj, int32_t bone) {
  // Asked before the model's own hierarchy, because a duplicate takes its matrix from the bone it
  // copies and not from its parent in the model.
  if (DObjIsDuplicateBone(obj, bone)) {
    const uint8_t dup = DObjGetDuplicatedBone(obj, bone);
    return dup == DOBJ_BONE_NOT_FOUND ? -1 : dup;
  }
  const BoneModel bm = modelOf(obj, bone);
  if (bm.slot < 0) return -1;
  const uint32_t p = uint32_t(bone) - bm.base;
  // The list holds distances back, for non-root bones only. With base 60 and one root, bone 65 is
  // p = 5 and reads entry 4; a distance of 2 there makes bone 63 its parent.
  if (p >= bm.model->numRootBones) return bone - bm.model->parentList[p - bm.model->numRootBones];
  const uint8_t attach = DObjGetAttachBytes(obj)[bm.slot];
  return attach == DOBJ_NO_ATTACH ? -1 : attach;
}

// ======== quaternions ========

// Hamilton product a * b, x, y, z, w.
void quatMul(const float* a, const float* b, float* out) {
  // Built in a temporary so that out may be one of the inputs, as calcChildBone does with t.
  const float r[4] = {
      a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
      a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
      a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
      a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2],
  };
  std::memcpy(out, r, sizeof(r));
}

// 2 / |q|^2, or the identity with 2 for a near-zero quaternion (nothing
// divides by zero).
void normalise(DObjAnimMat& m) {
  // Summed in double. A quaternion (0, 0, 0, 2) gives 4 and so a weight of 0.5, and rotate then
  // needs no unit length.
  const double q = double(m.quat[0]) * m.quat[0] + double(m.quat[1]) * m.quat[1] + double(m.quat[2]) * m.quat[2] +
                   double(m.quat[3]) * m.quat[3];
  if (q > 1e-6) {
    m.transWeight = float(2.0 / q);
  } else {
    // Only w is replaced; at this size x, y and z are each at most 0.001.
    m.quat[3] = 1.0f;
    m.transWeight = 2.0f;
  }
}

// v rotated by the matrix of an unnormalised quaternion with its 2 / |q|^2.
void rotate(const DObjAnimMat& p, const float* v, float* out) {
  // Computes v + s * (w * (q x v) + q x (q x v)). For q = (0, 0, 1, 1) s is 1, and v = (1, 0, 0)
  // gives c1 = (0, 1, 0), c2 = (-1, 0, 0) and the result (0, 1, 0), a quarter turn about z.
  const float* q = p.quat;
  const float s = p.transWeight;
  const float c1[3] = {q[1] * v[2] - q[2] * v[1], q[2] * v[0] - q[0] * v[2], q[0] * v[1] - q[1] * v[0]};
  const float c2[3] = {q[1] * c1[2] - q[2] * c1[1], q[2] * c1[0] - q[0] * c1[2], q[0] * c1[1] - q[1] * c1[0]};
  for (int i = 0; i < 3; ++i) out[i] = v[i] + s * (q[3] * c1[i] + c2[i]);
}

// Visits the bones first .. last - 1 set in the mask in increasing order,
// clearing each.
template <typename Fn>
void visitBones(uint32_t* mask, uint32_t first, uint32_t last, Fn&& fn) {
  // For bones 40 to 69, word 1 drops its first 8 bits and word 2 keeps its first 6. The two tests
  // below also keep the shift counts between 1 and 31, since shifting by 32 would be undefined.
  for (uint32_t w = first >> 5; w < DOBJ_BONE_MASK_WORDS && w * 32 < last; ++w) {
    uint32_t bits = mask[w];
    const uint32_t lo = w * 32;
    // Keep only the bones of the range in this word.
    if (first > lo) bits &= 0xFFFFFFFFu >> (first - lo);
    if (last < lo + 32) bits &= ~(0xFFFFFFFFu >> (last - lo));
    while (bits) {
      // The loop condition matters here: the count of leading zeros is undefined for 0.
      const uint32_t i = uint32_t(__builtin_clz(bits));
      const uint32_t bit = 0x80000000u >> i;
      bits &= ~bit;
      // Cleared before the call, so the mask names just the bones still to be visited.
      mask[w] &= ~bit;
      fn(int32_t(lo + i));
    }
  }
}

float modelScale(const XModel* model) { return XModelReadField<float>(model, XMODEL_SCALE_OFFSET); }

// A bone past the range of the bits is scaled like an ordinary one.
bool noScale(const XModel* model, uint32_t boneInModel) {
  if (boneInModel >= uint32_t(BONE_MASK_BITS)) return false;
  const uint32_t word = XModelReadField<uint32_t>(model, XMODEL_NO_SCALE_BITS_OFFSET + (boneInModel >> 5) * 4);
  return (word & (0x80000000u >> (boneInModel & 31))) != 0;
}

// A bone of an attached root or a non-root: rotation, normalisation and
// translation from its parent's finished matrix.
void calcChildBone(DObjAnimMat* mat, int32_t bone, const DObjAnimMat& parent, const XModel* model,
                   uint32_t boneInModel, const float* baseTrans, const uint32_t* rootFrameBits,
                   const uint32_t* modelRotationBits) {
  DObjAnimMat& m = mat[bone];
  // A rotation set in model space is kept as it is, while the translation below still goes through
  // the parent.
  if (!testBit(modelRotationBits, bone)) {
    float q[4];
    if (testBit(rootFrameBits, bone)) {
      // The local rotation is given in the frame of bone 0.
      const float* q0 = mat[0].quat;
      // Gives q0 * local * conj(q0) * parent. The conjugate is not divided by the squared length;
      // that only changes the length of the result, which normalise makes up for.
      const float conj0[4] = {-q0[0], -q0[1], -q0[2], q0[3]};
      float t[4];
      quatMul(q0, m.quat, t);
      quatMul(t, conj0, t);
      quatMul(t, parent.quat, q);
    } else {
      // The parent's rotation goes on the left: the local rotation applies first, then the
      // parent's.
      quatMul(parent.quat, m.quat, q);
    }
    std::memcpy(m.quat, q, sizeof(q));
  }
  normalise(m);
  // The scale applies to the animated translation and not to the base offset: scale 2, translation
  // (1, 0, 0) and base (0, 0, 10) give (2, 0, 10).
  const float s = noScale(model, boneInModel) ? 1.0f : modelScale(model);
  float offset[3];
  for (int i = 0; i < 3; ++i) offset[i] = s * m.trans[i] + (baseTrans ? baseTrans[i] : 0.0f);
  float r[3];
  rotate(parent, offset, r);
  // The local translation is replaced in place by the model-space one. A second run over the same
  // bone would treat the result as local again, which is why takeWork leaves out bones already
  // computed.
  for (int i = 0; i < 3; ++i) m.trans[i] = parent.trans[i] + r[i];
}

// Writes the pose of a bone no animation moves. The translation is zero because calcChildBone adds
// the model's base offset itself, and the weight is a placeholder until normalise sets it.
void writeBaseLocalPose(DObjAnimMat& m, const XModel* model, uint32_t boneInModel) {
  if (boneInModel < model->numRootBones) {
    m.quat[0] = m.quat[1] = m.quat[2] = 0.0f;
    m.quat[3] = 1.0f;
  } else {
    // Only non-root bones have a stored rotation, so the index skips the roots. The factor is
    // about 1 / 32767, which turns 32767 into 1.0.
    const int16_t* s = model->quats + 4 * (boneInModel - model->numRootBones);
    for (int i = 0; i < 4; ++i) m.quat[i] = float(s[i]) * 3.051851e-5f;
  }
  m.trans[0] = m.trans[1] = m.trans[2] = 0.0f;
  m.transWeight = 0.0f;
}

bool allComputed(const DObj* obj, const uint32_t* mask) {
  for (int w = 0; w < DOBJ_BONE_MASK_WORDS; ++w)
    if ((mask[w] & ~obj->skel.computedBits[w]) != 0) return false;
  return true;
}

// computedBits |= mask; the work mask is the bones newly computed that are
// not duplicates.
void takeWork(DObj* obj, const uint32_t* mask, uint32_t* work) {
  // Duplicates are marked computed but kept out of the work mask, as DObjCalcSkelModels copies
  // their whole matrix from another bone.
  uint32_t dup[DOBJ_BONE_MASK_WORDS];
  duplicateMask(obj, dup);
  for (int w = 0; w < DOBJ_BONE_MASK_WORDS; ++w) {
    // Must read computedBits before the next line adds the mask to it, or no work would be left.
    work[w] = mask[w] & ~obj->skel.computedBits[w] & ~dup[w];
    obj->skel.computedBits[w] |= mask[w];
  }
}

void computePose(DObj* obj, const uint32_t* mask) {
  if (Sys_IsMainThread() || Sys_IsServerThread()) {
    // These two threads own the ends of the scratch stack.
    ScratchStackBlock block{};
    ScratchStack_Alloc(&block, sizeof(XAnimCalcBuffer));
    XAnimComputePose(obj, mask, static_cast<XAnimCalcBuffer*>(ScratchStack_GetPtr(&block)));
    ScratchStack_Free(&block);
  } else {
    // Any other thread keeps the buffer on its own stack and leaves the scratch stack alone.
    XAnimCalcBuffer buffer;
    XAnimComputePose(obj, mask, &buffer);
  }
}

}  // namespace

// Copies the record, so the caller's need not stay alive; null clears all hooks.
void DObjSetSkelHooks(const DObjSkelHooks* hooks) { g_skel.hooks = hooks ? *hooks : DObjSkelHooks{}; }

namespace {
const HookRecordRegistration DOBJ_SKEL_HOOKS_RECORD{
    "DObjSkelHooks", [] { return hookRecord(&g_skel.hooks); },
    HOOK_MEMBERS(DObjSkelHooks,
                 HOOK_NEEDED(handIkPrepare),
                 HOOK_NEEDED(handIkApply),
                 HOOK_NEEDED(ikAddBoneBits),
                 HOOK_NEEDED(ikCalcWeights),
                 HOOK_NEEDED(ikRunLevel),
                 HOOK_NEEDED(frameSkeleton),
                 HOOK_NEEDED(clientPose))};
}  // namespace
DObjSkelHooks DObjGetSkelHooks() { return g_skel.hooks; }

// ======== buffer and stamp ========

int32_t DObjGetSkelAllocSize(const DObj* obj) {
  // Weights and matrices in bytes, rounded up to a multiple of 32: 100 bones and 5 targets need
  // 3220 bytes and give 3232.
  const int32_t bytes = (int32_t(obj->blendShapeTargetCount) + 8 * int32_t(obj->numBones)) * 4;
  return (bytes + 31) & ~31;
}

// Leaves the bone masks as they are. With a fresh buffer they must be cleared first, or old bits
// would vouch for matrices that were never written; DObjCalcBoneMatrix resets the whole record
// before calling this.
void DObjSetSkel(DObj* obj, DObjAnimMat* buffer, uint32_t timeStamp) {
  obj->skel.mat = buffer;
  obj->skel.timeStamp = timeStamp;
}

bool DObjSkelExists(DObj* obj, uint32_t timeStamp) {
  if (obj->skel.timeStamp != timeStamp) {
    // A new stamp drops everything, masks, placement and buffer pointer alike. The buffer is not
    // freed, and false tells the caller that there is no skeleton for this stamp.
    obj->skel = DObjSkel{};
    return false;
  }
  return obj->skel.mat != nullptr;
}

// The same question as DObjSkelExists, but it never resets an outdated skeleton.
bool DObjSkelIsValid(const DObj* obj, uint32_t timeStamp) {
  return obj->skel.timeStamp == timeStamp && obj->skel.mat != nullptr;
}

DObjAnimMat* DObjGetBoneMatrices(const DObj* obj) { return obj->skel.mat; }

// True means that the matrix is finished in model space, or in the world when the skeleton is
// placed; DObjSkelBoneToModel undoes the latter.
bool DObjSkelIsBoneUpToDate(const DObj* obj, int32_t bone) {
  return validBone(bone) && testBit(obj->skel.computedBits, bone);
}

bool DObjSkelAreBonesUpToDate(const DObj* obj, const uint32_t* mask) { return allComputed(obj, mask); }

void DObjSkelClearBits(DObj* obj) {
  DObjSkel& s = obj->skel;
  std::memset(s.posedBits, 0, sizeof(s.posedBits));
  std::memset(s.rootFrameBits, 0, sizeof(s.rootFrameBits));
  std::memset(s.modelRotationBits, 0, sizeof(s.modelRotationBits));
  std::memset(s.computedBits, 0, sizeof(s.computedBits));
  s.blendShapesDone = 0;
  // Nothing is posed any more: the next pass places the roots afresh.
  s.placed = 0;
}

// Clears less than DObjSkelClearBits: the root-frame and model-rotation bits and blendShapesDone
// keep their values.
void DObjSkelClearAll(DObj* obj) {
  std::memset(obj->skel.posedBits, 0, sizeof(obj->skel.posedBits));
  std::memset(obj->skel.computedBits, 0, sizeof(obj->skel.computedBits));
  obj->skel.placed = 0;
}

void DObjSkelInvalidate(DObj* obj) {
  for (int w = 0; w < DOBJ_BONE_MASK_WORDS; ++w) {
    // A computed bone's local pose has been overwritten by its finished matrix, so it must be
    // posed again. A bone that is posed but not yet computed still holds its local pose and keeps
    // its bit.
    obj->skel.posedBits[w] &= ~obj->skel.computedBits[w];
    obj->skel.computedBits[w] = 0;
  }
}

// Affects this bone alone: descendants stay marked computed with matrices built from the old one.
void DObjSkelClearBone(DObj* obj, int32_t bone) {
  if (!validBone(bone)) return;
  obj->skel.posedBits[bone >> 5] &= ~bitOf(bone);
  obj->skel.computedBits[bone >> 5] &= ~bitOf(bone);
}

void DObjGetPosedBits(const DObj* obj, uint32_t* out) {
  std::memcpy(out, obj->skel.posedBits, sizeof(obj->skel.posedBits));
}

void DObjGetSkelBits(const DObj* obj, uint32_t* outComputed, uint32_t* outPosed) {
  if (outComputed) std::memcpy(outComputed, obj->skel.computedBits, sizeof(obj->skel.computedBits));
  if (outPosed) std::memcpy(outPosed, obj->skel.posedBits, sizeof(obj->skel.posedBits));
}

// Changes the masks only, and a null input leaves its mask alone. Whoever sets the bits must make
// sure that the buffer's matrices match them.
void DObjSetSkelBits(DObj* obj, const uint32_t* inComputed, const uint32_t* inPosed) {
  if (inComputed) std::memcpy(obj->skel.computedBits, inComputed, sizeof(obj->skel.computedBits));
  if (inPosed) std::memcpy(obj->skel.posedBits, inPosed, sizeof(obj->skel.posedBits));
}

bool DObjSkelGetPlacementOffset(const DObj* obj, float* outOffset) {
  // False leaves outOffset untouched; a null outOffset just asks whether the skeleton is placed.
  if (!obj || !obj->skel.placed) return false;
  if (outOffset) std::memcpy(outOffset, obj->skel.placementOffset, sizeof(obj->skel.placementOffset));
  return true;
}

// Records how the roots were placed so that DObjSkelBoneToModel can undo it; no matrix is changed.
// A null offset marks the skeleton unplaced and resets the rest to zero and the identity.
void DObjSkelSetPlacement(DObj* obj, const float* offset, const float* entityQuat, const float* entityOrigin) {
  if (!obj) return;
  DObjSkel& s = obj->skel;
  s.placed = offset != nullptr;
  float q[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  if (offset && entityQuat) {
    const float len = std::sqrt(entityQuat[0] * entityQuat[0] + entityQuat[1] * entityQuat[1] +
                                entityQuat[2] * entityQuat[2] + entityQuat[3] * entityQuat[3]);
    // Unit length is needed later, when the inverse is applied without a weight. A quaternion of
    // almost no length leaves the identity.
    if (len > 1e-12f)
      for (int i = 0; i < 4; ++i) q[i] = entityQuat[i] / len;
  }
  for (int i = 0; i < 3; ++i) {
    s.placementOffset[i] = offset ? offset[i] : 0.0f;
    s.placementOrigin[i] = offset && entityOrigin ? entityOrigin[i] : 0.0f;
  }
  std::memcpy(s.placementQuat, q, sizeof(q));
}

void DObjSkelBoneToModel(const DObj* obj, const DObjAnimMat* mat, DObjAnimMat* out) {
  if (!obj || !obj->skel.placed) {
    // An unplaced skeleton is already in model space, so the matrix is copied as it stands.
    if (out != mat) *out = *mat;
    return;
  }
  const DObjSkel& s = obj->skel;
  // world = origin + q(model): model = q^-1(offset + trans - origin), and
  // the rotation q x model gives model = q^-1 x rotation.
  float inverse[4];
  QuatInverse(s.placementQuat, inverse);
  float rel[3];
  // The stored translation is relative to the placement offset. With offset 1000, translation 5
  // and origin 1003 on one axis, the bone is 2 from the entity before the rotation is undone.
  for (int i = 0; i < 3; ++i) rel[i] = s.placementOffset[i] + mat->trans[i] - s.placementOrigin[i];
  // Temporaries let out be the same matrix as mat.
  float quat[4], trans[3];
  QuatMultiply(mat->quat, inverse, quat);
  QuatTransform(inverse, rel, trans);
  std::memcpy(out->quat, quat, sizeof(quat));
  std::memcpy(out->trans, trans, sizeof(trans));
  // The placement quaternion has unit length, so the bone quaternion's length and its 2 / |q|^2
  // stay the same.
  out->transWeight = mat->transWeight;
}

// ======== controllers ========

bool DObjSkelBoneNeedsPose(const DObj* obj, const uint32_t* mask, int32_t bone) {
  return validBone(bone) && testBit(mask, bone) && !testBit(obj->skel.posedBits, bone);
}

bool DObjSkelIsBonePosed(const DObj* obj, int32_t bone) { return validBone(bone) && testBit(obj->skel.posedBits, bone); }

// The first to claim a requested bone poses it; a later claim gets false and must leave the matrix
// alone. The bit is set without any lock of its own.
bool DObjClaimBone(DObj* obj, const uint32_t* mask, int32_t bone) {
  if (!DObjSkelBoneNeedsPose(obj, mask, bone)) return false;
  setBit(obj->skel.posedBits, bone);
  return true;
}

void AnglesToQuatScalar(float* out, const float* angles) {
  // The factor is pi / 360, which turns degrees into half angles in radians. Angles (0, 90, 0)
  // give the quaternion (0, 0, 0.707, 0.707), a quarter turn about z.
  const float hp = angles[0] * 0.008726646f, hy = angles[1] * 0.008726646f, hr = angles[2] * 0.008726646f;
  const float sp = std::sin(hp), cp = std::cos(hp);
  const float sy = std::sin(hy), cy = std::cos(hy);
  const float sr = std::sin(hr), cr = std::cos(hr);
  out[3] = cp * cy * cr + sp * sy * sr;
  out[0] = cp * cy * sr - sp * sy * cr;
  out[1] = sp * cy * cr + cp * sy * sr;
  out[2] = cp * sy * cr - sp * cy * sr;
}

void MatSetTranslation(DObjAnimMat* mat, const float* trans) {
  std::memcpy(mat->trans, trans, sizeof(mat->trans));
  // A placeholder: normalise writes the real weight during the calculation pass.
  mat->transWeight = 0.0f;
}

void DObjWriteLocalBone(DObj* obj, const float* trans, const float* angles, int32_t bone) {
  // With no buffer or a bone outside the object nothing is written.
  if (obj->skel.mat == nullptr || bone < 0 || bone >= obj->numBones) return;
  DObjAnimMat& m = obj->skel.mat[bone];
  if (angles) {
    // Null angles mean no rotation, while trans must point to three floats.
    AnglesToQuatScalar(m.quat, angles);
  } else {
    m.quat[0] = m.quat[1] = m.quat[2] = 0.0f;
    m.quat[3] = 1.0f;
  }
  MatSetTranslation(&m, trans);
}

bool DObjSetLocalBoneAngles(DObj* obj, const uint32_t* mask, int32_t bone, const float* trans, const float* angles) {
  // The claim comes before the write, so true means the bone was claimed even if there was no
  // buffer to write to.
  if (!DObjClaimBone(obj, mask, bone)) return false;
  DObjWriteLocalBone(obj, trans, angles, bone);
  return true;
}

void DObjSetLocalBoneIfRequested(DObj* obj, const uint32_t* mask, int32_t bone, const float* trans,
                                 const float* angles) {
  if (bone >= DOBJ_BONE_NONE || !DObjClaimBone(obj, mask, bone)) return;
  DObjWriteLocalBone(obj, trans, angles, bone);
}

void DObjSetModelSpaceBone(DObj* obj, const uint32_t* mask, int32_t bone, const float* trans, const float* quat) {
  if (bone >= DOBJ_BONE_NONE || !DObjClaimBone(obj, mask, bone)) return;
  // Makes calcChildBone keep this rotation instead of multiplying it by the parent's. The
  // translation is still local: it is scaled and rotated by the parent, then added to the parent's
  // position.
  setBit(obj->skel.modelRotationBits, bone);
  if (obj->skel.mat == nullptr || bone >= obj->numBones) return;
  DObjAnimMat& m = obj->skel.mat[bone];
  if (quat) {
    std::memcpy(m.quat, quat, sizeof(m.quat));
  } else {
    m.quat[0] = m.quat[1] = m.quat[2] = 0.0f;
    m.quat[3] = 1.0f;
  }
  MatSetTranslation(&m, trans);
}

// For a caller that supplies the finished matrix itself: once marked, takeWork passes the bone
// over, so nothing normalises it or applies its parent. The result is false only for a requested
// bone that was already posed.
bool DObjSetBoneComputed(DObj* obj, const uint32_t* mask, int32_t bone) {
  if (!validBone(bone) || !testBit(mask, bone)) return true;
  if (testBit(obj->skel.posedBits, bone)) return false;
  setBit(obj->skel.computedBits, bone);
  setBit(obj->skel.posedBits, bone);
  return true;
}

// ======== masks ========

void DObjGetHierarchyBits(const DObj* obj, int32_t bone, uint32_t* out) {
  std::memset(out, 0, DOBJ_BONE_MASK_WORDS * sizeof(uint32_t));
  // A bone outside the object gives an empty mask, without even bone 0.
  if (bone < 0 || modelOf(obj, bone).slot < 0) return;
  // Bone 0 is included even when it is no ancestor, since rotations given in its frame read its
  // matrix.
  setBit(out, 0);
  // Parents (and the bones attach and duplicate bones hang from) always
  // come earlier, so the walk ends.
  for (int32_t b = bone;;) {
    setBit(out, b);
    const int32_t parent = parentOf(obj, b);
    if (parent < 0 || parent >= b) break;
    b = parent;
  }
}

void DObjCompleteHierarchyBits(const DObj* obj, uint32_t* mask) {
  setBit(mask, 0);
  // Going down from the last bone, one pass is enough: if 9 hangs from 5 and 5 from 2, bone 9 sets
  // bit 5 before the loop gets there, and that sets bit 2.
  for (int32_t b = int32_t(obj->numBones) - 1; b > 0; --b) {
    if (!testBit(mask, b)) continue;
    const int32_t parent = parentOf(obj, b);
    if (parent >= 0 && parent < b) setBit(mask, parent);
  }
}

// ======== calculation ========

void DObjCalcSkelModels(DObj* obj, DObjAnimMat* mat, uint32_t* workMask, const uint32_t* rootFrameBits,
                        const uint32_t* modelRotationBits) {
  // Stands in for a missing table: its single 0 ends the copy loop at once.
  static constexpr uint8_t NO_PAIRS[1] = {0};
  const uint8_t* table = duplicateTable(obj);
  // Pairs are (duplicate + 1, source + 1): the bytes 13 and 5 copy matrix 4 over matrix 12.
  const uint8_t* pair = table ? table + DOBJ_DUPLICATE_MASK_BYTES : NO_PAIRS;
  const uint8_t* attach = DObjGetAttachBytes(obj);
  uint32_t base = 0;
  for (int32_t m = 0; m < obj->numModels; ++m) {
    const XModel* model = obj->models[m];
    const uint32_t end = base + model->numBones;
    const uint32_t rootEnd = base + model->numRootBones;
    // Duplicates take the whole matrix of the bone they duplicate, which an
    // earlier model computed (the terminating 0 wraps to 255 and ends this).
    for (; uint8_t(pair[0] - 1) < end; pair += 2) mat[pair[0] - 1] = mat[pair[1] - 1];
    if (attach[m] == DOBJ_NO_ATTACH) {
      // A root without an attachment has no parent, so its local pose is already in model space
      // and needs just its weight.
      visitBones(workMask, base, rootEnd, [&](int32_t b) { normalise(mat[b]); });
    } else {
      // The attach bone belongs to an earlier model, so its matrix is finished when it is in the
      // work mask or was computed before.
      const DObjAnimMat& parent = mat[attach[m]];
      visitBones(workMask, base, rootEnd, [&](int32_t b) {
        calcChildBone(mat, b, parent, model, uint32_t(b) - base, nullptr, rootFrameBits, modelRotationBits);
      });
    }
    // Parents have lower numbers than their children and visitBones goes upwards, so each parent
    // is finished before it is read.
    visitBones(workMask, rootEnd, end, [&](int32_t b) {
      const uint32_t p = uint32_t(b) - base;
      const uint32_t k = p - model->numRootBones;
      // A parent distance past bone 0 (a broken model) hangs from the origin.
      const int32_t pi = b - int32_t(model->parentList[k]);
      const DObjAnimMat parent = pi >= 0 ? mat[pi] : DObjAnimMat{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, 2.0f};
      calcChildBone(mat, b, parent, model, p, model->trans + 3 * k, rootFrameBits, modelRotationBits);
    });
    base = end;
  }
}

void DObjCalcSkel(DObj* obj, uint32_t* mask) {
  const DObjSkelHooks& hooks = g_skel.hooks;
  XAnimIKState ik{};
  // Start values that mean no bone, for when no hook fills the state in.
  ik.shoulder = ik.elbow = ik.wrist = ik.target = DOBJ_BONE_NOT_FOUND;
  // The steps that can add bones to the mask come before the ancestors are completed; a bone added
  // after that could be calculated from an unfinished parent.
  if (hooks.handIkPrepare) hooks.handIkPrepare(obj, &ik, mask);
  if (obj->ikInfo && hooks.ikAddBoneBits) hooks.ikAddBoneBits(mask, obj->ikInfo);
  // Physics bones: a mask that meets the bones physics writes computes them
  // all, and physics steps and writes them at the end.
  const DObjPhysicsHooks& physicsHooks = DObjGetPhysicsHooks();
  bool physics = false;
  uint32_t physMask[DOBJ_BONE_MASK_WORDS];
  if (obj->physBones && physicsHooks.getBoneMask && physicsHooks.update && physicsHooks.getBoneMask(obj, physMask)) {
    for (int w = 0; w < DOBJ_BONE_MASK_WORDS; ++w) physics = physics || (physMask[w] & mask[w]) != 0;
    if (physics)
      for (int w = 0; w < DOBJ_BONE_MASK_WORDS; ++w) mask[w] |= physMask[w];
  }
  // A bone's matrix needs those of its ancestors (attach bones included).
  DObjCompleteHierarchyBits(obj, mask);
  // With everything finished, the pose, the IK levels, the physics update and the hand IK are all
  // skipped, so repeated requests for the same bones cost little.
  if (allComputed(obj, mask)) return;

  computePose(obj, mask);

  uint32_t work[DOBJ_BONE_MASK_WORDS], rootFrame[DOBJ_BONE_MASK_WORDS], modelRotation[DOBJ_BONE_MASK_WORDS];
  // From here the bones count as computed, though their matrices stay local until the passes below
  // have run.
  takeWork(obj, mask, work);
  std::memcpy(rootFrame, obj->skel.rootFrameBits, sizeof(rootFrame));
  std::memcpy(modelRotation, obj->skel.modelRotationBits, sizeof(modelRotation));
  if (obj->ikInfo && hooks.ikCalcWeights && hooks.ikRunLevel) {
    float weights[DOBJ_IK_MAX_CHAINS] = {};
    hooks.ikCalcWeights(obj, weights);
    // Levels run until the hook returns false. Each handles only bones that are newly requested,
    // and visitBones clears levelMask, not work. The duplicates are copied again at each level, so
    // they pick up a source once its level is done.
    for (int32_t level = 0;; ++level) {
      uint32_t levelMask[DOBJ_BONE_MASK_WORDS] = {};
      if (!hooks.ikRunLevel(obj, weights, level, work, levelMask)) break;
      for (int w = 0; w < DOBJ_BONE_MASK_WORDS; ++w) levelMask[w] &= work[w];
      DObjCalcSkelModels(obj, obj->skel.mat, levelMask, rootFrame, modelRotation);
    }
  } else {
    DObjCalcSkelModels(obj, obj->skel.mat, work, rootFrame, modelRotation);
  }
  // Runs after all bones have their matrices, so that physics starts from the finished pose, and
  // before the hand IK.
  if (physics) physicsHooks.update(obj);
  if (hooks.handIkApply) hooks.handIkApply(obj, &ik, mask);
}

bool DObjCalcNamedBoneMatrix(DObj* obj, ScrString name, DObjAnimMat* out) {
  if (!obj || name == 0) return false;
  // Held over both the lookup and the calculation, because DObjCalcBoneMatrix may swap the
  // object's skeleton for a while.
  DObjLock(obj);
  uint8_t bone = DOBJ_BONE_NONE;
  const bool found = DObjGetBoneIndex(obj, name, &bone) && DObjCalcBoneMatrix(obj, bone, out);
  DObjUnlock(obj);
  return found;
}

bool DObjCalcBoneMatrix(DObj* obj, int32_t bone, DObjAnimMat* out) {
  if (bone < 0 || bone >= int32_t(obj->numBones)) return false;
  if (obj->skel.mat && DObjSkelIsBoneUpToDate(obj, bone)) {
    // The frame's matrix, in model space as the scratch pose below is.
    DObjSkelBoneToModel(obj, &obj->skel.mat[bone], out);
    return true;
  }
  uint8_t* const scratch = skelScratch<0>();
  // Saves the object's skeleton and puts an empty one on the scratch buffer in its place. With no
  // bits set, the bone and its ancestors are all computed afresh, and with no placement the result
  // is in model space. The object must not be used by others until the restore below.
  const DObjSkel own = obj->skel;
  obj->skel = DObjSkel{};
  DObjSetSkel(obj, reinterpret_cast<DObjAnimMat*>(scratch), own.timeStamp);
  uint32_t mask[DOBJ_BONE_MASK_WORDS] = {};
  mask[bone >> 5] = 0x80000000u >> (bone & 31);
  DObjCalcSkel(obj, mask);
  *out = obj->skel.mat[bone];
  // The matrix has been copied out first, since the scratch buffer is reused by this thread's next
  // call.
  obj->skel = own;
  return true;
}

bool DObjCalcBoneMatrices(DObj* obj, const uint8_t* bones, int32_t count, DObjAnimMat* out) {
  uint32_t mask[DOBJ_BONE_MASK_WORDS] = {};
  bool computed = true;
  for (int32_t i = 0; i < count; ++i) {
    // One bad index fails the whole request before anything is written to out.
    if (bones[i] >= obj->numBones) return false;
    mask[bones[i] >> 5] |= 0x80000000u >> (bones[i] & 31);
    computed = computed && obj->skel.mat && DObjSkelIsBoneUpToDate(obj, bones[i]);
  }
  // The shortcut needs all the bones finished; if one is missing, all are computed again in a
  // single pass, so the results belong to one pose. A count of 0 also ends here, with true.
  if (computed) {
    for (int32_t i = 0; i < count; ++i) DObjSkelBoneToModel(obj, &obj->skel.mat[bones[i]], &out[i]);
    return true;
  }
  uint8_t* const scratch = skelScratch<1>();
  const DObjSkel own = obj->skel;
  obj->skel = DObjSkel{};
  DObjSetSkel(obj, reinterpret_cast<DObjAnimMat*>(scratch), own.timeStamp);
  DObjCalcSkel(obj, mask);
  for (int32_t i = 0; i < count; ++i) out[i] = obj->skel.mat[bones[i]];
  obj->skel = own;
  return true;
}

void DObjCalcBaseSkel(DObj* obj, uint32_t* mask) {
  DObjCompleteHierarchyBits(obj, mask);
  if (allComputed(obj, mask)) return;
  // Needs a buffer set beforehand with DObjSetSkel, as this is not tested.
  DObjAnimMat* mat = obj->skel.mat;
  uint32_t base = 0;
  for (int32_t m = 0; m < obj->numModels; ++m) {
    const XModel* model = obj->models[m];
    for (uint32_t i = 0; i < model->numBones; ++i) {
      const int32_t b = int32_t(base + i);
      // Bones that are already posed keep their pose, so a controller's values survive and only
      // the rest fall back to the base pose.
      if (!testBit(mask, b) || testBit(obj->skel.posedBits, b)) continue;
      setBit(obj->skel.posedBits, b);
      writeBaseLocalPose(mat[b], model, i);
    }
    base += model->numBones;
  }
  uint32_t work[DOBJ_BONE_MASK_WORDS];
  takeWork(obj, mask, work);
  DObjCalcSkelModels(obj, mat, work, obj->skel.rootFrameBits, obj->skel.modelRotationBits);
}

void DObjGetBaseBoneMatrix(const DObj* obj, int32_t bone, DObjAnimMat* out) {
  const BoneModel bm = bone >= 0 ? modelOf(obj, bone) : BoneModel{-1, 0, nullptr};
  if (bm.slot < 0) {
    *out = DObjAnimMat{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, 2.0f};
    return;
  }
  // The first model's bone numbers are the object's own, so its stored base pose can be read
  // directly.
  if (bm.slot == 0) {
    *out = XModelGetBasePose(bm.model)[bone];
    return;
  }
  uint32_t mask[DOBJ_BONE_MASK_WORDS];
  DObjGetHierarchyBits(obj, bone, mask);
  // Works in a local array and leaves the object's skeleton and masks alone, so it can be called
  // without disturbing the current pose.
  DObjAnimMat mat[DOBJ_MAX_BONES];
  uint32_t base = 0;
  for (int32_t m = 0; m < obj->numModels; ++m) {
    const XModel* model = obj->models[m];
    for (uint32_t i = 0; i < model->numBones; ++i)
      if (i < model->numRootBones || testBit(mask, int32_t(base + i))) writeBaseLocalPose(mat[base + i], model, i);
    base += model->numBones;
  }
  uint32_t dup[DOBJ_BONE_MASK_WORDS];
  duplicateMask(obj, dup);
  // Duplicates are copied whole by the pass below; calculating them too would apply a parent to a
  // finished matrix.
  for (int w = 0; w < DOBJ_BONE_MASK_WORDS; ++w) mask[w] &= ~dup[w];
  const uint32_t none[DOBJ_BONE_MASK_WORDS] = {};
  // The cast is sound because this function reads obj and writes only to the matrices and the mask
  // given to it.
  DObjCalcSkelModels(const_cast<DObj*>(obj), mat, mask, none, none);
  *out = mat[bone];
}

// ======== previous skeleton ========

void DObjSavePrevSkel(const DObj* obj) {
  DObjPrevSkel* prev = Com_GetDObjPrevSkel(obj);
  if (prev == nullptr) return;
  // Copies the record with its buffer pointer, not the matrices, so that buffer has to stay intact
  // for as long as the previous skeleton is read.
  prev->skel = obj->skel;
  prev->numBones = obj->numBones;
}

const DObjPrevSkel* DObjGetPrevSkel(const DObj* obj, uint32_t timeStamp, uint32_t maxAge) {
  const DObjPrevSkel* prev = Com_GetDObjPrevSkel(obj);
  // Stamp 0 marks an empty record, and a different bone count means that the old matrices no
  // longer match this object's bones.
  if (prev == nullptr || prev->skel.timeStamp == 0 || prev->numBones != obj->numBones) return nullptr;
  // Unsigned subtraction survives a wrap: stamp 2 against 0xFFFFFFFE is an age of 4. A record
  // newer than timeStamp gives a huge age and is normally refused.
  if (timeStamp - prev->skel.timeStamp > maxAge) return nullptr;
  return prev;
}

void DObjClearPrevSkel(const DObj* obj) {
  if (DObjPrevSkel* prev = Com_GetDObjPrevSkel(obj)) *prev = DObjPrevSkel{};
}
