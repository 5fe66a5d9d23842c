// Element spawning: seeds, spawn geometry, lives, the element spawner and
// the looping and one-shot spawners of an effect.
//
// No random state is kept per element: spawn, update and draw recompute an
// element's seed from its sequence, the effect's seed, the definition's
// seed offset and its start time, and read every random value from the
// constant table at seed + slot.
#include "effects/fx_elem_spawn.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/math/math_angles.h"
#include "core/math/math_matrix.h"
#include "core/math/math_quat.h"
#include "core/math/math_vector.h"
#include "effects/fx_dvars.h"
#include "effects/fx_physics_hooks.h"
#include "effects/fx_spawn.h"
#include "renderer/back/post/r_occlusion_queries.h"

namespace {

constexpr float TWO_PI = 6.2831855f;
// Runners and linked effects nest; a definition that names itself would
// otherwise never end the walk of lives.
constexpr int32_t MAX_LIFE_DEPTH = 8;
// One past the last ordinary list index. listOfType returns it for spot lights, and
// FX_SpawnElement tests for it to finish those elements early.
constexpr int32_t LIST_SPOT_LIGHT = FX_ELEM_LIST_COUNT;

// The renderer's pool of occlusion queries: an effect's query is a point
// query of the first kind (not the sun's reserved slot).
uint16_t rendererOcclusionQuery(int32_t localClientNum, const float* position, int32_t isPoint, float depthBias) {
  return R_AllocOcclusionQuery(static_cast<uint32_t>(localClientNum), position, isPoint != 0, depthBias, false);
}

// Constant-initialised, so the pointer is usable even by code that runs during static
// initialisation. It is atomic because it can be replaced while another thread is spawning: the
// release store in FX_SetOcclusionQueryAlloc pairs with the acquire load in
// FX_AllocEffectOcclusionQuery.
constinit std::atomic<FxOcclusionQueryAlloc> g_occlusionAlloc{rendererOcclusionQuery};

// The same seed and slot give the same value again, which is what lets later stages recompute it
// instead of storing it. With base 10, amplitude 4 and a table value of 0.5 the result is 12.
float rangeValue(const FxFloatRange& r, int32_t seed, int32_t slot) {
  return r.base + r.amplitude * FX_RandomValue(seed, slot);
}

void identityAxis(float (*axis)[3]) {
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 3; ++j) axis[i][j] = i == j ? 1.0f : 0.0f;
}

bool hasLinkedEffect(const FxElemDef* elemDef) {
  for (const FxEffectDef* linked : elemDef->linkedEffects)
    if (linked) return true;
  return false;
}

// The second test relies on the order of the type values: whatever is numbered up to
// FX_ELEM_TYPE_PARTICLE_SIM_ANIMATION goes to list 0. A type inserted into that part of the
// enumeration joins the list without any change here.
int32_t listOfType(uint8_t type) {
  if (type == FX_ELEM_TYPE_SPOT_LIGHT) return LIST_SPOT_LIGHT;
  if (type <= FX_ELEM_TYPE_PARTICLE_SIM_ANIMATION) return 0;
  if (type == FX_ELEM_TYPE_CLOUD || type == FX_ELEM_TYPE_SPARK_CLOUD) return 2;
  return 1;
}

// Takes the life as 64 bits so that a sum too large for int32_t is compared with the limit before
// it is narrowed.
int64_t capLife(int64_t life, int32_t limit) { return life < limit ? life : limit; }

// Declared ahead because the two walks call each other: an effect asks its element definitions,
// and a definition asks the effects it runs or links to.
int32_t defMaxLife(const FxElemDef* elemDef, bool withLoopingSpan, int32_t limit, int32_t depth);

// The life of an effect is that of its longest-lived element definition. The search stops as soon
// as the limit is reached, as nothing can raise the answer further.
int32_t effectDefMaxLife(const FxEffectDef* def, int32_t limit, int32_t depth) {
  // Depth grows by one per nested effect, so depths 0 to 8 are walked and a deeper effect counts
  // as 0. A missing effect or one without definitions also counts as 0.
  if (!def || !def->elemDefs || depth > MAX_LIFE_DEPTH) return 0;
  int32_t best = 0;
  const int32_t count = FX_ElemDefCount(def);
  for (int32_t i = 0; i < count && best < limit; ++i)
    best = std::max(best, defMaxLife(&def->elemDefs[i], true, limit, depth + 1));
  return std::min(best, limit);
}

// Gives an upper bound, not a drawn value: the ranges enter at base plus amplitude. A limit of
// zero or less comes straight back.
int32_t defMaxLife(const FxElemDef* elemDef, bool withLoopingSpan, int32_t limit, int32_t depth) {
  if (limit <= 0) return limit;
  // The first operand is widened so that the whole sum is done in 64 bits. A delay of 100 plus up
  // to 50 and a life of 400 plus up to 200 give 750.
  const int64_t base = int64_t{elemDef->spawnDelayMsec.base} + elemDef->spawnDelayMsec.amplitude +
                       elemDef->lifeSpanMsec.base + elemDef->lifeSpanMsec.amplitude;
  int64_t own;
  if (elemDef->elemType == FX_ELEM_TYPE_TRAIL) {
    own = FX_LIFE_ENDLESS;
  } else {
    own = base;
    const int32_t loops = elemDef->spawn.amplitude;
    // The first element of a loop spawns at the start, so n elements span n - 1 intervals: 5
    // elements 100 ms apart add 400 ms. A count of 1 adds nothing.
    if (withLoopingSpan && loops >= 1)
      own = loops == FX_LOOP_ENDLESS ? int64_t{FX_LIFE_ENDLESS} : own + int64_t{loops - 1} * elemDef->spawn.base;
  }
  int64_t life = capLife(own, limit);
  if (life >= limit) return limit;
  if (elemDef->elemType == FX_ELEM_TYPE_RUNNER) {
    const int32_t visuals = elemDef->visualCount;
    for (int32_t v = 0; v < visuals && life < limit; ++v) {
      // A single visual lies in the definition itself and several lie in an array, so the count
      // decides which member may be read.
      const FxVisual* visual = visuals == 1 ? &elemDef->visual : (elemDef->visualArray ? &elemDef->visualArray[v] : nullptr);
      if (visual) life = std::max<int64_t>(life, effectDefMaxLife(visual->effect, limit, depth));
    }
  }
  for (const FxEffectDef* linked : elemDef->linkedEffects) {
    if (!linked || life >= limit) continue;
    // A linked effect is counted from the latest moment the element itself can end: with a base of
    // 750 and a linked life of 300 the result is at least 1050, unless the limit is lower.
    life = std::max(life, capLife(base + effectDefMaxLife(linked, limit, depth), limit));
  }
  return static_cast<int32_t>(capLife(life, limit));
}

