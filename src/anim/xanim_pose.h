// Pose calculation: the local pose (rotation and translation relative to the
// parent bone) of the bones a skeleton pass asks for, from the DObj's anim
// tree: every weighted leaf is decoded at its time and summed per bone, blend
// nodes with more than one weighted child blend in temporary layers, additive
// sub-trees are applied on top, and requested bones nothing moved get the
// models' default pose. On the way the DObj's blend-shape weights are
// evaluated and turned into its blend-shape target weights, which lie after
// the bone records of the skeleton buffer.
//
// No allocation: the caller hands in the scratch record, normally from the
// scratch stack (anim/dobj_skel.h). The tree's infos and the interned maps
// are only read; the DObj and the buffer are written.
#pragma once

#include <cstdint>

#include "anim/dobj.h"

struct XAnim;
struct XAnimInfo;

// Records for nested blend layers: five nestings of a 254-bone model fit.
inline constexpr int32_t XANIM_CALC_LAYER_RECORDS = 1524;
// One slot per weight of a DObj, plus the slot of channels the DObj lacks
// (one past its last weight) and room to spare.
inline constexpr int32_t XANIM_CALC_BLEND_SHAPE_SLOTS = 1027;
static_assert(XANIM_CALC_BLEND_SHAPE_SLOTS > DOBJ_MAX_BLEND_SHAPE_WEIGHTS);

// One bone of a pose layer; the layout of DObjAnimMat. While poses are
// summed transWeight holds the sum of the weights that gave a translation.
using XAnimBonePose = DObjAnimMat;

struct XAnimCalcBuffer {
  XAnimBonePose layers[XANIM_CALC_LAYER_RECORDS];
  // Bones that need no default pose: not asked for, already posed, or moved
  // by an animation of this pass.
  uint32_t doneBits[DOBJ_BONE_MASK_WORDS];
  // Bones every decoder and layer operation skips: not asked for or already
  // posed, and bone 253 (where the parts of absent bones go).
  uint32_t ignoreBits[DOBJ_BONE_MASK_WORDS];
  float blendShapeWeightSum;
  float blendShapeWeights[XANIM_CALC_BLEND_SHAPE_SLOTS];
};
inline constexpr int32_t XANIM_CALC_BUFFER_SIZE = 52944;
static_assert(sizeof(XAnimCalcBuffer) == XANIM_CALC_BUFFER_SIZE);

// One nesting level of the calculation: the layer being summed is the
// DObj's skeleton buffer at the top, a run of numBones records of
// buffer->layers below.
struct XAnimCalcContext {
  DObj* obj;
  XAnimCalcBuffer* buffer;
  XAnimBonePose* layer;
};

// Writes the local pose of the bones of boneMask (8 words) that the DObj has
// not posed yet into its skeleton buffer (obj->skel.mat, which must be set)
// and adds them to its posed bits. Once per skeleton time stamp it also
// writes the blend-shape target weights.
void XAnimComputePose(DObj* obj, const uint32_t* boneMask, XAnimCalcBuffer* buffer);

// The steps, for tests and the skeleton code.
void XAnimComputeNode(const XAnimInfo* info, float weight, float shapeFraction, bool clear, bool normalize,
                      const XAnimCalcContext* context);
void XAnimComputeLeaf(const XAnimInfo* info, float weight, float shapeFraction, const XAnimCalcContext* context);
// Sums the animation's parts (last keys, or at time 0 <= t < 1) with weight
// into the layer records of the mapped bones; bones of ignoreBits are skipped.
// An animation whose streams do not hold its parts adds nothing.
void XAnimAccumulateEndFrame(const XAnim* anim, const uint8_t* boneIndices, float weight, XAnimBonePose* layer,
                             const uint32_t* ignoreBits);
void XAnimAccumulateAtTime(const XAnim* anim, const uint8_t* boneIndices, float time, float weight,
                           XAnimBonePose* layer, const uint32_t* ignoreBits);
void XAnimClearLayer(const XAnimCalcContext* context);
void XAnimMergeLayer(int32_t numBones, const XAnimCalcBuffer* buffer, float weight, const XAnimBonePose* from,
                     XAnimBonePose* into);
void XAnimNormalizeLayer(int32_t numBones, const XAnimCalcBuffer* buffer, float weight, XAnimBonePose* layer);
void XAnimAverageLayer(int32_t numBones, const XAnimCalcBuffer* buffer, XAnimBonePose* layer);
void XAnimApplyAdditiveLayer(XAnimBonePose* base, const XAnimBonePose* additive, float weight, const DObj* obj,
                             const XAnimCalcBuffer* buffer);
// 1 / sqrt(x) from the bit-level first guess and one Newton step.
float XAnimFastInvSqrt(float x);

// ---------------------------------------------------------------------------
// Blend-shape weights
// ---------------------------------------------------------------------------

// A leaf's step: fades the weights summed so far by (1 - fraction) and, once
// per time stamp, adds the leaf animation's channels with the fraction.
void XAnimBlendShapeLeaf(const XAnimInfo* info, const XAnim* anim, float fraction, float time,
                         const XAnimCalcContext* context);
// Adds 2 * fraction * (the channel's curve at time) to each channel's weight
// slot. map is an interned blend-shape map: u16 channel count, then one u16
// weight slot per channel.
void XAnimEvalBlendShapeCurves(float time, float fraction, const XAnim* anim, const uint16_t* map, float* weights);
// The DObj's blend-shape target weights (after its bone records in
// skel.mat) from its normalised weights, model by model through the models'
// driver records. Records naming a weight or target outside their model are
// skipped.
void XAnimMapBlendShapeTargets(DObj* obj, const float* weights);

// One record of a model's blend-shape drivers (XModel::entries260, count
// XModel::numEntries260): the records of one weight follow each other with
// ascending thresholds.
struct XModelBlendShapeDriver {
  int16_t weightIndex;  // within the model's own weights
  int16_t targetIndex;  // within the model's own targets
  float threshold;
};
static_assert(sizeof(XModelBlendShapeDriver) == 8);
