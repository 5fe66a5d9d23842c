// Element update: one element over one update interval, trail elements,
// and the frees of elements and of what effects hold for them.
//
// An element stores only its origin (local to its run-mode frame) and its
// own velocity; the velocity graph's share of the motion is integrated in
// closed form per interval, so an update costs the same for any frame time.
#include "effects/fx_elem_update.h"

#include "effects/fx_cloud.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/math/math_matrix.h"
#include "core/math/math_quat.h"
#include "core/math/math_vector.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_dvars.h"
#include "effects/fx_physics_hooks.h"
#include "effects/fx_spawn.h"
#include "effects/fx_vector_field.h"
#include "renderer/r_fx_services.h"

namespace {

// One past the last index of firstElemHandle, so a plain list number can also name the spot-light
// list, whose head is a field of its own. listHead does the mapping.
constexpr int32_t LIST_SPOT_LIGHT = FX_ELEM_LIST_COUNT;
// A bounce always advances the step, but a corrupt definition must not hold
// the update in one step for ever.
constexpr int32_t MAX_BOUNCES_PER_STEP = 64;
// Emissions along one stretch of path, at most (the request pool is smaller).
constexpr int32_t MAX_EMISSIONS_PER_UPDATE = 1024;
// Travel below this, per component and in total, gives no usable direction for an attached child
// effect.
constexpr float MIN_TRAVEL = 0.001f;

// Null for an effect without a definition or for an index past its element definitions. The
// updates then report the element as over, and FX_FreeElement goes on with flags of 0.
const FxElemDef* elemDefOf(const FxEffect* effect, uint32_t defIndex) {
  const FxEffectDef* def = effect->def;
  if (!def || !def->elemDefs || static_cast<int32_t>(defIndex) >= FX_ElemDefCount(def)) return nullptr;
  return &def->elemDefs[defIndex];
}

// The same seed and slot give the same value, so gravity, for one, is worked out again in each
// update and never stored in the element.
float rangeValue(const FxFloatRange& r, int32_t seed, int32_t slot) {
  return r.base + r.amplitude * FX_RandomValue(seed, slot);
}

// Does not check the list number: the caller must have kept it within 0 to LIST_SPOT_LIGHT, as
// FX_FreeElement does.
uint32_t* listHead(FxEffect* effect, int32_t list) {
  return list == LIST_SPOT_LIGHT ? &effect->firstSpotLightElemHandle : &effect->firstElemHandle[list];
}

// An element handle is its index times 12: 36 is element 3, while 37 is refused. List walks also
// use this as their end test.
bool validElemHandle(uint32_t handle) { return handle % 12 == 0 && handle / 12 < static_cast<uint32_t>(FX_ELEM_LIMIT); }

// One (base, amplitude) pair of a velocity sample: pair 0 the frame-relative
// velocity, 1 its position integral, 2 the world velocity, 3 its integral.
void velSampleValue(const FxElemUpdateState* state, int32_t sample, int32_t pair, float* out) {
  // A sample takes 96 bytes: four pairs of 24, each three base floats followed by three
  // amplitudes. Sample 2, pair 1 starts at byte 2 × 96 + 24 = 216. The three random factors depend
  // on the axis and not on the sample, so an element keeps its place within the range along the
  // whole graph, and the stored integrals stay in step with the velocities.
  const FxElemDef* elemDef = state->elemDef;
  const int32_t last = elemDef->velIntervalCount;
  // n intervals have n + 1 samples, so index n is still valid; addVelPair reads it as the
  // right-hand end of the last interval.
  sample = std::clamp(sample, 0, last);
  const auto* base = reinterpret_cast<const uint8_t*>(elemDef->velSamples) + size_t(sample) * 96 + size_t(pair) * 24;
  float values[6];
  std::memcpy(values, base, sizeof(values));
  for (int32_t k = 0; k < 3; ++k) out[k] = values[k] + values[3 + k] * FX_RandomValue(state->seed, FX_RAND_VELOCITY + k);
}

// Adds w0 times the sample and w1 times the one after it. The callers choose weights that make
// this the integral of a velocity running linearly between the two.
void addVelPair(const FxElemUpdateState* state, int32_t sample, int32_t pair, float w0, float w1, float* inOut) {
  float a[3], b[3];
  velSampleValue(state, sample, pair, a);
  velSampleValue(state, sample + 1, pair, b);
  for (int32_t k = 0; k < 3; ++k) inOut[k] += w0 * a[k] + w1 * b[k];
}

float gravityOf(const FxElemUpdateState* state) {
  return rangeValue(state->elemDef->gravity, state->seed, FX_RAND_GRAVITY);
}

// Age as a share of life in 255 steps: 500 ms of 1000 gives ceil(127.5 − 0.25) = 128. In atRest,
// 255 is the mark of an element that still moves. The negated comparison below also turns a NaN
// (age 0 over life 0) into 0.
uint8_t restFraction(int32_t msecSinceBegin, float lifeSpan) {
  const float v = std::ceil(static_cast<float>(msecSinceBegin) * 255.0f / lifeSpan - 0.25f);
  if (!(v > 0.0f)) return 0;
  return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}

// dir must be of unit length, or the other two rows are not unit vectors either. The roll about
// dir is whatever PerpendicularVector picks.
void axisFromDirection(const float* dir, float (*axis)[3]) {
  Vec3Copy(dir, axis[0]);
  PerpendicularVector(dir, axis[1]);
  Vec3Cross(dir, axis[1], axis[2]);
}

int32_t localClient(const FxSystem* system) { return static_cast<int32_t>(system->localClientNum); }

// The state of one element at the start of its update.
void initState(FxSystem* system, FxEffect* effect, uint32_t effectHandle, const FxElemDef* elemDef, uint32_t defIndex,
               int32_t seed, int32_t msecBegin, FxElemUpdateState* st) {
  // Every field set one by one: clearing the whole record first compiles
  // to a string store whose start-up costs more than the rest of the
  // set-up, and every element update starts here.
  static_assert(sizeof(FxElemUpdateState) == 168, "a field added to the state is set here too");
  st->effectHandle = effectHandle;
  st->elemDefIndex = defIndex;
  st->effect = effect;
  st->atRest = 0;
  st->orient = FxOrientation{};
  st->seed = seed;
  st->sequence = 0;
  const int32_t life = FX_ElemLifeSpan(elemDef, seed);
  st->msecLifeSpan = static_cast<float>(life);
  st->msecBegin = msecBegin;
  // Added in 64 bits and capped, so that an endless life stays at INT32_MAX. In 32 bits the sum
  // would overflow, and a wrapped, negative death time would end the element at once.
  st->msecDeath = static_cast<int32_t>(std::min<int64_t>(int64_t{msecBegin} + life, INT32_MAX));
  st->msecUpdateBegin = 0;
  st->msecUpdateEnd = 0;
  st->msecElapsed = 0.0f;
  // Zero for an element without a life span, which keeps the life fractions finite.
  st->invLifeSpan = life > 0 ? 1.0f / static_cast<float>(life) : 0.0f;
  st->storedOrigin = nullptr;
  st->velocity = nullptr;
  st->worldPos[0] = st->worldPos[1] = st->worldPos[2] = 0.0f;
  st->physContact = FX_HANDLE_NONE;
  st->physObject = 0;
  st->touchedGround = 0;
  // Set for elements that leave effects behind them as they travel, but not for those that carry
  // one attached child. Such an element gets a last update that stops exactly at its death, so the
  // final stretch of path is emitted too.
  st->emitsAlongPath =
      elemDef->linkedEffects[FX_LINKED_EFFECT_EMITTED] && !(elemDef->flags & FX_ELEM_EMIT_ATTACHED) ? 1 : 0;
  st->elemDef = elemDef;
  st->system = system;
}

// The history's data opens with 12 bytes: samples taken so far, number of the oldest one kept, and
// the element age in ms at which the newest was opened.
void sparkHistoryHeader(FxSparkCloudHistory* h, uint32_t* count, uint32_t* start, float* newest) {
  std::memcpy(count, h->data, 4);
  std::memcpy(start, h->data + 4, 4);
  std::memcpy(newest, h->data + 8, 4);
}

void updateSparkCloud(FxSystem* system, uint32_t elemIndex, const FxElemUpdateState* st) {
  // Slot 0 of the extra handles depends on the type: a history index for a spark cloud, a child
  // effect's handle for an attached emitter. An element that got no history fails this test and
  // lives on without one.
  const uint16_t extra = system->elemExtraHandles[elemIndex][0];
  if (extra >= FX_SPARK_CLOUD_HISTORY_LIMIT) return;
  FxSparkCloudHistory* h = &system->sparkCloudHistories[extra];
  uint32_t count, start;
  float newest;
  sparkHistoryHeader(h, &count, &start, &newest);
  // A new sample is opened when none exists or the interval has passed. Both numbers only grow;
  // once more than FX_SPARK_HISTORY_SAMPLES would be kept, start moves up by one and the oldest
  // drops out.
  if (count == 0 || st->msecElapsed >= newest + FX_SPARK_HISTORY_INTERVAL_MSEC) {
    newest = st->msecElapsed;
    ++count;
    if (count - start > static_cast<uint32_t>(FX_SPARK_HISTORY_SAMPLES)) ++start;
    std::memcpy(h->data, &count, 4);
    std::memcpy(h->data + 4, &start, 4);
    std::memcpy(h->data + 8, &newest, 4);
  }
  // Runs in updates that open no new sample as well, rewriting the newest one so that the head of
  // the history stays with the element. It reads the count back from the data, so the header must
  // be stored before this.
  FX_RecordSparkHistorySample(h, st);
}

}  // namespace

