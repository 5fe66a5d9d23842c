// Clouds, spark clouds and spark fountains: particle-cloud records filled
// from the draw state, the spark-cloud history walked back for the two past
// records, and the fountain's sparks replayed along their simulated arcs
// into the spark mesh.
#include "effects/fx_cloud.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/math/math_quat.h"
#include "core/math/math_vector.h"
#include "effects/fx_camera.h"
#include "effects/fx_draw.h"
#include "effects/fx_dvars.h"
#include "effects/fx_elem_spawn.h"
#include "effects/fx_sprite.h"
#include "renderer/front/r_added_lights.h"
#include "renderer/back/model/r_sparks.h"

// Turns cloud and spark elements into renderer data, once their life, place and size are prepared
// and visibility is checked. Plain clouds fill one particle-cloud record; spark clouds fill three,
// the current state and two earlier ones interpolated from a history ring. Both claim the element
// through a shared table of frame stamps, so that it is added once a frame however many passes
// reach it. Fountains take no claim: they replay simulated arcs and write camera-facing streaks
// into reserved vertices. The registration at the end must run before the draw routines can be
// reached through their element types.
static_assert(sizeof(FxCloudRecord) <= sizeof(GfxParticleCloud));
// The accessors below copy by byte offset: three 4-byte header words, then the records. A change
// of either size would make them read across the wrong fields.
static_assert(12 + FX_SPARK_HISTORY_RING * sizeof(FxCloudRecord) == sizeof(FxSparkCloudHistory::data));

namespace {

constexpr float HALF_PI = 1.5707964f;

// Returns the length before scaling. A zero vector is left as it is, which callers rely on for
// elements that do not move.
float normalize3(float* v) {
  const float len = std::sqrt(Vec3Dot(v, v));
  if (len > 0.0f)
    for (int32_t i = 0; i < 3; ++i) v[i] /= len;
  return len;
}
float lerp(float a, float b, float f) { return a + (b - a) * f; }

bool boolSetting(const dvar* d, bool fallback) { return d ? Dvar_GetBool(d) : fallback; }

// One frame stamp per element: the frame whose pass added its cloud.
std::atomic<uint32_t> g_cloudStamp[FX_ELEM_LIMIT];

// Handles advance by 12 per element, so handle 36 is index 3. The result is not bounded here;
// callers compare it with FX_ELEM_LIMIT before indexing.
uint32_t elemIndexOf(uint32_t handle) { return handle / 12; }

const Material* elemMaterial(const FxDrawState* ds) {
  const FxVisual* visual = FX_GetElemVisual(ds->elemDef, ds->randomSeed);
  return visual ? visual->material : nullptr;
}

int32_t elemDefIndexOf(const FxDrawState* ds) {
  return ds->elem ? ds->elem->defIndex & FX_ELEM_DEF_INDEX_MASK : 0;
}

// Life, position and visual state (size and scale) of the element.
void prepare(FxDrawState* ds) {
  // Reads ds->elem without a check, so it must be set. Colour is left out on purpose: the callers
  // sample it only after their early exits, so rejected elements do not pay for it.
  FX_SetupElemLifeTime(ds, ds->elem->msecBegin, nullptr);
  FX_GetElemWorldOrigin(ds, ds->elem->origin);
  FX_SetupElemVisualState(ds);
  FX_SampleVisStateScale(&ds->sampler, &ds->visState);
}

// The full colour and the lighting of its mode.
void colourAndLight(FxDrawState* ds) {
  FX_SampleVisStateColor(&ds->sampler, ds->msecLifeSpan, &ds->visState);
  switch (ds->elemDef->lightingMode) {
    case 0:
      FX_ApplyHdrMultipliers(ds);
      break;
    case 1:
    case 2:
      FX_LightElemColor(ds, false, false);
      break;
    default:
      FX_LightElemColor(ds, true, false);
      break;
  }
}

// Copies only the record's own size; the bytes of the renderer's slot beyond it keep what they
// held.
void writeCloud(GfxParticleCloud* at, const FxCloudRecord& record) { std::memcpy(at, &record, sizeof(record)); }

}  // namespace

// ---------------------------------------------------------------------------
// The history ring
// ---------------------------------------------------------------------------

