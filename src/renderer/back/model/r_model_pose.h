// The per-frame pose of an animated model instance: exactly one caller of a
// frame computes it (a compare-and-swap on the instance's skin state) and
// merges its bones' boxes into the instance's bounds; later callers either
// wait for it or go without. Shadow passes take the same pose and hold it
// through the animation code's pose-use hook.
#pragma once

#include <atomic>
#include <cstdint>

struct DObj;

// Skin states of an instance within a frame.
inline constexpr uint32_t R_SKIN_STATE_NONE = 0;      // before the frame's first call
inline constexpr uint32_t R_SKIN_STATE_POSING = 1;
inline constexpr uint32_t R_SKIN_STATE_POSED = 2;
inline constexpr uint32_t R_SKIN_STATE_NO_POSE = 4;   // nothing this frame
// The half extent of an empty box.
inline constexpr float R_EMPTY_BOX_HALF_EXTENT = -131072.0f;

struct GfxModelPoseInstance {
  DObj* obj;
  std::atomic<uint32_t>* skinState;  // reset to 0 by the front end each frame
  float boundsCentre[3];
  float boundsHalfSize[3];
  const float* pose;  // once the state is 2
};

// The model origin offset of the frame (the front end's view set-up): bone
// boxes are placed at translation + offset.
void R_SetModelPoseOriginOffset(const float* offset);

// The bone poses (8 floats a bone) of the instance, or null. The caller
// that starts the computation gets the instance through outObj even when no
// pose results; a waiting caller gets it with the pose.
const float* R_PrepareModelPose(GfxModelPoseInstance* inst, DObj** outObj, bool wait);

// Merges a box (centre, half extents) into another the way the pose's
// bounds grow; an empty box (half extents -131072) takes the new one whole.
void R_MergeBoneBox(float* centre, float* halfSize, const float* boxCentre, const float* boxHalfSize);

// For a spot-light shadow: the pose (waiting for it), the pose-use hook and
// the entity's surfaces added with that pose; a computation that failed
// hands the instance back through the pose-release hook.
using RAddEntityShadowSurfacesFn = void (*)(void* context, DObj* obj, const float* pose);
void R_PrepareEntityShadowPose(GfxModelPoseInstance* inst, RAddEntityShadowSurfacesFn addSurfaces, void* context);
