// What the backend's model pose and surface code asks of the animated
// model instances: the bones an instance uses, its skeleton's size and
// per-bone boxes, a lock around the pose computation, the pose itself (8
// floats a bone: rotation quaternion, translation, matrix factor) or the
// one already computed, the pose-use and pose-release hooks, a level of
// detail's surfaces and the hidden-part bits. The animation code sits above
// the renderer and installs the record at its start-up.
#pragma once

#include <cstdint>

struct DObj;
struct XModel;
struct XSurface;

inline constexpr int32_t R_MODEL_BONE_MASK_WORDS = 8;
inline constexpr int32_t R_MODEL_POSE_FLOATS = 8;

struct RModelServices {
  // The used-bone mask (8 words; all zero: no pose is needed).
  void (*usedBones)(const DObj* obj, uint32_t* outMask);
  int32_t (*boneCount)(const DObj* obj);
  // Per bone, centre then half extents (6 floats), boneCount entries.
  void (*boneBoxes)(const DObj* obj, float* outBoxes);
  void (*lockSkeleton)(DObj* obj);
  void (*unlockSkeleton)(DObj* obj);
  // Computes the pose of the mask's bones (extended in place by their
  // ancestors); null when the instance has no pose buffer.
  const float* (*computePose)(DObj* obj, uint32_t* mask);
  // The pose a caller computed already for these bones, or null.
  const float* (*computedPose)(const DObj* obj, const uint32_t* mask);
  void (*usePose)(DObj* obj);
  void (*releasePose)(DObj* obj);
  int32_t (*lodSurfaces)(const XModel* model, const XSurface** outSurfaces, int32_t lod);
  void (*hidePartBits)(const DObj* obj, uint32_t* outBits);
  // The offset a computed pose is relative to when its roots were placed in
  // the world (world position = offset + bone position, rotations in world
  // axes): true with it; false for a pose in the model's own space, which
  // the scene entity's placement puts in the world. Null: always false.
  bool (*placementOffset)(const DObj* obj, float* outOffset);
};
void R_SetModelServices(const RModelServices* services);
const RModelServices* R_GetModelServices();
