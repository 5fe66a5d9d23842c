// What the render back end asks of the client game while it draws a frame:
// the 480-line screen scale, the per-frame shadow marks of entities and the
// world sight trace of its light-grid tests.
#pragma once

#include <cstdint>

struct ClientEntity;
struct CmBounds;

// value x the scene's height / 480: sizes given in pixels of a 480-line
// screen (the depth of field's largest blur circle) in the scene's pixels.
// The scene is the local client's view; without one the value is kept.
float CG_ScaleBy480(float value);

// The entity's shadow byte for the frame: casting wins over culled, and
// culled only marks an entity nothing marked yet.
inline constexpr uint8_t CG_SHADOW_UNTESTED = 0;
inline constexpr uint8_t CG_SHADOW_CULLED = 1;
inline constexpr uint8_t CG_SHADOW_CASTING = 2;
void CG_MarkShadowCasting(ClientEntity* cent);
void CG_MarkShadowCulled(ClientEntity* cent);

// Non-zero when the box (its bounds; zero size for a point) meets something
// of the contents mask on its way from start to end through the world
// (model 0) or one collision model.
uint32_t SightTraceHit(uint32_t hint, const float* start, const float* end, const CmBounds* bounds,
                       uint32_t modelIndex, uint32_t contentsMask);
