// The client game's 2D draws: HUD code queues textured quads through these.
// A virtual rectangle (640 x 480 units) goes through the screen placement
// by its two alignment codes; the "Physical" forms take real pixels. Each
// draw first moves its texture coordinates to the current cell of a
// flipbook material, then queues one renderer 2D command.
//
// The screen placement belongs to the client shell, which sits above the
// client game: the shell installs the placement row in its start-up. With no
// row (a test that starts the client game alone) coordinates pass unplaced.
#pragma once

#include <cstdint>

struct Material;
struct ScreenPlacement;

// What the HUD reads of a placement to clamp markers to the screen's edges.
struct CgPlacementMetrics {
  float scaleToVirtual[2];
  float viewportSize[2];
  float safeMinVirtual[2];
  float safeMaxVirtual[2];
  float subScreenLeft;
  // Virtual-to-real scales (of the placement and of the full screen) and
  // the safe area in real pixels.
  float scaleToReal[2];
  float scaleToFull[2];
  float safeMinReal[2];
  float safeMaxReal[2];
};

struct CgPlacementHooks {
  float (*applyX)(const ScreenPlacement* placement, float x, int32_t horzAlign);
  float (*applyY)(const ScreenPlacement* placement, float y, int32_t vertAlign);
  void (*applyRect)(const ScreenPlacement* placement, float* x, float* y, float* w, float* h, int32_t horzAlign,
                    int32_t vertAlign);
  // The local client's active placement and a placement's metrics.
  const ScreenPlacement* (*activePlacement)(int32_t localClientNum);
  void (*metrics)(const ScreenPlacement* placement, CgPlacementMetrics* out);
};
void CG_SetPlacementHooks(const CgPlacementHooks* hooks);  // null: none

// The local client's active placement (null without a shell), and the
// metrics of a placement (the 640 x 480 virtual screen for none).
const ScreenPlacement* CG_GetActivePlacement(int32_t localClientNum);
CgPlacementMetrics CG_GetPlacementMetrics(const ScreenPlacement* placement);
// A virtual rectangle placed by its alignment codes (unplaced without a shell).
void CG_PlaceRect(const ScreenPlacement* placement, float* x, float* y, float* w, float* h, int32_t horzAlign,
                  int32_t vertAlign);

// The stretch picture (renderer command 10).
void CG_DrawStretchPicPhysical(float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                               const float* color, const Material* material);
void CG_DrawStretchPic(const ScreenPlacement* placement, float x, float y, float w, float h, int32_t horzAlign,
                       int32_t vertAlign, float s0, float t0, float s1, float t1, const float* color,
                       const Material* material);
// A second entry point with the same behaviour.
void CG_DrawStretchPicAligned(const ScreenPlacement* placement, float x, float y, float w, float h,
                              int32_t horzAlign, int32_t vertAlign, float s0, float t0, float s1, float t1,
                              const float* color, const Material* material);
// The alternate picture, s and t exchanged (command 11).
void CG_DrawStretchPicPhysicalAlt(float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                                  const float* color, const Material* material);
void CG_DrawStretchPicAlt(const ScreenPlacement* placement, float x, float y, float w, float h, int32_t horzAlign,
                          int32_t vertAlign, float s0, float t0, float s1, float t1, const float* color,
                          const Material* material);
// The rotated picture, angle in degrees (command 12).
void CG_DrawStretchPicPhysicalExt(float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                                  float angle, const float* color, const Material* material);
// The rotated picture with a second texture rectangle (command 13).
void CG_DrawStretchPicExt(const ScreenPlacement* placement, float x, float y, float w, float h, int32_t horzAlign,
                          int32_t vertAlign, float s0, float t0, float s1, float t1, const float* rect2,
                          float angle, const float* color, const Material* material);

// A quad of four corners (x, y, s, t): each x is placed by horzAlign and
// each y by vertAlign. The texture rectangle is left, top, right, bottom.
struct CgQuadCorners {
  float v[4][4];
};
// The rotating quad (command 18): texture centre offset and scale, angle.
void CG_DrawQuadPic(const ScreenPlacement* placement, const CgQuadCorners& corners, int32_t horzAlign,
                    int32_t vertAlign, const float* centre, const float* scale, const float* rect, float angle,
                    const float* color, const Material* material);
// The plain quad (command 17).
void CG_DrawQuadPicAlt(const ScreenPlacement* placement, const CgQuadCorners& corners, int32_t horzAlign,
                       int32_t vertAlign, const float* rect, const float* color, const Material* material);
