// Impact-mark clipping: a mark's projection box is clipped against the
// surfaces it touches (world surfaces, static models, a brush-model entity,
// an animated model or the view model) and every mark it yields is handed
// to the caller's callback as triangles and points. The triangles of the
// candidates come from the geometry source the world's owner installs (the
// front end keeps no vertex positions of its own); without one nothing is
// clipped.
#pragma once

#include <cstdint>

struct DObj;
struct Material;

inline constexpr uint32_t R_MARK_CANDIDATE_LIMIT = 32;  // brush models and DObjs each

enum RMarkCandidateKind : uint8_t {
  R_MARK_CANDIDATE_WORLD = 0,
  R_MARK_CANDIDATE_STATIC_MODEL = 1,
  R_MARK_CANDIDATE_BRUSH_MODEL = 2,
  R_MARK_CANDIDATE_DOBJ = 3,
};

struct MarkFragmentBox {
  float origin[3];
  float axis[3][3];  // normal, s, t
  float radius;
  float radiusSq;
  // set by R_MarkFragmentsCollect
  int32_t pass;
  const Material* material;
  bool skipWorld;
  int32_t viewModelSlot;
  float camera[3];
  uint32_t brushModelCount;
  struct {
    uint16_t model;
    uint16_t entity;
    uint16_t owner;
  } brushModels[R_MARK_CANDIDATE_LIMIT];
  uint32_t dobjCount;
  struct {
    const DObj* obj;
    uint16_t entity;
    uint16_t owner;
  } dobjs[R_MARK_CANDIDATE_LIMIT];
  bool hasViewModel;
  const DObj* viewModel;
  uint16_t viewModelOwner;
};

// The 20-byte triangle and 32-byte point the callback receives.
struct RMarkClipTri {
  uint16_t indices[3];
  uint16_t pad;
  uint8_t kind;
  uint8_t boneIndex;
  uint16_t owner;
  uint8_t modelFlags;
  uint8_t surfParam;
  uint8_t pad10[2];
  uint32_t lightingHandle;
};
static_assert(sizeof(RMarkClipTri) == 20);
struct RMarkClipPoint {
  float xyz[3];
  uint32_t aux[2];
  float normal[3];
};
static_assert(sizeof(RMarkClipPoint) == 32);

// What a source tells of one source triangle besides its corners.
struct RMarkSourceTri {
  float xyz[3][3];
  uint32_t lightingHandle;
  uint8_t surfParam;
  uint8_t boneIndex;
  uint16_t owner;  // static model index for kind 1
};
using RMarkEmitFn = void (*)(void* ctx, const RMarkSourceTri* tri);

// The triangles of a candidate near the box, in the space the mark is kept
// in (world space for world surfaces and static models).
struct RMarkGeometryHooks {
  // kind 0: every world surface near the box; kind 1: every static model
  // near the box; kinds 2 and 3: candidate index into the box's lists
  // (kind 3 with index R_MARK_CANDIDATE_LIMIT: the view model).
  void (*candidateTriangles)(const MarkFragmentBox* box, uint8_t kind, uint32_t index, RMarkEmitFn emit,
                             void* ctx);
};
void R_SetMarkGeometryHooks(const RMarkGeometryHooks* hooks);

void R_MarkFragmentsBegin(MarkFragmentBox* box);
void R_MarkFragmentsCollect(MarkFragmentBox* box, int32_t pass, const float* camera, const Material* material,
                            bool skipWorld, int32_t viewModelSlot);
bool R_MarkFragmentsAddBrushModel(MarkFragmentBox* box, uint16_t brushModel, uint16_t entity, uint16_t owner);
bool R_MarkFragmentsAddDObj(MarkFragmentBox* box, const DObj* obj, uint16_t entity, uint16_t owner);
bool R_MarkFragmentsAddViewModel(MarkFragmentBox* box, const DObj* obj, uint16_t owner);

using RMarkFragmentCallback = void (*)(void* user, uint32_t triCount, const RMarkClipTri* tris, uint32_t pointCount,
                                       const RMarkClipPoint* points, const float* origin, const float* sAxis);
// Clips the box against its candidates: one callback per candidate that
// yields triangles (world surfaces together, each static model alone),
// with indices counted from that mark's first point. Never writes more
// than the capacities.
void R_MarkFragments(const MarkFragmentBox* box, RMarkFragmentCallback callback, void* user, uint32_t triCapacity,
                     RMarkClipTri* triBuffer, uint32_t pointCapacity, RMarkClipPoint* pointBuffer);
