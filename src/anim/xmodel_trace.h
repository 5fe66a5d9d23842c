// Line traces against the hit volumes of a posed DObj: one box with a
// bounding sphere per bone, in the pose of the DObj's current bone
// matrices, with a priority between hit classes; and bounds built from the
// hit volumes. The segment is given in the DObj's space.
//
// Hit classes and modes: each bone has a hit class (its model's part
// classification); the caller's table maps every class to a mode. Mode 1
// takes the class of the parent bone (of the attach bone for a root bone,
// of the duplicated bone for a duplicate, class 0 with none); modes 2-200
// are priorities, a bone of a mode below the best so far is not tested and
// one of a higher mode may replace a nearer hit; 201 and 202 never change
// the best, 201 needing a confirming hit on the model's collision surfaces.
#pragma once

#include <cstdint>

struct DObj;
struct DObjAnimMat;
struct XModel;
struct XSurface;

// The hit volume of one bone (the models' boneInfo array, 28 bytes a bone).
struct XBoneInfo {
  float offset[3];    // box centre in the bone's frame
  float halfSize[3];  // box half extents
  float radiusSq;     // squared radius of the sphere around the box; 0: no volume
};
static_assert(sizeof(XBoneInfo) == 28);

struct DObjTraceResult {
  float fraction;  // in: hits at or beyond it do not count; out: the hit
  uint32_t surfaceFlags;
  float normal[3];
  uint32_t partName;  // canonical name of the bone hit, 0 for none
  uint16_t modelIndex;
  uint16_t partClass;
  uint8_t partIndex;  // bone hit within its model, 255 for none
};

inline constexpr uint8_t DOBJ_TRACE_MODE_INHERIT = 1;
inline constexpr uint8_t DOBJ_TRACE_MODE_FIRST_PRIORITY = 2;
inline constexpr uint8_t DOBJ_TRACE_MODE_CONFIRMED = 201;
inline constexpr uint8_t DOBJ_TRACE_MODE_NO_PRIORITY = 202;
inline constexpr uint8_t DOBJ_TRACE_NO_PART = 255;
// Half extents of the empty box of DObjGetBoneVolumeBounds.
inline constexpr float DOBJ_EMPTY_BOUNDS_HALF_SIZE = -131072.0f;

// `modes` has one entry per hit class (256). Needs the DObj's bone matrices.
void DObjTraceBoneVolumes(const DObj* obj, const float* start, const float* end, const uint8_t* modes,
                          DObjTraceResult* result);
// Bones with a hit volume in models traces do not ignore, not hidden, with
// their ancestors.
void DObjGetHitBoneBits(const DObj* obj, uint32_t* outMask);
// Bones carrying collision surfaces of those contents, not hidden, with
// their ancestors.
void DObjGetSurfaceBoneBits(const DObj* obj, uint32_t contents, uint32_t* outMask);
// The hit volume of every bone, in bone order (numBones pointers).
void DObjGetBoneInfos(const DObj* obj, const XBoneInfo** out);
// Centre then half extents around the hit volumes of the first model in its
// base pose, hidden bones left out; centre 0 and half extents -131072 for
// none.
void DObjGetBoneVolumeBounds(const DObj* obj, float* outBounds);
// The point in the bone's frame.
void MatInvTransformPoint(const float* point, const DObjAnimMat* mat, float* out);
// The rotation of a bone matrix as rows that are the images of the unit axes
// (the quaternion need not be unit: transWeight is 2 / |q|^2, 0 to derive it).
void DObjAnimMatAxes(const float* quat, float transWeight, float axes[3][3]);
// Current-pose trace of one model's collision surfaces: the bone hit within
// the model, or -1. A model without a collision LOD answers -1 and leaves
// the result alone.
int32_t DObjTraceModelSurfaces(const DObj* obj, int32_t slot, int32_t firstBone, DObjTraceResult* result,
                               const DObjAnimMat* mats, const float* start, const float* end, uint32_t contents);
// The model's collision LOD, negative for none.
int32_t XModelGetCollLod(const XModel* model);

// ---------------------------------------------------------------------------
// Collision surfaces: the triangles of each model's collision LOD, carried by
// the bones of their collision surface records. A triangle is hit by a
// segment that enters it from its front (the side its corners turn
// counter-clockwise on). Results keep the nearer of their entry fraction and
// a new hit; the hit normal is the triangle's, in the space of the segment.
// ---------------------------------------------------------------------------

// Nearest hit over every model in the current pose (needs the skeleton of
// the bones DObjGetSurfaceBoneBits names); clears the result but its
// fraction. The bone hit within its model, or -1.
int32_t DObjTraceSurfaces(const DObj* obj, const float* start, const float* end, uint32_t contents,
                          DObjTraceResult* result);
// The same in the models' base pose, for the models whose contents share a
// bit with the mask; the DObj's pose and hidden bones are not looked at.
int32_t XModelListTraceSurfaces(const DObj* obj, const float* start, const float* end, uint32_t contents,
                                DObjTraceResult* result);
// Base-pose trace of one model: a nearer hit writes fraction, normal and
// surface flags; answers the hit surface's bone, or -1.
int32_t XModelTraceSurfaces(const XModel* model, DObjTraceResult* result, const float* start, const float* end,
                            uint32_t contents);

// Up to four triangles of a surface query: corner positions and unpacked
// vertex normals, and each triangle's number within the surface.
struct XSurfaceTriangleBatch {
  int32_t count;
  uint32_t triangles[4];
  float positions[4][3][3];  // triangle, corner, axis
  float normals[4][3][3];
};
// Return false to stop the query.
using XSurfaceTriangleCallback = bool (*)(void* context, const XSurfaceTriangleBatch& batch);

// Pending tree nodes a query keeps at most.
inline constexpr int32_t XSURFACE_QUERY_STACK_SIZE = 512;

// Hands the callback, in batches of up to four, the triangles of the
// collision tree of the surface's triangle list `list` whose tree boxes
// touch the box mins..maxs (model space). False when the callback asked to
// stop, or when more than XSURFACE_QUERY_STACK_SIZE nodes were pending at
// once (the query is then incomplete); true otherwise, also for a list
// without a tree (nothing to hand) or a list the surface lacks.
bool XSurfaceQueryTriangles(const XSurface* surface, int32_t list, const float* mins, const float* maxs,
                            XSurfaceTriangleCallback callback, void* context);