// Blends two frames: origins lerped, quaternions lerped component-wise and
// normalised.
void blendFrames(const FxSpatialFrame* a, const FxSpatialFrame* b, float f, FxSpatialFrame* out) {
  for (int32_t i = 0; i < 3; ++i) out->origin[i] = a->origin[i] + (b->origin[i] - a->origin[i]) * f;
  for (int32_t i = 0; i < 4; ++i) out->quat[i] = a->quat[i] + (b->quat[i] - a->quat[i]) * f;
  // Opposite quaternions cancel out halfway: q and -q at f = 0.5 sum to zero, which has no
  // direction. The first frame's rotation is taken then.
  if (Vec4Normalize(out->quat) == 0.0f) std::memcpy(out->quat, a->quat, sizeof(out->quat));
}

// Before the settings are registered the pointer is null and culling counts as on, which matches
// the registered default.
bool cullSpawnsOn() {
  const dvar* d = fxDvars.fx_cull_elem_spawn;
  return d ? Dvar_GetBool(d) : true;
}

// The velocity sample's value for one of its four pairs.
void velSampleValue(const FxElemDef* elemDef, int32_t sample, int32_t pair, int32_t seed, float* out) {
  // A sample takes 96 bytes: four pairs of 24, a pair being three base floats followed by three
  // amplitudes. Pair 2 of sample 2 thus begins at byte 2 * 96 + 2 * 24 = 240.
  const auto* base = reinterpret_cast<const uint8_t*>(elemDef->velSamples) + size_t(sample) * 96 + size_t(pair) * 24;
  float values[6];
  std::memcpy(values, base, sizeof(values));
  // The random slots depend on the component but not on the sample or pair. The two samples that
  // FX_GetElementVelocity blends therefore share their random values, and an element keeps to one
  // curve through its life.
  for (int32_t k = 0; k < 3; ++k) out[k] = values[k] + values[3 + k] * FX_RandomValue(seed, FX_RAND_VELOCITY + k);
}

}  // namespace

// ---------------------------------------------------------------------------
// Seeds
// ---------------------------------------------------------------------------

int32_t FX_ElemSeed(uint8_t sequence, uint16_t effectSeed, uint32_t seedOffset, int32_t msecBegin) {
  // Unsigned arithmetic wraps, so a negative start time or a large offset is harmless to the sum.
  // Sequence 2, effect seed 100, offset 7 and start 1000 add up to 20222 + 100 + 7 + 1000 = 21329
  // before the remainder brings it into the table's seed range.
  const uint32_t sum = uint32_t{sequence} * 10111u + effectSeed + seedOffset + static_cast<uint32_t>(msecBegin);
  return static_cast<int32_t>(sum % static_cast<uint32_t>(FX_RANDOM_SEED_LIMIT));
}

// Choosing the height z evenly and then an angle around it spreads directions evenly over the
// sphere, which choosing two angles would not do. It uses the same slots as the height and angle
// of the cylinder shape; an element has one shape, so the two uses do not meet.
void FX_RandomUnitVectorFromTable(int32_t seed, float* out) {
  const float z = 2.0f * FX_RandomValue(seed, FX_RAND_OFFSET_HEIGHT) - 1.0f;
  const float angle = TWO_PI * FX_RandomValue(seed, FX_RAND_OFFSET_ANGLE);
  // Rounding can push 1 - z * z slightly below zero near the poles, where the square root would
  // give NaN.
  const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
  out[0] = std::cos(angle) * r;
  out[1] = std::sin(angle) * r;
  out[2] = z;
}

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

void FX_OrientationTransformPoint(const FxOrientation* orient, const float* local, float* world) {
  for (int32_t i = 0; i < 3; ++i)
    world[i] = orient->origin[i] + local[0] * orient->axis[0][i] + local[1] * orient->axis[1][i] +
               local[2] * orient->axis[2][i];
}

// Undoes FX_OrientationTransformPoint. The dot products are an inverse only while the three axes
// are perpendicular and of unit length.
void FX_WorldToOrientation(const FxOrientation* orient, const float* world, float* local) {
  float d[3];
  Vec3Sub(world, orient->origin, d);
  for (int32_t k = 0; k < 3; ++k) local[k] = Vec3Dot(d, orient->axis[k]);
}

