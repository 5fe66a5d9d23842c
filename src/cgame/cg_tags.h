// The effects bolted to the first-person weapon models: per hand a list of
// {effect handle, bone} pairs, so that a rebuilt view model can carry them.
#pragma once

#include <cstdint>

inline constexpr int32_t CG_VIEW_MODEL_BOLTS_PER_HAND = 64;
inline constexpr int32_t CG_VIEW_MODEL_HANDS = 2;
// Client-only entity numbers that can be a hand's view model.
inline constexpr int32_t CG_VIEW_MODEL_BOLT_FIRST_ENTITY = 4000;
inline constexpr int32_t CG_VIEW_MODEL_BOLT_LAST_ENTITY = 4359;

struct FxEffectDef;

struct CgViewModelBolt {
  const FxEffectDef* effect;
  uint32_t bone;
};

// The view-model entity number of a hand: (local client + 2000) x 2 + hand.
int32_t CG_ViewModelHandEntity(int32_t localClientNum, int32_t hand);
// Appends the pair to the hand whose view model the entity is, unless it is
// listed already or the list is full; other entities are not recorded.
void CG_RecordViewModelBolt(int32_t localClientNum, const FxEffectDef* effect, int32_t entityNum, uint32_t bone);
int32_t CG_GetViewModelBolts(int32_t localClientNum, int32_t hand, const CgViewModelBolt** out);
void CG_ClearViewModelBolts(int32_t localClientNum, int32_t hand);

// ---- posing on demand and tag queries ---------------------------------------------
//
// Nothing computes a client model's skeleton until some code asks for a
// bone, a tag or the whole pose in the current frame; the skeleton then
// lives in the client's per-frame scratch memory, reached through the hook
// row below. Skeletons are in the model's space: the queries place them in
// the world with the model's placement (its entity's interpolated origin
// and angles, or a view-model hand's pose).

struct DObj;
struct DObjAnimMat;

// What the client game asks of the client's skeleton scratch: the frame's
// skeleton stamp, an allocation from the frame's half (null when it is
// exhausted), and the move to the other half at the client game's frame
// start. The scratch's owner installs the row at the client's start-up.
struct CgSkelHooks {
  uint32_t (*timeStamp)();
  void* (*alloc)(uint32_t size);
  void (*advanceFrame)();
};
void CG_SetSkelHooks(const CgSkelHooks* hooks);  // null: none (no model can be posed)
// The frame's skeleton scratch moves to its other half (nothing without the
// row).
void CG_AdvanceSkelFrame();
// The frame's skeleton stamp; false without the client's hooks.
bool CG_GetSkelTimeStamp(uint32_t* out);

// Where a model stands in the world.
struct CgModelPose {
  float origin[3];
  float axis[3][3];
};
// A model at an origin, turned by pitch, yaw and roll in degrees.
void CG_ModelPoseFromAngles(const float* origin, const float* angles, CgModelPose* out);
// A model-space bone matrix placed in the world with the model's pose
// (either output may be null).
void CG_PlaceBoneMatrix(const CgModelPose* pose, const DObjAnimMat* mat, float (*outAxis)[3], float* outOrigin);
// The pose that puts the model's frame skeleton in the world: the model's
// own pose, or, when a controller placed the skeleton's roots against an
// offset (the view origin of its frame), that offset with no turn. Read it
// with the bone matrices, under the model's lock while another thread may
// pose the model. out may be pose.
void CG_GetSkelPlacement(const CgModelPose* pose, const DObj* obj, CgModelPose* out);
// An entity's placement (a client entity below 4000, a view-model hand
// from 4000 on); false for any other number.
bool CG_GetEntityModelPose(int32_t localClientNum, int32_t entityNum, CgModelPose* out);

// The skeleton of the model for this frame with the bones of the mask
// posed (the mask grows by what they depend on); null without skeleton
// memory. Each pass runs the client game's bone controllers first
// (CG_DoEntityControllers, cg_controllers.h): the bones they claim keep
// their pose, the animation poses the rest.
DObjAnimMat* CG_DObjCalcSkel(const CgModelPose* pose, DObj* obj, uint32_t* boneMask);
// CG_DObjCalcSkel for a caller that carries the frame's skeleton stamp: the
// bones of the mask are posed under the model's lock only when the stamp is
// still the frame's (an older frame's skeleton memory may be reused by now);
// null otherwise or without skeleton memory.
DObjAnimMat* CG_DObjCalcSkelLocked(DObj* obj, uint32_t skelTimeStamp, uint32_t* boneMask);
// Makes sure the model has skeleton memory for this frame and answers
// whether the bone is posed in it already. An exhausted scratch stops the
// program.
bool CG_DObjPrepareBone(DObj* obj, int32_t bone);
// Poses the bone and what it depends on for this frame, once.
void CG_DObjCalcBone(const CgModelPose* pose, DObj* obj, int32_t bone);

