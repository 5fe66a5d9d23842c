// Reactive motion effectors: the impulse list, the frame's actors and
// helicopters, and the block the renderer copies.
#include "cgame/cg_reactive_motion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cgame/cg_snapshot.h"
#include "core/dvars/dvar.h"
#include "renderer/front/r_reactive_motion.h"

namespace {

// All twelve values are kept, but putEffector hands on only the first eight. distanceSq is just
// the sort key; CG_UpdateReactiveMotionAt fills it for each listed actor before sorting.
struct ActorEffector {
  float values[CG_REACTIVE_ACTOR_VALUES];
  float distanceSq;
};

// One instance serves local client 0; the functions below refuse other clients, apart from the
// reset, which ignores its argument. Impulses and the block's wind phase carry over from frame to
// frame, while the actor and helicopter lists are filled anew and emptied by each update.
struct ReactiveMotion {
  ReactiveMotionState block;
  ReactiveMotionImpulse impulses[CG_REACTIVE_MAX_IMPULSES];
  int32_t impulseCount;
  ActorEffector actors[CG_REACTIVE_MAX_ACTORS];
  int32_t actorCount;
  float helicopters[CG_REACTIVE_MAX_HELICOPTERS][8];
  int32_t helicopterCount;
};
ReactiveMotion rm;
// The renderer's own copy.
ReactiveMotionState rendererCopy;

// The dvars are the renderer's; until it registers them their defaults hold.
float dvarFloat(const char* name, float fallback) {
  const dvar* d = Dvar_FindVar(name);
  return d ? d->current.value : fallback;
}
int32_t dvarInt(const char* name, int32_t fallback) {
  const dvar* d = Dvar_FindVar(name);
  return d ? d->current.integer : fallback;
}

// Closes the gap by shifting, so the remaining impulses keep the order in which they were added.
// The index must be below impulseCount; it is not checked here. With three live and index 0,
// entries 1 and 2 move to 0 and 1.
void removeImpulse(int32_t index) {
  for (int32_t k = index; k + 1 < rm.impulseCount; ++k) rm.impulses[k] = rm.impulses[k + 1];
  --rm.impulseCount;
}

void updateImpulses(float time) {
  for (int32_t i = 0; i < rm.impulseCount;) {
    ReactiveMotionImpulse& p = rm.impulses[i];
    // x is the impulse's age as a share of its life: start 10, duration 2 and time 10.5 give 0.25.
    const float x = (time - p.startSeconds) / p.duration;
    // (!(x >= 0 && x <= 1) also takes a value that is not a number.)
    if (!(x >= 0.0f && x <= 1.0f)) {
      removeImpulse(i);
      continue;  // the one that moved down is updated in this frame too
    }
    const float b = 1.0f - x;
    // A cosine that fades linearly plus an envelope that falls as a power of the remaining life;
    // strength scales the envelope alone. At x = 0 the sum is oscillationAmplitude +
    // envelopeAmplitude * strength. The frequency is in radians over the whole life, not per
    // second, because x runs from 0 to 1.
    p.value = std::cos(x * p.frequency) * b * p.oscillationAmplitude +
              std::max(std::pow(b, p.exponent), 0.0f) * p.envelopeAmplitude * p.strength;
    ++i;
  }
}

// A full block drops the effector silently, so the order of the calls is the priority. values must
// hold at least eight floats.
void putEffector(int32_t* count, const float* values) {
  if (*count >= CG_REACTIVE_MAX_EFFECTORS) return;
  std::memcpy(rm.block.effectors[*count], values, sizeof(float) * 8);
  ++*count;
}

// The actors and helicopters the entities handed the renderer this frame
// join the lists: the actors nearest the view first (the renderer's order
// of its records), then the renderer's lists are emptied.
void takeRendererEffectors(const float* viewOrigin) {
  uint32_t actorCount = 0;
  ReactiveActor* actors = R_GetReactiveActors(&actorCount);
  for (uint32_t i = 0; i < actorCount; ++i) {
    // The squared distance is written into the renderer's own record, ahead of the sort below.
    float d = 0.0f;
    for (int32_t k = 0; k < 3; ++k) d += (actors[i].position[k] - viewOrigin[k]) * (actors[i].position[k] - viewOrigin[k]);
    actors[i].sortDistance = d;
  }
  std::qsort(actors, actorCount, sizeof(ReactiveActor), R_CompareReactiveActors);
  // Actors added through CG_AddReactiveMotionActor already hold slots, so these take only what
  // room is left. Sorting before this cut is what makes the farthest ones drop out.
  for (uint32_t i = 0; i < actorCount && rm.actorCount < CG_REACTIVE_MAX_ACTORS; ++i) {
    ActorEffector& e = rm.actors[rm.actorCount++];
    // The slot may still hold an earlier frame's actor; clearing it leaves values 8 to 11 at zero,
    // as the renderer's record supplies only eight.
    std::memset(&e, 0, sizeof(e));
    std::memcpy(e.values, actors[i].position, sizeof(float) * 3);
    e.values[3] = actors[i].radius;
    std::memcpy(e.values + 4, actors[i].direction, sizeof(float) * 3);
    e.values[7] = actors[i].speedFactor;
  }
  uint32_t heliCount = 0;
  const ReactiveHelicopter* helis = R_GetReactiveHelicopters(&heliCount);
  // Helicopters are not sorted: the first ones in the renderer's list win the free slots.
  for (uint32_t i = 0; i < heliCount && rm.helicopterCount < CG_REACTIVE_MAX_HELICOPTERS; ++i) {
    float* h = rm.helicopters[rm.helicopterCount++];
    std::memcpy(h, helis[i].position, sizeof(float) * 3);
    h[3] = helis[i].radius;
    std::memcpy(h + 4, helis[i].strength, sizeof(float) * 4);
  }
  // Emptied only once both lists have been copied; otherwise the same records would join again
  // next frame.
  R_ClearReactiveEffectors();
}

}  // namespace