// The random offset is drawn in either case; the flag decides whether its components run along the
// frame's rotated axes or along the world's.
void FX_GetSpawnOrigin(const FxSpatialFrame* frame, const FxElemDef* elemDef, int32_t seed, float* out) {
  float r[3];
  for (int32_t k = 0; k < 3; ++k) r[k] = rangeValue(elemDef->spawnOrigin[k], seed, FX_RAND_SPAWN_ORIGIN + k);
  if (elemDef->flags & FX_ELEM_SPAWN_RELATIVE_TO_EFFECT) {
    Axis axis;
    QuatToAxis(frame->quat, axis);
    for (int32_t i = 0; i < 3; ++i)
      out[i] = frame->origin[i] + r[0] * axis[0][i] + r[1] * axis[1][i] + r[2] * axis[2][i];
  } else {
    Vec3Add(frame->origin, r, out);
  }
}

// Adds to the point passed in, so a caller can give a spawn origin to move it, or zero to get the
// offset alone. FX_GetElementOrientation needs the latter for its direction.
void FX_OffsetSpawnOrigin(const FxSpatialFrame* frame, const FxElemDef* elemDef, int32_t seed, float* inOut) {
  const uint32_t shape = elemDef->flags & FX_ELEM_SPAWN_OFFSET_MASK;
  if (shape == FX_ELEM_SPAWN_OFFSET_NONE) return;
  const float radius = rangeValue(elemDef->spawnOffsetRadius, seed, FX_RAND_OFFSET_RADIUS);
  if (shape == FX_ELEM_SPAWN_OFFSET_SPHERE) {
    float dir[3];
    FX_RandomUnitVectorFromTable(seed, dir);
    Vec3Mad(inOut, radius, dir, inOut);
    return;
  }
  Axis axis;
  QuatToAxis(frame->quat, axis);
  const float angle = TWO_PI * FX_RandomValue(seed, FX_RAND_OFFSET_ANGLE);
  const float height = rangeValue(elemDef->spawnOffsetHeight, seed, FX_RAND_OFFSET_HEIGHT);
  const float c = std::cos(angle) * radius;
  const float s = std::sin(angle) * radius;
  // The shape is a cylinder around the frame's forward axis: the radius lies in the plane of axes
  // 1 and 2 and the height along axis 0. At angle 0, radius 10 and height 5 move the point 10
  // along axis 1 and 5 along axis 0.
  for (int32_t i = 0; i < 3; ++i) inOut[i] += c * axis[1][i] + s * axis[2][i] + height * axis[0][i];
}

// An effect bolted to its origin carries its elements along, whatever run mode they ask for,
// except those that run relative to their offset. orientationFrame applies the same rule, and the
// two must agree or stored origins would be read in the wrong frame.
uint32_t FX_ElemRunMode(const FxElemDef* elemDef, const FxEffect* effect) {
  const uint32_t mode = elemDef->flags & FX_ELEM_RUN_MASK;
  if (effect && (effect->effectFlags & FX_EFFECT_BOLT_TO_ORIGIN) && mode != FX_ELEM_RUN_RELATIVE_TO_OFFSET)
    return FX_ELEM_RUN_RELATIVE_TO_EFFECT;
  return mode;
}

// The result is expressed in the coordinates of the element's run mode, not in the world's as a
// rule. To place it in the world, pass it through the orientation from FX_GetElementOrientation.
// The run mode relative to the spawn frame needs a non-null effect.
void FX_GetElementSpawnOrigin(const FxEffect* effect, const FxElemDef* elemDef, const FxSpatialFrame* frame,
                              int32_t seed, float* out) {
  const uint32_t mode = FX_ElemRunMode(elemDef, effect);
  if (mode == FX_ELEM_RUN_RELATIVE_TO_OFFSET) {
    // In this mode the orientation's own origin already sits at the offset point, so adding the
    // offset here as well would count it twice.
    Vec3Clear(out);
    return;
  }
  const FxSpatialFrame* used = mode == FX_ELEM_RUN_RELATIVE_TO_SPAWN ? &effect->frameAtSpawn : frame;
  float p[3];
  FX_GetSpawnOrigin(used, elemDef, seed, p);
  FX_OffsetSpawnOrigin(used, elemDef, seed, p);
  if (mode == FX_ELEM_RUN_RELATIVE_TO_WORLD) {
    Vec3Copy(p, out);
    return;
  }
  FxOrientation orient;
  Vec3Copy(used->origin, orient.origin);
  QuatToAxis(used->quat, orient.axis);
  FX_WorldToOrientation(&orient, p, out);
}

namespace {

// The frame whose origin and rotation an element's orientation is, when it
// is one.
const FxSpatialFrame* orientationFrame(const FxElemDef* elemDef, const FxEffect* effect,
                                       const FxSpatialFrame* effectFrame) {
  // Null means that the orientation is not made from a frame alone: it is the world's, the
  // camera's or built from the random offset. The spawn mode without an effect also ends here and
  // is then treated as the world's.
  const uint32_t mode = elemDef->flags & FX_ELEM_RUN_MASK;
  const bool boltToOrigin = effect && (effect->effectFlags & FX_EFFECT_BOLT_TO_ORIGIN);
  if ((boltToOrigin && mode != FX_ELEM_RUN_RELATIVE_TO_OFFSET) || mode == FX_ELEM_RUN_RELATIVE_TO_EFFECT)
    return effectFrame;
  if (mode == FX_ELEM_RUN_RELATIVE_TO_SPAWN && effect) return &effect->frameAtSpawn;
  return nullptr;
}

void orientationOfFrame(const FxSpatialFrame* frame, FxOrientation* out) {
  Vec3Copy(frame->origin, out->origin);
  QuatToAxis(frame->quat, out->axis);
}

}  // namespace