// ---------------------------------------------------------------------------
// One element
// ---------------------------------------------------------------------------

int32_t FX_UpdateElement(FxSystem* system, FxEffect* effect, uint32_t effectHandle, FxElem* elem, uint32_t elemHandle,
                         int32_t msecUpdateBegin, int32_t msecUpdateEnd) {
  // Returns 1 while the element lives and 0 once it is over. One whose start still lies ahead (a
  // spawn delay) is kept untouched.
  if (msecUpdateEnd < elem->msecBegin) return 1;
  const uint32_t defIndex = elem->defIndex & FX_ELEM_DEF_INDEX_MASK;
  const FxElemDef* elemDef = elemDefOf(effect, defIndex);
  if (!elemDef) return 0;
  // The seed is not stored but rebuilt from fields that stay fixed for the element's life. If one
  // of them changed, its life span, gravity and velocity would all jump.
  const int32_t seed = FX_ElemSeed(elem->sequence, effect->randomSeed, elemDef->seedOffset, elem->msecBegin);
  FxElemUpdateState st;
  initState(system, effect, effectHandle, elemDef, defIndex, seed, elem->msecBegin, &st);
  st.sequence = elem->sequence;
  st.storedOrigin = elem->origin;
  st.velocity = elem->velocity;
  st.atRest = elem->atRest;
  st.physContact = elem->physContact;
  st.physObject = elem->physObject;
  // An element that starts inside the interval moves from its own start: with an update from 1000
  // to 1016 and a start at 1010 it gets 6 ms.
  st.msecUpdateBegin = std::max(msecUpdateBegin, elem->msecBegin);
  st.msecUpdateEnd = msecUpdateEnd;

  bool alive = true;
  float before[3];
  // The local origin before the move, needed twice below: as the start of the emitters' path and
  // to tell whether a colliding element moved at all.
  Vec3Copy(elem->origin, before);
  // An element whose death falls within the interval is not moved any more. A path emitter is
  // moved up to msecDeath instead, and FX_UpdateElementEmitters then ends it.
  if (msecUpdateEnd >= st.msecDeath) {
    if (!st.emitsAlongPath) alive = false;
    else st.msecUpdateEnd = st.msecDeath;
  }
  if (alive) {
    // In an empty interval there is nothing to move or emit, and neither the sound nor the death
    // effect below is reached.
    if (st.msecUpdateBegin == st.msecUpdateEnd) return st.msecUpdateBegin < st.msecDeath ? 1 : 0;
    st.msecElapsed = static_cast<float>(st.msecUpdateEnd - st.msecBegin);
    alive = FX_UpdateElementPosition(system, &st);
    // Called even if the move has just killed the element, so the path up to that point still
    // emits. It can clear alive but does not set it.
    FX_UpdateElementEmitters(system, elem, elemHandle, &st, before, &alive);
  }
  // Tested ahead of alive: a sound definition with no life span still plays. It ends in the same
  // update, so it plays once.
  if (elemDef->elemType == FX_ELEM_TYPE_SOUND) {
    FX_PlayElemSound(localClient(system), effect, elemDef, &effect->frameNow, seed, elem->msecBegin);
    alive = false;
  } else if (alive) {
    switch (elemDef->elemType) {
      case FX_ELEM_TYPE_SPARK_CLOUD:
        updateSparkCloud(system, elemHandle / 12, &st);
        break;
      case FX_ELEM_TYPE_SPARK_FOUNTAIN:
        FX_StepSparkFountainSimulation(system, &st, elem, elemHandle);
        break;
      case FX_ELEM_TYPE_VECTOR_FIELD:
        FX_UpdateVectorFieldElement(system, st.msecUpdateBegin, st.msecUpdateEnd, effect, effectHandle, elemHandle,
                                    &st, elemDef);
        break;
      default:
        break;
    }
    // A colliding element that lay on the ground for the whole update
    // (pressed against it, not moved at all) has come to rest.
    if ((elemDef->flags & FX_ELEM_USE_COLLISION) && st.touchedGround && elem->atRest == 255 &&
        std::memcmp(before, elem->origin, sizeof(before)) == 0)
      elem->atRest = restFraction(st.msecUpdateEnd - elem->msecBegin, st.msecLifeSpan);
    else if (elem->atRest != static_cast<uint8_t>(st.atRest))
      // Written only when it changes: the draw passes on other workers
      // read these lines, and storing an unchanged byte would take each
      // back from their caches every frame.
      elem->atRest = static_cast<uint8_t>(st.atRest);
  }
  // Reached by each kind of death above: life run out, killed by a touch, a path emitter at its
  // end, or a sound just played.
  if (!alive && elemDef->linkedEffects[FX_LINKED_EFFECT_ON_DEATH]) FX_SpawnDeathEffect(system, &st);
  return alive ? 1 : 0;
}

