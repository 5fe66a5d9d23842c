// What the renderer's cell culling reads of the client's dynamic entities:
// the bounding sphere of each dynamic model's pose and the brush model of
// each dynamic brush. The dynamic-entity code writes them as entities are
// posed and spawned; the records are emptied with the dynamic entities.
#pragma once

#include <cstdint>

struct XModel;

// One record a dynamic entity: as many as a cell's row can name.
inline constexpr uint32_t CG_MAX_DYN_ENT_RENDER = 65536;

// A dynamic model's pose sphere (centre, radius). A negative radius, or a
// model at or past the limit, leaves the model without a pose.
void CG_SetDynModelSphere(uint32_t dynModel, const float* centre, float radius);
// A dynamic model's asset and placement (origin, unit quaternion) for the
// model ambient-occlusion gathering; a null model clears it.
void CG_SetDynModelPlacement(uint32_t dynModel, const XModel* model, const float* origin, const float* quat);
// A dynamic brush's brush-model index (negative: none).
void CG_SetDynBrushModel(uint32_t dynBrush, int32_t brushModel);
// Every dynamic model without a pose, every brush without a brush model.
void CG_ResetDynEntRender();

// Installs the records as the renderer's dynamic-entity source (the client
// game's start-up); the removal takes it out and empties the records (the
// client's shutdown).
void CG_InstallDynEntRenderHooks();
void CG_RemoveDynEntRenderHooks();
