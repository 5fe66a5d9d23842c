// Hit-volume traces and bounds of DObjs.
#include "anim/xmodel_trace.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_skel.h"
#include "anim/xmodel.h"
#include "anim/xmodel_fields.h"
#include "core/math/math_vector.h"

namespace {

// The collision LOD byte follows the LOD count (i8).
constexpr size_t XMODEL_COLL_LOD_OFFSET = offsetof(XModel, numLods) + 1;
// Ties the computed offset to the named pad field, so a layout change stops the build instead of
// making XModelGetCollLod read some other byte.
static_assert(offsetof(XModel, pad_0x201) == XMODEL_COLL_LOD_OFFSET);

// Rows are the images of the unit axes.
using Axes = float[3][3];

void axesOf(const float* q, float transWeight, Axes axes) { DObjAnimMatAxes(q, transWeight, axes); }

// Turns a bone-frame vector into DObj space by summing the rows weighted by v; invTransform goes
// the other way by dotting with the same rows. `out` must not alias `v`, which is still read after
// out[0] is written.
void rotate(const Axes axes, const float* v, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = v[0] * axes[0][i] + v[1] * axes[1][i] + v[2] * axes[2][i];
}


// Bits run from the top of each word: bone 0 is 0x80000000 of word 0, bone 33 is 0x40000000 of
// word 1.
bool testBit(const uint32_t* mask, int32_t bone) { return (mask[bone >> 5] & (0x80000000u >> (bone & 31))) != 0; }
void setBit(uint32_t* mask, int32_t bone) { mask[bone >> 5] |= 0x80000000u >> (bone & 31); }

// A model without bone infos yields a zeroed record, whose radiusSq of 0 reads as "no volume" to
// the callers.
XBoneInfo boneInfoOf(const XModel* model, int32_t boneInModel) {
  XBoneInfo info{};
  if (model->boneInfo) std::memcpy(&info, model->boneInfo + size_t(boneInModel) * sizeof(XBoneInfo), sizeof(info));
  return info;
}

uint8_t classOf(const XModel* model, int32_t boneInModel) {
  return model->partClassification ? model->partClassification[boneInModel] : 0;
}

// The DObj bone a model bone's class comes from under mode 1, or -1 for
// class 0.
int32_t inheritFrom(const DObj* obj, int32_t slot, int32_t bone, int32_t boneInModel) {
  const XModel* model = obj->models[slot];
  const uint8_t dup = DObjGetDuplicatedBone(obj, bone);
  // The duplicated bone takes precedence over the parent, even for a root bone.
  if (dup != DOBJ_BONE_NOT_FOUND && DObjIsDuplicateBone(obj, bone)) return dup;
  if (boneInModel < model->numRootBones) {
    const uint8_t attach = DObjGetAttachBytes(obj)[slot];
    // An attach bone that does not come before this bone is refused, as its class would not be
    // resolved yet.
    return attach == DOBJ_NO_ATTACH || attach >= bone ? -1 : attach;
  }
  // parentList has no entries for root bones and stores the distance back to the parent. With 2
  // root bones, model bone 5 reads entry 3; if it is DObj bone 7 and the entry is 2, the parent is
  // DObj bone 5.
  return bone - model->parentList[boneInModel - model->numRootBones];
}

// The slab test of a segment (in the bone's frame) against the box; the
// entry fraction, or -1 with no axis entered (the start lies inside), or
// a miss.
enum class BoxHit { Miss, Inside, Entered };
BoxHit slabTest(const float* s, const float* e, const XBoneInfo& box, float limit, float* tIn, int* axis,
                float* sign) {
  *tIn = 0.0f;
  // Starting the exit at `limit` makes a box that is entered at or past the limit a miss.
  float tOut = limit;
  *axis = -1;
  for (int i = 0; i < 3; ++i) {
    const float d = e[i] - s[i];
    const float p = s[i] - box.offset[i];
    const float h = box.halfSize[i];
    // A segment parallel to this pair of faces would divide by zero; it can only miss when it runs
    // outside them, and lying exactly on a face still counts as within.
    if (d == 0.0f) {
      if (std::fabs(p) > h) return BoxHit::Miss;
      continue;
    }
    // With s = -5, e = 5, a centred box and h = 1, d is 10 and p is -5, giving enter 0.4 and leave
    // 0.6. Travelling the negative way yields them in reverse order, hence the swap.
    float enter = (-h - p) / d, leave = (h - p) / d;
    if (enter > leave) std::swap(enter, leave);
    // The latest entry over the axes decides the face hit, and its normal opposes the travel. An
    // entry at or before 0 records no axis, which is how a start inside the box is recognised.
    if (enter > *tIn) {
      *tIn = enter;
      *axis = i;
      *sign = d > 0.0f ? -1.0f : 1.0f;
      if (*tIn >= tOut) return BoxHit::Miss;
    }
    if (leave < tOut) {
      tOut = leave;
      if (tOut <= *tIn) return BoxHit::Miss;
    }
  }
  return *axis < 0 ? BoxHit::Inside : BoxHit::Entered;
}

void clearResult(DObjTraceResult* result) {
  // The fraction is an input as well as an output, so it has to survive the reset. partIndex needs
  // its own marker because 0 is a valid bone.
  const float fraction = result->fraction;
  *result = DObjTraceResult{};
  result->fraction = fraction;
  result->partIndex = DOBJ_TRACE_NO_PART;
}

}  // namespace