// Returns false if the element dies on the way. The orientation is built first because each branch
// converts between stored local and world positions with it. Physics goes before collision, and
// collision before free flight; a definition with several of these flags takes the first that
// matches.
bool FX_UpdateElementPosition(FxSystem* system, FxElemUpdateState* st) {
  const FxElemDef* elemDef = st->elemDef;
  FX_GetElementOrientation(elemDef, st->effect, &st->effect->frameNow, st->seed, &st->orient, &system->camera);
  if (elemDef->elemType == FX_ELEM_TYPE_MODEL && (elemDef->flags & FX_ELEM_USE_MODEL_PHYSICS))
    return FX_UpdatePhysicsElement(system, st);
  if (elemDef->flags & FX_ELEM_USE_COLLISION) return FX_UpdateCollidingElement(st);
  // These forces act in world space, so the move is done there and the result taken back into the
  // run-mode frame. As the stored origin is local, the element goes on following that frame.
  if (elemDef->flags & (FX_ELEM_USE_VECTOR_FIELDS | FX_ELEM_VELOCITY_WORLD | FX_ELEM_HAS_GRAVITY)) {
    FX_MoveElement(st, st->msecUpdateBegin, st->msecUpdateEnd);
    FX_WorldToOrientation(&st->orient, st->worldPos, st->storedOrigin);
    return true;
  }
  // With nothing but the frame-relative graph, storedOrigin is advanced directly in local space,
  // without the rounding of a trip through world space. The element's own velocity plays no part
  // here.
  FX_IntegrateVelocityGraph(st, static_cast<float>(st->msecUpdateBegin - st->msecBegin) * st->invLifeSpan,
                            static_cast<float>(st->msecUpdateEnd - st->msecBegin) * st->invLifeSpan, st->storedOrigin,
                            st->worldPos);
  return true;
}

// ---------------------------------------------------------------------------
// The velocity graph
// ---------------------------------------------------------------------------

void FX_IntegrateVelocityGraph(const FxElemUpdateState* st, float t0, float t1, float* storedOrigin,
                               float* outWorldPos) {
  // t0 and t1 are fractions of the life span. The frame-relative share is added to storedOrigin,
  // that is turned into a world position, and the world share is then added to outWorldPos alone.
  // A caller that wants the world share kept must convert outWorldPos back.
  const FxElemDef* elemDef = st->elemDef;
  const int32_t n = elemDef->velIntervalCount;
  if (!elemDef->velSamples || n == 0 || !(elemDef->flags & (FX_ELEM_VELOCITY_RELATIVE | FX_ELEM_VELOCITY_WORLD))) {
    FX_OrientationTransformPoint(&st->orient, storedOrigin, outWorldPos);
    return;
  }
  if (n == 1) {
    FX_IntegrateVelocityWithinSample(st, 0, t0, t1, storedOrigin, outWorldPos);
    return;
  }
  const float nf = static_cast<float>(n);
  // The start rounds down and the end rounds up less one, so an end lying on a sample counts to
  // the interval before it. With 4 intervals, 0.25 to 0.5 gives i0 = 1, f0 = 0 and i1 = 1, f1 = 1:
  // one whole interval, and no second one of zero length.
  const int32_t i0 = std::clamp(static_cast<int32_t>(std::floor(nf * t0)), 0, n - 1);
  const float f0 = nf * t0 - static_cast<float>(i0);
  const int32_t i1 = std::clamp(static_cast<int32_t>(std::ceil(nf * t1)) - 1, 0, n - 1);
  const float f1 = nf * t1 - static_cast<float>(i1);
  if (i0 == i1) FX_IntegrateVelocityWithinSample(st, i0, f0, f1, storedOrigin, outWorldPos);
  else FX_IntegrateVelocityAcrossSamples(st, i0, f0, i1, f1, storedOrigin, outWorldPos);
}

// The exact integral of a linear ramp from f0 to f1: with L = 1000, 0.5 to 1 gives w1 = 375 and w0
// = 125, leaning to the later sample. The weights use the whole life span although an interval
// lasts only its nth part, so the stored samples must already be scaled for that.
void FX_IntegrateVelocityWithinSample(const FxElemUpdateState* st, int32_t sample, float f0, float f1,
                                      float* storedOrigin, float* outWorldPos) {
  const float L = st->msecLifeSpan;
  const float w1 = (f1 * f1 - f0 * f0) * L * 0.5f;
  const float w0 = (f1 - f0) * L - w1;
  if (st->elemDef->flags & FX_ELEM_VELOCITY_RELATIVE) addVelPair(st, sample, 0, w0, w1, storedOrigin);
  FX_OrientationTransformPoint(&st->orient, storedOrigin, outWorldPos);
  if (st->elemDef->flags & FX_ELEM_VELOCITY_WORLD) addVelPair(st, sample, 2, w0, w1, outWorldPos);
}

// The displacement from the start of the graph to a point in one interval: the stored integral up
// to the sample (pair + 1), scaled by factor, plus the part of the interval given by w0 and w1. So
// pair must be 0 or 2.
void FX_AccumulateVelocitySample(const FxElemUpdateState* st, int32_t sample, int32_t pair, float factor, float w0,
                                 float w1, float* inOut) {
  float integral[3];
  velSampleValue(st, sample, pair + 1, integral);
  Vec3Mad(inOut, factor, integral, inOut);
  addVelPair(st, sample, pair, w0, w1, inOut);
}

// Takes the displacement up to the end point and subtracts that up to the start point, so the
// intervals between them cost nothing. e0 and e1 weigh 0 to f1; g0 and g1 are the negated weights
// of 0 to f0. For L = 1000 and f0 = 0.5 they are −375 and −125.
void FX_IntegrateVelocityAcrossSamples(const FxElemUpdateState* st, int32_t i0, float f0, int32_t i1, float f1,
                                       float* storedOrigin, float* outWorldPos) {
  const float L = st->msecLifeSpan;
  const float e1 = f1 * f1 * L * 0.5f;
  const float e0 = f1 * L - e1;
  const float g1 = -f0 * f0 * L * 0.5f;
  const float g0 = -f0 * L - g1;
  if (st->elemDef->flags & FX_ELEM_VELOCITY_RELATIVE) {
    FX_AccumulateVelocitySample(st, i1, 0, L, e0, e1, storedOrigin);
    FX_AccumulateVelocitySample(st, i0, 0, -L, g0, g1, storedOrigin);
  }
  FX_OrientationTransformPoint(&st->orient, storedOrigin, outWorldPos);
  if (st->elemDef->flags & FX_ELEM_VELOCITY_WORLD) {
    FX_AccumulateVelocitySample(st, i1, 2, L, e0, e1, outWorldPos);
    FX_AccumulateVelocitySample(st, i0, 2, -L, g0, g1, outWorldPos);
  }
}

