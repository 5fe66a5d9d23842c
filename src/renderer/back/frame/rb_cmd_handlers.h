// The handlers of the 2D render commands the backend executes itself:
// each reads its record at the walk's cursor, does its work on the batch's
// command state and the surface batch, advances the cursor by the record's
// size and returns the record. The geometry of the rotated pictures, the
// clipped scissor, the shell-shock fade and the capture stamps are exposed
// for their tests.
//
// Render thread only (or the main thread when a frame is not threaded),
// inside the frame's hold of the immediate context.
#pragma once

#include <cstdint>

#include "renderer/r_public.h"

// Slots of the capture stamps: one per local client, the slot numbers the
// writers hand out. A record naming a slot outside them is passed over.
inline constexpr uint32_t R_CAPTURE_STAMP_SLOTS = uint32_t(R_MAX_LOCAL_CLIENTS);
// Ids a code-constant record may store into: the plain vectors (the
// matrices and the ids past the store are refused).
inline constexpr uint32_t R_CMD_CODE_CONSTANT_LIMIT = 348;

const uint8_t* R_SetMaterialColorCmd(const uint8_t** cursor);
const uint8_t* R_SetLit2DConstantsCmd(const uint8_t** cursor);
const uint8_t* R_CaptureScreenCmd(const uint8_t** cursor);
// Type 5: the frame buffer bound, the screen captured into the
// saved-screen target and swapped into the background material.
const uint8_t* R_SaveScreenCmd(const uint8_t** cursor);
const uint8_t* R_ClearCmd(const uint8_t** cursor);
// Type 7: the command state takes the record's view (+4) with no view mode
// and its viewport to be applied again.
const uint8_t* R_SetViewParmsCmd(const uint8_t** cursor);
// Type 4: the stamp only; the multi-GPU bracket around it is never needed
// on this platform.
const uint8_t* R_MarkCaptureCmd(const uint8_t** cursor);
const uint8_t* R_SetScissorCmd(const uint8_t** cursor);
const uint8_t* R_ResetScissorCmd(const uint8_t** cursor);
const uint8_t* R_StretchPicCmd(const uint8_t** cursor);
const uint8_t* R_StretchPicFlippedCmd(const uint8_t** cursor);
const uint8_t* R_RotatedPicCmd(const uint8_t** cursor);
const uint8_t* R_RotatedTexCoordPicCmd(const uint8_t** cursor);
const uint8_t* R_SkipCmd(const uint8_t** cursor);
const uint8_t* R_StretchPicRecordCmd(const uint8_t** cursor);
const uint8_t* R_QuadPicCmd(const uint8_t** cursor);
const uint8_t* R_Quad4DPicCmd(const uint8_t** cursor);
const uint8_t* R_Quad4DRotatedTexCoordCmd(const uint8_t** cursor);
// Type 19: material +8, x, y, w, h at +16..+28 and colour +32: a picture
// of the whole texture drawn in the 2D view mode.
const uint8_t* R_DrawRectCmd(const uint8_t** cursor);
// Type 21: a string in 3D: origin +4, font +16, axes +24 and +36, colour
// +48, the terminated text from +52.
const uint8_t* R_DrawQuadListCmd(const uint8_t** cursor);
const uint8_t* R_ShellShockFadeCmd(const uint8_t** cursor);
const uint8_t* R_FeedbackPicCmd(const uint8_t** cursor);
const uint8_t* R_SetCodeConstantCmd(const uint8_t** cursor);
const uint8_t* R_SetViewModeCmd(const uint8_t** cursor);

// The scissor (x, y, w, h relative to the viewport) clipped to the viewport
// (vx, vy, vw, vh), in device pixels.
void R_ClipScissorRect(const int16_t* viewport, const int16_t* rect, int16_t* out);
// The corners of a picture turned by `degrees` about its centre under the
// 2D pixel aspect.
void R_RotatedPicCorners(float x, float y, float w, float h, float degrees, float aspect, float (*out)[2]);
// Texture coordinates of the four corners turned by `degrees`; k is the
// pixel aspect times the quad's width over its height.
void R_RotatedTexCoords(const float* placement, float degrees, float k, float (*out)[2]);
// The fade's alpha byte `elapsed` ms into `duration`; false outside it.
bool R_ShellShockFadeAlpha(int32_t elapsed, uint32_t duration, uint8_t* alpha);
// Whether slot's capture is due at time (its stamp differs), stamping it;
// false for a slot outside the stamps.
bool R_TakeCaptureStamp(uint32_t slot, uint32_t time);
uint32_t R_GetCaptureStamp(uint32_t slot);
// Screen captures made since the handlers were reset.
uint32_t R_GetScreenCaptureCount();
// The stamps and the count back to 0.
void R_ResetCmdHandlers();
