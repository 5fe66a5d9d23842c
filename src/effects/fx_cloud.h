// Clouds, spark clouds and spark fountains: element types the GPU expands.
// A cloud becomes one record of the renderer's particle-cloud list, a spark
// cloud three (the element now and at two moments of its recent past, from
// its history ring), and a spark fountain replays its pre-simulated
// bouncing sparks as camera-facing streaks in the renderer's spark mesh.
#pragma once

#include <cstdint>

#include "effects/fx_defs.h"
#include "effects/fx_system.h"

struct GfxSparkVertex;

// The 80 bytes of a particle-cloud record as effects fill it (also the 20
// floats of a spark surface's constants and one history sample).
struct FxCloudRecord {
  float quat[4];
  float origin[3];
  float scale;
  float endpos[3];  // origin - unit velocity, or origin for history samples
  float color[4];
  float atlasFrame;
  float width;
  float height;  // history samples hold the width here too
  uint32_t flags;
  float msecElapsed;
};
static_assert(sizeof(FxCloudRecord) == 80);

// FxCloudRecord::flags
inline constexpr uint32_t FX_CLOUD_MODE_MASK = 0x3;  // the definition's flags bits 29-30
inline constexpr uint32_t FX_CLOUD_HISTORY_SAMPLE = 0x4;
inline constexpr uint32_t FX_CLOUD_ATLAS_FRAME = 0x8;
inline constexpr uint32_t FX_CLOUD_ATLAS_RANDOM_START = 0x10;

// What the cloud routines are asked to fill (FX_SetupCloudState's kind).
inline constexpr int32_t FX_CLOUD_KIND_CLOUD = 8;
inline constexpr int32_t FX_CLOUD_KIND_HISTORY = 9;
inline constexpr int32_t FX_CLOUD_KIND_FOUNTAIN = 10;

// ---- the spark-cloud history ring (FxSparkCloudHistory::data) ----
// Words: samples written in all (the newest is count - 1), the first kept
// sample, the newest sample's time; then a ring of 32 cloud records.
inline constexpr int32_t FX_SPARK_HISTORY_RING = 32;
struct FxSparkHistoryView {
  uint32_t count;
  uint32_t first;
  float newestMsec;
};
FxSparkHistoryView FX_GetSparkHistoryView(const FxSparkCloudHistory* history);
// Kept samples (0 when empty or inconsistent).
uint32_t FX_SparkHistorySampleCount(const FxSparkCloudHistory* history);
// Sample i of the running numbering (first .. count - 1).
FxCloudRecord FX_GetSparkHistorySample(const FxSparkCloudHistory* history, uint32_t i);
void FX_SetSparkHistorySample(FxSparkCloudHistory* history, uint32_t i, const FxCloudRecord& sample);
// The history sample of an element at msecElapsed: its world position and
// axes, its visual state's colour, width and scale at that age.
void FX_FillHistorySample(const FxElemDef* elemDef, const FxEffect* effect, int32_t seed, float msecElapsed,
                          float msecLifeSpan, const float* worldPos, const float (*axis)[3], FxCloudRecord* out);
void FX_LerpHistorySample(const FxCloudRecord* older, const FxCloudRecord* newer, float fraction, FxCloudRecord* out);

// ---- clouds ----
bool FX_IsCloudVisible(const FxDrawState* drawState);
int32_t FX_GetCloudAtlasFrame(const FxDrawState* drawState);
void FX_SetupCloudState(FxDrawState* drawState, int32_t kind, FxCloudRecord* out);
void FX_DrawCloud(FxDrawState* drawState);
void FX_DrawSparkCloud(FxDrawState* drawState);
// Reserves the three records (false when the list has no room) and fills
// them.
bool FX_AddSparkCloud(FxDrawState* drawState, const FxSparkCloudHistory* history);
void FX_FillSparkCloud(FxDrawState* drawState, const FxSparkCloudHistory* history, FxCloudRecord* records);
// Whether the element was already added this frame (and marks it): an
// effect with an emissive flag visits its clouds in both normal passes.
bool FX_ClaimCloudThisFrame(const FxSystem* system, uint32_t elemHandle);

// ---- spark fountains ----
// The fields of the spark-fountain definition drawing reads.
struct FxSparkFountainDrawParams {
  float gravity;        // units per ms², world z
  float emitStepMsec;   // between consecutive sparks
  float tailMsec;       // the streak's length in time
  float easeMsec;       // D of the time mapping
  float easeAmount;     // K
  float repeatMsec;     // 0: no repetition
  int32_t particleCount;
};
FxSparkFountainDrawParams FX_GetSparkFountainDrawParams(const FxElemDef* elemDef);
// The time mapping: the sparks start K + 1 times faster and settle to
// normal speed after D; also the streak length factor.
float FX_SparkEaseTime(float easeMsec, float easeAmount, float msecElapsed, float* outLengthFactor);
// A spark's position at a time within segment i.
void FX_SparkPosition(const FxSparkFountainParticle* spark, int32_t segment, float msec, float gravity, float* out);
// The streak writers: 8 vertices each, two per point on both sides of it.
void FX_EmitSparkStreakStraight(GfxSparkVertex* out, const float* tail, const float* head, const float* cameraOrigin,
                                float halfWidth, float s0, float ds, float t0, float dt);
// Four points (tail, bounce points, head) and their times.
void FX_EmitSparkStreak(GfxSparkVertex* out, const float (*points)[3], const float* times, const float* cameraOrigin,
                        float halfWidth, float s0, float ds, float t0, float dt);
void FX_DrawSparkFountain(FxDrawState* drawState);

// Installs the drawers of types 8, 9 and 10 (at the system's start: no
// element's cloud was added yet).
void FX_RegisterCloudDrawers();