// Writes worldPos and velocity but leaves storedOrigin as it was. The collision code relies on
// that: after a hit it picks the point to go on from and stores it itself.
void FX_MoveElement(FxElemUpdateState* st, int32_t msecFrom, int32_t msecTo) {
  float origin[3];
  Vec3Copy(st->storedOrigin, origin);
  FX_IntegrateVelocityGraph(st, static_cast<float>(msecFrom - st->msecBegin) * st->invLifeSpan,
                            static_cast<float>(msecTo - st->msecBegin) * st->invLifeSpan, origin, st->worldPos);
  const float dt = static_cast<float>(msecTo - msecFrom) * 0.001f;
  // The speed gravity takes off during this step, not an acceleration: dt is already in it.
  const float g = gravityOf(st) * FX_GRAVITY_SCALE * dt;
  float* v = st->velocity;
  const FxEffect* effect = st->effect;
  const int32_t fields = std::min<int32_t>(effect->vectorFieldCount, FX_EFFECT_VECTOR_FIELD_LIMIT);
  if ((st->elemDef->flags & FX_ELEM_USE_VECTOR_FIELDS) && fields > 0) {
    float sample[3];
    // A velocity field replaces the element's own velocity when the sample succeeds; otherwise the
    // old velocity carries on.
    if (VectorField_Sample(st->worldPos, sample, fields, effect->vectorFields, VECTOR_FIELD_KIND_VELOCITY))
      Vec3Copy(sample, v);
    Vec3Mad(st->worldPos, dt, v, st->worldPos);
    v[2] -= g;
    VectorField_Sample(st->worldPos, sample, fields, effect->vectorFields, VECTOR_FIELD_KIND_FORCE);
    Vec3Add(v, sample, v);
  } else {
    Vec3Mad(st->worldPos, dt, v, st->worldPos);
    v[2] -= g;
  }
  // The position above moved with the velocity from before gravity; this adds the missing half
  // step. With an acceleration of 800 and dt = 0.05, g is 40 and the element falls 1 unit further,
  // which is ½ × 800 × 0.05².
  st->worldPos[2] -= g * dt * 0.5f;
}

// ---------------------------------------------------------------------------
// Collision
// ---------------------------------------------------------------------------

bool FX_UpdateCollidingElement(FxElemUpdateState* st) {
  // position is the world position at the start of the current step, handed from step to step as
  // the start of the next trace.
  float position[3];
  FX_OrientationTransformPoint(&st->orient, st->storedOrigin, position);
  // A resting element is neither moved nor traced, but its world position is still refreshed,
  // because its frame may have moved.
  if (st->atRest != 255) {
    Vec3Copy(position, st->worldPos);
    return true;
  }
  // The update is cut into steps of at most FX_COLLISION_STEP_MSEC, because each trace is a
  // straight line and a long one would cut across the curve of the flight. The sum is done in 64
  // bits so that it cannot overflow near the end of the time range.
  for (int32_t from = st->msecUpdateBegin; from < st->msecUpdateEnd;) {
    const int32_t to = static_cast<int32_t>(std::min<int64_t>(int64_t{from} + FX_COLLISION_STEP_MSEC, st->msecUpdateEnd));
    bool alive = true;
    FX_TraceElementMotion(st, from, to, position, &alive);
    if (!alive) return false;
    if (st->atRest != 255) return true;
    from = to;
  }
  Vec3Copy(position, st->worldPos);
  return true;
}

void FX_TraceElement(const FxElemUpdateState* st, const float* from, const float* to, FxElemTraceResult* out) {
  *out = FxElemTraceResult{1.0f, {0.0f, 0.0f, 0.0f}, 0, 0, 0};
  // Without a trace hook the result stays at fraction 1, which is no hit, and the element flies on
  // freely.
  const FxClientGameHooks& hooks = FX_GetClientGameHooks();
  if (!hooks.elemTrace) return;
  const uint32_t mask = st->elemDef->useAltCollisionMask ? FX_ELEM_CONTENT_MASK_ALT : FX_ELEM_CONTENT_MASK;
  hooks.elemTrace(localClient(st->system), from, to, st->elemDef->collMins, st->elemDef->collMaxs, mask, out);
}

// Moves to msecTo, traces the line there, and after a hit goes on from the hit point with the time
// that is left. On normal exit storedOrigin, worldPos and position all name the same point.
// Returns the time reached by the last bounce, or msecFrom if there was none.
int32_t FX_TraceElementMotion(FxElemUpdateState* st, int32_t msecFrom, int32_t msecTo, float* position, bool* alive) {
  int32_t start = msecFrom;
  for (int32_t bounce = 0; bounce < MAX_BOUNCES_PER_STEP; ++bounce) {
    // Cleared on each pass, so the flag speaks for the last trace alone. An element that bounced
    // off the ground and then flew clear does not count as lying on it.
    st->touchedGround = 0;
    FX_MoveElement(st, start, msecTo);
    FxElemTraceResult trace;
    FX_TraceElement(st, position, st->worldPos, &trace);
    // A trace that starts or stays in solid is no hit: the element moves
    // through. A fraction that is not below 1 (or not a number) hits
    // nothing.
    if (trace.startSolid || trace.allSolid || !(trace.fraction < 1.0f)) break;
    if (trace.normal[2] > FX_GROUND_NORMAL_Z) st->touchedGround = 1;
    start = FX_BounceElement(st, &trace, start, msecTo, position);
    // FX_BounceElement has already started the impact effect and left worldPos at the hit.
    if (st->elemDef->flags & FX_ELEM_DIE_ON_TOUCH) {
      *alive = false;
      return start;
    }
    // Either it has come to rest or no time is left in the step; another pass would move it by
    // nothing.
    if (st->atRest != 255 || start >= msecTo) break;
  }
  FX_WorldToOrientation(&st->orient, st->worldPos, st->storedOrigin);
  Vec3Copy(st->worldPos, position);
  *alive = true;
  return start;
}