// A refusal leaves the list unchanged, and a live impulse is never evicted for a new one. values
// must hold five floats.
bool CG_AddReactiveMotionImpulse(int32_t localClientNum, const float* origin, int32_t startTime, float strength,
                                 const float* values) {
  if (localClientNum != 0 || !origin || !values) return false;
  if (rm.impulseCount >= CG_REACTIVE_MAX_IMPULSES) return false;
  // A duration that is not positive would divide by zero and leave an
  // impulse that never expires: it is never taken.
  if (!(values[4] > 0.0f)) return false;
  ReactiveMotionImpulse& p = rm.impulses[rm.impulseCount++];
  std::memcpy(p.origin, origin, sizeof(p.origin));
  p.startTime = startTime;
  p.strength = strength;
  p.envelopeAmplitude = values[0];
  p.frequency = values[1];
  p.oscillationAmplitude = values[2];
  p.exponent = values[3];
  p.duration = values[4];
  // Stays zero until the next updateImpulses computes it.
  p.value = 0.0f;
  p.startSeconds = std::fmod(float(startTime) * 0.001f, CG_REACTIVE_TIME_WRAP);
  return true;
}

bool CG_AddReactiveMotionActor(int32_t localClientNum, const float* values) {
  if (localClientNum != 0 || !values || rm.actorCount >= CG_REACTIVE_MAX_ACTORS) return false;
  // Copies the full twelve floats, so a caller with only the eight the renderer uses would be read
  // past its end.
  std::memcpy(rm.actors[rm.actorCount].values, values, sizeof(rm.actors[0].values));
  rm.actors[rm.actorCount].distanceSq = 0.0f;
  ++rm.actorCount;
  return true;
}

bool CG_AddReactiveMotionHelicopter(int32_t localClientNum, const float* values) {
  if (localClientNum != 0 || !values || rm.helicopterCount >= CG_REACTIVE_MAX_HELICOPTERS) return false;
  std::memcpy(rm.helicopters[rm.helicopterCount++], values, sizeof(rm.helicopters[0]));
  return true;
}

int32_t CG_GetReactiveMotionImpulseCount(int32_t localClientNum) { return localClientNum == 0 ? rm.impulseCount : 0; }

// Points into the live list: a later update may shift another impulse into this slot, so don't
// keep the pointer across frames.
const ReactiveMotionImpulse* CG_GetReactiveMotionImpulse(int32_t localClientNum, int32_t index) {
  if (localClientNum != 0 || index < 0 || index >= rm.impulseCount) return nullptr;
  return &rm.impulses[index];
}

