// The anim methods (the anim method table) and the routines they share
// with the actor methods and the entity code: the tree of an entity or a
// script error, the changed mark, the entity's own tree, and the start
// and stop of scripted animations.
#pragma once

#include <cstdint>

#include "script/scr_value.h"

struct DObj;
struct GameEntity;
struct XAnims;
struct XAnimTree;

// The entity's animation tree, or a script error (null).
XAnimTree* GScr_GetEntAnimTreeOrError(GameEntity* ent);
// The skeleton is stale; unless the entity's flag 0x1000 is set, its flag
// 0x10000 marks the animation changed.
void GScr_MarkEntAnimChanged(GameEntity* ent, DObj* obj);
// The entity's own tree becomes one of the set (kept when it already is),
// the skeletal object is rebuilt and the old tree freed.
void GScr_SetEntAnimTree(GameEntity* ent, const XAnims* anims);
// An actor in its animscripted state leaves it; the scripted animation
// fades out over 0.2 s and its record is freed.
void GScr_StopScriptedAnim(GameEntity* ent);
// (notify, origin, angles, anim [, mode [, root anim [, blend time]]]):
// mode 1 is the script's call, which for an actor enters the animscripted
// state and starts the scripted thread; mode 0 (the thread's call back)
// and other entities start the move directly.
void GScr_AnimScripted(ScrEntRef self, int32_t mode);
// (notify, origin, angles, anim [, mode [, root anim]]) without the state.
void GScr_AnimScriptedDirect(ScrEntRef self);

void GScr_SetAnim(ScrEntRef self, uint32_t index);
void GScr_SetAnimLocal(ScrEntRef self, uint32_t index);
void GScr_SetAnimRestart(ScrEntRef self, uint32_t index);
void GScr_SetAnimLocalRestart(ScrEntRef self, uint32_t index);
void GScr_SetAnimKnob(ScrEntRef self, uint32_t index);
void GScr_SetAnimKnobLocal(ScrEntRef self, uint32_t index);
void GScr_SetAnimKnobRestart(ScrEntRef self, uint32_t index);
void GScr_SetAnimKnobLocalRestart(ScrEntRef self, uint32_t index);
void GScr_SetAnimKnobAll(ScrEntRef self, uint32_t index);
void GScr_SetAnimKnobAllLocal(ScrEntRef self, uint32_t index);
void GScr_SetAnimKnobAllRestart(ScrEntRef self, uint32_t index);
void GScr_SetAnimKnobAllLocalRestart(ScrEntRef self, uint32_t index);
void GScr_SetFlaggedAnim(ScrEntRef self, uint32_t index);
void GScr_SetFlaggedAnimLocal(ScrEntRef self, uint32_t index);
void GScr_SetFlaggedAnimRestart(ScrEntRef self, uint32_t index);
void GScr_SetFlaggedAnimLocalRestart(ScrEntRef self, uint32_t index);
void GScr_SetFlaggedAnimKnob(ScrEntRef self, uint32_t index);
void GScr_SetFlaggedAnimKnobLocal(ScrEntRef self, uint32_t index);
void GScr_SetFlaggedAnimKnobRestart(ScrEntRef self, uint32_t index);
void GScr_SetFlaggedAnimKnobLocalRestart(ScrEntRef self, uint32_t index);
void GScr_SetFlaggedAnimKnobAll(ScrEntRef self, uint32_t index);
void GScr_SetFlaggedAnimKnobAllRestart(ScrEntRef self, uint32_t index);
void GScr_UseAnimTree(ScrEntRef self, uint32_t index);
void GScr_ClearAnimTree(ScrEntRef self, uint32_t index);
void GScr_HasAnimTree(ScrEntRef self, uint32_t index);
void GScr_SetAnimWeightNow(ScrEntRef self, uint32_t index);
void GScr_ClearAnim(ScrEntRef self, uint32_t index);
void GScr_SetAnimRate(ScrEntRef self, uint32_t index);
void GScr_GetAnimTime(ScrEntRef self, uint32_t index);
void GScr_GetAnimWeight(ScrEntRef self, uint32_t index);
void GScr_GetAnimAssetByte(ScrEntRef self, uint32_t index);
void GScr_CopyAnimTreeFrom(ScrEntRef self, uint32_t index);
void GScr_HasModelAuxCount(ScrEntRef self, uint32_t index);
void GScr_AnimScriptedMethod(ScrEntRef self, uint32_t index);
void GScr_AnimScriptedDirectMethod(ScrEntRef self, uint32_t index);
void GScr_StopAnimScripted(ScrEntRef self, uint32_t index);
