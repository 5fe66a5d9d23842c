// The view calculation: once a frame, after the entities were added, the
// client game computes where the local player looks from and how (the
// ViewDefinition in the client-game state, and its view angles): near
// plane, blur, the eye with its first-person offsets, the view-height
// smoothing and the prediction-error decay, the linked-entity and
// remote-missile views, camera shake and the axis. Beside it: the dvars
// that publish the view, the sun position, a repeating view effect and the
// headroom above the player.
#pragma once

#include <cstdint>

struct ClientEntity;
struct ClientGameState;

// What the view keeps per local client between frames and publishes to the
// HUD and the view weapon.
struct CgViewState {
  // Copies for other users.
  float playerOrigin[3];   // before offsets
  float viewOrigin[3];     // after offsets
  float playerViewAngles[3];
  float viewOffsetAngles[3];
  // The time the prediction error was recorded (0: none).
  int32_t predictionErrorTime;
  // View-height step recorded by the prediction when the eye jumps.
  float stepViewHeightDelta;
  int32_t stepViewHeightTime;
  // Landing deflection (units) and its time.
  float landChange;
  int32_t landTime;
  // Blur radii the scripts (through the HUD) and the shell shock ask for.
  float scriptedBlur;
  float shockBlur;
  // The cube-map face being captured (0: none, 1..6: +x, -x, +y, -y, +z,
  // -z) and its size in pixels.
  int32_t cubeMapFace;
  int32_t cubeMapSize;
  // The weapon's view kick: angles pulled back to rest by their springs,
  // their velocities and the centering speeds (aiming, hip).
  float kickAngles[3];
  float kickVelocity[3];
  float kickCenterSpeeds[2];
  // The camera's bob record (landing scales and the idle drift).
  float landPitchScale;
  float landRollScale;
  float idleScale;
  // The weapon-bob angle offset, and the view of the turret the player uses.
  float weaponBobAngles[3];
  uint8_t turretViewActive;
  // The used turret's axis (its entity's lerp axis) and, while the view
  // follows its "tag_player" axis, the angles of that axis.
  float turretViewAxis[3][3];
  float turretViewAngles[3];
  // The view before the view model's "tag_camera" took it.
  float cameraTagSavedAxis[3][3];
  float cameraTagSavedOrigin[3];
  // The turret's raw angles (pitch, yaw) of the previous frame, and the
  // smoothed angles its entity is drawn at.
  float turretPrevAngles[2];
  float turretSmoothedAngles[2];
  int32_t turretSmoothingStarted;  // 0: the next frame starts over
  // The view angles before the crosshair's vertical offset lifted them.
  float anglesBeforeCrosshairOffset[3];
  // The missile camera.
  uint8_t missileFirstFrame;
  uint8_t missileCameraActive;
  uint8_t linkedViewUsed;
  uint8_t hideViewWeapon;
  float missileAngles[3];
  // Free height above the player's origin (largest float: nothing within
  // 1024 units).
  float headroom;
  float sunPosition[3];
  float sunVisibility;
  float zoomRatio;
  float horizontalSpeed;
  // Field-of-view lerps (the field-of-view step sets them running).
  int32_t fovScaleLerpRemaining;
  float fovScaleCurrent;
  float fovScaleTarget;
  int32_t fovLerpRemaining;
  float fovLerpStart;
  float vehicleFov;
  // This frame's field of view in degrees (zoom and weapon state included).
  float fieldOfView;
  // The repeating view effect (period below 1: off).
  char effectName[64];
  float effectOrigin[3];
  int32_t effectLastPlayTime;
  int32_t effectPeriod;
};

// The player state's turret view mode that sways the view.
inline constexpr uint8_t CG_TURRET_VIEW_MODE_SWAY = 2;
inline constexpr int32_t CG_REMOTE_MISSILE_TAG_CONFIGSTRING = 5295;
// Configstrings the client keeps (the remote-missile tag must name one).
inline constexpr int32_t CG_VIEW_CONFIGSTRING_COUNT = 5472;

