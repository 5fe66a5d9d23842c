// Model-defined IK chains. A model can carry IK definitions (its skeleton
// script): small records naming bones and the solver that acts on them
// (keep an effector on a target bone, bend an arm toward a target with an
// elbow hint, plant feet on the ground and lower the pelvis, drive a bone
// from an expression over other bones). When a DObj is created the
// definitions of all its models become one IK record, shared by every DObj
// with the same model list (DObj::ikInfo). The skeleton calculation runs the
// record's chains level by level, between the passes that compute bones,
// each with a weight taken from notetracks of the animations that play.
//
// Records come from a pool of DOBJ_IK_POOL_SIZE under CRITSECT_IK_RECORDS
// and are counted by reference; they never change after creation, so the
// skeleton calculation reads them without a lock. Only the DObj's ikState
// (ground patch, pelvis filter) changes between frames.
//
// A DObj whose models define no usable chain, whose chains cannot be
// ordered, or whose record would overflow a limit (the pool, the chains or
// models of a record, the ikState slots) gets no record: its skeleton is
// computed without IK.
#pragma once

#include <cstdint>

#include "anim/dobj.h"
#include "anim/dobj_skel.h"
#include "script/scr_stringlist.h"

struct SkeletonScript;

// Records in the pool; a 65th model combination gets none.
inline constexpr int32_t DOBJ_IK_POOL_SIZE = 64;
// Models one record remembers for sharing; longer model lists get none.
inline constexpr int32_t DOBJ_IK_MAX_MODELS = 24;
// Each level runs at least one chain, so there are at most as many levels
// as chains, and one more level of bones below the last.
inline constexpr int32_t DOBJ_IK_MAX_LEVELS = DOBJ_IK_MAX_CHAINS + 1;
// Bones a chain moves; further bones it reads (an expression reads up to 8).
inline constexpr int32_t DOBJ_IK_MAX_MOVED = 4;
inline constexpr int32_t DOBJ_IK_MAX_INPUTS = 8;
// ikState slots of the ground patch and of the pelvis filter.
inline constexpr int32_t DOBJ_IK_GROUND_SLOTS = 20;
inline constexpr int32_t DOBJ_IK_FILTER_SLOTS = 6;
static_assert(DOBJ_IK_GROUND_SLOTS + DOBJ_IK_FILTER_SLOTS <= DOBJ_IK_STATE_SLOTS);
// Iterations of the reach solver.
inline constexpr int32_t DOBJ_IK_JACOBIAN_ITERATIONS = 40;
// Contents the ground traces stop at.
inline constexpr uint32_t DOBJ_IK_GROUND_CONTENTS = 2065;

// Definition types of a model's IK definitions.
enum DObjIkDefType : uint8_t {
  DOBJ_IK_DEF_REACH = 0,        // names: effector, target
  DOBJ_IK_DEF_ARM = 1,          // names: end, target, hint
  DOBJ_IK_DEF_FOOT = 2,         // names: foot
  DOBJ_IK_DEF_EXPRESSION = 3,   // 3 .. 11: type - 2 names, one value index
  DOBJ_IK_DEF_LAST = 11,
};

enum DObjIkChainKind : uint32_t {
  DOBJ_IK_REACH = 1,
  DOBJ_IK_ARM = 2,
  DOBJ_IK_FOOT = 3,
  DOBJ_IK_PELVIS = 4,
  DOBJ_IK_EXPRESSION = 6,
};

// Weight states a chain's notetracks name, in the order of its noteNames.
enum DObjIkWeightState : uint32_t {
  DOBJ_IK_BLEND_IN = 0,
  DOBJ_IK_ACTIVE = 1,
  DOBJ_IK_BLEND_OUT = 2,
  DOBJ_IK_INACTIVE = 3,
};

// Maps a reach distance d to a blend parameter: t = sum c[k] s^k with
// s = (d - offset) / scale clamped to 0 .. 1.
struct DObjIkCurve {
  float c[8];
  float scale;
  float offset;
};

struct DObjIkChain {
  uint32_t kind;  // DObjIkChainKind
  uint8_t numMoved;
  uint8_t numInputs;
  uint8_t moved[DOBJ_IK_MAX_MOVED];    // from the top of the chain down
  uint8_t inputs[DOBJ_IK_MAX_INPUTS];  // target, hint, expression inputs
  float targetOffset[3];  // reach, arm: the last moved bone in the target's frame
  float hintOffset[3];    // arm: the hint from the first moved bone, in its frame
  uint32_t affectedBits[DOBJ_BONE_MASK_WORDS];  // the moved bones
  uint32_t requiredBits[DOBJ_BONE_MASK_WORDS];  // moved, inputs and ancestors
  ScrString noteNames[4];  // blend-in, active, blend-out, inactive (0: none)
  uint32_t defaultState;   // DObjIkWeightState before the first notetrack
  // Arm: folded and straight local rotations of the two middle joints, and
  // the reach curves that straighten (out) and fold (in) them.
  float folded[2][4];
  float straight[2][4];
  DObjIkCurve outCurve;
  DObjIkCurve inCurve;
  // Foot: knee rotations relative to the hip, the up axis in the foot's
  // frame, the leg lengths and base heights, the "tag_origin" bone.
  float kneeFolded[4];
  float kneeStraight[4];
  float footUp[3];
  float thighLength;
  float shinLength;
  float footBaseHeight;
  float originBaseHeight;
  uint8_t originBone;
  // Foot, pelvis: the ground patch; pelvis: its filter state.
  uint16_t groundSlot;
  uint16_t filterSlot;
  // Expression: the program (in the model's values) and the parent of the
  // moved bone and of every input, in that order (255: none).
  const uint32_t* program;
  uint32_t programWords;
  uint8_t parents[1 + DOBJ_IK_MAX_INPUTS];
};

