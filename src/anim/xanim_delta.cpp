// Root motion of anim trees: blending the deltas of the contributing
// leaves by weight, and the per-leaf accumulation over a step or at a time.
#include "anim/xanim_delta.h"

#include <cstring>

#include "anim/xanim.h"
#include "core/math/math_quat.h"

namespace {

// Callers test for index 0 first, since 0 ends a child list and also means no info was found.
XAnimInfo& info(uint32_t i) { return *XAnimGetInfo(i); }

// Stored rotations are scaled by 32767; a product of two by its square.
constexpr float ROT_SCALE = 1.0f / 32767.0f;
constexpr float ROT_SCALE2 = 1.0f / (32767.0f * 32767.0f);

// 1 / sqrt(n) the quick way, refined once.
float fastInvSqrt(float n) {
  // Shifting the float's bits right halves the exponent and the subtraction negates it, which
  // gives a rough estimate that the return line refines with one Newton step. Zero has no inverse
  // root, so callers test n != 0 first.
  uint32_t bits;
  std::memcpy(&bits, &n, 4);
  bits = 0x5F3759DFu - (bits >> 1);
  float y;
  std::memcpy(&y, &bits, 4);
  return y * (1.5f - 0.5f * n * y * y);
}

bool hasYaw(const XAnim* anim) { return (anim->flags & XANIM_FLAG_DELTA_ROTATION_2D) != 0; }
bool hasQuat(const XAnim* anim) { return (anim->flags & XANIM_FLAG_DELTA_ROTATION) != 0; }

// The travel of one cycle: the translation at the last key minus that at
// the first; none without keys.
void addCycleTravel(const XAnim* anim, float* t) {
  const XAnimDeltaPart* delta = anim->deltaPart;
  if (delta == nullptr || delta->trans == nullptr || delta->trans->size == 0) return;
  float first[4], last[4];
  XAnimSampleDeltaTrans(delta, 0.0f, anim->numframes, first);
  XAnimGetDeltaTranslationEnd(delta, last);
  for (int i = 0; i < 3; ++i) t[i] += last[i] - first[i];
}

// The flag is passed down the recursion, so one blend uses the same kind of weight at all its
// levels.
float childWeight(const XAnimInfo& in, uint32_t flags) {
  return (flags & XANIM_DELTA_GOAL_WEIGHTS) ? in.state.goalWeight : in.state.weight;
}

void identity(float* rotation4, float* translation3) {
  rotation4[0] = rotation4[1] = rotation4[2] = 0.0f;
  rotation4[3] = 1.0f;
  translation3[0] = translation3[1] = translation3[2] = 0.0f;
}

void output(const XAnimDeltaAccum& acc, float* rotation4, float* translation3) {
  const float n = acc.quat[0] * acc.quat[0] + acc.quat[1] * acc.quat[1] + acc.quat[2] * acc.quat[2] +
                  acc.quat[3] * acc.quat[3];
  // The sum is zero when no leaf added a rotation. The identity is returned then, because a zero
  // quaternion describes no rotation; other sums go out with whatever length they have.
  if (n == 0.0f) {
    rotation4[0] = rotation4[1] = rotation4[2] = 0.0f;
    rotation4[3] = 1.0f;
  } else {
    for (int i = 0; i < 4; ++i) rotation4[i] = acc.quat[i];
  }
  for (int i = 0; i < 3; ++i) translation3[i] = acc.trans[i];
}

void output2D(const XAnimDeltaAccum& acc, float* rotation2, float* translation3) {
  // The yaw-only accumulation fills just z and w, so these two decide whether there was a
  // rotation.
  if (acc.quat[2] == 0.0f && acc.quat[3] == 0.0f) {
    rotation2[0] = 0.0f;
    rotation2[1] = 1.0f;
  } else {
    rotation2[0] = acc.quat[2];
    rotation2[1] = acc.quat[3];
  }
  for (int i = 0; i < 3; ++i) translation3[i] = acc.trans[i];
}

// Null for an index outside the table and for an entry with children. The callers then leave their
// accumulator at zero, which the output functions turn into the identity and no travel.
const XAnim* leafOf(const XAnims* anims, uint32_t anim) {
  if (anims == nullptr || anim >= anims->size) return nullptr;
  const XAnimEntry& e = anims->entries[anim];
  return e.numChildren == 0 ? e.u.parts : nullptr;
}

uint32_t findInfo(const XAnimTree* tree, uint32_t anim) {
  if (tree == nullptr || tree->infoRoot == 0) return 0;
  return XAnimFindInfo(tree, anim, tree->infoRoot);
}

}  // namespace

