// Aim assist: how the gamepad turns the view. The look stick goes through a
// response curve and turn rates that follow aiming down the sights, with a
// slowdown over targets; on top of that the view snaps onto a target when
// aiming starts (auto-aim), follows a moving target while the stick moves
// (lock-on tracking), turns toward the enemy of a melee lunge and resists
// the stick near the edge of a clamped view. Each client-game frame the
// game's aim targets become a sorted list of screen rectangles; the user
// command code then hands its angles and stick axes here and takes back new
// angles, the aim-target entity and a melee distance. Main thread.
#pragma once

#include <cstdint>

#include "core/math/graph_file.h"

struct MemFile;
struct PlayerState;

// Most targets the sorted list keeps (the game's list has as many).
inline constexpr int32_t AIM_ASSIST_MAX_TARGETS = 64;
// The response curves "aim_assist/view_input_0.graph" to "_3.graph"; only
// the last one shapes the stick.
inline constexpr int32_t AIM_ASSIST_GRAPH_COUNT = 4;
inline constexpr int32_t AIM_ASSIST_STICK_GRAPH = 3;
// Two targets whose distances (or screen distances) differ by less than
// this share of the larger count as level. The single-precision value just
// above 0.21 is the threshold, not 0.21 itself.
inline constexpr float AIM_ASSIST_LEVEL_SHARE = 0.21000004f;
// The screen-distance handicap of a target that is no actor when two are
// level in distance: actors win up to this much farther from the centre.
inline constexpr float AIM_ASSIST_NON_ACTOR_PENALTY = 0.25f;
// The auto-aim lock's approach rate and the change below which it has
// settled (degrees).
inline constexpr float AIM_ASSIST_LOCK_RATE = 40.0f;
inline constexpr float AIM_ASSIST_LOCK_SETTLED = 0.001f;
// A lock may change its target during this long after it started (ms).
inline constexpr int32_t AIM_ASSIST_LOCK_SEARCH_MS = 250;
// Stick amounts below this leave lock-on tracking off.
inline constexpr float AIM_ASSIST_TRACK_DEADZONE = 0.05f;
// The melee distance a lunge reports stops this far short of the target.
inline constexpr float AIM_ASSIST_MELEE_STOP = 30.0f;
// The melee range with the melee-range perk.
inline constexpr float AIM_ASSIST_PERK_MELEE_RANGE = 125.0f;

struct AimTarget {
  uint16_t entityNum;
  float minX, minY, maxX, maxY;  // screen rectangle, -1..1
  float aimPos[3];
  float velocity[3];
  float distSq;        // from the player's view origin
  float screenDistSq;  // of the rectangle's centre from the screen centre
  uint32_t isActor;    // 1: an actor, aimed at a bone
};

struct AimScreenBox {
  float halfWidth;
  float halfHeight;
};

// What the player state says, taken once per frame.
struct AimPlayerSnapshot {
  uint32_t weapon;
  uint32_t weaponState;
  uint32_t weaponFlags;
  uint16_t meleeTarget;
  uint32_t pmFlags;
  float groundVelocity[3];
  uint32_t eFlags;
  uint32_t viewLock;
  float adsFraction;
  float frameSeconds;
  uint16_t groundEntityNum;
  int32_t time;
  float groundAngularVelocity[3];
  float refAngles[3];
  uint8_t meleePerk;
  uint8_t hasAmmo;
  uint8_t akimbo;
};

struct AimAssistState {
  AimPlayerSnapshot ps;
  float eyeOrigin[3];
  float viewAxis[3][3];
  float viewProj[4][4];
  float viewProjTransposed[4][4];
  uint8_t enabled;
  float fovScale;
  float zoomScale;
  float effectiveAds;
  float pitchRate;
  float yawRate;
  float signedPitchRate;
  float signedYawRate;
  float viewportWidth;
  float viewportHeight;
  float targetPrevPos[AIM_ASSIST_MAX_TARGETS][3];
  uint8_t targetPrevValid[AIM_ASSIST_MAX_TARGETS];
  // Auto-aim lock.
  uint16_t lockTarget;
  int32_t lockStartTime;
  uint8_t lockActive;
  float lockPitch;
  float lockTargetPitch;
  float lockYaw;
  float lockTargetYaw;
  // The scripted slowdown ("slowaim").
  uint8_t slowdownSet;
  float slowdownHipPitch;
  float slowdownHipYaw;
  float slowdownAdsPitch;
  float slowdownAdsYaw;
  // The target block.
  float targetOrigin[3];
  float targetViewAngles[3];
  uint32_t lastButtons;
  AimScreenBox slowdownBox;
  AimScreenBox autoAimBox;
  AimScreenBox meleeBox;
  AimScreenBox trackingBox;
  uint8_t meleeStage;  // 0 none, 1 started, 2 lunging
  uint16_t meleeTarget;
  float meleePitch;
  float meleeTargetPitch;
  float meleeYaw;
  float meleeTargetYaw;
  AimTarget targets[AIM_ASSIST_MAX_TARGETS];
  int32_t targetCount;
  uint16_t trackTarget;
};

