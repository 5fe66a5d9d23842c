// Image stream priorities: every frame what is known of the scene (model
// distances the renderer and the game report, forced materials and models,
// material links) becomes one priority per image part, a distance-like
// number: below 0.5 a part is urgent, below 1.0 wanted, 127 unasked. The
// work (the tabulation) runs as the worker command "stream tabulation" once
// per rendered frame.
//
// Reports are plain stores of minima from any thread: a lost update only
// delays a part by a frame.
#pragma once

#include <atomic>
#include <cstdint>

// Copied into the worker command.
struct StreamTabulateRequest {
  uint32_t frameMsec;
  std::atomic<uint32_t>* lockFlag;  // cleared when the tabulation ends (or null)
  uint32_t reset;
  uint32_t noLowPriority;
};

inline constexpr int32_t STREAM_MAX_MATERIAL_LINKS = 128;
inline constexpr float STREAM_REPORT_DISTANCE_CAP = 500000.0f;
inline constexpr float STREAM_DISTANCE_OFFSET = 256.0f;
inline constexpr float STREAM_RESET_REACH = 3072.0f;
inline constexpr float STREAM_TEXEL_AT_REST = 508.0f;

// ---- reports (model and material numbers are pool indices) ----
void DB_StreamReportModelDistance(uint32_t model, float distance, float scale);
void DB_StreamForceMaterial(uint32_t material);
void DB_StreamForceModel(uint32_t model);
void DB_StreamUseModel(uint32_t model);
// Appends (ignored once 128 are stored this frame).
void DB_StreamLinkMaterial(uint32_t material, uint32_t linked);
void DB_StreamClearMaterialLinks();
int32_t DB_StreamGetMaterialLinkCount();
// The renderer's distance scale of the frame (1 at the start of a frame).
void DB_StreamSetDistanceScale(float scale);

// ---- tabulation ----
// Installs the worker command's body with the renderer (database start).
void DB_StreamInitTabulation();
// The renderer front end, once per frame: queues the worker command when
// the database loads nothing and the world is set up.
void DB_StreamBeginTabulation();
void DB_StreamTabulate(const StreamTabulateRequest* request);
// (DB_StreamFinishTabulation is declared in database/db_public.h.)
bool DB_StreamIsTabulationPending();
void DB_StreamSetResetFlag(bool reset);
bool DB_StreamGetResetFlag();
void DB_StreamSetNoLowPriority();

// The steps of a tabulation, in its order.
void DB_StreamTabulateModelMaterials(bool reset);
void DB_StreamComputePartPriorities(const StreamTabulateRequest& request);
void DB_StreamCheckReselect();
void DB_StreamApplyMaterialLinks();
// Frame accumulators into the current distances; asks for an update.
void DB_StreamFoldFrameDistances();
// When fewer than 2 are pending, 2 more, and the database thread woken.
void DB_StreamRequestUpdate();
int32_t DB_StreamGetPendingUpdates();