// ======== leaves ========

void XAnimAddAbsDeltaParts(const XAnim* anim, float w, float t, XAnimDeltaAccum* acc) {
  float rot[4], tr[4];
  // One factor both brings the stored rotation to unit length and applies the weight.
  const float s = w * ROT_SCALE;
  if (hasYaw(anim)) {
    XAnimGetDeltaRotation2D(anim, t, rot, tr);
    acc->quat[2] += s * rot[0];
    acc->quat[3] += s * rot[1];
  } else if (hasQuat(anim)) {
    XAnimGetDeltaRotation(anim, t, rot, tr);
    for (int i = 0; i < 4; ++i) acc->quat[i] += s * rot[i];
  } else {
    // An animation without delta rotation flags adds no weight either, so it does not pull down
    // the mean translation of its siblings.
    return;
  }
  acc->weight += w;
  for (int i = 0; i < 3; ++i) acc->trans[i] += w * tr[i];
}

void XAnimAddRelDeltaParts2D(const XAnim* anim, float w, float t0, float t1, XAnimDeltaAccum* acc, bool rotateByEnd) {
  if (!hasYaw(anim) && !hasQuat(anim)) return;
  float r0[2], r1[2], T0[4], T1[4];
  XAnimGetDeltaRotation2D(anim, t0, r0, T0);
  XAnimGetDeltaRotation2D(anim, t1, r1, T1);
  // A step that wrapped past the end needs one cycle added before the difference is taken. With a
  // track running from 0 to 100, a step from 0.9 to 0.1 samples 90 and 10; the added 100 makes it
  // 110 - 90 = 20 forward instead of 80 back.
  if (XAnimIsLooping(anim) && t0 > t1) addCycleTravel(anim, T1);
  const float s2 = w * ROT_SCALE2;
  // The end rotation times the conjugate of the start, written out for quaternions about z. From
  // no yaw (0, 32767) to a quarter turn (23170, 23170), z and w both come to about 0.707 times the
  // weight.
  acc->quat[2] += (r1[0] * r0[1] - r1[1] * r0[0]) * s2;
  acc->quat[3] += (r0[0] * r1[0] + r1[1] * r0[1]) * s2;
  float d[3];
  for (int i = 0; i < 3; ++i) d[i] = (T1[i] - T0[i]) * w;
  // The travel is expressed relative to the model's facing, taken at the end or the start of the
  // step.
  const float* by = rotateByEnd ? r1 : r0;
  const float z = by[0], ww = by[1];
  const float q = z * z + ww * ww;
  float x = d[0], y = d[1];
  if (q != 0.0f) {
    // Turns the travel by the inverse yaw. Dividing by the squared length lets z and w stay in
    // stored units. For a quarter turn zz and wz are both 1, so a travel of (0, 10) becomes (10,
    // 0): a move along the facing becomes a move along x.
    const float k = 2.0f / q;
    const float zz = z * z * k, wz = ww * z * k;
    x = (1.0f - zz) * d[0] + wz * d[1];
    y = d[1] - (d[0] * wz + d[1] * zz);
  }
  acc->weight += w;
  acc->trans[0] += x;
  acc->trans[1] += y;
  acc->trans[2] += d[2];
}

