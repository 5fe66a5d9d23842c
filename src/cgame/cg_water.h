// The local player's view around water: the water-surface transition (how
// far the eye is above or below the surface each frame, feeding the water
// vision slot's weight, the renderer's underwater fog slot and the splashes
// when the eye crosses it), the water sheeting that streaks the screen for a
// while, and the sound room the frame hands over while the player looks
// through a remote camera. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct ViewDefinition;

// The view's water-sheeting block, as the renderer reads it.
struct ViewWaterSheeting {
  float sheetDistortionX;
  float sheetDistortionY;
  float sheetConstant;
  float sheetRadius;
  float sheetMagnitude;
  int32_t sheetStart;
  int32_t sheetNow;
  int32_t sheetDuration;  // ms
  uint8_t sheetActive;
  uint8_t sheetActive2;
};
static_assert(offsetof(ViewWaterSheeting, sheetActive) == 32);
static_assert(sizeof(ViewWaterSheeting) == 36);

ViewWaterSheeting CG_GetViewWaterSheeting(const ViewDefinition* view);
void CG_SetViewWaterSheeting(ViewDefinition* view, const ViewWaterSheeting& sheeting);

// The surface types (bits 20 to 25 of a hit's surface flags) that count as
// a water surface, and the trace's contents.
inline constexpr uint32_t CG_SURFACE_TYPE_MASK = 0x3F00000;
inline constexpr uint32_t CG_WATER_SURFACE_TYPES[3] = {0x1500000, 0x2F00000, 0x3000000};
inline constexpr uint32_t CG_WATER_TRACE_CONTENTS = 0x280E831;
// The underwater fog slot's word the water weight is written to (x 100000).
inline constexpr int32_t CG_UNDERWATER_FOG_WORD = 29;
// Faster than this (units per second) a crossing also plays its splash.
inline constexpr float CG_WATER_FAST_CROSSING = 30.0f;

struct CgWaterSurfaceState {
  float waterLineOffset;  // read by the renderer through the view
  float previousDistance;
  uint8_t wasUnder;
};
// Null outside the local clients.
CgWaterSurfaceState* CG_GetWaterSurfaceState(int32_t localClientNum);
void CG_ResetWaterSurface(int32_t localClientNum);

// The view dvars of water, the remote camera's sound room, the crosshair
// offset, radar jamming and thermal blur (part of the view's registration).
void CG_RegisterWaterDvars();

// "watersheeting": start (a negative duration sheets for 3000 ms) and stop.
void CG_StartWaterSheeting(int32_t localClientNum, int32_t duration);
void CG_StopWaterSheeting(int32_t localClientNum);
// Once per frame after the view: the surface, the weight, the fog word and
// the crossing's effects on the view-linked entity that carries them.
void CG_UpdateWaterSurface(int32_t localClientNum);
// The frame's hand-over of the remote camera's sound room (priority 4).
void CG_SetRemoteCameraSound(bool on);
