// Impact-mark drawing: each frame the stored marks of the visible owners
// become vertices, 16-bit indices and draw surfaces in the renderer's
// mark-mesh buffers. World marks are drawn by worker command 26 ("mark
// verts"), static-model and entity marks by command 27 ("dyn mark verts"),
// glass marks during the scene's set-up. One draw surface covers a run of
// triangles that share a material and a context; a mark that no longer
// fits in the frame's buffers is deleted and the rest of its list waits.
#pragma once

#include <cstdint>

#include "effects/marks/fx_marks.h"

struct DObj;
struct FxCamera;
struct FxSystem;
struct GfxDynMarkVertsCmd;
struct XModel;

// What one frame's model pass works from: the renderer's static-model
// visibility first (as it queues the pass), then the settings taken when
// the scene was set up, so that the passes of one frame agree.
struct FxMarksDrawContext {
  const uint32_t* visibleStaticModels;  // one bit a static model, most significant first
  uint32_t staticModelCount;
  uint32_t visibleStaticModelCount;
  FxSystem* system;
  FxMarksSystem* marks;
  int32_t localClientNum;
  uint8_t marksOn;
  uint8_t smodelsOn;
  uint8_t entsOn;
  uint8_t pad43;
  uint8_t pad44[44];
};
static_assert(sizeof(FxMarksDrawContext) == 88, "the record of worker command 27");

struct FxMarkDrawBatch {
  const Material* material;
  FxMarkContext context;  // all bits set: no batch open yet
  uint16_t* firstIndex;
  uint32_t indexCount;
};

// Mark vertices (44 bytes, the renderer's mark vertex). The lit form is
// used by world and brush-model marks, the model form by static-model,
// animated-model and glass marks.
struct FxMarkLitVertex {
  float xyz[3];
  float w;
  uint32_t color;  // RGBA bytes
  float st[2];
  uint32_t aux[2];
  uint32_t normal;
  uint32_t tangent;
};
static_assert(sizeof(FxMarkLitVertex) == FX_MARK_VERTEX_UNIT_SIZE);
struct FxMarkModelVertex {
  float xyz[3];
  float w;
  uint32_t color;
  uint32_t st;  // two half floats, s low
  uint32_t normal;
  uint32_t tangent;
  uint8_t unused[12];
};
static_assert(sizeof(FxMarkModelVertex) == FX_MARK_VERTEX_UNIT_SIZE);

// The packed unit vector of the mark vertices: 10 bits a component,
// trunc((v + 1) * 511.5), x low, the top two bits set.
uint32_t FX_PackMarkVector(const float* v);
// A mark's colour as drawn at frameTime: RGBA bytes with the fade applied.
uint32_t FX_MarkFadedColor(const FxMark* mark, uint32_t frameTime);

void FX_SetupMarksDrawContext(int32_t localClientNum, FxMarksDrawContext* context);
// Worker command 26: the world marks (the record: the effects' draw job).
void FX_GenerateWorldMarkVerts(const void* drawJob);
// Worker command 27: static-model and entity marks.
void FX_GenerateModelMarkVerts(const void* marksDrawContext);
// The glass marks (the scene's set-up).
void FX_GenerateGlassMarkVerts(int32_t localClientNum);

// A 4x3 matrix (three axis rows, then the origin) from a quaternion and an
// origin.
void FX_OrientationToMatrix43(const float* quat, const float* origin, float (*out)[3]);
// The matrix that takes a mark point of an animated model from the model's
// base pose to where its bone is now; false when the bone is hidden or its
// skeleton is not up to date (the mark is then not drawn).
bool FX_GetMarkBoneMatrix(const FxCamera* camera, const DObj* obj, uint32_t modelIndex, uint32_t boneIndex,
                          float (*out)[3]);

// One pass over the frame's mark meshes: holds the renderer's mark-mesh
// flag from begin to end (false: another thread is adding marks, or marks
// are off for the frame; nothing to end). The entity drawers take it as
// their ctx.
struct FxMarksPass {
  FxMarksSystem* system;
  const FxCamera* camera;
  uint32_t indexCount;  // indices written in the pass so far
  FxMarkDrawBatch batch;
  uint16_t* start;  // the pass's first index slot
};
bool FX_BeginMarksPass(FxMarksPass* pass, FxMarksSystem* system, const FxCamera* camera);
void FX_EndMarksPass(FxMarksPass* pass);

// Called back by the renderer's walk over the frame's scene entries during
// command 27 (ctx: the pass). owner 0, surfParam 127 and lighting 0 keep
// the mark's own values.
void FX_DrawEntityModelMarks(void* ctx, const DObj* obj, int32_t entityNum, uint16_t owner, uint8_t surfParam,
                             uint32_t lighting);
void FX_DrawViewModelMarks(void* ctx, const DObj* obj, int32_t entityNum, int32_t slot, uint16_t owner,
                           uint8_t surfParam, uint32_t lighting);
void FX_DrawSceneModelMarks(void* ctx, const DObj* obj, int32_t entityNum, const float* quat, const float* origin,
                            uint16_t owner, uint8_t surfParam, uint32_t lighting);
void FX_DrawBrushModelMarks(void* ctx, int32_t entityNum, const float* quat, const float* origin, uint16_t owner,
                            uint8_t surfParam, uint32_t lighting);

// What the drawing needs of the client and the model code above it: the
// skeleton of a model and the glass pieces. A member left null answers
// "nothing" (no bone can be placed: animated-model marks are not drawn; no
// glass piece is visible).
struct FxMarksDrawHooks {
  // The DObj's lock around a list of its marks.
  void (*lockDObj)(const DObj* obj);
  void (*unlockDObj)(const DObj* obj);
  // Whether the skeleton exists for the client's current skeleton time.
  bool (*skeletonReady)(const DObj* obj);
  uint32_t (*modelBoneCount)(const XModel* model);
  // A bone's base pose (quaternion, translation) in its model.
  bool (*basePose)(const XModel* model, uint32_t bone, float* outQuat, float* outTrans);
  // Bone (counted over all the DObj's models): hidden, and its current
  // quaternion, translation and quaternion factor.
  bool (*boneHidden)(const DObj* obj, uint32_t bone);
  bool (*boneMatrix)(const DObj* obj, uint32_t bone, float* outQuat, float* outTrans, float* outFactor);
  // A glass piece slot as drawn this frame: visible, its render parameter
  // and owner value, its origin, orientation and half thickness.
  bool (*glassPiece)(uint16_t slot, uint8_t* outSurfParam, uint16_t* outOwner, float* outOrigin, float* outQuat,
                     float* outHalfThickness);
};
void FX_SetMarksDrawHooks(const FxMarksDrawHooks* hooks);

// The renderer's hook that fills command 27's record (installed with the
// effects' worker commands).
void FX_SetupMarksDrawRecord(int32_t localClientNum, GfxDynMarkVertsCmd* record);