// Pulls worldPos back to the hit point, starts the impact effect and turns the velocity. Returns
// the time from which the motion goes on.
int32_t FX_BounceElement(FxElemUpdateState* st, const FxElemTraceResult* trace, int32_t msecFrom, int32_t msecTo,
                         float* position) {
  const FxElemDef* elemDef = st->elemDef;
  const float f = std::clamp(trace->fraction, 0.0f, 1.0f);
  for (int32_t k = 0; k < 3; ++k) st->worldPos[k] = position[k] + (st->worldPos[k] - position[k]) * f;
  // Rounded down to a whole ms: a step from 100 to 150 hit at a fraction of 0.33 gives 116.
  const int32_t tHit = msecFrom + static_cast<int32_t>(std::floor(static_cast<float>(msecTo - msecFrom) * f));
  const FxEffectDef* impact = elemDef->linkedEffects[FX_LINKED_EFFECT_ON_IMPACT];
  // A hit that ends the element, or falls on its death time, needs no reflection: velocity and
  // storedOrigin stay as they are.
  if ((elemDef->flags & FX_ELEM_DIE_ON_TOUCH) || tHit == st->msecDeath) {
    if (impact) {
      if (elemDef->flags & FX_ELEM_IMPACT_FROM_SURFACE_TABLE)
        FX_SpawnSurfaceImpactEffect(st->system, st, impact, tHit, trace->normal, (trace->surfaceFlags >> 20) & 0x3F);
      else
        FX_SpawnImpactEffect(st->system, st, impact, tHit, trace->normal);
    }
    return tHit;
  }
  // The gravity applied after the hit is given back.
  st->velocity[2] += gravityOf(st) * FX_GRAVITY_SCALE * 0.001f * static_cast<float>(msecTo - tHit);
  float V[3];
  // V is the full velocity at the hit, the graph's share and the element's own together, since
  // both brought it to the surface.
  FX_GetElementVelocity(elemDef, st->seed, static_cast<int32_t>(st->msecLifeSpan), tHit - st->msecBegin, &st->orient,
                        st->velocity, V);
  const float b = rangeValue(elemDef->reflectionFactor, st->seed, FX_RAND_REFLECTION);
  float B[3];
  Vec3Scale(V, b, B);
  // Hits at no more than 1 unit per second start no effect, so an element settling on the ground
  // does not start one per contact.
  if (impact && Vec3LengthSq(V) > 1.0f) FX_SpawnImpactEffect(st->system, st, impact, tHit, trace->normal);
  int32_t next = tHit;
  // A hit within the first ms of the piece would leave the time where it was and repeat the same
  // piece. Moving on by 1 ms makes the step end.
  if (tHit == msecFrom) {
    next = tHit + 1;
    // Rest needs three things: no time passed before the hit, a rebound of at most 1 unit per
    // second, and a surface level enough to count as ground. Returning msecTo uses up the step.
    if (Vec3LengthSq(B) <= 1.0f && trace->normal[2] > FX_GROUND_NORMAL_Z) {
      st->atRest = restFraction(tHit + 1 - st->msecBegin, st->msecLifeSpan);
      Vec3Clear(st->velocity);
      return msecTo;
    }
  }
  const float* n = trace->normal;
  // The graph's share cannot be changed, so the element's own velocity takes the whole difference.
  // With V = (10, 0, −20), a factor of 0.5 and the normal straight up, B is (5, 0, −10) and d is
  // 20; adding (−5, 0, 30) makes the full velocity (5, 0, 10).
  const float d = -2.0f * Vec3Dot(n, B);
  for (int32_t k = 0; k < 3; ++k) st->velocity[k] += n[k] * d + B[k] - V[k];
  // The next FX_MoveElement starts from storedOrigin and the next trace from position, so both
  // must be set to the hit point.
  FX_WorldToOrientation(&st->orient, st->worldPos, st->storedOrigin);
  Vec3Copy(st->worldPos, position);
  return next;
}

// The physics object leads and the element copies its position and velocity. Without an object or
// the state hook it stays at its stored origin. Returns false for a fresh contact on a definition
// that dies on touch.
bool FX_UpdatePhysicsElement(FxSystem* system, FxElemUpdateState* st) {
  const FxPhysicsHooks& phys = FX_GetPhysicsHooks();
  if (!st->physObject || !phys.objGetInterpolatedState) {
    FX_OrientationTransformPoint(&st->orient, st->storedOrigin, st->worldPos);
    return true;
  }
  float quat[4];
  phys.objGetInterpolatedState(FX_PHYSICS_WORLD, st->physObject, st->worldPos, quat);
  if (phys.objGetLinearVelocity) phys.objGetLinearVelocity(FX_PHYSICS_WORLD, st->physObject, st->velocity);
  FX_WorldToOrientation(&st->orient, st->worldPos, st->storedOrigin);
  if (st->physContact >= static_cast<uint32_t>(FX_PHYSICS_CONTACT_LIMIT)) return true;
  const FxPhysicsContact& contact = system->physicsContacts[st->physContact];
  // Contacts from before the previous frame have had their turn: at msecNow 5000 and a delta of
  // 16, those from 4984 on count.
  const int32_t msecPrevious = system->msecNow - system->msecDelta;
  if (contact.msec < 0 || contact.msec < msecPrevious) return true;
  if (contact.normal[2] > FX_GROUND_NORMAL_Z) st->touchedGround = 1;
  const FxEffectDef* impact = st->elemDef->linkedEffects[FX_LINKED_EFFECT_ON_IMPACT];
  const dvar* threshold = fxDvars.fx_physicsImpactVelocityThreshold;
  const float limit = threshold ? threshold->current.value : 100.0f;
  // The strength may have either sign, so its size is compared; without the dvar the limit is 100.
  if (impact && std::fabs(contact.strength) > limit) {
    if (st->elemDef->flags & FX_ELEM_IMPACT_FROM_SURFACE_TABLE)
      FX_SpawnSurfaceImpactEffect(system, st, impact, st->msecUpdateBegin, contact.normal, contact.surfaceType);
    else
      FX_SpawnImpactEffect(system, st, impact, st->msecUpdateBegin, contact.normal);
  }
  return !(st->elemDef->flags & FX_ELEM_DIE_ON_TOUCH);
}

// ---------------------------------------------------------------------------
// Emitters
// ---------------------------------------------------------------------------

void FX_GetRunModeQuat(const FxEffect* effect, const FxElemDef* elemDef, const FxSpatialFrame* effectFrame,
                       const FxOrientation* orient, float* outQuat, const FxCamera* camera) {
  // The rotation an emitted effect starts with. The bolt flag is tested ahead of the run mode and
  // overrides it. orient is read for the offset mode alone, and camera mode without a camera ends
  // at the identity, the world axes.
  const uint32_t mode = elemDef->flags & FX_ELEM_RUN_MASK;
  if ((effect->effectFlags & FX_EFFECT_BOLT_TO_ORIGIN) || mode == FX_ELEM_RUN_RELATIVE_TO_EFFECT) {
    Vec4Copy(effectFrame->quat, outQuat);
  } else if (mode == FX_ELEM_RUN_RELATIVE_TO_CAMERA && camera) {
    AxisToQuat(camera->axis, outQuat);
  } else if (mode == FX_ELEM_RUN_RELATIVE_TO_SPAWN) {
    Vec4Copy(effect->frameAtSpawn.quat, outQuat);
  } else if (mode == FX_ELEM_RUN_RELATIVE_TO_OFFSET) {
    AxisToQuat(orient->axis, outQuat);
  } else {
    outQuat[0] = outQuat[1] = outQuat[2] = 0.0f;
    outQuat[3] = 1.0f;
  }
}

