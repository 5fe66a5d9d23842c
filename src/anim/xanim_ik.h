// Left-hand inverse kinematics: after a skeleton pass, the left arm is bent
// and swung so that the hand reaches the model's target tag, and the hand
// is moved onto the tag and turned to its orientation, blended by an IK
// weight the animations control (a flag per animation and in/out ramps
// marked by notetracks). Works on the model-space bone matrices the
// skeleton calculation leaves in the DObj; "r_useXAnimIK" switches it.
#pragma once

#include <cstdint>

#include "anim/dobj_skel.h"
#include "script/scr_stringlist.h"

struct DObj;
struct DObjAnimMat;

struct XAnimIKConfig {
  float cosMinElbow[4];  // the elbow opens at most to 160 degrees
  float cosMaxElbow[4];
  const char* name;  // null: no IK
  const ScrString* shoulderName;
  const ScrString* elbowName;
  const ScrString* wristName;
  const ScrString* targetName;
  uint32_t handFollowsTarget;
  ScrString inStartNote, inEndNote, outStartNote, outEndNote;  // 0 when never interned
};

inline constexpr char XANIM_IK_NAME[] = "left_hand";
// A blend node's children counted for the IK weight.
inline constexpr int32_t XANIM_IK_WEIGHT_SLOTS = 32;

void XAnimIK_InitConfig();
void XAnimIK_ClearConfig();
const XAnimIKConfig* XAnimIK_GetConfig();
// The skeleton calculation's first and last step.
void XAnimIK_Prepare(DObj* obj, XAnimIKState* state, uint32_t* boneMask);
void XAnimIK_Apply(DObj* obj, XAnimIKState* state, const uint32_t* boneMask);
// Installs the two as the skeleton calculation's hand-IK hooks.
void XAnimIK_InstallHooks();

// Steps of the two, for tests.
bool XAnimIK_FindBones(const DObj* obj, XAnimIKState* state);
void XAnimIK_GetTreeWeight(const DObj* obj, uint32_t info, const XAnimIKState* state, float* ikWeight,
                           float* treeWeight);
void XAnimIK_MarkChain(const DObj* obj, uint32_t first, uint32_t stop, uint32_t* boneMask, uint32_t* chain);
void XAnimIK_SolveArm(DObj* obj, DObjAnimMat* mats, const XAnimIKConfig* config, XAnimIKState* state);
