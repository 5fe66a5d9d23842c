// Waypoints: an icon marking a point of the world on the HUD. The point is
// projected onto the screen; the icon shrinks with distance, fades near the
// screen centre or by a small show/hide state machine, and a point off the
// screen pins it to the border of a rounded rectangle or a circle, with a
// pointer turned towards the real position. Hud elements of the waypoint
// kind and the objective marker draw through here. Main thread.
#pragma once

#include <cstdint>

#include "bgame/bg_hudelem.h"

struct Material;
struct ScreenPlacement;
struct dvar;

enum WaypointFadeState : int32_t {
  WAYPOINT_FADE_SHOWN = 0,
  WAYPOINT_FADE_HIDDEN = 1,
  WAYPOINT_FADE_IN = 2,
  WAYPOINT_FADE_OUT = 3,
};

struct WaypointDrawInfo {
  const float* worldPoint;
  const Material* icon;  // null: no icon
  const float* color;
  const char* text;  // null: no text
  float yTweak;
  const Material* pointerMaterial;
  float pointerWidth, pointerHeight;
  uint8_t pointerOpaque;
  float pointerDistance;
  uint8_t rotateAtEdge;
  uint8_t crossfadeAtEdge;
  uint8_t centerFade;
  uint8_t onlyOffscreen;
  uint8_t iconAtTruePoint;
  uint8_t pinToEdge;
  uint8_t noDistanceScale;
  uint8_t aerial;
  uint8_t fadeMachine;
  float distance;
  uint8_t hideWhileOnScreen;
  int32_t fadeState;
  int32_t fadeTimer;
  uint8_t circleEdge;
  uint8_t customSize;
  int32_t customWidth, customHeight;
  uint8_t planar;
};

struct CgWaypointDvars {
  dvar* waypointDebugDraw;
  dvar* waypointIconWidth;
  dvar* waypointIconHeight;
  dvar* waypointOffscreenPointerWidth;
  dvar* waypointOffscreenPointerHeight;
  dvar* waypointOffscreenPointerDistance;
  dvar* waypointOffscreenDistanceThresholdAlpha;
  dvar* waypointOffscreenPadLeft;
  dvar* waypointOffscreenPadRight;
  dvar* waypointOffscreenPadTop;
  dvar* waypointOffscreenPadBottom;
  dvar* waypointOffscreenRoundedCorners;
  dvar* waypointOffscreenCornerRadius;
  dvar* waypointOffscreenScaleLength;
  dvar* waypointOffscreenScaleSmallest;
  dvar* waypointDistScaleRangeMin;
  dvar* waypointDistScaleRangeMax;
  dvar* waypointDistScaleSmallest;
  dvar* waypointSplitscreenScale;
  dvar* waypointScreenCenterFadeRadius;
  dvar* waypointScreenCenterFadeAdsMin;
  dvar* waypointScreenCenterFadeHipMin;
  dvar* waypointTweakY;
  dvar* hudElemPausedBrightness;
  dvar* waypointPlayerOffsetProne;
  dvar* waypointPlayerOffsetCrouch;
  dvar* waypointPlayerOffsetStand;
  dvar* objectiveFontSize;
  dvar* objectiveTextOffsetY;
  dvar* waypointOffscreenCircleRadius;
  dvar* objectiveFadeTooFar;
  dvar* objectiveFadeTooClose;
  dvar* objectiveFadeTimeGoingOn;
  dvar* objectiveFadeTimeGoingOff;
  dvar* objectiveFadeTimeWaitOn;
  dvar* objectiveFadeTimeWaitOff;
  dvar* objectiveHide;
  dvar* waypointAerialIconScale;
  dvar* waypointAerialIconMinSize;
  dvar* waypointAerialIconMaxSize;
};
extern CgWaypointDvars cg_waypointDvars;
// Registers the waypoint, hud-element and objective-marker dvars.
void CG_RegisterWaypointDvars();

// The pointer material of hud-element waypoints.
inline constexpr const char* CG_WAYPOINT_POINTER_MATERIAL = "hud_offscreenobjectivepointer";

void CG_DrawWaypoint(int32_t localClientNum, WaypointDrawInfo* info);
void CG_DrawHudElemWaypoint(int32_t localClientNum, const HudElem* elem, int32_t boneQueryPermission);
// Pins point (real pixels) to the inset border; dir and dist say where the
// real point lies from the pinned one. True when pinned.
bool CG_WaypointClampToEdge(int32_t localClientNum, float* point, float left, float right, float top, float bottom,
                            float cornerRadius, float* dirOut, float* distOut);
float CG_WaypointCenterFade(int32_t localClientNum, const ScreenPlacement* placement, const float* screenPoint);
float CG_WaypointDistanceScale(int32_t localClientNum, const float* worldPoint);
// Steps the info's fade state by the frame's milliseconds; the alpha.
float CG_WaypointFadeUpdate(int32_t localClientNum, WaypointDrawInfo* info, const float* screenPoint);
// The milliseconds left of a "flashed" shell shock (0: none).
int32_t CG_ShockFlashRemaining(int32_t localClientNum);