FxSparkHistoryView FX_GetSparkHistoryView(const FxSparkCloudHistory* h) {
  FxSparkHistoryView v{};
  std::memcpy(&v.count, h->data, 4);
  std::memcpy(&v.first, h->data + 4, 4);
  std::memcpy(&v.newestMsec, h->data + 8, 4);
  return v;
}

uint32_t FX_SparkHistorySampleCount(const FxSparkCloudHistory* h) {
  const FxSparkHistoryView v = FX_GetSparkHistoryView(h);
  // count and first are running sample numbers, with count one past the newest: first 4 and count
  // 10 mean samples 4 to 9, six in all. A header that is reversed or spans more than the ring
  // counts as empty, so no walk starts from it.
  if (v.first > v.count || v.count - v.first > static_cast<uint32_t>(FX_SPARK_HISTORY_RING)) return 0;
  return v.count - v.first;
}

// i is a running sample number, not a slot. It should lie from first up to but not including
// count, because the wrap maps an older number onto a slot that has since been reused.
FxCloudRecord FX_GetSparkHistorySample(const FxSparkCloudHistory* h, uint32_t i) {
  FxCloudRecord r;
  std::memcpy(&r, h->data + 12 + (i % FX_SPARK_HISTORY_RING) * sizeof(FxCloudRecord), sizeof(r));
  return r;
}

// Writes the slot alone; the header's count, first and newest time are left to the caller.
void FX_SetSparkHistorySample(FxSparkCloudHistory* h, uint32_t i, const FxCloudRecord& sample) {
  std::memcpy(h->data + 12 + (i % FX_SPARK_HISTORY_RING) * sizeof(FxCloudRecord), &sample, sizeof(sample));
}

void FX_FillHistorySample(const FxElemDef* elemDef, const FxEffect* effect, int32_t seed, float msecElapsed,
                          float msecLifeSpan, const float* worldPos, const float (*axis)[3], FxCloudRecord* out) {
  FxVisStateSampler sampler;
  // An element without a life span is sampled at the end of its life, which also avoids dividing
  // by zero. An age of 500 in a span of 2000 samples at 0.25.
  const float normTime = msecLifeSpan > 0.0f ? std::clamp(msecElapsed / msecLifeSpan, 0.0f, 1.0f) : 1.0f;
  FX_SetupVisStateSampler(elemDef, effect, seed, normTime, &sampler);
  FxVisualState vs{};
  FX_SampleVisStateSize(&sampler, &vs);
  FX_SampleVisStateScale(&sampler, &vs);
  FX_SampleVisStateColor(&sampler, msecLifeSpan, &vs);
  *out = FxCloudRecord{};
  Axis a;
  std::memcpy(a, axis, sizeof(a));
  AxisToQuat(a, out->quat);
  std::memcpy(out->origin, worldPos, sizeof(out->origin));
  std::memcpy(out->endpos, worldPos, sizeof(out->endpos));
  out->scale = vs.scale;
  std::memcpy(out->color, vs.color, sizeof(out->color));
  out->width = vs.size[0];
  // Height repeats the width and endpos repeats the origin, just as FX_SetupCloudState does for
  // the history kind, so stored samples and the current record can be interpolated with each
  // other.
  out->height = vs.size[0];
  out->flags = ((elemDef->flags >> 29) & FX_CLOUD_MODE_MASK) | FX_CLOUD_HISTORY_SAMPLE;
  out->msecElapsed = msecElapsed;
}

void FX_LerpHistorySample(const FxCloudRecord* a, const FxCloudRecord* b, float f, FxCloudRecord* out) {
  // Starting from a copy of a keeps the fields that cannot be blended, such as the flags and the
  // atlas frame. It also lets out be a or b. f is not clamped here.
  FxCloudRecord r = *a;
  for (int32_t k = 0; k < 3; ++k) {
    r.origin[k] = lerp(a->origin[k], b->origin[k], f);
    r.endpos[k] = lerp(a->endpos[k], b->endpos[k], f);
  }
  r.scale = lerp(a->scale, b->scale, f);
  for (int32_t k = 0; k < 4; ++k) r.color[k] = lerp(a->color[k], b->color[k], f);
  r.width = lerp(a->width, b->width, f);
  r.height = lerp(a->height, b->height, f);
  QuatLerpNormalized(a->quat, b->quat, f, r.quat);
  r.msecElapsed = lerp(a->msecElapsed, b->msecElapsed, f);
  *out = r;
}