struct DObjIkGroundSampler {
  uint32_t id;         // always 0
  uint16_t stateSlot;  // first of DOBJ_IK_GROUND_SLOTS ikState slots
};

struct DObjIkInfo {
  uint8_t numBones;
  uint8_t numGroundSamplers;  // 0 or 1
  uint8_t numChains;
  uint8_t numModels;
  uint16_t refCount;  // DObjs using the record
  uint16_t nextFree;  // free-list link while the record is free
  // Parent of each bone (255 none), a duplicate replaced by the bone it
  // duplicates both as a bone and as a parent.
  uint8_t parents[DOBJ_MAX_BONES];
  DObjIkGroundSampler groundSampler;
  uint8_t levelStart[DOBJ_IK_MAX_LEVELS];  // first chain of each level
  DObjIkChain chains[DOBJ_IK_MAX_CHAINS];  // ordered by level
  // Bones to compute before the chains of each level run.
  uint32_t levelBones[DOBJ_IK_MAX_LEVELS][DOBJ_BONE_MASK_WORDS];
  // The model list (and attach bytes) the record was built for.
  XModel* models[DOBJ_IK_MAX_MODELS];
  uint8_t attach[DOBJ_IK_MAX_MODELS];
};

// Where the client game places a DObj for its ground sampling: the
// entity's origin and yaw, and the reference origin the client subtracts
// from the positions it gives skeletons (so ground heights are in the same
// space as the skeleton).
struct DObjIkPlacement {
  float origin[3];
  float yaw;  // degrees
  float referenceOrigin[3];
};

// ---------------------------------------------------------------------------
// Pool and records
// ---------------------------------------------------------------------------

// Empties the pool and installs the chains' skeleton hooks beside the
// others (DObj start-up; every DObj was freed before).
void DObjIkInit();
// The shared record for the DObj's model list, or null (see the top).
DObjIkInfo* DObjCreateIkInfo(const DObj* obj);
// Reference counting under CRITSECT_IK_RECORDS; the release that reaches
// 0 frees the record. Null does nothing.
void DObjIkInfoAddRef(DObjIkInfo* info);
void DObjIkInfoRelease(DObjIkInfo* info);
// Records handed out (diagnostics and tests).
int32_t DObjIkGetUsedRecordCount();
// A model's IK definitions (its skeleton script), or null.
const SkeletonScript* XModelGetIkDefs(const XModel* model);

// ---------------------------------------------------------------------------
// The skeleton calculation's steps
// ---------------------------------------------------------------------------

// Weight of each chain for this frame, from the anim tree's notetracks.
void DObjIkCalcWeights(DObj* obj, float* weights);
// Adds the bones every chain needs whose moved bones the mask (with the
// ancestors of its bones) meets.
void DObjIkAddBoneBits(uint32_t* mask, const DObjIkInfo* info);
// Runs the chains of level - 1 whose moved bones meet the work mask, then
// gives the bones of the level within the work mask; false, running
// nothing, when no level is left.
bool DObjIkRunLevel(DObj* obj, const float* weights, int32_t level, const uint32_t* workMask, uint32_t* levelMask);

// ---------------------------------------------------------------------------
// Ground
// ---------------------------------------------------------------------------

// Refreshes the ground patch of the DObj's ground sampler from four traces
// down around the placement (client game, each frame). Nothing without a
// ground sampler.
void DObjIkSampleGroundAll(DObj* obj, const DObjIkPlacement& placement);
// The point traces of the ground sampler: the client game installs its
// trace through the world and its solid entities when it starts (CG_Init);
// with none (null) every trace misses.
struct TraceResult;
using DObjIkGroundTrace = void (*)(TraceResult* result, const float* start, const float* end, int32_t skipNumber,
                                   uint32_t contentsMask);
void DObjIkSetGroundTrace(DObjIkGroundTrace trace);
// The patch's height and normal (not of unit length) at a point.
float DObjIkGroundEval(const DObj* obj, uint16_t stateSlot, const float* point, float* normal);

// ---------------------------------------------------------------------------
// Matrices (unit rotations)
// ---------------------------------------------------------------------------

// out = local placed in parent's frame.
void MatCompose(const DObjAnimMat* parent, const DObjAnimMat* local, DObjAnimMat* out);
// out = b in a's frame.
void MatRelative(const DObjAnimMat* a, const DObjAnimMat* b, DObjAnimMat* out);
