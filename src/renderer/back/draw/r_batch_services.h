// Small backend services: the opening of a merged surface batch and the
// switch to its second pass, the writers of the 32-byte dynamic vertex,
// the timing of the animated text effect, the restore of the background
// material's captured image, and the device-lock services beside
// R_AcquireDeviceLock.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_draw_context.h"

struct GfxImage;

// ---- merged surface batches ----

// Makes the surface's material and technique current from its batch key
// (the technique selection installs itself; none: every batch is
// skipped). False when the batch must be skipped.
using GfxSurfaceTechniqueSelector = bool (*)(GfxDrawContext context, uint64_t batchKey);
void R_SetSurfaceTechniqueSelector(GfxSurfaceTechniqueSelector selector);
// False when the selection refuses or the material waits for streamed
// images; else the per-object constants are reset, the batch-pass flag is
// set and pass 0 is current.
bool R_BeginSurfaceBatch(GfxDrawContext context, uint64_t batchKey);
// The per-object constants reset again and pass 1 current.
void R_NextSurfaceBatchPass(GfxDrawContext context);

// ---- the 32-byte dynamic vertex ----

// Each of x, y, z clamped to -1..1 as (c + 1) * 511.5 in bits 0-9, 10-19
// and 20-29; bits 30 and 31 set.
uint32_t R_PackNormal1010102(float x, float y, float z);
void R_WriteQuadVertex(GfxBatchVertex* vertex, float x, float y, float s, float t, uint32_t color);
void R_WriteMeshVertex(GfxBatchVertex* vertex, float x, float y, float z, float w, float nx, float ny, float nz,
                       float s, float t, uint32_t color);

// ---- the animated text effect ----

// Style bit of the decoding effect.
inline constexpr int32_t R_TEXT_STYLE_FX = 0x40;
// The backend's 2D time in milliseconds (set by the 2D command walk).
void R_SetBackend2DTime(int32_t milliseconds);
int32_t R_GetBackend2DTime();
// Characters of the text that print: colour codes ("^" and a byte "0" to
// ";") and line breaks do not count.
int32_t R_PrintedCharCount(const char* text);
struct GfxTextFxTiming {
  bool decoding;
  uint32_t seed;
  int32_t visible;
  bool decaying;
  int32_t decayElapsed;
};
// Whether to draw the text now, and how far its effect has come.
bool R_TextFxTiming(const char* text, int32_t maxChars, int32_t style, int32_t birthTime, int32_t letterTime,
                    int32_t decayStart, int32_t decayDuration, GfxTextFxTiming* out);

// ---- the background material's captured image ----

// The image the save-screen command swapped out of the built-in background
// material (null: none pending).
void R_SetTransientSyncBackgroundSaved(GfxImage* image);
GfxImage* R_GetTransientSyncBackgroundSaved();
// Puts the pending image back into the background material's "colorMap"
// entry; the pending value stays. (The device code's reset step,
// R_RestoreTransientSyncBackground, runs it.)
void R_RestoreTransientSyncBackgroundNow();
// The save-screen command's swap: unless an image is already pending, the
// captured image goes into the background material's "colorMap" entry and
// the entry's previous image becomes the pending one.
void R_SwapInTransientSyncBackground(GfxImage* captured);

// ---- the device lock ----

// Whether a thread waits in R_AcquireDeviceLock (the worker command loop
// gives the lock up for it). R_HoldsDeviceLock and R_ReleaseDeviceLock are
// the render thread's (renderer/r_backend.h).
bool R_IsDeviceLockWanted();