// ---------------------------------------------------------------------------
// Clouds
// ---------------------------------------------------------------------------

bool FX_IsCloudVisible(const FxDrawState* ds) {
  // Reads the sampled scale, so prepare must have run. A setting that is not registered counts as
  // on.
  return boolSetting(fxDvars.fx_drawClouds, true) && ds->visState.scale != 0.0f;
}

int32_t FX_GetCloudAtlasFrame(const FxDrawState* ds) {
  const FxElemAtlas& atlas = ds->elemDef->atlas;
  // Both masks with n - 1 below need a power-of-two frame count; the lower bound of 1 makes an
  // empty atlas answer frame 0.
  const int32_t n = std::max<int32_t>(atlas.frameCount, 1);
  int32_t frame;
  switch (atlas.flags & FX_ATLAS_START_MASK) {
    case FX_ATLAS_START_FIXED:
      frame = atlas.startFrame;
      break;
    case FX_ATLAS_START_RANDOM:
      // Scales a 16-bit fraction to the frame count: 32768 with 8 frames gives frame 4. It depends
      // on the element's seed, so the start stays the same from frame to frame.
      frame = static_cast<int32_t>((FX_RandomFraction16(ds->randomSeed, FX_RAND_ATLAS_START) * static_cast<uint32_t>(n)) >> 16);
      break;
    default:
      frame = (ds->elem ? ds->elem->sequence : 0) & (n - 1);
      break;
  }
  if (atlas.flags & FX_ATLAS_PLAY_OVER_LIFE) {
    frame += static_cast<int32_t>(std::trunc(static_cast<float>(n) * ds->normTime));
  } else if (atlas.framesPerSecond) {
    // Multiplies before dividing so that short ages are not lost: 10 frames a second at 250 ms
    // give 2500 / 1000, which is 2.
    frame += static_cast<int32_t>(atlas.framesPerSecond) * static_cast<int32_t>(std::trunc(ds->msecElapsed)) / 1000;
  }
  // The limit counts the start frame too. With 8 frames and a loop count of 2, frame 16 and later
  // hold frame 7; without the clamp flag the final mask wraps 16 to 0.
  if ((atlas.flags & FX_ATLAS_CLAMP_LAST) && frame >= static_cast<int32_t>(atlas.loopCount) * n) frame = n - 1;
  return frame & (n - 1);
}

void FX_SetupCloudState(FxDrawState* ds, int32_t kind, FxCloudRecord* out) {
  *out = FxCloudRecord{};
  float orientation[7];
  FX_SoftClampDrawRadius(ds, orientation);
  // Only the first four of the seven floats, the quaternion, are used; the position comes from the
  // draw state.
  std::memcpy(out->quat, orientation, sizeof(out->quat));
  std::memcpy(out->origin, ds->origin, sizeof(out->origin));
  out->scale = ds->visState.scale;
  if (kind == FX_CLOUD_KIND_HISTORY) {
    std::memcpy(out->endpos, ds->origin, sizeof(out->endpos));
  } else {
    FxOrientation orient;
    std::memcpy(orient.origin, ds->orientOrigin, sizeof(orient.origin));
    std::memcpy(orient.axis, ds->axis, sizeof(orient.axis));
    float dir[3] = {0.0f, 0.0f, 0.0f};
    FX_GetElementVelocity(ds->elemDef, ds->randomSeed, static_cast<int32_t>(ds->msecLifeSpan),
                          static_cast<int32_t>(ds->msecElapsed), &orient, ds->velocity, dir);
    normalize3(dir);
    // Places the end point one unit behind the element against its motion: origin (0, 0, 100)
    // rising at any speed gives (0, 0, 99). With no velocity the direction stays zero and both
    // points coincide.
    for (int32_t k = 0; k < 3; ++k) out->endpos[k] = ds->origin[k] - dir[k];
  }
  std::memcpy(out->color, ds->visState.color, sizeof(out->color));
  out->width = ds->visState.size[0];
  out->height = kind == FX_CLOUD_KIND_HISTORY ? ds->visState.size[0] : ds->visState.size[1];
  out->flags = (ds->elemDef->flags >> 29) & FX_CLOUD_MODE_MASK;
  if (kind == FX_CLOUD_KIND_HISTORY) out->flags |= FX_CLOUD_HISTORY_SAMPLE;
  out->msecElapsed = ds->msecElapsed;
  const FxElemAtlas& atlas = ds->elemDef->atlas;
  // With a single frame the atlas field stays 0 and neither atlas flag is set.
  if (atlas.frameCount > 1) {
    out->atlasFrame = static_cast<float>(FX_GetCloudAtlasFrame(ds));
    out->flags |= FX_CLOUD_ATLAS_FRAME;
    if ((atlas.flags & FX_ATLAS_START_MASK) == FX_ATLAS_START_RANDOM) out->flags |= FX_CLOUD_ATLAS_RANDOM_START;
  }
}

