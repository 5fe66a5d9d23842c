// Root motion of anim trees: how far and by what rotation the animations
// of a tree moved the model's origin over the last frame step (or where
// they put it now), the deltas of the contributing leaves blended by their
// weights; and the same for one entry of a table between two times.
//
// Rotations are quaternions x, y, z, w (yaw-only: z, w), weighted sums that
// are not normalised; a zero result is returned as the identity.
#pragma once

#include <cstdint>

struct XAnim;
struct XAnims;
struct XAnimTree;

// Accumulator of the blend: rotation, weight sum, translation.
struct XAnimDeltaAccum {
  float quat[4];
  float weight;
  float trans[3];
};
static_assert(sizeof(XAnimDeltaAccum) == 32);

inline constexpr uint32_t XANIM_DELTA_CLEAR = 1;     // zero the accumulator first
inline constexpr uint32_t XANIM_DELTA_NESTED = 2;    // the result goes into a parent's
inline constexpr uint32_t XANIM_DELTA_ABSOLUTE = 4;  // at currentAnimTime, not over the step
inline constexpr uint32_t XANIM_DELTA_GOAL_WEIGHTS = 8;

// The motion of the last frame step of `anim` in the tree.
void XAnimCalcDelta(const XAnimTree* tree, uint32_t anim, float* rotation4, float* translation3, bool useGoalWeights);
// The root motion of the node's current blend (its current weights, not the
// goals): XAnimCalcDelta without goal weights.
void XAnimCalcRootDelta(const XAnimTree* tree, uint32_t node, float* rotation4, float* translation3);
void XAnimCalcDelta2D(const XAnimTree* tree, uint32_t anim, float* rotation2, float* translation3,
                      bool useGoalWeights);
// The offset of the origin at the current time, weighted by goal weights.
void XAnimCalcAbsDeltaTree(const XAnimTree* tree, uint32_t anim, float* rotation4, float* translation3);

// One entry of a table (leaves only; a node gives the identity).
void XAnimGetAbsDelta(const XAnims* anims, uint32_t anim, float* rotation4, float* translation3, float time);
void XAnimGetRelDelta(const XAnims* anims, uint32_t anim, float* rotation4, float* translation3, float time0,
                      float time1);
void XAnimGetRelDelta2D(const XAnims* anims, uint32_t anim, float* rotation2, float* translation3, float time0,
                        float time1);

// The blend itself and the leaf accumulation.
void XAnimCalcDeltaTree(const XAnimTree* tree, uint32_t info, float weight, uint32_t flags, XAnimDeltaAccum* acc,
                        bool fullRotation);
void XAnimAddAbsDeltaParts(const XAnim* anim, float weight, float time, XAnimDeltaAccum* acc);
void XAnimAddRelDeltaParts(const XAnim* anim, float weight, float time0, float time1, XAnimDeltaAccum* acc,
                           bool rotateByEnd);
void XAnimAddRelDeltaParts2D(const XAnim* anim, float weight, float time0, float time1, XAnimDeltaAccum* acc,
                             bool rotateByEnd);