// Registers the missile-camera and view dvars (the client game's start).
void CG_RegisterViewDvars();
CgViewState* CG_GetViewState(int32_t localClientNum);  // null outside the local clients
// Back to what start-up leaves.
void CG_ResetViewState(int32_t localClientNum);

void CG_ComputeView(int32_t localClientNum);
// What the sound listener, the doppler and the effects' drawing take of the
// view of local client 0: its origin and axis rows (forward, left, up), the
// predicted player's velocity and the tangents of half the horizontal and
// vertical field of view.
struct CgViewRecord {
  float origin[3];
  float axis[3][3];
  float velocity[3];
  float tanHalfFovX;
  float tanHalfFovY;
};
// False (the record cleared) for any local client but 0 or before the
// client game's state exists.
bool CG_GetViewRecord(int32_t localClientNum, CgViewRecord* out);
// The blur the scripts ask for (through the HUD) and the shell shock's.
void CG_SetScriptedViewBlur(int32_t localClientNum, float radius);
void CG_SetShockViewBlur(int32_t localClientNum, float radius);
// The renderer captures a cube-map face (1..6, 0: none) of size pixels from
// the player's eye.
void CG_SetCubeMapCapture(int32_t localClientNum, int32_t face, int32_t size);
// A shot's view kick: the velocities are added to the running kick.
void CG_AddViewKick(int32_t localClientNum, const float* velocity, const float* centerSpeeds);
// The view of the turret or vehicle the player uses: the eye at its
// "tag_player" (and the tag's axis while the player state asks for it).
void CG_ComputeTurretView(int32_t localClientNum);
// The newest user command steers the missile camera over the frame.
void CG_SteerMissileCamera(int32_t localClientNum);
void CG_ApplyFirstPersonOffsets(int32_t localClientNum, ClientGameState* cgs);
void CG_SmoothViewHeight(ClientGameState* cgs);
bool CG_ComputeLinkedView(int32_t localClientNum);
bool CG_ComputeRemoteMissileView(int32_t localClientNum);
void CG_ShakeRemoteMissileView(ClientGameState* cgs, const ClientEntity* missile);
void CG_UpdateViewPositionDvars(const ClientGameState* cgs);
// The renderer's description of the view CG_SubmitScene last handed it.
struct RefDef;
const RefDef* CG_GetRendererView(int32_t localClientNum);
void CG_ComputeSunPosition(int32_t localClientNum, const float* sunDirection);
void CG_SetSunVisibility(int32_t localClientNum, float fraction);
// Plays the repeating view effect once (the frame's gate is
// CG_ReplayViewEffect: a period of 1 or more and its time come).
void CG_RepeatViewEffect(int32_t localClientNum);
void CG_SetRepeatingViewEffect(int32_t localClientNum, const char* name, const float* origin, int32_t period);
void CG_MeasureHeadroom(ClientGameState* cgs);
void CG_SetViewRenderCmdFlag(int32_t localClientNum, uint8_t flag);
void CG_SetViewTangents(int32_t localClientNum, float fovDegrees);
// Keeps the view angles before the offset, then (unless noclip, ufo or
// driving) lifts the pitch by atan(tanHalfFovY x "cg_crosshairVerticalOffset").
void CG_ApplyCrosshairVerticalOffset(int32_t localClientNum, ClientGameState* cgs);
// The camera of the view model's "tag_camera" (on foot with a weapon): each
// hand's DObj in turn is placed at the view and its tag becomes the view.
void CG_ComputeCameraTagView(int32_t localClientNum);
// Once a frame after the view weapon: the drawn angles of a used turret
// follow its raw angles within the weapon's turn-speed limits.
void CG_SmoothTurretViewAngles(int32_t localClientNum);
struct MemFile;
// The save's vehicle-view block, both ways by the file's direction: the
// smoothing flag (4 bytes), the turret axis, the turret-view byte and the
// turret view angles.
void CG_ArchiveVehicleViewState(int32_t localClientNum, MemFile* file);
inline constexpr int32_t CG_VEHICLE_VIEW_SAVE_BYTES = 4 + 36 + 1 + 12;