// Call this after the tests that may reject the element, because a claim is spent even when
// nothing is drawn afterwards.
bool FX_ClaimCloudThisFrame(const FxSystem* system, uint32_t elemHandle) {
  const uint32_t index = elemIndexOf(elemHandle);
  if (index >= static_cast<uint32_t>(FX_ELEM_LIMIT)) return false;
  // Frame numbers are never 0, so a fresh stamp never matches.
  const uint32_t frame = std::atomic_ref<uint32_t>(const_cast<uint32_t&>(system->frameCount)).load(std::memory_order_relaxed);
  // The exchange stores and reads in one step, so when several threads ask for the same element in
  // a frame, one sees the old stamp and wins and the rest see the current frame.
  return g_cloudStamp[index].exchange(frame, std::memory_order_relaxed) != frame;
}

void FX_DrawCloud(FxDrawState* ds) {
  // Passes with a cascade index of 0 or more add no clouds.
  if (ds->cascade >= 0) return;
  prepare(ds);
  if (!FX_IsCloudVisible(ds)) return;
  if (boolSetting(fxDvars.fx_cull_elem_draw, true)) {
    // The bound covers the cloud's extent plus its larger particle side: scale 4 with sizes 1 and
    // 2 gives 6.
    const float radius = ds->visState.scale + std::max(ds->visState.size[0], ds->visState.size[1]);
    // The flag leaves out the far plane, so such an element is still drawn beyond the far
    // distance.
    const uint32_t planes = (ds->elemDef->flags & FX_ELEM_CULL_FIVE_PLANES) ? 5u : ds->camera->frustumPlaneCount;
    if (FX_CullSphere(ds->camera, planes, ds->origin, radius)) return;
  }
  // Claimed after the cull, so that a pass whose camera misses the element does not take it from
  // another pass that sees it.
  if (!FX_ClaimCloudThisFrame(ds->system, ds->elemHandle)) return;
  std::atomic_ref<uint32_t>(ds->system->cloudDrawCount).fetch_add(1, std::memory_order_relaxed);
  GfxParticleCloud* at =
      R_AllocParticleCloud(elemMaterial(ds), static_cast<int32_t>(ds->elemHandle), elemDefIndexOf(ds));
  // The claim and the draw count are already spent here, so an element that gets no slot is not
  // tried again this frame. Lighting comes later and is skipped for it.
  if (!at) return;
  colourAndLight(ds);
  FxCloudRecord record;
  FX_SetupCloudState(ds, FX_CLOUD_KIND_CLOUD, &record);
  writeCloud(at, record);
}