void DObjAnimMatAxes(const float* q, float transWeight, float axes[3][3]) {
  float s = transWeight;
  // A zero weight is derived from the quaternion; an all-zero quaternion keeps s at 0 and yields
  // the identity axes. For a quarter turn about z, (0, 0, 0.7071, 0.7071), s is 2, zz and wz are
  // 1, and row 0 becomes (0, 1, 0).
  if (s == 0.0f) {
    const float n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    s = n > 0.0f ? 2.0f / n : 0.0f;
  }
  const float xx = q[0] * q[0] * s, yy = q[1] * q[1] * s, zz = q[2] * q[2] * s;
  const float xy = q[0] * q[1] * s, xz = q[0] * q[2] * s, yz = q[1] * q[2] * s;
  const float wx = q[3] * q[0] * s, wy = q[3] * q[1] * s, wz = q[3] * q[2] * s;
  axes[0][0] = 1.0f - (yy + zz);
  axes[0][1] = xy + wz;
  axes[0][2] = xz - wy;
  axes[1][0] = xy - wz;
  axes[1][1] = 1.0f - (xx + zz);
  axes[1][2] = yz + wx;
  axes[2][0] = xz + wy;
  axes[2][1] = yz - wx;
  axes[2][2] = 1.0f - (xx + yy);
}

// Read as signed, so that a byte of 0xFF comes out as -1, no collision LOD.
int32_t XModelGetCollLod(const XModel* model) { return XModelReadField<int8_t>(model, XMODEL_COLL_LOD_OFFSET); }

namespace {

// The rows are orthonormal, so dotting with them undoes the rotation without a matrix inverse. The
// translation has to come off first.
void invTransform(const float* point, const Axes axes, const float* trans, float* out) {
  const float d[3] = {point[0] - trans[0], point[1] - trans[1], point[2] - trans[2]};
  for (int i = 0; i < 3; ++i) out[i] = Vec3Dot(axes[i], d);
}

}  // namespace

void MatInvTransformPoint(const float* point, const DObjAnimMat* mat, float* out) {
  Axes axes;
  axesOf(mat->quat, mat->transWeight, axes);
  invTransform(point, axes, mat->trans, out);
}

