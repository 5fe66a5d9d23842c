// The actor methods (the actor method table) and the settings they keep
// beside the actor record: allowed stances, the traversal's anim mode and
// the planned grenade throw.
#pragma once

#include <cstdint>

#include "script/scr_stringlist.h"
#include "script/scr_value.h"

struct Actor;

// Bit of GameEntity::svFlags that SetEntityFlag16 sets.
inline constexpr uint8_t SVF_SCRIPT_FLAG16 = 0x10;

// A planned grenade throw: where the grenade leaves and how fast.
struct GScrGrenadePlan {
  uint8_t planned;
  float origin[3];
  float velocity[3];
  // A plan toward a chosen target is made again from the hand at the
  // throw: the target and the speed (0 a throw, else a launch).
  uint8_t hasTarget;
  float target[3];
  float speed;
  // The throw's method (static text of the planner) and bounce setting.
  const char* method;
  uint8_t adjustForBounce;
};

// Level start: every slot's settings back to the defaults.
void GScr_ResetActorScriptExtras();
// Bits 0 stand, 1 crouch, 2 prone; 7 until a script sets them.
uint8_t GScr_GetActorAllowedStances(const Actor* actor);
// 1 gravity, 2 nogravity (the default), 3 noclip.
int32_t GScr_GetActorTraverseAnimMode(const Actor* actor);
// The grenade planner's result, which ThrowGrenade uses up: a plan with no
// target, thrown from the origin given.
void GScr_SetActorGrenadePlan(Actor* actor, const float* origin, const float* velocity);
const GScrGrenadePlan* GScr_GetActorGrenadePlan(const Actor* actor);

// The secondary weapon a script gave the actor (0 none) and its rounds.
uint32_t GScr_GetActorSecondaryWeapon(const Actor* actor, int32_t* outAmmo);
// The share of the line to a player enemy the actor sees (1 otherwise),
// as UpdateEnemySightFactor last measured it.
float GScr_GetActorSightFactor(const Actor* actor);
// The level time of the last charge check that passed (0 none).
int32_t GScr_GetActorChargeTime(const Actor* actor);
// The animation the actor plays on a turret (0 none).
uint32_t GScr_GetActorTurretAnim(const Actor* actor);

// The aim blend a script set up: rates per second in and out (1/time), the
// three animations, and the running blend (start ms, length ms, reversed).
struct GScrAimBlend {
  uint8_t animsSet;
  uint8_t running;
  uint8_t reverse;
  float rateIn;
  float rateOut;
  uint16_t anims[3];
  int32_t startTime;
  int32_t duration;
};
const GScrAimBlend* GScr_GetActorAimBlend(const Actor* actor);

// Node groups by name: the path code's name list answers a group's bit
// index (0..31) or -1 for a name not in it; until it installs its lookup no
// name is in the list.
using GScrNodeGroupLookup = int32_t (*)(ScrString name);
void GScr_SetNodeGroupLookup(GScrNodeGroupLookup lookup);
uint32_t GScr_GetActorNodeGroups(const Actor* actor);