void FX_FillSparkCloud(FxDrawState* ds, const FxSparkCloudHistory* history, FxCloudRecord* records) {
  // The history counts the element's plain age; the record's is eased.
  const float elapsed = ds->msecElapsed;
  // Fills records[0] with the current state; records must have room for three.
  FX_SetupCloudState(ds, FX_CLOUD_KIND_HISTORY, &records[0]);
  FxCloudRecord now = records[0];
  // The copy carries the plain age because it stands in as the newest sample below, where ages are
  // compared with those in the ring.
  now.msecElapsed = elapsed;
  const FxSparkHistoryView view = FX_GetSparkHistoryView(history);
  const uint32_t kept = FX_SparkHistorySampleCount(history);
  // The height doubles as the tail's length in seconds.
  const float wanted[2] = {elapsed - ds->visState.size[1] * 500.0f, elapsed - ds->visState.size[1] * 1000.0f};
  // The walk goes from the newest sample back and the second continues
  // where the first stopped; `at` is the sample the last walk stopped on.
  uint32_t at = view.count;
  // At age 1000 with height 0.2 the wanted ages are 900 and 800. Samples at 700, 850 and 950 then
  // give the midpoint of 850 and 950 for the first record, and two thirds of the way from 700 to
  // 850 for the second.
  for (int32_t r = 0; r < 2; ++r) {
    FxCloudRecord& out = records[1 + r];
    if (kept == 0) {
      out = now;
      continue;
    }
    const float want = wanted[r];
    // The second wanted age is not later than the first as long as the height is not negative,
    // which is why the walk need not start over.
    while (at > view.first) {
      const FxCloudRecord s = FX_GetSparkHistorySample(history, at - 1);
      if (s.msecElapsed <= want) break;
      --at;
    }
    // at - 1 is the older sample (or the oldest when none is old enough).
    const uint32_t olderIndex = at > view.first ? at - 1 : view.first;
    const FxCloudRecord older = FX_GetSparkHistorySample(history, olderIndex);
    // When the older sample is the newest in the ring, the current state closes the gap, so a tail
    // shorter than the sampling interval still moves smoothly.
    const FxCloudRecord newer = olderIndex + 1 < view.count ? FX_GetSparkHistorySample(history, olderIndex + 1) : now;
    // Two samples of the same age would divide by zero, so the older one is taken whole.
    if (newer.msecElapsed != older.msecElapsed) {
      // A history shorter than the wanted time stops at its oldest sample.
      const float f = std::clamp((want - older.msecElapsed) / (newer.msecElapsed - older.msecElapsed), 0.0f, 1.0f);
      FX_LerpHistorySample(&older, &newer, f, &out);
    } else {
      out = older;
    }
  }
}

bool FX_AddSparkCloud(FxDrawState* ds, const FxSparkCloudHistory* history) {
  std::atomic_ref<uint32_t>(ds->system->cloudDrawCount).fetch_add(3, std::memory_order_relaxed);
  GfxParticleCloud* at = R_AllocSparkCloud(elemMaterial(ds), static_cast<int32_t>(ds->elemHandle), elemDefIndexOf(ds));
  if (!at) return false;
  FxCloudRecord records[3];
  FX_FillSparkCloud(ds, history, records);
  // The allocation is used as three records in a row: now, half the tail back, the full tail back.
  for (int32_t i = 0; i < 3; ++i) writeCloud(at + i, records[i]);
  return true;
}

void FX_DrawSparkCloud(FxDrawState* ds) {
  if (ds->cascade >= 0) return;
  prepare(ds);
  if (!FX_IsCloudVisible(ds)) return;
  const uint32_t index = elemIndexOf(ds->elemHandle);
  if (index >= static_cast<uint32_t>(FX_ELEM_LIMIT)) return;
  const uint16_t extra = ds->system->elemExtraHandles[index][0];
  // An index outside the history pool means the element has no history, and nothing is drawn.
  if (extra >= FX_SPARK_CLOUD_HISTORY_LIMIT) return;
  const FxSparkCloudHistory* history = &ds->system->sparkCloudHistories[extra];
  // Tested before the claim, so an element with no samples yet does not use up its turn for the
  // frame.
  if (FX_SparkHistorySampleCount(history) == 0) return;
  if (!FX_ClaimCloudThisFrame(ds->system, ds->elemHandle)) return;
  // Must come before the records are filled, since they copy the colour out of the visual state.
  colourAndLight(ds);
  FX_AddSparkCloud(ds, history);
}

// ---------------------------------------------------------------------------
// Spark fountains
// ---------------------------------------------------------------------------

FxSparkFountainDrawParams FX_GetSparkFountainDrawParams(const FxElemDef* elemDef) {
  FxSparkFountainDrawParams p{};
  // The zeroed answer has a particle count of 0, which makes FX_DrawSparkFountain stop early.
  if (!elemDef || !elemDef->extra52) return p;
  const uint8_t* d = elemDef->extra52;
  std::memcpy(&p.gravity, d + 0, 4);
  std::memcpy(&p.emitStepMsec, d + 12, 4);
  std::memcpy(&p.tailMsec, d + 16, 4);
  std::memcpy(&p.easeMsec, d + 20, 4);
  std::memcpy(&p.easeAmount, d + 24, 4);
  std::memcpy(&p.repeatMsec, d + 40, 4);
  std::memcpy(&p.particleCount, d + 44, 4);
  return p;
}