// The user command's record in and out. The mouse passes zero axes and
// limits.
struct AimInput {
  float frameSeconds;
  float clientFrameSeconds;
  float pitch;
  float pitchAxis;
  float pitchSpeedLimit;
  float yaw;
  float yawAxis;
  float yawSpeedLimit;
  float forwardAxis;
  float sideAxis;
  uint32_t buttons;
  int32_t localClientNum;
  uint16_t aimTarget;
  uint8_t meleeDistance;
};
struct AimOutput {
  float pitch;
  float yaw;
  uint16_t aimTarget;
  uint8_t meleeDistance;
};

// The gamer profile's options aim assist reads, and the view placement's
// metrics: the client shell sits above the client game and installs this
// row in its start-up (none: the profile's defaults, the 640 x 480 screen).
struct AimAssistShellHooks {
  float (*viewSensitivity)(int32_t localClientNum);
  bool (*autoAim)(int32_t localClientNum);
  bool (*lockon)(int32_t localClientNum);
  bool (*slowdown)(int32_t localClientNum);
  // The view placement: its scale to real pixels and viewport size.
  void (*viewPlacement)(int32_t localClientNum, float* scaleToReal, float* viewportSize);
};
void AimAssist_SetShellHooks(const AimAssistShellHooks* hooks);  // null: none

// The weapon values aim assist reads (alternate mode resolved). The engine
// reads them from the weapon definition; tests may set a row of their own.
struct AimWeaponValues {
  float autoAimRange;
  float aimAssistRange;
  float aimAssistRangeAds;
  float meleeRange;
  float meleeBoxWidth;
  float meleeBoxHeight;
  float meleeTurnRate;
  int32_t type;
  int32_t weaponClass;
};
using AimWeaponValuesFunc = void (*)(uint32_t weapon, bool alternate, const PlayerState* ps, AimWeaponValues* out);
void AimAssist_SetWeaponValuesFunc(AimWeaponValuesFunc func);  // null: the definition's
void AimAssist_GetWeaponValues(uint32_t weapon, bool alternate, const PlayerState* ps, AimWeaponValues* out);

// ---- life ------------------------------------------------------------------------
void AimAssist_RegisterDvars();
// Zeroes the state and loads the four curves (a missing curve is the
// graph loader's error, code 1).
void AimAssist_Init(int32_t localClientNum);
// Zeroes the state and takes the player snapshot with no ground motion.
void AimAssist_Reset(int32_t localClientNum, const PlayerState* ps);
void AimAssist_UpdatePlayerState(int32_t localClientNum, const PlayerState* ps, const float* groundVelocity,
                                 const float* groundAngularVelocity);
// Rebuilds the sorted target list from the game's aim targets. A missing
// "j_spine4" on an actor with a model raises
// "AimAssist_GetTagPos: Cannot find tag [%s] on entity %i.\n" (code 1).
void AimAssist_UpdateTargets(int32_t localClientNum, const float* targetOrigin, const float* eyeOrigin,
                             const float* viewAngles, float tanHalfFovX, float tanHalfFovY);
// Entity processing: a player or a marked entity's origin is kept as its
// slot's previous position.
void AimAssist_RecordTargetPosition(int32_t entityNum);
void AimAssist_AddViewOriginDelta(int32_t localClientNum);
void AimAssist_UpdateGamepad(const AimInput* input, AimOutput* output);
void AimAssist_UpdateMouse(const AimInput* input, AimOutput* output);
void AimAssist_ScaleMouseInput(int32_t localClientNum, float* dx, float* dy);
void AimAssist_SetSlowdown(int32_t localClientNum, float hipPitch, float hipYaw, float adsPitch, float adsYaw);
void AimAssist_ClearSlowdown(int32_t localClientNum);
void AimAssist_ForgetEntity(int32_t localClientNum, int32_t entityNum);
// lastButtons (4 bytes), slowdownSet (1), the four slowdown scales (4 each).
inline constexpr int32_t AIM_ASSIST_SAVE_BYTES = 21;
void AimAssist_SaveRestore(int32_t localClientNum, MemFile* file);
void AimAssist_GetLockAngles(int32_t localClientNum, float* pitch, float* yaw);
void AimAssist_GetTurnRates(int32_t localClientNum, float* pitch, float* yaw);
bool AimAssist_IsAkimbo(const PlayerState* ps);

// Files a target into the sorted list by the list's order (the target
// that would land past the last place is dropped; a full list drops its
// last entry to make room).
void AimAssist_InsertTarget(AimAssistState* state, const AimTarget& target);
// The state of a local client (null outside them); tests read it.
AimAssistState* AimAssist_GetState(int32_t localClientNum);
const GraphFloat* AimAssist_GetGraph(int32_t index);
