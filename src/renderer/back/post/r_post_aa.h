// Post anti-aliasing of the finished scene: FXAA, or SMAA with optional
// temporal (T2x) accumulation through four rotating targets and an optional
// filmic filter through two.
//
// Render thread only, on the surface batch's draw context.
#pragma once

#include <cstdint>

struct GfxScenePassView;

// False, drawing nothing, when the view's mode is none (0 or above 5).
bool R_DrawPostAA(GfxScenePassView* view, uint32_t source, uint32_t intermediate, uint32_t destination);
// As R_DrawPostAA with the backend frame counter given.
bool R_DrawPostAAForFrame(GfxScenePassView* view, uint32_t source, uint32_t intermediate, uint32_t destination,
                          uint32_t frameCounter);
// The temporal targets of frame c: written, read as history, read as the
// previous frame's; and the filmic targets written and read.
uint32_t R_SmaaTemporalWriteTarget(uint32_t frameCounter);
uint32_t R_SmaaTemporalHistoryTarget(uint32_t frameCounter);
uint32_t R_SmaaTemporalPreviousTarget(uint32_t frameCounter);
uint32_t R_SmaaFilmicWriteTarget(uint32_t frameCounter);
uint32_t R_SmaaFilmicReadTarget(uint32_t frameCounter);