void FX_UpdateElementEmitters(FxSystem* system, FxElem* elem, uint32_t elemHandle, FxElemUpdateState* st,
                              const float* originBeforeMove, bool* alive) {
  const FxElemDef* elemDef = st->elemDef;
  FxEffect* effect = st->effect;
  const FxEffectDef* emitted = elemDef->linkedEffects[FX_LINKED_EFFECT_EMITTED];
  if (!emitted) return;
  FxOrientation prevOrient;
  // The path starts where the element stood in the effect's previous frame, so the effect's own
  // motion counts as travel along with the element's.
  FX_GetElementOrientation(elemDef, effect, &effect->framePrev, st->seed, &prevOrient, &system->camera);
  float start[3];
  FX_OrientationTransformPoint(&prevOrient, originBeforeMove, start);
  if (elemDef->flags & FX_ELEM_EMIT_ATTACHED) {
    const uint16_t extra = system->elemExtraHandles[elemHandle / 12][0];
    FxEffect* child = extra != FX_HANDLE16_NONE ? FX_EffectFromHandle(system, extra) : nullptr;
    if (!child) return;
    child->effectFlags |= FX_EFFECT_FRAME_FROM_ELEM;
    // Must come before frameNow is overwritten below, so the child keeps both ends of its
    // movement.
    child->framePrev = child->frameNow;
    float q[4];
    if (!(elemDef->flags & FX_ELEM_EMIT_INTERPOLATED_AXES)) {
      float d[3];
      Vec3Sub(st->worldPos, start, d);
      // Tiny components are rounding noise and would tilt the axis. If no travel is left after
      // this, the child points straight up along z.
      for (float& c : d)
        if (std::fabs(c) < MIN_TRAVEL) c = 0.0f;
      if (Vec3Normalize(d) < MIN_TRAVEL) Vec3Set(d, 0.0f, 0.0f, 1.0f);
      Axis axis;
      axisFromDirection(d, axis);
      AxisToQuat(axis, q);
    } else {
      FX_GetRunModeQuat(effect, elemDef, &effect->frameNow, &st->orient, q, &system->camera);
    }
    Vec4Copy(q, child->frameNow.quat);
    Vec3Copy(st->worldPos, child->frameNow.origin);
    return;
  }
  if (!st->emitsAlongPath) return;
  FxSpatialFrame frameBegin, frameEnd;
  FX_GetRunModeQuat(effect, elemDef, &effect->framePrev, &prevOrient, frameBegin.quat, &system->camera);
  Vec3Copy(start, frameBegin.origin);
  FX_GetRunModeQuat(effect, elemDef, &effect->frameNow, &st->orient, frameEnd.quat, &system->camera);
  Vec3Copy(st->worldPos, frameEnd.origin);
  // The share of a step still open is kept in the element, so the spacing carries on across
  // updates and does not depend on the frame rate.
  elem->emitResidual = FX_EmitEffectsAlongPath(system, st, elem->emitResidual, &frameBegin, &frameEnd);
  // The other half of the death rule in FX_UpdateElement: the last stretch has been emitted, so
  // the path emitter ends here.
  if (st->msecUpdateEnd == st->msecDeath) *alive = false;
}

// Walks the straight line between the frames, starting an effect after each step. Returns the
// distance since the last one in 256ths of span, to be passed in again next time.
uint8_t FX_EmitEffectsAlongPath(FxSystem* system, FxElemUpdateState* st, uint8_t residual,
                                const FxSpatialFrame* frameBegin, const FxSpatialFrame* frameEnd) {
  const FxElemDef* elemDef = st->elemDef;
  const float dist = Vec3Distance(frameEnd->origin, frameBegin->origin);
  // Without movement the residual is handed back unchanged, so standing still neither emits nor
  // loses distance already covered. The negated test also catches NaN.
  if (!(dist > 0.0f) || !std::isfinite(dist)) return residual;
  const FxEffectDef* emitted = elemDef->linkedEffects[FX_LINKED_EFFECT_EMITTED];
  const bool interpolatedAxes = (elemDef->flags & FX_ELEM_EMIT_INTERPOLATED_AXES) != 0;
  Axis axis;
  if (!interpolatedAxes) {
    float dir[3];
    Vec3Sub(frameEnd->origin, frameBegin->origin, dir);
    Vec3Scale(dir, 1.0f / dist, dir);
    axisFromDirection(dir, axis);
  }
  // emitDist is fixed per element by its seed, while the variance is drawn anew for each step in
  // the lambda below. span is the step at its longest and serves as the unit of the residual.
  const float base = elemDef->emitDist.base + elemDef->emitDist.amplitude * FX_RandomValue(st->seed, FX_RAND_EMIT_DIST) +
                     elemDef->emitDistVariance.base;
  const float span = base + elemDef->emitDistVariance.amplitude;
  // A step that never advances would emit for ever.
  if (!(base > 0.0f) || !(span > 0.0f) || !std::isfinite(span)) return residual;
  const auto step = [&] {
    return static_cast<float>(std::rand()) / 32768.0f * elemDef->emitDistVariance.amplitude + base;
  };
  // The last emission lies behind the start of this path. With a residual of 128 and a span of 40
  // it is at −20, so a step of 40 puts the first one at 20.
  float last = -(static_cast<float>(residual) * span / 256.0f);
  float s = last + step();
  for (int32_t emitted_n = 0; s <= dist && emitted_n < MAX_EMISSIONS_PER_UPDATE; ++emitted_n) {
    // A short step after a large residual can land before the path begins; such an emission is
    // moved to its start.
    const float f = std::max(s, 0.0f) / dist;
    const int32_t msec = st->msecUpdateBegin +
                         static_cast<int32_t>(std::floor(static_cast<float>(st->msecUpdateEnd - st->msecUpdateBegin) * f));
    float origin[3], quat[4];
    Vec3Lerp(frameBegin->origin, frameEnd->origin, f, origin);
    for (int32_t k = 0; k < 4; ++k) quat[k] = frameBegin->quat[k] + (frameEnd->quat[k] - frameBegin->quat[k]) * f;
    // Blending two opposite quaternions can cancel out to zero, which has no direction; the start
    // rotation is used then.
    if (Vec4Normalize(quat) == 0.0f) Vec4Copy(frameBegin->quat, quat);
    if (interpolatedAxes) QuatToAxis(quat, axis);
    FX_SpawnEffectFromElem(system, st->effect->owner, emitted, msec, origin, axis);
    last = s;
    s += step();
  }
  // With a distance of 100, the last emission at 80 and a span of 40, the result is 128, half a
  // step. If the emission cap cut the walk short, the distance left over is limited to 255 and the
  // rest dropped.
  const float r = std::floor((dist - last) * 256.0f / span + 0.5f);
  return r <= 0.0f ? 0 : r >= 255.0f ? 255 : static_cast<uint8_t>(r);
}