// Saves the conversion from quaternion to axes when successive elements share a frame. The result
// points into the memo or into scratch, so it holds only until that storage is next written, and
// the caller must use the returned pointer rather than read scratch.
const FxOrientation* FX_GetElementOrientationMemo(const FxElemDef* elemDef, const FxEffect* effect,
                                                  const FxSpatialFrame* effectFrame, int32_t seed,
                                                  const FxCamera* camera, FxOrientationMemo* memo,
                                                  FxOrientation* scratch) {
  const FxSpatialFrame* frame = memo ? orientationFrame(elemDef, effect, effectFrame) : nullptr;
  // Orientations that depend on the seed or the camera must bypass the memo, whose key is the
  // frame alone.
  if (!frame) {
    FX_GetElementOrientation(elemDef, effect, effectFrame, seed, scratch, camera);
    return scratch;
  }
  static_assert(sizeof(memo->frame) == sizeof(FxSpatialFrame));
  // Compared as bits: the orientation is a function of exactly these.
  if (!memo->valid || std::memcmp(memo->frame, frame, sizeof(FxSpatialFrame)) != 0) {
    std::memcpy(memo->frame, frame, sizeof(FxSpatialFrame));
    orientationOfFrame(frame, &memo->orient);
    memo->valid = 1;
  }
  return &memo->orient;
}

void FX_GetElementOrientation(const FxElemDef* elemDef, const FxEffect* effect, const FxSpatialFrame* effectFrame,
                              int32_t seed, FxOrientation* out, const FxCamera* camera) {
  if (const FxSpatialFrame* frame = orientationFrame(elemDef, effect, effectFrame)) {
    orientationOfFrame(frame, out);
    return;
  }
  const uint32_t mode = elemDef->flags & FX_ELEM_RUN_MASK;
  const bool boltToOrigin = effect && (effect->effectFlags & FX_EFFECT_BOLT_TO_ORIGIN);
  if (mode == FX_ELEM_RUN_RELATIVE_TO_CAMERA) {
    if (camera) {
      Vec3Copy(camera->origin, out->origin);
      std::memcpy(out->axis, camera->axis, sizeof(out->axis));
    } else {
      Vec3Clear(out->origin);
      identityAxis(out->axis);
    }
    return;
  }
  // What remains besides the offset mode gets the world's own axes, so local and world coordinates
  // are the same.
  if (mode != FX_ELEM_RUN_RELATIVE_TO_OFFSET) {
    Vec3Clear(out->origin);
    identityAxis(out->axis);
    return;
  }
  // Relative to the offset direction: the element's frame looks out along
  // its own random offset.
  const FxSpatialFrame* frame = boltToOrigin ? &effect->frameNow : &effect->frameAtSpawn;
  // The seed is the one used at spawning, so the point and offset come out as they did then. The
  // offset is worked out apart from the origin because its direction becomes the forward axis.
  FX_GetSpawnOrigin(frame, elemDef, seed, out->origin);
  float offset[3] = {0.0f, 0.0f, 0.0f};
  FX_OffsetSpawnOrigin(frame, elemDef, seed, offset);
  Vec3Add(out->origin, offset, out->origin);
  float* forward = out->axis[0];
  // A zero offset has no direction, as when the shape is none or the radius and height are both
  // zero; world x stands in for it.
  if (Vec3NormalizeTo(offset, forward) == 0.0f) Vec3Set(forward, 1.0f, 0.0f, 0.0f);
  if ((elemDef->flags & FX_ELEM_SPAWN_OFFSET_MASK) == FX_ELEM_SPAWN_OFFSET_SPHERE) {
    MakeNormalVectors(forward, out->axis[1], out->axis[2]);
    return;
  }
  // The second axis is made perpendicular to world z, or to world y when forward is within 0.999
  // of vertical and the cross product with z would nearly vanish. Forward (1, 0, 0) gives (0, 1,
  // 0) and then (0, 0, 1).
  const float reference[3] = {0.0f, std::fabs(forward[2]) >= 0.999f ? 1.0f : 0.0f,
                              std::fabs(forward[2]) >= 0.999f ? 0.0f : 1.0f};
  Vec3Cross(reference, forward, out->axis[1]);
  Vec3Normalize(out->axis[1]);
  Vec3Cross(forward, out->axis[1], out->axis[2]);
}

// The rotation is worked out from the age directly, not accumulated, so any moment can be asked
// for in any order. The angles are in radians and the angular velocity in radians per millisecond:
// 0.001 at an age of 500 adds 0.5.
void FX_GetElementAxis(const FxElemDef* elemDef, int32_t seed, const FxOrientation* orient, int32_t msecAge,
                       float* outAngles, float (*outAxis)[3]) {
  for (int32_t k = 0; k < 3; ++k)
    outAngles[k] = rangeValue(elemDef->spawnAngles[k], seed, FX_RAND_SPAWN_ANGLES + k) +
                   rangeValue(elemDef->angularVelocity[k], seed, FX_RAND_ANGULAR_VELOCITY + k) *
                       static_cast<float>(msecAge);
  Axis local;
  RadiansToAxis(outAngles, local);
  // The element's own rotation comes first and the orientation second; swapping the operands would
  // turn the spin around the wrong axes.
  MatrixMultiply(local, orient->axis, outAxis);
}