// Maps age e to a replay time that runs at 1 + k times normal speed at first and slows to normal
// at age d. With d = 100 and k = 1, age 100 maps to about 136.3 and age 200 to 236.3, so the lead
// gained is kept. The length factor is the current speed, here falling from 2 to 1. A d of 0 or
// less turns easing off.
float FX_SparkEaseTime(float d, float k, float e, float* outLengthFactor) {
  if (!(d > 0.0f)) {
    if (outLengthFactor) *outLengthFactor = 1.0f;
    return e;
  }
  const float m = std::min(e, d);
  const float time = (std::cos(HALF_PI / d * m) - 1.0f) * (d * k / HALF_PI) + (k + 1.0f) * m + std::max(0.0f, e - d);
  if (outLengthFactor) *outLengthFactor = e < d ? (1.0f - std::sin(HALF_PI / d * e)) * k + 1.0f : 1.0f;
  return time;
}

void FX_SparkPosition(const FxSparkFountainParticle* spark, int32_t i, float msec, float gravity, float* out) {
  // The last segment ends the flight: the spark rests where it landed.
  if (i >= FX_SPARK_SEGMENT_COUNT - 1) {
    std::memcpy(out, spark->segmentOrigin[FX_SPARK_SEGMENT_COUNT - 1], 3 * sizeof(float));
    return;
  }
  // Time counts from the segment's own start, in milliseconds, so velocity is per millisecond and
  // gravity per millisecond squared. Gravity is added, so a falling spark needs a negative value.
  // i must not be negative.
  const float dt = msec - spark->segmentStart[i];
  for (int32_t k = 0; k < 3; ++k) out[k] = spark->segmentOrigin[i][k] + spark->segmentVelocity[i][k] * dt;
  out[2] += 0.5f * gravity * dt * dt;
}

namespace {

// The side of a streak at a point: across the segment's direction as seen
// from the camera.
void sideAt(const float* point, const float* dir, const float* cameraOrigin, float* side) {
  const float toCamera[3] = {cameraOrigin[0] - point[0], cameraOrigin[1] - point[1], cameraOrigin[2] - point[2]};
  Vec3Cross(toCamera, dir, side);
  // A streak pointing straight at the camera, or one without length, has a zero cross product. The
  // small offset still gives it a side, where otherwise its width would collapse.
  side[0] += 0.01f;
  normalize3(side);
}

void writePair(GfxSparkVertex* v, const float* point, const float* side, float halfWidth, float s0, float ds,
               float t) {
  for (int32_t k = 0; k < 3; ++k) {
    v[0].xyz[k] = point[k] - side[k] * halfWidth;
    v[1].xyz[k] = point[k] + side[k] * halfWidth;
  }
  v[0].st[0] = s0;
  v[1].st[0] = s0 + ds;
  v[0].st[1] = v[1].st[1] = t;
}

// Which segment holds time x (the last one whose start is not after it);
// -1 before the first.
int32_t segmentAt(const FxSparkFountainParticle* spark, float x) {
  // With segments starting at 0, 120 and 300, time 150 gives segment 1. The scan does not stop
  // early, so the starts must ascend.
  int32_t found = -1;
  for (int32_t i = 0; i < FX_SPARK_SEGMENT_COUNT; ++i)
    if (spark->segmentStart[i] <= x) found = i;
  return found;
}

}  // namespace

void FX_EmitSparkStreakStraight(GfxSparkVertex* out, const float* tail, const float* head, const float* cameraOrigin,
                                float halfWidth, float s0, float ds, float t0, float dt) {
  float dir[3] = {head[0] - tail[0], head[1] - tail[1], head[2] - tail[2]};
  normalize3(dir);
  float side[3];
  sideAt(tail, dir, cameraOrigin, side);
  writePair(out, tail, side, halfWidth, s0, ds, t0);
  sideAt(head, dir, cameraOrigin, side);
  // Repeats the head pair three times to fill the same eight vertices as a bent streak; the two
  // extra quads have no area.
  for (int32_t p = 1; p < 4; ++p) writePair(out + 2 * p, head, side, halfWidth, s0, ds, t0 + dt);
}