// ---------------------------------------------------------------------------
// Death and impact effects
// ---------------------------------------------------------------------------

void FX_SpawnDeathEffect(FxSystem* system, FxElemUpdateState* st) {
  const FxEffectDef* death = st->elemDef->linkedEffects[FX_LINKED_EFFECT_ON_DEATH];
  if (!death) return;
  FxOrientation orient;
  // An element whose life simply ran out was not moved in this update. Its stored origin is still
  // the one from the last update, which belongs with the previous frame and with msecUpdateBegin.
  FX_GetElementOrientation(st->elemDef, st->effect, &st->effect->framePrev, st->seed, &orient, &system->camera);
  float origin[3];
  FX_OrientationTransformPoint(&orient, st->storedOrigin, origin);
  FX_SpawnEffectFromElem(system, st->effect->owner, death, st->msecUpdateBegin, origin, orient.axis);
}

void FX_SpawnImpactEffect(FxSystem* system, FxElemUpdateState* st, const FxEffectDef* impact, int32_t msec,
                          const float* normal) {
  // The surface normal becomes the forward axis, so the impact effect plays away from the surface.
  Axis axis;
  Vec3Copy(normal, axis[0]);
  MakeNormalVectors(axis[0], axis[1], axis[2]);
  FX_SpawnEffectFromElem(system, st->effect->owner, impact, msec, st->worldPos, axis);
}

// FX_SpawnSurfaceImpactEffect: fx_services.cpp.

// ---------------------------------------------------------------------------
// Trail elements, spark histories and fountains
// ---------------------------------------------------------------------------

bool FX_UpdateTrailElement(FxSystem* system, FxEffect* effect, uint32_t effectHandle, FxTrail* trail,
                           FxTrailElem* trailElem, int32_t msecUpdateBegin, int32_t msecUpdateEnd) {
  // The counterpart of FX_UpdateElement for trail elements: the same state and the same position
  // code, but no emitters, no type steps and no death effect.
  if (msecUpdateEnd < trailElem->msecBegin) return true;
  const FxElemDef* elemDef = elemDefOf(effect, trail->defIndex);
  if (!elemDef) return false;
  const int32_t seed =
      FX_TrailElemSeed(static_cast<int8_t>(trailElem->sequence), effect->randomSeed, elemDef->seedOffset);
  FxElemUpdateState st;
  initState(system, effect, effectHandle, elemDef, trail->defIndex, seed, trailElem->msecBegin, &st);
  st.sequence = trailElem->sequence;
  st.atRest = 0;
  st.msecUpdateEnd = msecUpdateEnd;
  if (msecUpdateEnd >= st.msecDeath) {
    if (!st.emitsAlongPath) return false;
    st.msecUpdateEnd = st.msecDeath;
  }
  st.msecUpdateBegin = std::max(msecUpdateBegin, trailElem->msecBegin);
  if (st.msecUpdateBegin == st.msecUpdateEnd) return st.msecUpdateBegin < st.msecDeath;
  st.msecElapsed = static_cast<float>(st.msecUpdateEnd - st.msecBegin);
  // A trail element stores just a vertical speed, as a 16-bit count of thousandths: 2500 is 2.5.
  // The state points at this local array, so a sideways velocity gained during the update is not
  // kept.
  float velocity[3] = {0.0f, 0.0f, static_cast<float>(trailElem->verticalVelocity) * 0.001f};
  st.storedOrigin = trailElem->origin;
  st.velocity = velocity;
  const bool alive = FX_UpdateElementPosition(system, &st);
  const float stored = std::trunc(velocity[2] / 0.001f);
  // Limited before the narrowing cast, since converting a float that is out of range or NaN to an
  // integer is undefined. NaN fails both comparisons and so reaches its own case, which stores 0.
  trailElem->verticalVelocity = static_cast<int16_t>(
      stored >= static_cast<float>(FX_TRAIL_VELOCITY_LIMIT) ? FX_TRAIL_VELOCITY_LIMIT
      : stored <= -32768.0f                                 ? -32768
      : std::isnan(stored)                                  ? 0
                                                            : static_cast<int32_t>(stored));
  return alive;
}

void FX_RecordSparkHistorySample(FxSparkCloudHistory* history, const FxElemUpdateState* st) {
  uint32_t count, start;
  float newest;
  sparkHistoryHeader(history, &count, &start, &newest);
  // Without an open sample, count − 1 would wrap round to a huge index.
  if (count == 0) return;
  // A cloud record of the element as the spark cloud's drawing reads it.
  FxCloudRecord sample;
  FX_FillHistorySample(st->elemDef, st->effect, st->seed, st->msecElapsed, st->msecLifeSpan, st->worldPos,
                       st->orient.axis, &sample);
  FX_SetSparkHistorySample(history, count - 1, sample);
}

void FX_StepSparkFountainSimulation(FxSystem* system, FxElemUpdateState* st, FxElem*, uint32_t) {
  FxSparkFountainState* state = FX_FindSparkFountainState(system, st->effect, static_cast<int32_t>(st->elemDefIndex));
  // Nothing to do without a state, or once simBlock has reached blockCount. Otherwise one batch is
  // simulated per update, which spreads the cost of the traces over several frames.
  if (!state || state->simBlock >= state->blockCount) return;
  FX_SimulateParticleBounces(system, st->elemDef, state);
}

// ---------------------------------------------------------------------------
// Frees
// ---------------------------------------------------------------------------

FxTrail* FX_TrailFromHandle(FxSystem* system, uint32_t handle) {
  // Trail handles are the index times 6, and any other value yields null.
  if (handle % 6 != 0 || handle / 6 >= static_cast<uint32_t>(FX_TRAIL_LIMIT)) return nullptr;
  return &system->trails[handle / 6];
}

// Walks list 0 and no other. The guard ends the walk after FX_ELEM_LIMIT steps, should the links
// ever form a ring.
int32_t FX_CountOcclusionQueryElements(FxSystem* system, const FxEffect* effect) {
  int32_t count = 0;
  uint32_t handle = effect->firstElemHandle[0];
  for (int32_t guard = 0; validElemHandle(handle) && guard < FX_ELEM_LIMIT; ++guard) {
    const FxElemDef* elemDef = elemDefOf(effect, system->elems[handle / 12].defIndex & FX_ELEM_DEF_INDEX_MASK);
    if (elemDef && (elemDef->flags & FX_ELEM_USE_OCCLUSION_QUERY)) ++count;
    handle = system->elemNext[handle / 12];
  }
  return count;
}