void DObjTraceBoneVolumes(const DObj* obj, const float* start, const float* end, const uint8_t* modes,
                          DObjTraceResult* result) {
  clearResult(result);
  // Kept apart from result->fraction, which shrinks with each hit, because a higher priority is
  // measured against the caller's limit only.
  const float entryLimit = result->fraction;
  const float delta[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
  const float lengthSq = Vec3Dot(delta, delta);
  // A zero-length segment hits nothing, and lengthSq is a divisor further down.
  if (lengthSq == 0.0f) return;
  const DObjAnimMat* mats = DObjGetBoneMatrices(obj);
  if (mats == nullptr) return;
  uint32_t hidden[DOBJ_BONE_MASK_WORDS];
  DObjGetHidePartBits(obj, hidden);

  uint8_t classes[DOBJ_MAX_BONES];
  uint8_t best = DOBJ_TRACE_MODE_FIRST_PRIORITY;
  int32_t hitBone = -1, hitAxis = 0;
  float hitSign = 0.0f;
  int32_t bone = 0;
  for (int32_t slot = 0; slot < obj->numModels; ++slot) {
    const XModel* model = obj->models[slot];
    const int32_t count = model->numBones;
    for (int32_t b = 0; b < count; ++b, ++bone) {
      uint8_t cls = classOf(model, b);
      uint8_t mode = modes[cls];
      if (mode == DOBJ_TRACE_MODE_INHERIT) {
        const int32_t from = inheritFrom(obj, slot, bone, b);
        // `classes` is filled in bone order, so only entries below `bone` are readable; anything
        // else falls back to class 0.
        cls = from >= 0 && from < bone ? classes[from] : 0;
        mode = modes[cls];
      }
      // Stored before any skip below, since later bones may inherit from a bone that is ignored,
      // hidden or without a volume.
      classes[bone] = cls;
      if (obj->ignoreCollision & (1u << slot)) continue;
      const XBoneInfo info = boneInfoOf(model, b);
      if (info.radiusSq == 0.0f || testBit(hidden, bone) || mode < best) continue;
      const bool special = mode == DOBJ_TRACE_MODE_CONFIRMED || mode == DOBJ_TRACE_MODE_NO_PRIORITY;
      const bool sameOrSpecial = special || mode == best;
      // With a limit of 1.0 and a mode 2 hit at 0.3, another mode 2 bone at 0.6 loses, but a mode
      // 5 bone at 0.6 is still compared with 1.0 and replaces the hit.
      const float limit = sameOrSpecial ? result->fraction : entryLimit;

      const DObjAnimMat& mat = mats[bone];
      Axes axes;
      axesOf(mat.quat, mat.transWeight, axes);
      float center[3];
      rotate(axes, info.offset, center);
      for (int i = 0; i < 3; ++i) center[i] += mat.trans[i];
      const float toCenter[3] = {center[0] - start[0], center[1] - start[1], center[2] - start[2]};
      // The point of the segment closest to the sphere's centre; clamping keeps it between the end
      // points.
      const float t = std::clamp(Vec3Dot(toCenter, delta) / lengthSq, 0.0f, 1.0f);
      float off[3];
      for (int i = 0; i < 3; ++i) off[i] = start[i] + t * delta[i] - center[i];
      const float spare = info.radiusSq - Vec3Dot(off, off);
      if (spare <= 0.0f) continue;
      // `spare` is the squared half chord inside the sphere. For length 10, t 0.5 and spare 4, the
      // sphere is entered at 0.5 - 0.2 = 0.3. Bones that cannot beat the limit are dropped before
      // the costlier box test.
      if (sameOrSpecial && t - std::sqrt(spare / lengthSq) >= limit) continue;

      float s[3], e[3];
      // The transform is rigid, so fractions found in the bone's frame hold for the original
      // segment too.
      invTransform(start, axes, mat.trans, s);
      invTransform(end, axes, mat.trans, e);
      float tIn = 0.0f, sign = 0.0f;
      int axis = -1;
      const BoxHit box = slabTest(s, e, info, limit, &tIn, &axis, &sign);
      if (box == BoxHit::Miss) continue;
      // The centre here is the z axis of the DObj's space, as only x and y are compared. A start
      // inside the box that moves away from the axis passes through. A hit ends the trace at
      // fraction 0, overriding earlier hits and priorities and needing no confirmation in mode
      // 201, with a horizontal normal pointing from the axis to the start.
      if (box == BoxHit::Inside) {
        // Inside a volume and heading for the model's centre: hit at once.
        if (delta[0] * start[0] + delta[1] * start[1] >= 0.0f) continue;
        result->fraction = 0.0f;
        const float h = std::sqrt(start[0] * start[0] + start[1] * start[1]);
        result->normal[0] = h > 0.0f ? start[0] / h : 0.0f;
        result->normal[1] = h > 0.0f ? start[1] / h : 0.0f;
        result->normal[2] = 0.0f;
        result->modelIndex = uint16_t(slot);
        result->partClass = cls;
        result->partIndex = uint8_t(b);
        result->partName = model->boneNames ? model->boneNames[b] : 0;
        return;
      }
      if (!(tIn < limit)) continue;
      // The surface trace covers the whole model over the full segment and serves only as a yes or
      // no; the reported fraction stays that of the box.
      if (mode == DOBJ_TRACE_MODE_CONFIRMED) {
        DObjTraceResult confirm{};
        confirm.fraction = 1.0f;
        if (DObjTraceModelSurfaces(obj, slot, bone - b, &confirm, mats, start, end, 0xFFFFFFFFu) < 0) continue;
      } else if (mode != DOBJ_TRACE_MODE_NO_PRIORITY) {
        best = mode;
      }
      result->fraction = tIn;
      result->modelIndex = uint16_t(slot);
      result->partClass = cls;
      result->partIndex = uint8_t(b);
      result->partName = model->boneNames ? model->boneNames[b] : 0;
      hitBone = bone;
      hitAxis = axis;
      hitSign = sign;
    }
  }
  if (hitBone < 0) return;
  Axes axes;
  axesOf(mats[hitBone].quat, mats[hitBone].transWeight, axes);
  // The box face is known in the bone's frame; row hitAxis is that axis in DObj space. Only the
  // final hit needs this, so it waits until the loops are done.
  for (int i = 0; i < 3; ++i) result->normal[i] = hitSign * axes[hitAxis][i];
}

// Skips bones on the same grounds as DObjTraceBoneVolumes, apart from the modes, so the mask holds
// whatever mode table is used.
void DObjGetHitBoneBits(const DObj* obj, uint32_t* outMask) {
  std::memset(outMask, 0, sizeof(uint32_t) * DOBJ_BONE_MASK_WORDS);
  uint32_t hidden[DOBJ_BONE_MASK_WORDS];
  DObjGetHidePartBits(obj, hidden);
  int32_t bone = 0;
  bool any = false;
  for (int32_t slot = 0; slot < obj->numModels; ++slot) {
    const XModel* model = obj->models[slot];
    for (int32_t b = 0; b < model->numBones; ++b, ++bone) {
      if (obj->ignoreCollision & (1u << slot)) continue;
      if (boneInfoOf(model, b).radiusSq == 0.0f || testBit(hidden, bone)) continue;
      setBit(outMask, bone);
      any = true;
    }
  }
  if (any) DObjCompleteHierarchyBits(obj, outMask);
}

void DObjGetSurfaceBoneBits(const DObj* obj, uint32_t contents, uint32_t* outMask) {
  std::memset(outMask, 0, sizeof(uint32_t) * DOBJ_BONE_MASK_WORDS);
  uint32_t hidden[DOBJ_BONE_MASK_WORDS];
  DObjGetHidePartBits(obj, hidden);
  int32_t base = 0;
  bool any = false;
  for (int32_t slot = 0; slot < obj->numModels; ++slot) {
    const XModel* model = obj->models[slot];
    for (uint32_t i = 0; model->entries208 && i < model->numEntries208; ++i) {
      const XModelCollSurf surf = XModelReadCollSurf(model, i);
      const int32_t bone = base + int32_t(surf.boneIdx);
      // The range check must precede testBit, because a boneIdx past the model's bones would name
      // another model's bone. Unlike the hit bone mask, ignoreCollision plays no part here.
      if (!(surf.contents & contents) || surf.boneIdx >= model->numBones || testBit(hidden, bone)) continue;
      setBit(outMask, bone);
      any = true;
    }
    base += model->numBones;
  }
  if (any) DObjCompleteHierarchyBits(obj, outMask);
}

// The pointers refer into the models' own arrays and last no longer than those. Bones of a model
// without infos get null, which keeps later models at their bone index.
void DObjGetBoneInfos(const DObj* obj, const XBoneInfo** out) {
  int32_t bone = 0;
  for (int32_t slot = 0; slot < obj->numModels; ++slot) {
    const XModel* model = obj->models[slot];
    for (int32_t b = 0; b < model->numBones; ++b)
      out[bone++] = model->boneInfo ? reinterpret_cast<const XBoneInfo*>(model->boneInfo) + b : nullptr;
  }
}

void DObjGetBoneVolumeBounds(const DObj* obj, float* outBounds) {
  float mins[3] = {0, 0, 0}, maxs[3] = {0, 0, 0};
  bool any = false;
  if (obj->numModels > 0) {
    const XModel* model = obj->models[0];
    const DObjAnimMat* base = XModelGetBasePose(model);
    uint32_t hidden[DOBJ_BONE_MASK_WORDS];
    DObjGetHidePartBits(obj, hidden);
    // Only slot 0 is used, so the model's bone index is also the DObj's and can index `hidden`
    // directly.
    for (int32_t b = 0; base && b < model->numBones; ++b) {
      const XBoneInfo info = boneInfoOf(model, b);
      if (testBit(hidden, b) || info.halfSize[0] == 0.0f || info.halfSize[1] == 0.0f || info.halfSize[2] == 0.0f)
        continue;
      const DObjAnimMat& m = base[b];
      float center[3], half[3];
      const float dq = m.quat[0] * m.quat[0] + m.quat[1] * m.quat[1] + m.quat[2] * m.quat[2] +
                       (m.quat[3] - 1.0f) * (m.quat[3] - 1.0f);
      // Close enough to (0, 0, 0, 1) to skip the rotation. The negated identity fails this test
      // but gets the same box from the general path.
      if (dq < 1e-6f) {
        std::memcpy(center, info.offset, sizeof(center));
        std::memcpy(half, info.halfSize, sizeof(half));
      } else {
        Axes axes;
        axesOf(m.quat, m.transWeight, axes);
        rotate(axes, info.offset, center);
        // The absolute rows give the axis-aligned box around the rotated one: a quarter turn about
        // z takes half extents (4, 1, 1) to (1, 4, 1).
        for (int i = 0; i < 3; ++i)
          half[i] = std::fabs(axes[0][i]) * info.halfSize[0] + std::fabs(axes[1][i]) * info.halfSize[1] +
                    std::fabs(axes[2][i]) * info.halfSize[2];
      }
      for (int i = 0; i < 3; ++i) {
        const float lo = center[i] + m.trans[i] - half[i], hi = center[i] + m.trans[i] + half[i];
        // The first box replaces the zero start values, so the origin is not drawn into the
        // bounds.
        mins[i] = any ? std::min(mins[i], lo) : lo;
        maxs[i] = any ? std::max(maxs[i], hi) : hi;
      }
      any = true;
    }
  }
  for (int i = 0; i < 3; ++i) {
    outBounds[i] = any ? (mins[i] + maxs[i]) * 0.5f : 0.0f;
    // The negative half extents make an inverted box, with its minimum at 131072 and its maximum
    // at -131072, distinct from a real box of zero size.
    outBounds[3 + i] = any ? (maxs[i] - mins[i]) * 0.5f : DOBJ_EMPTY_BOUNDS_HALF_SIZE;
  }
}
