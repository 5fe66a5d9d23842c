// The occlusion runtime: a map's precomputed occlusion data (a tome), and
// query objects that answer, for one screen part of a camera, which of the
// tome's objects are visible as lists of object ids. No map format of ours
// carries a tome this layer reads, so by itself it makes none and every
// view stays fully visible; tests install a scripted runtime that takes
// their data and answers chosen results and id lists.
#pragma once

#include <cstdint>

struct OcclusionTome;
struct OcclusionQueryObject;

// Query results.
enum OcclusionResult : int32_t {
  OCCLUSION_OK = 0,
  OCCLUSION_OUT_OF_MEMORY = 2,     // the work memory was too small
  OCCLUSION_OUTSIDE_VOLUME = 5,    // the camera is outside the tome's view volume
  OCCLUSION_INTERNAL_FAILURE = 7,
};

struct OcclusionCamera {
  float axis[3][3];  // forward, left, up
  float origin[3];
  float fovY;  // radians
  float aspect;
  float zNear;
  float zFar;
};

// A tome from a map's occlusion data; null when the data is not one.
OcclusionTome* Occlusion_LoadTome(const void* data, uint32_t size);
void Occlusion_ReleaseTome(OcclusionTome* tome);

OcclusionQueryObject* Occlusion_CreateQuery();
void Occlusion_DestroyQuery(OcclusionQueryObject* query);
void Occlusion_SetWorkMemory(OcclusionQueryObject* query, void* memory, uint32_t bytes);
void Occlusion_AttachTome(OcclusionQueryObject* query, const OcclusionTome* tome);
// Forgets the camera, the part grid, the accurate distance and the results.
void Occlusion_ResetQuery(OcclusionQueryObject* query);
void Occlusion_SetCamera(OcclusionQueryObject* query, const OcclusionCamera* camera);
void Occlusion_SetPartGrid(OcclusionQueryObject* query, uint32_t partsX, uint32_t partsY);
void Occlusion_SetAccurateDistance(OcclusionQueryObject* query, float distance);
// Runs the visibility query of one part; on OCCLUSION_OK `objectLists`
// receives how many id lists the results hold.
OcclusionResult Occlusion_QueryVisibility(OcclusionQueryObject* query, uint32_t part, uint32_t flags,
                                          uint32_t* objectLists);
// Copies at most maxIds visible ids of one result list; their count.
uint32_t Occlusion_FetchVisibleIds(OcclusionQueryObject* query, uint32_t objectList, uint32_t* ids, uint32_t maxIds);

// What a query object holds (tests read it back).
struct OcclusionQueryInfo {
  const OcclusionTome* tome;
  void* workMemory;
  uint32_t workBytes;
  OcclusionCamera camera;
  bool cameraSet;
  uint32_t partsX, partsY;
  float accurateDistance;  // -1 when not set
  uint32_t resets;
};
OcclusionQueryInfo Occlusion_GetQueryInfo(const OcclusionQueryObject* query);

// A scripted runtime: each function replaces the layer's own answer (null
// members keep it). Null uninstalls.
struct OcclusionRuntimeScript {
  OcclusionTome* (*loadTome)(const void* data, uint32_t size);
  OcclusionResult (*query)(const OcclusionQueryObject* query, uint32_t part, uint32_t flags, uint32_t* objectLists);
  uint32_t (*fetch)(const OcclusionQueryObject* query, uint32_t objectList, uint32_t* ids, uint32_t maxIds);
};
void Occlusion_SetRuntimeScript(const OcclusionRuntimeScript* script);