// Add the frame's actors and helicopters before this call, since it consumes both lists. Expired
// impulses go first, then the renderer's records join, and only then are actors ranked and the
// block filled.
void CG_UpdateReactiveMotionAt(int32_t localClientNum, float time, float frameTime, const ViewDefinition* view) {
  if (localClientNum != 0 || !view) return;
  ReactiveMotionState& b = rm.block;
  const float playerRadius = dvarFloat("r_reactiveMotionPlayerRadius", 40.0f);
  // The sphere's centre is below the eye by default: 40 - 55 puts it 15 units under the view
  // origin. The last four floats, where an actor has direction and speed, are zero.
  const float player[8] = {view->origin[0], view->origin[1],
                           view->origin[2] + playerRadius + dvarFloat("r_reactiveMotionPlayerZOffset", -55.0f),
                           playerRadius, 0.0f, 0.0f, 0.0f, 0.0f};
  updateImpulses(time);
  takeRendererEffectors(view->origin);

  float dir[3] = {1.0f, 1.0f, 1.0f};
  if (const dvar* d = Dvar_FindVar("r_reactiveMotionWindDir")) std::memcpy(dir, d->current.vector, sizeof(dir));
  const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  // A zero vector gives no direction instead of a division by zero. The default (1, 1, 1) becomes
  // about 0.577 on each axis.
  for (int32_t i = 0; i < 3; ++i) b.windDir[i] = len > 0.0f ? dir[i] / len : 0.0f;
  b.windStrength = dvarFloat("r_reactiveMotionWindStrength", 1.0f);
  b.windAreaScale = dvarFloat("r_reactiveMotionWindAreaScale", 1.0f);
  b.windAmplitudeScale = dvarFloat("r_reactiveMotionWindAmplitudeScale", 1.0f);
  // The phase is accumulated, not computed from time, so a change of the frequency scale alters
  // the pace without a jump. A phase of 43199.5 advanced by 1 wraps to 0.5.
  b.windPhase =
      std::fmod(frameTime * dvarFloat("r_reactiveMotionWindFrequencyScale", 1.0f) + b.windPhase, CG_REACTIVE_TIME_WRAP);
  b.velocityTailScale = dvarFloat("r_reactiveMotionVelocityTailScale", 2.0f);
  b.effectorStrengthScale = dvarFloat("r_reactiveMotionEffectorStrengthScale", 50.0f);

  // Measured again for the whole list, so that actors from both sources are ranked together.
  for (int32_t i = 0; i < rm.actorCount; ++i) {
    float d = 0.0f;
    for (int32_t k = 0; k < 3; ++k) {
      const float delta = rm.actors[i].values[k] - view->origin[k];
      d += delta * delta;
    }
    rm.actors[i].distanceSq = d;
  }
  // Only the nearest actors fit: the player and three impulses leave 11 of the 15 places. Being
  // stable, the sort keeps actors at equal distance in the order they were added.
  std::stable_sort(rm.actors, rm.actors + rm.actorCount,
                   [](const ActorEffector& a, const ActorEffector& c) { return a.distanceSq < c.distanceSq; });

  int32_t count = 0;
  putEffector(&count, player);
  for (int32_t i = 0; i < rm.impulseCount; ++i) {
    const ReactiveMotionImpulse& p = rm.impulses[i];
    // The impulse's current value goes in the fourth float, where the player and actors carry a
    // radius.
    const float e[8] = {p.origin[0], p.origin[1], p.origin[2], p.value, 0.0f, 0.0f, 0.0f, 0.0f};
    putEffector(&count, e);
  }
  for (int32_t i = 0; i < rm.actorCount; ++i) putEffector(&count, rm.actors[i].values);
  // Entries past the count keep data from earlier frames, so readers must stop at it.
  b.effectorCount = count;
  rm.actorCount = 0;

  // With the default limit of 1 and three helicopters listed, only the first is copied. The clamp
  // turns a negative limit into none.
  int32_t helis = std::min(dvarInt("r_reactiveMotionHelicopterLimit", 1), rm.helicopterCount);
  helis = std::clamp(helis, 0, CG_REACTIVE_MAX_HELICOPTERS);
  for (int32_t i = 0; i < helis; ++i) std::memcpy(b.helicopters[i], rm.helicopters[i], sizeof(b.helicopters[i]));
  b.helicopterCount = helis;
  rm.helicopterCount = 0;
}

void CG_UpdateReactiveMotion(int32_t localClientNum) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!cgs) return;
  CG_UpdateReactiveMotionAt(localClientNum, float(cgs->time) * 0.001f, float(cgs->frameTime) * 0.001f, &cgs->refdef);
}

void CG_CopyReactiveMotionForRenderer(int32_t localClientNum) {
  if (localClientNum != 0) return;
  rendererCopy = rm.block;
  // The renderer's staging block, field by field (its layout keeps one
  // more float before the counts).
  const ReactiveMotionState& c = rm.block;
  // Value-initialised, so the staging block's extra float is zero and not stack garbage.
  ReactiveMotionBlock b{};
  std::memcpy(b.windDir, c.windDir, sizeof(b.windDir));
  b.windStrength = c.windStrength;
  b.windAreaScale = c.windAreaScale;
  b.windAmplitudeScale = c.windAmplitudeScale;
  b.windTime = c.windPhase;
  b.velocityTailScale = c.velocityTailScale;
  b.effectorStrengthScale = c.effectorStrengthScale;
  // Clamped while still signed; a negative count cast first would become a huge unsigned one.
  b.sphereCount = static_cast<uint32_t>(std::clamp(c.effectorCount, 0, CG_REACTIVE_MAX_EFFECTORS));
  b.helicopterCount = static_cast<uint32_t>(std::clamp(c.helicopterCount, 0, CG_REACTIVE_MAX_HELICOPTERS));
  static_assert(sizeof(b.spheres) == sizeof(c.effectors) && sizeof(b.helicopters) == sizeof(c.helicopters));
  std::memcpy(b.spheres, c.effectors, sizeof(b.spheres));
  std::memcpy(b.helicopters, c.helicopters, sizeof(b.helicopters));
  R_SetReactiveMotionBlock(&b);
}

const ReactiveMotionState* CG_GetReactiveMotionState(int32_t localClientNum) {
  return localClientNum == 0 ? &rm.block : nullptr;
}
const ReactiveMotionState* CG_GetRendererReactiveMotion() { return &rendererCopy; }

void CG_ResetReactiveMotion(int32_t) {
  // Zeroing the bytes is valid because the state holds only plain numbers and arrays. It also
  // restarts the wind phase.
  std::memset(&rm, 0, sizeof(rm));
  std::memset(&rendererCopy, 0, sizeof(rendererCopy));
  R_ClearReactiveEffectors();
  R_SetReactiveMotionBlock(nullptr);
}
