// Derived code matrices and the matrix setters. Setters only advance a
// group's counter; the base matrix of a derived group is computed again
// from the view and world matrices of the source state when a shader
// argument asks for it and its version lags its group's (R_GetCodeMatrix).
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"

// Recomputes the base of the group whose first id is `baseId` (348 + 4g);
// only R_GetCodeMatrix calls it.
void R_DeriveCodeMatrixBase(GfxSourceState* source, uint32_t baseId);
void R_DeriveProjectionMatrix(GfxSourceState* source);
void R_DeriveViewProjectionMatrix(GfxSourceState* source);
void R_DeriveShadowLookupMatrix(GfxSourceState* source, uint32_t index);
void R_DeriveWorldOutdoorLookupMatrix(GfxSourceState* source);
void R_DeriveWorldViewMatrix(GfxSourceState* source, uint32_t set);
void R_DeriveWorldViewProjectionMatrix(GfxSourceState* source, uint32_t set);

// The loaded world's outdoor transform (null: the identity).
void R_SetWorldOutdoorTransform(const Mat44 transform);

// World matrix k := the placement's rotation times scale, translated by
// its origin less the eye.
void R_SetWorldMatrixFromPlacement(GfxSourceState* source, const GfxPlacement* placement, float scale, uint32_t k);
void R_SetWorldMatrix(GfxSourceState* source, const GfxPlacement* placement);
void R_SetWorldMatrixUnscaled(GfxSourceState* source, const GfxPlacement* placement);
void R_SetWorldMatrixK(GfxSourceState* source, const GfxPlacement* placement, uint32_t k);
// The previous-frame world matrix, computed only when the placement
// differs from the one it was last computed for.
void R_SetPrevWorldMatrixCached(GfxSourceState* source, const GfxPlacement* placement);
void R_SetHeadRotationMatrix(GfxSourceState* source, const float* quat);
// The constant := (0, 0, 1, 1) with its version advanced.
void R_SetCodeConstantZeroOne(GfxSourceState* source, uint32_t id);
