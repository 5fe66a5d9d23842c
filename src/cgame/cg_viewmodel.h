// The first-person view model: one DObj per hand built from the hands, the
// weapon's view model and its attachments' models, rebuilt when the weapon,
// its alternate mode, its dual-wield state or the hands model changes; the
// per-frame flags that hide the weapon, its scope parts or listed bones; the
// two hands' pose records; the ADS fraction the view model follows.
#pragma once

#include <cstdint>

#include "script/scr_stringlist.h"

struct ClientGameState;
struct DObj;
struct MemFile;
struct PlayerState;
struct XModel;
struct XAnimNotifyInfo;

inline constexpr int32_t CG_VIEWMODEL_HIDDEN_BONES = 15;
inline constexpr int32_t CG_VIEWMODEL_KEPT_SLOTS = 11;
extern const uint16_t CG_VIEWMODEL_KEPT_SLOT_LIST[CG_VIEWMODEL_KEPT_SLOTS];

struct CgViewModelPose {
  float origin[3];
  float angles[3];
  float prevOrigin[3];
  float prevAngles[3];
};

// Installs the motion tracker's answers from the view model, the compass
// and the predicted player (the held weapon's, the arms' or a custom
// attachment's screen, hand 0's screen tags and entity, the actor slots).
// Run from the client's start-up.
void CG_InstallMotionTrackerHooks();

// The hands' DObj entity numbers: (local client + 2000) x 2 + hand.
int32_t CG_GetViewModelHandEntityNum(int32_t localClientNum, int32_t hand);

void CG_CreateViewModel(int32_t localClientNum, const PlayerState* ps, uint32_t weapon, XModel* handsModel,
                        bool blendIn, bool forceNewTrees, bool forceAnimRebuild);
// Per frame, after CG_UpdateViewModelWeapon.
void CG_UpdateViewModel(int32_t localClientNum);
void CG_UpdateViewModelWeapon(int32_t localClientNum);
// Rebuilds with the model when it differs from the hands in use and the
// current weapon has a view model.
void CG_SetViewModelHands(int32_t localClientNum, XModel* handsModel);
void CG_FreeViewModelDObjs(int32_t localClientNum);
// Frees both hands' DObjs and trees and clears the records (a local
// client's reset).
void CG_FreeViewModels(int32_t localClientNum);

// The hidden-bone list (at most 15 names): a bone's index in the list, 15
// when the list is full and the name new.
int32_t CG_HideViewModelBone(int32_t localClientNum, ScrString bone);
void CG_UnhideViewModelBone(int32_t localClientNum, ScrString bone);
int32_t CG_GetHiddenViewModelBoneCount(int32_t localClientNum);
// The list's bone at index (0 outside the list).
ScrString CG_GetHiddenViewModelBone(int32_t localClientNum, int32_t index);

void CG_SetDObjBoneHidden(DObj* obj, ScrString bone, bool hidden);
bool CG_IsDObjBoneHidden(const DObj* obj, ScrString bone);
void CG_HideReticleTags(int32_t localClientNum, DObj* obj);
void CG_UpdateViewModelHidePartsForWeapon(int32_t localClientNum, bool alt);

void CG_SetViewModelPlacement(DObj* obj, int32_t localClientNum, int32_t hand, const float* origin,
                              const float (*axis)[3]);
void CG_SaveViewModelPrevPlacement(int32_t localClientNum, int32_t hand);
const CgViewModelPose* CG_GetViewModelPose(int32_t localClientNum, int32_t hand);
// The notetracks the hand's anims passed in this frame's upkeep (none when
// the upkeep did not step the hand this frame).
const XAnimNotifyInfo* CG_GetViewModelFrameNotetracks(int32_t localClientNum, int32_t hand, int32_t* outCount);

// The ADS fraction the view model follows (0-1), over the weapon's ADS view
// fractions; the ADS state flag it reads follows the player's fraction.
float CG_GetViewModelAdsFraction(const PlayerState* ps, uint32_t weapon);
void CG_UpdateAdsState(const PlayerState* ps);
// The weapon's two ADS view-model fractions (zoom in from rest, otherwise);
// false for a weapon without them.
bool CG_GetWeaponAdsViewFractions(uint32_t weapon, float* outIn, float* outOut);

// The weapon the DObjs were last built for, the recorded dual-wield state.
uint32_t CG_GetViewModelWeapon(int32_t localClientNum);
void CG_SetViewModelWeapon(int32_t localClientNum, uint32_t weapon);
// The hand's fire-anim timer: the client time the fire anim began, 0 none,
// -1 a settle pending (null for a hand or client out of range).
int32_t* CG_GetViewModelFireAnimTimer(int32_t localClientNum, int32_t hand);
// Builds of the hands' DObjs since the last reset (statistics and tests).
int32_t CG_GetViewModelBuildCount(int32_t localClientNum);

// Save game: the hands' anim trees (each flagged hand), the hidden flag.
void CG_SaveViewModelAnimTrees(MemFile* file);
void CG_RestoreViewModel(MemFile* file, const PlayerState* ps, int32_t localClientNum);