void XAnimAddRelDeltaParts(const XAnim* anim, float w, float t0, float t1, XAnimDeltaAccum* acc, bool rotateByEnd) {
  if (hasYaw(anim)) return XAnimAddRelDeltaParts2D(anim, w, t0, t1, acc, rotateByEnd);
  if (!hasQuat(anim)) return;
  float q0[4], q1[4], T0[4], T1[4];
  XAnimGetDeltaRotation(anim, t0, q0, T0);
  XAnimGetDeltaRotation(anim, t1, q1, T1);
  float inv0[4], rot[4];
  QuatInverse(q0, inv0);
  QuatMultiply(q1, inv0, rot);
  const float s2 = w * ROT_SCALE2;
  for (int i = 0; i < 4; ++i) acc->quat[i] += rot[i] * s2;
  // This has to come before the difference below, which would otherwise run backwards on a wrapped
  // step.
  if (XAnimIsLooping(anim) && t0 > t1) addCycleTravel(anim, T1);
  float d[3];
  for (int i = 0; i < 3; ++i) d[i] = (T1[i] - T0[i]) * w;
  float inv[4];
  QuatInverse(rotateByEnd ? q1 : q0, inv);
  // The travel must be turned without being stretched, so the stored scale is taken out of the
  // quaternion first.
  for (float& c : inv) c *= ROT_SCALE;
  float moved[3];
  QuatTransform(inv, d, moved);
  acc->weight += w;
  for (int i = 0; i < 3; ++i) acc->trans[i] += moved[i];
}

// ======== the blend ========

void XAnimCalcDeltaTree(const XAnimTree* tree, uint32_t index, float w, uint32_t flags, XAnimDeltaAccum* acc,
                        bool fullRotation) {
  // Walks down while a node has a single contributing child, and leaves the loop for the recursive
  // blend at the first node with several.
  for (;;) {
    const XAnimInfo& in = info(index);
    // A bone map handle marks a leaf, whose union holds the animation; other nodes hold children.
    if (in.boneMapHandle != 0) {
      if (flags & XANIM_DELTA_CLEAR) *acc = XAnimDeltaAccum{};
      const XAnimPlayback& s = in.state;
      if (flags & XANIM_DELTA_ABSOLUTE) XAnimAddAbsDeltaParts(in.u.parts, w, s.currentAnimTime, acc);
      else if (fullRotation) XAnimAddRelDeltaParts(in.u.parts, w, s.oldTime, s.currentAnimTime, acc, true);
      else XAnimAddRelDeltaParts2D(in.u.parts, w, s.oldTime, s.currentAnimTime, acc, true);
      return;
    }
    uint32_t counted = 0, only = 0;
    for (uint16_t c = in.firstChild; c != 0; c = info(c).next) {
      if (childWeight(info(c), flags) == 0.0f) continue;
      if (counted++ == 0) only = c;
    }
    if (counted == 0) {
      // The parent reads the accumulator after this call, so a requested clear has to happen even
      // when nothing contributes.
      if (flags & XANIM_DELTA_CLEAR) *acc = XAnimDeltaAccum{};
      return;
    }
    // A lone child's own weight would cancel out in the normalising below: a node of weight 0.5
    // whose one child weighs 0.2 still contributes 0.5.
    if (counted > 1) break;
    // One contributor passes the weight straight through.
    index = only;
  }

  const XAnimInfo& in = info(index);
  XAnimDeltaAccum local{};
  const bool clear = (flags & XANIM_DELTA_CLEAR) != 0;
  const bool nested = (flags & XANIM_DELTA_NESTED) != 0;
  // Without the clear flag acc already holds the sums of earlier siblings. This node's children
  // then go into a local sum, which can be normalised without touching theirs.
  XAnimDeltaAccum* target = clear ? acc : &local;
  const uint32_t kept = flags & (XANIM_DELTA_ABSOLUTE | XANIM_DELTA_GOAL_WEIGHTS);
  bool first = true;
  for (uint16_t c = in.firstChild; c != 0; c = info(c).next) {
    const float cw = childWeight(info(c), flags);
    if (cw == 0.0f) continue;
    // The first contributing child clears the target and the rest add to it. Children of zero
    // weight are skipped before this, so they cannot use up the clear.
    XAnimCalcDeltaTree(tree, c, cw, kept | XANIM_DELTA_NESTED | (first ? XANIM_DELTA_CLEAR : 0), target,
                       fullRotation);
    first = false;
  }

  const float n = target->quat[0] * target->quat[0] + target->quat[1] * target->quat[1] +
                  target->quat[2] * target->quat[2] + target->quat[3] * target->quat[3];
  // At the top the translation becomes the weighted mean: travels 10 and 20 with weights 1 and 3
  // give 70 / 4 = 17.5. The rotation stays a weighted sum.
  if (!nested) {
    if (target->weight == 0.0f) return;
    const float inv = 1.0f / target->weight;
    for (float& t : target->trans) t *= inv;
    if (target != acc) *acc = *target;
    return;
  }
  // A nested node must look to its parent like one leaf of weight w. Its rotation is scaled to
  // length w and its translation to w times the mean: with w 0.5, the sum 70 over weight 4 becomes
  // 8.75.
  if (clear) {
    if (n != 0.0f) {
      const float k = w * fastInvSqrt(n);
      for (float& q : acc->quat) q *= k;
    }
    if (acc->weight == 0.0f) return;
    const float k = w / acc->weight;
    for (float& t : acc->trans) t *= k;
    acc->weight = w;
    return;
  }
  // The same scaling as above, but from the local sum and added to what the siblings left in acc.
  if (n != 0.0f) {
    const float k = w * fastInvSqrt(n);
    for (int i = 0; i < 4; ++i) acc->quat[i] += local.quat[i] * k;
  }
  if (local.weight == 0.0f) return;
  const float k = w / local.weight;
  for (int i = 0; i < 3; ++i) acc->trans[i] += local.trans[i] * k;
  acc->weight += w;
}