// The tag's matrix in the frame skeleton (model space, or relative to the
// skeleton's placement offset: CG_GetSkelPlacement); null without the tag
// or a skeleton.
const DObjAnimMat* CG_DObjGetTagMatrixLocal(const CgModelPose* pose, DObj* obj, const char* tagName);
// By bone index: false without a skeleton (or a bone beyond the model).
bool CG_DObjGetBoneWorldMatrix(const CgModelPose* pose, DObj* obj, int32_t bone, float (*outAxis)[3],
                               float* outOrigin);
bool CG_DObjGetBoneWorldPos(const CgModelPose* pose, DObj* obj, int32_t bone, float* outOrigin);
// By tag name: false when the tag is missing.
bool CG_DObjGetWorldTagMatrix(const CgModelPose* pose, DObj* obj, const char* tagName, float (*outAxis)[3],
                              float* outOrigin);
bool CG_DObjGetWorldTagPos(const CgModelPose* pose, DObj* obj, const char* tagName, float* outOrigin);
// The tag's rotation in the world as a unit quaternion (x, y, z, w).
bool CG_DObjGetTagQuat(const CgModelPose* pose, DObj* obj, const char* tagName, float* outQuat);
// The world axis of a bone matrix (rotation scaled by 2 / |q|^2).
void CG_BoneMatrixToAxis(const DObjAnimMat* mat, float (*outAxis)[3]);

// The same on an entity's record and model.
bool CG_GetEntityTagPos(int32_t localClientNum, int32_t entityNum, const char* tagName, float* outOrigin);
bool CG_GetEntityTagMatrix(int32_t localClientNum, int32_t entityNum, const char* tagName, float (*outAxis)[3],
                           float* outOrigin);
// The canonical name of a bone of the entity's model; 0 without one.
uint32_t CG_GetEntityBoneName(int32_t localClientNum, int32_t entityNum, int32_t bone);
bool CG_GetEntityTagBoneIndex(int32_t localClientNum, int32_t entityNum, const char* tagName, uint8_t* outIndex);
// The world axis and origin of a bone of an entity's client model, placed
// with the pose of the entity the model belongs to (the effects bolted to a
// bone); false for a model of no entity or without a skeleton.
bool CG_GetDObjBoneOrientation(int32_t localClientNum, DObj* obj, int32_t bone, float (*outAxis)[3],
                               float* outOrigin);
// Rows 0-2 the axis, row 3 the origin, as the effects system places the
// bone; false when it cannot.
bool CG_GetEntityTagWorldMatrix(int32_t localClientNum, int32_t entityNum, const char* tagName,
                                float (*outMatrix)[3]);

// ---- effects bolted to tags -----------------------------------------------------
//
// Each finds the tag's bone on the entity's model afresh and does nothing
// when the entity has no model or the model no such tag. Every play is for
// local client 0 at the client-game time, whatever client or mask is asked.

// Also records the effect for a view-model hand (CG_RecordViewModelBolt).
void CG_PlayBoltedEffectOnTag(int32_t localClientNum, const FxEffectDef* def, int32_t entityNum,
                              const char* tagName);
// Not recorded for the view model.
void CG_PlayBoltedEffectOnTagForMask(int32_t localClientNum, const FxEffectDef* def, int32_t entityNum,
                                     const char* tagName);
// At the bone of that name in a later model of the entity's DObj than the
// first match (a dual-wield entity's second weapon); nothing without one.
void CG_PlayBoltedEffectOnSecondTag(int32_t localClientNum, const FxEffectDef* def, int32_t entityNum,
                                    const char* tagName);
// Stop lets the effect's particles finish; kill ends it at once.
void CG_StopBoltedEffectOnTag(int32_t localClientNum, const FxEffectDef* def, int32_t entityNum,
                              const char* tagName);
void CG_KillBoltedEffectOnTag(int32_t localClientNum, const FxEffectDef* def, int32_t entityNum,
                              const char* tagName);
