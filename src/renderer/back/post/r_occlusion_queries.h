// Hardware occlusion queries of points and directions: a pool of 128
// records (the last one kept for the sun), each with a ring of four query
// objects so that a frame reads the count of the query issued four frames
// before (or a newer one) without stalling. Every frame the render thread
// draws a 16 x 16 pixel quad against the scene depth inside the ring slot's
// query and turns the older count into a visible fraction. A record whose
// query object could not be made falls back to how much of a 16 x 16 box
// lies on screen and a sight trace through the world.
//
// Allocation, release and creation take critical section 148 and may run
// on the main thread (effects) while the render thread issues; the issue,
// the read-back and the sun's use run on the render thread only. The
// visibility and the vector are single words read without the lock.
#pragma once

#include <cstddef>
#include <cstdint>

class ID3D11Query;
struct GfxBatchVertex;
struct MemFile;

inline constexpr int32_t R_OCCLUSION_QUERY_COUNT = 128;
inline constexpr uint16_t R_SUN_OCCLUSION_QUERY = 127;
// The exhausted pool's answer; every operation taking an index ignores it.
inline constexpr uint16_t R_OCCLUSION_QUERY_NONE = 65535;
inline constexpr int32_t R_OCCLUSION_QUERY_RING = 4;
inline constexpr uint32_t R_OCCLUSION_QUERY_NO_OWNER = 0xFFFFFFFFu;
inline constexpr uint64_t R_OCCLUSION_RESULT_ERROR = ~0ull;
inline constexpr uint64_t R_OCCLUSION_RESULT_PENDING = ~0ull - 1;
// The quad drawn in each query, in pixels, and its colour (ARGB).
inline constexpr float R_OCCLUSION_QUAD_SIZE = 16.0f;
inline constexpr uint32_t R_OCCLUSION_QUAD_COLOR = 0xFF000000u;
// Depth moved towards the viewer so that a quad on a surface passes.
inline constexpr float R_OCCLUSION_QUAD_DEPTH_BIAS = 0.00003f;
// The fallback's sight trace: its contents mask and length.
inline constexpr uint32_t R_OCCLUSION_TRACE_MASK = 0x2003;
inline constexpr float R_OCCLUSION_TRACE_LENGTH = 262144.0f;
// What a level save keeps of each record (inUse through traceHint).
inline constexpr int32_t R_OCCLUSION_QUERY_SAVED_BYTES = 32;
// Renderer warnings: an impossible sample count; the pool exhausted.
inline constexpr int32_t R_WARN_OCCLUSION_SAMPLES = 74;
inline constexpr int32_t R_WARN_OCCLUSION_QUERIES_EXCEEDED = 75;

struct GfxOcclusionQueryRecord {
  uint8_t inUse;
  uint8_t resultInvalid;  // the last read gave an error or an impossible count
  uint8_t isPoint;        // 1: a world point; 0: a direction
  uint8_t hasPosition;    // no query is issued before the vector is set
  float vector[3];
  float depthOffset;  // points: moved along the view's forward axis first
  float visibility;   // 0..1
  uint32_t owner;     // local client; R_OCCLUSION_QUERY_NO_OWNER when never used
  uint32_t traceHint;
  uint8_t issued[R_OCCLUSION_QUERY_RING];
  uint32_t expected[R_OCCLUSION_QUERY_RING];  // samples of a fully visible quad
  uint8_t drainPending;  // an earlier user's outstanding queries are drained first
  ID3D11Query* queries[R_OCCLUSION_QUERY_RING];
  uint32_t readCursor;  // slot after the last read plus 1; 0: nothing cached
  uint64_t lastResult;
};
static_assert(offsetof(GfxOcclusionQueryRecord, vector) == 4);
static_assert(offsetof(GfxOcclusionQueryRecord, traceHint) == 28);
static_assert(offsetof(GfxOcclusionQueryRecord, issued) == R_OCCLUSION_QUERY_SAVED_BYTES);

// What the issue and the sun's quads need of the view.
struct GfxOcclusionView {
  int32_t localClient;
  uint32_t frameCount;          // the backend frame counter: slot = count mod 4
  float viewProjection[4][4];   // rows; eye-relative (the translation row is the eye's)
  float origin[3];
  float forward[3];
  int16_t viewport[4];  // x, y, width, height in pixels
  float pixelAspect;    // scene height x display aspect / scene width
};

// Once per run: every record zeroed, no owner.
void R_InitOcclusionQueryRecords();
// Device start and shutdown: the query objects of every slot (a failed
// creation leaves that slot on the fallback).
void R_CreateOcclusionQueries();
void R_ReleaseOcclusionQueries();

// A record (0..126, or only 127 when reserved), or R_OCCLUSION_QUERY_NONE
// with warning 75 when none is free. vector may be null (set later).
uint16_t R_AllocOcclusionQuery(uint32_t owner, const float* vector, bool isPoint, float depthOffset, bool reserved);
void R_FreeOcclusionQuery(uint16_t index);
void R_SetOcclusionQueryPosition(uint16_t index, const float* vector);
// The effects' name of the same: where an effect's query looks.
void R_SetOcclusionQueryOrigin(uint16_t index, const float* point);
// Sets a record's measured fraction (clamped to 0..1), as a read-back does.
void R_SetOcclusionQueryVisibility(uint16_t index, float visibility);
// 0 for an index outside the pool.
float R_GetOcclusionQueryVisibility(uint16_t index);
bool R_HasOcclusionQueries(int32_t owner);

// The "OccQueries" step: every positioned record of the view's local
// client is drawn in this frame's ring slot, and the slot's older count
// becomes its visibility. The caller has the immediate context in a scope.
void R_IssueOcclusionQueries(const GfxOcclusionView* view);
// The newest available count of a record, never older than slot s's.
uint64_t R_ReadOcclusionQuery(GfxOcclusionQueryRecord* record, uint32_t slot);
// The quad of a point or direction: four batch vertices in clip space
// (w 1), covering width / a by height pixels around its projection. False
// when the vector projects to w <= 0 (behind the eye; nothing written).
bool R_BuildOcclusionQuad(const GfxOcclusionView* view, const float* vector, bool isPoint, float depthOffset,
                          float width, float height, uint32_t color, GfxBatchVertex* out);
// The fallback's on-screen fraction of a 16 x 16 box around the
// direction's projection (0 behind the eye).
float R_OcclusionBoxFraction(const GfxOcclusionView* view, const float* direction);
// The sample count of a fully visible query quad: ceil(16 / a) x 16.
uint32_t R_OcclusionExpectedSamples(float pixelAspect);

// Level save and load: the first 32 bytes of each of the 128 records. A
// load keeps the running device's query objects, issued flags and counts.
void R_SaveOcclusionQueries(MemFile* file);
void R_LoadOcclusionQueries(MemFile* file);

// A copy of a record for tests and diagnostics (false outside the pool).
bool R_GetOcclusionQueryRecord(uint16_t index, GfxOcclusionQueryRecord* out);
// Records created with a query object in slot 0 (diagnostics).
uint32_t R_CountOcclusionQueryObjects();
