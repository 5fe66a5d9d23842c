// The occlusion query of a view: before the camera's cell walk the view is
// queried in screen parts ("umbra static" worker commands, run while the
// main thread walks portals). Each part fills the view's occlusion masks
// that the static-geometry culling honours; when the query is switched off
// or the map carries no occlusion data the masks are opened (all ones) so
// nothing is hidden. The part that finishes last runs the completion step.
#pragma once

#include <cstdint>

struct GfxViewParms;

// The query record of one part (36 bytes, copied into the worker command).
#pragma pack(push, 4)
struct GfxOcclusionQuery {
  uint64_t viewParms;  // the view's GfxViewParms
  uint32_t viewIndex;  // 0: the camera
  uint32_t partIndex;
  uint32_t partsAcross;
  uint32_t partsDown;
  float lodScale;
  float accurateThreshold;
  uint32_t skip;  // non-zero: no query, the masks are opened
};
#pragma pack(pop)
static_assert(sizeof(GfxOcclusionQuery) == 36);

inline constexpr int32_t R_OCCLUSION_VIEWS = 4;
inline constexpr int32_t R_WARN_OCCLUSION_OUTSIDE = 94;
inline constexpr int32_t R_WARN_OCCLUSION_MEMORY = 95;
inline constexpr int32_t R_WARN_OCCLUSION_FAILURE = 96;
// The query's far distance when no far plane is set.
inline constexpr float R_OCCLUSION_DEFAULT_FAR = 5000000.0f;

// What the client shell tells the dispatch: the local client's player-view
// mode (0 when not installed).
struct ROcclusionHooks {
  int32_t (*playerViewMode)(int32_t localClientNum);
};
void R_SetOcclusionHooks(const ROcclusionHooks* hooks);

// "r_umbra", "r_umbraQueryParts", "r_umbraUseDpvsCullDist" (with the
// renderer's dvars).
void R_RegisterOcclusionDvars();

// Called first by the world visibility of a view.
void R_DispatchOcclusionQuery(const GfxViewParms* viewParams, int32_t viewIndex, int32_t localClientNum);
// "r_umbraExclusive" set and the camera: the query's masks are the camera's
// static geometry and the cells queue no "cell static" for it.
bool R_OcclusionOwnsStaticGeometry(int32_t viewIndex);
// The "umbra static" job: one part of the query.
void R_RunOcclusionQueryPart(const void* record);

// The parts of the view's last dispatch that finished, and how many it
// queued (tests).
uint32_t R_GetOcclusionCompletedParts(int32_t viewIndex);
uint32_t R_GetOcclusionDispatchedParts(int32_t viewIndex);
// Completion steps run and queries that reached the runtime, since start
// (tests).
uint32_t R_GetOcclusionCompletionCount(int32_t viewIndex);
uint32_t R_GetOcclusionQueriesRun();
