// Skeletal animation and models: what the asset database's records and the
// collision model use of it (the generated records include this header, so
// it stays small). The DObjs, their pools and the model queries have their
// own headers (anim/dobj.h, anim/dobj_pool.h, anim/xmodel.h), the anim trees
// anim/xanim.h.
#pragma once

#include <cstdint>

struct XAnim;
struct XModel;
struct TraceResult;

// A model's own collision (its collision surfaces in the base pose), which
// the collision model traces static models with. The segment is in model
// coordinates; a hit nearer than the result's writes the fraction and the
// model-space normal and answers the hit surface's bone (at least 0); a
// miss answers -1.
int32_t XModel_TraceCollision(const XModel* model, TraceResult* result, const float* start, const float* end,
                              uint32_t contentsMask);
// XModel_TraceCollision calls so far (any thread); the collision tests read
// it to see which models a walk traced.
uint32_t XModel_GetCollisionTraceCount();
// The model's contents word (as anim/xmodel.h declares it).
uint32_t XModelGetFlags(const XModel* model);

// A DObj's current bounds over the hit volumes of its bones that are not
// hidden (a bone the frame's skeleton computed in its pose, any other in
// its base pose), as centre then half extents; all zero without any.
struct DObj;
void DObjGetPoseBounds(const DObj* obj, float* outBounds);

// Installs the collision model's static-model row (CmStaticModelHooks):
// XModelGetFlags and XModel_TraceCollision. DObjInit runs it.
void XModel_InstallCollisionHooks();
// Installs the database's streaming row (DBStreamModelHooks): model radii
// and a DObj's models. DObjInit runs it.
void XModel_InstallStreamHooks();