// ======== entry points ========

void XAnimCalcRootDelta(const XAnimTree* tree, uint32_t node, float* rotation4, float* translation3) {
  XAnimCalcDelta(tree, node, rotation4, translation3, false);
}

void XAnimCalcDelta(const XAnimTree* tree, uint32_t anim, float* rotation4, float* translation3, bool useGoalWeights) {
  const uint32_t index = findInfo(tree, anim);
  if (index == 0) return identity(rotation4, translation3);
  XAnimDeltaAccum acc{};
  XAnimCalcDeltaTree(tree, index, 1.0f, XANIM_DELTA_CLEAR | (useGoalWeights ? XANIM_DELTA_GOAL_WEIGHTS : 0), &acc,
                     true);
  output(acc, rotation4, translation3);
}

void XAnimCalcDelta2D(const XAnimTree* tree, uint32_t anim, float* rotation2, float* translation3,
                      bool useGoalWeights) {
  XAnimDeltaAccum acc{};
  // Without an info the accumulator stays zero, and output2D returns the identity.
  if (const uint32_t index = findInfo(tree, anim))
    XAnimCalcDeltaTree(tree, index, 1.0f, XANIM_DELTA_CLEAR | (useGoalWeights ? XANIM_DELTA_GOAL_WEIGHTS : 0), &acc,
                       false);
  output2D(acc, rotation2, translation3);
}

void XAnimCalcAbsDeltaTree(const XAnimTree* tree, uint32_t anim, float* rotation4, float* translation3) {
  const uint32_t index = findInfo(tree, anim);
  if (index == 0) return identity(rotation4, translation3);
  XAnimDeltaAccum acc{};
  XAnimCalcDeltaTree(tree, index, 1.0f, XANIM_DELTA_CLEAR | XANIM_DELTA_ABSOLUTE | XANIM_DELTA_GOAL_WEIGHTS, &acc,
                     true);
  output(acc, rotation4, translation3);
}

void XAnimGetAbsDelta(const XAnims* anims, uint32_t anim, float* rotation4, float* translation3, float time) {
  XAnimDeltaAccum acc{};
  // At weight 1 the leaf's sums are already its result, so no division by the weight follows.
  if (const XAnim* leaf = leafOf(anims, anim)) XAnimAddAbsDeltaParts(leaf, 1.0f, time, &acc);
  output(acc, rotation4, translation3);
}

void XAnimGetRelDelta(const XAnims* anims, uint32_t anim, float* rotation4, float* translation3, float time0,
                      float time1) {
  XAnimDeltaAccum acc{};
  if (const XAnim* leaf = leafOf(anims, anim)) XAnimAddRelDeltaParts(leaf, 1.0f, time0, time1, &acc, true);
  output(acc, rotation4, translation3);
}

void XAnimGetRelDelta2D(const XAnims* anims, uint32_t anim, float* rotation2, float* translation3, float time0,
                        float time1) {
  XAnimDeltaAccum acc{};
  if (const XAnim* leaf = leafOf(anims, anim)) XAnimAddRelDeltaParts2D(leaf, 1.0f, time0, time1, &acc, true);
  output2D(acc, rotation2, translation3);
}
