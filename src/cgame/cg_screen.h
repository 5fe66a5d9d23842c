// The screen utilities every HUD drawing uses: projecting world points and
// view directions onto the screen, pictures and quads turned about their
// centre, lines, and the timed fade colour. Sizes in virtual units (the
// 640 x 480 screen) go through a placement's alignment codes; the
// "Physical" forms take real pixels. Main thread.
#pragma once

#include <cstdint>

struct Material;
struct ScreenPlacement;

// A view-relative direction (forward, left, up) in real pixels of the
// placement's viewport. True when the direction points in front of the eye;
// a direction behind it is pushed onto or beyond the screen's border (straight
// behind lands at y = 2 x height), so pointers can still aim at it.
bool CG_WorldDirToScreen(int32_t localClientNum, const ScreenPlacement* placement, const float* viewDir, float* out);
// A world point relative to the screen centre, in virtual units.
bool CG_WorldPosToScreenCentered(int32_t localClientNum, const float* world, float* out);

// A picture turned by angle degrees about the centre of its rectangle.
void CG_DrawRotatedPic(const ScreenPlacement* placement, float x, float y, float w, float h, int32_t horzAlign,
                       int32_t vertAlign, float angle, const float* color, const Material* material);
void CG_DrawRotatedPicPhysical(const ScreenPlacement* placement, float x, float y, float w, float h, float angle,
                               const float* color, const Material* material);
// Four corner offsets (x, y pairs in real pixels, in drawing order) turned
// about a centre.
void CG_DrawRotatedQuadPhysical(const ScreenPlacement* placement, float centerX, float centerY,
                                const float (*corners)[2], float angle, const float* color, const Material* material);
void CG_DrawQuadRect(const ScreenPlacement* placement, float x, float y, float w, float h, int32_t horzAlign,
                     int32_t vertAlign, const float* color, const Material* material);
// A line widened by thickness / 2 on both sides; nothing for zero length.
void CG_DrawLine(const ScreenPlacement* placement, float x0, float y0, float x1, float y1, float thickness,
                 int32_t horzAlign, int32_t vertAlign, const float* color, const Material* material);

// White with alpha 1, fading to 0 over the last fadeTime ms of totalTime
// after startTime; null before a start (0) or once totalTime has passed.
// The colour is one shared record that the next call overwrites.
const float* CG_FadeColor(int32_t now, int32_t startTime, int32_t totalTime, int32_t fadeTime);