void FX_EmitSparkStreak(GfxSparkVertex* out, const float (*points)[3], const float* times, const float* cameraOrigin,
                        float halfWidth, float s0, float ds, float t0, float dt) {
  const float span = times[3] - times[0];
  for (int32_t p = 0; p < 4; ++p) {
    // The first point has no segment behind it and takes the direction of the one ahead; the
    // others use the segment that leads to them.
    const int32_t from = p == 0 ? 0 : p - 1;
    const int32_t to = p == 0 ? 1 : p;
    float dir[3] = {points[to][0] - points[from][0], points[to][1] - points[from][1], points[to][2] - points[from][2]};
    normalize3(dir);
    float side[3];
    sideAt(points[p], dir, cameraOrigin, side);
    // The texture advances with time, not distance: times 100, 150, 200 and 200 give 0, 0.5, 1 and
    // 1. With no time span the first point gets 0 and the rest 1.
    const float along = span > 0.0f ? (times[p] - times[0]) / span : (p == 0 ? 0.0f : 1.0f);
    writePair(out + 2 * p, points[p], side, halfWidth, s0, ds, t0 + dt * along);
  }
}

void FX_DrawSparkFountain(FxDrawState* ds) {
  prepare(ds);
  if (!FX_IsCloudVisible(ds)) return;
  const FxSparkFountainDrawParams params = FX_GetSparkFountainDrawParams(ds->elemDef);
  if (params.particleCount <= 0) return;
  FxSparkFountainState* state =
      FX_FindSparkFountainState(ds->system, const_cast<FxEffect*>(ds->effect), elemDefIndexOf(ds));
  // Nothing is drawn until the fountain's arcs have been simulated, as the replay below only reads
  // them.
  if (!state || !state->simulated || state->blockCount == 0) return;
  const int32_t blockCount = std::min<int32_t>(state->blockCount, FX_SPARK_FOUNTAIN_MAX_BLOCKS);

  FX_SampleVisStateColor(&ds->sampler, ds->msecLifeSpan, &ds->visState);
  if (ds->elemDef->lightingMode == 0) FX_ApplyHdrMultipliers(ds);
  // The sparks replay the plain age; the constants' record eases its own.
  const float elapsed = ds->msecElapsed;
  FxCloudRecord constants;
  FX_SetupCloudState(ds, FX_CLOUD_KIND_FOUNTAIN, &constants);

  uint32_t firstVertex = 0;
  const uint32_t reserved = static_cast<uint32_t>(blockCount) * FX_SPARK_BLOCK_PARTICLES * R_SPARK_VERTS_PER_SPARK;
  // Reserves for every particle of every block, since the number of launched sparks is known only
  // after the loop. The surface later covers just the part written.
  if (!R_ReserveSparkVertices(reserved, &firstVertex)) return;

  float lengthFactor = 1.0f;
  const float mapped = FX_SparkEaseTime(params.easeMsec, params.easeAmount, elapsed, &lengthFactor);
  // The tail stretches by the same factor as the replay speed, so it spans about the same real
  // time while the sparks are fast.
  const float tailTime = params.tailMsec * lengthFactor;
  const FxElemAtlas& atlas = ds->elemDef->atlas;
  // The limit of 15 bits keeps the shifts below within range.
  const int32_t colBits = std::min<int32_t>(atlas.colIndexBits, 15);
  const int32_t rowBits = std::min<int32_t>(atlas.rowIndexBits, 15);
  const int32_t columns = 1 << colBits;
  const int32_t rows = 1 << rowBits;
  const float cellS = 1.0f / static_cast<float>(columns);
  const float cellT = 1.0f / static_cast<float>(rows);
  const float halfWidth = 0.5f * ds->visState.size[0];
  const float* cameraOrigin = ds->camera->origin;
  const float g = params.gravity;

  uint32_t written = 0;
  const int32_t total = std::min(params.particleCount, blockCount * FX_SPARK_BLOCK_PARTICLES);
  for (int32_t n = 0; n < total; ++n) {
    const FxSparkFountainBlock* block = FX_SparkFountainBlock(ds->system, state->blocks[n / FX_SPARK_BLOCK_PARTICLES]);
    if (!block) continue;
    const int32_t k = n % FX_SPARK_BLOCK_PARTICLES;
    const FxSparkFountainParticle* spark = &block->particles[k];
    // Each spark starts one emit step after the one before: at mapped time 200 with a step of 10,
    // spark 5 is 150 into its flight.
    float head = mapped - static_cast<float>(n) * params.emitStepMsec;
    // Folds the age into the range above 0 up to and including the repeat time: with a repeat of
    // 1000, 2500 becomes 500 and 2000 becomes 1000.
    if (params.repeatMsec > 0.0f && head > params.repeatMsec)
      head -= std::ceil((head - params.repeatMsec) / params.repeatMsec) * params.repeatMsec;
    const int32_t headSeg = segmentAt(spark, head);
    if (headSeg < 0) continue;  // not launched yet
    // The tail never reaches back before the launch, so a new streak grows out of its starting
    // point.
    float tail = std::max(head - tailTime, spark->segmentStart[0]);
    const int32_t tailSeg = std::max(segmentAt(spark, tail), 0);
    const float s0 = static_cast<float>(k % columns) * cellS;
    // The cell follows the spark's place in its block: with 4 columns and 2 rows, spark 6 takes
    // column 2 and row 1, giving s 0.5 and t 0.5.
    const float t0 = static_cast<float>((k >> colBits) % rows) * cellT;
    // Indexed by the sparks written and not by n, so skipped sparks leave no gaps in the run the
    // surface draws.
    auto* v = reinterpret_cast<GfxSparkVertex*>(R_GetSparkVertex(firstVertex + written * R_SPARK_VERTS_PER_SPARK));
    if (!v) break;
    float tailPoint[3], headPoint[3];
    FX_SparkPosition(spark, tailSeg, tail, g, tailPoint);
    FX_SparkPosition(spark, headSeg, head, g, headPoint);
    if (tailSeg == headSeg) {
      FX_EmitSparkStreakStraight(v, tailPoint, headPoint, cameraOrigin, halfWidth, s0, cellS, t0, cellT);
    } else {
      float points[4][3];
      float times[4];
      std::memcpy(points[0], tailPoint, sizeof(tailPoint));
      times[0] = tail;
      // The bounce points between them (at most two), then the head.
      int32_t p = 1;
      // Stopping at p = 3 keeps the last place for the head. From segment 0 to 3 the points are
      // the tail, the starts of 1 and 2, then the head; the start of 3 is passed over.
      for (int32_t b = tailSeg + 1; b <= headSeg && p < 3; ++b, ++p) {
        FX_SparkPosition(spark, b, spark->segmentStart[b], g, points[p]);
        times[p] = spark->segmentStart[b];
      }
      // With a single bounce the head fills both remaining places, so four points are always set.
      for (; p < 4; ++p) {
        std::memcpy(points[p], headPoint, sizeof(headPoint));
        times[p] = head;
      }
      FX_EmitSparkStreak(v, points, times, cameraOrigin, halfWidth, s0, cellS, t0, cellT);
    }
    ++written;
  }
  if (written == 0) return;
  const Material* material = elemMaterial(ds);
  // The surface constants go to the renderer as they are, bit for bit.
  uint32_t words[20];
  static_assert(sizeof(constants) >= sizeof(words));
  std::memcpy(words, &constants, sizeof(words));
  R_AddSparkSurface(material, firstVertex, written * R_SPARK_INDICES_PER_SPARK, words, 0);
}

// Clears the stamps before anything draws. One left at 1 by an earlier run would match the new
// first frame, and that element's cloud would be skipped.
void FX_RegisterCloudDrawers() {
  // A system starts its frames at 1 again: no element was added yet.
  for (std::atomic<uint32_t>& stamp : g_cloudStamp) stamp.store(0, std::memory_order_relaxed);
  FX_SetElemDrawRoutine(FX_ELEM_TYPE_CLOUD, FX_DrawCloud);
  FX_SetElemDrawRoutine(FX_ELEM_TYPE_SPARK_CLOUD, FX_DrawSparkCloud);
  FX_SetElemDrawRoutine(FX_ELEM_TYPE_SPARK_FOUNTAIN, FX_DrawSparkFountain);
}