void ActorScr_GetFixedNodeSafeVolume(ScrEntRef self, uint32_t index);
void ActorScr_ClearFixedNodeSafeVolume(ScrEntRef self, uint32_t index);
void ActorScr_IsInGoal(ScrEntRef self, uint32_t index);
void ActorScr_SetRunToPos(ScrEntRef self, uint32_t index);
void ActorScr_IsNearNode(ScrEntRef self, uint32_t index);
void ActorScr_IsAtClaimedNode(ScrEntRef self, uint32_t index);
void ActorScr_IsFacingClaimedNode(ScrEntRef self, uint32_t index);
void ActorScr_IsClaimedNodeBusy(ScrEntRef self, uint32_t index);
void ActorScr_ClearEnemy(ScrEntRef self, uint32_t index);
void ActorScr_SetEntityTarget(ScrEntRef self, uint32_t index);
void ActorScr_ClearEntityTarget(ScrEntRef self, uint32_t index);
void ActorScr_SetThreatDirection(ScrEntRef self, uint32_t index);
void ActorScr_ClearThreatDirection(ScrEntRef self, uint32_t index);
void ActorScr_SetFlashBanged(ScrEntRef self, uint32_t index);
void ActorScr_SetEngagementMinDist(ScrEntRef self, uint32_t index);
void ActorScr_SetEngagementMaxDist(ScrEntRef self, uint32_t index);
void ActorScr_SetSpeciesMask(ScrEntRef self, uint32_t index);
void ActorScr_SetNotSolid(ScrEntRef self, uint32_t index);
void ActorScr_SetSolid(ScrEntRef self, uint32_t index);
void ActorScr_StopUseTurret(ScrEntRef self, uint32_t index);
void ActorScr_SetTraverseAnimMode(ScrEntRef self, uint32_t index);
void ActorScr_SetAnimMode(ScrEntRef self, uint32_t index);
void ActorScr_SetOrientMode(ScrEntRef self, uint32_t index);
void ActorScr_ShouldFaceMotion(ScrEntRef self, uint32_t index);
void ActorScr_GetGroundEntType(ScrEntRef self, uint32_t index);
void ActorScr_AnimCustom(ScrEntRef self, uint32_t index);
void ActorScr_IsInScriptedState(ScrEntRef self, uint32_t index);
void ActorScr_GetTraversalStartNode(ScrEntRef self, uint32_t index);
void ActorScr_GetTraversalEndNode(ScrEntRef self, uint32_t index);
void ActorScr_GetNodeAfterTraversal(ScrEntRef self, uint32_t index);
void ActorScr_GetNextTraversalNode(ScrEntRef self, uint32_t index);
void ActorScr_SetCollideWithBodies(ScrEntRef self, uint32_t index);
void ActorScr_SetGoalNode(ScrEntRef self, uint32_t index);
void ActorScr_SetGoalPos(ScrEntRef self, uint32_t index);
void ActorScr_SetGoalEntity(ScrEntRef self, uint32_t index);
void ActorScr_SetGoalVolume(ScrEntRef self, uint32_t index);
void ActorScr_SetGoalVolumeAuto(ScrEntRef self, uint32_t index);
void ActorScr_GetGoalVolume(ScrEntRef self, uint32_t index);
void ActorScr_ClearGoalVolume(ScrEntRef self, uint32_t index);
void ActorScr_SetFixedNodeSafeVolume(ScrEntRef self, uint32_t index);
void ActorScr_SetLookAtLimits(ScrEntRef self, uint32_t index);
void ActorScr_StopLookAt(ScrEntRef self, uint32_t index);
void ActorScr_IsPathShorterThan(ScrEntRef self, uint32_t index);
void ActorScr_IsLookaheadAtPathEnd(ScrEntRef self, uint32_t index);
void ActorScr_SetAllowedStances(ScrEntRef self, uint32_t index);
void ActorScr_IsStanceAllowed(ScrEntRef self, uint32_t index);
void ActorScr_IsSuppressionWaiting(ScrEntRef self, uint32_t index);
void ActorScr_IsSuppressed(ScrEntRef self, uint32_t index);
void ActorScr_HasSuppressor(ScrEntRef self, uint32_t index);
void ActorScr_ThrowGrenade(ScrEntRef self, uint32_t index);
void ActorScr_SetLookAtAnims(ScrEntRef self, uint32_t index);
void ActorScr_LookAtPos(ScrEntRef self, uint32_t index);
void ActorScr_LookAtEntity(ScrEntRef self, uint32_t index);
void ActorScr_StartAnimScripted(ScrEntRef self, uint32_t index);
void ActorScr_SetDogTarget(ScrEntRef self, uint32_t index);
void ActorScr_SetDogCommand(ScrEntRef self, uint32_t index);
void ActorScr_SetDogFloatA(ScrEntRef self, uint32_t index);
void ActorScr_IsDogFollowingGoalEntity(ScrEntRef self, uint32_t index);
void ActorScr_SetDogFloatB(ScrEntRef self, uint32_t index);
void ActorScr_IsDogDriven(ScrEntRef self, uint32_t index);
void ActorScr_SetDogByteA(ScrEntRef self, uint32_t index);
void ActorScr_SetDogByteB(ScrEntRef self, uint32_t index);
void ActorScr_GetDogNode(ScrEntRef self, uint32_t index);
void ActorScr_GetDogSecondEntity(ScrEntRef self, uint32_t index);
void ActorScr_ClearDogAttackFlags(ScrEntRef self, uint32_t index);
void ActorScr_SetDogAttackFlags(ScrEntRef self, uint32_t index);
void ActorScr_StopFiring(ScrEntRef self, uint32_t index);
void ActorScr_GetLastNoticeReason(ScrEntRef self, uint32_t index);
void ActorScr_SetEntityFlag16(ScrEntRef self, uint32_t index);
void ActorScr_GetMotionAngle(ScrEntRef self, uint32_t index);
void ActorScr_GetTurret(ScrEntRef self, uint32_t index);
void ActorScr_CanSeeEnemyNode(ScrEntRef self, uint32_t index);
void ActorScr_IsNodeAlongPath(ScrEntRef self, uint32_t index);
void ActorScr_GetMuzzlePos(ScrEntRef self, uint32_t index);
void ActorScr_GetMuzzleAngles(ScrEntRef self, uint32_t index);
void ActorScr_GetMuzzleSideOffsetPos(ScrEntRef self, uint32_t index);
void ActorScr_CanShootPoint(ScrEntRef self, uint32_t index);
void ActorScr_HasClearShot(ScrEntRef self, uint32_t index);
void ActorScr_CanSeeEntity(ScrEntRef self, uint32_t index);
void ActorScr_SawEntityRecently(ScrEntRef self, uint32_t index);
void ActorScr_IsThreatNearPoint(ScrEntRef self, uint32_t index);
void ActorScr_IsThreatInVolume(ScrEntRef self, uint32_t index);
void ActorScr_SetSecondaryWeapon(ScrEntRef self, uint32_t index);
void ActorScr_PickUpGrenade(ScrEntRef self, uint32_t index);
void ActorScr_UseTurret(ScrEntRef self, uint32_t index);
void ActorScr_CanUseTurret(ScrEntRef self, uint32_t index);
void ActorScr_GetFaceNodePos(ScrEntRef self, uint32_t index);
void ActorScr_SetTurretAnim(ScrEntRef self, uint32_t index);
void ActorScr_MayMoveToPoint(ScrEntRef self, uint32_t index);
void ActorScr_CheckGrenadeThrowPos(ScrEntRef self, uint32_t index);
void ActorScr_GetAimAngles(ScrEntRef self, uint32_t index);
void ActorScr_DropWeapon(ScrEntRef self, uint32_t index);
void ActorScr_MayChargeTo(ScrEntRef self, uint32_t index);
void ActorScr_MayChargeBetween(ScrEntRef self, uint32_t index);
void ActorScr_Teleport(ScrEntRef self, uint32_t index);
void ActorScr_ForceTeleport(ScrEntRef self, uint32_t index);
void ActorScr_TeleportWithin(ScrEntRef self, uint32_t index);
void ActorScr_IsFriendlyClearOfPoint(ScrEntRef self, uint32_t index);
void ActorScr_CheckGrenadeThrow(ScrEntRef self, uint32_t index);
void ActorScr_CheckGrenadeLaunch(ScrEntRef self, uint32_t index);
void ActorScr_CheckGrenadeLaunchPos(ScrEntRef self, uint32_t index);
void ActorScr_StartTraverseArrival(ScrEntRef self, uint32_t index);
void ActorScr_FireProjectile(ScrEntRef self, uint32_t index);
void ActorScr_UpdateEnemySightFactor(ScrEntRef self, uint32_t index);
void ActorScr_FindReacquireStep(ScrEntRef self, uint32_t index);
void ActorScr_FindPathToEnemy(ScrEntRef self, uint32_t index);
void ActorScr_TrimPathToEnemySight(ScrEntRef self, uint32_t index);
void ActorScr_StartReacquire(ScrEntRef self, uint32_t index);
void ActorScr_FindPathTowardEnemy(ScrEntRef self, uint32_t index);
void ActorScr_EnterNonCombat(ScrEntRef self, uint32_t index);
void ActorScr_StartAimBlend(ScrEntRef self, uint32_t index);
void ActorScr_SetAimBlendTime(ScrEntRef self, uint32_t index);
void ActorScr_SetAimBlendAnims(ScrEntRef self, uint32_t index);
void ActorScr_BlendAdditiveAnims(ScrEntRef self, uint32_t index);
void ActorScr_StartCoverScript(ScrEntRef self, uint32_t index);
void ActorScr_WasMeleedBy(ScrEntRef self, uint32_t index);
void ActorScr_AllowNodeGroup(ScrEntRef self, uint32_t index);
void ActorScr_DisallowNodeGroup(ScrEntRef self, uint32_t index);