void FX_StopElementEmitter(FxSystem* system, uint32_t elemHandle) {
  if (!validElemHandle(elemHandle)) return;
  uint16_t& extra = system->elemExtraHandles[elemHandle / 12][0];
  if (extra == FX_HANDLE16_NONE) return;
  FxEffect* child = FX_EffectFromHandle(system, extra);
  // Cleared before the child is let go, so a second call for the same element finds nothing.
  // FX_ReleaseDyingEmitterElems makes such a call.
  extra = FX_HANDLE16_NONE;
  if (!child) return;
  FX_MarkEffectStopping(system, child);
  FX_StopEffect(system, child);
  FX_ReleaseEffect(system, child);
}

void FX_FreeElement(FxSystem* system, uint32_t elemHandle, FxEffect* effect, int32_t list) {
  if (!validElemHandle(elemHandle) || list < 0 || list > LIST_SPOT_LIGHT) return;
  const uint32_t index = elemHandle / 12;
  FxElem& elem = system->elems[index];
  // The bit is gone once the record has been cleared below, so freeing the same element twice does
  // nothing.
  if (!(elem.defIndex & FX_ELEM_IN_USE)) return;
  const uint32_t defIndex = elem.defIndex & FX_ELEM_DEF_INDEX_MASK;
  const FxElemDef* elemDef = elemDefOf(effect, defIndex);
  const uint32_t flags = elemDef ? elemDef->flags : 0;
  // Counted while this element is still linked in, so a count of 1 means it is the last user and
  // the query can go.
  if ((flags & FX_ELEM_USE_OCCLUSION_QUERY) && effect->occlusionQuery != FX_HANDLE16_NONE &&
      FX_CountOcclusionQueryElements(system, effect) <= 1) {
    R_FreeOcclusionQuery(effect->occlusionQuery);
    effect->occlusionQuery = FX_HANDLE16_NONE;
  }
  bool handedOver = false;
  if ((flags & FX_ELEM_EMIT_ATTACHED) && elemDef->linkedEffects[FX_LINKED_EFFECT_EMITTED]) {
    FX_StopElementEmitter(system, elemHandle);
    // The slot of an attached emitter is not reused at once: it is noted here, and
    // FX_ReleaseDyingEmitterElems returns it to the pool. If there is no table or it is full, the
    // slot goes back directly at the end of this function.
    if (system->deferredFree && system->deferredFreeCount < FX_ELEM_LIMIT) {
      const uint32_t record[3] = {FX_EffectToHandle(system, effect), elemHandle, defIndex};
      std::memcpy(system->deferredFree + size_t(system->deferredFreeCount) * FX_DYING_EMITTER_RECORD_BYTES, record,
                  sizeof(record));
      ++system->deferredFreeCount;
      handedOver = true;
    }
  }
  // Unlinked from its list (the list-0 cursor moves past it).
  const uint32_t next = system->elemNext[index];
  const uint32_t prev = system->elemPrev[index];
  // Without this the cursor would keep naming a freed element.
  if (list == 0 && effect->firstSortedElemHandle == elemHandle) effect->firstSortedElemHandle = next;
  // An element with no valid predecessor is the first of its list, so the list head moves on
  // instead. list must therefore be the list the element is really in.
  if (validElemHandle(prev)) system->elemNext[prev / 12] = next;
  else *listHead(effect, list) = next;
  if (validElemHandle(next)) system->elemPrev[next / 12] = prev;
  // What its type holds.
  const uint16_t extra = system->elemExtraHandles[index][0];
  if (elem.physObject) {
    const FxPhysicsHooks& phys = FX_GetPhysicsHooks();
    if (phys.objDestroy) phys.objDestroy(FX_PHYSICS_WORLD, elem.physObject);
  }
  if (elem.physContact < static_cast<uint32_t>(FX_PHYSICS_CONTACT_LIMIT))
    FX_PoolPush(&system->firstFreePhysicsContact, system->physicsContacts, sizeof(FxPhysicsContact), elem.physContact);
  if (elemDef && elemDef->elemType == FX_ELEM_TYPE_SPARK_CLOUD && extra < FX_SPARK_CLOUD_HISTORY_LIMIT)
    FX_PoolPush(&system->firstFreeSparkCloudHistory, system->sparkCloudHistories, sizeof(FxSparkCloudHistory), extra);
  if (elemDef && elemDef->elemType == FX_ELEM_TYPE_VECTOR_FIELD) VectorField_RemoveInstances(elemHandle);
  // Comes after the physics object and contact have been given back, because their handles are in
  // this record.
  std::memset(&elem, 0, sizeof(elem));
  elem.physContact = FX_HANDLE_NONE;
  system->elemExtraHandles[index][0] = system->elemExtraHandles[index][1] = FX_HANDLE16_NONE;
  system->elemNext[index] = system->elemPrev[index] = FX_HANDLE_NONE;
  if (!handedOver) FX_PoolPush(&system->firstFreeElem, system->elems, sizeof(FxElem), index);
  // Each freed element gives up one hold on its effect. This stays last, as the effect is used
  // until here.
  FX_ReleaseEffect(system, effect);
}

// Returns the slots that FX_FreeElement held back. Each was already unlinked and cleared there, so
// just the pool push is left. Of the three values in a record, only the element handle is used
// here.
void FX_ReleaseDyingEmitterElems(FxSystem* system) {
  if (!system->deferredFree) return;
  for (int32_t i = 0; i < system->deferredFreeCount && i < FX_ELEM_LIMIT; ++i) {
    uint32_t record[3];
    std::memcpy(record, system->deferredFree + size_t(i) * FX_DYING_EMITTER_RECORD_BYTES, sizeof(record));
    if (!validElemHandle(record[1])) continue;
    FX_StopElementEmitter(system, record[1]);
    FX_PoolPush(&system->firstFreeElem, system->elems, sizeof(FxElem), record[1] / 12);
  }
  system->deferredFreeCount = 0;
}

void FX_FreeSpotLightElement(FxSystem* system, uint32_t elemHandle, FxEffect* effect) {
  FX_FreeElement(system, elemHandle, effect, LIST_SPOT_LIGHT);
}

void FX_FreeTrailElement(FxSystem* system, uint32_t trailElemHandle, FxEffect* effect, FxTrail* trail) {
  FxTrailElem* te = FX_TrailElemFromHandle(system, trailElemHandle);
  // A trail element can be freed only from the front of its trail; a request for another one is
  // ignored, as the single forward link gives no way to close a gap.
  if (!te || trail->firstTrailElemHandle != trailElemHandle) return;
  trail->firstTrailElemHandle = te->nextTrailElemHandle;
  // The trail's last element is gone, so both ends are reset. A stale tail handle would name a
  // record that is back in the pool.
  if (trail->lastTrailElemHandle == trailElemHandle) {
    trail->lastTrailElemHandle = FX_HANDLE_NONE;
    trail->firstTrailElemHandle = FX_HANDLE_NONE;
  }
  // Trail element handles are the index times 9, so 27 returns record 3.
  FX_PoolPush(&system->firstFreeTrailElem, system->trailElems, sizeof(FxTrailElem), trailElemHandle / 9);
  FX_ReleaseEffect(system, effect);
}