// Adds the sampled velocity curve to the element's own velocity. n intervals need n + 1 samples,
// since the end of the last interval reads sample n.
void FX_GetElementVelocity(const FxElemDef* elemDef, int32_t seed, int32_t msecLifeSpan, int32_t msecAge,
                           const FxOrientation* orient, const float* ownVelocity, float* out) {
  Vec3Copy(ownVelocity, out);
  const uint32_t parts = elemDef->flags & (FX_ELEM_VELOCITY_WORLD | FX_ELEM_VELOCITY_RELATIVE);
  const int32_t n = elemDef->velIntervalCount;
  if (!parts || n == 0 || !elemDef->velSamples) return;
  const float life = static_cast<float>(msecLifeSpan);
  const float t = life > 1.1920929e-7f ? static_cast<float>(msecAge) / life : 0.0f;
  int32_t i = static_cast<int32_t>(std::floor(static_cast<float>(n) * t));
  // At the very end of life n * t equals n, which would read past the last sample. The clamp keeps
  // the last interval, and its blend then falls wholly on its closing sample.
  i = std::clamp(i, 0, n - 1);
  // The two weights add up to n instead of 1, so the blend is also multiplied by the interval
  // count. With n = 4, age 300 and life 1000, n * t is 1.2, i is 1, f is 0.8 and g is 3.2.
  const float f = (static_cast<float>(n) * t - static_cast<float>(i)) * static_cast<float>(n);
  const float g = static_cast<float>(n) - f;
  float a[3], b[3];
  if (parts & FX_ELEM_VELOCITY_WORLD) {
    // Pair 2 of a sample holds the world velocity. Pair 0, read below, holds the velocity along
    // the orientation's axes and has to be rotated before it is added.
    velSampleValue(elemDef, i, 2, seed, a);
    velSampleValue(elemDef, i + 1, 2, seed, b);
    for (int32_t k = 0; k < 3; ++k) out[k] += 1000.0f * (g * a[k] + f * b[k]);
  }
  if (parts & FX_ELEM_VELOCITY_RELATIVE) {
    velSampleValue(elemDef, i, 0, seed, a);
    velSampleValue(elemDef, i + 1, 0, seed, b);
    float local[3];
    for (int32_t k = 0; k < 3; ++k) local[k] = 1000.0f * (g * a[k] + f * b[k]);
    for (int32_t k = 0; k < 3; ++k)
      out[k] += local[0] * orient->axis[0][k] + local[1] * orient->axis[1][k] + local[2] * orient->axis[2][k];
  }
}

bool FX_ShouldSpawnElement(const FxCamera* cullView, const FxElemDef* elemDef, const float* origin) {
  // Without a valid camera nothing passes, so while spawn culling is on no element appears until
  // the system's camera is set.
  if (!cullView || !cullView->isValid) return false;
  // An amplitude of 0 turns the distance test off. Otherwise base 100 and amplitude 400 let
  // elements spawn from 100 to 500 units from the camera.
  if (elemDef->spawnRange.amplitude != 0.0f) {
    const float d = Vec3Distance(cullView->origin, origin) - elemDef->spawnRange.base;
    if (d < 0.0f || d > elemDef->spawnRange.amplitude) return false;
  }
  if (elemDef->flags & FX_ELEM_SPAWN_FRUSTUM_CULL) {
    const uint32_t planes = std::min<uint32_t>(cullView->frustumPlaneCount, FX_CAMERA_PLANE_LIMIT);
    for (uint32_t p = 0; p < planes; ++p) {
      const float* plane = cullView->frustum[p];
      // The planes face inwards, so the point is rejected once it lies the cull radius or further
      // behind one. With a radius of 10, a signed distance of -9 passes and -10 does not.
      if (Vec3Dot(origin, plane) - plane[3] + elemDef->spawnFrustumCullRadius <= 0.0f) return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Lives
// ---------------------------------------------------------------------------

int32_t FX_GetElementDefMaxLife(const FxElemDef* elemDef, bool withLoopingSpan, int32_t limit) {
  return elemDef ? defMaxLife(elemDef, withLoopingSpan, limit, 0) : 0;
}

int32_t FX_GetEffectDefMaxLife(const FxEffectDef* def, int32_t limit) { return effectDefMaxLife(def, limit, 0); }

// ---------------------------------------------------------------------------
// Spawning
// ---------------------------------------------------------------------------

void FX_SetOcclusionQueryAlloc(FxOcclusionQueryAlloc alloc) {
  // Null puts the renderer's allocator back.
  g_occlusionAlloc.store(alloc ? alloc : rendererOcclusionQuery, std::memory_order_release);
}

void FX_AllocEffectOcclusionQuery(FxSystem* system, FxEffect* effect) {
  const FxOcclusionQueryAlloc alloc = g_occlusionAlloc.load(std::memory_order_acquire);
  if (!alloc) return;
  const float bias = effect->def ? effect->def->occlusionDepthBias : 0.0f;
  const uint16_t query = alloc(static_cast<int32_t>(system->localClientNum), nullptr, 1, bias);
  // When no query can be had the effect keeps what it has. FX_SpawnElement then asks again at the
  // next element that needs one.
  if (query != FX_HANDLE16_NONE) effect->occlusionQuery = query;
}

// Checks the index and the culling, settles the start time and seed, and then either hands the
// element to the code for its type or takes one from the pool. An element whose extra resource
// cannot be had is not kept for spark clouds, physics models and spark fountains.
void FX_SpawnElement(FxSystem* system, bool deferred, FxEffect* effect, uint32_t effectHandle, int32_t elemDefIndex,
                     const FxSpatialFrame* spawnFrame, int32_t msecBase, int32_t sequence) {
  const FxEffectDef* def = effect->def;
  if (!def || !def->elemDefs || elemDefIndex < 0 || elemDefIndex >= FX_ElemDefCount(def)) return;
  const FxElemDef* elemDef = &def->elemDefs[elemDefIndex];
  // The test uses the origin of the frame, before any random offset, so an element may still land
  // somewhat outside the range or the frustum.
  if (cullSpawnsOn() && !FX_ShouldSpawnElement(&system->camera, elemDef, spawnFrame->origin)) return;

  // The element stores the sequence in one byte, so the seed must use the cut value too: 256
  // counts as 0 in both places.
  const uint8_t seq = static_cast<uint8_t>(sequence);
  int32_t msecBegin = msecBase + elemDef->spawnDelayMsec.base;
  if (elemDef->spawnDelayMsec.amplitude != 0) {
    // The seed depends on the start time and the start time on a random delay, so a first seed
    // draws the delay and a second is made from the final time. Later stages see only the final
    // time, so the values that they recompute must come from the second seed.
    const int32_t first = FX_ElemSeed(seq, effect->randomSeed, elemDef->seedOffset, msecBegin);
    msecBegin += FX_RandomIntRange(first, FX_RAND_SPAWN_DELAY, 0, elemDef->spawnDelayMsec.amplitude);
  }
  const int32_t seed = FX_ElemSeed(seq, effect->randomSeed, elemDef->seedOffset, msecBegin);
  const int32_t localClientNum = static_cast<int32_t>(system->localClientNum);

  switch (elemDef->elemType) {
    case FX_ELEM_TYPE_RUNNER:
      FX_SpawnRunner(system, effect, effectHandle, elemDef, spawnFrame, seed, msecBegin);
      return;
    case FX_ELEM_TYPE_DECAL:
      FX_SpawnImpactMark(localClientNum, elemDef, spawnFrame, seed, effect->markEntnum,
                         (effect->effectFlags & FX_EFFECT_MARKS_VIEW_MODEL) != 0,
                         (effect->effectFlags & FX_EFFECT_MARKS_SKIP_WORLD) != 0, effect->markOwner);
      return;
    case FX_ELEM_TYPE_SOUND:
      // A sound due soon, or already past its start, is played at once and takes no element. One
      // further ahead goes on to occupy an element from the pool.
      if (msecBegin - system->msecNow < FX_SOUND_DEFER_MSEC) {
        FX_PlayElemSound(localClientNum, effect, elemDef, spawnFrame, seed, msecBegin);
        return;
      }
      break;
    default:
      break;
  }

  // An element that would be over already is not created: start 1000 and life 500 are dropped at
  // time 1500. Definitions with linked effects and vector fields are exempt. The sum is done in 64
  // bits because the start and life together may overflow.
  if (!hasLinkedEffect(elemDef) && elemDef->elemType != FX_ELEM_TYPE_VECTOR_FIELD &&
      int64_t{msecBegin} + FX_ElemLifeSpan(elemDef, seed) <= system->msecNow)
    return;

  const int32_t list = listOfType(elemDef->elemType);
  const uint32_t elemHandle = FX_AllocElem(system, effect, list, elemDefIndex, msecBegin);
  if (elemHandle == FX_HANDLE_NONE) {
    FX_RaiseWarning(FX_WARN_ELEM_LIMIT);
    return;
  }
  // Element handles count in steps of 12, so handle 36 is element 3.
  const uint32_t index = elemHandle / 12;
  FxElem* elem = &system->elems[index];
  elem->sequence = seq;
  system->elemExtraHandles[index][0] = FX_HANDLE16_NONE;
  // The query belongs to the effect and is shared by its elements; the first element that wants it
  // allocates it.
  if ((elemDef->flags & FX_ELEM_USE_OCCLUSION_QUERY) && effect->occlusionQuery == FX_HANDLE16_NONE)
    FX_AllocEffectOcclusionQuery(system, effect);
  FX_GetElementSpawnOrigin(effect, elemDef, spawnFrame, seed, elem->origin);
  // Spot lights need no extra resource, and they neither emit an attached effect nor enter the
  // list of new elements.
  if (list == LIST_SPOT_LIGHT) return;

  switch (elemDef->elemType) {
    case FX_ELEM_TYPE_SPARK_CLOUD: {
      const uint32_t history = FX_PoolPop(&system->firstFreeSparkCloudHistory, system->sparkCloudHistories,
                                          sizeof(FxSparkCloudHistory), FX_SPARK_CLOUD_HISTORY_LIMIT);
      // An element of this type cannot go without its history, so when the pool of histories is
      // empty the element is given back.
      if (history == FX_HANDLE_NONE) {
        FX_FreeElement(system, elemHandle, effect, list);
        return;
      }
      // Histories are reused, so the previous owner's contents must be cleared.
      std::memset(&system->sparkCloudHistories[history], 0, sizeof(FxSparkCloudHistory));
      system->elemExtraHandles[index][0] = static_cast<uint16_t>(history);
      break;
    }
    case FX_ELEM_TYPE_MODEL:
      system->elemExtraHandles[index][0] = 0;
      if ((elemDef->flags & FX_ELEM_USE_MODEL_PHYSICS) && !FX_SpawnPhysicsElement(system, effect, elemDef, elem, seed)) {
        FX_FreeElement(system, elemHandle, effect, list);
        return;
      }
      break;
    case FX_ELEM_TYPE_SPARK_FOUNTAIN:
      if (!FX_SpawnSparkFountainElement(system, effect, elemDefIndex, elem, seed)) {
        system->elemExtraHandles[index][0] = FX_HANDLE16_NONE;
        FX_FreeElement(system, elemHandle, effect, list);
        return;
      }
      break;
    case FX_ELEM_TYPE_VECTOR_FIELD:
      if (!FX_SpawnVectorFieldElement(system, effect, elemDef, elemHandle, spawnFrame, seed)) return;
      break;
    default:
      break;
  }

  const FxEffectDef* emitted = elemDef->linkedEffects[FX_LINKED_EFFECT_EMITTED];
  if ((elemDef->flags & FX_ELEM_EMIT_ATTACHED) && emitted) {
    system->elemExtraHandles[index][0] = FX_HANDLE16_NONE;
    Axis axis;
    QuatToAxis(spawnFrame->quat, axis);
    float origin[3];
    if (elemDef->flags2 & 0x4) {
      // The element's origin is local to its run-mode frame: placed in the
      // world through that frame.
      FxOrientation orient;
      FX_GetElementOrientation(elemDef, effect, spawnFrame, seed, &orient, &system->camera);
      FX_OrientationTransformPoint(&orient, elem->origin, origin);
    } else {
      Vec3Copy(spawnFrame->origin, origin);
    }
    FX_SpawnEffectOnElem(system, elemHandle, effectHandle, static_cast<uint32_t>(list), effect->owner, emitted,
                         msecBegin, origin, axis);
  }

  // The list holds two entries per element, effect handle then element handle, so pair 3 fills
  // entries 6 and 7. Once it is full the element still exists but is not listed.
  if (deferred && (system->flags & FX_SYSTEM_IN_DEFERRED_PASS) && system->newElemPairs &&
      system->newElemCount < FX_ELEM_LIMIT) {
    system->newElemPairs[system->newElemCount * 2] = effectHandle;
    system->newElemPairs[system->newElemCount * 2 + 1] = elemHandle;
    ++system->newElemCount;
  }
}

// Spawns the elements due after the update's begin and up to and including its end, number k at
// effect start + k * interval. The half-open span lets successive updates join without spawning
// twice, and number 0 is left to FX_SpawnInitialLoopingElems.
void FX_SpawnLoopingElements(FxSystem* system, bool deferred, FxEffect* effect, uint32_t effectHandle,
                             int32_t elemDefIndex, const FxSpatialFrame* frameBegin, const FxSpatialFrame* frameEnd,
                             int32_t msecEffectBegin, int32_t msecUpdateBegin, int32_t msecUpdateEnd) {
  const FxEffectDef* def = effect->def;
  if (!def || !def->elemDefs || elemDefIndex < 0 || elemDefIndex >= FX_ElemDefCount(def)) return;
  const FxElemDef* elemDef = &def->elemDefs[elemDefIndex];
  if (elemDef->elemType == FX_ELEM_TYPE_TRAIL) return;
  // An interval below a millisecond (0 in some data) spawns at most once a
  // millisecond rather than dividing by zero.
  const int64_t interval = std::max(elemDef->spawn.base, 1);
  const int64_t count = elemDef->spawn.amplitude;
  int64_t begin = msecUpdateBegin;
  const int64_t end = msecUpdateEnd;
  // After a long gap most elements would have ended already, so the start is moved to where one
  // could still be alive at the end. With a gap of 5000 and a longest life of 750 it becomes end -
  // 751, provided the gap exceeds the threshold.
  if (end != FX_MSEC_ALL_REMAINING && end - begin > FX_LOOP_SKIP_MIN_GAP) {
    const int64_t gap = end - begin;
    const int32_t m = FX_GetElementDefMaxLife(elemDef, false, static_cast<int32_t>(std::min<int64_t>(gap, FX_LIFE_ENDLESS)));
    if (gap > int64_t{m} + 1) begin = end - (int64_t{m} + 1);
  }
  // Signed division, as the times may lie before the effect's start.
  int64_t k = (begin - msecEffectBegin) / interval + 1;
  // With 250 ms since the effect's start and an interval of 100, k is 3 and the next spawn falls
  // at 300. At exactly 200 it is also 3, as number 2 belonged to the previous span. Times before
  // the start give k below 1 and are raised to the first repeat.
  if (k < 1) k = 1;
  int64_t t = msecEffectBegin + k * interval;
  const double span = static_cast<double>(end - begin);
  for (; t <= end && k < count; t += interval, ++k) {
    FxSpatialFrame frame;
    // Each element gets the frame of its own moment, so a moving effect leaves them spread along
    // its path. For a span from 250 to 450 a spawn at 300 is blended at 0.25.
    const float f = span > 0.0 ? static_cast<float>(static_cast<double>(t - begin) / span) : 0.0f;
    blendFrames(frameBegin, frameEnd, f, &frame);
    FX_SpawnElement(system, deferred, effect, effectHandle, elemDefIndex, &frame, static_cast<int32_t>(t),
                    static_cast<int32_t>(k));
    // The pool is smaller than any stretch worth spawning at once.
    if (k >= int64_t{FX_ELEM_LIMIT} * 4 && end == FX_MSEC_ALL_REMAINING) break;
  }
}

void FX_SpawnLoopingAndTrailElements(FxSystem* system, bool deferred, FxEffect* effect, uint32_t effectHandle,
                                     int32_t firstElemDef, int32_t elemDefCount, const FxSpatialFrame* frameBegin,
                                     const FxSpatialFrame* frameEnd, int32_t msecEffectBegin, int32_t msecUpdateBegin,
                                     int32_t msecUpdateEnd, float distanceBegin, float distanceEnd, float turnAngle) {
  for (int32_t i = firstElemDef; i < firstElemDef + elemDefCount; ++i)
    FX_SpawnLoopingElements(system, deferred, effect, effectHandle, i, frameBegin, frameEnd, msecEffectBegin,
                            msecUpdateBegin, msecUpdateEnd);
  uint32_t handle = effect->firstTrailHandle;
  for (int32_t guard = 0; handle != FX_HANDLE_NONE && guard < FX_TRAIL_LIMIT; ++guard) {
    // Trail handles count in steps of 6. A handle off that step or beyond the pool ends the walk,
    // and the guard ends it if the links form a circle.
    if (handle % 6 != 0 || handle / 6 >= static_cast<uint32_t>(FX_TRAIL_LIMIT)) break;
    FxTrail* trail = &system->trails[handle / 6];
    if (trail->defIndex >= firstElemDef && trail->defIndex < firstElemDef + elemDefCount)
      FX_SpawnTrailElementsAlongPath(system, effect, effectHandle, trail, frameBegin, frameEnd, msecUpdateBegin,
                                     msecUpdateEnd, distanceBegin, distanceEnd, turnAngle);
    handle = trail->nextTrailHandle;
  }
}

void FX_SpawnRemainingLoopingElements(FxSystem* system, bool deferred, FxEffect* effect, uint32_t effectHandle) {
  const FxEffectDef* def = effect->def;
  if (!def || !def->elemDefs) return;
  const int32_t looping = std::min(def->elemDefCountLooping, FX_ElemDefCount(def));
  for (int32_t i = 0; i < looping; ++i) {
    // An endless loop has no remaining count to work off, so it is left out.
    if (def->elemDefs[i].spawn.amplitude == FX_LOOP_ENDLESS) continue;
    FX_SpawnLoopingElements(system, deferred, effect, effectHandle, i, &effect->framePrev, &effect->frameNow,
                            effect->msecBegin, effect->msecLastUpdate, FX_MSEC_ALL_REMAINING);
  }
}

// Spawns number 0 of the looping definitions at the effect's start; FX_SpawnLoopingElements
// carries on from number 1. The frame is the current one or the one saved at spawning, as the
// caller chooses.
void FX_SpawnInitialLoopingElems(FxSystem* system, bool deferred, FxEffect* effect, uint32_t effectHandle,
                                 bool useCurrentFrame) {
  const FxEffectDef* def = effect->def;
  if (!def || !def->elemDefs) return;
  const FxSpatialFrame* frame = useCurrentFrame ? &effect->frameNow : &effect->frameAtSpawn;
  const int32_t msec = effect->msecBegin;
  const int32_t looping = std::min(def->elemDefCountLooping, FX_ElemDefCount(def));
  for (int32_t i = 0; i < looping; ++i)
    if (def->elemDefs[i].elemType != FX_ELEM_TYPE_TRAIL)
      FX_SpawnElement(system, deferred, effect, effectHandle, i, frame, msec, 0);
  uint32_t handle = effect->firstTrailHandle;
  for (int32_t guard = 0; handle != FX_HANDLE_NONE && guard < FX_TRAIL_LIMIT; ++guard) {
    if (handle % 6 != 0 || handle / 6 >= static_cast<uint32_t>(FX_TRAIL_LIMIT)) break;
    FxTrail* trail = &system->trails[handle / 6];
    // The link is read before the test below, since skipping a trail would otherwise repeat the
    // same handle without end.
    handle = trail->nextTrailHandle;
    if (trail->defIndex >= looping) continue;
    FX_SpawnTrailElement(system, effect, effectHandle, trail, frame, msec, 0.0f);
    // If the effect began in the past, its trails are filled in along the way from the spawn frame
    // to the current one and closed at the present time and distance. Otherwise the second element
    // falls on the first.
    if (!useCurrentFrame && system->msecNow > msec) {
      FX_SpawnTrailElementsAlongPath(system, effect, effectHandle, trail, &effect->frameAtSpawn, &effect->frameNow,
                                     msec, system->msecNow, 0.0f, effect->distanceTravelled, 0.0f);
      FX_SpawnTrailElement(system, effect, effectHandle, trail, &effect->frameNow, system->msecNow,
                           effect->distanceTravelled);
    } else {
      FX_SpawnTrailElement(system, effect, effectHandle, trail, frame, msec, 0.0f);
    }
  }
}

void FX_SpawnOneShotElems(FxSystem* system, bool deferred, FxEffect* effect, uint32_t effectHandle,
                          bool useCurrentFrame) {
  const FxEffectDef* def = effect->def;
  if (!def || !def->elemDefs) return;
  const FxSpatialFrame* frame = useCurrentFrame ? &effect->frameNow : &effect->frameAtSpawn;
  const int32_t total = FX_ElemDefCount(def);
  // One-shot definitions follow the looping ones in the same array. The clamps keep the range
  // inside it whatever the counts say: 3 looping, 4 one-shot and 5 in total give indices 3 and 4.
  const int32_t first = std::clamp(def->elemDefCountLooping, 0, total);
  const int32_t last = std::clamp(first + std::max(def->elemDefCountOneShot, 0), first, total);
  for (int32_t i = first; i < last; ++i) {
    const FxElemDef& elemDef = def->elemDefs[i];
    if (elemDef.elemType == FX_ELEM_TYPE_TRAIL) continue;
    // The count is drawn from the effect's seed, so the same effect seed gives the same number of
    // elements again.
    int32_t count = FX_RandomIntRange(effect->randomSeed, FX_RAND_ONE_SHOT_COUNT, elemDef.spawn.base,
                                      elemDef.spawn.amplitude);
    // More than the pool holds could never live; a corrupt count must not
    // hold the system for billions of spawns.
    count = std::min(count, FX_ELEM_LIMIT);
    // The elements share one start time before their delays, so the sequence is what sets their
    // seeds apart.
    for (int32_t s = 0; s < count; ++s)
      FX_SpawnElement(system, deferred, effect, effectHandle, i, frame, effect->msecBegin, s);
  }
}

void FX_SortNewElems(FxSystem*) {}
